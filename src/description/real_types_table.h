#pragma once

// A two-way map between a data type and an IEC 60870-5-101 information object
// address. Entries are collected in a pending list and committed to the main
// list; both stay searchable.

#include <cstdint>
#include <vector>

struct zvkTRealTypes
{
    std::int32_t TypeId = -1;
    std::int32_t SubId = 0;
    std::uint64_t Address = 0xFFFFFFFFu;
    // Marks entries for the layer's enabled-address lookups.
    std::uint64_t Flag = 0;

    zvkTRealTypes() = default;
    zvkTRealTypes(std::int32_t typeId, std::int32_t subId, std::uint64_t address, std::uint64_t flag)
        : TypeId(typeId), SubId(subId), Address(address), Flag(flag)
    {
    }
    virtual ~zvkTRealTypes() = default;
    zvkTRealTypes(const zvkTRealTypes &) = default;
    zvkTRealTypes &operator=(const zvkTRealTypes &) = default;
};

class zvkTRealTypesTable
{
public:
    // What Find and FindPending compare the key with.
    static constexpr int kByAddress = 0;
    static constexpr int kByTypeId = 1;

    zvkTRealTypesTable() = default;
    virtual ~zvkTRealTypesTable();
    zvkTRealTypesTable(const zvkTRealTypesTable &) = default;
    zvkTRealTypesTable &operator=(const zvkTRealTypesTable &) = default;

    // The first entry whose address (kByAddress) or whose type pair taken as
    // sub id * 2^32 + type id (kByTypeId) equals the key, so only sub id 0 is
    // ever found by type. Null for no match or another selector. Returned
    // pointers stay valid until the list next grows or is cleared.
    virtual const zvkTRealTypes *Find(int selector, std::uint32_t key) const;
    virtual const zvkTRealTypes *FindPending(int selector, std::uint32_t key) const;
    // The high half and the sub id are not compared.
    virtual const zvkTRealTypes *FindByAddress(std::uint32_t addressLow, std::uint32_t addressHigh) const;
    virtual const zvkTRealTypes *FindPendingByTypeId(std::int32_t typeId, std::int32_t subId) const;
    virtual const zvkTRealTypes *FindByAddress2(std::uint32_t addressLow, std::uint32_t addressHigh) const;
    virtual const zvkTRealTypes *FindByTypeId(std::int32_t typeId, std::int32_t subId) const;
    // False when the main list already holds the address; else appends a copy.
    virtual bool Add(const zvkTRealTypes &entry);
    virtual bool AddValues(std::int32_t typeId, std::int32_t subId, std::uint32_t addressLow,
                           std::uint32_t addressHigh, std::uint32_t flagLow, std::uint32_t flagHigh);
    // False when the main list already holds the address; else appends a copy
    // to the pending list (two pending entries may share an address).
    virtual bool AddPending(const zvkTRealTypes &entry);
    virtual bool AddPendingValues(std::int32_t typeId, std::int32_t subId, std::uint32_t addressLow,
                                  std::uint32_t addressHigh, std::uint32_t flagLow, std::uint32_t flagHigh);
    virtual void Clear();
    virtual int GetCount() const;
    // Appends copies of the pending entries to the main list. The pending list
    // keeps them, so a second commit appends them again.
    virtual void CommitPending();

    const std::vector<zvkTRealTypes> &Entries() const { return entries_; }
    const std::vector<zvkTRealTypes> &Pending() const { return pending_; }

private:
    // Appends the entry to the list unless an entry of its address is known.
    bool AddNew(const zvkTRealTypes &entry, std::vector<zvkTRealTypes> &list);
    static const zvkTRealTypes *FindIn(const std::vector<zvkTRealTypes> &list, int selector, std::uint32_t key);

    std::vector<zvkTRealTypes> entries_;
    std::vector<zvkTRealTypes> pending_;
};
