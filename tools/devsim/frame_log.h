#pragma once

// The frames a simulated line or TCP server receives and sends, handed to
// whoever watches them (the program's --log), each with the moment it was
// seen. Modbus and IEC frames alike: the log sits where bytes cross.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devsim {

struct LoggedFrame
{
    std::chrono::system_clock::time_point At;
    std::string Where; // "line" or "tcp"
    bool Sent = false;
    std::vector<std::uint8_t> Bytes;
};

using FrameLogger = std::function<void(const LoggedFrame &)>;

// "12:34:56.789 line <- 01 03 00 00 00 01 84 0A" (UTC): <- received, -> sent.
std::string FormatLoggedFrame(const LoggedFrame &frame);

} // namespace devsim
