/*
 * Checks the real-types table, which holds a committed list and a pending list, through its
 * lookups by address and by type id, its add and commit rules, and the defaults of a new entry.
 * Most cases start from a map whose six entries were added as pending and then committed, so both
 * lists hold them. Lookups by type return the earliest entry whose sub id is 0, and a commit
 * appends the pending list without emptying it.
 */
#include <gtest/gtest.h>

#include "description/real_types_table.h"

namespace
{

// The head of a data map as the IEC 60870-5-101 layer fills it: phase
// voltages and currents from address 512.
zvkTRealTypesTable DataMapHead()
{
    zvkTRealTypesTable map;
    uint32_t address = 512;
    // Types 4, 5, 6, 1, 2, 3 get addresses 512 to 517 in that order, so 515 belongs to type 1 and
    // 517 to type 3, which the lookup tests rely on.
    for (int32_t type : {4, 5, 6, 1, 2, 3})
        EXPECT_TRUE(map.AddPendingValues(type, 0, address++, 0, 0, 0));
    // The commit copies the pending entries into the committed list but leaves them pending, which
    // the commit test counts on.
    map.CommitPending();
    return map;
}

} // namespace

TEST(RealTypesTable, NewEntryAndTable)
{
    // A default entry has type -1, sub id 0, the all-ones address and no flag, and an empty table
    // finds nothing even at that address.
    const zvkTRealTypes entry;
    EXPECT_EQ(entry.TypeId, -1);
    EXPECT_EQ(entry.SubId, 0);
    EXPECT_EQ(entry.Address, 0xFFFFFFFFu);
    EXPECT_EQ(entry.Flag, 0u);

    const zvkTRealTypesTable table;
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.FindByAddress(0xFFFFFFFFu, 0), nullptr);
}

TEST(RealTypesTable, LookupsBothWays)
{
    const zvkTRealTypesTable map = DataMapHead();
    EXPECT_EQ(map.GetCount(), 6);
    ASSERT_NE(map.FindByAddress(512, 0), nullptr);
    EXPECT_EQ(map.FindByAddress(512, 0)->TypeId, 4);
    EXPECT_EQ(map.FindByAddress2(517, 7)->TypeId, 3) << "the high half is not compared";
    EXPECT_EQ(map.FindByAddress(537, 0), nullptr);

    ASSERT_NE(map.FindPendingByTypeId(4, 0), nullptr);
    EXPECT_EQ(map.FindPendingByTypeId(4, 0)->Address, 512u);
    EXPECT_EQ(map.FindByTypeId(1, 9)->Address, 515u) << "the sub id asked for is not compared";
    EXPECT_EQ(map.FindByTypeId(7, 0), nullptr);
    // Find dispatches on a selector, and 2 is neither kByAddress nor kByTypeId, so it returns null
    // although 512 is a present address.
    EXPECT_EQ(map.Find(2, 512), nullptr) << "unknown selector";
    EXPECT_EQ(map.Find(zvkTRealTypesTable::kByAddress, 513)->TypeId, 5);
    // FindPending searches the pending list, which after the commit in DataMapHead still holds all
    // six entries.
    EXPECT_EQ(map.FindPending(zvkTRealTypesTable::kByTypeId, 6)->Address, 514u);
}

TEST(RealTypesTable, AddingAndCommitting)
{
    zvkTRealTypesTable map = DataMapHead();

    // A committed address is refused, for the pending list too.
    EXPECT_FALSE(map.AddPendingValues(99, 0, 512, 0, 1, 0));
    // The refused add leaves the pending list at its six entries.
    EXPECT_EQ(map.Pending().size(), 6u);
    // AddValues checks the committed list the same way, so 513 is refused and the count stays at
    // 6.
    EXPECT_FALSE(map.AddValues(99, 0, 513, 0, 0, 0));
    EXPECT_EQ(map.GetCount(), 6);

    // Two pending entries may share an address, and one type may have two addresses.
    EXPECT_TRUE(map.AddPendingValues(50, 0, 4608, 0, 1, 0));
    EXPECT_TRUE(map.AddPendingValues(51, 0, 4608, 0, 0, 0));
    EXPECT_TRUE(map.AddValues(4, 0, 8704, 0, 0, 0));
    EXPECT_EQ(map.FindByTypeId(4, 0)->Address, 512u) << "the earliest entry wins";
    // Of the two pending entries at 4608, the lookup by address returns the first one added, type
    // 50 with flag 1.
    EXPECT_EQ(map.FindPending(zvkTRealTypesTable::kByAddress, 4608)->TypeId, 50);
    EXPECT_EQ(map.FindPending(zvkTRealTypesTable::kByAddress, 4608)->Flag, 1u);

    // The pending list is kept: a second commit appends it again.
    const int before = map.GetCount();
    map.CommitPending();
    // The 8 is the six entries from DataMapHead plus the two added at 4608; the entry at 8704 went
    // straight to the committed list and was never pending.
    EXPECT_EQ(map.GetCount(), before + 8);
    EXPECT_NE(map.FindPendingByTypeId(50, 0), nullptr);

    // Clear empties both the committed list and the pending list.
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_TRUE(map.Pending().empty());
}

TEST(RealTypesTable, SubIdOtherThanZeroIsNeverFoundByType)
{
    zvkTRealTypesTable map;
    // The entry at 600 has sub id 1, so only the address lookup reaches it.
    EXPECT_TRUE(map.Add(zvkTRealTypes(4, 1, 600, 0)));
    EXPECT_TRUE(map.AddValues(5, 0, 601, 0, 0, 1));
    EXPECT_EQ(map.FindByTypeId(4, 1), nullptr);
    EXPECT_EQ(map.FindByTypeId(4, 0), nullptr);
    EXPECT_EQ(map.FindByAddress(600, 0)->SubId, 1);
    // The sixth value given to AddValues lands in the high 32 bits of Flag, so 1 there reads back
    // as 1 << 32.
    EXPECT_EQ(map.FindByTypeId(5, 0)->Flag, uint64_t{1} << 32);
}
