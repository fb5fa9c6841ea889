#include "devsim/iec101_personalities.h"

#include <gtest/gtest.h>

#include <algorithm>

using devsim::Bytes;

// The simulated models' answers as bytes: where the identification block
// keeps each field, and how the groups and spontaneous data are framed.

TEST(Iec101Personalities, IdentificationBlockLayout)
{
    const Bytes block = devsim::Iec101IdentificationBytes(
        {.Code = 33, .Variants = 0x31, .Version = 30, .Serial = 131073, .ProgramChecksum = 0x1A2B,
         .MetrologyChecksum = 0x11223344});
    const Bytes expected{0, 0, 0, 0, 33, 0x31, 0, 30, 0x01, 0x00, 0x02, 0x00,
                         0x2B, 0x1A, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(block, expected);

    devsim::Iec101Secondary secondary({.Address = 7});
    devsim::ApplyIec101Personality(secondary, {.Code = 18});
    // Group 16 activation: confirmation, the block in five bitstrings, termination.
    const Bytes activation{100, 1, 6, 7, 0, 0, 0, 36};
    ASSERT_TRUE(secondary.Process(devsim::ft12::VariableFrame(0x73, 7, activation)));
    ASSERT_EQ(secondary.Class2Pending(), 3u);
}

TEST(Iec101Personalities, GroupsAreSplitIntoAsdusTheLinkCarries)
{
    struct Case
    {
        std::uint8_t Code;
        int Group;
        std::size_t Objects;
        std::size_t Asdus;
    };
    for (const Case &c : {Case{5, 1, 25, 1}, Case{5, 4, 28, 3}, Case{5, 17, 4, 1}, Case{33, 3, 3, 1},
                          Case{33, 5, 8, 1}}) {
        SCOPED_TRACE(c.Group);
        const auto groups = devsim::Iec101ModelGroups(c.Code);
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.Group == c.Group; });
        ASSERT_NE(group, groups.end());
        const auto asdus = devsim::Iec101GroupAsdus(*group, 5);
        ASSERT_EQ(asdus.size(), c.Asdus);
        std::size_t objects = 0;
        for (const Bytes &asdu : asdus) {
            EXPECT_LE(asdu.size(), 253u - 1u);
            // Interrogated by its group (20 + group) or counter group (37 + group - 16).
            EXPECT_EQ(asdu[2], c.Group > 16 ? 37 + c.Group - 16 : 20 + c.Group);
            objects += asdu[1] & 0x7F;
        }
        EXPECT_EQ(objects, c.Objects);
    }
    EXPECT_TRUE(devsim::Iec101ModelGroups(18).empty());
}

TEST(Iec101Personalities, SpontaneousDataCarryBothTagKinds)
{
    devsim::Iec101Secondary secondary({.Address = 5});
    devsim::QueueIec101SpontaneousData(secondary);
    ASSERT_EQ(secondary.Class1Pending(), 2u);
    const auto reply = secondary.Process(devsim::ft12::FixedFrame(0x7A, 5));
    ASSERT_TRUE(reply);
    // Variable frame: 68 L L 68 C A, then the ASDU: type 12, one object at
    // 512, the value 2300, QDS, 12345 ms, minute 7.
    const Bytes asdu(reply->begin() + 6, reply->end() - 2);
    EXPECT_EQ(asdu, (Bytes{12, 1, 3, 5, 0, 0x00, 0x02, 0xFC, 0x08, 0, 0x39, 0x30, 7}));
    EXPECT_TRUE((*reply)[4] & 0x20) << "ACD: more class 1 data wait";
}
