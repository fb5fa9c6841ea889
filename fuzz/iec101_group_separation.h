#pragma once

// Reply ASDUs as a device might send them between the confirmation and the
// termination of a group interrogation, laid over a group's bytes by an
// RV7702-AM layer as a read on request does. Besides memory faults it checks
// what the separation promises: the group's bytes keep their size, a byte no
// object delivered keeps what it held, and a reply whose objects the type
// table cannot size never succeeds.

#include "devices/iec101/asdu.h"
#include "devices/iec101/iec101_application_layer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace iec101_fuzz
{

class SeparatingLayer : public zvkTProtocol101ApplicationLayer5
{
public:
    SeparatingLayer()
    {
        SetDeviceCode(5);
        loaded = LoadDescription();
    }
    bool Separate(const std::vector<std::vector<std::uint8_t>> &asdus, std::int32_t group,
                  std::vector<std::uint8_t> &range, std::vector<bool> &came)
    {
        return PlaceGroupObjects(asdus, group, 0, range, came);
    }
    bool loaded = false;
};

inline void SeparationCheck(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken invariant: %s\n", what);
        std::abort();
    }
}

// selector picks the group and the size of its byte range.
inline void SeparateGroupReplies(const std::vector<std::vector<std::uint8_t>> &asdus, std::uint8_t selector)
{
    static SeparatingLayer layer;
    SeparationCheck(layer.loaded, "the model's description loads");
    constexpr std::int32_t kGroups[] = {1, 2, 3, 4, 17, 18, 5};
    const std::int32_t group = kGroups[selector % 7];
    const std::size_t size = 8u + selector / 7u;
    constexpr std::uint8_t kBefore = 0xA5;
    std::vector<std::uint8_t> range(size, kBefore);
    std::vector<bool> came(size, false);
    const bool placed = layer.Separate(asdus, group, range, came);
    SeparationCheck(range.size() == size && came.size() == size, "the group's bytes keep their size");
    for (std::size_t i = 0; i < size; ++i)
        SeparationCheck(came[i] || range[i] == kBefore, "a byte no object delivered keeps what it held");
    bool sizable = true;
    for (const std::vector<std::uint8_t> &bytes : asdus) {
        TASDU asdu;
        asdu.Assign(bytes);
        TASDUObjectDescriptor sizes;
        if (!asdu.SelectASDU(0) || !sizes.Lookup(asdu.GetTypeId()) || sizes.ValueSize <= 0)
            sizable = false;
    }
    SeparationCheck(sizable || !placed, "objects the table cannot size are never placed");
}

} // namespace iec101_fuzz
