/*
 * Runs a simulated Modbus TCP device on a background thread. Start opens a loopback listener, and
 * Serve accepts one client at a time, waiting 20 ms per try so that Stop can end the loop.
 * ServeClient reads each 7-byte header and its PDU and records and logs the whole frame under the
 * mutex. It then asks the device for a reply and hands the shaped reply to SendReply, which
 * applies the transaction-echo and repeat-odd settings. SilentTcpStation instead fills a
 * listener's shortest queue, so new connections hang.
 */
#include "devsim/tcp_server.h"

#include "devsim/reply_shaping.h"

#include <chrono>

namespace devsim {

namespace {

using namespace std::chrono_literals;

bool IsLoopback(const std::string &address)
{
    const auto ip = platform::ParseIPv4(address);
    return ip && (*ip >> 24) == 127;
}

} // namespace

SimulatedTcpServer::SimulatedTcpServer(const DeviceConfig &config, std::string address, std::uint16_t port)
    : device_(config), address_(std::move(address)), requestedPort_(port)
{
}

SimulatedTcpServer::~SimulatedTcpServer()
{
    Stop();
}

bool SimulatedTcpServer::Start()
{
    // Stopping first lets Start be called on a running server: the old thread is joined and the
    // listener closed before listening again.
    Stop();
    if (!IsLoopback(address_) || !listener_.Listen(address_, requestedPort_))
        return false;
    // stop_ is cleared only after Listen succeeds and before the thread starts; otherwise Serve
    // would exit at once.
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void SimulatedTcpServer::Stop()
{
    // stop_ is set before the join so that the 20 ms waits in Serve and ServeClient notice it; the
    // listener closes only after the thread is done with it.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    listener_.Close();
}

std::vector<Bytes> SimulatedTcpServer::ReceivedFrames() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void SimulatedTcpServer::Serve()
{
    while (!stop_) {
        platform::TcpSocket client;
        if (!listener_.Accept(client, 20ms))
            continue;
        ++connections_;
        ServeClient(client);
    }
}

void SimulatedTcpServer::ServeClient(platform::TcpSocket &client)
{
    Bytes previous; // the last reply sent on this connection
    std::size_t replies = 0;
    while (!stop_) {
        std::uint8_t header[7];
        std::size_t got = 0;
        if (!client.WaitReadable(20ms))
            continue;
        if (!client.Receive(header, sizeof header, got, 500ms))
            return; // closed by the client, or a broken request
        // The big-endian length in bytes 4–5 counts the unit identifier plus the PDU, so the PDU
        // is length − 1 bytes; 0x0006 gives 5. Any length outside 2..254 drops the connection.
        const std::size_t length = static_cast<std::size_t>(header[4] << 8 | header[5]);
        if (length < 2 || length > 254)
            return;
        Bytes pdu(length - 1);
        if (!client.Receive(pdu.data(), pdu.size(), got, 500ms))
            return;
        {
            // received_ is also read by ReceivedFrames on the caller's thread.
            std::lock_guard lock(mutex_);
            Bytes frame(header, header + sizeof header);
            frame.insert(frame.end(), pdu.begin(), pdu.end());
            if (logger_)
                logger_({std::chrono::system_clock::now(), "tcp", false, frame});
            received_.push_back(std::move(frame));
        }
        const auto reply = device_.Process(pdu, false);
        if (reply) {
            const auto transaction = ReplyTransaction(static_cast<std::uint16_t>(header[0] << 8 | header[1]));
            const auto wire = ShapeTcpReply(transaction, header[6], *reply, device_.TakeFault());
            if (wire)
                SendReply(client, *wire, previous, ++replies);
        }
        // Runs after every complete request, whether or not a reply was sent.
        device_.CommitPending();
    }
}

std::uint16_t SimulatedTcpServer::ReplyTransaction(std::uint16_t request) const
{
    switch (echo_.load()) {
    case TransactionEcho::Zero: return 0;
    // 0x0005 becomes 0x0105; 0xFF05 wraps to 0x0005 through the cast.
    case TransactionEcho::Foreign: return static_cast<std::uint16_t>(request + 0x100);
    default: return request;
    }
}

void SimulatedTcpServer::SendReply(platform::TcpSocket &client, const WireReply &wire, Bytes &previous,
                                   std::size_t number)
{
    std::this_thread::sleep_for(wire.Delay);
    std::size_t sent = 0;
    // previous is empty for the first reply on a connection, so nothing is repeated before it.
    if (echo_.load() == TransactionEcho::RepeatPrevious && !previous.empty()) {
        if (logger_)
            logger_({std::chrono::system_clock::now(), "tcp", true, previous});
        // A client that went away sees its own failure; the device has no one to tell.
        (void)client.Send(previous.data(), previous.size(), sent, 1000ms);
    }
    previous = wire.Frame;
    if (logger_)
        logger_({std::chrono::system_clock::now(), "tcp", true, wire.Frame});
    // number counts replies from 1 per connection, so the first, third and later odd replies are
    // written twice in one send and logged twice. A cut reply is sent normally instead.
    if (repeatOdd_.load() && number % 2 == 1 && !wire.CutAt) {
        Bytes twice = wire.Frame;
        twice.insert(twice.end(), wire.Frame.begin(), wire.Frame.end());
        for (int copy = 0; copy < 2 && logger_; ++copy)
            logger_({std::chrono::system_clock::now(), "tcp", true, wire.Frame});
        (void)client.Send(twice.data(), twice.size(), sent, 1000ms);
        return;
    }
    // A CutAt of zero means the whole frame; otherwise the first CutAt bytes go out, then the rest
    // after CutPause.
    const std::size_t cut = wire.CutAt ? wire.CutAt : wire.Frame.size();
    (void)client.Send(wire.Frame.data(), cut, sent, 1000ms);
    if (cut < wire.Frame.size()) {
        std::this_thread::sleep_for(wire.CutPause);
        (void)client.Send(wire.Frame.data() + cut, wire.Frame.size() - cut, sent, 1000ms);
    }
}

SilentTcpStation::SilentTcpStation()
{
    // A listener with the shortest queue, filled by connections that are
    // never accepted: further connection requests are dropped unanswered,
    // as by an address where no station is.
    if (!listener_.Listen("127.0.0.1", 0, 0))
        return;
    // Each filler takes up a queue slot; they are never accepted.
    for (auto &filler : fillers_)
        // Fillers only take up the backlog; one that did not get in changes nothing.
        (void)filler.Connect("127.0.0.1", listener_.Port(), 200ms);
}

} // namespace devsim
