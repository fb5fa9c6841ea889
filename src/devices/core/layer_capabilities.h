#pragma once

// The constant answers that each application-layer class gives about what its
// device model supports. The device frames read them to show or hide their
// pages and buttons; the values live in one table (layer_capabilities.cpp).

#include "devices/core/layer_kind.h"

#include <cstdint>

struct LayerCapabilities
{
    std::int32_t FamilyCode = 0;
    int ByteOrder = 1;
    bool JournalMaskConfig = false;
    bool Time = false;
    bool TimeSetOnly = false;
    bool DeviceInfo = false;
    bool SettingsNeedPassword = false;
    bool CounterPassword = false;
    bool TSCounterReset = false;
    bool EnergyCounterReset = false;
    bool TwoPositionTU = false;
    std::int32_t RelocationTableStart = -1;
    std::int32_t RelocationTableSize = 0;
    // -1: counted from the description.
    std::int32_t TUCount = -1;
    std::int32_t SettingCount = 0;
    std::int32_t SettingFormat = 0;
    std::int32_t SettingTypeCount = 0;
    bool DataWindowDevice = true;
    int TimeLayout = 0;
    bool Seasons = false;
    bool JournalPassword = true;
    bool TSCounterResetNeedsPassword = true;
    std::int32_t TemperatureTableSize = 0;
    std::int32_t TemperatureTableNameLength = 0;
    bool Profiles = false;
    bool Apertures = false;
    bool ParityAndFixData = true;
    bool ProfilesNeedPassword = true;
    bool AsduTypes = false;
};

const LayerCapabilities &CapabilitiesOf(ApplicationLayerKind kind);
