/*
 * Tests the global visual-type catalogue: an index by id and an index by name, built on demand,
 * and the lookups that answer by id or by exact name. The build functions are called from several
 * threads at once and again later, and the indexes must not grow. FindVisualTypeIn and
 * FindVisualTypeByNameIn take any sorted vector, which lets the search bounds be checked on empty,
 * one-record and two-record indexes. Groups form a separate table, and FindGroup walks forward
 * from the group it is called on.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "description/visual_types.h"
#include "platform/text_codec.h"

TEST(VisualIndexes, BuiltOnceFromManyThreads)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the results need no lock; they are read only after
    // all threads have joined.
    std::vector<const TDesciptionVisualType *> found(8, nullptr);
    for (std::size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([i, &found] {
            BuildVisualTypeIdIndex();
            BuildVisualTypeNameIndex();
            // The lookup comes straight after the builds, so a build that returned before its
            // index was usable would show up here as a null.
            found[i] = FindVisualType(4, 0);
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const TDesciptionVisualType *record : found)
    {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Key, "FastUA");
    }
    // A second call adds nothing.
    BuildVisualTypeIdIndex();
    BuildVisualTypeNameIndex();
    // 379 is the record count of each index; a second build that appended again would raise it.
    EXPECT_EQ(GlobalVisualTypesById().size(), 379u);
    EXPECT_EQ(GlobalVisualTypesByName().size(), 379u);
}

TEST(VisualIndexes, SortedAsDocumented)
{
    BuildVisualTypeIdIndex();
    BuildVisualTypeNameIndex();
    const auto &byId = GlobalVisualTypesById();
    for (std::size_t i = 1; i < byId.size(); ++i)
        EXPECT_LE(static_cast<std::uint32_t>(byId[i - 1].Id), static_cast<std::uint32_t>(byId[i].Id));
    const auto &byName = GlobalVisualTypesByName();
    EXPECT_EQ(byName.front().Name, "Cos A");
    EXPECT_EQ(byName.back().Name, "Частота,Гц");
    // The order is also the byte order of the single-byte Cyrillic code page
    // that device texts and files use.
    for (std::size_t i = 1; i < byName.size(); ++i)
    {
        // The order is strict, so no two records share a name, and std::string compares the UTF-8
        // bytes.
        EXPECT_LT(byName[i - 1].Name, byName[i].Name);
        EXPECT_LT(platform::Utf8ToCp1251(byName[i - 1].Name), platform::Utf8ToCp1251(byName[i].Name));
    }
}

TEST(VisualLookups, Cases)
{
    struct Row
    {
        const char *what;
        std::uint32_t id;
        std::uint32_t sub;
        const char *key; // null: not found
    };
    const Row rows[] = {
        {"integrated line voltage AB", 242, 0, "BigIntgrLinearUAB"},
        {"integrated line voltage BC has its own id", 258, 0, "BigIntgrLinearUBC"},
        {"record after the pair", 243, 0, "BigIntgrLinearUCA"},
        {"terminator is not indexed", 0, 0, nullptr},
        {"every sub id is 0", 1, 1, nullptr},
        {"lowest id", 1, 0, "FastIA"},
        {"highest id", 5215, 0, "ST_16"},
        {"id with no visual record", 3000, 0, nullptr},
        {"visual record without size", 1508, 0, "ТУ9"},
        {"above every id", 0xFFFFFFFFu, 0, nullptr},
    };
    for (const Row &row : rows)
    {
        // Each row asks with its own sub id; the row with sub id 1 expects null because no record
        // has a sub id other than 0.
        const TDesciptionVisualType *record = FindVisualType(row.id, row.sub);
        if (row.key == nullptr)
        {
            EXPECT_EQ(record, nullptr) << row.what;
            continue;
        }
        ASSERT_NE(record, nullptr) << row.what;
        EXPECT_EQ(record->Key, row.key) << row.what;
    }
}

TEST(VisualLookups, ByNameKeepsEveryByte)
{
    const TDesciptionVisualType *plain = FindVisualTypeByName("Мгн. активная мощность Сум.,Вт");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Id, 7);
    // Two trailing blanks make a different name, which belongs to record 120, while one blank
    // matches no record: the lookup compares every byte and trims nothing.
    const TDesciptionVisualType *blanks = FindVisualTypeByName("Мгн. активная мощность Сум.,Вт  ");
    ASSERT_NE(blanks, nullptr);
    EXPECT_EQ(blanks->Id, 120);
    EXPECT_EQ(FindVisualTypeByName("Мгн. активная мощность Сум.,Вт "), nullptr);

    ASSERT_NE(FindVisualTypeByName("Cos A"), nullptr);
    EXPECT_EQ(FindVisualTypeByName("Cos A")->Id, 252);
    ASSERT_NE(FindVisualTypeByName("Частота,Гц"), nullptr);
    EXPECT_EQ(FindVisualTypeByName("Частота,Гц")->Id, 45);
    // A Cyrillic С in place of the Latin C of "ТC1" is another text.
    EXPECT_EQ(FindVisualTypeByName("ТС1"), nullptr);
    ASSERT_NE(FindVisualTypeByName("ТC1"), nullptr);
    EXPECT_EQ(FindVisualTypeByName("ТC1")->Id, 1700);
    // Neither an empty name nor the terminator's text is found, so the terminating record is not
    // in the name index.
    EXPECT_EQ(FindVisualTypeByName(""), nullptr);
    EXPECT_EQ(FindVisualTypeByName("END_OF_VISUAL_TYPE"), nullptr);
}

TEST(VisualLookups, NameByIdLeavesTheTextAloneWhenMissing)
{
    std::string name = "unchanged";
    // The name is written only when the id has a record; on a miss the function returns false and
    // leaves the argument as it was.
    EXPECT_TRUE(GetVisualTypeName(1508, name));
    EXPECT_EQ(name, "ТУ9");
    name = "unchanged";
    EXPECT_FALSE(GetVisualTypeName(3000, name));
    EXPECT_EQ(name, "unchanged");
}

// Small indexes: a key below, between or above the records ends the search.
TEST(VisualLookups, SearchesEndOnTinyIndexes)
{
    TDesciptionVisualType a;
    a.Id = 10;
    a.Name = "b";
    TDesciptionVisualType b;
    b.Id = 20;
    b.Name = "d";
    // The empty, one-record and two-record vectors test keys below the first record, between two
    // records, equal to each record and past the last one.
    const std::vector<std::vector<TDesciptionVisualType>> indexes = {{}, {a}, {a, b}};
    for (const auto &index : indexes)
    {
        for (std::uint32_t id : {5u, 10u, 15u, 20u, 25u})
        {
            const TDesciptionVisualType *byId = FindVisualTypeIn(index, id, 0);
            // An id is present only when the index holds its record: 10 in both non-empty indexes,
            // and 20 only in the two-record one.
            const bool present = (id == 10 && !index.empty()) || (id == 20 && index.size() == 2);
            EXPECT_EQ(byId != nullptr, present) << index.size() << " records, id " << id;
        }
        for (std::string_view name : {"a", "b", "c", "d", "e"})
        {
            const TDesciptionVisualType *byName = FindVisualTypeByNameIn(index, name);
            const bool present = (name == "b" && !index.empty()) || (name == "d" && index.size() == 2);
            EXPECT_EQ(byName != nullptr, present) << index.size() << " records, name " << name;
        }
    }
}

TEST(VisualGroups, Lookups)
{
    const TDesciptionVisualGroup *other = FindVisualGroup(10003);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Name, "Другие");
    EXPECT_EQ(other->ParentId, 10002);

    const TDesciptionVisualGroup *head = FindVisualGroup(-1);
    // Id -1 returns the table's first group itself, which is checked by comparing addresses.
    EXPECT_EQ(head, &GlobalDesciptionVisualGroups.front());
    EXPECT_EQ(FindVisualGroup(24), nullptr);
    EXPECT_EQ(FindVisualGroup(-2), nullptr);

    // A walk starts where it is called: group 3 lies before group 1 in the
    // table, so starting at group 1 does not find it.
    const TDesciptionVisualGroup *instant = FindVisualGroup(1);
    ASSERT_NE(instant, nullptr);
    EXPECT_EQ(instant->FindGroup(3), nullptr);
    // Group 19 lies after group 1, so the walk from group 1 reaches it; its name keeps its two
    // trailing blanks.
    EXPECT_EQ(instant->FindGroup(19)->Name, "Время  ");

    // A copy outside the table only knows itself.
    const TDesciptionVisualGroup copy = *instant;
    // The copy matches its own id and returns its own address, but it finds nothing past itself,
    // so group 19 is not reached.
    EXPECT_EQ(copy.FindGroup(1), &copy);
    EXPECT_EQ(copy.FindGroup(19), nullptr);
}
