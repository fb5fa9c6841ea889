// What the program sets on a simulated device is what it then reads back
// from it, as a user trying the program sees: the clock written is the clock
// shown, and a TU command changes the TU states the device reports.

#include "devices/kx/kx4136_application_layer.h"
#include "devices/model_line.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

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
