#pragma once

// The information object addresses of an IEC 60870-5-101 device: the data map
// (where each data type is read), and the sporadic and periodic aperture maps
// (where each type's apertures are, and the objects the TU commands address).

#include <cstdint>
#include <span>

#include "description/real_types_table.h"

inline constexpr std::uint32_t kSporadicApertureAddressOffset = 4096;
inline constexpr std::uint32_t kPeriodicApertureAddressOffset = 8192;

// What an address holds, which decides its place in the aperture maps.
enum class TIecObjectKind : std::uint8_t
{
    Measured, // has apertures, flag 0
    Discrete, // telesignals, telecontrols, setpoint states, two-position: flag 1
    Counter,  // energies and TS counters: no apertures
};

struct TIecAddressMapRow
{
    std::int32_t TypeId;
    std::uint32_t Address;
    TIecObjectKind Kind;
};

// The data map's rows in the order the maps are filled.
std::span<const TIecAddressMapRow> IecDataMapRows();

// Fills the three maps the way the IEC 60870-5-101 layer builds them: every
// entry added to the pending list of its map, then one commit per map, so
// lookups by address (main list) and by type (pending list) both answer.
void FillIecAddressMaps(zvkTRealTypesTable &dataMap, zvkTRealTypesTable &sporadicApertureMap,
                        zvkTRealTypesTable &periodicApertureMap);
