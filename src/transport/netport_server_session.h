#pragma once

// One client of the port-sharing server: its connection, the one port it
// may open and its worker thread.

#include "transport/netport_server.h"

class zvkTPipeSession
{
public:
    zvkTPipeSession(zvkTPipeServer &server, platform::TcpSocket socket);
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
    void SessionThreadProc(platform::TcpSocket socket);
    void Close();
    bool OwnsHandle(std::uint32_t handle) const;

    zvkTPipeServer &server_;
    platform::TlsStream stream_;
    platform::SerialPort port_;
    std::uint32_t handle_ = netport::kNoHandle;
    std::string peer_;
    std::atomic<std::uint8_t> stop_{0};
    std::atomic<bool> running_{true};
    std::thread worker_;
};
