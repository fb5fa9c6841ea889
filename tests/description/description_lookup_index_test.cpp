// The lookups by type are answered from an index built on first use. These
// cases look every answer up once (so the index exists), change the layout,
// and compare every answer with those of a table that was handed the changed
// layout whole, under the same cursor.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/plain_text_exception.h"
#include "description/description_table.h"
#include "description/device_type_core.h"

namespace
{

using Change = std::function<void(zvkTDescriptionTable &)>;

// Two structs under the data marker, one under the journal marker; type 5
// twice in struct 3, type 6 without a size record (so of size zero), a
// filler between.
void LoadBase(zvkTDescriptionTable &table)
{
    table.AddMarker(STRUCT_MARKER_DATA, 0);
    table.AddMarker(STRUCT_MARKER_JOURNAL, 0);
    const std::vector<TTypeDesciptionSize> sizes{{4, 0, 8}, {5, 0, 16}, {7, 0, 3}, {3001, 0, 8}};
    table.AddTypeSizes(sizes);
    const std::vector<TDescriptionPair> pairs{
        {STRUCT_MARKER_DATA, 0},    {STRUCT_COILS, 0}, {7, 0}, {6, 0}, {4, 0},
        {STRUCT_MARKER_DATA, 0},    {STRUCT_HOLDING_REGISTERS, 0}, {5, 0}, {3001, 0}, {5, 0}, {4, 0},
        {STRUCT_MARKER_JOURNAL, 0}, {STRUCT_COILS, 0}, {4, 0}, {7, 0}};
    table.AppendDescription(pairs);
}

enum class Mode
{
    DataMarker,
    HoldingRegisters,
};

void SelectCursor(zvkTDescriptionTable &table, Mode mode)
{
    if (mode == Mode::DataMarker)
        table.SelectMarker(STRUCT_MARKER_DATA, true);
    else
        ASSERT_TRUE(table.SelectStruct(STRUCT_HOLDING_REGISTERS, STRUCT_MARKER_DATA, 0));
}

// Every by-type and by-offset answer, and the record written entry by entry.
std::string Answers(zvkTDescriptionTable &table)
{
    std::string text;
    auto add = [&text](auto value) { text += std::to_string(value) + ' '; };
    // -1 is no marker (it is the key that counts the marker entries); its
    // record is empty.
    for (std::int32_t marker : {STRUCT_MARKER_DATA, STRUCT_MARKER_JOURNAL, -1})
    {
        add(table.GetMarkerSizeInBits(marker));
        for (std::int32_t type = 3; type <= 8; ++type)
        {
            add(table.GetTypeCountInMarker(type, 0, marker));
            for (std::int64_t occurrence = 0; occurrence < 3; ++occurrence)
            {
                std::int32_t entry = 0;
                add(table.FindStructOfType(type, 0, marker, entry, occurrence));
                add(entry);
            }
        }
    }
    for (std::int32_t type = 3; type <= 8; ++type)
        for (std::int64_t occurrence = 0; occurrence < 3; ++occurrence)
        {
            add(table.GetTypeBitOffset(type, 0, occurrence));
            add(table.FindTypeIndex(type, 0, occurrence));
        }
    for (std::uint64_t offset = 0; offset < 48; ++offset)
    {
        std::uint64_t at = offset;
        add(table.FindEntryFromBitOffset(at, 48));
        add(at);
        add(table.FindTypeAtBitOffset(offset).TypeId);
        add(table.NoTypeStartsBetween(offset, offset + 5));
    }
    for (std::int64_t entry = 0; entry < static_cast<std::int64_t>(table.Entries().size()) + 1; ++entry)
        add(table.GetBitsFromEntry(entry) * 100 + static_cast<std::uint64_t>(table.GetStructEntryCount(entry)));
    add(table.GetCurrentStructEntryCount());

    table.SetDataSize(8);
    const std::vector<std::uint8_t> ones(8, 0xFF);
    for (std::int64_t entry = 0; entry < static_cast<std::int64_t>(table.Entries().size()); ++entry)
    {
        try
        {
            table.PutEntryBits(ones, 0, entry, 0);
            add(entry);
        }
        catch (const PlainTextException &)
        {
        }
    }
    for (std::uint8_t byte : table.DataBytes())
        add(byte);
    return text;
}

struct ChangeCase
{
    const char *Name;
    Change Apply;
};

std::vector<ChangeCase> Changes()
{
    return {
        {"another struct appended",
         [](zvkTDescriptionTable &t) {
             const std::vector<TDescriptionPair> more{{STRUCT_MARKER_DATA, 0}, {STRUCT_INPUT_REGISTERS, 0}, {8, 0}, {5, 0}};
             t.AddTypeSizes(std::vector<TTypeDesciptionSize>{{8, 0, 4}});
             t.AppendDescription(more);
         }},
        {"elements appended to the last struct",
         [](zvkTDescriptionTable &t) {
             const std::vector<TDescriptionPair> more{{5, 0}, {4, 0}};
             t.AppendDescription(more);
         }},
        {"a new marker splits a struct",
         [](zvkTDescriptionTable &t) { t.AddMarker(3001, 0); }},
        {"a size for a type that had none",
         [](zvkTDescriptionTable &t) { t.AddTypeSizes(std::vector<TTypeDesciptionSize>{{6, 0, 5}}); }},
        {"cleared; the cursor stays", [](zvkTDescriptionTable &t) { t.Clear(); }},
        {"cleared and refilled shorter; the cursor stays",
         [](zvkTDescriptionTable &t) {
             t.Clear();
             t.AddMarker(STRUCT_MARKER_DATA, 0);
             t.AddTypeSizes(std::vector<TTypeDesciptionSize>{{4, 0, 2}, {5, 0, 6}});
             const std::vector<TDescriptionPair> pairs{{STRUCT_MARKER_DATA, 0}, {STRUCT_COILS, 0}, {5, 0}, {4, 0}};
             t.AppendDescription(pairs);
         }},
        {"assigned another layout",
         [](zvkTDescriptionTable &t) {
             zvkTDescriptionTable other;
             other.AddMarker(STRUCT_MARKER_DATA, 0);
             other.AddMarker(STRUCT_MARKER_JOURNAL, 0);
             other.AddTypeSizes(std::vector<TTypeDesciptionSize>{{4, 0, 1}, {5, 0, 9}, {7, 0, 2}});
             const std::vector<TDescriptionPair> pairs{
                 {STRUCT_MARKER_DATA, 0}, {STRUCT_HOLDING_REGISTERS, 0}, {4, 0}, {7, 0}, {4, 0}, {5, 0},
                 {STRUCT_MARKER_JOURNAL, 0}, {STRUCT_COILS, 0}, {5, 0}};
             other.AppendDescription(pairs);
             t.Assign(&other);
         }},
    };
}

} // namespace

TEST(DescriptionLookupIndex, AnswersFollowEveryLayoutChange)
{
    for (Mode mode : {Mode::DataMarker, Mode::HoldingRegisters})
        for (const ChangeCase &change : Changes())
        {
            SCOPED_TRACE(std::string(change.Name) + (mode == Mode::DataMarker ? ", data marker" : ", struct 3"));
            zvkTDescriptionTable asked;
            LoadBase(asked);
            SelectCursor(asked, mode);
            const std::string before = Answers(asked);
            change.Apply(asked);

            // Selecting already looks things up, so the changed layout is
            // built apart, unasked, and handed over whole (Assign keeps the cursor).
            zvkTDescriptionTable changed;
            LoadBase(changed);
            change.Apply(changed);
            zvkTDescriptionTable fresh;
            LoadBase(fresh);
            SelectCursor(fresh, mode);
            fresh.Assign(&changed);

            const std::string after = Answers(asked);
            EXPECT_EQ(after, Answers(fresh));
            EXPECT_NE(after, before) << "the change must show in the answers";
        }
}

// The cursor is applied at every call, not kept in the index: switching
// between struct and marker mode over one index gives the answers of a table
// that never had an index for the other mode.
TEST(DescriptionLookupIndex, CursorChangesNeedNoRebuild)
{
    zvkTDescriptionTable table;
    LoadBase(table);
    SelectCursor(table, Mode::HoldingRegisters);
    const std::string structAnswers = Answers(table);
    SelectCursor(table, Mode::DataMarker);
    const std::string markerAnswers = Answers(table);
    ASSERT_NE(structAnswers, markerAnswers);

    zvkTDescriptionTable fresh;
    LoadBase(fresh);
    SelectCursor(fresh, Mode::DataMarker);
    EXPECT_EQ(markerAnswers, Answers(fresh));
    table.RestoreCursor();
    EXPECT_EQ(structAnswers, Answers(table));
}

// The walk (which a table bound to a catalogue core always takes) and the
// index give the same answers, before and after every change.
TEST(DescriptionLookupIndex, WalkAndIndexAgree)
{
    for (Mode mode : {Mode::DataMarker, Mode::HoldingRegisters})
        for (const ChangeCase &change : Changes())
        {
            SCOPED_TRACE(std::string(change.Name) + (mode == Mode::DataMarker ? ", data marker" : ", struct 3"));
            zvkTDescriptionTable indexed;
            zvkTDescriptionTable walked;
            walked.ForceWalk(true);
            for (zvkTDescriptionTable *table : {&indexed, &walked})
            {
                LoadBase(*table);
                SelectCursor(*table, mode);
            }
            EXPECT_EQ(Answers(walked), Answers(indexed));
            change.Apply(indexed);
            change.Apply(walked);
            EXPECT_TRUE(walked.IsWalkForced()) << "a change of layout keeps the switch";
            EXPECT_EQ(Answers(walked), Answers(indexed));
        }
}

// Switching the walk on and off over one table changes no answer.
TEST(DescriptionLookupIndex, SwitchingTheWalkChangesNoAnswer)
{
    zvkTDescriptionTable table;
    LoadBase(table);
    SelectCursor(table, Mode::DataMarker);
    const std::string indexed = Answers(table);
    table.ForceWalk(true);
    EXPECT_EQ(Answers(table), indexed);
    table.ForceWalk(false);
    EXPECT_EQ(Answers(table), indexed);
}

// A table bound to a catalogue core walks with the catalogue's sizes; it
// answers as an indexed table given those sizes as size records.
TEST(DescriptionLookupIndex, BoundCoreAnswersAsTheIndexWithItsSizes)
{
    ASSERT_TRUE(CreateGlobalTypeCatalogue());
    zvkTDeviceTypeCore &core = *GlobalTypeCatalogue();
    for (Mode mode : {Mode::DataMarker, Mode::HoldingRegisters})
    {
        zvkTDescriptionTable bound;
        LoadBase(bound);
        bound.SetTypeCore(&core);
        SelectCursor(bound, mode);

        zvkTDescriptionTable indexed;
        std::vector<TTypeDesciptionSize> sizes;
        for (const std::int32_t id : {1, 3, 4, 5, 6, 7, 8, 3001}) // struct numbers included: they are entries too
        {
            const zvkTDeviceType *entry = core.FindType(id, 0); // 7 is not in the catalogue: size 0
            sizes.emplace_back(id, 0, entry == nullptr ? 0 : static_cast<std::uint64_t>(entry->GetSizeInBits()));
        }
        indexed.AddTypeSizes(sizes); // ahead of the base records, so these win
        LoadBase(indexed);
        SelectCursor(indexed, mode);
        EXPECT_EQ(Answers(bound), Answers(indexed));
    }
}
