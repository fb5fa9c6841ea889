#pragma once

// One client of the port-sharing server: its connection, the one port it
// may open and its worker thread.

#include "transport/netport_server.h"

class zvkTPipeSession
{
public:
    // The client of the stream has proved the key: the session holds one
    // of the server's places from the start.
    zvkTPipeSession(zvkTPipeServer &server, platform::TlsStream &&stream, std::string peer);
    ~zvkTPipeSession();
    zvkTPipeSession(const zvkTPipeSession &) = delete;
    zvkTPipeSession &operator=(const zvkTPipeSession &) = delete;

    bool IsRunning() const { return running_.load(); }
    // Asks the worker to end; Join waits for it.
    void Stop() { stop_.store(1); }
    void Join();

    // What a request asks of the session: go on, or end it.
    enum class Outcome { Continue, End };
    // Performs one checked request; the reply, if any, in reply.
    Outcome Dispatch(const netport::Request &request, netport::Bytes &reply, bool &hasReply);

private:
    void SessionThreadProc();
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
    std::atomic<std::uint8_t> stop_{0};
    std::atomic<bool> running_{true};
    std::thread worker_;
};
