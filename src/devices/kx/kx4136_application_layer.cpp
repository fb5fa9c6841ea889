// The KX4136 module's sensor table, TU output, limits, reference
// temperature and sensor search.

#include "devices/kx/kx4136_application_layer.h"

#include "common/settings_keys.h"
#include "common/time_routines.h"
#include "devices/modbus/modbus_register_map.h"
#include "devices/core/port_lock.h"
#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::uint32_t kLockAttempts = 50;
constexpr std::uint16_t kModeLimits = 2;
constexpr std::uint16_t kModeTu = 4;
constexpr std::uint16_t kModeReferenceTemperature = 6;
constexpr std::uint16_t kModeSensorSearch = 7;
// Each sensor record has five words: the temperature, three address words, and a word with the
// seventh address byte low and the check flag high.
constexpr std::size_t kWordsPerSensor = 5;
// One raw step is a sixteenth of a degree.
constexpr double kDegreesPerStep = 0.0625;

// The limits travel as signed 16-bit sixteenths; a value past that range
// would wrap into another limit.
bool FitsRegister(double degrees)
{
    // This truncates the same way as KX4136TemperatureToRaw. So 2047.99 gives 32767 and fits,
    // while 2048 gives 32768 and is refused; NaN and infinities fail isfinite.
    const double raw = std::trunc(degrees * 16.0);
    return std::isfinite(raw) && raw >= -32768.0 && raw <= 32767.0;
}

std::string TemperatureText(double degrees, bool oneDecimal)
{
    std::string text;
    if (oneDecimal) {
        // Rounded through its one-decimal text, as the module's own display does.
        const std::string rounded = platform::FormatFixed(degrees, 1);
        degrees = platform::ParseDouble(rounded).value_or(degrees);
    }
    // Four decimals show any sixteenth exactly, such as 25.0625.
    FormatFixed(degrees, text, oneDecimal ? 1 : 4);
    return text;
}

// Address bytes 0 to 5 are the three registers after the temperature (low
// byte first), byte 6 the low byte of the fourth; shown most significant first.
std::string AddressText(const std::uint16_t *record)
{
    std::array<std::uint8_t, 7> bytes{};
    for (std::size_t i = 0; i < 3; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(record[1 + i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(record[1 + i] >> 8);
    }
    bytes[6] = static_cast<std::uint8_t>(record[4] & 0xFF);
    std::string text;
    // The loop counts down, so byte 6 comes first. Registers 0x0201, 0x0403 and 0x0605, with a
    // fourth whose low byte is 0x07, give "07.06.05.04.03.02.01".
    for (std::size_t i = bytes.size(); i-- > 0;) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        if (!text.empty())
            text += '.';
        text += hex;
    }
    return text;
}

} // namespace

double KX4136RawToTemperature(std::uint16_t raw)
{
    // Example: 0xFFF0 is -16 as signed, giving -1.0, and 0x0190 gives 25.0.
    return static_cast<std::int16_t>(raw) * kDegreesPerStep;
}

std::uint16_t KX4136TemperatureToRaw(double degrees)
{
    // Truncation goes toward zero, so -1.03 × 16 = -16.48 becomes -16, stored as 0xFFF0. Callers
    // check FitsRegister first.
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::trunc(degrees * 16.0)));
}

bool zvkTModbusApplicationLayerDevice4136::ReadSensors(std::vector<TKX4136TemperatureUnitData> &list)
{
    // The lock covers the whole table read, and the parsing after it needs no device.
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked())
        return false;
    std::array<std::uint8_t, 2 * KX4136_SENSOR_TABLE_REGISTERS> bytes{};
    if (!ReadInputRegisters(REG_KX4136_SENSORS, KX4136_SENSOR_TABLE_REGISTERS, bytes, true, kReadChunk))
        return false;
    std::vector<std::uint16_t> words(KX4136_SENSOR_TABLE_REGISTERS);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return ParseSensors(words, list);
}

bool zvkTModbusApplicationLayerDevice4136::ParseSensors(const std::vector<std::uint16_t> &words,
                                                       std::vector<TKX4136TemperatureUnitData> &list)
{
    // An empty read yields no sensors and still counts as success.
    if (words.empty())
        return true;
    // The display setting is read once for the whole list.
    const bool oneDecimal = Settings::DegreeTemperature4136.Read() == 1;
    // Word 0 is the count the module reports, and the count used is capped by KX4136_MAX_SENSORS
    // and by the complete records that follow. Example: 41 words hold 8 records, so a reported 12
    // lists at most 8.
    const std::size_t records = (words.size() - 1) / kWordsPerSensor;
    const std::size_t count = std::min<std::size_t>({words[0], KX4136_MAX_SENSORS, records});
    for (std::size_t n = 0; n < count; ++n) {
        const std::uint16_t *record = &words[1 + kWordsPerSensor * n];
        TKX4136TemperatureUnitData unit;
        unit.Temperature = TemperatureText(KX4136RawToTemperature(record[0]), oneDecimal);
        unit.Address = AddressText(record);
        unit.Check = (record[4] >> 8) != 0 ? "Ok" : "Error";
        // Records are appended, and the list is not cleared first.
        list.push_back(std::move(unit));
    }
    return true;
}

bool zvkTModbusApplicationLayerDevice4136::ReadTUState(int &state)
{
    PortLock lock(*this, kLockAttempts);
    std::uint8_t bits = 0;
    if (!lock.Locked() || !ReadCoils(COIL_KX4136_TU_STATE, std::span(&bits, 1), 1))
        return false;
    // Only one coil is read, and bit 0 holds it.
    state = bits & 1;
    return true;
}

bool zvkTModbusApplicationLayerDevice4136::WriteTUState(std::uint16_t state)
{
    PortLock lock(*this, kLockAttempts);
    // If the access mode cannot be set, no TU word is written.
    if (!lock.Locked() || !SetAccessMode(kModeTu))
        return false;
    // The TU block of the family: state mask, command word, one hold time
    // (0) for the one output.
    return WriteWords(GetRegTUControl(), {state, TU_CONTROL_KEY, 0});
}

bool zvkTModbusApplicationLayerDevice4136::WriteLimits(const zvkTKX4136Setting &setting, DevicePassword password)
{
    const int index = setting.GetSensorIndex();
    // All checks run before the lock, so a rejected setting takes no lock and sends nothing; the
    // index must fit the 16-bit register it is cast into.
    if (!FitsRegister(setting.GetHighLimit()) || !FitsRegister(setting.GetLowLimit()) || index < 0 || index > 0xFFFF)
        return false;
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked() || !SetAccessMode(kModeLimits))
        return false;
    // The password goes after the access mode and before the limits. Without one, the limits
    // follow the mode directly.
    if (password && !SendSettingsPassword(*password))
        return false;
    // The registers take the high limit, the low limit and the sensor index, in that order.
    return WriteWords(REG_KX4136_LIMITS, {KX4136TemperatureToRaw(setting.GetHighLimit()),
                                          KX4136TemperatureToRaw(setting.GetLowLimit()),
                                          static_cast<std::uint16_t>(index)});
}

bool zvkTModbusApplicationLayerDevice4136::ReadLimits(zvkTKX4136Setting &setting)
{
    // Each register is read separately, without the lock. A failed read leaves the setting
    // untouched, since it changes only after all three reads succeed.
    std::array<std::int16_t, 3> raw{};
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (!ReadInputRegister(static_cast<std::uint16_t>(REG_KX4136_LIMITS + i), raw[i]))
            return false;
    setting.SetHighLimit(raw[0] * kDegreesPerStep);
    setting.SetLowLimit(raw[1] * kDegreesPerStep);
    // The index goes back to unsigned, so 40000, read as -25536, is restored to 40000.
    setting.SetSensorIndex(static_cast<std::uint16_t>(raw[2]));
    return true;
}

bool zvkTModbusApplicationLayerDevice4136::WriteReferenceTemperature(double value, DevicePassword password)
{
    // The value is checked before the lock, so an unfit value sends nothing.
    if (!FitsRegister(value))
        return false;
    PortLock lock(*this, kLockAttempts);
    return lock.Locked() && ProtectedWrite(kModeReferenceTemperature, password,
                                           &zvkTModbusApplicationLayer::SendSettingsPassword,
                                           REG_KX4136_REFERENCE_TEMPERATURE_WRITE, KX4136TemperatureToRaw(value));
}

bool zvkTModbusApplicationLayerDevice4136::ReadReferenceTemperature(double &value)
{
    PortLock lock(*this, kLockAttempts);
    std::int16_t raw = 0;
    if (!lock.Locked() || !ReadInputRegister(REG_KX4136_REFERENCE_TEMPERATURE_READ, raw))
        return false;
    // Example: raw -80 gives -5.0 degrees.
    value = raw * kDegreesPerStep;
    return true;
}

bool zvkTModbusApplicationLayerDevice4136::StartSensorSearch(std::uint16_t mode, DevicePassword password)
{
    // Adding sensors keeps what the module knows; only a new search of the
    // whole bus asks for the password.
    if (mode > 1)
        return false;
    // Mode 1 discards the password, so ProtectedWrite gets none for it. Values above 1 were
    // already refused before any lock.
    if (mode != 0)
        password.reset();
    PortLock lock(*this, kLockAttempts);
    return lock.Locked() && ProtectedWrite(kModeSensorSearch, password,
                                           &zvkTModbusApplicationLayer::SendSettingsPassword,
                                           REG_KX4136_SENSOR_SEARCH, mode);
}
