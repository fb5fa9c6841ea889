#pragma once

// Small descriptions for the description-table tests, written struct by struct.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "description/description_table.h"

struct StructSpec
{
    int32_t Marker;
    int32_t Number;
    std::vector<int32_t> Types;
};

inline std::vector<TDescriptionPair> Describe(std::initializer_list<StructSpec> structs)
{
    std::vector<TDescriptionPair> pairs;
    for (const StructSpec &spec : structs)
    {
        pairs.push_back({spec.Marker, 0});
        pairs.push_back({spec.Number, 0});
        for (int32_t type : spec.Types)
            pairs.push_back({type, 0});
    }
    return pairs;
}

inline std::vector<int32_t> Repeat(int32_t type, int times)
{
    return std::vector<int32_t>(static_cast<std::size_t>(times), type);
}

inline std::vector<int32_t> Concat(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> all;
    for (const auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Tables loaded by LoadTable answer by walking the description instead of
// from the lookup index when this is set: the suites that run both ways set
// it per run, so the walk that a bound catalogue core relies on is checked
// against the same cases as the index.
inline bool WalkLoadedTables = false;

// Loads a table the way an application layer does: both markers, the pairs,
// the shared size records, then any extra size records of test-only types
// (ids from 9000 on, which the shared records do not hold).
inline void LoadTable(zvkTDescriptionTable &table, const std::vector<TDescriptionPair> &pairs,
                      std::initializer_list<TTypeDesciptionSize> extraSizes = {})
{
    table.Clear();
    table.ForceWalk(WalkLoadedTables);
    table.AddMarker(STRUCT_MARKER_DATA, 0);
    table.AddMarker(STRUCT_MARKER_JOURNAL, 0);
    table.AppendDescription(pairs);
    table.AddTypeSizes(GlobalTypeDesciptionSizes);
    table.AddTypeSizes(std::vector<TTypeDesciptionSize>(extraSizes));
}

// The KX4105 layout: eight TU coils, then four status bits and twelve 1-bit fillers.
inline std::vector<TDescriptionPair> Kx4105Description()
{
    return Describe({
        {STRUCT_MARKER_DATA, 1, {1500, 1501, 1502, 1503, 1504, 1505, 1506, 1507}},
        {STRUCT_MARKER_DATA, 8, Concat({{71, 74, 73, 75}, Repeat(3000, 12)})},
    });
}

// The head of the RV7702-AM current-value block (input registers): a
// 1000-byte, two 10-byte and two 2-byte fillers, then the phase voltages and
// currents; preceded by its 12-bit coil block and followed by a journal record.
inline std::vector<TDescriptionPair> Rv7702HeadDescription()
{
    return Describe({
        {STRUCT_MARKER_DATA, 1, Concat({{1500, 1501, 1502, 1503}, Repeat(3000, 4), {1600, 1601, 1602, 1603}})},
        {STRUCT_MARKER_DATA, 4, {3008, 3004, 3004, 3002, 3002, 4, 5, 6, 1, 2, 3, 242, 242, 243}},
        {STRUCT_MARKER_JOURNAL, 16, {3002, 104, 3001}},
    });
}

// A suite whose cases run twice: answered from the lookup index, then by the walk.
class IndexAndWalk : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { WalkLoadedTables = GetParam(); }
    void TearDown() override { WalkLoadedTables = false; }
};

inline std::string IndexOrWalkName(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "Walk" : "Index";
}
