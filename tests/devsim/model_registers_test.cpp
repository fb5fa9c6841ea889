// What the simulated telemechanics modules do with their command writes: the
// KX4105's TU command under each mask operation, the input modules' TS
// counter clear, and a pinned register that reads back its own value.

#include "devsim/device.h"

#include <gtest/gtest.h>

using devsim::Bytes;

namespace {

// Function 16 write of two words at 0x7FE0, the command word then the key word; the key defaults
// to the one the device accepts.
Bytes TUCommand(std::uint16_t command, std::uint16_t key = devsim::kTUCommandKey)
{
    return {16, 0x7F, 0xE0, 0, 2, 4, static_cast<std::uint8_t>(command >> 8), static_cast<std::uint8_t>(command),
            static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)};
}

// Function 6 write: register then value, each big-endian.
Bytes Single(std::uint16_t reg, std::uint16_t value)
{
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

} // namespace

// The command's high byte picks the mask operation and its low byte is the mask 0x81. Starting
// from outputs 0x03: none gives 0x81, or gives 0x83, xor gives 0x82, and gives 0x01, and not gives
// 0x03 & ~0x81 = 0x02.
TEST(ModelRegisters, KX4105AppliesTheMaskOperation)
{
    struct Case
    {
        const char *name;
        std::uint16_t command, key;
        // Expected low byte of register 0x0200 after the command.
        std::uint8_t outputs;
    };
    // Outputs 1 and 2 are on before each command.
    const Case cases[] = {
        {"none sets the bits", 0x0081, 0x0039, 0x81}, {"or", 0x0181, 0x0039, 0x83},
        {"xor", 0x0281, 0x0039, 0x82},                {"and", 0x0381, 0x0039, 0x01},
        {"not clears the bits", 0x0481, 0x0039, 0x02}, {"a wrong key changes nothing", 0x0081, 0x0038, 0x03},
    };
    for (const Case &c : cases) {
        devsim::SimulatedDevice device({.Address = 1, .DeviceCode = 4105});
        // The low byte 0x03 holds outputs 1 and 2 and the high byte 0x12 must survive the command.
        device.SetRegister(0x0200, 0x1203);
        // Only that a reply came is asserted; whether it is an exception is not checked here.
        ASSERT_TRUE(device.Process(TUCommand(c.command, c.key), false)) << c.name;
        EXPECT_EQ(device.Register(0x0200), 0x1200 | c.outputs) << c.name << ": the high byte is kept";
        // Coils follow the outputs only after an accepted key; with the wrong key every coil stays
        // off even though the register still holds 0x03, because SetRegister alone does not set
        // coils.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(device.Coil(static_cast<std::uint16_t>(i)), c.key == 0x0039 && ((c.outputs >> i) & 1))
                << c.name << ", coil " << i;
    }

    // Another model stores the words and nothing else.
    devsim::SimulatedDevice meter({.Address = 1, .DeviceCode = 18});
    meter.SetRegister(0x0200, 0x0003);
    // Model 18 takes the same TU write but leaves register 0x0200 as it was.
    meter.Process(TUCommand(0x0081), false);
    EXPECT_EQ(meter.Register(0x0200), 0x0003);
}

TEST(ModelRegisters, InputModulesClearTheirCountersAfterAccessModeFive)
{
    for (const std::uint16_t code : {4107, 4109}) {
        devsim::SimulatedDevice device({.Address = 1, .DeviceCode = code});
        // Counter count per model: 16 registers for 4107 and 12 for 4109, starting at 0x0200.
        const unsigned registers = code == 4107 ? 16 : 12;
        // Twenty registers are preset so the ones just past the counters can show they were left
        // alone.
        for (unsigned i = 0; i < 20; ++i)
            device.SetRegister(static_cast<std::uint16_t>(0x0200 + i), 0x1111);
        const auto refused = device.Process(Single(0x8025, 0xFFFF), false);
        // Clearing through 0x8025 needs access mode 5, so this first write must come back as an
        // exception.
        ASSERT_TRUE(refused && ((*refused)[0] & 0x80)) << code << ": refused without the access mode";
        EXPECT_EQ(device.Register(0x0200), 0x1111);
        device.Process(Single(0x8010, 5), false);
        const auto accepted = device.Process(Single(0x8025, 0xFFFF), false);
        ASSERT_TRUE(accepted && ((*accepted)[0] & 0x80) == 0) << code;
        // The last counter, 0x0200 + 15 for 4107 or 0x0200 + 11 for 4109, must read 0 after the
        // clear.
        EXPECT_EQ(device.Register(static_cast<std::uint16_t>(0x0200 + registers - 1)), 0) << code;
        EXPECT_EQ(device.Register(static_cast<std::uint16_t>(0x0200 + registers)), 0x1111) << code << ": past the counters";
    }
}

TEST(ModelRegisters, PinnedRegisterKeepsItsValue)
{
    devsim::SimulatedDevice device({.Address = 1, .DeviceCode = 18});
    // Pinning fixes 0x1105 at 60, whatever is written to it later.
    device.PinRegister(0x1105, 60);
    const auto reply = device.Process(Single(0x1105, 900), false);
    ASSERT_TRUE(reply);
    // The echo of the write is a normal acknowledgement even though the stored value does not
    // change.
    EXPECT_EQ(*reply, Single(0x1105, 900)) << "the write is acknowledged";
    EXPECT_EQ(device.Register(0x1105), 60);
}
