#pragma once

// What the socket sources of this folder share: an IPv4 socket address from
// its text, and giving up a descriptor that never became a socket's.

#include "platform/socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

// The socket address of a dotted IPv4 text and a port; false for a text that
// is no IPv4 address.
inline bool ToSocketAddress(const std::string &text, std::uint16_t port, sockaddr_in &out)
{
    const auto ip = ParseIPv4(text);
    if (!ip)
        return false;
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(*ip);
    return true;
}

// A non-blocking socket of the type (SOCK_STREAM, SOCK_DGRAM) for the address
// text and port, which it fills in; -1 with errno set when the text is no
// IPv4 address (EINVAL) or no socket could be had.
inline int NewSocket(int type, const std::string &text, std::uint16_t port, sockaddr_in &address)
{
    if (!ToSocketAddress(text, port, address)) {
        errno = EINVAL;
        return -1;
    }
    return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Closes the descriptor and leaves error in errno for the caller: false.
inline bool CloseWithError(int fd, int error)
{
    ::close(fd);
    errno = error;
    return false;
}

} // namespace platform
