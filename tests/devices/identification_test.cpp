/*
 * Tests the device identification helpers: the read request built from a read code, the reply
 * parser that fills seven texts by object id, and the two number parsers for those texts. Reply
 * builds reply data from a count and (id, text) pairs. Each reply case starts from sentinel texts,
 * so a text the parser leaves alone still shows its letter. CheckTexts runs one table through both
 * number parsers, once in the default locale and once under RussianLocale, where the parsers must
 * give the same answers.
 */
#include "devices/identification_reply.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Texts = std::array<std::string, kIdentificationObjectCount>;

// Switches the process to a Russian locale (comma as decimal separator) for
// the test's lifetime, the way a Russian desktop starts the program.
class RussianLocale
{
public:
    // Saves the current locale name and any LC_ALL environment value, then switches both to
    // ru_RU.UTF-8; available_ records whether setlocale accepted the name, so a test can skip on
    // systems without it.
    RussianLocale()
    {
        // Passing nullptr only queries the locale; the name is copied into a string because the
        // next setlocale call may overwrite the returned buffer.
        const char *old = std::setlocale(LC_ALL, nullptr);
        previous_ = old ? old : "C";
        const char *env = std::getenv("LC_ALL");
        hadEnv_ = env != nullptr;
        if (env)
            previousEnv_ = env;
        // Both the environment variable and the process locale are set, so code that reads either
        // one sees the Russian setting.
        setenv("LC_ALL", "ru_RU.UTF-8", 1);
        available_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    }
    // Restores the environment first and then the saved locale name, undoing the constructor's two
    // changes.
    ~RussianLocale()
    {
        if (hadEnv_)
            setenv("LC_ALL", previousEnv_.c_str(), 1);
        else
            unsetenv("LC_ALL");
        std::setlocale(LC_ALL, previous_.c_str());
    }
    bool Available() const { return available_; }

private:
    std::string previous_;
    std::string previousEnv_;
    bool hadEnv_ = false;
    bool available_ = false;
};

// Reply data as the protocol hands it over: MEI type, read code, conformity,
// more follows, next object, object count, then the objects.
std::vector<std::uint8_t> Reply(std::uint8_t count, const std::vector<std::pair<std::uint8_t, std::string>> &objects)
{
    std::vector<std::uint8_t> data{0x0E, 0x01, 0x81, 0x00, 0x00, count};
    for (const auto &[id, text] : objects) {
        data.push_back(id);
        // The length is cast to one byte, so each text stays under 256 bytes here.
        data.push_back(static_cast<std::uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

TEST(IdentificationRequest, BasicAndRegularReadCodes)
{
    EXPECT_EQ(DeviceIdentificationRequest(1), (std::array<std::uint8_t, 4>{0x2B, 0x0E, 0x01, 0x00}));
    // Read codes 2 and 7 both produce code 0x02; only 1 gives 0x01.
    EXPECT_EQ(DeviceIdentificationRequest(2), (std::array<std::uint8_t, 4>{0x2B, 0x0E, 0x02, 0x00}));
    EXPECT_EQ(DeviceIdentificationRequest(7), (std::array<std::uint8_t, 4>{0x2B, 0x0E, 0x02, 0x00}));
}

struct ReplyCase
{
    const char *Name;
    std::vector<std::uint8_t> Data;
    Texts Expected;
};

TEST(IdentificationReply, ObjectsLandInTheirTexts)
{
    // One letter per text, so an expected value shows exactly which texts a reply was meant to
    // leave alone.
    const Texts untouched{"v", "p", "r", "u", "n", "m", "a"};
    std::vector<std::uint8_t> truncated = Reply(3, {{0, "Vendor"}, {1, "4105"}, {2, "1.7"}});
    // Cutting the last byte leaves the third object's length byte promising more than remains, so
    // the revision keeps its sentinel "r".
    truncated.resize(truncated.size() - 1); // the revision lacks its last byte
    // Two non-ASCII bytes in a single-byte code page; the expected value shows the parser converts
    // them to UTF-8 rather than copying them.
    std::vector<std::uint8_t> cyrillic = Reply(1, {{0, std::string("\xCC\xCF", 2)}});
    const ReplyCase cases[] = {
        {"basic objects", Reply(3, {{0, "Vendor"}, {1, "4105"}, {2, "1.7"}}),
         {"Vendor", "4105", "1.7", "u", "n", "m", "a"}},
        {"empty object then the next right after its length",
         Reply(3, {{0, ""}, {1, "5"}, {2, "30"}}), {"", "5", "30", "u", "n", "m", "a"}},
        {"ids past 6 skipped", Reply(3, {{0x80, "private"}, {1, "18"}, {7, "x"}}),
         {"v", "18", "r", "u", "n", "m", "a"}},
        {"more objects announced than sent", Reply(5, {{1, "33"}}), {"v", "33", "r", "u", "n", "m", "a"}},
        {"an incomplete object is left out", truncated, {"Vendor", "4105", "r", "u", "n", "m", "a"}},
        {"header only", {0x0E, 0x01, 0x81, 0x00, 0x00}, untouched},
        {"no data", {}, untouched},
        {"cp1251 text", cyrillic, {"МП", "p", "r", "u", "n", "m", "a"}},
    };
    for (const ReplyCase &c : cases) {
        Texts texts = untouched;
        ParseDeviceIdentificationReply(c.Data, texts);
        EXPECT_EQ(texts, c.Expected) << c.Name;
    }
}

// Code is what ParseDeviceCodeText must return and Version what ParseFirmwareVersionText must
// return. "1.7" has no code but version 1, "-3.9" gives -3 (the fraction is dropped toward zero),
// and "2147483648" is refused by both, even though the code is 64-bit.
struct TextCase
{
    const char *Text;
    std::optional<std::int64_t> Code;
    std::optional<std::int32_t> Version;
};

// The identity texts come from the device: only plain numbers identify it.
const TextCase kTextCases[] = {
    {"4105", 4105, 4105},
    {" 5 ", 5, 5},
    {"1.7", std::nullopt, 1},
    {"29.99", std::nullopt, 29},
    {"3.9", std::nullopt, 3},
    {"-3.9", std::nullopt, -3},
    {"-1", -1, -1},
    {"2147483647", 2147483647, 2147483647},
    {"2147483648", std::nullopt, std::nullopt},
    {"1,7", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt},
    {"12ab", std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
    {"1e400", std::nullopt, std::nullopt},
    {"+-5", std::nullopt, std::nullopt},
};

void CheckTexts()
{
    for (const TextCase &c : kTextCases) {
        EXPECT_EQ(ParseDeviceCodeText(c.Text), c.Code) << '"' << c.Text << '"';
        EXPECT_EQ(ParseFirmwareVersionText(c.Text), c.Version) << '"' << c.Text << '"';
    }
}

TEST(IdentificationTexts, PlainNumbersOnly)
{
    CheckTexts();
}

// Under a comma-decimal locale "1,7" must still be refused and "1.7" must still give version 1, so
// the parsers must not follow the locale's separator.
TEST(IdentificationTexts, SameUnderARussianLocale)
{
    RussianLocale russian;
    if (!russian.Available())
        GTEST_SKIP() << "ru_RU.UTF-8 is not installed";
    CheckTexts();
}

} // namespace
