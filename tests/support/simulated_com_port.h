#pragma once

#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "platform/paths.h"
#include "support/temp_settings.h"
#include "transport/com_device_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

// A simulated serial line with devices on it, registered as COM n in the
// settings file, so that the program opens it as that port:
//
//     SimulatedComPort com3(3, {{.Address = 1, .Baud = 9600}});
//     com3.Device().SetRegister(0x10, 1234);
//
// It uses the temporary settings that the test already set up, or makes
// its own when KESTRUNE_SETTINGS names no temporary file. While it lives,
// the scans see no serial device of the machine: a test's ports are its own,
// and nothing is written to a real line.
class SimulatedComPort
{
public:
    // logger, when given, sees every frame from the line's start on.
    explicit SimulatedComPort(int portNumber = 1, std::initializer_list<devsim::DeviceConfig> devices = {{}},
                              devsim::FrameLogger logger = {})
        : portNumber_(portNumber), savedLister_(SetSerialDeviceLister(&NoSerialDevices))
    {
        if (!UsesTemporarySettings())
            ownSettings_ = std::make_unique<TempSettings>();
        for (const auto &config : devices)
            line_.AddDevice(config);
        if (logger)
            line_.SetFrameLogger(std::move(logger));
        if (!line_.Start())
            ADD_FAILURE() << "no pseudo-terminal for the simulated line";
        devsim::RegisterComPort(platform::SettingsFilePath(), portNumber, line_.Path());
    }

    ~SimulatedComPort() { SetSerialDeviceLister(savedLister_); }
    SimulatedComPort(const SimulatedComPort &) = delete;
    SimulatedComPort &operator=(const SimulatedComPort &) = delete;

    int PortNumber() const { return portNumber_; }
    const std::string &Path() const { return line_.Path(); }
    devsim::SimulatedLine &Line() { return line_; }
    devsim::SimulatedDevice &Device(std::size_t index = 0) { return line_.Device(index); }

private:
    static std::vector<std::string> NoSerialDevices() { return {}; }

    // Only a file in the temporary directory is a test's own: a settings
    // file named from outside (a person's real one) is never written.
    static bool UsesTemporarySettings()
    {
        const char *path = std::getenv("KESTRUNE_SETTINGS");
        if (!path)
            return false;
        const std::string temp = std::filesystem::temp_directory_path().string();
        return std::string(path).rfind(temp, 0) == 0;
    }

    std::unique_ptr<TempSettings> ownSettings_;
    int portNumber_;
    SerialDeviceLister savedLister_;
    devsim::SimulatedLine line_;
};
