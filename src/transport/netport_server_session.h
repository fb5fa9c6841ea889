#pragma once

// One client of the port-sharing server: its connection, the one port it
// may open and its worker thread.

#include "transport/netport_server.h"

class zvkTPipeSession
{
public:
    // The connection sent its hello whole; its handshake must end within
    // handshakeTime.
    zvkTPipeSession(zvkTPipeServer &server, platform::TcpSocket socket, std::chrono::milliseconds handshakeTime);
    ~zvkTPipeSession();
    zvkTPipeSession(const zvkTPipeSession &) = delete;
    zvkTPipeSession &operator=(const zvkTPipeSession &) = delete;

    bool IsRunning() const { return running_.load(); }
    // Whether the handshake succeeded and the session holds one of the
    // server's places; false while it is only a connection.
    bool IsAuthenticated() const { return authenticated_.load(); }
    // The remote IPv4 address, without the port.
    const std::string &Address() const { return address_; }
    // Asks the worker to end; Join waits for it.
    void Stop() { stop_.store(1); }
    void Join();

    // What a request asks of the session: go on, or end it.
    enum class Outcome { Continue, End };
    // Performs one checked request; the reply, if any, in reply.
    Outcome Dispatch(const netport::Request &request, netport::Bytes &reply, bool &hasReply);

private:
    void SessionThreadProc(platform::TcpSocket socket, std::chrono::milliseconds handshakeTime);
    void Close();
    // Gives the port back without waiting for what is still queued for it.
    void ReleasePort();
    bool OwnsHandle(std::uint32_t handle) const;
    // Runs a read or write of count bytes under the port's time-outs as
    // bound gives them for it, then puts back the record the peer set.
    // False when the bound could not be put (the operation is then not run)
    // or the peer's record not put back: the port no longer works as the
    // peer asked, and the session ends, so that its client opens the port
    // again and sets its record anew.
    using BoundOfOne = platform::CommTimeouts (*)(const platform::CommTimeouts &, std::uint32_t);
    template <class Operation>
    bool UnderBoundedTimeouts(BoundOfOne bound, std::uint32_t count, Operation &&operation);

    friend class zvkTPipeServer;
    zvkTPipeServer &server_;
    platform::TlsStream stream_;
    platform::SerialPort port_;
    std::uint32_t handle_ = netport::kNoHandle;
    std::string peer_;
    std::string address_;
    std::atomic<bool> authenticated_{false};
    std::atomic<std::uint8_t> stop_{0};
    std::atomic<bool> running_{true};
    std::thread worker_;
};
