#pragma once

// A port-sharing server on the loopback address with a key of its own, and
// connections of a program connected through it to its COM ports:
//
//     LoopbackPortServer server;
//     ASSERT_TRUE(server.Start());
//     const auto client = server.Client(3);

#include "platform/tls_socket.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class LoopbackPortServer
{
public:
    // The rest of a request comes at once from a client on this machine,
    // but a loaded machine may hold the client's thread between the
    // pieces longer than the server's own limit allows for a network:
    // these tests judge the line behind the server, not that limit.
    static constexpr std::chrono::milliseconds kLoadedStepTimeout{3000};

    // The options of such a server with the key given, on the TCP port
    // given (any free one for 0), for a test that runs its server itself.
    static PipeServerOptions Options(const platform::PresharedKey &key, std::uint16_t port = 0)
    {
        PipeServerOptions options;
        options.BindAddress = "127.0.0.1";
        options.Port = port;
        options.Key = key;
        options.StepTimeout = kLoadedStepTimeout;
        return options;
    }

    LoopbackPortServer() : server_(std::make_unique<zvkTPipeServer>(Options(key_))) {}
    ~LoopbackPortServer() { server_->Stop(); }
    LoopbackPortServer(const LoopbackPortServer &) = delete;
    LoopbackPortServer &operator=(const LoopbackPortServer &) = delete;

    // Starts the server and waits, ten seconds at most, until it listens.
    [[nodiscard]] bool Start()
    {
        if (!server_->Start())
            return false;
        for (int i = 0; i < 1000 && !server_->IsPipeCreated(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server_->IsPipeCreated();
    }

    // A new connection to COM portNumber behind the server, as a connected
    // program makes it.
    std::unique_ptr<zvkTPipeConnection> Client(int portNumber) const
    {
        auto client = std::make_unique<zvkTPipeConnection>();
        client->SetServerName("127.0.0.1:" + std::to_string(server_->BoundPort()));
        client->SetPortNumber(static_cast<std::uint64_t>(portNumber));
        client->SetKey(key_);
        return client;
    }

private:
    platform::PresharedKey key_ = platform::GeneratePresharedKey();
    std::unique_ptr<zvkTPipeServer> server_;
};
