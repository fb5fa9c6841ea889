#pragma once

// Registers a simulated line as COM n in a settings file, so that the
// program opens it as that port, and takes the registration back when the
// simulator ends, so that no port is left naming a terminal that is gone
// (the kernel gives its number to the next terminal window that opens).

#include <optional>
#include <string>

namespace devsim {

class ComRegistration
{
public:
    // Writes key n = path into the section that maps port numbers to
    // devices, remembering what the key held before.
    ComRegistration(std::string settingsFile, int portNumber, std::string devicePath);
    // Withdraw().
    ~ComRegistration();
    ComRegistration(const ComRegistration &) = delete;
    ComRegistration &operator=(const ComRegistration &) = delete;

    // The device the key named before, if any.
    const std::optional<std::string> &Previous() const { return previous_; }
    // Puts back what the key held before (removes it when it held nothing),
    // unless someone changed it since. Once; later calls do nothing.
    void Withdraw();

private:
    std::string settingsFile_;
    std::string key_;
    std::string devicePath_;
    std::optional<std::string> previous_;
    bool withdrawn_ = false;
};

// Writes key n = path into the section that maps port numbers to devices.
void RegisterComPort(const std::string &settingsFile, int portNumber, const std::string &devicePath);

} // namespace devsim
