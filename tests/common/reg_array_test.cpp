/*
 * Tests TRegArray, an integer list stored in a settings section as numbered values plus a Count
 * value, and the parity mode list built on it. Load and save also refresh the global
 * ParityModeEnabled flags, so the fixture snapshots those flags and clears them after each test.
 * TempSettingsTest provides a settings file the tests can write directly, which lets them feed
 * stored lists with missing, out-of-range or malformed entries.
 */
#include "common/parity_mode_list.h"
#include "common/parity_modes.h"
#include "common/reg_array.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"

#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class RegArrayTest : public TempSettingsTest
{
protected:
    // Bound to the main store's parity list section, which comes fresh from TempSettingsTest.
    TRegArray list{GetMainRegistry(), std::string(Settings::ComPortParityModeListSection)};

    // Copies the four global flags into one array so each check compares them all at once.
    std::array<int, 4> Enabled() const
    {
        return {ParityModeEnabled[0].load(), ParityModeEnabled[1].load(), ParityModeEnabled[2].load(),
                ParityModeEnabled[3].load()};
    }
    // The flags are global, so clearing them keeps one test's state out of the next.
    void TearDown() override
    {
        for (auto &flag : ParityModeEnabled)
            flag = 0;
    }
};

} // namespace

TEST_F(RegArrayTest, AddCountItemAndClear)
{
    EXPECT_EQ(list.Count(), 0);
    // Reading past Count gives -1, also on an empty list.
    EXPECT_EQ(list.Item(0), -1);
    list.Add(2);
    // Add stores the value under its index as a name and raises Count; the -9 default shows that
    // both values really exist.
    EXPECT_EQ(GetMainRegistry()->ReadInteger("ComPortParityModeList", "0", -9), 2);
    EXPECT_EQ(GetMainRegistry()->ReadInteger("ComPortParityModeList", "Count", -9), 1);
    EXPECT_EQ(list.Item(0), 2);
    EXPECT_EQ(list.Item(1), -1);
    list.Add(3);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(1), 3);
    // The largest unsigned index still reads as beyond the list.
    EXPECT_EQ(list.Item(0xFFFFFFFFu), -1);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Item(0), -1);
    // The cleared list still exists, with its unnamed value, so it is not reset to
    // the default at the next start.
    EXPECT_TRUE(GetMainRegistry()->SectionExists("ComPortParityModeList"));
    // Clear leaves the section holding an unnamed value and Count, so the section is not treated
    // as missing.
    EXPECT_EQ(GetMainRegistry()->ReadSection("ComPortParityModeList"), (std::vector<std::string>{"", "Count"}));

    list.EraseSection();
    EXPECT_FALSE(GetMainRegistry()->SectionExists("ComPortParityModeList"));
}

TEST_F(RegArrayTest, AnItemBeyondTheStoredCountIsNotPartOfTheList)
{
    // Count is 1, so the second stored item is outside the list even though the file holds it.
    settings.WriteSettingsFile("[ComPortParityModeList]\nCount=1\n0=1\n1=3\n");
    EXPECT_EQ(list.Item(0), 1);
    EXPECT_EQ(list.Item(1), -1);
}

TEST(RegArrayWithoutStore, DoesNothingAndReadsEmpty)
{
    // Without a store every write does nothing and every read looks like an empty list.
    TRegArray list(nullptr, "ComPortParityModeList");
    list.Clear();
    list.Add(1);
    list.EraseSection();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Item(0), -1);
    EXPECT_TRUE(LoadParityModeList(list).empty());
}

TEST_F(RegArrayTest, AMissingParityListIsCreatedHoldingModeZero)
{
    // Preset so the test proves that loading rewrites all four flags, not only the ones it sets.
    ParityModeEnabled[2] = 1;
    EXPECT_EQ(LoadParityModeList(list), (std::vector<int>{0}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), 0);
    EXPECT_EQ(Enabled(), (std::array<int, 4>{1, 0, 0, 0}));
    EXPECT_TRUE(IsParityModeEnabled(0));
    EXPECT_FALSE(IsParityModeEnabled(2));
}

TEST_F(RegArrayTest, StoredParityModesAreLoadedAndValuesOutsideTheModesSkipped)
{
    struct Case
    {
        const char *name;
        const char *file;
        std::vector<int> modes;
        std::array<int, 4> enabled;
    };
    // Values outside 0 to 3 are skipped, missing or non-numeric items are skipped without ending
    // the load, and a Count larger than the stored items yields only what is there.
    const Case cases[] = {
        {"two modes", "[ComPortParityModeList]\nCount=2\n0=3\n1=1\n", {3, 1}, {0, 1, 0, 1}},
        {"out of range and negative", "[ComPortParityModeList]\nCount=4\n0=7\n1=2\n2=-1\n3=4\n", {2}, {0, 0, 1, 0}},
        {"missing item", "[ComPortParityModeList]\nCount=3\n0=1\n2=2\n", {1, 2}, {0, 1, 1, 0}},
        {"garbage item", "[ComPortParityModeList]\nCount=2\n0=x\n1=0\n", {0}, {1, 0, 0, 0}},
        {"cleared list stays empty", "[ComPortParityModeList]\n=0\nCount=0\n", {}, {0, 0, 0, 0}},
        {"huge count", "[ComPortParityModeList]\nCount=2147483647\n0=2\n", {2}, {0, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        settings.WriteSettingsFile(c.file);
        // Every flag starts at 1, so each expected array shows that loading cleared the unlisted
        // modes.
        for (auto &flag : ParityModeEnabled)
            flag = 1;
        EXPECT_EQ(LoadParityModeList(list), c.modes) << c.name;
        EXPECT_EQ(Enabled(), c.enabled) << c.name;
    }
    EXPECT_FALSE(IsParityModeEnabled(4));
    EXPECT_FALSE(IsParityModeEnabled(-1));
}

TEST_F(RegArrayTest, SavingTheCheckMarksRewritesTheListInAscendingOrder)
{
    std::array<bool, 4> checked{false, true, false, true};
    // Check marks become a list in ascending mode order: modes 1 and 3.
    SaveParityModeList(list, checked);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(0), 1);
    EXPECT_EQ(list.Item(1), 3);
    EXPECT_EQ(Enabled(), (std::array<int, 4>{0, 1, 0, 1}));

    std::array<bool, 4> none{};
    // With nothing checked, mode 0 is saved and also marked in the caller's array.
    SaveParityModeList(list, none);
    EXPECT_EQ(none, (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), 0);
    EXPECT_EQ(Enabled(), (std::array<int, 4>{1, 0, 0, 0}));

    std::array<bool, 4> all{true, true, true, true};
    SaveParityModeList(list, all);
    EXPECT_EQ(LoadParityModeList(list), (std::vector<int>{0, 1, 2, 3}));

    // Reset puts back the one-entry default list holding mode 0.
    ResetParityModeList(list);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), 0);
    EXPECT_EQ(Enabled(), (std::array<int, 4>{1, 0, 0, 0}));
}
