#include "platform/settings_file.h"

#include "support/prerequisites.h"
#include "support/temp_settings.h"
#include "support/unkept_settings.h"
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
              (QStringList{"Kestrune.ini", "Kestrune.ini.lock"}));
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

// Two instances of the program writing their own keys at the same moment: each
// read-modify-write sees the other's finished change, so none is lost.
TEST_F(SettingsFileTest, TwoProcessesWritingAtOnceLoseNoChange)
{
    constexpr int processes = 2;
    constexpr int writesEach = 150;
    store.WriteString("", "Before", "kept");
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char byte;
            while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
            } // both start when the parent closes its end
            SettingsFile own(settings.SettingsPath());
            bool allSaved = true;
            for (int i = 0; i < writesEach; ++i) {
                own.WriteInteger("Process" + std::to_string(p), std::to_string(i), i);
                allSaved = allSaved && own.LastWriteSucceeded();
            }
            ::_exit(allSaved ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write of a child failed";
    }

    for (int p = 0; p < processes; ++p) {
        const std::string section = "Process" + std::to_string(p);
        int lost = 0;
        for (int i = 0; i < writesEach; ++i)
            lost += store.ReadInteger(section, std::to_string(i), -1) != i;
        EXPECT_EQ(lost, 0) << section;
    }
    EXPECT_EQ(store.ReadString("", "Before", ""), "kept");
}

namespace {

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Settings lines of more than size bytes in all, each readable on its own.
std::string LongText(std::size_t size)
{
    std::string text = "[Filler]\n";
    for (int i = 0; text.size() <= size; ++i)
        text += "Key" + std::to_string(i) + "=" + std::string(40, 'x') + "\n";
    return text;
}

} // namespace

// A settings file that is there but cannot be read keeps the user's settings:
// reads give the defaults, writes leave it as it is, and the failure is handed
// out once until the file has been readable again.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsNeverWrittenAndItsFailureToldOnce)
{
    const std::string userText = "[General]\nMAX_FIND_COM_ADDRESS=17\n";
    struct Case
    {
        const char *name;
        std::function<void(const std::string &path)> make;
        bool needsNoRoot;
    };
    const std::vector<Case> cases = {
        {"a directory", [](const std::string &path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, false},
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
        {"binary content", [](const std::string &path) { WriteBytes(path, std::string("[General]\nA=1\n\0\x01\x02", 17)); },
         false},
        {"longer than the bound",
         [&](const std::string &path) { WriteBytes(path, userText + LongText(SettingsFile::kSizeLimit)); }, false},
        {"no permission", [&](const std::string &path) {
             WriteBytes(path, userText);
             ASSERT_EQ(::chmod(path.c_str(), 0), 0);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsNoRoot && ::geteuid() == 0)
            continue; // permissions do not stop root from reading
        const std::string path = settings.Directory() + "/" + c.name + ".ini";
        c.make(path);
        struct stat before{};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::string bytesBefore = S_ISREG(before.st_mode) ? ReadBytes(path) : std::string();

        SettingsFile file(path);
        EXPECT_EQ(file.ReadInteger("", "MAX_FIND_COM_ADDRESS", 255), 255);
        EXPECT_EQ(file.ReadInteger("", "A", -1), -1);
        EXPECT_TRUE(file.ReadFailure().has_value());
        file.WriteInteger("", "MAX_FIND_COM_ADDRESS", 99);
        EXPECT_FALSE(file.LastWriteSucceeded());
        file.DeleteKey("", "A");
        file.EraseSection("");

        const auto first = file.TakeNewReadFailure();
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(first->empty());
        EXPECT_FALSE(SettingsFile(path).TakeNewReadFailure().has_value()) << "told twice";
        EXPECT_FALSE(file.TakeNewReadFailure().has_value()) << "told twice";

        struct stat after{};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        if (S_ISREG(before.st_mode)) {
            ::chmod(path.c_str(), 0600);
            EXPECT_EQ(ReadBytes(path), bytesBefore);
        }

        // Once readable it is the user's file again; a new spell is told anew.
        if (S_ISDIR(before.st_mode))
            ::rmdir(path.c_str());
        else
            ::unlink(path.c_str());
        WriteBytes(path, userText);
        EXPECT_FALSE(file.TakeNewReadFailure().has_value());
        EXPECT_EQ(file.ReadInteger("", "MAX_FIND_COM_ADDRESS", 255), 17);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        c.make(path);
        EXPECT_TRUE(file.TakeNewReadFailure().has_value());
    }
}

// A settings file the user made read-only stays as it is, although the
// folder would let the program replace it; reads still take its values.
TEST_F(SettingsFileTest, AFileTheUserMayNotWriteIsNeverReplaced)
{
    const std::string userText = "[General]\nMAX_FIND_COM_ADDRESS=17\n";
    const std::string folder = settings.Directory() + "/user";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string path = folder + "/Kestrune.ini";
    WriteBytes(path, userText);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const UnprivilegedFolder writable(folder);
    {
        const AsUnprivilegedUser user;
        SettingsFile file(path);
        file.WriteInteger("", "MAX_FIND_COM_ADDRESS", 99);
        EXPECT_FALSE(file.LastWriteSucceeded());
        file.EraseSection("");
        EXPECT_FALSE(file.LastWriteSucceeded());
        EXPECT_EQ(file.ReadInteger("", "MAX_FIND_COM_ADDRESS", 255), 17);
        EXPECT_FALSE(file.ReadFailure().has_value()) << *file.ReadFailure();
    }
    EXPECT_EQ(ReadBytes(path), userText);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
}

// Where the user may not open the lock file or make a file in the folder,
// no write can be saved: that is known before any is tried. A full disk
// shows only when written. Every write that fails says why, to its caller
// and to the handler, which may write again; the file keeps every byte.
TEST_F(SettingsFileTest, AWriteThatCannotBeSavedSaysWhyAndKeepsTheFile)
{
    const std::string userText = "[General]\nMAX_FIND_COM_ADDRESS=17\n";
    for (const SettingsObstacle what : kSettingsObstacles) {
        SCOPED_TRACE(ObstacleName(what));
        const TempSettings own;
        const UnkeptSettings unkept(own.Directory(), what, userText);
        if (!unkept.Unavailable.empty())
            SKIP_FOR_MISSING(unkept.Unavailable);
        SettingsFile file(unkept.Path);
        std::vector<std::string> handled;
        file.SetWriteFailureHandler([&](const std::string &path, const std::string &why) {
            handled.push_back(path + ": " + why);
            if (handled.size() == 1)
                file.WriteInteger("", "FROM_THE_HANDLER", 1);
        });
        {
            const AsUnprivilegedUser user;
            if (what == SettingsObstacle::FullFileSystem)
                EXPECT_FALSE(file.WriteRefusal().has_value()) << *file.WriteRefusal();
            else
                EXPECT_EQ(file.WriteRefusal(), unkept.Reason);
            file.WriteInteger("", "MAX_FIND_COM_ADDRESS", 99);
            EXPECT_FALSE(file.LastWriteSucceeded());
            EXPECT_EQ(file.LastWriteFailure(), unkept.Reason);
            EXPECT_EQ(file.ReadInteger("", "MAX_FIND_COM_ADDRESS", 255), 17);
        }
        const std::string expected = unkept.Path + ": " + unkept.Reason;
        EXPECT_EQ(handled, (std::vector<std::string>{expected, expected}));
        EXPECT_EQ(ReadBytes(unkept.Path), userText);
    }
}

// A settings file that is a link is saved where the link leads: the check
// at the start judges the folder a save replaces the file in, not the
// folder of the link. A link kept in root's folder to the user's own file
// keeps every change; a link of the user's into root's folder is told at
// once, with the folder that stops the saves.
TEST_F(SettingsFileTest, ALinkIsJudgedByTheFolderOfTheFileItLeadsTo)
{
    namespace fs = std::filesystem;
    if (::geteuid() != 0)
        SKIP_FOR_MISSING("a folder of root's needs the tests to run as root");
    const std::string userText = "[General]\nMAX_FIND_COM_ADDRESS=17\n";
    struct Case
    {
        const char *name;
        const char *linkFolder; // under the case's folder; the user's unless it is "roots"
        const char *fileFolder;
        bool saved;
    };
    const Case cases[] = {
        {"a link in root's folder to the user's file", "roots", "own", true},
        {"a link of the user's into root's folder", "own", "roots", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = settings.Directory() + "/link" + std::to_string(n++);
        ASSERT_TRUE(fs::create_directories(root + "/roots"));
        ASSERT_TRUE(fs::create_directories(root + "/own"));
        const UnprivilegedFolder users(root + "/own");
        const std::string file = root + "/" + c.fileFolder + "/Kestrune.ini";
        const std::string link = root + "/" + c.linkFolder + "/Kestrune.ini";
        WriteBytes(file, userText);
        ASSERT_EQ(::chown(file.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
        fs::create_symlink(file, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkFolder == std::string("own") ? kUnprivilegedUid : 0,
                           c.linkFolder == std::string("own") ? kUnprivilegedGid : 0),
                  0);
        const std::string refusal = "нет прав на запись в папку " + root + "/roots";
        {
            const AsUnprivilegedUser user;
            SettingsFile store(link);
            EXPECT_EQ(store.WriteRefusal(), c.saved ? std::nullopt : std::optional<std::string>(refusal));
            store.WriteInteger("", "MAX_FIND_COM_ADDRESS", 99);
            EXPECT_EQ(store.LastWriteSucceeded(), c.saved);
            EXPECT_EQ(store.LastWriteFailure(), c.saved ? std::string() : refusal);
            EXPECT_EQ(store.ReadInteger("", "MAX_FIND_COM_ADDRESS", 0), c.saved ? 99 : 17);
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_EQ(ReadBytes(file).find("MAX_FIND_COM_ADDRESS=99") != std::string::npos, c.saved);
    }
}

// However long the file, a read takes no more than the bound, parses none
// of it, and does not read it again while it stays the same.
TEST_F(SettingsFileTest, AFileLongerThanTheBoundIsNotTaken)
{
    settings.WriteSettingsFile("[General]\nMAX_FIND_COM_ADDRESS=17\n" + LongText(50 * 1024 * 1024));
    const auto parsed = SettingsFile::ParseCount();
    EXPECT_EQ(store.ReadFailure(), "файл длиннее 1048576 байт");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(store.ReadInteger("", "MAX_FIND_COM_ADDRESS", 255), 255);
    EXPECT_EQ(SettingsFile::ParseCount(), parsed);

    // Cut to the bound it is the user's file again.
    std::filesystem::resize_file(settings.SettingsPath(), SettingsFile::kSizeLimit);
    EXPECT_EQ(store.ReadInteger("", "MAX_FIND_COM_ADDRESS", 255), 17);
    EXPECT_FALSE(store.ReadFailure().has_value());
}

// Reads of a file nobody changed take what was parsed before, also right after
// this process wrote the file; a change by someone else is seen at once, even
// one of the same size within the same tick of the file clock.
TEST_F(SettingsFileTest, AnUnchangedFileIsNotParsedAgain)
{
    std::string text = "[General]\n";
    for (int i = 0; i < 2000; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    settings.WriteSettingsFile(text);

    EXPECT_EQ(store.ReadInteger("", "Key1999", -1), 1999);
    const auto parsed = SettingsFile::ParseCount();
    EXPECT_EQ(store.ReadInteger("", "Key0", -1), 0);
    EXPECT_EQ(SettingsFile(settings.SettingsPath()).ReadString("", "Key7", ""), "7");
    EXPECT_TRUE(store.SectionExists(""));
    EXPECT_EQ(store.ReadSection("").size(), 2000u);
    EXPECT_EQ(SettingsFile::ParseCount(), parsed) << "read again without a change";

    store.WriteInteger("", "Key5", 55);
    store.DeleteKey("", "Key6");
    EXPECT_EQ(store.ReadInteger("", "Key5", -1), 55);
    EXPECT_FALSE(store.ValueExists("", "Key6"));
    EXPECT_EQ(SettingsFile::ParseCount(), parsed) << "own writes parsed again";

    // Someone else rewrites it in place, same size, many times in a row.
    for (int round = 0; round < 50; ++round) {
        const char digit = static_cast<char>('0' + round % 10);
        settings.WriteSettingsFile(std::string("[General]\nX=") + digit + "\n");
        ASSERT_EQ(store.ReadString("", "X", ""), std::string(1, digit)) << "round " << round;
    }
}

TEST_F(SettingsFileTest, WritesLeaveNoTemporaryFileAndTheFirstClearsWhatKilledWritesLeft)
{
    const std::filesystem::path settingsPath(store.Path());
    const std::filesystem::path dir = settingsPath.parent_path();
    const std::string name = settingsPath.filename().string();
    std::filesystem::create_directories(dir);
    // What a write killed before its rename leaves: the settings file's name,
    // ".kst-" and six letters or digits.
    const std::vector<std::string> stale = {name + ".kst-Ab3xZ9", name + ".kst-000000"};
    // Names the program does not make, and a folder: none of them is touched.
    const std::vector<std::string> kept = {name + ".kst-Ab3xZ", name + ".kst-Ab3xZ99", name + ".kst-Ab3_Z9",
                                           name + ".tmp", "other.ini.kst-Ab3xZ9", name + ".lock.kst-Ab3xZ9"};
    for (const auto &file : stale)
        std::ofstream(dir / file) << "[General]\nhalf=";
    for (const auto &file : kept)
        std::ofstream(dir / file) << "x";
    std::filesystem::create_directory(dir / (name + ".kst-folder"));

    store.WriteInteger("", "A", 1);
    ASSERT_TRUE(store.LastWriteSucceeded());
    for (const auto &file : stale)
        EXPECT_FALSE(std::filesystem::exists(dir / file)) << file;
    for (const auto &file : kept)
        EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
    EXPECT_TRUE(std::filesystem::is_directory(dir / (name + ".kst-folder")));

    for (int i = 0; i < 20; ++i)
        store.WriteInteger("", "A", i);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(name + ".", 0) == 0 && file != name + ".lock" &&
            std::find(kept.begin(), kept.end(), file) == kept.end() && file != name + ".kst-folder")
            left.push_back(file);
    }
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(store.ReadInteger("", "A", -1), 19);
}
