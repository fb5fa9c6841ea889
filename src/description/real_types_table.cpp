/*
 * Stores type-to-address entries in two vectors: a pending list that additions go to, and a main
 * list that CommitPending copies them into. Both adding paths pack split 32-bit halves into 64-bit
 * fields, check only the main list for a taken address, and then append. Every lookup goes through
 * one linear scan that matches either the address or a packed type key.
 */
#include "description/real_types_table.h"

namespace
{

// Joins the halves as high << 32 | low, so addressHigh 1 and addressLow 5 give 0x100000005; the
// flag is packed the same way.
zvkTRealTypes MakeEntry(std::int32_t typeId, std::int32_t subId, std::uint32_t addressLow,
                        std::uint32_t addressHigh, std::uint32_t flagLow, std::uint32_t flagHigh)
{
    return zvkTRealTypes(typeId, subId, (static_cast<std::uint64_t>(addressHigh) << 32) | addressLow,
                         (static_cast<std::uint64_t>(flagHigh) << 32) | flagLow);
}

// Casting through uint32 first keeps a negative id from sign-extending into the sub id half: type
// id -1 with sub id 0 gives 0xFFFFFFFF, not all ones.
std::uint64_t TypeKey(const zvkTRealTypes &entry)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(entry.SubId)) << 32) |
           static_cast<std::uint32_t>(entry.TypeId);
}

} // namespace

zvkTRealTypesTable::~zvkTRealTypesTable() = default;

const zvkTRealTypes *zvkTRealTypesTable::FindIn(const std::vector<zvkTRealTypes> &list, int selector,
                                                std::uint32_t key)
{
    if (selector != kByAddress && selector != kByTypeId)
        return nullptr;
    for (const zvkTRealTypes &entry : list)
    {
        // The 32-bit key is widened with zeros, so an address or type key with a non-zero high
        // half cannot equal it.
        const std::uint64_t field = selector == kByAddress ? entry.Address : TypeKey(entry);
        if (field == key)
            return &entry;
    }
    return nullptr;
}

const zvkTRealTypes *zvkTRealTypesTable::Find(int selector, std::uint32_t key) const
{
    return FindIn(entries_, selector, key);
}

const zvkTRealTypes *zvkTRealTypesTable::FindPending(int selector, std::uint32_t key) const
{
    return FindIn(pending_, selector, key);
}

const zvkTRealTypes *zvkTRealTypesTable::FindByAddress(std::uint32_t addressLow, std::uint32_t) const
{
    return Find(kByAddress, addressLow);
}

const zvkTRealTypes *zvkTRealTypesTable::FindPendingByTypeId(std::int32_t typeId, std::int32_t) const
{
    return FindPending(kByTypeId, static_cast<std::uint32_t>(typeId));
}

const zvkTRealTypes *zvkTRealTypesTable::FindByAddress2(std::uint32_t addressLow, std::uint32_t addressHigh) const
{
    return FindByAddress(addressLow, addressHigh);
}

const zvkTRealTypes *zvkTRealTypesTable::FindByTypeId(std::int32_t typeId, std::int32_t) const
{
    return Find(kByTypeId, static_cast<std::uint32_t>(typeId));
}

bool zvkTRealTypesTable::AddNew(const zvkTRealTypes &entry, std::vector<zvkTRealTypes> &list)
{
    // The duplicate check always searches the main list, whichever list receives the entry, so the
    // pending list is not checked before a commit.
    if (FindByAddress(static_cast<std::uint32_t>(entry.Address), static_cast<std::uint32_t>(entry.Address >> 32)))
        return false;
    list.push_back(entry);
    return true;
}

bool zvkTRealTypesTable::Add(const zvkTRealTypes &entry)
{
    return AddNew(entry, entries_);
}

bool zvkTRealTypesTable::AddValues(std::int32_t typeId, std::int32_t subId, std::uint32_t addressLow,
                                   std::uint32_t addressHigh, std::uint32_t flagLow, std::uint32_t flagHigh)
{
    return Add(MakeEntry(typeId, subId, addressLow, addressHigh, flagLow, flagHigh));
}

bool zvkTRealTypesTable::AddPending(const zvkTRealTypes &entry)
{
    return AddNew(entry, pending_);
}

bool zvkTRealTypesTable::AddPendingValues(std::int32_t typeId, std::int32_t subId, std::uint32_t addressLow,
                                          std::uint32_t addressHigh, std::uint32_t flagLow,
                                          std::uint32_t flagHigh)
{
    return AddPending(MakeEntry(typeId, subId, addressLow, addressHigh, flagLow, flagHigh));
}

void zvkTRealTypesTable::Clear()
{
    entries_.clear();
    pending_.clear();
}

int zvkTRealTypesTable::GetCount() const
{
    return static_cast<int>(entries_.size());
}

void zvkTRealTypesTable::CommitPending()
{
    entries_.insert(entries_.end(), pending_.begin(), pending_.end());
}
