// The KX4105 telecontrol-output module: output states and state word, the TU
// command through the output mask operation, and the hold-time block.

#include "devices/kx/kx_device_info.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devices/modbus/modbus_register_map.h"
#include "devices/core/port_lock.h"

#include <algorithm>
#include <array>

namespace {

// Tries passed to PortLock before an exchange that needs the port is given up.
constexpr std::uint32_t kLockAttempts = 150;
// Five registers hold ten bytes: eight hold times, then the unit and the discreteness.
constexpr std::uint16_t kHoldTimeRegisters = 5;
// The largest value that fits the byte each setting takes in the command or block.
constexpr std::uint32_t kLargestByte = 0xFF;

} // namespace

bool zvkTModbusApplicationLayerDevice4105::ReadModelData()
{
    std::int16_t states = 0;
    if (!ReadInputRegister(REG_KX4105_OUTPUT_STATES, states))
        return false;
    const auto count = static_cast<std::size_t>(GetTUCount());
    outputStates_.assign(count, 0);
    // Each entry keeps the masked bit itself, not 0 or 1, e.g. output 2 switched on is stored as
    // 4; outputs beyond the eighth stay 0.
    for (std::size_t i = 0; i < count && i < 8; ++i)
        outputStates_[i] = static_cast<std::uint8_t>(states & (1 << i));
    std::int16_t state = 0;
    if (!ReadInputRegister(REG_KX4105_STATE_WORD, state))
        return false;
    // The signed register is widened and then cut to its low byte, so a negative reading cannot
    // set higher bits.
    stateWord_ = static_cast<std::uint32_t>(state) & 0xFF;
    return true;
}

bool zvkTModbusApplicationLayerDevice4105::WriteOutputs()
{
    const auto count = static_cast<std::size_t>(GetTUCount());
    // Every output needs a state and the mask must fit the high byte of the command, checked
    // before the port is locked.
    if (outputStates_.size() < count || outputMask_ > kLargestByte)
        return false;
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked())
        return false;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < count && i < 8; ++i)
        if (outputStates_[i] != 0)
            bits |= 1u << i;
    // Mask in the high byte, states in the low byte: mask 0x05 with outputs 0 and 2 on gives
    // 0x0505, written together with TU_CONTROL_KEY in the next register.
    const std::uint16_t command = static_cast<std::uint16_t>(outputMask_ << 8 | bits);
    return WriteWords(GetRegTUControl(), {command, TU_CONTROL_KEY});
}

bool zvkTModbusApplicationLayerDevice4105::WriteHoldTimes()
{
    const auto count = static_cast<std::size_t>(GetTUCount());
    // More than eight outputs would not fit the eight time bytes; every value is checked before
    // locking so a rejected block costs no port time.
    if (count > 8 || holdTimes_.size() < count || holdTimeUnit_ > kLargestByte || holdTimeDiscreteness_ > kLargestByte)
        return false;
    if (std::any_of(holdTimes_.begin(), holdTimes_.begin() + static_cast<std::ptrdiff_t>(count),
                    [](std::uint32_t t) { return t > kLargestByte; }))
        return false;
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked())
        return false;
    std::array<std::uint8_t, 2 * kHoldTimeRegisters> block{};
    for (std::size_t i = 0; i < count; ++i)
        block[i] = static_cast<std::uint8_t>(holdTimes_[i]);
    block[8] = static_cast<std::uint8_t>(holdTimeUnit_);
    block[9] = static_cast<std::uint8_t>(holdTimeDiscreteness_);
    return WriteMultipleRegisters(REG_KX4105_HOLD_TIMES, kHoldTimeRegisters, block.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayerDevice4105::ReadHoldTimes()
{
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked())
        return false;
    std::array<std::uint8_t, 2 * kHoldTimeRegisters> block{};
    if (!ReadInputRegisters(REG_KX4105_HOLD_TIMES, kHoldTimeRegisters, block, true, kReadChunk))
        return false;
    // Keeps at most eight times, fewer when the module has fewer outputs, and replaces the
    // previous list.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(GetTUCount()), 8);
    holdTimes_.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(count));
    holdTimeUnit_ = block[8];
    holdTimeDiscreteness_ = block[9];
    return true;
}

bool zvkTModbusApplicationLayerDevice4105::ReadIdentification()
{
    return ReadIdentificationRegisters();
}

int zvkTModbusApplicationLayerDevice4105::GetDeviceInfoCount() const
{
    return kKxDeviceInfoRowCount;
}

bool zvkTModbusApplicationLayerDevice4105::GetDeviceInfoValue(int row, std::string &text)
{
    return KxDeviceInfoValue(*this, row, GetTUCount(), text);
}

bool zvkTModbusApplicationLayerDevice4105::GetDeviceInfoCaption(int row, std::string &text) const
{
    return KxDeviceInfoCaption(row, kKxOutputCountCaption, text);
}
