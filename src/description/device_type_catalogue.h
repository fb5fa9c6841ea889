#pragma once

// The contents of the RV7702 type catalogue: its rows, in the order the
// global core appends them, and the groups of its tree.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// One catalogue row and one tree group, as the contents list them.
struct TDeviceTypeRow
{
    std::int32_t TypeId;
    std::string_view Key;
    std::uint16_t SizeInBits;
    std::int32_t ScaleKind;
    std::uint8_t Decimals;
    std::uint8_t SignKind;
    std::string_view Name;
};

struct TDeviceTypeGroup
{
    std::int32_t GroupId;
    std::string_view Name;
    std::vector<std::int32_t> Types;
};

inline constexpr std::size_t kDeviceTypeRowCount = 127;
extern const TDeviceTypeRow GlobalDeviceTypeRows[kDeviceTypeRowCount];
// The first group is the root; the others are its children, in order.
const std::vector<TDeviceTypeGroup> &GlobalDeviceTypeGroups();
