// A full read of every Modbus model takes exactly as many transactions as
// the merging rules allow: types of one function closer than 64 bits are read
// together, and each read covers at most 2016 bits.

#include "description/description_table.h"
#include "description/header_tables.h"
#include "devices/descriptions/model_descriptions.h"
#include "devices/core/device.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A half-open bit range [Start, End); Function is the struct number that ranges are grouped and
// merged by.
struct Range
{
    std::int32_t Function;
    std::uint64_t Start;
    std::uint64_t End;
};

// Maps each type id to its size in bits; emplace keeps the first record if an id appears twice.
std::map<std::int32_t, std::uint64_t> SizeTable()
{
    std::map<std::int32_t, std::uint64_t> sizes;
    for (const TTypeDesciptionSize &record : GlobalTypeDesciptionSizes)
        sizes.emplace(record.TypeId, record.SizeInBits);
    return sizes;
}

// Walks a static description: for each data struct (except -256) its bit
// range, and for each data type its range in the first struct that holds it.
void DataRanges(const TStaticDescription &description, std::vector<Range> &types, std::vector<Range> &structs)
{
    const auto sizes = SizeTable();
    std::set<std::int32_t> seen;
    // Walk state: marker and structNumber come from the last marker pair, and offset is the bit
    // position inside the current struct.
    std::int32_t marker = 0;
    std::int32_t structNumber = 0;
    std::uint64_t offset = 0;
    bool numberNext = false;
    auto closeStruct = [&] {
        // Records the struct only when it is a data struct and not -256, with offset as its total
        // size; empty structs give no range.
        if (marker == STRUCT_MARKER_DATA && structNumber != -256 && offset != 0)
            structs.push_back({structNumber, 0, offset});
    };
    for (std::size_t i = 0; i < description.Count; ++i) {
        const TDescriptionPair pair = description.Pairs[i];
        if (pair.TypeId == STRUCT_MARKER_DATA || pair.TypeId == STRUCT_MARKER_JOURNAL) {
            closeStruct();
            marker = pair.TypeId;
            // The pair right after a marker carries the struct number, not a type.
            numberNext = true;
            continue;
        }
        if (numberNext) {
            structNumber = pair.TypeId;
            offset = 0;
            numberNext = false;
            continue;
        }
        // Entries of journal structs are skipped, so they add neither ranges nor offset.
        if (marker != STRUCT_MARKER_DATA)
            continue;
        // A type with no size record counts as zero bits: it is not recorded and does not move the
        // offset.
        const auto size = sizes.count(pair.TypeId) ? sizes.at(pair.TypeId) : 0;
        // Fillers get no range of their own but still advance offset below, so later types keep
        // their true positions.
        const bool filler = pair.TypeId >= 3000 && pair.TypeId <= 3009;
        // seen rejects a type already recorded, so only its first struct counts. Example: a data
        // struct numbered 4 with a 16-bit type A then a 32-bit type B gives A [0,16), B [16,48)
        // and struct 4 [0,48).
        if (!filler && structNumber != -256 && size != 0 && seen.insert(pair.TypeId).second)
            types.push_back({structNumber, offset, offset + size});
        offset += size;
    }
    // Closes the last struct, which no following marker would close.
    closeStruct();
}

// Reads of the ranges under the rules: merged per function while the gap
// stays under 64 bits, then cut into pieces of 2016 bits.
std::size_t ReadsFor(std::vector<Range> ranges)
{
    // Sorting by function, then by start, puts mergeable ranges next to each other, so one forward
    // pass is enough.
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.Function != b.Function ? a.Function < b.Function : a.Start < b.Start;
    });
    std::size_t reads = 0;
    for (std::size_t i = 0; i < ranges.size();) {
        Range merged = ranges[i++];
        // Overlapping ranges and gaps under 64 bits merge: [0,16) then [64,80) merge, since 64 <
        // 80, into [0,80), while [80,96) after [0,16) starts a new read, since 80 < 80 fails.
        while (i < ranges.size() && ranges[i].Function == merged.Function && ranges[i].Start < merged.End + 64)
            merged.End = std::max(merged.End, ranges[i++].End);
        // Ceiling division into 2016-bit pieces (126 registers of 16 bits): a merged range of 4032
        // bits takes 2 reads, one of 4033 bits takes 3.
        reads += (merged.End - merged.Start + 2015) / 2016;
    }
    return reads;
}

struct Model
{
    std::uint32_t Code;
    std::uint32_t Version;
    // Returns a reference to the model's static description, which DataRanges walks to predict the
    // reads.
    const TStaticDescription &(*Description)();
};

// Every model the engine reads; the KX4123 and KX4136 read their data with
// model operations of their own, not through the queue.
const std::vector<Model> &Models()
{
    // Order matters: index 5, code 6, is the model used by ValuesOfAWholeReadLandAtTheirRegisters.
    static const std::vector<Model> models = {
        {5, 30, &ModbusDevice5Firmware30Description},   {5, 29, &ModbusDevice5Firmware29Description},
        {5, 28, &ModbusDevice5Firmware28Description},   {5, 25, &ModbusDevice5Firmware20To27Description},
        {5, 10, &ModbusDevice5FirmwareBefore20Description}, {6, 0, &ModbusDevice6Description},
        {4, 30, &ModbusDevice4_30Description},          {18, 0, &ModbusDevice18Description},
        {23, 0, &ModbusDevice0x17Description},          {33, 0, &ModbusDevice0x21Description},
        {4105, 0, &ModbusDevice4105Description},        {4107, 0, &ModbusDevice4107Description},
        {4109, 0, &ModbusDevice4109Description},
    };
    return models;
}

class FullReadTest : public TempSettingsTest
{
protected:
    FullReadTest()
    {
        connection.SetPortNumber(1);
        // Register r holds r × 7, so a value's register can be checked from the value itself; the
        // largest, 4095 × 7 = 28665, fits 16 bits.
        for (unsigned r = 0; r < 0x1000; ++r)
            com1.Device().SetRegister(static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(r * 7));
    }

    std::unique_ptr<zvkTDevice> DeviceOf(const Model &model)
    {
        auto device = std::make_unique<zvkTDevice>();
        device->SetDeviceCode(model.Code);
        device->SetVersion(model.Version);
        device->SetAddress(1);
        device->SetBaudRate(115200);
        // A failure is only recorded and the device is still returned, so callers that go on to
        // use its layer depend on this having succeeded.
        if (!device->CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS) || !device->InitApplicationLayer())
            ADD_FAILURE() << "no layer";
        return device;
    }

    // Address and baud rate match those DeviceOf sets, and port 1 matches connection.
    SimulatedComPort com1{1, {{.Address = 1, .Baud = 115200}}};
    zvkTCOMConnection connection;
};

} // namespace

TEST_F(FullReadTest, EveryDataTypeOfEveryModelInTheFewestReads)
{
    for (const Model &model : Models()) {
        const TStaticDescription &description = model.Description();
        SCOPED_TRACE(description.Name);
        std::vector<Range> typeRanges;
        std::vector<Range> structRanges;
        DataRanges(description, typeRanges, structRanges);

        auto device = DeviceOf(model);
        std::vector<TDescriptionPair> types;
        device->GetDataTypeList(types);
        for (const TDescriptionPair &type : types)
            device->AddDataType(type.TypeId, type.SubId);
        // Clears the count after the layer was set up, so only the requests of this full read are
        // compared.
        com1.Device().ClearReceived();
        ASSERT_TRUE(device->ExecuteRequests());
        // The expected count comes from the type ranges only, one range per type at its first
        // place.
        EXPECT_EQ(com1.Device().RequestCount(), ReadsFor(typeRanges));
        std::cout << "  " << description.Name << ": " << types.size() << " types, "
                  << com1.Device().RequestCount() << " reads\n";
    }
}

TEST_F(FullReadTest, EveryRegisterAndBitStructOfEveryModel)
{
    for (const Model &model : Models()) {
        const TStaticDescription &description = model.Description();
        SCOPED_TRACE(description.Name);
        std::vector<Range> typeRanges;
        std::vector<Range> structRanges;
        DataRanges(description, typeRanges, structRanges);
        // The status register answers one register whatever the struct's size.
        std::erase_if(structRanges, [](const Range &r) { return r.Function == STRUCT_STATUS_BITS; });

        auto device = DeviceOf(model);
        for (const Range &range : structRanges)
            ASSERT_TRUE(device->AddStruct(range.Function));
        com1.Device().ClearReceived();
        ASSERT_TRUE(device->ExecuteRequests());
        EXPECT_EQ(com1.Device().RequestCount(), ReadsFor(structRanges));
        std::cout << "  " << description.Name << ": " << structRanges.size() << " structs, "
                  << com1.Device().RequestCount() << " reads\n";
    }
}

TEST_F(FullReadTest, ValuesOfAWholeReadLandAtTheirRegisters)
{
    // RV7702-A code 6: every value of struct 4 lies at register 500 and on
    // (an 8000-bit filler first), read across many 126-register pieces.
    auto device = DeviceOf(Models()[5]);
    ASSERT_TRUE(device->AddStruct(STRUCT_INPUT_REGISTERS));
    ASSERT_TRUE(device->ExecuteRequests());
    zvkTDescriptionTable *table = device->GetApplicationLayer()->GetDescriptionTable();
    table->SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0);
    std::vector<TDescriptionPair> types;
    table->GetStructTypes(types, STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0);
    ASSERT_FALSE(types.empty());
    std::size_t checked = 0;
    for (const TDescriptionPair &type : types) {
        std::int32_t entry = -1;
        // FindStructOfType returns the struct number where the type is first found.
        if (table->FindStructOfType(type.TypeId, 0, STRUCT_MARKER_DATA, entry, 0) != STRUCT_INPUT_REGISTERS)
            continue; // its first place is another struct
        table->SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0);
        const std::uint64_t offset = table->GetTypeBitOffset(type.TypeId, 0, 0);
        // Only single aligned registers are checked, since only then is the value exactly one
        // register's content.
        if (table->GetTypeSizeInBits(type.TypeId, 0) != 16 || offset % 16 != 0)
            continue;
        table->ResetToMarker();
        // Register r holds r × 7, so a type at bit 8000 lies in register 500 and must read 3500.
        EXPECT_EQ(table->FindTypeAsUShort(type.TypeId, 0, 1, 0), static_cast<std::uint16_t>(offset / 16 * 7))
            << "type " << type.TypeId;
        ++checked;
    }
    // Guards against a pass with almost nothing checked.
    EXPECT_GT(checked, 20u);
}

TEST_F(FullReadTest, IntegratedLineVoltagesAbAndBcShowTheirOwnRegisters)
{
    // The layouts with precise values hold the integrated line voltages AB
    // and BC side by side, each under its own type: a full read shows each
    // from its own registers.
    std::size_t checked = 0;
    for (const Model &model : Models()) {
        SCOPED_TRACE(model.Description().Name);
        auto device = DeviceOf(model);
        zvkTDescriptionTable *table = device->GetApplicationLayer()->GetDescriptionTable();
        // Only layouts with exactly one type 242 among the input registers are checked; the rest
        // are skipped.
        if (!table->SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0) || table->GetTypeCount(242, 0) != 1)
            continue;
        EXPECT_EQ(table->GetTypeCount(258, 0), 1);
        // 258 starts 32 bits, two registers, after 242, which is why the four registers set below
        // cover both.
        EXPECT_EQ(table->GetTypeBitOffset(258, 0, 0), table->GetTypeBitOffset(242, 0, 0) + 32);
        const std::uint64_t offset = table->GetTypeBitOffset(242, 0, 0);
        ASSERT_EQ(offset % 16, 0u);
        const auto first = static_cast<std::uint16_t>(offset / 16);
        if (model.Code == 5 && model.Version == 30) {
            // Bit offset 13408 for this firmware, 838 × 16.
            EXPECT_EQ(first, 838);
        }
        // 220.12 V for AB, 46.60 V for BC.
        com1.Device().SetRegisters(first, {22012, 0, 4660, 0});
        std::vector<TDescriptionPair> types;
        device->GetDataTypeList(types);
        for (const TDescriptionPair &type : types)
            device->AddDataType(type.TypeId, type.SubId);
        ASSERT_TRUE(device->ExecuteRequests());
        std::string text;
        EXPECT_TRUE(device->FormatValueAsText(242, 0, text));
        EXPECT_EQ(text, "220.12");
        EXPECT_TRUE(device->FormatValueAsText(258, 0, text));
        EXPECT_EQ(text, "46.60");
        ++checked;
    }
    // At least five models must have had this layout, so the loop was not skipped everywhere.
    EXPECT_GE(checked, 5u);
}
