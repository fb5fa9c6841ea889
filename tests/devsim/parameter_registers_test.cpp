// The simulator's protected parameter registers, request by request.

#include "devsim/device.h"

#include <gtest/gtest.h>

using devsim::Bytes;

namespace {

// Function 6 write: register then value, each big-endian.
Bytes Single(std::uint16_t reg, std::uint16_t value)
{
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// Function 16 write of a 32-bit password as two words, low word first, each big-endian; 0x12345678
// becomes 0x56, 0x78, 0x12, 0x34.
Bytes Password(std::uint16_t reg, std::uint32_t password)
{
    return {16, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), 0, 2, 4,
            static_cast<std::uint8_t>(password >> 8), static_cast<std::uint8_t>(password),
            static_cast<std::uint8_t>(password >> 24), static_cast<std::uint8_t>(password >> 16)};
}

// Refused only for a present, non-empty reply whose function byte has the exception bit 0x80.
bool Refused(const std::optional<Bytes> &reply)
{
    return reply && !reply->empty() && ((*reply)[0] & 0x80) != 0;
}

} // namespace

// Changing the password needs access mode 3 and the old password before the new one. Settings at
// 0x1000 need mode 2 plus the password. A fresh mode write drops an accepted password, and the
// all-ones value is refused even in the right mode.
TEST(ParameterRegisters, SequencesOfWrites)
{
    constexpr std::uint32_t kPassword = devsim::kDefaultPassword;
    struct Step
    {
        Bytes pdu;
        bool refused;
    };
    struct Case
    {
        const char *name;
        std::vector<Step> steps;
        // Expected SettingsPassword once all steps ran; refused changes must leave the default.
        std::uint32_t settingsPassword; // afterwards
    };
    const std::vector<Case> cases = {
        {"password change", {{Single(0x8010, 3), false}, {Password(0x7FD0, kPassword), false}, {Password(0x7FD0, 99), false}}, 99},
        {"wrong old password", {{Single(0x8010, 3), false}, {Password(0x7FD0, 0), true}, {Password(0x7FD0, 99), true}}, kPassword},
        {"all-ones sentinel is no password", {{Single(0x8010, 2), false}, {Password(0x7FD0, 0xFFFFFFFF), true}, {Single(0x1000, 1), true}}, kPassword},
        {"settings after mode and password", {{Single(0x8010, 2), false}, {Password(0x7FD0, kPassword), false}, {Single(0x1000, 1), false}}, kPassword},
        {"a new mode drops the password", {{Single(0x8010, 2), false}, {Password(0x7FD0, kPassword), false}, {Single(0x8010, 2), false}, {Single(0x1000, 1), true}}, kPassword},
        {"password change outside mode 3", {{Single(0x8010, 0), false}, {Password(0x7FD0, kPassword), true}}, kPassword},
        {"access mode 8 does not exist", {{Single(0x8010, 8), true}, {Single(0x8011, 5), true}}, kPassword},
    };
    for (const Case &c : cases) {
        // A fresh device per case, so it starts with the default password and no access mode.
        devsim::SimulatedDevice device({.Address = 1});
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(Refused(device.Process(c.steps[i].pdu, false)), c.steps[i].refused) << c.name << ", step " << i;
        EXPECT_EQ(device.SettingsPassword(), c.settingsPassword) << c.name;
        // Register 0x7FD0 must read 0 even after a password was written or changed there.
        EXPECT_EQ(device.Register(0x7FD0), 0) << c.name << ": a password is never readable";
    }
}
