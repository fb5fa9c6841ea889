#pragma once

// One entry of a device description: a data type (or a marker, or a struct
// number) and its sub id, 0 in every static description. The static
// descriptions of the device models are arrays of these.

#include <cstdint>

struct TDescriptionPair
{
    int32_t TypeId;
    int32_t SubId;
};

constexpr bool operator==(const TDescriptionPair &a, const TDescriptionPair &b)
{
    return a.TypeId == b.TypeId && a.SubId == b.SubId;
}
