#pragma once

#include "devsim/serial_line.h"
#include "transport/modbus_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

// A row whose margin against a deadline is a few milliseconds may be made
// into another row by a loaded machine: the simulated line, woken late,
// pauses inside a frame for longer than the row shapes, or a read of the
// program, woken late, takes what came after it would have given up. Such
// a row checks what the machine did and is played again, a few times at
// most. The last play stands, so that a row the code fails still fails.
//
// play plays the row once and says whether the machine kept it the row
// the test means; it is played kMostPlays times at most.
inline constexpr int kMostPlays = 5;
template <class Play>
void PlayUntilTheMachineKeepsTheRow(Play &&play)
{
    for (int i = 0; i < kMostPlays && !play(); ++i) {
    }
}

// The longest pause inside an echo or a reply that a Modbus RTU read waits
// out at the speed: one character and a reply's own gap, in the whole
// milliseconds the receive counts.
inline std::chrono::milliseconds LongestPauseWaitedOut(const zvkTModbusProtocol &protocol, std::int32_t baud)
{
    return std::chrono::milliseconds(
        static_cast<std::uint32_t>(static_cast<std::uint32_t>(protocol.CharTime(baud)) + protocol.InterByteGap(baud)));
}

// The shortest a Modbus RTU read waits for a station's answer to begin at
// the speed: behind the request's echo, one character and the station's
// time to answer (without an echo, the request's own characters more), in
// the whole milliseconds the receive counts.
inline std::chrono::milliseconds ShortestAnswerWait(const zvkTModbusProtocol &protocol, std::int32_t baud)
{
    return std::chrono::milliseconds(
        static_cast<std::int64_t>(protocol.CharTime(baud) + protocol.ResponseLatency(baud)));
}

// Whether the line's pauses kept the row the test means: none that the row
// shapes within what a read waits out (or that the speed makes between two
// characters) was made past it. A pause the row shapes past it is what the
// row is made of, however long the line made it: the read gives up there
// either way.
inline bool PausesKeepTheRow(const std::vector<devsim::SimulatedLine::Pause> &pauses,
                             std::chrono::milliseconds waitedOut)
{
    return std::none_of(pauses.begin(), pauses.end(), [&](const devsim::SimulatedLine::Pause &pause) {
        return pause.Designed <= waitedOut && pause.Made > waitedOut;
    });
}

// The same for the pauses the line made since it was last asked.
inline bool TheLineKeptTheRow(devsim::SimulatedLine &line, std::chrono::milliseconds waitedOut)
{
    return PausesKeepTheRow(line.TakePauses(), waitedOut);
}
