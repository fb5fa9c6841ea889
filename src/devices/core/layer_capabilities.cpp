// What each application-layer class answers about its model. A row starts
// from the answers of the base layer (the member defaults) and names only
// what differs.

#include "devices/core/layer_capabilities.h"

#include <array>
#include <utility>

namespace {

// The RV7702 family code (the application layer's FAMILY_CODE_RV7702).
constexpr std::int32_t kFamilyRv7702 = 7702;

// Every Modbus class: the register relocation table at 256, 256 entries.
constexpr LayerCapabilities kModbus{.RelocationTableStart = 256, .RelocationTableSize = 256};

// The RV7702 meters and the TP90 with setpoints, passwords and device information.
constexpr LayerCapabilities Meter(bool time, bool tsCounterReset, bool profiles)
{
    LayerCapabilities c = kModbus;
    c.JournalMaskConfig = true;
    c.Time = time;
    c.DeviceInfo = true;
    c.SettingsNeedPassword = true;
    c.CounterPassword = true;
    c.TSCounterReset = tsCounterReset;
    c.EnergyCounterReset = true;
    c.SettingCount = 16;
    c.SettingFormat = 2;
    c.SettingTypeCount = 23;
    c.Seasons = true;
    c.Profiles = profiles;
    return c;
}

constexpr LayerCapabilities Rv7702A4()
{
    LayerCapabilities c = kModbus;
    c.DeviceInfo = true;
    c.SettingsNeedPassword = true;
    c.CounterPassword = true;
    c.TSCounterReset = true;
    c.EnergyCounterReset = true;
    c.SettingCount = 11;
    c.SettingFormat = 1;
    c.SettingTypeCount = 11;
    return c;
}

constexpr LayerCapabilities Kx(std::int32_t tuCount, bool dataWindow)
{
    LayerCapabilities c = kModbus;
    c.TUCount = tuCount;
    c.DataWindowDevice = dataWindow;
    return c;
}

constexpr LayerCapabilities InputModule(std::int32_t tuCount, bool setpoints)
{
    LayerCapabilities c = Kx(tuCount, true);
    c.TimeLayout = 1;
    c.TSCounterResetNeedsPassword = false;
    if (setpoints) {
        c.SettingCount = 16;
        c.SettingFormat = 3;
        c.SettingTypeCount = 8;
    }
    return c;
}

constexpr LayerCapabilities Kx4123()
{
    LayerCapabilities c = Kx(0, false);
    c.RelocationTableSize = 128;
    c.TemperatureTableSize = 256;
    c.TemperatureTableNameLength = 6;
    return c;
}

// Every IEC 60870-5-101 class: values as received, no relocation table, 2TU,
// apertures and ASDU types, no parity, fixation or profile and journal passwords.
constexpr LayerCapabilities kIec101{.ByteOrder = 0,
                                    .TwoPositionTU = true,
                                    .RelocationTableStart = 256,
                                    .JournalPassword = false,
                                    .Apertures = true,
                                    .ParityAndFixData = false,
                                    .ProfilesNeedPassword = false,
                                    .AsduTypes = true};

// No password travels on this link (the counter resets and the setting
// writes send none), so none is asked of the user only to be dropped.
// The season transitions have no form on this link (the layer refuses them
// without an exchange), so no class reports them: a clock write would
// otherwise end in a seasons error.
constexpr LayerCapabilities Iec101Meter(std::int32_t family, bool tsCounterReset, std::int32_t settingTypes,
                                        bool profiles)
{
    LayerCapabilities c = kIec101;
    c.FamilyCode = family;
    c.JournalMaskConfig = true;
    c.Time = true;
    c.TimeSetOnly = family == kFamilyRv7702;
    c.DeviceInfo = true;
    c.TSCounterReset = tsCounterReset;
    c.EnergyCounterReset = true;
    c.SettingCount = 16;
    c.SettingFormat = 2;
    c.SettingTypeCount = settingTypes;
    c.Profiles = profiles;
    return c;
}

constexpr std::array kTable{
    std::pair{ApplicationLayerKind::Base, LayerCapabilities{}},
    std::pair{ApplicationLayerKind::Modbus, kModbus},
    std::pair{ApplicationLayerKind::Modbus0x21, Meter(true, false, true)},
    std::pair{ApplicationLayerKind::Modbus5, Meter(true, true, true)},
    std::pair{ApplicationLayerKind::Modbus6, Meter(false, true, false)},
    std::pair{ApplicationLayerKind::Modbus0x17, kModbus},
    std::pair{ApplicationLayerKind::Modbus18, Meter(true, true, true)},
    std::pair{ApplicationLayerKind::Modbus4_30, Rv7702A4()},
    std::pair{ApplicationLayerKind::Modbus4136, Kx(-1, false)},
    std::pair{ApplicationLayerKind::Modbus4107, InputModule(0, false)},
    std::pair{ApplicationLayerKind::Modbus4109, InputModule(3, true)},
    std::pair{ApplicationLayerKind::Modbus4105, Kx(8, false)},
    std::pair{ApplicationLayerKind::Modbus4123, Kx4123()},
    std::pair{ApplicationLayerKind::Iec101, kIec101},
    std::pair{ApplicationLayerKind::Iec101_5, Iec101Meter(kFamilyRv7702, false, 23, true)},
    std::pair{ApplicationLayerKind::Iec101_18, Iec101Meter(0, true, 23, true)},
    std::pair{ApplicationLayerKind::Iec101_0x21, Iec101Meter(0, false, 0, false)},
};

} // namespace

const LayerCapabilities &CapabilitiesOf(ApplicationLayerKind kind)
{
    for (const auto &[rowKind, capabilities] : kTable)
        if (rowKind == kind)
            return capabilities;
    return kTable.front().second;
}
