// The KX4123 and KX4136 modules' own registers in the simulator: the access
// modes and password their commands need, the registers that read a write
// back, the TU coil, and the wrong read-back they can be told to show.

#include "devsim/model_registers.h"
#include "devsim/personalities.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using devsim::Bytes;

// Write-single-register PDU: function 6, then register and value, each big-endian; Single(4352,
// 16) gives {6, 0x11, 0x00, 0x00, 0x10}.
Bytes Single(std::uint16_t reg, std::uint16_t value)
{
    return {6, std::uint8_t(reg >> 8), std::uint8_t(reg), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// Write-multiple-registers PDU (function 16): start register, a word count whose high byte is
// fixed at 0, a byte count of twice the words, then each word big-endian; Block(4358, {1, 2, 3})
// gives {16, 0x11, 0x06, 0, 3, 6, 0, 1, 0, 2, 0, 3}.
Bytes Block(std::uint16_t first, const std::vector<std::uint16_t> &words)
{
    Bytes pdu{16, std::uint8_t(first >> 8), std::uint8_t(first), 0, std::uint8_t(words.size()),
              std::uint8_t(2 * words.size())};
    for (const std::uint16_t w : words) {
        pdu.push_back(std::uint8_t(w >> 8));
        pdu.push_back(std::uint8_t(w));
    }
    return pdu;
}

// The default password goes to 0x7FD0 as two words, low word first, so it matches how the device
// expects the password split.
const Bytes kPassword = Block(0x7FD0, {devsim::kDefaultPassword & 0xFFFF, devsim::kDefaultPassword >> 16});

// A reply counts as refused only when it exists, is non-empty and has the exception bit 0x80 in
// its function byte; no reply at all counts as accepted.
bool Refused(const std::optional<Bytes> &reply)
{
    return reply && !reply->empty() && ((*reply)[0] & 0x80) != 0;
}

struct Step
{
    Bytes pdu;
    // Whether that step's reply must carry the exception bit.
    bool refused;
};

struct Case
{
    const char *name;
    // Device code handed to FindPersonality; code 5 also selects firmware 31 below.
    std::uint16_t code;
    std::vector<Step> steps;
    // Checked with Register directly, so the expected value is the stored word, not a protocol
    // reply.
    std::uint16_t reg; // read afterwards
    std::uint16_t value;
};

// Each case starts from a fresh device, so an access mode or password set in one case never
// carries into the next; the calibration cases show the order needed, mode 6 at 0x8010, then the
// password, then the write to 4355.
TEST(ModuleRegisters, CommandsAndWhatReadsThemBack)
{
    const std::vector<Case> cases = {
        {"KX4123 mode echoed at 512", 4123, {{Single(4352, 16), false}}, 512, 16},
        {"KX4123 filter in the low byte of 516", 4123, {{Single(4357, 0x1234), false}}, 516, 0x0034},
        {"KX4123 calibration without mode", 4123, {{Single(4355, 15), true}}, 4355, 0},
        {"KX4123 calibration without password", 4123, {{Single(0x8010, 6), false}, {Single(4355, 15), true}}, 4355, 0},
        {"KX4123 calibration", 4123, {{Single(0x8010, 6), false}, {kPassword, false}, {Single(4355, 15), false}}, 4355, 15},
        {"KX4123 table block", 4123, {{Block(4358, {1, 2, 3}), false}}, 4360, 3},
        {"KX4136 reference temperature", 4136,
         {{Single(0x8010, 6), false}, {kPassword, false}, {Single(0x1101, 0xFFC8), false}}, 0x1003, 0xFFC8},
        {"KX4136 reference temperature in the wrong mode", 4136,
         {{Single(0x8010, 7), false}, {kPassword, false}, {Single(0x1101, 5), true}}, 0x1003, 0x0190},
        {"KX4136 adds sensors without password", 4136, {{Single(0x8010, 7), false}, {Single(0x1100, 1), false}}, 0x1100, 1},
        {"KX4136 searches anew only with it", 4136, {{Single(0x8010, 7), false}, {Single(0x1100, 0), true}}, 0x1100, 0},
        {"KX4136 limits", 4136,
         {{Single(0x8010, 2), false}, {kPassword, false}, {Block(0x1000, {0x10, 0x20, 3}), false}}, 0x1002, 3},
        {"KX4136 TU block needs mode 4", 4136, {{Block(0x7FE0, {1, 57, 0}), true}}, 0x7FE0, 0},
        {"other models keep these registers plain", 5, {{Single(4355, 15), false}}, 4355, 15},
    };
    for (const Case &c : cases) {
        // KX models are looked up with firmware 2, since the lookup test shows KX4136 has no
        // personality at firmware 1.
        const auto personality = devsim::FindPersonality(c.code, c.code == 5 ? 31 : 2);
        ASSERT_TRUE(personality) << c.name;
        devsim::SimulatedDevice device(devsim::ConfigOf(*personality));
        devsim::ApplyPersonality(device, *personality);
        // Every step's reply is checked on its own, so a failing case names the step where the
        // refusal differed.
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(Refused(device.Process(c.steps[i].pdu, false)), c.steps[i].refused) << c.name << ", step " << i;
        EXPECT_EQ(device.Register(c.reg), c.value) << c.name;
    }
}

TEST(ModuleRegisters, TuCoilSensorTableAndWrongReadBack)
{
    devsim::SimulatedDevice kx4136(devsim::ConfigOf(*devsim::FindPersonality(4136, 2)));
    ASSERT_TRUE(devsim::ApplyPersonality(kx4136));
    // Right after ApplyPersonality the KX4136 already holds two preset sensors and fixed values at
    // 513 and 517.
    EXPECT_EQ(kx4136.Register(512), 2) << "two sensors preset";
    EXPECT_EQ(kx4136.Register(513), 0x0190);
    EXPECT_EQ(kx4136.Register(517), 0x0128) << "address byte 6 and a passed check";
    // Access mode 4 comes first because the table above shows the TU block refused without it;
    // this reply is not checked.
    kx4136.Process(Single(0x8010, 4), false);
    ASSERT_FALSE(Refused(kx4136.Process(Block(0x7FE0, {1, 57, 0}), false)));
    EXPECT_TRUE(kx4136.Coil(0));

    const devsim::KX4136Sensor eight[8] = {};
    // Nine is passed as the count with only eight records supplied: register 512 takes the count
    // as given, while the records stop after the eighth.
    devsim::SetKX4136Sensors(kx4136, eight, 9);
    EXPECT_EQ(kx4136.Register(512), 9);
    EXPECT_EQ(kx4136.Register(553), 0) << "nothing is written past the eighth record";

    devsim::SimulatedDevice kx4123(devsim::ConfigOf(*devsim::FindPersonality(4123, 2)));
    ASSERT_TRUE(devsim::ApplyPersonality(kx4123));
    // With wrong read-back on, each echo is off by one: mode 16 reads back 17, filter 13 reads
    // back 12 and table word 0x7FFF becomes 0x7FFE.
    kx4123.SetWrongReadBack(true);
    kx4123.Process(Single(4352, 16), false);
    kx4123.Process(Single(4357, 13), false);
    kx4123.Process(Block(4358, {0x7FFF}), false);
    EXPECT_EQ(kx4123.Register(512), 17);
    EXPECT_EQ(kx4123.Register(516) & 0xFF, 12);
    EXPECT_EQ(kx4123.Register(4358), 0x7FFE);
}

} // namespace
