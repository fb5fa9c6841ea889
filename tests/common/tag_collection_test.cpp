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
