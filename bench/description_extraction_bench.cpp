// The per-pass cost of filling a data grid: every data type of a large Modbus
// description taken out of a full raw record, in the Modbus byte order.
//
// Two descriptions: the RV7702-AM layout (firmware 30 and later), the largest
// of the models, and a synthetic one with 359 values, to show how the cost
// grows with the description: bit blocks (coils, inputs, status bits) and two
// register blocks of 16-, 32- and 64-bit values with fillers between groups.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "description/description_table.h"
#include "devices/descriptions/model_descriptions.h"

namespace
{

std::vector<TDescriptionPair> SyntheticModbusDescription()
{
    std::vector<int32_t> bits;
    std::vector<int32_t> registers;
    std::set<int32_t> seen;
    for (const TTypeDesciptionSize &record : GlobalTypeDesciptionSizes)
    {
        if (record.TypeId >= FillerTypeId && record.TypeId <= LastFillerTypeId)
            continue;
        if (!seen.insert(record.TypeId).second || record.SizeInBits > 64)
            continue;
        (record.SizeInBits == 1 ? bits : registers).push_back(record.TypeId);
    }

    std::vector<TDescriptionPair> pairs;
    auto open = [&pairs](int32_t number) {
        pairs.push_back({STRUCT_MARKER_DATA, 0});
        pairs.push_back({number, 0});
    };
    // Bit blocks: coils, discrete inputs, status bits.
    const std::size_t third = bits.size() / 3;
    const int32_t bitStructs[] = {STRUCT_COILS, STRUCT_DISCRETE_INPUTS, STRUCT_STATUS_BITS};
    for (std::size_t s = 0; s < 3; ++s)
    {
        open(bitStructs[s]);
        const std::size_t end = s == 2 ? bits.size() : (s + 1) * third;
        for (std::size_t i = s * third; i < end; ++i)
            pairs.push_back({bits[i], 0});
    }
    // Register blocks: a leading reserved area, then the values in groups of
    // ten with a reserved register between groups.
    const std::size_t half = registers.size() / 2;
    const int32_t registerStructs[] = {STRUCT_HOLDING_REGISTERS, STRUCT_INPUT_REGISTERS};
    for (std::size_t s = 0; s < 2; ++s)
    {
        open(registerStructs[s]);
        pairs.push_back({3008, 0});
        const std::size_t end = s == 1 ? registers.size() : half;
        for (std::size_t i = s * half; i < end; ++i)
        {
            if (i % 10 == 0)
                pairs.push_back({3002, 0});
            pairs.push_back({registers[i], 0});
        }
    }
    return pairs;
}

struct LoadedTable
{
    zvkTDescriptionTable Table;
    std::vector<TDescriptionPair> Types;

    explicit LoadedTable(std::span<const TDescriptionPair> description)
    {
        Table.AddMarker(STRUCT_MARKER_DATA, 0);
        Table.AddMarker(STRUCT_MARKER_JOURNAL, 0);
        Table.AppendDescription(description);
        Table.AddTypeSizes(GlobalTypeDesciptionSizes);
        Table.GetMarkerTypes(Types, STRUCT_MARKER_DATA);
        Table.SelectMarker(STRUCT_MARKER_DATA, true);
        std::vector<uint8_t> raw(Table.GetDataSize());
        uint32_t x = 12345;
        for (uint8_t &byte : raw)
        {
            x = x * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(x >> 16);
        }
        Table.SetData(raw);
    }
};

void ExtractEveryType(benchmark::State &state, std::span<const TDescriptionPair> description)
{
    LoadedTable loaded(description);
    for (auto _ : state)
    {
        double sum = 0;
        for (const TDescriptionPair &type : loaded.Types)
            sum += loaded.Table.FindTypeAsSignedDouble(type.TypeId, type.SubId, 1, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["types"] = static_cast<double>(loaded.Types.size());
    state.counters["entries"] = static_cast<double>(loaded.Table.Entries().size());
    state.counters["record_bytes"] = static_cast<double>(loaded.Table.GetDataSize());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(loaded.Types.size()));
}

void BM_ExtractEveryTypeRv7702(benchmark::State &state)
{
    ExtractEveryType(state, ModbusDevice5Firmware30Description().AsSpan());
}
BENCHMARK(BM_ExtractEveryTypeRv7702)->Unit(benchmark::kMicrosecond);

void BM_ExtractEveryTypeSynthetic(benchmark::State &state)
{
    const std::vector<TDescriptionPair> description = SyntheticModbusDescription();
    ExtractEveryType(state, description);
}
BENCHMARK(BM_ExtractEveryTypeSynthetic)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
