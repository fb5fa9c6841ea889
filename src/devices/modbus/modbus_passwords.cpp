// Passwords, the access mode and the clearing commands of a Modbus device.
// A password goes only into the command it was given for and is never kept
// or logged; a clear without one sends none.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/modbus/modbus_register_map.h"

#include <array>

namespace {

constexpr std::uint16_t kClearCounters = 0xFFFF;
constexpr std::uint16_t kClearRegister = 15;

} // namespace

// The password is split into bytes lowest first, and WriteMultipleRegisters with numbers set sends
// each pair high byte first. So 0x12345678 becomes bytes 78 56 34 12, and register reg gets 0x5678
// and reg + 1 gets 0x1234.
bool zvkTModbusApplicationLayer::SendPassword(std::uint16_t reg, std::uint32_t password)
{
    // Low 16 bits in the first register.
    const std::array<std::uint8_t, 4> bytes = {
        static_cast<std::uint8_t>(password), static_cast<std::uint8_t>(password >> 8),
        static_cast<std::uint8_t>(password >> 16), static_cast<std::uint8_t>(password >> 24)};
    return WriteMultipleRegisters(reg, 2, bytes.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayer::SendSettingsPassword(std::uint32_t password)
{
    return SendPassword(GetRegSettingsPassword(), password);
}

bool zvkTModbusApplicationLayer::SendCounterPassword(std::uint32_t password)
{
    return SendPassword(GetRegCounterPassword(), password);
}

bool zvkTModbusApplicationLayer::SendJournalPassword(std::uint32_t password)
{
    // Journals take the counter password, sent the same way and to the same register.
    return SendCounterPassword(password);
}

bool zvkTModbusApplicationLayer::ChangePassword(std::uint32_t oldPassword, std::uint32_t newPassword,
                                                bool (zvkTModbusApplicationLayer::*send)(std::uint32_t))
{
    // The access mode is set first, then the old password, then the new one, both through the same
    // send method. The && chain stops at the first failure, so a refused old password means the
    // new one is never written.
    return SetAccessMode(ACCESS_MODE_PASSWORD) && (this->*send)(oldPassword) && (this->*send)(newPassword);
}

bool zvkTModbusApplicationLayer::ChangeSettingsPassword(std::uint32_t oldPassword, std::uint32_t newPassword)
{
    return ChangePassword(oldPassword, newPassword, &zvkTModbusApplicationLayer::SendSettingsPassword);
}

bool zvkTModbusApplicationLayer::ChangeCounterPassword(std::uint32_t oldPassword, std::uint32_t newPassword)
{
    return ChangePassword(oldPassword, newPassword, &zvkTModbusApplicationLayer::SendCounterPassword);
}

bool zvkTModbusApplicationLayer::ChangeJournalPassword(std::uint32_t oldPassword, std::uint32_t newPassword)
{
    return ChangeCounterPassword(oldPassword, newPassword);
}

// Each step must succeed before the next runs: access mode, optional password, then the register
// write. Any failure returns false and leaves the value unwritten.
bool zvkTModbusApplicationLayer::ProtectedWrite(std::uint16_t mode, DevicePassword password,
                                                bool (zvkTModbusApplicationLayer::*send)(std::uint32_t),
                                                std::uint16_t reg, std::uint16_t value)
{
    if (!SetAccessMode(mode))
        return false;
    // An empty password skips the password write entirely, so the clear goes out with only the
    // access mode set.
    if (password && !(this->*send)(*password))
        return false;
    return WriteSingleRegister(reg, value);
}

bool zvkTModbusApplicationLayer::ClearTSCounters(DevicePassword password)
{
    // Both counter clears use the clear-journal access mode and the counter password, and write
    // kClearCounters.
    return ProtectedWrite(ACCESS_MODE_CLEAR_JOURNAL, password, &zvkTModbusApplicationLayer::SendCounterPassword,
                          GetRegClearTSCounters(), kClearCounters);
}

bool zvkTModbusApplicationLayer::ClearEnergyCounters(DevicePassword password)
{
    return ProtectedWrite(ACCESS_MODE_CLEAR_JOURNAL, password, &zvkTModbusApplicationLayer::SendCounterPassword,
                          GetRegClearEnergyCounters(), kClearCounters);
}

bool zvkTModbusApplicationLayer::ClearTULatch()
{
    // The TU latch and state clears need no access mode and no password, just a single write of
    // kClearRegister.
    return WriteSingleRegister(GetRegClearTULatch(), kClearRegister);
}

bool zvkTModbusApplicationLayer::ClearStateRegister()
{
    return WriteSingleRegister(GetRegClearState(), kClearRegister);
}
