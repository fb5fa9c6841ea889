#include "shell/port_sharing_server.h"

#include "common/append_log.h"
#include "transport/netport_server.h"

#include <utility>

SettingsPortSharingServer::SettingsPortSharingServer() = default;

SettingsPortSharingServer::~SettingsPortSharingServer()
{
    if (server_)
        server_->Stop();
}

void SettingsPortSharingServer::SetPipeName(const std::string &)
{
    // The server is found by its TCP port from the settings; there is no
    // other name to choose.
}

bool SettingsPortSharingServer::IsRunning() const
{
    return server_ && server_->IsRunning();
}

bool SettingsPortSharingServer::Start()
{
    if (IsRunning())
        return true;
    PipeServerOptions options;
    std::string error;
    if (!PipeServerOptionsFromSettings(options, error)) {
        lastError_ = error;
        AppendLog("Port sharing server not started: " + error);
        return false;
    }
    if (server_)
        server_->Stop();
    server_ = std::make_unique<zvkTPipeServer>(std::move(options));
    if (!server_->Start()) {
        lastError_ = "the server could not start";
        AppendLog("Port sharing server not started: " + lastError_);
        return false;
    }
    lastError_.clear();
    return true;
}

void SettingsPortSharingServer::Stop(unsigned)
{
    // Every wait of the server's workers sees its stop flag, so the stop
    // ends well inside any time-out a caller gives.
    if (server_)
        server_->Stop();
}

bool SettingsPortSharingServer::IsPipeCreated() const
{
    return server_ && server_->IsPipeCreated();
}

PortSharingServer &ProgramPortSharingServer()
{
    static SettingsPortSharingServer server;
    return server;
}
