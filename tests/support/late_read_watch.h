#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

// A connection that notes how late the machine ran the program's reads: a
// read that brought bytes after its own time-out had run out was woken
// late (a loaded machine), and took bytes that came when the program would
// have given up on a machine that ran it on time. A row whose deadline
// such a read crossed is not the row the test means; the test plays it
// again. A program that waits longer than it should reads within its own
// time-outs, so that row still fails.
//
//     LateReadWatch<zvkTCOMConnection> connection;
//     (void)connection.TakeLongestLateRead();
//     ... exchange ...
//     if (connection.TakeLongestLateRead() > margin) ... play again
template <class Connection>
class LateReadWatch : public Connection
{
public:
    using Connection::Connection;

    bool SetTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier, std::uint32_t writeConstant,
                     std::uint32_t readConstant, std::uint32_t interval) override
    {
        readTime_ = std::chrono::milliseconds(readMultiplier);
        readConstant_ = std::chrono::milliseconds(readConstant);
        return Connection::SetTimeouts(writeMultiplier, readMultiplier, writeConstant, readConstant, interval);
    }

    bool Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, typename Connection::StopFlag *stop) override
    {
        const auto start = Clock::now();
        std::size_t got = 0;
        const bool ok = Connection::Read(buffer, count, &got, stop);
        if (read)
            *read = got;
        const auto limit = readTime_ * static_cast<std::int64_t>(count) + readConstant_;
        if (got > 0 && limit.count() > 0) {
            const auto late = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start - limit);
            longestLate_ = std::max(longestLate_, late);
        }
        return ok;
    }

    // How far past its own time-out the latest of the reads that brought
    // bytes since the last call ended (zero or less: none was late), and
    // starts counting anew.
    std::chrono::microseconds TakeLongestLateRead()
    {
        return std::exchange(longestLate_, std::chrono::microseconds::min());
    }

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds readTime_{0};
    std::chrono::milliseconds readConstant_{0};
    std::chrono::microseconds longestLate_ = std::chrono::microseconds::min();
};
