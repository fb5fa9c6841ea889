// The register map of the RV7702-A of device code 6 as the request engine
// uses it: which request each data type becomes, and the two integrated line
// voltages AB and BC that lie side by side, each read under its own type.

#include "description/description_table.h"
#include "devices/kx_module_bench.h"
#include "devices/modbus/modbus_model_layers.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bench = ModuleBench<zvkTModbusApplicationLayerDevice6>;
using Bytes = Bench::Bytes;

class Code6Test : public TempSettingsTest
{
protected:
    Code6Test() { EXPECT_TRUE(bench.layer().LoadDescription()); }

    std::uint32_t Value(std::int32_t type)
    {
        return bench.layer().GetDescriptionTable()->FindTypeAsULong(type, 0, bench.layer().GetByteOrder(), 0);
    }

    Bench bench{6, 12};
};

TEST_F(Code6Test, EachTypeIsReadWithItsFunctionAtItsPlace)
{
    struct Case
    {
        const char *name;
        std::int32_t type;
        Bytes request; // function, start, quantity
    };
    const Case cases[] = {
        {"phase voltage A", 4, {4, 0x02, 0x00, 0, 1}},
        {"active power sum, two registers", 7, {4, 0x02, 0x06, 0, 2}},
        {"latched voltage A", 3304, {3, 0x02, 0x00, 0, 1}},
        {"latched TU1", 1600, {1, 0x00, 0x08, 0, 1}},
        {"TC8", 1707, {2, 0x00, 0x07, 0, 1}},
        {"integrated line voltage AB", 242, {4, 0x03, 0x46, 0, 2}},
        {"integrated line voltage BC", 258, {4, 0x03, 0x48, 0, 2}},
        {"angle Uc to Ua", 248, {4, 0x03, 0x51, 0, 1}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(bench.layer().AddDataType(c.type, 0)) << c.name;
        ASSERT_TRUE(bench.layer().ExecuteRequests()) << c.name;
        EXPECT_EQ(bench.Take(), std::vector<Bytes>{c.request}) << c.name;
    }
    EXPECT_FALSE(bench.layer().AddDataType(92, 0)) << "the model has no clock";
}

TEST_F(Code6Test, LineVoltagesAbAndBcAreTwoValues)
{
    // Low word first, as the module keeps its 32-bit values.
    bench.device().SetRegisters(838, {23000, 0, 23100, 0, 23200, 0});
    for (const std::int32_t type : {242, 258, 243})
        ASSERT_TRUE(bench.layer().AddDataType(type, 0));
    ASSERT_TRUE(bench.layer().ExecuteRequests());
    EXPECT_EQ(Value(242), 23000u);
    EXPECT_EQ(Value(258), 23100u);
    EXPECT_EQ(Value(243), 23200u);
    EXPECT_DOUBLE_EQ(bench.layer().GetPreciseVoltage(258, 0) / bench.layer().GetPreciseVoltage(242, 0), 23100.0 / 23000.0);
    std::string text;
    EXPECT_TRUE(bench.layer().FormatValueAsText(258, 0, text)) << "the BC type has a text of its own";
}

} // namespace
