#include "platform/settings_file.h"

#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using platform::SettingsFile;

namespace {

class SettingsFileTest : public TempSettingsTest
{
protected:
    SettingsFile store; // follows KESTRUNE_SETTINGS, set by the fixture
};

} // namespace

TEST_F(SettingsFileTest, AbsentFileAndKeysGiveTheDefaults)
{
    EXPECT_EQ(store.Path(), settings.SettingsPath());
    EXPECT_EQ(store.ReadInteger("", "X", 42), 42);
    EXPECT_TRUE(store.ReadBool("", "X", true));
    EXPECT_EQ(store.ReadString("", "X", "d"), "d");
    EXPECT_FALSE(store.SectionExists(""));
    EXPECT_TRUE(store.ReadSections().empty());
}

TEST_F(SettingsFileTest, ValuesRoundTripAndSurviveANewObject)
{
    struct Case
    {
        const char *name;
        std::string section;
        std::string key;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"cyrillic value", "", "NET_INTERFACE_IP", "Нет"},
        {"cyrillic key and section", "Раздел", "Ключ №1", "Значение «в кавычках»"},
        {"blanks kept at both ends", "", "padded", "  two blanks  "},
        {"leading quote", "", "quoted", "\"x\" y"},
        {"separators inside", "", "a=b;c#d", "=;#[x]\\"},
        {"line breaks", "", "multi", "line1\nline2\r\tend"},
        {"empty value", "", "empty", ""},
        {"empty key", "List", "", "0"},
        {"windows path", "", "path", "C:\\dir\\new"},
    };
    for (const Case &c : cases)
        store.WriteString(c.section, c.key, c.value);
    SettingsFile other(settings.SettingsPath());
    for (const Case &c : cases)
        EXPECT_EQ(other.ReadString(c.section, c.key, "absent"), c.value) << c.name;

    store.WriteInteger("", "negative", -2147483647 - 1);
    store.WriteBool("Flags", "on", true);
    store.WriteBool("Flags", "off", false);
    EXPECT_EQ(other.ReadInteger("", "negative", 0), -2147483647 - 1);
    EXPECT_TRUE(other.ReadBool("Flags", "on", false));
    EXPECT_FALSE(other.ReadBool("Flags", "off", true));
    EXPECT_TRUE(store.LastWriteSucceeded());
}

TEST_F(SettingsFileTest, OverwriteKeepsOneEntryAndNamesIgnoreLetterCase)
{
    store.WriteInteger("", "EnabledCOM1", 1);
    store.WriteInteger("", "enabledcom1", 0);
    EXPECT_EQ(store.ReadInteger("", "ENABLEDCOM1", 7), 0);
    EXPECT_EQ(store.ReadSection("").size(), 1u);
    store.WriteInteger("comportparitymodelist", "count", 2);
    EXPECT_TRUE(store.SectionExists("ComPortParityModeList"));
    EXPECT_EQ(store.ReadInteger("ComPortParityModeList", "Count", 0), 2);
}

TEST_F(SettingsFileTest, TextThatIsNoValidNumberReadsAsTheDefault)
{
    settings.WriteSettingsFile("[General]\n"
                               "a=12x\nb=\nc=2147483648\nd= -17 \ne=true\nf=FALSE\ng=5\nh=maybe\n");
    EXPECT_EQ(store.ReadInteger("", "a", 3), 3);
    EXPECT_EQ(store.ReadInteger("", "b", 3), 3);
    EXPECT_EQ(store.ReadInteger("", "c", 3), 3);
    EXPECT_EQ(store.ReadInteger("", "d", 3), -17);
    EXPECT_TRUE(store.ReadBool("", "e", false));
    EXPECT_FALSE(store.ReadBool("", "f", true));
    EXPECT_TRUE(store.ReadBool("", "g", false));
    EXPECT_TRUE(store.ReadBool("", "h", true));
    EXPECT_FALSE(store.ReadBool("", "h", false));
}

TEST_F(SettingsFileTest, SectionsCanBeListedTestedAndErased)
{
    store.WriteInteger("", "A", 1);
    store.WriteInteger("List", "Count", 2);
    store.WriteInteger("List", "0", 5);
    store.WriteInteger("List", "1", 6);
    store.WriteInteger("Other", "B", 2);

    EXPECT_EQ(store.ReadSections(), (std::vector<std::string>{"", "List", "Other"}));
    EXPECT_EQ(store.ReadSection("List"), (std::vector<std::string>{"Count", "0", "1"}));
    const auto values = store.ReadSectionValues("List");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[1], (std::pair<std::string, std::string>{"0", "5"}));

    store.EraseSection("List");
    EXPECT_FALSE(store.SectionExists("List"));
    EXPECT_EQ(store.ReadInteger("List", "0", -1), -1);
    EXPECT_EQ(store.ReadInteger("", "A", 0), 1);
    EXPECT_EQ(store.ReadInteger("Other", "B", 0), 2);

    store.DeleteKey("Other", "B");
    EXPECT_FALSE(store.ValueExists("Other", "B"));
    EXPECT_TRUE(store.SectionExists("Other")); // the header stays
    store.EraseSection("Missing");              // no effect, no failure
}

TEST_F(SettingsFileTest, HandWrittenFileIsReadAndItsCommentsKept)
{
    settings.WriteSettingsFile("\xEF\xBB\xBF; settings written by hand\r\n"
                               "TOP = 7\r\n"
                               "\r\n"
                               "[ComPortParityModeList]\r\n"
                               "# modes\r\n"
                               "Count=1\r\n"
                               "0 = 2\r\n"
                               "[General]\r\n"
                               "CICLE_OPERATION_TIMEOUT=55\r\n");
    EXPECT_EQ(store.ReadInteger("", "TOP", 0), 7);
    EXPECT_EQ(store.ReadInteger("", "CICLE_OPERATION_TIMEOUT", 0), 55);
    EXPECT_EQ(store.ReadInteger("ComPortParityModeList", "0", -1), 2);

    store.WriteInteger("ComPortParityModeList", "1", 3);
    store.WriteInteger("", "NEW", 1);
    const std::string text = settings.ReadSettingsFile();
    EXPECT_NE(text.find("; settings written by hand"), std::string::npos);
    EXPECT_NE(text.find("# modes"), std::string::npos);
    EXPECT_EQ(store.ReadInteger("ComPortParityModeList", "1", -1), 3);
    EXPECT_EQ(store.ReadInteger("", "NEW", 0), 1);
    EXPECT_EQ(store.ReadInteger("", "TOP", 0), 7);
}

// Several threads write their own keys while others read: no change may be lost,
// no read may see a torn file, and no temporary file may stay behind.
TEST_F(SettingsFileTest, ConcurrentWritersNeverCorruptTheFile)
{
    constexpr int writers = 4;
    constexpr int writesEach = 25;
    store.WriteString("", "Stable", "Устойчивое значение");
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        SettingsFile own;
        while (!done) {
            if (own.ReadString("", "Stable", "") != "Устойчивое значение")
                ++badReads;
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            SettingsFile own; // separate objects on the same file share the lock
            for (int i = 0; i < writesEach; ++i) {
                own.WriteInteger("", "T" + std::to_string(w) + "_" + std::to_string(i), i);
                own.WriteString("Раздел" + std::to_string(w), "последний", std::to_string(i));
            }
        });
    for (auto &t : threads)
        t.join();
    done = true;
    reader.join();

    EXPECT_EQ(badReads.load(), 0);
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < writesEach; ++i)
            EXPECT_EQ(store.ReadInteger("", "T" + std::to_string(w) + "_" + std::to_string(i), -1), i);
        EXPECT_EQ(store.ReadString("Раздел" + std::to_string(w), "последний", ""), std::to_string(writesEach - 1));
    }
    EXPECT_EQ(store.ReadSection("").size(), 1u + writers * writesEach);
    EXPECT_EQ(QDir(QString::fromStdString(settings.Directory())).entryList(QDir::Files),
              QStringList{"Kestrune.ini"});
}

TEST_F(SettingsFileTest, MissingDirectoriesAreCreatedAndAnUnwritablePathIsReported)
{
    SettingsFile nested(settings.Directory() + "/a/b/c.ini");
    nested.WriteInteger("", "X", 1);
    EXPECT_TRUE(nested.LastWriteSucceeded());
    EXPECT_EQ(nested.ReadInteger("", "X", 0), 1);

    SettingsFile blocked(settings.SettingsPath() + "/under-a-file.ini");
    store.WriteInteger("", "Y", 1); // makes the settings file, so it cannot be a directory
    blocked.WriteInteger("", "X", 1);
    EXPECT_FALSE(blocked.LastWriteSucceeded());
    EXPECT_EQ(blocked.ReadInteger("", "X", 9), 9);
}
