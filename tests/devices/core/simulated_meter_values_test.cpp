// A meter of the simulator, as it starts, shows a live three-phase line in
// the program's own value texts: about 230 V and 5 A per phase, 50 Hz and a
// power factor below 1, in every firmware layout.

#include "description/description_pair.h"
#include "devices/core/device.h"
#include "devices/core/layer_kind.h"
#include "devsim/personalities.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The helpers report through EXPECT, so a bad type records a failure but the loop over
// personalities goes on.
class SimulatedMeterValuesTest : public TempSettingsTest
{
protected:
    // The program's text of a type after one read of all data types.
    std::string Text(zvkTDevice &device, std::int32_t typeId)
    {
        std::string text;
        // Only sub id 0 is read. The text is returned even when formatting fails.
        EXPECT_TRUE(device.FormatValueAsText(typeId, 0, text)) << "type " << typeId;
        return text;
    }
    // The number in a type's text; a failure when it is none.
    double Number(zvkTDevice &device, std::int32_t typeId)
    {
        const std::string text = Text(device, typeId);
        char *end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        // A whole-text match is required, so "230.10" passes and a trailing unit would not. Empty
        // text is excluded separately because strtod leaves end at the start, which then points at
        // the terminator.
        EXPECT_TRUE(!text.empty() && *end == '\0') << "type " << typeId << ": \"" << text << "\"";
        return value;
    }
};

} // namespace

TEST_F(SimulatedMeterValuesTest, EveryMeterShowsALiveLineWithoutPresetRegisters)
{
    // The counters are checked after the loop against the number of personalities expected to have
    // each group of types.
    int meters = 0, withPreciseValues = 0, withCurrentAngles = 0, withPowerFactors = 0;
    for (const devsim::Personality &personality : devsim::AllPersonalities()) {
        if (personality.Blocks.InputRegisters < 586)
            continue; // the telemechanics modules and the RV7702-B have no measurements
        // Only personalities that pass the register filter are counted, giving the nine meters
        // expected at the end.
        ++meters;
        SCOPED_TRACE(personality.Name);
        // The simulated device gets address 1 and speed 115200, the same values the device object
        // is given below, before the personality's registers are applied.
        SimulatedComPort com1{1, {devsim::ConfigOf(personality, 1, 115200)}};
        devsim::ApplyPersonality(com1.Device(), personality);
        zvkTCOMConnection connection;
        connection.SetPortNumber(1);

        zvkTDevice device;
        // Setting the personality's code and firmware before creating the layer lets the layer
        // load the layout for that firmware.
        device.SetDeviceCode(personality.DeviceCode);
        device.SetVersion(personality.Firmware);
        device.SetAddress(1);
        device.SetBaudRate(115200);
        ASSERT_TRUE(device.CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS));
        ASSERT_TRUE(device.InitApplicationLayer());
        std::vector<TDescriptionPair> types;
        // The return values of the list and add calls are not checked. Only the one
        // ExecuteRequests that reads every added type is asserted.
        device.GetDataTypeList(types);
        for (const TDescriptionPair &type : types)
            device.AddDataType(type.TypeId, type.SubId);
        ASSERT_TRUE(device.ExecuteRequests());

        for (std::int32_t voltage : {4, 5, 6, 22, 23, 24, 62, 3304})
            EXPECT_NEAR(Number(device, voltage), 230.0, 1.0) << "type " << voltage;
        for (std::int32_t current : {1, 2, 3, 19, 20, 21, 63, 3301})
            EXPECT_NEAR(Number(device, current), 5.0, 0.05) << "type " << current;
        for (std::int32_t lineVoltage : {57, 58, 59, 64})
            EXPECT_NEAR(Number(device, lineVoltage), 398.4, 1.5) << "type " << lineVoltage;
        const double active = Number(device, 8), reactive = Number(device, 12), apparent = Number(device, 16);
        // 0.866 is cos 30°, in line with the 30.00 angle between UA and IA checked further down.
        EXPECT_NEAR(active / apparent, 0.866, 0.002) << "power factor below 1";
        EXPECT_GT(reactive, 0.0) << "an inductive load";
        // The sum type must equal three times one phase's active power within 2 %.
        EXPECT_NEAR(Number(device, 7), 3 * active, 0.02 * active) << "sum of the phases";
        // The exact text checks the three decimals as well as the value.
        EXPECT_EQ(Text(device, 50), "25.000") << "temperature";
        // The RV7702-C gives its frequency in a form the program shows as 1.
        if (personality.DeviceCode != 18) {
            EXPECT_EQ(Text(device, 45), "49.980");
        }
        // Optional types are checked only where the layout lists them, and the counts confirm how
        // many meters list each group.
        if (device.HasDataType(204, 0)) {
            ++withPreciseValues;
            EXPECT_EQ(Text(device, 204), "230.10") << "precise UA";
            EXPECT_EQ(Text(device, 201), "5.0120") << "precise IA";
            EXPECT_NEAR(Number(device, 237), 398.4, 1.5) << "precise UAB";
            EXPECT_EQ(Text(device, 246), "120.00") << "angle between UA and UB";
            EXPECT_EQ(Text(device, 248), "120.00") << "angle between UC and UA";
        }
        if (device.HasDataType(249, 0)) {
            ++withCurrentAngles;
            EXPECT_EQ(Text(device, 249), "30.00") << "angle between UA and IA";
        }
        if (device.HasDataType(252, 0)) {
            ++withPowerFactors;
            EXPECT_EQ(Text(device, 252), "0.866");
            EXPECT_EQ(Text(device, 255), "0.866");
        }
    }
    // Counts of meters and of each optional group, matching the firmware ranges given in the
    // messages.
    EXPECT_EQ(meters, 9);
    EXPECT_EQ(withPreciseValues, 7) << "firmware 20 on, codes 6 and 18, the TP90";
    EXPECT_EQ(withCurrentAngles, 3) << "firmware 29 on and the TP90";
    EXPECT_EQ(withPowerFactors, 1) << "firmware 30 on";
}
