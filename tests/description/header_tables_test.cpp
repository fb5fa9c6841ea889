/*
 * Pins the exact contents of the description header tables: type size records, journal names,
 * visual groups and the visual type table. Small helpers scan GlobalTypeDesciptionSizes linearly
 * or count repeated ids, and lookups by id go through FindVisualGroup and FindVisualType. Counts
 * are checked with ASSERT before any indexed or front/back access. The visual table and the
 * journal names end in a terminator record, which the scans over the visual table leave out. Texts
 * are compared byte for byte, so blanks and look-alike letters count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "description/header_tables.h"
#include "description/visual_types.h"

namespace
{

// Keeps the TypeId of every size record in table order, repeats included, so Duplicates can find
// them.
std::vector<std::int32_t> SizeIds()
{
    std::vector<std::int32_t> ids;
    for (const TTypeDesciptionSize &record : GlobalTypeDesciptionSizes)
        ids.push_back(record.TypeId);
    return ids;
}

// Returns the size of the first record with that id, so only the earlier record counts for the
// repeated id 256. An id missing from the table yields 0, which looks the same as a record whose
// size is zero.
std::uint64_t FirstSize(std::int32_t id)
{
    for (const TTypeDesciptionSize &record : GlobalTypeDesciptionSizes)
        if (record.TypeId == id)
            return record.SizeInBits;
    return 0;
}

// Counting in an ordered map gives a sorted result with each repeated id listed once, however
// often it occurs: {5,2,5,5,2} gives {2,5}.
std::vector<std::int32_t> Duplicates(std::vector<std::int32_t> ids)
{
    std::map<std::int32_t, int> seen;
    for (std::int32_t id : ids)
        ++seen[id];
    std::vector<std::int32_t> twice;
    for (const auto &[id, count] : seen)
        if (count > 1)
            twice.push_back(id);
    return twice;
}

// Each byte becomes two uppercase hex digits and a blank, so the result always ends in a space.
// Iterating as unsigned char keeps bytes of 0x80 and above as valid indexes: 0xD0 gives c >> 4 =
// 13, 'D', and c & 15 = 0, '0', so "D0 ".
std::string Hex(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

} // namespace

TEST(SizeRecords, CountOrderAndDuplicates)
{
    // ASSERT stops the test on a wrong count, so front, back and index 6 below never read a table
    // of the wrong size.
    ASSERT_EQ(GlobalTypeDesciptionSizes.size(), 371u);
    for (const TTypeDesciptionSize &record : GlobalTypeDesciptionSizes)
        EXPECT_EQ(record.SubId, 0) << record.TypeId;
    // Exactly one TypeId, 256, occurs more than once. Any new repeat, or the loss of this one,
    // changes the vector.
    EXPECT_EQ(Duplicates(SizeIds()), (std::vector<std::int32_t>{256}));

    // Spot records at both ends and across runs, by position in the table.
    EXPECT_EQ(GlobalTypeDesciptionSizes.front().TypeId, 1);
    EXPECT_EQ(GlobalTypeDesciptionSizes.front().SizeInBits, 16u);
    EXPECT_EQ(GlobalTypeDesciptionSizes[6].TypeId, 7);
    EXPECT_EQ(GlobalTypeDesciptionSizes[6].SizeInBits, 32u);
    EXPECT_EQ(GlobalTypeDesciptionSizes.back().TypeId, 126);
    EXPECT_EQ(GlobalTypeDesciptionSizes.back().SizeInBits, 56u);
}

TEST(SizeRecords, SpotSizes)
{
    // The zero entries are ids with no size record: 1508, 1609 and 1715 fall in the visual-only
    // blocks below, and 0 appears in neither set. FirstSize returns 0 for each of them.
    const std::map<std::int32_t, std::uint64_t> expected = {
        {4, 16},     {7, 32},      {92, 64},    {242, 32},  {256, 16},   {1500, 1},    {1807, 1},
        {3000, 1},   {3001, 8},    {3004, 80},  {3008, 8000}, {3009, 80000}, {5059, 8}, {118, 56},
        {3337, 16},  {3346, 32},   {81, 1},     {108, 1},   {246, 16},   {3246, 32},   {5215, 8},
        {1508, 0},   {1609, 0},    {1715, 0},   {0, 0},
    };
    for (const auto &[id, bits] : expected)
        EXPECT_EQ(FirstSize(id), bits) << "id " << id;
}

TEST(SizeRecords, SizesAndVisualRecordsCoverEachOtherAsDocumented)
{
    const std::vector<std::int32_t> sizeIds = SizeIds();
    std::set<std::int32_t> sized(sizeIds.begin(), sizeIds.end());
    std::set<std::int32_t> visual;
    // Stopping one short leaves out the terminator (Id 0), so it does not count as a visual id.
    for (std::size_t i = 0; i + 1 < GlobalVisualTypeTable.size(); ++i)
        visual.insert(GlobalVisualTypeTable[i].Id);

    std::vector<std::int32_t> sizeOnly;
    // set_difference needs sorted input, which std::set provides. The set also folds the repeated
    // 256 into one entry. The result holds ids that have a size but no visual record.
    std::set_difference(sized.begin(), sized.end(), visual.begin(), visual.end(), std::back_inserter(sizeOnly));
    std::vector<std::int32_t> expectedSizeOnly = {104, 118, 256, 257};
    for (std::int32_t id = 3000; id <= 3009; ++id)
        expectedSizeOnly.push_back(id);
    for (std::int32_t id : {5057, 5058, 5059, 5062, 5063, 5064, 5065, 5066, 5067})
        expectedSizeOnly.push_back(id);
    std::sort(expectedSizeOnly.begin(), expectedSizeOnly.end());
    EXPECT_EQ(sizeOnly, expectedSizeOnly);

    std::vector<std::int32_t> visualOnly;
    std::set_difference(visual.begin(), visual.end(), sized.begin(), sized.end(), std::back_inserter(visualOnly));
    std::vector<std::int32_t> expectedVisualOnly;
    // Four runs of eight consecutive ids, such as 1508 to 1515, have visual records but no size.
    for (std::int32_t base : {1508, 1609, 1708, 1808})
        for (std::int32_t id = base; id < base + 8; ++id)
            expectedVisualOnly.push_back(id);
    std::sort(expectedVisualOnly.begin(), expectedVisualOnly.end());
    EXPECT_EQ(visualOnly, expectedVisualOnly);
}

TEST(JournalNames, OrderAndTerminator)
{
    ASSERT_EQ(GlobalJornalTypeNames.size(), 8u);
    // This is the table's own order, not ascending order. The last kind, 0, belongs to the
    // terminator record.
    const std::vector<std::int32_t> kinds = {4, 14, 120, 16, 15, 13, 5, 0};
    for (std::size_t i = 0; i < kinds.size(); ++i)
    {
        EXPECT_EQ(GlobalJornalTypeNames[i].JornalType, kinds[i]);
        EXPECT_EQ(GlobalJornalTypeNames[i].SubId, 0);
    }
    EXPECT_EQ(GlobalJornalTypeNames[0].Name, "Журнал событий");
    EXPECT_EQ(GlobalJornalTypeNames[6].Name, "Журнал доступа к флеш-памяти");
    EXPECT_EQ(GlobalJornalTypeNames[7].Name, "END_OF_VISUAL_TYPE");
}

TEST(VisualGroups, RecordsKeepTheirTrailingBlanks)
{
    // Of the 29 groups, the first has Id and ParentId -1 and the last has Id -2.
    ASSERT_EQ(GlobalDesciptionVisualGroups.size(), 29u);
    EXPECT_EQ(GlobalDesciptionVisualGroups.front().Id, -1);
    EXPECT_EQ(GlobalDesciptionVisualGroups.front().ParentId, -1);
    EXPECT_EQ(GlobalDesciptionVisualGroups.back().Id, -2);

    struct Row
    {
        std::int32_t id;
        std::int32_t parent;
        std::string_view name;
    };
    // Names are compared exactly, so the trailing blanks are part of the expected values: none on
    // id 1, one on ids 5 and 15, two on id 19. Trimming them would fail the test.
    const Row rows[] = {
        {10003, 10002, "Другие"},      {3, 10001, "Другие"},          {1, 10001, "Мгновенные"},
        {5, 10002, "Мгновенные "},     {6, 10002, "Интегрированые"},  {2, 10001, "Интегрированые"},
        {19, 10001, "Время  "},        {15, 10002, "Время "},         {10004, -1, "Состояние"},
    };
    for (const Row &row : rows)
    {
        const TDesciptionVisualGroup *group = FindVisualGroup(row.id);
        // ASSERT ends the test before a missing group is dereferenced.
        ASSERT_NE(group, nullptr) << row.id;
        EXPECT_EQ(group->ParentId, row.parent) << row.id;
        EXPECT_EQ(group->Name, row.name) << row.id;
        EXPECT_EQ(group->Reserved, 0);
    }
}

TEST(VisualTable, CountsTerminatorAndDuplicates)
{
    // 380 records: 379 types plus the terminator.
    ASSERT_EQ(GlobalVisualTypeTable.size(), 380u);
    const TDesciptionVisualType &terminator = GlobalVisualTypeTable.back();
    EXPECT_EQ(terminator.Id, 0);
    EXPECT_EQ(terminator.Name, "END_OF_VISUAL_TYPE");
    EXPECT_TRUE(terminator.Key.empty());

    std::vector<std::int32_t> ids;
    std::map<std::string_view, int> keys;
    std::set<std::string_view> names;
    // The terminator is skipped, yet "" still appears among the repeated keys, so at least two
    // real records have empty keys.
    for (std::size_t i = 0; i + 1 < GlobalVisualTypeTable.size(); ++i)
    {
        const TDesciptionVisualType &record = GlobalVisualTypeTable[i];
        EXPECT_EQ(record.SubId, 0);
        EXPECT_EQ(record.Reserved1, 3);
        EXPECT_EQ(record.Reserved2, 0);
        ids.push_back(record.Id);
        ++keys[record.Key];
        names.insert(record.Name);
    }
    EXPECT_TRUE(Duplicates(ids).empty());
    // Keys may repeat, but all 379 display names differ.
    EXPECT_EQ(names.size(), 379u) << "no two display names are equal";

    std::vector<std::string_view> repeatedKeys;
    for (const auto &[key, count] : keys)
        if (count > 1)
            repeatedKeys.push_back(key);
    const std::vector<std::string_view> expectedKeys = {
        "",           "EaCustom",        "ErInduction",     "FastPaSumW",     "FastPrSumW", "FixFastPaB",
        "FixFastZeroSeqU", "FixInputChange", "FixIntgrMediumU", "InputChange", "Time",
    };
    // Iteration over the keys map is in byte-wise sorted order, so the expected list is sorted the
    // same way before comparing.
    std::vector<std::string_view> sortedExpected = expectedKeys;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(repeatedKeys, sortedExpected);
}

TEST(VisualTable, SpotRecordsInTableOrder)
{
    struct Row
    {
        std::size_t position;
        std::int32_t id;
        std::string_view key;
        std::string_view name;
        std::int32_t group;
    };
    // Position and id drift apart early: position 40 holds id 57. The table is therefore not
    // indexed by id.
    const Row rows[] = {
        {0, 1, "FastIA", "Мгн. ток A,A", 5},
        {18, 19, "IntgrIA", "Интгр. ток A,А", 6},
        {40, 57, "FastLinearUAB", "Мгн. линейное напряжение AB,В", 5},
        {378, 3395, "FixAdoTC8", "Фикс. Длительность дребезга ТС8", 18},
    };
    for (const Row &row : rows)
    {
        const TDesciptionVisualType &record = GlobalVisualTypeTable[row.position];
        EXPECT_EQ(record.Id, row.id) << row.position;
        EXPECT_EQ(record.Key, row.key) << row.position;
        EXPECT_EQ(record.Name, row.name) << row.position;
        EXPECT_EQ(record.GroupId, row.group) << row.position;
    }
}

// Look-alike letters are part of the texts; their bytes are checked directly
// so that an editor or a "cleanup" cannot swap a Latin letter for a Cyrillic one.
TEST(VisualTable, LookAlikeLettersKeepTheirBytes)
{
    struct Row
    {
        std::int32_t id;
        bool key; // the key, else the name
        std::string_view hex;
    };
    const Row rows[] = {
        // Cyrillic Т (D0 A2) then Latin C.
        {1700, true, "D0 A2 43 31 "},
        // "Фикс. ТC16": the same pair after the prefix.
        {1815, true, "D0 A4 D0 B8 D0 BA D1 81 2E 20 D0 A2 43 31 36 "},
        // Wholly Cyrillic ТУ1.
        {1500, true, "D0 A2 D0 A3 31 "},
        // "ErrСRCCoff" and "ErrСRCSet": Cyrillic С (D0 A1) as the fourth letter.
        {81, true, "45 72 72 D0 A1 52 43 43 6F 66 66 "},
        {108, true, "45 72 72 D0 A1 52 43 53 65 74 "},
        // "TC_1": Latin in both key and name.
        {5100, false, "54 43 5F 31 "},
    };
    for (const Row &row : rows)
    {
        // Lookup is by id with sub id 0, and ASSERT stops before a null record is read.
        const TDesciptionVisualType *record = FindVisualType(static_cast<std::uint32_t>(row.id), 0);
        ASSERT_NE(record, nullptr) << row.id;
        // Comparing hex bytes makes a Latin letter and its Cyrillic look-alike give different
        // strings even when they render the same.
        EXPECT_EQ(Hex(row.key ? record->Key : record->Name), row.hex) << row.id;
    }

    // Units: "Вaр" with a Latin a (ids 29 to 32), "В*A" ending in a Latin A,
    // and the current's unit Latin in id 20 but Cyrillic in id 19.
    EXPECT_TRUE(FindVisualType(29, 0)->Name.ends_with("\xD0\x92" "a" "\xD1\x80"));
    EXPECT_TRUE(FindVisualType(15, 0)->Name.ends_with("\xD0\x92*A"));
    EXPECT_TRUE(FindVisualType(19, 0)->Name.ends_with(",\xD0\x90"));
    EXPECT_TRUE(FindVisualType(20, 0)->Name.ends_with(",A"));
    // Trailing blanks: two on ids 120 to 125, one on id 126.
    EXPECT_TRUE(FindVisualType(120, 0)->Name.ends_with("Вт  "));
    EXPECT_TRUE(FindVisualType(125, 0)->Name.ends_with("Вт  "));
    // The whole name is compared here, so both the text and its single trailing blank are fixed.
    EXPECT_EQ(FindVisualType(126, 0)->Name, "Время устройства ");
}
