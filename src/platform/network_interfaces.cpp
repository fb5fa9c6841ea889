/*
 * Lists the system's IPv4 addresses with getifaddrs and the main table's IPv4 unicast routes
 * through a netlink dump, and finds the ip program. Both listings replace their output only on
 * success; on failure they set error to the system's message and leave the output as it was. The
 * route reply is copied out with memcpy at each offset rather than read in place, and every stated
 * length is checked against the bytes received.
 */
#include "platform/network_interfaces.h"

#include "platform/system_error.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Reads address as a sockaddr_in; empty text when inet_ntop cannot convert it.
std::string DottedText(const sockaddr *address)
{
    char text[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(address);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
        return {};
    return text;
}

} // namespace

bool ListIpv4Interfaces(std::vector<Ipv4Interface> &interfaces, std::string &error)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = SystemErrorMessage(LastSystemError());
        return false;
    }
    std::vector<Ipv4Interface> found;
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address or of another family (IPv6, link-layer) are skipped; an
        // interface with several IPv4 addresses gives one item for each.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        Ipv4Interface item;
        item.Name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        item.Address = DottedText(entry->ifa_addr);
        item.Mask = entry->ifa_netmask != nullptr ? DottedText(entry->ifa_netmask) : "0.0.0.0";
        item.Loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        found.push_back(std::move(item));
    }
    freeifaddrs(list);
    interfaces = std::move(found);
    return true;
}

bool ListIpv4Routes(std::vector<Ipv4Route> &routes, std::string &error)
{
    // The kernel's route table over netlink: unlike /proc/net/route it tells
    // who made each route, so the program can leave alone what it did not add.
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        error = SystemErrorMessage(LastSystemError());
        return false;
    }
    // Every failure after the socket exists goes through here, so the descriptor is closed on each
    // error path.
    const auto fail = [&](int code) {
        error = SystemErrorMessage(code);
        close(fd);
        return false;
    };
    // A reply that never comes must not hold the user interface.
    timeval timeout{2, 0};
    // After two seconds without data, recv fails and the listing reports that error.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct
    {
        nlmsghdr header;
        rtmsg message;
    } request{};
    // NLM_F_DUMP asks for the whole table, and rtm_family narrows it to IPv4; the zeroed rest of
    // the request sets no other filter.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.rtm_family = AF_INET;
    // The zeroed nl_pid addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr *>(&kernel),
               sizeof kernel) < 0)
        return fail(LastSystemError());

    std::vector<Ipv4Route> found;
    // A dump may span several receives, so reading goes on until an NLMSG_DONE message arrives.
    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return fail(LastSystemError());
        }
        // A closed socket before NLMSG_DONE counts as EPIPE.
        if (received == 0)
            return fail(EPIPE);
        const auto length = static_cast<std::size_t>(received);
        // Messages and attributes are walked by their stated lengths, each
        // checked against what arrived.
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= length;) {
            nlmsghdr header;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            // For example, an nlmsg_len of 60 with 40 bytes left fails with EPROTO rather than
            // reading past the buffer.
            if (header.nlmsg_len < sizeof header || header.nlmsg_len > length - at)
                return fail(EPROTO);
            const char *payload = buffer.data() + at + NLMSG_HDRLEN;
            const std::size_t payloadLength = header.nlmsg_len - NLMSG_HDRLEN;
            // Advances first, so each continue below moves to the next message; NLMSG_ALIGN rounds
            // up to 4 (62 becomes 64), and an offset past the end just ends the walk.
            at += NLMSG_ALIGN(header.nlmsg_len);
            if (header.nlmsg_type == NLMSG_DONE) {
                close(fd);
                routes = std::move(found);
                return true;
            }
            if (header.nlmsg_type == NLMSG_ERROR) {
                nlmsgerr answer{};
                if (payloadLength >= sizeof answer)
                    std::memcpy(&answer, payload, sizeof answer);
                // The kernel reports a negative errno. A zero error, or a payload too short to
                // hold it, gives EPROTO.
                return fail(answer.error != 0 ? -answer.error : EPROTO);
            }
            if (header.nlmsg_type != RTM_NEWROUTE || payloadLength < sizeof(rtmsg))
                continue;
            rtmsg message;
            std::memcpy(&message, payload, sizeof message);
            // A prefix over 32 is skipped because it would make the mask shift below undefined.
            if (message.rtm_family != AF_INET || message.rtm_type != RTN_UNICAST || message.rtm_dst_len > 32)
                continue;
            // rtm_table holds only 8 bits; an RTA_TABLE attribute carries the full table number
            // and replaces it.
            std::uint32_t table = message.rtm_table;
            std::uint32_t destination = 0; // network order
            std::int32_t outputIndex = 0;
            // A malformed attribute ends this walk but keeps the route with what was read so far.
            for (std::size_t a = NLMSG_ALIGN(sizeof(rtmsg)); a + sizeof(rtattr) <= payloadLength;) {
                rtattr attribute;
                std::memcpy(&attribute, payload + a, sizeof attribute);
                if (attribute.rta_len < sizeof attribute || attribute.rta_len > payloadLength - a)
                    break;
                const char *data = payload + a + RTA_LENGTH(0);
                const std::size_t dataLength = attribute.rta_len - RTA_LENGTH(0);
                if (attribute.rta_type == RTA_TABLE && dataLength >= sizeof table)
                    std::memcpy(&table, data, sizeof table);
                else if (attribute.rta_type == RTA_DST && dataLength >= sizeof destination)
                    std::memcpy(&destination, data, sizeof destination);
                else if (attribute.rta_type == RTA_OIF && dataLength >= sizeof outputIndex)
                    std::memcpy(&outputIndex, data, sizeof outputIndex);
                a += RTA_ALIGN(attribute.rta_len);
            }
            // Only the main table is listed; routes in any other table are skipped.
            if (table != RT_TABLE_MAIN)
                continue;
            char name[IF_NAMESIZE] = {};
            Ipv4Route route;
            // An index of 0 or one no longer known leaves Interface empty.
            if (outputIndex > 0 && if_indextoname(static_cast<unsigned>(outputIndex), name) != nullptr)
                route.Interface = name;
            // Prefix 24 gives 0xFFFFFF00; prefix 0 is handled apart because a shift by 32 is
            // undefined.
            route.Mask = message.rtm_dst_len == 0 ? 0u : ~0u << (32 - message.rtm_dst_len);
            // A route without RTA_DST, such as the default route, keeps destination 0.
            route.Network = ntohl(destination) & route.Mask;
            // rtm_protocol tells who made the route.
            route.Protocol = message.rtm_protocol;
            found.push_back(std::move(route));
        }
    }
}

std::string IpProgramPath()
{
    // Every layout of the system's program directories, merged or not.
    for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        // Returns the first candidate that access finds executable for the real user.
        if (access(path, X_OK) == 0)
            return path;
    }
    // None found: the plain path still fails with the system's own words.
    return "/usr/sbin/ip";
}

} // namespace platform
