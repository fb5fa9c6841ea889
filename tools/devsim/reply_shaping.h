#pragma once

// Turning a device's reply PDU into what goes on the wire, with its fault.

#include "devsim/device.h"

#include <chrono>
#include <optional>

namespace devsim {

struct WireReply
{
    Bytes Frame;
    std::chrono::milliseconds Delay{0};
    // The delay holds up only this reply, not the line.
    bool LineGoesOn = false;
    // The frame goes out cut after CutAt bytes (0: whole), the rest
    // CutPause later (a serial reply paused inside, a TCP reply cut).
    std::size_t CutAt = 0;
    std::chrono::milliseconds CutPause{0};
};

// A serial reply frame (address, PDU, CRC); none when the fault is silence.
std::optional<WireReply> ShapeRtuReply(std::uint8_t address, Bytes pdu, const std::optional<Fault> &fault);
// A TCP reply (header with the request's transaction and unit, PDU); none
// when the fault is silence.
std::optional<WireReply> ShapeTcpReply(std::uint16_t transaction, std::uint8_t unit, Bytes pdu,
                                       const std::optional<Fault> &fault);

// Time of one 11-bit character at the speed.
std::chrono::nanoseconds CharacterTime(std::uint32_t baud);

} // namespace devsim
