// The KX4107 and KX4109 input modules against the simulator: the model-data
// read, the bounce block, the input mask, the TS counter clear and the rows
// that only the model knows.

#include "devices/model_layer_bench.h"
#include "devices/modbus/modbus_model_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kKX4107 = 4107;
constexpr std::uint16_t kKX4109 = 4109;

// The reads of one request, as (start, count).
std::vector<std::pair<std::uint16_t, std::uint16_t>> Reads(const std::vector<Bytes> &pdus)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> reads;
    for (const Bytes &pdu : pdus) {
        EXPECT_EQ(pdu[0], 4) << "model values are input registers";
        // Start and count are big-endian words after the function code byte.
        reads.emplace_back(static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]), static_cast<std::uint16_t>(pdu[3] << 8 | pdu[4]));
    }
    return reads;
}

// Runs the same model-data checks for a model with the given states and time registers and the
// given number of counters.
template <class Layer>
void ExpectModelRead(std::uint16_t code, std::uint16_t statesRegister, std::uint16_t timeRegister, int counters,
                     std::vector<std::pair<std::uint16_t, std::uint16_t>> expectedReads)
{
    ModelLayerBench<Layer> bench(code);
    // Counter k is set at 0x0200 + 2k with low word 0x2340 + k and high word k, so it must read
    // back as k << 16 | (0x2340 + k).
    for (int k = 0; k < counters; ++k)
        bench.device().SetRegisters(static_cast<std::uint16_t>(0x0200 + 2 * k),
                                    {static_cast<std::uint16_t>(0x2340 + k), static_cast<std::uint16_t>(k)});
    // The input states (0x0025) and the changes (0x0011) are two consecutive registers.
    bench.device().SetRegisters(statesRegister, {0x0025, 0x0011});
    // 12:34:56.789 on 5 March 2024: milliseconds, minute and hour, day and
    // month, year.
    bench.device().SetRegisters(timeRegister, {56789, 12 << 8 | 34, 3 << 8 | 5, 24});
    bench.Take();
    // The requests must be exactly expectedReads: counters and states in one read, the time in
    // another.
    ASSERT_TRUE(bench.layer().ReadModelData());
    EXPECT_EQ(Reads(bench.Take()), expectedReads);
    EXPECT_EQ(bench.layer().GetInputStates(), 0x25);
    EXPECT_EQ(bench.layer().GetInputChanges(), 0x11);
    for (int k = 0; k < 8; ++k) {
        // Counters past the model's count must read 0.
        const std::int32_t expected = k < counters ? (k << 16 | (0x2340 + k)) : 0;
        EXPECT_EQ(bench.layer().GetCounter(k), expected) << "counter " << k + 1;
    }
    std::string time;
    bench.layer().GetDeviceTimeText(time);
    EXPECT_EQ(time, "05/3/2024   12:34:56.789");

    // A failed read keeps the last good values.
    bench.device().SetRegister(statesRegister, 0x0001);
    // The read is answered with an exception, so the states stay 0x25 although the register now
    // holds 0x0001.
    bench.device().InjectFault({devsim::FaultKind::Exception, 4});
    EXPECT_FALSE(bench.layer().ReadModelData());
    EXPECT_EQ(bench.layer().GetInputStates(), 0x25);
}

} // namespace

TEST_F(TempSettingsTest, KX4107ModelDataIsTwoReads)
{
    // 8 counters take 16 registers from 512 and the states take two more at 528, making one read
    // of 18; the time is 4 registers at 539.
    ExpectModelRead<zvkTModbusApplicationLayerDevice4107>(kKX4107, 528, 539, 8, {{512, 18}, {539, 4}});
}

TEST_F(TempSettingsTest, KX4109ModelDataIsTwoReadsOfSixCounters)
{
    // 6 counters take 12 registers and the states sit at 524, making one read of 14; the time sits
    // at 533.
    ExpectModelRead<zvkTModbusApplicationLayerDevice4109>(kKX4109, 524, 533, 6, {{512, 14}, {533, 4}});
}

TEST_F(TempSettingsTest, KX4107BounceBlockAndInputMask)
{
    ModelLayerBench<zvkTModbusApplicationLayerDevice4107> bench(kKX4107);
    auto &layer = bench.layer();
    // Times 1 to 7 and 255 go two per register, low byte first, so 7 and 255 form 0xFF07; the
    // method 0x0100 fills the fifth register.
    ASSERT_TRUE(layer.WriteBounceConfig({1, 2, 3, 4, 5, 6, 7, 255}, 0x0100));
    auto pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 1u) << "no access mode before";
    EXPECT_EQ(pdus[0], WriteRegistersPdu(0x1100, {0x0201, 0x0403, 0x0605, 0xFF07, 0x0100}));

    std::vector<std::uint32_t> times{99};
    std::uint32_t method = 0;
    ASSERT_TRUE(layer.ReadBounceConfig(times, method));
    EXPECT_EQ(times, (std::vector<std::uint32_t>{99, 1, 2, 3, 4, 5, 6, 7, 255})) << "appended";
    // The method comes back as the whole register, 0x0100 = 256.
    EXPECT_EQ(method, 256u);

    struct Refused
    {
        const char *name;
        std::vector<std::uint32_t> times;
    };
    // A time that does not fit a byte is refused rather than truncated, and a block of six times
    // is refused as well.
    const Refused refused[] = {
        {"300 would be 44", {1, 2, 3, 300, 5, 6, 7, 8}},
        {"256 would be 0", {256, 2, 3, 4, 5, 6, 7, 8}},
        {"six times would put the method into times 7 and 8", {1, 2, 3, 4, 5, 6}},
    };
    bench.Take();
    for (const Refused &r : refused) {
        EXPECT_FALSE(layer.WriteBounceConfig(r.times, 1)) << r.name;
        // Nothing is sent for any refused block.
        EXPECT_TRUE(bench.Take().empty()) << r.name;
    }

    ASSERT_TRUE(layer.WriteInputMask(0x00A5));
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteRegisterPdu(0x1105, 0x00A5)}));
    // Starts at all ones so the read visibly replaces it.
    std::uint32_t mask = 0xFFFFFFFF;
    ASSERT_TRUE(layer.ReadInputMask(mask));
    EXPECT_EQ(mask, 0x00A5u);

    bench.device().InjectFault({devsim::FaultKind::WrongCrc});
    mask = 7;
    times.clear();
    EXPECT_FALSE(layer.ReadInputMask(mask));
    EXPECT_FALSE(layer.ReadBounceConfig(times, method));
    // Both reads fail and leave their outputs as they were.
    EXPECT_EQ(mask, 7u);
    EXPECT_TRUE(times.empty());
}

TEST_F(TempSettingsTest, KX4107TSClearOnlyAfterAccessModeFive)
{
    ModelLayerBench<zvkTModbusApplicationLayerDevice4107> bench(kKX4107);
    bench.device().SetRegisters(0x0200, {0x1234, 0x0001});
    // The clear is access mode 5 at 0x8010, then 0xFFFF written to 0x8025; the simulator then
    // zeroes the counter at 0x0200.
    ASSERT_TRUE(bench.layer().ClearTSCounters(DevicePassword{42}));
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteRegisterPdu(0x8010, 5), WriteRegisterPdu(0x8025, 0xFFFF)}))
        << "no password, even when one is given";
    EXPECT_EQ(bench.device().Register(0x0200), 0);

    // The exception answers the first request, the access mode, so the clear stops there.
    bench.device().InjectFault({devsim::FaultKind::Exception, 4, {}, 1});
    EXPECT_FALSE(bench.layer().ClearTSCounters(std::nullopt));
    EXPECT_EQ(bench.Take().size(), 1u) << "nothing after a refused access mode";
}

TEST(KX4107Layer, ModelAnswers)
{
    zvkTModbusApplicationLayerDevice4107 kx4107;
    zvkTModbusApplicationLayerDevice4109 kx4109;
    // The KX4107 maps 120 to 2 and 0xFFFE to 1, while the KX4109 gives 0xFFFFFFFF for 4.
    EXPECT_EQ(kx4107.GetJournalFileNumber(120), 2u);
    EXPECT_EQ(kx4107.GetJournalFileNumber(0xFFFE), 1u);
    EXPECT_EQ(kx4109.GetJournalFileNumber(4), 0xFFFFFFFFu);

    std::string name;
    // The KX4109 names setting types 0 to 7; its type 8 and the KX4107's type 1 both give an empty
    // name.
    kx4109.GetSettingTypeName(0, name);
    EXPECT_EQ(name, "Нет Уставки");
    kx4109.GetSettingTypeName(6, name);
    EXPECT_EQ(name, "ТС6");
    kx4109.GetSettingTypeName(7, name);
    EXPECT_EQ(name, "По времени");
    kx4109.GetSettingTypeName(8, name);
    EXPECT_EQ(name, "") << "the end marker is never shown";
    kx4107.GetSettingTypeName(1, name);
    EXPECT_EQ(name, "");

    std::string caption;
    ASSERT_TRUE(kx4107.GetDeviceInfoCaption(2, caption));
    EXPECT_EQ(caption, "Количество TC");
}
