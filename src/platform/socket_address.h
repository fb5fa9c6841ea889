#pragma once

// What the socket sources of this folder share: an IPv4 socket address from
// its text, and giving up a descriptor that never became a socket's.

#include "platform/socket.h"

#include <netinet/in.h>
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

// Closes the descriptor and leaves error in errno for the caller: false.
inline bool CloseWithError(int fd, int error)
{
    ::close(fd);
    errno = error;
    return false;
}

} // namespace platform
