#pragma once

// A device of a model on a simulated COM1 at 115200, its layer built the way
// the program builds it for the device code and firmware:
//
//     ModelLine meter(5, 31);
//     meter.sim().SetCoil(0, true);
//     meter.layer().ReadIPAddress(text);

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/layer_kind.h"
#include "devsim/personalities.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class ModelLine
{
public:
    ModelLine(std::uint16_t deviceCode, std::uint16_t firmware)
        : ModelLine(*devsim::FindPersonality(deviceCode, firmware))
    {
    }

    explicit ModelLine(const devsim::Personality &personality)
        : personality_(personality),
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
    devsim::SimulatedLine &line() { return com_.Line(); }
    const devsim::Personality &personality() const { return personality_; }

private:
    devsim::Personality personality_;
    SimulatedComPort com_;
    zvkTCOMConnection connection_;
    zvkTDevice device_;
};

// A model line for journal reads: what the layer sent while it was built is
// cleared, so that a test sees only the exchanges of its own reads.
class JournalLine : public ModelLine
{
public:
    explicit JournalLine(std::uint16_t deviceCode, std::uint16_t firmware = 31)
        : JournalLine(*devsim::FindPersonality(deviceCode, firmware))
    {
    }

    explicit JournalLine(const devsim::Personality &personality)
        : ModelLine(personality)
    {
        sim().ClearReceived();
    }

    std::uint32_t LastError() { return layer().GetProtocol()->LastErrorCode(); }

    // PDUs received since the last call, cleared.
    std::vector<std::vector<std::uint8_t>> Take()
    {
        auto pdus = sim().ReceivedPdus();
        sim().ClearReceived();
        return pdus;
    }

    // Queues the whole journal and reads it.
    bool ReadJournal(std::uint32_t kind) { return device().AddJournalRequest(kind, 0) && device().ExecuteRequests(); }
};
