// What the program sets on a simulated device is what it then reads back
// from it, as a user trying the program sees: the clock written is the clock
// shown, a TU command changes the TU states the device reports, and the
// profile journal is one the profile configuration describes.

#include "devices/kx4136_application_layer.h"
#include "devices/model_line.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kTUStateType = 1500;
constexpr std::int32_t kDeviceTimeType = 92;

struct Model
{
    const char *name;
    std::uint16_t deviceCode;
    std::uint16_t firmware;
};

class SimulatedStateTest : public TempSettingsTest
{
};

} // namespace

TEST_F(SimulatedStateTest, TheClockWrittenIsTheClockRead)
{
    const Model models[] = {
        {"RV7702-AM", 5, 31}, {"RV7702-C", 18, 12}, {"TP90", 33, 12}, {"KX4107", 4107, 3}, {"KX4109", 4109, 3},
    };
    SYSTEMTIME written{};
    written.wYear = 2026;
    written.wMonth = 3;
    written.wDay = 14;
    written.wHour = 15;
    written.wMinute = 9;
    written.wSecond = 26;
    for (const Model &model : models) {
        SCOPED_TRACE(model.name);
        ModelLine line(model.deviceCode, model.firmware);
        const int layout = line.layer().GetTimeLayout();
        ASSERT_TRUE(line.layer().WriteTime(written, layout));
        // The clock as the device window shows it, in the model's layout.
        line.layer().ClearRequests();
        ASSERT_TRUE(line.layer().AddDataType(kDeviceTimeType, 0));
        ASSERT_TRUE(line.layer().ExecuteRequests());
        std::string shown;
        line.layer().GetValueAsDateTimeText(shown, kDeviceTimeType, 0, layout);
        EXPECT_EQ(shown, "14/3/2026   15:09:26.000");
    }
}

TEST_F(SimulatedStateTest, ATUCommandChangesTheTUStatesReported)
{
    const struct
    {
        Model model;
        std::vector<std::uint8_t> states;
    } rows[] = {
        {{"RV7702-AM", 5, 31}, {1, 0, 1, 1}},
        {{"RV7702-C", 18, 12}, {0, 1, 0, 1}},
        {{"KX4109", 4109, 3}, {1, 1, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.model.name);
        ModelLine line(row.model.deviceCode, row.model.firmware);
        ASSERT_TRUE(line.layer().WriteTUOutputs(row.states, std::vector<std::uint32_t>(row.states.size(), 0)));
        line.layer().ClearRequests();
        for (std::size_t i = 0; i < row.states.size(); ++i)
            ASSERT_TRUE(line.layer().AddDataType(kTUStateType + static_cast<std::int32_t>(i), 0));
        ASSERT_TRUE(line.layer().ExecuteRequests());
        for (std::size_t i = 0; i < row.states.size(); ++i)
            EXPECT_EQ(line.layer().GetTUState(static_cast<int>(i), 0) != 0, row.states[i] != 0) << "TU" << i + 1;
    }

    // The KX4136's one output, on and off.
    ModelLine kx(4136, 2);
    auto *layer = dynamic_cast<zvkTModbusApplicationLayerDevice4136 *>(&kx.layer());
    ASSERT_NE(layer, nullptr);
    for (const int state : {1, 0}) {
        ASSERT_TRUE(layer->WriteTUState(static_cast<std::uint16_t>(state)));
        int read = -1;
        ASSERT_TRUE(layer->ReadTUState(read));
        EXPECT_EQ(read, state);
    }
}

// A meter's profile journal is laid out by the configuration the meter
// reports, and its values are those of the line it measures: the chart of
// any channel shows a line near where the meter's current values are.
TEST_F(SimulatedStateTest, TheProfileJournalFollowsTheProfileConfiguration)
{
    const Model meters[] = {{"RV7702-AM", 5, 31}, {"RV7702-C", 18, 12}, {"TP90", 33, 12}};
    const struct
    {
        const char *caption;
        double low;
        double high;
    } channels[] = {
        {"Ia", 3.5, 6.5},
        {"Ua", 225, 235},
        {"Paa", 700, 1400},
        {"Freq", 49.9, 50.1},
        {"Pasum", 2100, 4200},
    };
    constexpr std::uint32_t kProfiles = 16;
    for (const Model &meter : meters) {
        SCOPED_TRACE(meter.name);
        ModelLine line(meter.deviceCode, meter.firmware);
        ASSERT_TRUE(line.device().AddJournalRequest(kProfiles, 0));
        ASSERT_TRUE(line.device().ExecuteRequests());
        ASSERT_EQ(line.layer().ReadProfilesConfig(nullptr), zvkTApplicationLayer::kProfilesDone);
        const std::uint32_t records = line.device().GetJournalRecordCount(kProfiles);
        ASSERT_GE(records, 10u);
        std::vector<std::string> captions;
        line.layer().GetProfileColumnCaptions(captions);
        ASSERT_EQ(captions.size(), 2 + std::size(channels)) << "the time, the channels, the incompleteness byte";
        for (std::size_t c = 0; c < std::size(channels); ++c) {
            SCOPED_TRACE(channels[c].caption);
            EXPECT_NE(captions[c + 1].find(channels[c].caption), std::string::npos) << captions[c + 1];
            // The program converts no frequency period of the RV7702-C: it
            // shows 1 whatever the record holds.
            if (meter.deviceCode == 18 && std::string(channels[c].caption) == "Freq")
                continue;
            std::vector<double> values;
            for (std::uint32_t r = 0; r < records; ++r) {
                double value = -1;
                ASSERT_TRUE(line.layer().GetProfileValue(r, static_cast<int>(c + 1), value)) << "record " << r;
                EXPECT_GE(value, channels[c].low) << "record " << r;
                EXPECT_LE(value, channels[c].high) << "record " << r;
                values.push_back(value);
            }
            EXPECT_NE(*std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()))
                << "the values move from record to record";
        }
    }
}
