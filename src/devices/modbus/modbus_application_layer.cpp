// The Modbus layer's register map and its answers from the capability table.
// The request engine is modbus_request_engine.cpp.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/core/layer_capabilities.h"
#include "devices/modbus/modbus_register_map.h"

// Defaulted: the sub-request lists, the raw bytes and the file reads all start empty.
zvkTModbusApplicationLayer::zvkTModbusApplicationLayer() = default;

zvkTModbusApplicationLayer::~zvkTModbusApplicationLayer() = default;

void zvkTModbusApplicationLayer::StartRequestPdu()
{
    // With protocol_ null the call does nothing, so it cannot fail before a protocol is attached.
    if (protocol_)
        protocol_->ClearPdu();
}

// ---- Register map ----

std::uint16_t zvkTModbusApplicationLayer::GetRegIdentification() const { return REG_IDENTIFICATION; }
// Each register getter returns one fixed address from modbus_register_map.h. They are virtual, so
// a model that places a register elsewhere overrides only that getter, and any caller that asks
// through it follows.
std::uint16_t zvkTModbusApplicationLayer::GetRegSettingsFormat2() const { return REG_SETTINGS_FORMAT2; }
// Format-1 and format-2 settings blocks have separate base registers; which format a model uses is
// answered by GetSettingFormat below.
std::uint16_t zvkTModbusApplicationLayer::GetRegSettingsFormat1() const { return REG_SETTINGS_FORMAT1; }
std::uint16_t zvkTModbusApplicationLayer::GetRegDeviceAddress() const { return REG_DEVICE_ADDRESS; }
std::uint16_t zvkTModbusApplicationLayer::GetRegBaudRate() const { return REG_BAUD_RATE; }
std::uint16_t zvkTModbusApplicationLayer::GetRegFixData() const { return REG_FIX_DATA; }
std::uint16_t zvkTModbusApplicationLayer::GetRegAccessMode() const { return REG_ACCESS_MODE; }
std::uint16_t zvkTModbusApplicationLayer::GetRegTime() const { return REG_TIME; }
std::uint16_t zvkTModbusApplicationLayer::GetRegTimeSync() const { return REG_TIME_SYNC; }
std::uint16_t zvkTModbusApplicationLayer::GetRegProtocol() const { return REG_PROTOCOL; }
std::uint16_t zvkTModbusApplicationLayer::GetRegTUControl() const { return REG_TU_CONTROL; }
std::uint16_t zvkTModbusApplicationLayer::GetRegJournalMasks() const { return REG_JOURNAL_MASKS; }
// The alternate and the main getters both return REG_SETTINGS_PASSWORD here; only an override
// tells them apart.
std::uint16_t zvkTModbusApplicationLayer::GetRegSettingsPasswordAlt() const { return REG_SETTINGS_PASSWORD; }
std::uint16_t zvkTModbusApplicationLayer::GetRegSettingsPassword() const { return REG_SETTINGS_PASSWORD; }
// The size goes with the register above, so a model that moves the password can change its length
// as well.
int zvkTModbusApplicationLayer::GetSettingsPasswordSize() const { return SETTINGS_PASSWORD_SIZE; }
// Each clear command has its own register; whether a model allows the clear is asked separately,
// through SupportsEnergyCounterReset, SupportsTSCounterReset and CanClearJournal.
std::uint16_t zvkTModbusApplicationLayer::GetRegClearEnergyCounters() const { return REG_CLEAR_ENERGY_COUNTERS; }
std::uint16_t zvkTModbusApplicationLayer::GetRegClearTSCounters() const { return REG_CLEAR_TS_COUNTERS; }
std::uint16_t zvkTModbusApplicationLayer::GetRegClearJournal() const { return REG_CLEAR_JOURNAL; }
// The counter password has its own register and size pair, apart from the settings password.
std::uint16_t zvkTModbusApplicationLayer::GetRegCounterPassword() const { return REG_COUNTER_PASSWORD; }
int zvkTModbusApplicationLayer::GetCounterPasswordSize() const { return COUNTER_PASSWORD_SIZE; }
std::uint16_t zvkTModbusApplicationLayer::GetRegClearTULatch() const { return REG_CLEAR_TU_LATCH; }
std::uint16_t zvkTModbusApplicationLayer::GetRegClearState() const { return REG_CLEAR_STATE; }
// Seasons are written and read through separate getters, so an override can move either one alone.
std::uint16_t zvkTModbusApplicationLayer::GetRegSeasonsWrite() const { return REG_SEASONS_WRITE; }
std::uint16_t zvkTModbusApplicationLayer::GetRegSeasonsRead() const { return REG_SEASONS_READ; }
std::uint16_t zvkTModbusApplicationLayer::GetRegParityIP() const { return REG_PARITY_IP; }
std::uint16_t zvkTModbusApplicationLayer::GetRegNetMask() const { return REG_NETMASK; }
std::uint16_t zvkTModbusApplicationLayer::GetRegProfilesConfig() const { return REG_PROFILES_CONFIG; }
std::uint16_t zvkTModbusApplicationLayer::GetRegProfilesRecording() const { return REG_PROFILES_RECORDING; }

// ---- What the device supports ----

std::int32_t zvkTModbusApplicationLayer::GetFamilyCode() const { return CapabilitiesOf(GetKind()).FamilyCode; }
// Each answer is looked up anew through the virtual GetKind, with nothing cached. A subclass such
// as the KX4136 layer, whose kind is Modbus4136, therefore gets its own row of the capability
// table without overriding any of these.
int zvkTModbusApplicationLayer::GetByteOrder() const { return CapabilitiesOf(GetKind()).ByteOrder; }
bool zvkTModbusApplicationLayer::SupportsJournalMaskConfig() const { return CapabilitiesOf(GetKind()).JournalMaskConfig; }
bool zvkTModbusApplicationLayer::SupportsTime() const { return CapabilitiesOf(GetKind()).Time; }
bool zvkTModbusApplicationLayer::IsTimeSetOnly() const { return CapabilitiesOf(GetKind()).TimeSetOnly; }
bool zvkTModbusApplicationLayer::SupportsDeviceInfo() const { return CapabilitiesOf(GetKind()).DeviceInfo; }
bool zvkTModbusApplicationLayer::SettingsNeedPassword() const { return CapabilitiesOf(GetKind()).SettingsNeedPassword; }
bool zvkTModbusApplicationLayer::SupportsCounterPassword() const { return CapabilitiesOf(GetKind()).CounterPassword; }
bool zvkTModbusApplicationLayer::SupportsTSCounterReset() const { return CapabilitiesOf(GetKind()).TSCounterReset; }
bool zvkTModbusApplicationLayer::SupportsEnergyCounterReset() const { return CapabilitiesOf(GetKind()).EnergyCounterReset; }
// Answers from the table field TwoPositionTU, which has a different name from this method.
bool zvkTModbusApplicationLayer::Supports2TU() const { return CapabilitiesOf(GetKind()).TwoPositionTU; }
// The relocation table's start and size come from the model's capability row, not from the
// register map.
std::int32_t zvkTModbusApplicationLayer::GetRelocationTableStart() const { return CapabilitiesOf(GetKind()).RelocationTableStart; }
std::int32_t zvkTModbusApplicationLayer::GetRelocationTableSize() const { return CapabilitiesOf(GetKind()).RelocationTableSize; }
std::int32_t zvkTModbusApplicationLayer::GetSettingCount() const { return CapabilitiesOf(GetKind()).SettingCount; }
std::int32_t zvkTModbusApplicationLayer::GetSettingFormat() const { return CapabilitiesOf(GetKind()).SettingFormat; }
std::int32_t zvkTModbusApplicationLayer::GetSettingTypeCount() const { return CapabilitiesOf(GetKind()).SettingTypeCount; }
bool zvkTModbusApplicationLayer::IsDataWindowDevice() const { return CapabilitiesOf(GetKind()).DataWindowDevice; }
int zvkTModbusApplicationLayer::GetTimeLayout() const { return CapabilitiesOf(GetKind()).TimeLayout; }
bool zvkTModbusApplicationLayer::SupportsSeasons() const { return CapabilitiesOf(GetKind()).Seasons; }
bool zvkTModbusApplicationLayer::SupportsJournalPassword() const { return CapabilitiesOf(GetKind()).JournalPassword; }
// A separate flag from SupportsTSCounterReset: a model can allow the reset with or without a
// password.
bool zvkTModbusApplicationLayer::TSCounterResetNeedsPassword() const { return CapabilitiesOf(GetKind()).TSCounterResetNeedsPassword; }
// The temperature table's size and name length are both per-model table values.
std::int32_t zvkTModbusApplicationLayer::GetTemperatureTableSize() const { return CapabilitiesOf(GetKind()).TemperatureTableSize; }
std::int32_t zvkTModbusApplicationLayer::GetTemperatureTableNameLength() const { return CapabilitiesOf(GetKind()).TemperatureTableNameLength; }
bool zvkTModbusApplicationLayer::SupportsProfiles() const { return CapabilitiesOf(GetKind()).Profiles; }
bool zvkTModbusApplicationLayer::SupportsApertures() const { return CapabilitiesOf(GetKind()).Apertures; }
// Parity and fix data share one flag, so a model supports both or neither.
bool zvkTModbusApplicationLayer::SupportsParityAndFixData() const { return CapabilitiesOf(GetKind()).ParityAndFixData; }
// Asked apart from SupportsProfiles, which says whether the model has profiles at all.
bool zvkTModbusApplicationLayer::ProfilesNeedPassword() const { return CapabilitiesOf(GetKind()).ProfilesNeedPassword; }
bool zvkTModbusApplicationLayer::SupportsAsduTypes() const { return CapabilitiesOf(GetKind()).AsduTypes; }
