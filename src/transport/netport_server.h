#pragma once

// Shares this computer's serial ports with copies of the program on other
// computers. The server listens on a TCP port; each connection is one
// session, authenticated by TLS with the pre-shared key before any command
// is read. A session opens at most one port, works only on the port it
// opened, and ends on CLOSE, BYE, a bad request, a broken connection or a
// pause between requests. Only one server per computer and TCP port serves:
// a second one keeps trying to bind every 400 ms while it runs.

#include "platform/serial_port.h"
#include "platform/socket.h"
#include "platform/tls_socket.h"
#include "transport/netport_frame.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct PipeServerOptions
{
    std::string BindAddress = "0.0.0.0";
    std::uint16_t Port = 20502;
    platform::PresharedKey Key;
    // Whether COM n may be offered; the settings' "EnabledCOM" + n unless a
    // caller gives its own.
    std::function<bool(int)> IsPortEnabled;
    // Sessions served at the same time; further clients are refused.
    int MaxSessions = 16;
    // A session ends when no request begins this long after its last reply.
    std::chrono::milliseconds IdleTimeout{300};
    // The rest of a message once it began.
    std::chrono::milliseconds StepTimeout{150};
    // The TLS handshake and the first request of a connection.
    std::chrono::milliseconds HandshakeTimeout{3000};
    // How often a server that cannot bind tries again.
    std::chrono::milliseconds BindRetry{400};
};

// The options from the settings: the TCP port and bind address keys, the
// enabled ports, and the key file beside the settings file, which is made
// on the first call. False with the reason when the key cannot be had.
bool PipeServerOptionsFromSettings(PipeServerOptions &options, std::string &error);

// Clamps a time-out record that a peer sent, so that no remote request can
// hold a port (and its session) for long or without end.
platform::CommTimeouts ClampRemoteTimeouts(const platform::CommTimeouts &timeouts);

class zvkTPipeSession;
namespace platform {
class UdpSocket;
}

class zvkTPipeServer
{
public:
    explicit zvkTPipeServer(PipeServerOptions options);
    virtual ~zvkTPipeServer();
    zvkTPipeServer(const zvkTPipeServer &) = delete;
    zvkTPipeServer &operator=(const zvkTPipeServer &) = delete;

    // Starts the worker; true when it runs (also when it already ran).
    bool Start();
    // Stops the worker and every session and waits for them; every wait of
    // theirs sees the stop flag, so this returns within tens of ms.
    void Stop();
    bool IsRunning() const;
    // Whether this server holds the TCP port and takes clients.
    bool IsPipeCreated() const { return listening_.load(); }
    // The TCP port bound (the one chosen when the options asked for 0).
    std::uint16_t BoundPort() const { return boundPort_.load(); }
    // Sessions running now.
    int ActiveSessions() const;
    // Clients refused so far (no key, or too many sessions).
    int RefusedClients() const { return refused_.load(); }

private:
    void ServerThreadProc();
    // Answers the discovery queries that arrived.
    void AnswerDiscovery(platform::UdpSocket &finder);
    void ReapSessions(bool all);

    PipeServerOptions options_;
    std::thread worker_;
    std::atomic<std::uint8_t> stop_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> listening_{false};
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<int> refused_{0};
    mutable std::mutex sessionsMutex_;
    std::list<std::unique_ptr<zvkTPipeSession>> sessions_;
    friend class zvkTPipeSession;
};
