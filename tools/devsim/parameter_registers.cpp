/*
 * Guards writes to a simulated device's protected registers. CheckWrite judges each write before
 * it is stored, using an access mode and two passwords that it keeps between calls; AfterWrite
 * then copies the stored season record to its read-back address. A client first writes the access
 * mode, then, where the group needs it, the matching password, then the protected registers. In
 * password mode, writing the current password arms a change, and the next write of that password
 * register replaces it.
 */
#include "devsim/parameter_registers.h"

#include "devsim/device.h"

namespace devsim {

namespace {

constexpr std::uint8_t kIllegalValue = 3;
constexpr std::uint16_t kModeAddress = 0;
constexpr std::uint16_t kModeLine = 1;
constexpr std::uint16_t kModeSettings = 2;
constexpr std::uint16_t kModePassword = 3;
constexpr std::uint16_t kModeProtocol = 4;
constexpr std::uint16_t kModeClear = 5;
constexpr std::uint16_t kModeCalibration = 6;
constexpr std::uint16_t kModeSearch = 7;
constexpr std::uint16_t kLargestMode = 7;
constexpr std::uint16_t kNetMaskRegister = 0x8016;

} // namespace

void ParameterRegisters::SetPasswords(std::uint32_t settings, std::uint32_t counter)
{
    passwords_[kSettings] = settings;
    passwords_[kCounter] = counter;
}

ParameterRegisters::Verdict ParameterRegisters::PasswordWrite(std::size_t which,
                                                              const std::vector<std::uint16_t> &values,
                                                              std::uint16_t start, std::uint16_t reg)
{
    // Only a write of exactly both registers, from the first, counts: one that starts at reg + 1,
    // or that has 1 or 3 values, is refused as illegal.
    if (start != reg || values.size() != 2)
        return {kIllegalValue, false};
    // Low word first: values {0xE240, 0x0001} give 0x0001E240, that is 123456.
    const std::uint32_t password = values[0] | static_cast<std::uint32_t>(values[1]) << 16;
    if (ModeIs(kModePassword)) {
        // The second write after arming stores whatever value it carries, with no further check.
        if (changeArmed_[which]) {
            passwords_[which] = password;
            changeArmed_[which] = false;
            return {0, false};
        }
        if (password != passwords_[which])
            return {kRefusedException, false};
        changeArmed_[which] = true;
        return {0, false};
    }
    // The settings password also opens the modules' calibration (6) and
    // sensor-search (7) commands.
    const bool modeTakesIt = which == kSettings
                                 ? ModeIs(kModeSettings) || ModeIs(kModeCalibration) || ModeIs(kModeSearch)
                                 : ModeIs(kModeClear);
    // A wrong password leaves any earlier authorisation in place; only a new access-mode write
    // clears it.
    if (!modeTakesIt || password != passwords_[which])
        return {kRefusedException, false};
    authorised_[which] = true;
    return {0, false};
}

ParameterRegisters::Verdict ParameterRegisters::CheckWrite(std::uint16_t start, const std::vector<std::uint16_t> &values)
{
    const std::size_t count = values.size();
    // The access-mode register is checked first, so a write that spans it together with other
    // registers is judged only as a mode write and refused by the count check.
    if (Covers(start, count, kAccessModeRegister, kAccessModeRegister)) {
        if (start != kAccessModeRegister || count != 1 || values[0] > kLargestMode)
            return {kIllegalValue, false};
        mode_ = values[0];
        // Any mode write, even of the mode already in force, withdraws both authorisations and any
        // armed change, so the password must be sent again after it.
        authorised_[kSettings] = authorised_[kCounter] = false;
        changeArmed_[kSettings] = changeArmed_[kCounter] = false;
        return {};
    }
    if (Covers(start, count, kSettingsPasswordRegister, kSettingsPasswordRegister + 1))
        return PasswordWrite(kSettings, values, start, kSettingsPasswordRegister);
    if (Covers(start, count, kCounterPasswordRegister, kCounterPasswordRegister + 1))
        return PasswordWrite(kCounter, values, start, kCounterPasswordRegister);

    // One access mode opens each group of protected registers.
    std::optional<std::uint16_t> needed;
    bool needsPassword = false;
    std::size_t password = kSettings;
    // The first group the write touches decides, so a write spanning two groups is checked only
    // against that group's mode.
    if (Covers(start, count, kAddressRegister, kAddressRegister))
        needed = kModeAddress;
    else if (Covers(start, count, kBaudCodeRegister, kBaudCodeRegister))
        needed = kModeLine;
    else if (Covers(start, count, kProtocolRegister, kProtocolRegister))
        needed = kModeProtocol;
    else if (Covers(start, count, kParityRegister, kParityRegister + 1))
        // One register there is the parity of a serial device; two are the
        // IPv4 address of a networked one.
        needed = start == kParityRegister && count == 1 ? kModeLine : kModeAddress;
    else if (Covers(start, count, kNetMaskRegister, kNetMaskRegister + 1))
        needed = kModeAddress;
    else if (Covers(start, count, kSettingsBlockRegister, kSettingsBlockEnd)) {
        needed = kModeSettings;
        needsPassword = true;
    } else if (Covers(start, count, kClearEnergyRegister, kClearJournalRegister)) {
        needed = kModeClear;
        needsPassword = clearNeedsPassword_;
        password = kCounter;
    }
    // Writes outside every group are accepted in any mode, including before the first mode write.
    if (!needed)
        return {};
    if (!ModeIs(*needed) || (needsPassword && !authorised_[password]))
        return {kRefusedException, false};
    // Counts each accepted write into the clear registers, the TS clear included.
    if (*needed == kModeClear)
        ++clears_;
    return {};
}

void ParameterRegisters::AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers) const
{
    // A write touching any of 0x8027 to 0x8029 copies all three to 0x024D to 0x024F, so registers
    // must reach past both ranges.
    if (Covers(start, count, kSeasonsWriteRegister, kSeasonsWriteRegister + 2))
        for (std::uint16_t i = 0; i < 3; ++i)
            registers[kSeasonsReadRegister + i] = registers[kSeasonsWriteRegister + i];
}

} // namespace devsim
