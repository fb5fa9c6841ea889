/*
 * Checks model personalities end to end: FindPersonality picks one by device code and firmware,
 * ConfigOf turns it into the device's configuration, and ApplyPersonality then installs the
 * model's blocks on a device built from that configuration, so construction must come before
 * applying. The tests then send raw PDUs through Process and compare whole replies. They cover
 * block limits, the status register read through function 8 subfunction 2, and which code and
 * firmware pairs have a personality at all. They also check that identification texts stay the
 * device's own and that a device with no personality still serves plain registers.
 */
#include "devsim/personalities.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using devsim::Bytes;

// Read request PDU: function, start register and count, each big-endian.
Bytes Read(std::uint8_t function, std::uint16_t start, std::uint16_t count)
{
    return {function, std::uint8_t(start >> 8), std::uint8_t(start), std::uint8_t(count >> 8), std::uint8_t(count)};
}

struct BlockCase
{
    const char *Name;
    Bytes Request;
    Bytes Reply;
};

// Register blocks hold 552 words, so addresses 0 to 551. Reading 550 for 2 fits, 551 for 2 reaches
// 552 and gets exception 2, and 540 for 13 reaches 552 too. Discrete input 15 is the top bit of
// the byte read from input 8, hence 0x80.
TEST(Personalities, BlocksOfAModel)
{
    // KX4107: 16 discrete inputs, 552 holding and 552 input registers, a status register.
    const auto personality = devsim::FindPersonality(4107, 3);
    ASSERT_TRUE(personality);
    devsim::SimulatedDevice device(devsim::ConfigOf(*personality));
    devsim::ApplyPersonality(device, *personality);
    device.SetRegisters(550, {0x1111, 0x2222, 0x3333});
    // Holding values are set apart from input values at the same addresses, so the two reads at
    // 550 differ.
    device.SetHoldingRegisters(550, {0xAAAA, 0xBBBB, 0xCCCC});
    device.SetRegisters(600, {0x4444});
    device.SetDiscreteInput(15, true);
    // The status read below returns this word in its last two bytes.
    device.SetDiagnosticRegister(0x0102);

    const BlockCase cases[] = {
        {"input block end", Read(4, 550, 2), {4, 4, 0x11, 0x11, 0x22, 0x22}},
        {"input read past the block", Read(4, 551, 2), {0x84, 2}},
        {"holding block keeps its own values", Read(3, 550, 2), {3, 4, 0xAA, 0xAA, 0xBB, 0xBB}},
        {"holding read past the block", Read(3, 540, 13), {0x83, 2}},
        {"registers beyond the blocks", Read(3, 600, 1), {3, 2, 0x44, 0x44}},
        {"inputs up to the block end", Read(2, 8, 8), {2, 1, 0x80}},
        {"inputs past the block", Read(2, 8, 9), {0x82, 2}},
        {"status register", {8, 0, 2, 0, 0, 0, 0}, {8, 0, 2, 0x01, 0x02}},
    };
    for (const BlockCase &c : cases)
        EXPECT_EQ(device.Process(c.Request, false), std::optional<Bytes>(c.Reply)) << c.Name;
}

TEST(Personalities, ModelWithoutStatusRegister)
{
    const auto personality = devsim::FindPersonality(4123, 2);
    ASSERT_TRUE(personality);
    devsim::SimulatedDevice device(devsim::ConfigOf(*personality));
    ASSERT_TRUE(devsim::ApplyPersonality(device));
    // KX4123 has no status register, so function 8 subfunction 2 gets exception 1.
    EXPECT_EQ(device.Process({8, 0, 2, 0, 0, 0, 0}, false), std::optional<Bytes>(Bytes{0x88, 1}));
    // Its own registers above the blocks stay readable.
    device.SetRegisters(512, {7});
    EXPECT_EQ(device.Process(Read(4, 512, 1), false), std::optional<Bytes>(Bytes{4, 2, 0, 7}));
}

TEST(Personalities, IdentificationAndLookup)
{
    const struct
    {
        std::uint16_t Code;
        std::uint16_t Firmware;
        // A null model means the lookup must find no personality, compared as the text "none".
        const char *Model; // null: no personality
    } cases[] = {
        {5, 40, "RV7702-AM, firmware 30 and later"}, {5, 29, "RV7702-AM, firmware 29"},
        {5, 28, "RV7702-AM, firmware 28"},           {5, 20, "RV7702-AM, firmware 20 to 27"},
        {5, 19, "RV7702-AM, firmware before 20"},    {4, 30, "RV7702-A, code 4"},
        {4, 29, nullptr},                            {4136, 1, nullptr},
        {4136, 2, "KX4136"},                         {18, 0, "RV7702-C"},
        {7, 1, nullptr},
    };
    for (const auto &c : cases) {
        const auto p = devsim::FindPersonality(c.Code, c.Firmware);
        EXPECT_EQ(p ? std::string(p->Name) : std::string("none"), c.Model ? c.Model : "none")
            << c.Code << "/" << c.Firmware;
    }

    // A device keeps its own identity texts when it takes its model's blocks.
    devsim::SimulatedDevice device({.Address = 1, .DeviceCode = 5, .Firmware = 33});
    // Identification objects 1 and 2 come from the device's own code and firmware, while object 4
    // carries the personality name.
    ASSERT_TRUE(devsim::ApplyPersonality(device));
    EXPECT_EQ(device.Identification(1), "5");
    EXPECT_EQ(device.Identification(2), "33");
    EXPECT_EQ(device.Identification(4), "RV7702-AM, firmware 30 and later");

    devsim::SimulatedDevice unknown({.Address = 1, .DeviceCode = 7});
    // With no personality for code 7, ApplyPersonality reports false, yet the device still answers
    // plain register reads from what was set.
    EXPECT_FALSE(devsim::ApplyPersonality(unknown));
    unknown.SetRegisters(0, {1, 2});
    EXPECT_EQ(unknown.Process(Read(3, 0, 2), false), std::optional<Bytes>(Bytes{3, 4, 0, 1, 0, 2}));
}

} // namespace
