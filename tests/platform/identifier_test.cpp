/*
 * Tests Identifier: New gives distinct non-null values, and Null equals the default-constructed
 * one. The text form is uppercase hex in braced 8-4-4-4-12 groups; FromText also takes lowercase
 * and no braces, and refuses anything malformed. Ordering compares Bytes from the first byte.
 */
#include "platform/identifier.h"

#include <gtest/gtest.h>

#include <set>

using platform::Identifier;

TEST(Identifier, NewIdentifiersAreDistinctAndNotNull)
{
    std::set<Identifier> seen;
    for (int i = 0; i < 1000; ++i) {
        const Identifier id = Identifier::New();
        EXPECT_FALSE(id.IsNull());
        EXPECT_TRUE(seen.insert(id).second);
    }
    EXPECT_TRUE(Identifier::Null().IsNull());
    EXPECT_EQ(Identifier::Null(), Identifier{});
}

TEST(Identifier, TextFormRoundTrips)
{
    Identifier id;
    // Byte i is i*17, for example byte 10 is 170, which is 0xAA; this yields the digit pairs 00,
    // 11, … FF expected below.
    for (std::size_t i = 0; i < id.Bytes.size(); ++i)
        id.Bytes[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(id.ToText(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(Identifier::FromText(id.ToText()), id);
    EXPECT_EQ(Identifier::FromText("00112233-4455-6677-8899-aabbccddeeff"), id);

    const Identifier random = Identifier::New();
    EXPECT_EQ(Identifier::FromText(random.ToText()), random);
}

TEST(Identifier, MalformedTextIsRefused)
{
    // Refused in turn: empty text, empty braces, one hex digit short, a non-hex G, a missing dash,
    // and an opening brace with no closing one.
    for (const char *text : {"", "{}", "00112233-4455-6677-8899-AABBCCDDEEF",
                             "00112233-4455-6677-8899-AABBCCDDEEFG", "0011223304455-6677-8899-AABBCCDDEEFF",
                             "{00112233-4455-6677-8899-AABBCCDDEEFF"})
        EXPECT_FALSE(Identifier::FromText(text).has_value()) << text;
}

TEST(Identifier, OrderingFollowsTheBytes)
{
    Identifier a, b;
    a.Bytes[0] = 1;
    b.Bytes[15] = 1;
    // b has its 1 only in the last byte and a only in the first, so the first byte decides the
    // order.
    EXPECT_LT(b, a);
    EXPECT_NE(a, b);
}
