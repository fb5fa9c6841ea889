#pragma once

// Misbehaviour a simulated device can be told to show in its replies.

#include <cstdint>
#include <utility>
#include <vector>

namespace devsim {

enum class FaultKind {
    Silence,              // no reply at all
    WrongCrc,             // serial: the last CRC byte altered
    TrailingFF,           // serial: one 0xFF after the CRC
    Exception,            // an exception reply with code Value
    WrongAddress,         // serial: the reply carries address + 1
    WrongFunction,        // the reply carries function code + 1
    ShortByOne,           // the reply PDU lacks its last byte (framing still valid)
    LongByOne,            // the reply PDU has one 0x00 more (framing still valid)
    Delay,                // the reply comes Value ms late
    // Serial: the reply comes Value ms late, and meanwhile the line serves
    // the others' requests: a station that is slow to answer holds up no
    // other station.
    LateReply,
    Garbage,              // Value random bytes instead of the reply
    AnswerOnceThenSilent, // one normal reply, then silence
    RawReply,             // Bytes go on the wire instead of the reply
    CutReply,             // TCP: the first Value bytes, the rest 400 ms later
    SurplusByteInFront,   // a read's byte count one more, the byte Value before its data
    ByteCountOff,         // a read's byte count Value more than its data (framing still valid)
    PauseInReply,         // serial: the line falls quiet for Value ms after the reply's fourth byte
    TrailingZeros,        // serial: Value 0x00 bytes after the CRC (the idle line at the turnaround)
    ForeignFrame,         // serial: Bytes (another station's frame) right ahead of the reply (Value 0) or behind it (1)
};

struct Fault
{
    Fault(FaultKind kind = FaultKind::Silence, int value = 0, std::vector<std::uint8_t> bytes = {}, int times = -1)
        : Kind(kind), Value(value), Bytes(std::move(bytes)), Times(times)
    {
    }

    FaultKind Kind;
    int Value;
    std::vector<std::uint8_t> Bytes;
    // How many replies it applies to; -1 until the faults are cleared.
    int Times;
    // How many replies go out normally before it applies.
    int After = 0;
};

} // namespace devsim
