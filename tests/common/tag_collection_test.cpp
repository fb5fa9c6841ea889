#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/tag_collection.h"

namespace {

// (kind, code, count) of every item, in list order.
std::vector<std::tuple<int32_t, uint32_t, int64_t>> Contents(const zvkTTagCollection &tags)
{
    std::vector<std::tuple<int32_t, uint32_t, int64_t>> result;
    for (const zvkTTagItem &item : tags.Snapshot())
        result.emplace_back(item.Kind, item.Code, item.Count);
    return result;
}

} // namespace

TEST(TagCollection, AddCountsPerKindAndCodeAndDropsTheSubCode)
{
    zvkTTagCollection tags;
    tags.Add(25, 0, 0);
    tags.Add(25, 0, 0);
    tags.Add(25, 0, 0);
    tags.Add(25, 7, 0);
    tags.Add(5, 0, 1);
    tags.Add(5, 0, 0);
    using Row = std::tuple<int32_t, uint32_t, int64_t>;
    EXPECT_EQ(Contents(tags), (std::vector<Row>{{0, 25, 4}, {1, 5, 1}, {0, 5, 1}}));
    for (const zvkTTagItem &item : tags.Snapshot()) {
        EXPECT_EQ(item.Sub, 0u);
        EXPECT_EQ(item.Spare1, 0u);
        EXPECT_EQ(item.Spare2, 0u);
    }
    EXPECT_EQ(tags.GetCount(25, 99, 0), 4u);
    EXPECT_EQ(tags.GetCount(26, 0, 0), 0u);
    EXPECT_FALSE(tags.Erase(26, 0, 0));
    EXPECT_EQ(tags.ItemCount(), 3u);
    EXPECT_TRUE(tags.Erase(5, 0, 1));
    EXPECT_EQ(tags.ItemCount(), 2u);
    zvkTTagCollection::Position p;
    EXPECT_FALSE(tags.Find(p, 5, 0, 1));
    ASSERT_TRUE(tags.Find(p, 5, 3, 0));
    EXPECT_EQ(tags.ItemAt(p).Count, 1);
}

TEST(TagCollection, KindsAndIteration)
{
    zvkTTagCollection tags;
    zvkTTagCollection::Position p;
    EXPECT_FALSE(tags.First(p));
    EXPECT_FALSE(tags.FindKind(p, 0));

    tags.Add(1, 0, 0);
    tags.Add(2, 0, 1);
    tags.Add(3, 0, 0);
    tags.Add(4, 0, 1);
    EXPECT_EQ(tags.CountKind(0), 2u);
    EXPECT_EQ(tags.CountKind(1), 2u);
    EXPECT_EQ(tags.CountKind(3), 0u);
    ASSERT_TRUE(tags.FindKind(p, 1));
    EXPECT_EQ(tags.ItemAt(p).Code, 2u);

    // The counters list walks every item: First, then FindNextCounted and a step on.
    std::vector<uint32_t> seen;
    ASSERT_TRUE(tags.First(p));
    while (tags.FindNextCounted(p, kTagKindAny)) {
        seen.push_back(tags.ItemAt(p).Code);
        tags.Next(p);
    }
    EXPECT_TRUE(tags.IsEnd(p));
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 4}));

    // Kind 1 standing last is found from the first item.
    zvkTTagCollection last;
    last.Add(1, 0, 0);
    last.Add(9, 0, 1);
    ASSERT_TRUE(last.First(p));
    ASSERT_TRUE(last.FindNextCounted(p, 1));
    EXPECT_EQ(last.ItemAt(p).Code, 9u);

    EXPECT_TRUE(tags.EraseKind(0));
    using Row = std::tuple<int32_t, uint32_t, int64_t>;
    EXPECT_EQ(Contents(tags), (std::vector<Row>{{1, 2, 1}, {1, 4, 1}}));
    EXPECT_TRUE(tags.Clear());
    EXPECT_EQ(tags.ItemCount(), 0u);
}

TEST(TagCollection, CountIsSixtyFourBitsAndGetCountGivesTheLowHalf)
{
    zvkTTagCollection tags;
    tags.Add(22, 0, 0);
    // Counting up to 2^32 one by one would take minutes: put the item just
    // below the boundary by hand.
    zvkTTagCollection::Position p;
    ASSERT_TRUE(tags.Find(p, 22, 0, 0));
    const_cast<zvkTTagItem &>(*p).Count = 0xFFFFFFFFll;
    tags.Add(22, 0, 0);
    tags.Add(22, 0, 0);
    EXPECT_EQ(tags.GetCount64(22, 0, 0), 0x100000001ll);
    EXPECT_EQ(tags.GetCount(22, 0, 0), 1u);
    zvkTTagCollection copy(tags);
    EXPECT_EQ(copy.GetCount64(22, 0, 0), 0x100000001ll);
}

// Workers add while the user interface walks the list and reads counts.
TEST(TagCollection, ConcurrentAddAndRead)
{
    zvkTTagCollection tags;
    constexpr int kWorkers = 8;
    constexpr int kAddsEach = 20000;
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};

    std::thread reader([&] {
        int64_t lastTotal = 0;
        do {
            int64_t total = 0;
            zvkTTagCollection::Position p;
            if (tags.First(p)) {
                while (tags.FindNextCounted(p, kTagKindAny)) {
                    const zvkTTagItem item = tags.ItemAt(p);
                    EXPECT_GT(item.Count, 0);
                    total += item.Count;
                    tags.Next(p);
                }
            }
            // Counts only grow, so each pass sees at least what the last one saw.
            EXPECT_GE(total, lastTotal);
            lastTotal = total;
            tags.GetCount(3, 0, 0);
            tags.CountKind(1);
            ++reads;
        } while (!done);
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&tags, w] {
            for (int i = 0; i < kAddsEach; ++i)
                tags.Add(static_cast<uint32_t>(i % 5), 0, w % 2);
        });
    }
    for (auto &t : workers)
        t.join();
    done = true;
    reader.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(tags.ItemCount(), 10u);
    for (int32_t kind : {0, 1})
        for (uint32_t code = 0; code < 5; ++code)
            EXPECT_EQ(tags.GetCount64(code, 0, kind), kWorkers / 2 * kAddsEach / 5) << kind << "/" << code;
}

// The counters tell how often, not which came first since a moment: the
// errors are also kept in the order recorded, packet counts left out, the
// latest of them when there are more than kept, whatever the counters'
// erasing did.
TEST(TagCollection, ErrorsAreKeptInTheOrderRecorded)
{
    zvkTTagCollection tags;
    tags.Add(4004, 0, kTagKindProgram); // before the moment noted
    const uint64_t since = tags.ErrorsRecorded();
    for (const auto &[code, kind] : std::vector<std::pair<uint32_t, int32_t>>{
             {22, kTagKindProgram}, {23, kTagKindProgram}, {24, kTagKindProgram}, {110, kTagKindSystem},
             {4004, kTagKindProgram}, {23, kTagKindProgram}})
        tags.Add(code, 0, kind);
    using Row = std::pair<int32_t, uint32_t>;
    const auto rows = [&](uint64_t from) {
        std::vector<Row> result;
        for (const zvkTTagItem &error : tags.ErrorsSince(from))
            result.emplace_back(error.Kind, error.Code);
        return result;
    };
    EXPECT_EQ(rows(since), (std::vector<Row>{{0, 23}, {1, 110}, {0, 4004}, {0, 23}}));
    EXPECT_EQ(Contents(tags).front(), std::make_tuple(0, 4004u, int64_t{2})) << "the counters keep first-met order";
    EXPECT_TRUE(rows(tags.ErrorsRecorded()).empty());

    tags.Clear();
    EXPECT_EQ(rows(since).size(), 4u) << "erasing counters keeps the order";
    const zvkTTagCollection copy = tags;
    EXPECT_EQ(copy.ErrorsSince(since).size(), 4u);

    const uint64_t flood = tags.ErrorsRecorded();
    for (uint32_t i = 0; i < zvkTTagCollection::kRecentErrors + 10; ++i)
        tags.Add(1000 + i, 0, kTagKindProgram);
    const std::vector<Row> kept = rows(flood);
    ASSERT_EQ(kept.size(), zvkTTagCollection::kRecentErrors);
    EXPECT_EQ(kept.front(), (Row{0, 1010})) << "the latest are kept";
}
