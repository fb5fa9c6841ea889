/*
 * Checks each model's static description, a flat array of type pairs in which a marker pair and a
 * struct-number pair open each struct. ParseStructs cuts an array into structs the way the test
 * expects a description table to, and LoadTable builds a real table from it, so the parameterized
 * test can compare the two views with the hand-written geometry in Cases. The other tests check
 * four things: that the model list holds seventeen distinct descriptions and each has a case, that
 * device 5's firmware version picks its layout, that chosen values sit at fixed bit offsets, and
 * that look-alike or shared keys resolve to their own ids.
 */
#include "devices/descriptions/model_descriptions.h"

#include "description/description_table.h"
#include "description/header_tables.h"
#include "description/visual_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Used as a Bits value, it makes the size check at the end of the layout test be skipped for that
// struct; only the two Protocol101 cases use it.
constexpr int64_t kFromCatalogue = -1; // sizes of the IEC 60870-5-101 descriptions come from the catalogue

// One expected struct. Elements counts only the type pairs after the marker and number pairs, and
// Bits is compared with the table's struct size.
struct ExpectedStruct
{
    int32_t Marker;
    int32_t Number;
    size_t Elements;
    int64_t Bits;
};

// One model's expected layout. Pairs is the whole array length, markers and numbers included, so
// it equals the sum of Elements plus two per struct. For ModbusDevice5Firmware30 that is
// 12+16+67+123+16+8+4+3 = 249 elements, plus 8×2 = 265, which holds for every case below.
struct DescriptionCase
{
    const char *Name;
    const TStaticDescription &(*Get)();
    size_t Pairs;
    std::vector<ExpectedStruct> Structs;
};

// Found by argument-dependent lookup, so a failing parameterized test prints the case's name
// rather than its raw bytes.
void PrintTo(const DescriptionCase &c, std::ostream *os)
{
    *os << c.Name;
}

struct ParsedStruct
{
    int32_t Marker;
    int32_t Number;
    std::vector<int32_t> Types;
};

// A pair counts as a marker only with sub id 0. A marker type with any other sub id would be read
// as an ordinary element.
bool IsMarker(const TDescriptionPair &pair)
{
    return pair.SubId == 0 && (pair.TypeId == STRUCT_MARKER_DATA || pair.TypeId == STRUCT_MARKER_JOURNAL);
}

// Cuts a description into its structs the way a description table reads it; a
// trailing marker without a struct number ends the walk.
std::vector<ParsedStruct> ParseStructs(const TStaticDescription &description)
{
    // Pairs before the first marker are dropped, since the else branch needs an open struct. For
    // example, [M, 3, a, b, M, 4, c, M] gives {M, 3, [a, b]} and {M, 4, [c]}, and the last M is
    // ignored.
    std::vector<ParsedStruct> structs;
    for (size_t i = 0; i < description.Count; ++i) {
        const TDescriptionPair &pair = description.Pairs[i];
        if (IsMarker(pair)) {
            if (i + 1 >= description.Count)
                break;
            structs.push_back({pair.TypeId, description.Pairs[i + 1].TypeId, {}});
            // Steps over the number pair so it is not taken as the struct's first element.
            ++i;
        } else if (!structs.empty()) {
            structs.back().Types.push_back(pair.TypeId);
        }
    }
    return structs;
}

// Loads a description the way an application layer does.
std::unique_ptr<zvkTDescriptionTable> LoadTable(const TStaticDescription &description)
{
    // Two structs numbered 0 go in before the description. The size records go in last, so the
    // size and offset queries in the tests below have type sizes to add up.
    auto table = std::make_unique<zvkTDescriptionTable>();
    table->Clear();
    table->AddMarker(STRUCT_MARKER_DATA, 0);
    table->AddMarker(STRUCT_MARKER_JOURNAL, 0);
    table->AppendDescription(description.AsSpan());
    table->AddTypeSizes(GlobalTypeDesciptionSizes);
    return table;
}

// Linear search that returns the first struct matching both marker and number, or nullptr when
// none does.
const ParsedStruct *FindParsed(const std::vector<ParsedStruct> &structs, int32_t marker, int32_t number)
{
    for (const ParsedStruct &s : structs)
        if (s.Marker == marker && s.Number == number)
            return &s;
    return nullptr;
}

// Short names for the spot-check tables.
constexpr auto Am30 = &ModbusDevice5Firmware30Description;
constexpr auto Code6 = &ModbusDevice6Description;
constexpr auto Code4 = &ModbusDevice4_30Description;
constexpr auto Tp90 = &ModbusDevice0x21Description;
constexpr auto Kx4107 = &ModbusDevice4107Description;

// Per model: the pair count, then per struct in description order its marker, its
// number, its element count and its size in bits by the size records.
const std::vector<DescriptionCase> &Cases()
{
    // Built once on first call and shared by the parameterized instantiation and the coverage
    // test. Because of that sharing, the addresses returned by Get can be compared.
    static const std::vector<DescriptionCase> cases = {
        {"ModbusDevice5Firmware30", ModbusDevice5Firmware30Description, 265,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 123, 13728},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32}}},
        {"ModbusDevice5Firmware29", ModbusDevice5Firmware29Description, 261,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 119, 13664},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32}}},
        {"ModbusDevice5Firmware28", ModbusDevice5Firmware28Description, 257,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 115, 13600},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32}}},
        {"ModbusDevice5Firmware20To27", ModbusDevice5Firmware20To27Description, 257,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 115, 13600},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32}}},
        {"ModbusDevice5FirmwareBefore20", ModbusDevice5FirmwareBefore20Description, 209,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 67, 9424},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32}}},
        {"ModbusDevice6", ModbusDevice6Description, 242,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 70, 9424},
          {-2, 4, 118, 13600},
          {-2, 8, 16, 16}}},
        {"ModbusDevice4_30", ModbusDevice4_30Description, 188,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9376},
          {-2, 4, 67, 9376},
          {-2, 8, 16, 16}}},
        {"ModbusDevice18", ModbusDevice18Description, 269,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 115, 13600},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32},
          {-3, 15, 4, 128},
          {-3, 5, 4, 80}}},
        {"ModbusDevice0x17", ModbusDevice0x17Description, 14,
         {{-2, 3, 2, 0},
          {-2, 4, 3, 0},
          {-2, 5, 3, 0}}},
        {"ModbusDevice0x21", ModbusDevice0x21Description, 261,
         {{-2, 1, 12, 12},
          {-2, 2, 16, 16},
          {-2, 3, 67, 9424},
          {-2, 4, 119, 13664},
          {-2, 8, 16, 16},
          {-3, 4, 8, 128},
          {-3, 14, 4, 128},
          {-3, 16, 3, 32}}},
        {"ModbusDevice4105", ModbusDevice4105Description, 28,
         {{-2, 1, 8, 8},
          {-2, 8, 16, 16}}},
        {"ModbusDevice4107", ModbusDevice4107Description, 103,
         {{-2, 2, 16, 16},
          {-2, 3, 28, 8824},
          {-2, 4, 28, 8824},
          {-2, 8, 17, 17},
          {-3, 120, 4, 80}}},
        {"ModbusDevice4109", ModbusDevice4109Description, 71,
         {{-2, 1, 8, 8},
          {-2, 2, 8, 8},
          {-2, 4, 24, 8728},
          {-2, 8, 17, 17},
          {-3, 120, 4, 80}}},
        {"ModbusDevice4123", ModbusDevice4123Description, 3,
         {{-2, -16, 1, 16}}},
        {"ModbusDevice4136", ModbusDevice4136Description, 3,
         {{-2, -16, 1, 16}}},
        {"Protocol101Device5", Protocol101Device5Description, 135,
         {{-2, 1, 25, kFromCatalogue},
          {-2, 2, 25, kFromCatalogue},
          {-2, 3, 12, kFromCatalogue},
          {-2, 4, 28, kFromCatalogue},
          {-2, 17, 4, kFromCatalogue},
          {-2, 18, 2, kFromCatalogue},
          {-2, -256, 7, kFromCatalogue},
          {-3, 4, 7, kFromCatalogue},
          {-3, 14, 3, kFromCatalogue},
          {-3, 16, 2, kFromCatalogue}}},
        {"Protocol101Device0x21", Protocol101Device0x21Description, 68,
         {{-2, 1, 22, kFromCatalogue},
          {-2, 2, 22, kFromCatalogue},
          {-2, 3, 3, kFromCatalogue},
          {-2, 4, 3, kFromCatalogue},
          {-2, 5, 8, kFromCatalogue}}},
    };
    return cases;
}

class ModelDescriptionLayout : public testing::TestWithParam<DescriptionCase>
{
};

TEST_P(ModelDescriptionLayout, MatchesTheModelsRegisterAndJournalLayout)
{
    const DescriptionCase &expected = GetParam();
    const TStaticDescription &description = expected.Get();

    // The pointer and count are checked before the array is walked, so an empty description fails
    // here instead of being read past.
    ASSERT_NE(description.Pairs, nullptr);
    EXPECT_EQ(description.Count, expected.Pairs);
    ASSERT_GT(description.Count, 0u);
    // Since the first pair is a marker, ParseStructs drops nothing at the front.
    EXPECT_TRUE(IsMarker(description.Pairs[0])) << "a description starts with a marker";
    for (size_t i = 0; i < description.Count; ++i)
        EXPECT_EQ(description.Pairs[i].SubId, 0) << "pair " << i;

    const std::vector<ParsedStruct> structs = ParseStructs(description);
    // An ASSERT rather than an EXPECT, because the loop below indexes both vectors with the same
    // i.
    ASSERT_EQ(structs.size(), expected.Structs.size());
    const auto table = LoadTable(description);
    for (size_t i = 0; i < structs.size(); ++i) {
        SCOPED_TRACE("struct " + std::to_string(i));
        const ParsedStruct &actual = structs[i];
        const ExpectedStruct &want = expected.Structs[i];
        EXPECT_EQ(actual.Marker, want.Marker);
        EXPECT_EQ(actual.Number, want.Number);
        EXPECT_EQ(actual.Types.size(), want.Elements);
        EXPECT_FALSE(actual.Types.empty()) << "every struct has at least one element";

        // The same geometry as the description table sees it.
        EXPECT_EQ(table->GetStructCount(want.Number, want.Marker), 1u);
        // A negative entry would mean the table has no such struct. The entry count is one more
        // than the element count, so a struct of 12 elements has 13 entries.
        const int32_t entry = table->FindStruct(want.Number, want.Marker, 0);
        ASSERT_GE(entry, 0);
        EXPECT_EQ(table->GetStructEntryCount(entry), static_cast<int32_t>(want.Elements) + 1);
        // Struct sizes are checked only where the case gives a number, not the kFromCatalogue
        // sentinel.
        if (want.Bits != kFromCatalogue) {
            EXPECT_EQ(table->GetStructSizeInBits(want.Number, want.Marker, 0), static_cast<uint64_t>(want.Bits));
        }
    }
}

// Each model's Name becomes the suffix of its test name, so it must stay usable as a gtest name:
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllModels, ModelDescriptionLayout, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DescriptionCase> &info) {
                             return std::string(info.param.Name);
                         });

// Different array pointers and names rule out a description listed twice under another entry. The
// coverage loop then makes sure none of the seventeen lacks a layout case.
TEST(ModelDescriptions, ListHoldsEverySeventeenOnceAndEachHasACase)
{
    const auto all = AllModelDescriptions();
    ASSERT_EQ(all.size(), 17u);
    std::set<const TDescriptionPair *> arrays;
    std::set<std::string> names;
    for (const TStaticDescription *description : all) {
        ASSERT_NE(description, nullptr);
        arrays.insert(description->Pairs);
        names.insert(description->Name);
    }
    EXPECT_EQ(arrays.size(), 17u);
    EXPECT_EQ(names.size(), 17u);

    std::set<const TStaticDescription *> covered;
    for (const DescriptionCase &c : Cases())
        covered.insert(&c.Get());
    for (const TStaticDescription *description : all)
        EXPECT_TRUE(covered.count(description)) << description->Name;
}

TEST(ModelDescriptions, Device5FirmwareVersionChoosesTheLayout)
{
    struct Row
    {
        uint32_t Version;
        const TStaticDescription &(*Expected)();
    };
    // The rows sit on both sides of each boundary (19/20, 27/28), so a shifted range shows up.
    const Row rows[] = {
        {0, ModbusDevice5FirmwareBefore20Description},
        {19, ModbusDevice5FirmwareBefore20Description},
        {20, ModbusDevice5Firmware20To27Description},
        {27, ModbusDevice5Firmware20To27Description},
        {28, ModbusDevice5Firmware28Description},
        {29, ModbusDevice5Firmware29Description},
        {30, ModbusDevice5Firmware30Description},
        {31, ModbusDevice5Firmware30Description},
        {0xFFFFFFFFu, ModbusDevice5Firmware30Description}, // compared unsigned: never "before 20"
    };
    // Compares addresses, so the same static description must be returned, not just an equal one.
    for (const Row &row : rows)
        EXPECT_EQ(&ModbusDevice5DescriptionForFirmware(row.Version), &row.Expected()) << "version " << row.Version;
}

// Where a model lacks a value, a filler of the same size keeps every later value at
// the register it has on the RV7702-AM; the code-4 model keeps one register where
// the others keep four for the latched time, so its later latched values move.
TEST(ModelDescriptions, ValuesSitAtTheirRegisterOffsets)
{
    struct Row
    {
        const char *Name;
        const TStaticDescription &(*Get)();
        int32_t Struct;
        int32_t Type;
        uint64_t BitOffset;
    };
    // Offsets are in bits, at 16 per register. 8192 is 512 registers and 12288 is 768. Code 4's
    // setpoints at 9328 lie 48 bits, or three registers, before the 9376 of the others, and its TU
    // lock follows 32 bits later at 9360.
    const Row rows[] = {
        {"current UA after the 512 skipped registers", Am30, STRUCT_INPUT_REGISTERS, 4, 8192},
        {"latched UA likewise", Am30, STRUCT_HOLDING_REGISTERS, 3304, 8192},
        {"code 6 current UA", Code6, STRUCT_INPUT_REGISTERS, 4, 8192},
        {"code 4 current UA", Code4, STRUCT_INPUT_REGISTERS, 4, 8192},
        {"TP90 current UA", Tp90, STRUCT_INPUT_REGISTERS, 4, 8192},
        {"first precise value", Am30, STRUCT_INPUT_REGISTERS, 201, 12288},
        {"last power factor", Am30, STRUCT_INPUT_REGISTERS, 255, 13712},
        {"latched setpoints", Am30, STRUCT_HOLDING_REGISTERS, 3399, 9376},
        {"code 6 latched setpoints behind the time filler", Code6, STRUCT_HOLDING_REGISTERS, 3399, 9376},
        {"code 4 latched setpoints", Code4, STRUCT_HOLDING_REGISTERS, 3399, 9328},
        {"code 4 latched TU lock", Code4, STRUCT_HOLDING_REGISTERS, 3400, 9360},
        {"current setpoints, firmware 28", ModbusDevice5Firmware28Description, STRUCT_INPUT_REGISTERS, 107, 9376},
        {"code 6 current setpoints", Code6, STRUCT_INPUT_REGISTERS, 107, 9376},
        {"TS counter 1, firmware 29", ModbusDevice5Firmware29Description, STRUCT_INPUT_REGISTERS, 105, 9248},
        {"TP90 TS counter 1 behind the energy fillers", Tp90, STRUCT_INPUT_REGISTERS, 105, 9248},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        // Each row builds a fresh table, so a struct selected for one row cannot carry over into
        // the next.
        const auto table = LoadTable(row.Get());
        // The offset below is measured inside the struct selected here, which must be found under
        // the data marker first.
        ASSERT_TRUE(table->SelectStruct(row.Struct, STRUCT_MARKER_DATA, 0));
        EXPECT_EQ(table->GetTypeBitOffset(row.Type, 0, 0), row.BitOffset);
    }
}

// Keys that mix look-alike letters or that several ids share must have been taken
// by id, not by how they look: check the ids at the places that use them.
TEST(ModelDescriptions, LookAlikeAndSharedKeysHaveTheirOwnIds)
{
    struct Row
    {
        const char *Name;
        const TStaticDescription &(*Get)();
        int32_t Marker;
        int32_t Struct;
        size_t Element;
        int32_t Type;
    };
    // Element is a zero-based index into the types after the struct number, as ParseStructs
    // collects them.
    const Row rows[] = {
        {"TC1, Cyrillic T and Latin C", Am30, STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS, 0, 1700},
        {"latched TC1", Am30, STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS, 8, 1800},
        {"TU1, all Cyrillic", Am30, STRUCT_MARKER_DATA, STRUCT_COILS, 0, 1500},
        {"coefficient checksum error", Am30, STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, 3, 81},
        {"setpoint checksum error", Am30, STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, 4, 108},
        {"KX4107 coefficient checksum error", Kx4107, STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, 7, 81},
        {"latched active power B", Am30, STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, 13, 3309},
        {"latched active power C, same key", Am30, STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, 14, 3310},
        {"latched time", Am30, STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, 63, 3385},
        {"current time", Am30, STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, 63, 92},
        {"precise line voltage AB", Am30, STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, 108, 242},
        {"precise line voltage BC, an id of its own", Am30, STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, 109, 258},
        {"KX4107 input states", Kx4107, STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, 13, 103},
        {"KX4107 input changes, same key", Kx4107, STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, 14, 90},
        {"IEC device time", Protocol101Device5Description, STRUCT_MARKER_DATA, -256, 0, 126},
        {"IEC integrated active power sum", Protocol101Device5Description, STRUCT_MARKER_DATA, 2, 22, 123},
        {"RV7702-B placeholder", ModbusDevice0x17Description, STRUCT_MARKER_DATA, 5, 2, 0},
        {"input-change record time", ModbusDevice4109Description, STRUCT_MARKER_JOURNAL, 120, 1, 118},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        const std::vector<ParsedStruct> structs = ParseStructs(row.Get());
        const ParsedStruct *block = FindParsed(structs, row.Marker, row.Struct);
        ASSERT_NE(block, nullptr);
        // The bound is asserted first, so a short struct fails rather than being read out of
        // range.
        ASSERT_LT(row.Element, block->Types.size());
        EXPECT_EQ(block->Types[row.Element], row.Type);
    }
}

// The keys as the type table spells them, byte by byte: the Cyrillic letters in
// UTF-8, the Latin ones plain.
TEST(ModelDescriptions, LookAlikeKeysBelongToTheIdsTheLayoutsUse)
{
    struct Row
    {
        int32_t Type;
        std::string_view Key;
    };
    // Each key is compared as raw bytes, so a key spelled with the same-looking letters from the
    // other alphabet does not match.
    const Row rows[] = {
        {1700, "\xD0\xA2" "C1"},                      // Cyrillic Te, Latin C
        {1807, "\xD0\xA4\xD0\xB8\xD0\xBA\xD1\x81. \xD0\xA2" "C8"}, // "Фикс. ", then as above
        {1500, "\xD0\xA2\xD0\xA3" "1"},              // all Cyrillic
        {81, "Err\xD0\xA1" "RCCoff"},                  // Cyrillic Es
        {108, "Err\xD0\xA1" "RCSet"},
        {74, "ErrCRC"},                                 // all Latin
        {3385, "Time"},                                 // shared with 92
        {92, "Time"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Type);
        // Looks up sub id 0 only. A missing record stops the row before its Key is read.
        const TDesciptionVisualType *record = FindVisualType(static_cast<uint32_t>(row.Type), 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Key, row.Key);
    }
}

} // namespace
