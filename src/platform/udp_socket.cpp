/*
 * Wraps one POSIX IPv4 datagram descriptor held in fd_. Bind opens it with broadcast sending
 * enabled, and SendTo and ReceiveFrom use it only while fd_ is non-negative. Close releases it and
 * is also run by the destructor and by each new Bind. ReceiveFrom reads at once and waits, through
 * WaitDescriptor with a timeout and stop flag, only when nothing was there. BroadcastAddresses
 * works apart from any socket and lists the interfaces' broadcast addresses.
 */
#include "platform/udp_socket.h"

#include "platform/socket.h"
#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

UdpSocket::~UdpSocket()
{
    Close();
}

void UdpSocket::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Resetting to -1 makes a second Close, or the destructor after Close, a no-op instead of
    // closing the number twice.
    fd_ = -1;
}

bool UdpSocket::Bind(const std::string &address, std::uint16_t port)
{
    // A rebind drops any earlier descriptor first, so after a failed Bind the socket is closed.
    Close();
    sockaddr_in a{};
    const int fd = NewSocket(SOCK_DGRAM, address, port, a);
    if (fd < 0)
        return false;
    // Lets SendTo reach broadcast addresses such as those from BroadcastAddresses; the result of
    // setsockopt is not checked.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return CloseWithError(fd, errno);
    // fd_ is set only after bind succeeds, so IsOpen stays false on every failure path.
    fd_ = fd;
    return true;
}

bool UdpSocket::SendTo(const std::string &address, std::uint16_t port, const std::vector<std::uint8_t> &bytes)
{
    sockaddr_in to{};
    if (fd_ < 0 || !ToSocketAddress(address, port, to))
        return false;
    // A partial send counts as failure; MSG_NOSIGNAL keeps a send error from raising SIGPIPE.
    return ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to),
                    sizeof to) == static_cast<ssize_t>(bytes.size());
}

bool UdpSocket::ReceiveFrom(std::vector<std::uint8_t> &bytes, std::string &address, std::uint16_t &port,
                            std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop)
{
    if (fd_ < 0)
        return false;
    std::uint8_t buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // What is there already is taken without waiting; a zero timeout only
    // looks.
    ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &length);
    // Waits only when the first read found nothing and timeout is positive; any other error, or a
    // wait that does not return 1, leaves n negative and ends in false.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timeout.count() > 0 &&
        WaitDescriptor(fd_, POLLIN, timeout, stop) == 1) {
        // The earlier recvfrom may have changed length.
        length = sizeof from;
        n = ::recvfrom(fd_, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &length);
    }
    if (n < 0)
        return false;
    // MSG_TRUNC makes n the datagram's full length, so it can exceed the buffer: a 700-byte
    // datagram gives n = 700, of which 512 bytes are kept.
    bytes.assign(buffer, buffer + std::min<std::size_t>(std::size_t(n), sizeof buffer));
    address = FormatIPv4(ntohl(from.sin_addr.s_addr));
    port = ntohs(from.sin_port);
    return true;
}

std::vector<std::string> BroadcastAddresses()
{
    std::vector<std::string> list;
    ifaddrs *all = nullptr;
    // When the interfaces cannot be listed, the result is an empty list.
    if (::getifaddrs(&all) != 0)
        return list;
    for (const ifaddrs *i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr)
            continue;
        const auto *b = reinterpret_cast<const sockaddr_in *>(i->ifa_broadaddr);
        const std::string text = FormatIPv4(ntohl(b->sin_addr.s_addr));
        // Two interfaces sharing one broadcast address give one entry.
        if (std::find(list.begin(), list.end(), text) == list.end())
            list.push_back(text);
    }
    ::freeifaddrs(all);
    return list;
}

} // namespace platform
