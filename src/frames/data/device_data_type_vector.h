#pragma once

#include "platform/identifier.h"

#include <cstdint>
#include <vector>

// One device of a data view's selection: its identifier when it was chosen
// and its index in the global device manager. Entries are equal when their
// indexes are.
struct zvTTreeDeviceInfo
{
    platform::Identifier DeviceGUID;
    std::int32_t DeviceIndex = -1;

    bool operator==(const zvTTreeDeviceInfo &other) const { return DeviceIndex == other.DeviceIndex; }
};

// A 64-bit data-type id: the type id in the low half, the sub id in the high.
inline std::uint64_t MakeTypeKey(std::int32_t typeId, std::int32_t subId)
{
    return static_cast<std::uint32_t>(typeId) | (std::uint64_t{static_cast<std::uint32_t>(subId)} << 32);
}
inline std::int32_t TypeIdOfKey(std::uint64_t key)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
}
inline std::int32_t SubIdOfKey(std::uint64_t key)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
}
// No type.
inline constexpr std::uint64_t kNoTypeKey = ~std::uint64_t{0};

// The data types of one device that a read asks for.
class TDeviceDataTypeVector
{
public:
    TDeviceDataTypeVector() = default;
    virtual ~TDeviceDataTypeVector() = default;

    const platform::Identifier *GetGUID() const { return &Id; }

    platform::Identifier Id = platform::Identifier::New();
    std::vector<std::uint64_t> Types;
};
