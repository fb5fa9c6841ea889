#pragma once

#include <string>

// What the main window needs of the server that shares this computer's serial
// ports with copies of the program on other computers: it is started when the
// main window is created (when the settings allow and want it) and stopped
// when the main window closes.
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
};
