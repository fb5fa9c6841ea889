// The KX4105 output module against the simulator: output states and state
// word, the TU command with its mask operation, the hold-time block, and the
// refusal of values the device's bytes cannot hold.

#include "devices/model_layer_bench.h"
#include "devices/modbus/modbus_model_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bench = ModelLayerBench<zvkTModbusApplicationLayerDevice4105>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kKX4105 = 4105;

} // namespace

TEST_F(TempSettingsTest, KX4105ModelDataGivesOutputStatesAndStateWord)
{
    Bench bench(kKX4105);
    // 0x0200 holds one bit per output, and 0x0201 holds the state word.
    bench.device().SetRegister(0x0200, 0x0005);
    bench.device().SetRegister(0x0201, 0x1283);
    ASSERT_TRUE(bench.layer().ReadModelData());
    std::vector<std::uint8_t> states;
    bench.layer().GetOutputStates(states);
    // Output i gets 0x0005 & (1 << i), so output 3 reads 4, not 1.
    EXPECT_EQ(states, (std::vector<std::uint8_t>{1, 0, 4, 0, 0, 0, 0, 0})) << "each bit kept in its place";
    // Only the low byte of 0x1283 is kept as the state word.
    EXPECT_EQ(bench.layer().GetStateWord(), 0x83u);

    // A failure at the state word leaves the new states and the old word.
    bench.device().SetRegister(0x0200, 0x0080);
    // Only the first request is answered, so the states it reads are updated while the state word,
    // read in a later request, stays 0x83.
    bench.device().InjectFault({devsim::FaultKind::AnswerOnceThenSilent});
    EXPECT_FALSE(bench.layer().ReadModelData());
    bench.layer().GetOutputStates(states);
    EXPECT_EQ(states[7], 0x80);
    EXPECT_EQ(bench.layer().GetStateWord(), 0x83u);
}

TEST_F(TempSettingsTest, KX4105TUCommandCarriesTheMaskOperation)
{
    Bench bench(kKX4105);
    bench.device().SetRegister(0x0200, 0x0003); // outputs 1 and 2 on
    bench.layer().SetOutputStates({1, 0, 0, 0, 0, 0, 0, 1});
    bench.layer().SetOutputMask(2); // "Xor"
    // Drops the requests made so far, so only the command is counted.
    bench.Take();
    ASSERT_TRUE(bench.layer().WriteOutputs());
    const auto pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 1u) << "one function-16 request";
    // The first word carries operation 2 in the high byte and the states 0b10000001 in the low
    // byte.
    EXPECT_EQ(pdus[0], WriteRegistersPdu(0x7FE0, {0x0281, 0x0039}));
    // Outputs 0x03 xor states 0x81 give 0x82: output 8 on and output 1 off.
    EXPECT_EQ(bench.device().Register(0x0200) & 0xFF, 0x82) << "the simulated module applied the xor";
    EXPECT_TRUE(bench.device().Coil(7));
    EXPECT_FALSE(bench.device().Coil(0));

    // Fewer states than outputs, or an operation the high byte cannot hold,
    // send nothing.
    bench.layer().SetOutputStates({1, 1});
    EXPECT_FALSE(bench.layer().WriteOutputs());
    bench.layer().SetOutputStates(std::vector<std::uint8_t>(8, 0));
    // 256 does not fit the high byte of the command word.
    bench.layer().SetOutputMask(256);
    EXPECT_FALSE(bench.layer().WriteOutputs());
    EXPECT_TRUE(bench.Take().empty());
}

TEST_F(TempSettingsTest, KX4105HoldTimesRoundTripAndOutOfRangeIsRefused)
{
    Bench bench(kKX4105);
    bench.layer().SetHoldTimes({1, 2, 3, 4, 5, 6, 7, 8});
    bench.layer().SetHoldTimeUnit(1); // seconds
    bench.layer().SetHoldTimeDiscreteness(10);
    ASSERT_TRUE(bench.layer().WriteHoldTimes());
    const auto pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 1u);
    // Hold times go two to a register, low byte first (1 and 2 become 0x0201). The last register
    // holds the discreteness 10 in the high byte and the unit 1 in the low byte.
    EXPECT_EQ(pdus[0], WriteRegistersPdu(0x1100, {0x0201, 0x0403, 0x0605, 0x0807, 0x0A01}));

    zvkTModbusApplicationLayerDevice4105 &layer = bench.layer();
    // The fields are cleared so the read must restore every one of them.
    layer.SetHoldTimes({});
    layer.SetHoldTimeUnit(0);
    layer.SetHoldTimeDiscreteness(0);
    ASSERT_TRUE(layer.ReadHoldTimes());
    std::vector<std::uint32_t> times;
    layer.GetHoldTimes(times);
    EXPECT_EQ(times, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(layer.GetHoldTimeUnit(), 1u);
    EXPECT_EQ(layer.GetHoldTimeDiscreteness(), 10u);

    struct Refused
    {
        const char *name;
        std::vector<std::uint32_t> times;
        std::uint32_t unit, discreteness;
    };
    // A hold time is refused rather than cut to a byte, since 256 and 300 would become 0 and 44.
    const Refused refused[] = {
        {"hold time 256 would be 0", {256, 2, 3, 4, 5, 6, 7, 8}, 1, 10},
        {"hold time 300 would be 44", {1, 2, 3, 4, 5, 6, 7, 300}, 1, 10},
        {"seven hold times for eight outputs", {1, 2, 3, 4, 5, 6, 7}, 1, 10},
        {"discreteness 256", {1, 2, 3, 4, 5, 6, 7, 8}, 1, 256},
    };
    bench.Take();
    for (const Refused &r : refused) {
        layer.SetHoldTimes(r.times);
        layer.SetHoldTimeUnit(r.unit);
        layer.SetHoldTimeDiscreteness(r.discreteness);
        EXPECT_FALSE(layer.WriteHoldTimes()) << r.name;
        EXPECT_TRUE(bench.Take().empty()) << r.name << ": nothing may be sent";
        // The register still holds 0x0201 from the first write.
        EXPECT_EQ(bench.device().Register(0x1100), 0x0201) << r.name;
    }

    // A silent device: false, the fields as they were.
    bench.device().InjectFault({devsim::FaultKind::Silence});
    // Set to 9 so it shows that the failed read does not overwrite them.
    layer.SetHoldTimes({9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_FALSE(layer.ReadHoldTimes());
    layer.GetHoldTimes(times);
    EXPECT_EQ(times[0], 9u);
}

TEST_F(TempSettingsTest, KX4105IdentityRows)
{
    Bench bench(kKX4105);
    // The serial number is offsets 3 and 4, low word first: 0x0012 << 16 | 0x5678 = 1201784.
    // Offset 1 holds the 7 shown as hardware version. The checksums 0x00AD:0xBEEF and
    // 0x0000:0x0001 are shown as eight hex digits, and the TU count 8 comes from no register set
    // here.
    bench.device().SetRegisters(0x2000, {0, 7, 0, 0x5678, 0x0012, 0xBEEF, 0x00AD, 0x0001, 0});
    ASSERT_TRUE(bench.layer().ReadIdentification());
    ASSERT_EQ(bench.layer().GetDeviceInfoCount(), 8);
    struct Row
    {
        int row;
        const char *caption;
        const char *value;
    };
    const Row rows[] = {
        {1, "Серийный номер", "1201784"},  {2, "Количество ТУ", "8"},   {4, "Аппаратная версия", "7"},
        {5, "Код устройства", "4105"},     {6, "КС всей программы", "00ADBEEF"},
        {7, "КС метрологической части", "00000001"},
    };
    for (const Row &r : rows) {
        std::string caption, value;
        ASSERT_TRUE(bench.layer().GetDeviceInfoCaption(r.row, caption));
        ASSERT_TRUE(bench.layer().GetDeviceInfoValue(r.row, value));
        EXPECT_EQ(caption, r.caption);
        EXPECT_EQ(value, r.value) << r.caption;
    }
    std::string untouched = "x";
    // Rows run from 0 to 7; rows 8 and -1 fail and leave the output untouched.
    EXPECT_FALSE(bench.layer().GetDeviceInfoValue(8, untouched));
    EXPECT_FALSE(bench.layer().GetDeviceInfoCaption(-1, untouched));
    EXPECT_EQ(untouched, "x");
}

TEST_F(TempSettingsTest, KX4105CommandSendsNothingWithoutThePortLock)
{
    Bench bench(kKX4105);
    // Another user holds the port for longer than the 150 attempts last.
    ASSERT_TRUE(bench.Connection().Lock(0));
    bench.layer().SetOutputStates(std::vector<std::uint8_t>(8, 1));
    // Without the lock the command fails and no request goes out.
    EXPECT_FALSE(bench.layer().WriteOutputs());
    EXPECT_TRUE(bench.Take().empty());
    bench.Connection().Unlock();
    EXPECT_TRUE(bench.layer().WriteOutputs()) << "the lock was given back";
}
