#pragma once

// A simulated line with devices listed in GlobalDeviceManager the way a
// search lists them, scripted message boxes and shell dialogs: what the
// configuration frames' tests start from.

#include "devices/core/device_manager.h"
#include "shell/device_tree_filler.h"
#include "support/scripted_shell_dialogs.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class ConfigurationFrameTest : public TempSettingsTest
{
protected:
    explicit ConfigurationFrameTest(std::initializer_list<devsim::DeviceConfig> devices)
        : com1(1, devices)
    {
        connection.SetPortNumber(1);
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.UseModbusOnly();
    }
    ~ConfigurationFrameTest() override
    {
        GlobalDeviceManager.Clear();
        CurrentDevice = -1;
    }

    // Lists the device at the address and makes it the current device; its index.
    int Find(std::uint8_t address)
    {
        EXPECT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, 115200, 0), 1) << "address " << int(address);
        CurrentDevice = GlobalDeviceManager.GetCount() - 1;
        return CurrentDevice;
    }

    std::vector<std::string> Messages() const { return ui.ArgumentsOf("ShowMessageBox"); }
    bool Told(const std::string &captionAndText) const
    {
        const auto messages = Messages();
        return std::find(messages.begin(), messages.end(), captionAndText) != messages.end();
    }

    std::vector<std::uint16_t> Registers(std::uint16_t first, std::size_t count, std::size_t device = 0)
    {
        std::vector<std::uint16_t> values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(com1.Device(device).Register(static_cast<std::uint16_t>(first + i)));
        return values;
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    ScriptedShellDialogs dialogs;
    ScopedShellDialogs installDialogs{dialogs};
    SimulatedComPort com1;
    zvkTCOMConnection connection;
};
