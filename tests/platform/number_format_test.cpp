/*
 * Tests the number formatting under a Russian locale, whose decimal separator is a comma.
 * FormatFixed and FormatPrintf must still write a point, and ParseDouble must read only a point.
 * The fixture switches the process locale in SetUp, skips when that locale is not installed, and
 * restores the previous locale in TearDown.
 */
#include "platform/number_format.h"
#include "support/prerequisites.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

using platform::FormatFixed;
using platform::FormatPrintf;
using platform::ParseDouble;

namespace {

// Runs the test body under the Russian locale, whose decimal separator is a comma.
class RussianLocale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Copied into a string because the text that setlocale returns may be overwritten by its
        // next call.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
            SKIP_FOR_MISSING("locale ru_RU.UTF-8 is not installed (scripts/deps.sh generates it)");
        char probe[32];
        std::snprintf(probe, sizeof probe, "%.1f", 2.5);
        // Confirms that the C library really formats with a comma, so that a point in the results
        // shows the functions ignore the locale.
        ASSERT_STREQ(probe, "2,5") << "the locale must really use a comma for the test to mean anything";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

private:
    std::string previous_;
};

} // namespace

TEST_F(RussianLocale, FormatFixedPrintsAPoint)
{
    struct Case
    {
        double value;
        int decimals;
        bool alwaysPoint;
        const char *expected;
    };
    // 1.23456 rounds to 1.235 at three decimals; alwaysPoint keeps the point when there are no
    // decimals; a negative decimal count prints like zero.
    const Case cases[] = {
        {25.0, 4, false, "25.0000"},
        {1.23456, 3, false, "1.235"},
        {-0.5, 1, false, "-0.5"},
        {2.0, 0, false, "2"},
        {2.0, 0, true, "2."},
        {1234567.891, 2, false, "1234567.89"}, // no thousands grouping either
        {3.0, -1, false, "3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals, c.alwaysPoint), c.expected) << c.expected;
}

TEST_F(RussianLocale, FormatPrintfAndParseDoubleIgnoreTheLocale)
{
    EXPECT_EQ(FormatPrintf("%.2f|%d|%s", 0.25, -7, "ТС"), "0.25|-7|ТС");
    // A field 300 wide, zero-padded, checks that long output comes back whole and still ends in a
    // point.
    const std::string longText = FormatPrintf("%0300.1f", 1.5);
    EXPECT_EQ(longText.size(), 300u);
    EXPECT_EQ(longText.substr(longText.size() - 3), "1.5");

    EXPECT_EQ(ParseDouble(" 2.5 "), 2.5);
    EXPECT_EQ(ParseDouble("-1e3"), -1000.0);
    EXPECT_EQ(ParseDouble("+4"), 4.0);
    // Whitespace around the number is accepted, but empty or blank text, a comma, trailing junk, a
    // doubled sign and letters are each refused.
    for (const char *bad : {"", " ", "2,5", "2.5x", "+-1", "abc"})
        EXPECT_FALSE(ParseDouble(bad).has_value()) << bad;
    // The process locale is left as it was.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");
}
