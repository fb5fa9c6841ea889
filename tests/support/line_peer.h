#pragma once

// What a peer of the test's own on a pseudo-terminal's master end needs to
// play a device on the line.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

// Reads what the program writes until count bytes came (its request), the
// deadline passed or goOn, when given, says to give up; true once they came.
inline bool ReadRequestBytes(int master, std::size_t count, std::chrono::steady_clock::time_point giveUp,
                             const std::function<bool()> &goOn = {})
{
    std::size_t received = 0;
    while (received < count && std::chrono::steady_clock::now() < giveUp && (!goOn || goOn())) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        std::uint8_t chunk[64];
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n > 0)
            received += std::size_t(n);
    }
    return received >= count;
}
