// The profile configuration and the journal masks over Modbus against the
// simulator: write with read-back and its five results, recording on and
// off, and the models and links that must not be written at those registers.

#include "devices/iec101/iec101_application_layer.h"
#include "devices/journals/journal_mask_config.h"
#include "devices/model_layer_bench.h"
#include "devices/modbus/modbus_model_layers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using MeterBench = ModelLayerBench<zvkTModbusApplicationLayerDevice18>;

constexpr std::uint16_t kMeterCode = 18;
constexpr std::uint32_t kJournalPassword = devsim::kDefaultPassword;

// TypeMask 0x00120003 sets bits 0, 1, 17 and 20, which are four channels. IntervalType 1 adds the
// time field, giving the six columns checked below.
TProfilesConfig SampleConfig()
{
    TProfilesConfig config;
    config.TypeMask = 0x00120003;
    config.IntervalType = 1;
    config.RecordInterval = 900;
    config.StopSetting = 0x8001;
    config.RecordAfterStop = 65535;
    return config;
}

// Sets After so that the first after requests are answered; in the cases below the fault lands on
// request after + 1.
devsim::Fault FaultAfter(devsim::FaultKind kind, int after, int value = 0)
{
    devsim::Fault fault(kind, value, {}, 1);
    fault.After = after;
    return fault;
}

} // namespace

TEST_F(TempSettingsTest, ProfilesConfigIsWrittenAndVerified)
{
    MeterBench bench(kMeterCode);
    const TProfilesConfig config = SampleConfig();
    // The write is four requests in this order: access mode 5 at 0x8010, the password as two
    // registers low word first, the six-register block at 0x1102, and a read of the same six input
    // registers to verify it.
    ASSERT_EQ(bench.layer().WriteProfilesConfig(&config, kJournalPassword), zvkTApplicationLayer::kProfilesDone);
    const auto pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 4u);
    EXPECT_EQ(pdus[0], WriteRegisterPdu(0x8010, 5));
    EXPECT_EQ(pdus[1], WriteRegistersPdu(0x7FD2, {kJournalPassword & 0xFFFF, kJournalPassword >> 16}));
    // TypeMask takes two registers, low word first (0x0003, 0x0012); IntervalType, RecordInterval,
    // StopSetting and RecordAfterStop take one each.
    EXPECT_EQ(pdus[2], WriteRegistersPdu(0x1102, {0x0003, 0x0012, 0x0001, 900, 0x8001, 0xFFFF}));
    EXPECT_EQ(pdus[3], ReadInputsPdu(0x1102, 6));

    TProfilesConfig read;
    ASSERT_EQ(bench.layer().ReadProfilesConfig(&read), zvkTApplicationLayer::kProfilesDone);
    // A read into a separate object gives back exactly what was written.
    EXPECT_TRUE(read.IsEqual(config));
    // Without a target the layer's own configuration is read.
    ASSERT_EQ(bench.layer().ReadProfilesConfig(nullptr), zvkTApplicationLayer::kProfilesDone);
    EXPECT_EQ(bench.layer().GetProfileColumnCount(), 6) << "time, four channels, incompleteness";
}

TEST_F(TempSettingsTest, ProfilesConfigWriteResults)
{
    struct Case
    {
        const char *name;
        std::function<void(MeterBench &)> arrange;
        std::uint32_t password;
        int result;
        std::size_t requests;
    };
    // The request count shows where each write stops: after 1 with no answer to the access mode,
    // after 2 with a refused password, after 3 with a refused block, and after all 4 on a
    // read-back failure. Pinning register 0x1105, the fourth block word and so RecordInterval, to
    // 60 makes the read-back differ from the 900 written.
    const Case cases[] = {
        {"silent device", [](MeterBench &b) { b.device().InjectFault({devsim::FaultKind::Silence}); },
         kJournalPassword, zvkTApplicationLayer::kProfilesWriteFailed, 1},
        {"wrong password", [](MeterBench &) {}, kJournalPassword + 1, zvkTApplicationLayer::kProfilesPasswordRefused, 2},
        {"write refused", [](MeterBench &b) { b.device().InjectFault(FaultAfter(devsim::FaultKind::Exception, 2, 4)); },
         kJournalPassword, zvkTApplicationLayer::kProfilesWriteFailed, 3},
        {"read-back with a CRC error",
         [](MeterBench &b) { b.device().InjectFault(FaultAfter(devsim::FaultKind::WrongCrc, 3)); }, kJournalPassword,
         zvkTApplicationLayer::kProfilesReadBackFailed, 4},
        {"read-back differs", [](MeterBench &b) { b.device().PinRegister(0x1105, 60); }, kJournalPassword,
         zvkTApplicationLayer::kProfilesReadBackDiffers, 4},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh bench, so no fault or pinned register carries into the next one.
        MeterBench bench(kMeterCode);
        c.arrange(bench);
        const TProfilesConfig config = SampleConfig();
        EXPECT_EQ(bench.layer().WriteProfilesConfig(&config, c.password), c.result) << c.name;
        EXPECT_EQ(bench.Take().size(), c.requests) << c.name;
    }
}

TEST_F(TempSettingsTest, ProfilesConfigThatCannotBeWrittenSendsNothing)
{
    {
        MeterBench bench(kMeterCode);
        TProfilesConfig unset = SampleConfig();
        unset.IntervalType = 0xFFFFFFFF; // no interval type chosen
        // An unset interval type is refused before any request is made.
        EXPECT_EQ(bench.layer().WriteProfilesConfig(&unset, kJournalPassword), zvkTApplicationLayer::kProfilesWriteFailed);
        EXPECT_TRUE(bench.Take().empty());
    }
    {
        // The KX4105 keeps its hold times where a meter keeps the profile block.
        ModelLayerBench<zvkTModbusApplicationLayerDevice4105> bench(4105);
        const TProfilesConfig config = SampleConfig();
        // All three writes are refused for this model, and none of them sends a request.
        EXPECT_EQ(bench.layer().WriteProfilesConfig(&config, kJournalPassword), zvkTApplicationLayer::kProfilesWriteFailed);
        EXPECT_FALSE(bench.layer().SetProfilesRecording(true));
        EXPECT_FALSE(bench.layer().WriteJournalMaskConfig(0, {1, 0x80, 0x81, 0x80}));
        EXPECT_TRUE(bench.Take().empty());
    }
}

TEST_F(TempSettingsTest, ProfilesRecordingSwitch)
{
    MeterBench bench(kMeterCode);
    ASSERT_TRUE(bench.layer().SetProfilesRecording(true));
    // Recording is the single register 0x1108, set to 1 for on and 0 for off.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteRegisterPdu(0x1108, 1)}));
    EXPECT_EQ(bench.layer().GetProfilesRecording(), 1);
    ASSERT_TRUE(bench.layer().SetProfilesRecording(false));
    EXPECT_EQ(bench.layer().GetProfilesRecording(), 0);
    bench.device().SetRegister(0x1108, 2);
    EXPECT_EQ(bench.layer().GetProfilesRecording(), 2) << "passed on as the device gives it";
    bench.device().InjectFault({devsim::FaultKind::Silence});
    // An unanswered read gives -1, and the write then fails too.
    EXPECT_EQ(bench.layer().GetProfilesRecording(), -1);
    EXPECT_FALSE(bench.layer().SetProfilesRecording(true));
}

TEST_F(TempSettingsTest, JournalMasksOverModbus)
{
    TJournalMaskConfig record;
    record.SettingMask = 0x8001; // setpoints 1 and 16
    record.TSMask = 0x81;        // TS inputs 1 and 8
    record.TSDebounce = 128;
    const Bytes bytes = record.ToBytes();
    // SettingMask is stored little-endian (0x8001 as 0x01, 0x80), then TSMask and TSDebounce take
    // one byte each, 128 being 0x80.
    ASSERT_EQ(bytes, (Bytes{0x01, 0x80, 0x81, 0x80}));
    TJournalMaskConfig back;
    ASSERT_TRUE(back.FromBytes(bytes));
    EXPECT_EQ(back, record);
    // A three-byte input is not a record and is refused.
    EXPECT_FALSE(back.FromBytes({1, 2, 3}));

    MeterBench bench(kMeterCode);
    ASSERT_TRUE(bench.layer().WriteJournalMaskConfig(0, bytes));
    // Over Modbus the four bytes become two registers: first SettingMask, then 0x8081 with
    // TSDebounce in the high byte and TSMask in the low byte.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteRegistersPdu(0x1100, {0x8001, 0x8081})}));
    Bytes read = {0xEE};
    ASSERT_TRUE(bench.layer().ReadJournalMaskConfig(0, read));
    EXPECT_EQ(read, (Bytes{0xEE, 0x01, 0x80, 0x81, 0x80})) << "appended";

    bench.device().InjectFault({devsim::FaultKind::Silence});
    Bytes untouched;
    EXPECT_FALSE(bench.layer().ReadJournalMaskConfig(0, untouched));
    EXPECT_TRUE(untouched.empty());
    EXPECT_FALSE(bench.layer().WriteJournalMaskConfig(0, {1, 2})) << "only a whole record";
}

TEST(JournalMasks, IecLayersWithoutTheObjectsReportFailure)
{
    zvkTProtocol101ApplicationLayer18 code18;
    zvkTProtocol101ApplicationLayer0x21 code33;
    // Both IEC 101 layers are driven through the base interface; each reports failure and adds no
    // bytes.
    for (zvkTApplicationLayer *layer : {static_cast<zvkTApplicationLayer *>(&code18), static_cast<zvkTApplicationLayer *>(&code33)}) {
        Bytes bytes;
        EXPECT_FALSE(layer->WriteJournalMaskConfig(0, {1, 0x80, 0x81, 0x80}));
        EXPECT_FALSE(layer->ReadJournalMaskConfig(0, bytes));
        EXPECT_TRUE(bytes.empty()) << "no bytes of undefined value";
    }
}
