/*
 * Tests the description table: struct and marker sizes, the entry where each struct starts, bit
 * offsets of types, moving and restoring the cursor, searches by bit offset, fillers, and Assign
 * and Clear. Each table is filled with LoadTable, either from a whole device description or from a
 * small one built with Describe. Offsets count from the selected struct in struct mode and from
 * the marker's start in marker mode, so most tests select a cursor before asking. The suite is
 * instantiated over both values of a bool, so every case runs under both settings the fixture
 * takes from that parameter.
 */
#include <gtest/gtest.h>

#include <vector>

#include "description/description_table.h"
#include "table_builders.h"

namespace
{

// Keeps only the type ids, in order, so an expected list can be written as plain integers; an
// empty input gives an empty vector.
std::vector<int32_t> TypeIds(const std::vector<TDescriptionPair> &pairs)
{
    std::vector<int32_t> ids;
    for (const TDescriptionPair &pair : pairs)
        ids.push_back(pair.TypeId);
    return ids;
}

} // namespace

// Adds nothing to IndexAndWalk; it names the suite that the TEST_P cases and the instantiation at
// the end refer to.
class DescriptionTable : public IndexAndWalk
{
};


// With nothing loaded, every lookup returns its miss value: no data, entry index -1, struct number
// 0, offset kNoBitOffset, index -1 and size 0.
TEST_P(DescriptionTable, NewTableIsEmpty)
{
    zvkTDescriptionTable table;
    EXPECT_EQ(table.GetDataSize(), 0u);
    EXPECT_EQ(table.CurrentEntryIndex(), -1);
    EXPECT_EQ(table.CurrentEntryCount(), 0);
    EXPECT_EQ(table.CurrentStructNumber(), 0);
    EXPECT_FALSE(table.IsAutoSelect());
    EXPECT_EQ(table.GetTypeBitOffset(4, 0, 0), kNoBitOffset);
    EXPECT_EQ(table.FindTypeIndex(4, 0, 0), -1);
    EXPECT_EQ(table.GetTypeSizeInBits(4, 0), 0u);
}

TEST_P(DescriptionTable, Kx4105Geometry)
{
    zvkTDescriptionTable table;
    LoadTable(table, Kx4105Description());

    // Struct 1 takes 8 bits and struct 8 takes 16, so the marker takes 24 bits, or 3 bytes. Struct
    // 8 starts at bit 8 because it follows struct 1. A struct that is absent gets size 0 and
    // offset kNoStructBitOffset, not 0.
    EXPECT_EQ(table.GetStructSizeInBits(1, STRUCT_MARKER_DATA, 0), 8u);
    EXPECT_EQ(table.GetStructSizeInBits(8, STRUCT_MARKER_DATA, 0), 16u);
    EXPECT_EQ(table.GetStructSizeInBits(2, STRUCT_MARKER_DATA, 0), 0u) << "absent struct";
    EXPECT_EQ(table.GetMarkerSizeInBits(STRUCT_MARKER_DATA), 24u);
    EXPECT_EQ(table.GetMarkerSizeInBytes(STRUCT_MARKER_DATA), 3);
    EXPECT_EQ(table.GetStructBitOffset(8, STRUCT_MARKER_DATA), 8u);
    EXPECT_EQ(table.GetStructBitOffset(1, STRUCT_MARKER_DATA), 0u);
    EXPECT_EQ(table.GetStructBitOffset(2, STRUCT_MARKER_DATA), kNoStructBitOffset);

    // The second argument acts as the entry where the search starts. Starting at the end of
    // Entries() finds nothing and gives -1.
    EXPECT_EQ(table.FindEntry(STRUCT_MARKER_DATA, 0), 1);
    EXPECT_EQ(table.FindEntry(STRUCT_MARKER_DATA, 2), 11);
    EXPECT_EQ(table.FindEntry(STRUCT_MARKER_DATA, table.Entries().size()), -1);

    // Key -1 counts only pairs entered as markers; key 8 counts the struct
    // number 8 (no element has type 8 here).
    EXPECT_EQ(table.GetEntryCount(-1), 2);
    EXPECT_EQ(table.GetEntryCount(8), 1);
    EXPECT_EQ(table.GetEntryCount(3000), 12);

    // Struct numbers come back in description order. The journal marker has no struct here, so the
    // call returns false.
    std::vector<TDescriptionPair> numbers;
    EXPECT_TRUE(table.GetStructNumbers(STRUCT_MARKER_DATA, numbers));
    EXPECT_EQ(TypeIds(numbers), (std::vector<int32_t>{1, 8}));
    numbers.clear();
    EXPECT_FALSE(table.GetStructNumbers(STRUCT_MARKER_JOURNAL, numbers));

    // Passing true allocates the marker's 3 bytes. Type 73 is then at bit 10, which is struct 8's
    // start at bit 8 plus 2.
    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    EXPECT_EQ(table.GetDataSize(), 3u);
    EXPECT_EQ(table.GetTypeBitOffset(73, 0, 0), 10u);
    EXPECT_EQ(table.GetTypeBitOffset(1503, 0, 0), 3u);

    // GetStructTypes also moves the cursor to struct 8. Its list leaves out fillers: position 15
    // holds filler 3000, yet the list has only four ids. GetTypeIdAt counts from the struct's
    // first element, and index 16 gives -1 although the entry count is 17.
    std::vector<TDescriptionPair> types;
    EXPECT_TRUE(table.GetStructTypes(types, 8, STRUCT_MARKER_DATA, 0));
    EXPECT_EQ(TypeIds(types), (std::vector<int32_t>{71, 74, 73, 75}));
    EXPECT_EQ(table.CurrentStructNumber(), 8) << "the struct stays selected";
    EXPECT_EQ(table.GetCurrentStructEntryCount(), 17);
    EXPECT_EQ(table.GetTypeIdAt(2), 73);
    EXPECT_EQ(table.GetTypeIdAt(15), 3000);
    EXPECT_EQ(table.GetTypeIdAt(16), -1);

    types.clear();
    // Gathers the elements of every struct under the marker, 12 in all.
    EXPECT_TRUE(table.GetMarkerTypes(types, STRUCT_MARKER_DATA));
    EXPECT_EQ(types.size(), 12u);
}

// -1 is the key that counts the marker entries, not a marker: the record
// walk under it takes at most that many structs, and a description that
// holds no (-1, 0) pair has no record there at all.
TEST_P(DescriptionTable, MarkerMinusOneIsBoundByTheMarkerCount)
{
    zvkTDescriptionTable table;
    LoadTable(table, Kx4105Description());
    // Before any (-1, 0) pair exists, the size is 0. SelectMarker(-1, true) still succeeds, and it
    // replaces the 3-byte data with none.
    EXPECT_EQ(table.GetMarkerSizeInBits(-1), 0u);
    EXPECT_EQ(table.GetMarkerSizeInBytes(-1), 0);
    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    EXPECT_EQ(table.GetDataSize(), 3u);
    ASSERT_TRUE(table.SelectMarker(-1, true));
    EXPECT_EQ(table.GetDataSize(), 0u);
    EXPECT_EQ(table.GetMarkerSizeInBits(-1), 0u);

    // Two (-1, 0) pairs and one marker entry: only the first pair starts a
    // struct of the walk, which runs to the end (entries 4 to 7: 2 + 4 + 8
    // bits); the second pair would add its entry 7 once more.
    zvkTDescriptionTable pairs;
    LoadTable(pairs,
              {{STRUCT_MARKER_DATA, 0}, {STRUCT_COILS, 0}, {-1, 0}, {9001, 0}, {9002, 0}, {-1, 0}, {9003, 0},
               {9004, 0}},
              {{9001, 0, 1}, {9002, 0, 2}, {9003, 0, 4}, {9004, 0, 8}});
    EXPECT_EQ(pairs.GetEntryCount(-1), 1);
    // 14 bits round up to 2 bytes.
    EXPECT_EQ(pairs.GetMarkerSizeInBits(-1), 14u);
    EXPECT_EQ(pairs.GetMarkerSizeInBytes(-1), 2);
    // The (-1, 0) pairs do not end the coils struct: all four elements count under the data
    // marker, 1 + 2 + 4 + 8 = 15 bits.
    EXPECT_EQ(pairs.GetMarkerSizeInBits(STRUCT_MARKER_DATA), 15u);
    ASSERT_TRUE(pairs.SelectMarker(-1, true));
    EXPECT_EQ(pairs.GetDataSize(), 2u);
}

TEST_P(DescriptionTable, Rv7702CurrentValuesGeometry)
{
    zvkTDescriptionTable table;
    LoadTable(table, Rv7702HeadDescription());

    // In the struct: 8000 + 2 * 80 + 2 * 16 bits of fillers, so FastUA is
    // register 512 of the input-register block.
    ASSERT_TRUE(table.SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0));
    // 8000 + 160 + 32 = 8192; dividing by 16 bits per register gives 512.
    EXPECT_EQ(table.GetTypeBitOffset(4, 0, 0), 8192u);
    EXPECT_EQ(table.GetTypeBitOffset(4, 0, 0) / 16, 512u);
    // Type 1 starts three 16-bit registers after FastUA.
    EXPECT_EQ(table.GetTypeBitOffset(1, 0, 0), 8192u + 3 * 16);
    // Only an element that starts exactly at the offset is returned. Bit 8193 lies inside type 4,
    // so the result is the pair (-1, 0).
    EXPECT_EQ(table.FindTypeAtBitOffset(8192), (TDescriptionPair{4, 0}));
    EXPECT_EQ(table.FindTypeAtBitOffset(8193), (TDescriptionPair{-1, 0}));

    // Under the marker the 12-bit coil block comes first.
    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    EXPECT_EQ(table.GetTypeBitOffset(4, 0, 0), 12u + 8192u);
    EXPECT_EQ(table.GetTypeBitOffset(1600, 0, 0), 8u);
    // 12 + 8192 + 96 + 96 = 8396 bits; adding 7 before dividing rounds up, to 1050 bytes.
    EXPECT_EQ(table.GetDataSize(), (12u + 8192u + 6 * 16 + 3 * 32 + 7) / 8);

    // Id 242 stands twice: the second occurrence is found as an entry, but
    // offsets go to the first.
    const int64_t second = table.FindTypeIndex(242, 0, 1);
    EXPECT_EQ(table.FindTypeIndex(242, 0, 0) + 1, second);
    EXPECT_EQ(table.FindTypeIndex(242, 0, 2), -1);
    EXPECT_EQ(table.GetTypeBitOffset(242, 0, 1), table.GetTypeBitOffset(242, 0, 0) + 32);

    // The journal marker sees only its own struct.
    EXPECT_EQ(table.GetMarkerSizeInBits(STRUCT_MARKER_JOURNAL), 32u);
    EXPECT_EQ(table.GetTypeCountInMarker(104, 0, STRUCT_MARKER_JOURNAL), 1);
    EXPECT_EQ(table.GetTypeCountInMarker(104, 0, STRUCT_MARKER_DATA), 0);
    EXPECT_TRUE(table.HasTypeInMarker(242, 0, STRUCT_MARKER_DATA));
    EXPECT_EQ(table.GetTypeCountInMarker(242, 0, STRUCT_MARKER_DATA), 2);
    // FindStructOfType returns the struct number and writes the index of that struct's number
    // entry to index. On a miss it returns -1 and sets index to -1.
    int32_t index = 0;
    EXPECT_EQ(table.FindStructOfType(104, 0, STRUCT_MARKER_JOURNAL, index, 0), 16);
    EXPECT_EQ(table.Entries()[static_cast<size_t>(index)], (TDescriptionPair{16, 0}));
    EXPECT_EQ(table.FindStructOfType(104, 0, STRUCT_MARKER_DATA, index, 0), -1);
    EXPECT_EQ(index, -1);
}

// Structs that share a number under one marker are laid out one after the
// other; a type in the later one sits after every struct before it.
TEST_P(DescriptionTable, MarkerOffsetOfTypeInLaterStructWithSameNumber)
{
    zvkTDescriptionTable table;
    LoadTable(table, Describe({
                         {STRUCT_MARKER_DATA, 4, {1, 2}},   // 32 bits
                         {STRUCT_MARKER_DATA, 3, {19}},     // 16 bits
                         {STRUCT_MARKER_DATA, 4, {7, 3}},   // 7 is 32 bits, 3 is 16
                     }));
    // Occurrences count from zero, so occurrence 1 is the second struct 4 and occurrence 2 does
    // not exist. That struct takes 32 + 16 = 48 bits.
    EXPECT_EQ(table.GetStructCount(4, STRUCT_MARKER_DATA), 2u);
    EXPECT_TRUE(table.HasStruct(4, STRUCT_MARKER_DATA, 1));
    EXPECT_FALSE(table.HasStruct(4, STRUCT_MARKER_DATA, 2));
    EXPECT_EQ(table.GetStructSizeInBits(4, STRUCT_MARKER_DATA, 1), 48u);

    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    // 32 + 16 + 48 = 96 bits, which is 12 bytes.
    ASSERT_EQ(table.GetDataSize(), 12u);
    // Type 7 starts after the first two structs, at 32 + 16 = 48. Type 3 follows 7's 32 bits, at
    // 80.
    EXPECT_EQ(table.GetTypeBitOffset(7, 0, 0), 48u);
    EXPECT_EQ(table.GetTypeBitOffset(3, 0, 0), 80u);
    EXPECT_EQ(table.GetTypeBitOffset(1, 0, 0), 0u);

    // Writes land in the record where the later struct lies, and read back.
    const uint8_t value[] = {0x11, 0x22, 0x33, 0x44};
    // Bit 48 is byte 6, so the four bytes fill bytes 6 to 9. Reading them back as a 32-bit value
    // takes the first byte as the low one, giving 0x44332211.
    table.PutElementBits(value, 0, 7, 0, 0);
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0};
    EXPECT_EQ(table.DataBytes(), expected);
    EXPECT_EQ(table.FindTypeAsULong(7, 0, 0, 0), 0x44332211u);
    EXPECT_EQ(table.FindTypeAsUShort(1, 0, 0, 0), 0u);

    // In struct mode offsets count from the selected struct.
    ASSERT_TRUE(table.SelectStruct(4, STRUCT_MARKER_DATA, 1));
    // In struct mode type 1 is not found, because it lies in the first struct 4, not the selected
    // one.
    EXPECT_EQ(table.GetTypeBitOffset(7, 0, 0), 0u);
    EXPECT_EQ(table.GetTypeBitOffset(1, 0, 0), kNoBitOffset);
}

TEST_P(DescriptionTable, SelectingAndRestoringTheCursor)
{
    zvkTDescriptionTable table;
    LoadTable(table, Kx4105Description());
    ASSERT_TRUE(table.SelectStruct(8, STRUCT_MARKER_DATA, 0));
    const int64_t index = table.CurrentEntryIndex();
    EXPECT_EQ(index, 11);
    EXPECT_EQ(table.CurrentEntryCount(), 17);

    // An absent struct leaves everything as it was.
    EXPECT_FALSE(table.SelectStruct(5, STRUCT_MARKER_DATA, 0));
    EXPECT_FALSE(table.SelectStruct(8, STRUCT_MARKER_DATA, 1));
    EXPECT_FALSE(table.SelectStruct(8, STRUCT_MARKER_JOURNAL, 0));
    EXPECT_EQ(table.CurrentEntryIndex(), index);
    EXPECT_EQ(table.CurrentStructNumber(), 8);
    EXPECT_FALSE(table.IsAutoSelect());

    // Marker mode, then back to the struct saved by SelectStruct.
    table.SelectMarker(STRUCT_MARKER_DATA, false);
    EXPECT_TRUE(table.IsAutoSelect());
    EXPECT_EQ(table.CurrentEntryIndex(), -1);
    EXPECT_EQ(table.GetDataSize(), 0u) << "no allocation asked";
    EXPECT_EQ(table.GetTypeIdAt(0), -1) << "no struct selected in marker mode";
    EXPECT_EQ(table.GetTypeCount(71, 0), 0);
    EXPECT_TRUE(table.RestoreCursor());
    EXPECT_FALSE(table.IsAutoSelect());
    EXPECT_EQ(table.CurrentEntryIndex(), index);
    EXPECT_EQ(table.GetTypeIdAt(0), 71);
    EXPECT_TRUE(table.HasType(75, 0));
    EXPECT_FALSE(table.HasType(1500, 0));

    table.ResetToMarker();
    EXPECT_TRUE(table.IsAutoSelect());
    EXPECT_EQ(table.CurrentMarker(), STRUCT_MARKER_DATA);
    // The offset counts from the named struct's start, not from the marker's: struct 8 begins at
    // bit 8, yet type 75 is at 3. Struct 9 is absent and gives kNoBitOffset.
    EXPECT_EQ(table.GetStructTypeBitOffset(8, STRUCT_MARKER_DATA, 0, 75, 0, 0), 3u);
    EXPECT_EQ(table.GetStructTypeBitOffset(9, STRUCT_MARKER_DATA, 0, 75, 0, 0), kNoBitOffset);
}

TEST_P(DescriptionTable, OffsetSearchesInTheSelectedStruct)
{
    zvkTDescriptionTable table;
    // 1508 has no size record: it starts and ends where the next element starts.
    LoadTable(table, Describe({{STRUCT_MARKER_DATA, 3, {3003, 1508, 4, 3008, 5}}}));
    ASSERT_TRUE(table.SelectStruct(3, STRUCT_MARKER_DATA, 0));
    EXPECT_EQ(table.GetTypeSizeInBits(1508, 0), 0u);
    // 3003 takes bits 0 to 31. Both 1508, of size zero, and type 4 start at bit 32, and the search
    // returns 1508, the earlier of the two. Then 4 runs to bit 48, 3008 runs 8000 bits to 8048,
    // and 5 ends at 8064.
    EXPECT_EQ(table.FindTypeAtBitOffset(32), (TDescriptionPair{1508, 0}));
    EXPECT_EQ(table.FindTypeAtBitOffset(0), (TDescriptionPair{3003, 0}));

    struct Row
    {
        const char *what;
        uint64_t offset;
        uint64_t end;
        TDescriptionPair found;
        uint64_t offsetAfter;
    };
    // A hit moves offset to the element's start. A start is found only if it lies less than 32
    // bits ahead and before end: from 8017 the search reaches 8048, from 8016 it does not, and an
    // end of 48 excludes a start at 48. A miss leaves offset unchanged.
    const Row rows[] = {
        {"element five bits ahead", 27, 100, {1508, 0}, 32},
        {"element exactly there", 48, 100, {3008, 0}, 48},
        {"window of 32 reaches the last start", 8048 - 31, 9000, {5, 0}, 8048},
        {"next start 32 away", 8048 - 32, 9000, {-1, 0}, 8048 - 32},
        {"end before the next start", 40, 48, {-1, 0}, 40},
        {"past the last element", 8064, 9000, {-1, 0}, 8064},
    };
    for (const Row &row : rows)
    {
        uint64_t offset = row.offset;
        EXPECT_EQ(table.FindTypeFromBitOffset(offset, row.end), row.found) << row.what;
        EXPECT_EQ(offset, row.offsetAfter) << row.what;
    }

    EXPECT_TRUE(table.NoTypeStartsBetween(32, 48)) << "starts at the offset or the end do not count";
    EXPECT_FALSE(table.NoTypeStartsBetween(32, 49));
    EXPECT_FALSE(table.NoTypeStartsBetween(0, 33));
    // Type 5 starts at 8048 itself, which does not count, and nothing starts after it.
    EXPECT_TRUE(table.NoTypeStartsBetween(8048, 100000));
}

TEST_P(DescriptionTable, FillersAndTypeLists)
{
    zvkTDescriptionTable table;
    // Filler ids are 3000 to 3009 with sub id 0 only. They are recognised before any description
    // is loaded.
    for (int32_t id = 3000; id <= 3009; ++id)
        EXPECT_TRUE(table.IsFillerType(id, 0)) << id;
    EXPECT_FALSE(table.IsFillerType(2999, 0));
    EXPECT_FALSE(table.IsFillerType(3010, 0));
    EXPECT_FALSE(table.IsFillerType(3000, 1));

    LoadTable(table, Rv7702HeadDescription());
    std::vector<TDescriptionPair> types;
    // A struct that is absent gives false and adds nothing to the list.
    EXPECT_FALSE(table.GetStructTypes(types, 2, STRUCT_MARKER_DATA, 0));
    EXPECT_TRUE(types.empty());
    // Elements come in struct order with fillers left out. The repeated 242 appears twice.
    EXPECT_TRUE(table.GetMarkerTypes(types, STRUCT_MARKER_DATA));
    EXPECT_EQ(TypeIds(types), (std::vector<int32_t>{1500, 1501, 1502, 1503, 1600, 1601, 1602, 1603, 4, 5, 6, 1,
                                                     2, 3, 242, 242, 243}));
    EXPECT_EQ(table.CurrentStructNumber(), 4) << "the cursor ends on the last struct visited";
}

TEST_P(DescriptionTable, AssignCopiesLayoutNotDataOrCursor)
{
    zvkTDescriptionTable source;
    LoadTable(source, Kx4105Description());
    source.SelectMarker(STRUCT_MARKER_DATA, true);

    zvkTDescriptionTable copy;
    LoadTable(copy, Rv7702HeadDescription());
    ASSERT_TRUE(copy.SelectStruct(4, STRUCT_MARKER_DATA, 0));
    copy.SetDataSize(5);

    // A null source returns false, and the 5 bytes of data stay.
    EXPECT_FALSE(copy.Assign(nullptr));
    EXPECT_EQ(copy.GetDataSize(), 5u) << "a null source changes nothing";

    // Only the layout comes over. The data drops to zero bytes, the struct mode and the number 4
    // stay although the source was in marker mode, and the source's markers and size records now
    // answer, so 3008 is 8000 bits.
    EXPECT_TRUE(copy.Assign(&source));
    EXPECT_EQ(copy.GetDataSize(), 0u);
    EXPECT_EQ(copy.Entries(), source.Entries());
    EXPECT_FALSE(copy.IsAutoSelect());
    EXPECT_EQ(copy.CurrentStructNumber(), 4);
    EXPECT_EQ(copy.GetMarkerSizeInBytes(STRUCT_MARKER_DATA), 3);
    EXPECT_TRUE(copy.IsMarker(STRUCT_MARKER_JOURNAL, 0));
    EXPECT_EQ(copy.GetTypeSizeInBits(3008, 0), 8000u);

    // Clear drops the entries, the marker records and the size records, so 3008 falls back to size
    // 0.
    copy.Clear();
    EXPECT_TRUE(copy.Entries().empty());
    EXPECT_FALSE(copy.IsMarker(STRUCT_MARKER_DATA, 0));
    EXPECT_EQ(copy.GetTypeSizeInBits(3008, 0), 0u);
}

// Clear and Assign keep the cursor; a struct selected in a longer description
// then lies past the end of the new one and must show no elements rather than
// entries left behind in the old storage.
TEST_P(DescriptionTable, KeptCursorPastAShorterDescriptionSeesNoElements)
{
    zvkTDescriptionTable source;
    LoadTable(source, Describe({{STRUCT_MARKER_DATA, 3, {19}}}));

    zvkTDescriptionTable table;
    LoadTable(table, Rv7702HeadDescription());
    ASSERT_TRUE(table.SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0));
    // The selected struct starts at entry 3 or later.
    ASSERT_GE(table.CurrentEntryIndex(), 3);

    const auto expectNoElements = [&table](const char *after) {
        EXPECT_EQ(table.GetTypeIdAt(0), -1) << after;
        EXPECT_EQ(table.GetTypeCount(4, 0), 0) << after;
        EXPECT_EQ(table.FindTypeIndex(4, 0, 0), -1) << after;
        EXPECT_EQ(table.GetTypeBitOffset(3008, 0, 0), kNoBitOffset) << after;
        EXPECT_EQ(table.FindTypeAtBitOffset(0), (TDescriptionPair{-1, 0})) << after;
        EXPECT_EQ(table.GetCurrentStructEntryCount(), 1) << after;
    };
    ASSERT_TRUE(table.Assign(&source));
    expectNoElements("Assign");

    // The same description is loaded again, so the Clear case starts from the same cursor as the
    // Assign case.
    LoadTable(table, Rv7702HeadDescription());
    ASSERT_TRUE(table.SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0));
    table.Clear();
    expectNoElements("Clear");
}

TEST_P(DescriptionTable, SizesComeFromTheFirstMatchingRecord)
{
    zvkTDescriptionTable table;
    // No description, only size records. A size is matched by id and sub id together: (9000, 2)
    // has no record and gets 0. Ids 242 and 256 get sizes that none of these records supplies.
    LoadTable(table, {}, {{4, 0, 99}, {9000, 0, 12}, {9000, 1, 13}});
    EXPECT_EQ(table.GetTypeSizeInBits(4, 0), 16u) << "shared record first";
    EXPECT_EQ(table.GetTypeSizeInBits(242, 0), 32u);
    EXPECT_EQ(table.GetTypeSizeInBits(256, 0), 16u);
    EXPECT_EQ(table.GetTypeSizeInBits(9000, 0), 12u);
    EXPECT_EQ(table.GetTypeSizeInBits(9000, 1), 13u);
    EXPECT_EQ(table.GetTypeSizeInBits(9000, 2), 0u);
}

// Runs every case for false and for true, and IndexOrWalkName names each run.
INSTANTIATE_TEST_SUITE_P(IndexAndWalk, DescriptionTable, ::testing::Bool(), IndexOrWalkName);
