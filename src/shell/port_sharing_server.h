#pragma once

#include <memory>
#include <string>

class zvkTPipeServer;

// What the main window needs of the server that shares this computer's serial
// ports with copies of the program on other computers: it is started when the
// main window is created (when the settings allow and want it) and stopped
// when the main window closes, or else as the program's run ends (see
// RunProgram).
class PortSharingServer
{
public:
    virtual ~PortSharingServer() = default;
    // The empty name selects the server's default name.
    virtual void SetPipeName(const std::string &name) = 0;
    virtual bool IsRunning() const = 0;
    virtual bool Start() = 0;
    // Waits up to timeoutMs for the server's workers, handling events meanwhile.
    virtual void Stop(unsigned timeoutMs) = 0;
    // Whether the running server holds its listening port and takes clients
    // (a second copy on the same computer keeps trying meanwhile).
    virtual bool IsPipeCreated() const { return IsRunning(); }
    // Why the last start failed; empty after a good one or when unknown.
    virtual std::string LastError() const { return {}; }
};

// The program's server: each start takes the TCP port, the bind address,
// the enabled ports and the key file (made on the first start) from the
// settings. It only ever starts when asked: a server that stopped, or
// could not start, stays so.
class SettingsPortSharingServer : public PortSharingServer
{
public:
    SettingsPortSharingServer();
    ~SettingsPortSharingServer() override;

    void SetPipeName(const std::string &name) override;
    bool IsRunning() const override;
    // False, with the reason in the program log, when the settings or the
    // key file do not allow a start.
    bool Start() override;
    void Stop(unsigned timeoutMs) override;
    bool IsPipeCreated() const override;

    // Why the last start failed; empty after a good one.
    std::string LastError() const override { return lastError_; }

private:
    std::unique_ptr<zvkTPipeServer> server_;
    std::string lastError_;
};

// The one server of the program, for its start-up parts.
PortSharingServer &ProgramPortSharingServer();
