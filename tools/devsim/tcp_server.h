#pragma once

// A simulated Modbus TCP device on a loopback address and port. It serves
// one client connection at a time and answers every unit identifier.

#include "devsim/device.h"
#include "devsim/frame_log.h"
#include "devsim/reply_shaping.h"
#include "platform/socket.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

// How a station fills the transaction identifier of its replies.
enum class TransactionEcho {
    Echo,           // the request's
    Zero,           // always 0: a station that does not echo it
    Foreign,        // the request's + 0x100: no request's at all
    RepeatPrevious, // the request's, each reply preceded by the previous one sent again
};

class SimulatedTcpServer
{
public:
    // Only loopback addresses (127.x.y.z) are accepted; port 0 takes a
    // free port.
    explicit SimulatedTcpServer(const DeviceConfig &config = {}, std::string address = "127.0.0.1",
                                std::uint16_t port = 0);
    ~SimulatedTcpServer();
    SimulatedTcpServer(const SimulatedTcpServer &) = delete;
    SimulatedTcpServer &operator=(const SimulatedTcpServer &) = delete;

    bool Start();
    void Stop();
    const std::string &Address() const { return address_; }
    std::uint16_t Port() const { return listener_.Port(); }
    SimulatedDevice &Device() { return device_; }

    // Every request frame (header and PDU) received, in order.
    std::vector<Bytes> ReceivedFrames() const;
    std::size_t ConnectionCount() const { return connections_; }
    // Every frame received and sent goes to the logger too; set before Start.
    void SetFrameLogger(FrameLogger logger) { logger_ = std::move(logger); }
    void SetTransactionEcho(TransactionEcho echo) { echo_ = echo; }
    // The first, third, fifth... reply on each connection goes out twice,
    // back to back in one write, as from a station that repeats a reply.
    void SetRepeatOddReplies(bool repeat) { repeatOdd_ = repeat; }

private:
    void Serve();
    void ServeClient(platform::TcpSocket &client);
    // The identifier a reply to the request's carries.
    std::uint16_t ReplyTransaction(std::uint16_t request) const;
    // Sends a reply, cut as it says; with RepeatPrevious the one before it
    // goes out again first, and previous becomes this one.
    void SendReply(platform::TcpSocket &client, const WireReply &wire, Bytes &previous, std::size_t number);

    SimulatedDevice device_;
    std::string address_;
    std::uint16_t requestedPort_;
    platform::TcpListener listener_;
    mutable std::mutex mutex_;
    std::vector<Bytes> received_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    FrameLogger logger_;
    std::atomic<TransactionEcho> echo_{TransactionEcho::Echo};
    std::atomic<bool> repeatOdd_{false};
    std::thread thread_;
};

// A Modbus TCP station that is not there: a loopback port where every
// connection request goes unanswered until the caller's time-out.
class SilentTcpStation
{
public:
    SilentTcpStation();
    SilentTcpStation(const SilentTcpStation &) = delete;
    SilentTcpStation &operator=(const SilentTcpStation &) = delete;

    bool Ready() const { return listener_.IsOpen(); }
    std::uint16_t Port() const { return listener_.Port(); }

private:
    platform::TcpListener listener_;
    platform::TcpSocket fillers_[3];
};

} // namespace devsim
