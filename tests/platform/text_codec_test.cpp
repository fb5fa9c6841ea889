/*
 * Checks conversion between UTF-8 and cp1251 in both directions: a round trip of Russian text,
 * fixed byte expectations, an embedded NUL and empty input pass through, and input that has no
 * counterpart on the other side turns into question marks.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

using platform::Cp1251ToUtf8;
using platform::Utf8ToCp1251;

TEST(TextCodec, RussianTextRoundTripsThroughCp1251)
{
    const std::string russian = "Журнал событий ТС: ёЁ №5, «Сброс»";
    const std::string cp1251 = Utf8ToCp1251(russian);
    // The 33 characters of the text take one byte each in cp1251, while UTF-8 spends two on each
    // Cyrillic letter, so the size shows each character was converted to a single byte.
    EXPECT_EQ(cp1251.size(), 33u); // one byte per character
    EXPECT_EQ(Cp1251ToUtf8(cp1251), russian);
}

TEST(TextCodec, KnownBytes)
{
    EXPECT_EQ(Utf8ToCp1251("Журнал"), "\xC6\xF3\xF0\xED\xE0\xEB");
    EXPECT_EQ(Cp1251ToUtf8("\xC6\xF3\xF0\xED\xE0\xEB"), "Журнал");
    // Built with an explicit length of 3 so the NUL stays inside; the conversion must work on the
    // whole string, not stop at the first zero byte.
    EXPECT_EQ(Cp1251ToUtf8(std::string("A\0B", 3)), std::string("A\0B", 3));
    EXPECT_EQ(Cp1251ToUtf8(""), "");
}

TEST(TextCodec, WhatCannotBeConvertedBecomesQuestionMarks)
{
    struct Case
    {
        const char *name;
        std::string input;
        std::string expected;
        bool toCp1251;
    };
    // Each bad character or broken sequence becomes exactly one question mark, for example
    // "ab\xD0" ends in a lead byte with nothing after it and gives "ab?".
    const Case cases[] = {
        {"character outside cp1251", "a漢b", "a?b", true},
        {"stray continuation byte", "a\x80z", "a?z", true},
        {"truncated sequence at the end", "ab\xD0", "ab?", true},
        {"lead byte without continuation", "a\xD0z", "a?z", true},
        {"byte undefined in cp1251", "x\x98y", "x?y", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.toCp1251 ? Utf8ToCp1251(c.input) : Cp1251ToUtf8(c.input), c.expected) << c.name;
}
