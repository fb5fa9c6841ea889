#pragma once

// A loopback TCP relay between a client and a server that delays each
// direction's traffic, as a network between two computers does: every piece
// is passed on its delay after it came, whatever follows it, so the delay is
// the way's latency and never piles up. The benches use it too.
//
// The network may change while a run goes on: the delays may be set anew
// (a network that slows), each piece may take a delay of its own within a
// spread (jitter), and one piece may be held back longer (a hiccup). A
// piece never overtakes the one before it, as on a TCP connection: what
// follows a held piece waits behind it.

#include "platform/socket.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

class DelayingRelay
{
public:
    // toServer: the delay of what the client sends; toClient: of what the
    // server sends.
    DelayingRelay(std::uint16_t serverPort, std::chrono::microseconds toServer, std::chrono::microseconds toClient)
        : serverPort_(serverPort)
    {
        SetDelays(toServer, toClient);
        listening_ = listener_.Listen("127.0.0.1", 0);
        if (listening_)
            acceptor_ = std::thread([this] { Accept(); });
    }
    DelayingRelay(std::uint16_t serverPort, std::chrono::microseconds eachWay)
        : DelayingRelay(serverPort, eachWay, eachWay)
    {
    }
    ~DelayingRelay()
    {
        stop_.store(true);
        if (acceptor_.joinable())
            acceptor_.join();
        std::lock_guard lock(pumpsMutex_);
        for (auto &pump : pumps_)
            pump.join();
    }
    DelayingRelay(const DelayingRelay &) = delete;
    DelayingRelay &operator=(const DelayingRelay &) = delete;

    bool Listening() const { return listening_; }
    std::uint16_t Port() const { return listener_.Port(); }

    enum class Way
    {
        ToServer,
        ToClient,
    };

    // Pieces that come from now on take these delays.
    void SetDelays(std::chrono::microseconds toServer, std::chrono::microseconds toClient)
    {
        ways_[0].Least.store(toServer.count());
        ways_[0].Most.store(toServer.count());
        ways_[1].Least.store(toClient.count());
        ways_[1].Most.store(toClient.count());
    }
    void SetDelays(std::chrono::microseconds eachWay) { SetDelays(eachWay, eachWay); }
    // Pieces that come from now on take a delay of their own, at random
    // between the two, each way.
    void SetJitter(std::chrono::microseconds least, std::chrono::microseconds most)
    {
        for (WayState &way : ways_) {
            way.Least.store(least.count());
            way.Most.store(most.count());
        }
    }
    // The piece that comes after skip more on the way is held back for
    // extra beyond its delay.
    void HoldPiece(Way way, int skip, std::chrono::microseconds extra)
    {
        WayState &state = ways_[way == Way::ToServer ? 0 : 1];
        state.HoldExtra.store(extra.count());
        state.HoldAfter.store(skip);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Piece
    {
        Clock::time_point Due;
        std::vector<std::uint8_t> Bytes;
    };

    void Accept()
    {
        while (!stop_.load()) {
            auto client = std::make_shared<platform::TcpSocket>();
            if (!listener_.Accept(*client, std::chrono::milliseconds(20)))
                continue;
            auto server = std::make_shared<platform::TcpSocket>();
            if (!server->Connect("127.0.0.1", serverPort_, std::chrono::seconds(5)))
                continue;
            std::lock_guard lock(pumpsMutex_);
            pumps_.emplace_back([this, client, server] { Pump(*client, *server, ways_[0]); });
            pumps_.emplace_back([this, client, server] { Pump(*server, *client, ways_[1]); });
        }
    }

    struct WayState
    {
        std::atomic<std::int64_t> Least{0};
        std::atomic<std::int64_t> Most{0};
        // Pieces to pass before the one held (-1: none is), and how long.
        std::atomic<int> HoldAfter{-1};
        std::atomic<std::int64_t> HoldExtra{0};
    };

    // The time a piece that came now is due: its delay, never before the
    // piece ahead of it.
    Clock::time_point DueOf(WayState &way, const std::deque<Piece> &queue, std::minstd_rand &random)
    {
        const std::int64_t least = way.Least.load();
        const std::int64_t most = std::max(least, way.Most.load());
        std::int64_t delay = std::uniform_int_distribution<std::int64_t>(least, most)(random);
        int after = way.HoldAfter.load();
        while (after >= 0 && !way.HoldAfter.compare_exchange_weak(after, after - 1)) {
        }
        if (after == 0)
            delay += way.HoldExtra.load();
        Clock::time_point due = Clock::now() + std::chrono::microseconds(delay);
        if (!queue.empty())
            due = std::max(due, queue.back().Due);
        return due;
    }

    // Until the sending side closed and all it sent went on, the receiving
    // side failed, or the relay stops.
    void Pump(platform::TcpSocket &from, platform::TcpSocket &to, WayState &way)
    {
        std::minstd_rand random(static_cast<std::uint32_t>(from.Descriptor()) * 7919u + 17u);
        std::deque<Piece> queue;
        bool closed = false;
        std::vector<std::uint8_t> buffer(16384);
        while (!stop_.load() && !(closed && queue.empty())) {
            auto wait = std::chrono::milliseconds(20);
            if (!queue.empty())
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(queue.front().Due - Clock::now()));
            if (!closed) {
                pollfd p{from.Descriptor(), POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(wait.count(), 0))) > 0) {
                    const ssize_t n = ::recv(from.Descriptor(), buffer.data(), buffer.size(), 0);
                    if (n > 0)
                        queue.push_back({DueOf(way, queue, random), {buffer.begin(), buffer.begin() + n}});
                    else if (n == 0 || errno != EINTR)
                        closed = true;
                }
            } else if (wait.count() > 0) {
                std::this_thread::sleep_for(wait);
            }
            while (!queue.empty() && queue.front().Due <= Clock::now()) {
                if (!SendAll(to, queue.front().Bytes))
                    return;
                queue.pop_front();
            }
        }
        ::shutdown(to.Descriptor(), SHUT_WR);
    }

    bool SendAll(platform::TcpSocket &to, const std::vector<std::uint8_t> &bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            if (stop_.load())
                return false;
            const ssize_t w = ::send(to.Descriptor(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (w > 0) {
                sent += static_cast<std::size_t>(w);
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd q{to.Descriptor(), POLLOUT, 0};
                ::poll(&q, 1, 20);
            }
        }
        return true;
    }

    std::uint16_t serverPort_;
    WayState ways_[2];
    platform::TcpListener listener_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex pumpsMutex_;
    std::vector<std::thread> pumps_;
};
