#pragma once

// A loopback TCP relay between a client and a server that delays each
// direction's traffic, as a network between two computers does: every piece
// is passed on its delay after it came, whatever follows it, so the delay is
// the way's latency and never piles up. The benches use it too.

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
#include <thread>
#include <vector>

class DelayingRelay
{
public:
    // toServer: the delay of what the client sends; toClient: of what the
    // server sends.
    DelayingRelay(std::uint16_t serverPort, std::chrono::microseconds toServer, std::chrono::microseconds toClient)
        : serverPort_(serverPort), toServer_(toServer), toClient_(toClient)
    {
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
            pumps_.emplace_back([this, client, server] { Pump(*client, *server, toServer_); });
            pumps_.emplace_back([this, client, server] { Pump(*server, *client, toClient_); });
        }
    }

    // Until the sending side closed and all it sent went on, the receiving
    // side failed, or the relay stops.
    void Pump(platform::TcpSocket &from, platform::TcpSocket &to, std::chrono::microseconds delay)
    {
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
                        queue.push_back({Clock::now() + delay, {buffer.begin(), buffer.begin() + n}});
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
    std::chrono::microseconds toServer_;
    std::chrono::microseconds toClient_;
    platform::TcpListener listener_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex pumpsMutex_;
    std::vector<std::thread> pumps_;
};
