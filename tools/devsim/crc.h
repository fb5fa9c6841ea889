#pragma once

// The simulator's own Modbus CRC, computed bit by bit, so that a fault in the
// program's table-driven CRC cannot hide behind the same fault here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

// The CRC register after the bytes: its low byte goes first on the wire.
std::uint16_t ModbusCrc(const std::uint8_t *bytes, std::size_t count);
// Appends the two CRC bytes of the frame to it.
void AppendCrc(std::vector<std::uint8_t> &frame);
// True when the frame ends with the CRC of what precedes it.
bool HasValidCrc(const std::vector<std::uint8_t> &frame);

} // namespace devsim
