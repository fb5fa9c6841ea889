// Which configuration commands the pages offer for each class of layer: the
// classes that cannot carry a command out do not get it offered.

#include "devices/iec101/iec101_application_layer.h"
#include "devices/modbus/modbus_model_layers.h"
#include "frames/pages/layer_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Each case builds a fresh layer of one class and checks the offers against its flags. The case
// name is streamed into every failure so the failing class shows in the output.
TEST(LayerCommands, OfferedPerLayerClass)
{
    struct Case
    {
        const char *name;
        // A factory rather than an instance, so each case's layer is created inside the loop and
        // destroyed at the end of its own iteration.
        std::function<std::unique_ptr<zvkTApplicationLayer>()> make;
        bool clock;
        bool settings;
        // The expected answer of CanCommandTUOutputs. It is asserted only under the guard in the
        // loop.
        bool tu;
    };
    const std::vector<Case> cases = {
        {"RV7702-AM", [] { return std::make_unique<zvkTModbusApplicationLayerDevice5>(); }, true, true, false},
        {"RV7702-A fw 30", [] { return std::make_unique<zvkTModbusApplicationLayerDevice4_30>(); }, false, true,
         false},
        {"KX4105", [] { return std::make_unique<zvkTModbusApplicationLayerDevice4105>(); }, false, false, true},
        // The input modules' clock has a layout of its own; their setpoints no block.
        {"KX4107", [] { return std::make_unique<zvkTModbusApplicationLayerDevice4107>(); }, true, false, false},
        {"KX4109", [] { return std::make_unique<zvkTModbusApplicationLayerDevice4109>(); }, true, false, true},
        {"KX4123", [] { return std::make_unique<zvkTModbusApplicationLayerDevice4123>(); }, false, false, false},
        {"RV7702-AM over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer5>(); }, true, true,
         false},
        {"RV7702-C over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer18>(); }, true, true,
         false},
        {"TP90 over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer0x21>(); }, true, true,
         false},
        {"another device over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer>(); }, false,
         false, false},
    };
    for (const Case &c : cases) {
        // The unique_ptr owns the layer and is dereferenced without a null check, so every factory
        // must return a layer.
        const std::unique_ptr<zvkTApplicationLayer> layer = c.make();
        EXPECT_EQ(CanExchangeClock(*layer), c.clock) << c.name;
        EXPECT_EQ(CanExchangeSettings(*layer), c.settings) << c.name;
        // A layer whose outputs come from its description has none before it is loaded.
        if (c.tu || IsIec101Layer(*layer)) {
            // So "KX4105", "KX4109" and every IEC 101 case are asserted. Modbus cases with tu
            // false, such as "RV7702-AM", skip this check.
            EXPECT_EQ(CanCommandTUOutputs(*layer), c.tu) << c.name;
        }
    }
}

TEST(LayerCommands, AlarmMasksOnlyWhereTheRecordTravels)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<zvkTApplicationLayer>()> make;
        // The same device can differ by transport. TP90 is true over Modbus but false over IEC
        // 101, while RV7702-AM is true over both.
        bool masks;
    };
    const std::vector<Case> cases = {
        {"RV7702-AM", [] { return std::make_unique<zvkTModbusApplicationLayerDevice5>(); }, true},
        {"RV7702-A", [] { return std::make_unique<zvkTModbusApplicationLayerDevice6>(); }, true},
        {"TP90", [] { return std::make_unique<zvkTModbusApplicationLayerDevice0x21>(); }, true},
        {"RV7702-B", [] { return std::make_unique<zvkTModbusApplicationLayerDevice0x17>(); }, false},
        {"KX4105", [] { return std::make_unique<zvkTModbusApplicationLayerDevice4105>(); }, false},
        {"RV7702-AM over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer5>(); }, true},
        {"RV7702-C over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer18>(); }, false},
        {"TP90 over IEC 101", [] { return std::make_unique<zvkTProtocol101ApplicationLayer0x21>(); }, false},
    };
    // The temporary layer from make() lives until the end of the full expression, so the reference
    // passed to CanExchangeJournalMasks stays valid for the call.
    for (const Case &c : cases)
        EXPECT_EQ(CanExchangeJournalMasks(*c.make()), c.masks) << c.name;
}
