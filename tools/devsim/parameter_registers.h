#pragma once

// The protected parameter registers of a simulated device: the access mode
// that must be written before each protected write, the settings and counter
// passwords, and the season record that is written at one address and read
// at another. Not thread-safe: the device calls it under its own lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace devsim {

inline constexpr std::uint16_t kSettingsPasswordRegister = 0x7FD0; // 2 registers, low word first
inline constexpr std::uint16_t kCounterPasswordRegister = 0x7FD2;  // 2 registers
inline constexpr std::uint16_t kSettingsBlockRegister = 0x1000;
inline constexpr std::uint16_t kSettingsBlockEnd = 0x10FF;
inline constexpr std::uint16_t kTimeRegister = 0x8020; // 4 registers
inline constexpr std::uint16_t kSeasonsWriteRegister = 0x8027;
inline constexpr std::uint16_t kSeasonsReadRegister = 0x024D;
inline constexpr std::uint16_t kRelocationTableRegister = 0x0100;
inline constexpr std::uint16_t kClearEnergyRegister = 0x8024;
inline constexpr std::uint16_t kClearTSRegister = 0x8025;
inline constexpr std::uint16_t kClearJournalRegister = 0x8026;
// Neither 0 nor all ones, so that a sentinel sent by mistake is refused.
inline constexpr std::uint32_t kDefaultPassword = 123456;
// The exception code of a write without its access mode or password.
inline constexpr std::uint8_t kRefusedException = 4;

// Whether count registers from start reach into the registers first..last.
inline bool Covers(std::uint16_t start, std::size_t count, std::uint16_t first, std::uint16_t last)
{
    return start <= last && start + count > first;
}

class ParameterRegisters
{
public:
    // What the device does with a write of values from start.
    struct Verdict
    {
        std::uint8_t Exception = 0; // 0: accepted
        bool Store = true;          // false: the values do not enter the register image
    };

    Verdict CheckWrite(std::uint16_t start, const std::vector<std::uint16_t> &values);
    // Mirrors what the write changed into the registers that read it back.
    void AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers) const;

    std::optional<std::uint16_t> AccessMode() const { return mode_; }
    std::uint32_t SettingsPassword() const { return passwords_[kSettings]; }
    std::uint32_t CounterPassword() const { return passwords_[kCounter]; }
    // Whether the settings password was given in the access mode in force.
    bool SettingsAuthorised() const { return authorised_[kSettings]; }
    void SetPasswords(std::uint32_t settings, std::uint32_t counter);
    // Whether a counter clear needs the counter password first (it does not by default).
    void SetClearNeedsPassword(bool on) { clearNeedsPassword_ = on; }
    // Counter and journal clears accepted so far.
    unsigned ClearCount() const { return clears_; }

private:
    static constexpr std::size_t kSettings = 0;
    static constexpr std::size_t kCounter = 1;

    Verdict PasswordWrite(std::size_t which, const std::vector<std::uint16_t> &values, std::uint16_t start,
                          std::uint16_t reg);
    bool ModeIs(std::uint16_t mode) const { return mode_ && *mode_ == mode; }

    std::optional<std::uint16_t> mode_; // none until the first access-mode write
    std::uint32_t passwords_[2] = {kDefaultPassword, kDefaultPassword};
    bool authorised_[2] = {false, false};
    bool changeArmed_[2] = {false, false};
    bool clearNeedsPassword_ = false;
    unsigned clears_ = 0;
};

} // namespace devsim
