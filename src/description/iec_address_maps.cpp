/*
 * Fills three address maps from the shared row table: every row into the data map at its own
 * address, every non-counter row into both aperture maps at an offset address, then one commit per
 * map.
 */
#include "description/iec_address_maps.h"

namespace
{

void AddApertureEntries(zvkTRealTypesTable &map, std::uint32_t addressOffset)
{
    for (const TIecAddressMapRow &row : IecDataMapRows())
    {
        if (row.Kind == TIecObjectKind::Counter)
            continue;
        const std::uint32_t flag = row.Kind == TIecObjectKind::Discrete ? 1 : 0;
        // For example, FastUA at 512 goes to 4608 in the sporadic map and 8704 in the periodic
        // one.
        map.AddPendingValues(row.TypeId, 0, row.Address + addressOffset, 0, flag, 0);
    }
}

} // namespace

void FillIecAddressMaps(zvkTRealTypesTable &dataMap, zvkTRealTypesTable &sporadicApertureMap,
                        zvkTRealTypesTable &periodicApertureMap)
{
    for (const TIecAddressMapRow &row : IecDataMapRows())
        dataMap.AddPendingValues(row.TypeId, 0, row.Address, 0, 0, 0);
    AddApertureEntries(sporadicApertureMap, kSporadicApertureAddressOffset);
    AddApertureEntries(periodicApertureMap, kPeriodicApertureAddressOffset);
    dataMap.CommitPending();
    sporadicApertureMap.CommitPending();
    periodicApertureMap.CommitPending();
}
