#pragma once

// A device of a model on a simulated COM1 at 115200, its layer built the way
// the program builds it for the device code and firmware:
//
//     ModelLine meter(5, 31);
//     meter.sim().SetCoil(0, true);
//     meter.layer().ReadIPAddress(text);

#include "devices/application_layer.h"
#include "devices/device.h"
#include "devices/layer_kind.h"
#include "devsim/personalities.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <cstdint>

class ModelLine
{
public:
    ModelLine(std::uint16_t deviceCode, std::uint16_t firmware)
        : personality_(*devsim::FindPersonality(deviceCode, firmware)),
          com_(1, {devsim::ConfigOf(personality_, 1, 115200)})
    {
        devsim::ApplyPersonality(com_.Device(), personality_);
        connection_.SetPortNumber(1);
        device_.SetDeviceCode(personality_.DeviceCode);
        device_.SetVersion(personality_.Firmware);
        device_.SetAddress(1);
        device_.SetBaudRate(115200);
        if (!device_.CreateApplicationLayer(&connection_, PROTOCOL_KIND_MODBUS) || !device_.InitApplicationLayer())
            ADD_FAILURE() << "no layer for " << personality_.Name;
    }

    zvkTDevice &device() { return device_; }
    zvkTApplicationLayer &layer() { return *device_.GetApplicationLayer(); }
    devsim::SimulatedDevice &sim() { return com_.Device(); }

private:
    devsim::Personality personality_;
    SimulatedComPort com_;
    zvkTCOMConnection connection_;
    zvkTDevice device_;
};
