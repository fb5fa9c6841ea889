#pragma once

// What a peer of the test's own on a pseudo-terminal's master end needs to
// play a device on the line.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Waits 20 ms at the most for what the program writes and appends what
// came; the number of bytes.
inline std::size_t ReadWhatCame(int master, std::vector<std::uint8_t> &into)
{
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0)
        return 0;
    std::uint8_t chunk[64];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0)
        return 0;
    into.insert(into.end(), chunk, chunk + n);
    return static_cast<std::size_t>(n);
}

// Reads what the program writes until count bytes came (its request), the
// deadline passed or goOn, when given, says to give up; true once they came.
inline bool ReadRequestBytes(int master, std::size_t count, std::chrono::steady_clock::time_point giveUp,
                             const std::function<bool()> &goOn = {})
{
    std::vector<std::uint8_t> received;
    while (received.size() < count && std::chrono::steady_clock::now() < giveUp && (!goOn || goOn()))
        (void)ReadWhatCame(master, received);
    return received.size() >= count;
}

// An IEC 60870-5-101 station behind an adapter that hands every request
// back, played on a pseudo-terminal's master end: each FT1.2 request the
// program writes comes back to it, then the station's answer. Unless told
// otherwise, the echo comes whole and at once, user data and a reset are
// acknowledged, and a request of data is answered "no data"; Next shapes
// the echo and the answer of the next request alone.
class EchoingIec101Station
{
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Exchange
    {
        // The bytes the echo lost at its end.
        std::size_t EchoCut = 0;
        // One pause of Pause after this many of the echo's bytes (0: none).
        std::size_t PauseAfter = 0;
        std::chrono::milliseconds Pause{0};
        Bytes Answer = {};
        // Spoils bytes of the echo, as the line may.
        std::function<void(Bytes &)> Spoil = {};
    };

    EchoingIec101Station(int master, std::uint8_t address)
        : master_(master), address_(address), thread_([this] { Serve(); })
    {
    }
    ~EchoingIec101Station()
    {
        stop_ = true;
        thread_.join();
    }
    EchoingIec101Station(const EchoingIec101Station &) = delete;
    EchoingIec101Station &operator=(const EchoingIec101Station &) = delete;

    void Next(Exchange exchange)
    {
        std::lock_guard lock(mutex_);
        next_ = std::move(exchange);
    }

    // The pause the last echo really made (0 without one): a loaded machine
    // may wake the station late and stretch it into another row.
    std::chrono::milliseconds TakeLastPause()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lastPause_, std::chrono::milliseconds{0});
    }

    static Bytes FixedFrame(std::uint8_t control, std::uint8_t address)
    {
        return {0x10, control, address, static_cast<std::uint8_t>(control + address), 0x16};
    }

private:
    // The length of the FT1.2 frame at the buffer's front, once its first
    // bytes tell it; 0 until then.
    static std::size_t FrameLength(const Bytes &bytes)
    {
        if (bytes.empty())
            return 0;
        if (bytes[0] == 0x10)
            return 5;
        return bytes.size() >= 2 ? std::size_t{bytes[1]} + 6 : 0;
    }

    void Serve()
    {
        Bytes buffer;
        while (!stop_) {
            if (ReadWhatCame(master_, buffer) == 0)
                continue;
            // What starts no frame was never a request of the program's.
            while (!buffer.empty() && buffer[0] != 0x10 && buffer[0] != 0x68)
                buffer.erase(buffer.begin());
            for (std::size_t length = FrameLength(buffer); length > 0 && buffer.size() >= length;
                 length = FrameLength(buffer)) {
                const Bytes request(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
                Answer(request);
            }
        }
    }

    void Answer(const Bytes &request)
    {
        std::optional<Exchange> shaped;
        {
            std::lock_guard lock(mutex_);
            shaped = std::exchange(next_, std::nullopt);
        }
        Exchange exchange = shaped.value_or(Exchange{});
        if (!shaped) {
            const std::uint8_t control = request[0] == 0x10 ? request[1] : request[4];
            const std::uint8_t function = control & 0x0F;
            const bool confirmed = function == 0 || function == 3;
            exchange.Answer = FixedFrame(confirmed ? 0x00 : 0x09, address_);
        }
        Bytes echo = request;
        if (exchange.Spoil)
            exchange.Spoil(echo);
        const std::size_t echoed = echo.size() - std::min(exchange.EchoCut, echo.size());
        const std::size_t first = exchange.PauseAfter > 0 ? std::min(exchange.PauseAfter, echoed) : 0;
        if (first > 0) {
            (void)!::write(master_, echo.data(), first);
            const auto paused = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(exchange.Pause);
            std::lock_guard lock(mutex_);
            lastPause_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - paused);
        }
        // The station answers once the request has left the line: right
        // behind the echo's end, in the same piece.
        Bytes rest(echo.begin() + static_cast<std::ptrdiff_t>(first), echo.begin() + static_cast<std::ptrdiff_t>(echoed));
        rest.insert(rest.end(), exchange.Answer.begin(), exchange.Answer.end());
        (void)!::write(master_, rest.data(), rest.size());
    }

    int master_;
    std::uint8_t address_;
    std::mutex mutex_;
    std::optional<Exchange> next_;
    std::chrono::milliseconds lastPause_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
