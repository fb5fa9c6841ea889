#include "platform/network_interfaces.h"

#include "platform/system_error.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace platform {

namespace {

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
    // The kernel's own table: one line per route, addresses as 32-bit hex
    // numbers in network byte order.
    std::ifstream file("/proc/net/route");
    if (!file) {
        error = SystemErrorMessage(LastSystemError());
        return false;
    }
    std::string line;
    std::getline(file, line); // the heading
    std::vector<Ipv4Route> found;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string destination;
        std::string gateway;
        std::string flags;
        std::string refCount;
        std::string use;
        std::string metric;
        std::string mask;
        if (!(fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask))
            continue;
        try {
            Ipv4Route route;
            route.Interface = name;
            route.Network = ntohl(static_cast<std::uint32_t>(std::stoul(destination, nullptr, 16)));
            route.Mask = ntohl(static_cast<std::uint32_t>(std::stoul(mask, nullptr, 16)));
            found.push_back(std::move(route));
        } catch (...) {
            // A line the kernel never writes is passed over.
        }
    }
    routes = std::move(found);
    return true;
}

} // namespace platform
