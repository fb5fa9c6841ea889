/*
 * Tests the append-only log writer inside a temporary settings directory, where each line is the
 * text, 25 blanks and a local date and time, ended by one line feed. ReadFile, Lines and
 * StampedText take a written file apart so that each test can check whole lines. Lines also fails
 * the test when the file does not end in a line feed. The tests cover the line layout and the
 * file's place, lines from many threads staying whole, refusal of a symbolic link or a name that
 * is not plain, a FIFO that must not block the writer, and moving a full log aside.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "common/append_log.h"
#include "support/temp_settings.h"

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on line feeds. The loop leaves start just past the last line feed, so a tail without one
// makes start differ from the size: "a\nb" gives start 2 against size 3.
std::vector<std::string> Lines(const std::string &content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = content.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(content.substr(start, nl - start));
    EXPECT_EQ(start, content.size()) << "the file must end with a line feed";
    return lines;
}

// The text in front of 25 blanks and a local date and time "dd.mm.yyyy hh:mm:ss";
// false when the line has another shape.
bool StampedText(const std::string &line, std::string &text)
{
    const std::string shape = "dd.dd.dddd dd:dd:dd";
    // A line needs room for the 25 blanks and the 19-character stamp, 44 characters, before any
    // text; an empty text still passes.
    const std::size_t tail = 25 + shape.size();
    if (line.size() < tail)
        return false;
    const std::size_t stamp = line.size() - shape.size();
    // Each d in the shape takes one digit; every other character must match exactly.
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = line[stamp + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    // The 25 characters just before the stamp must all be blanks; the text is whatever lies in
    // front of them.
    if (line.compare(stamp - 25, 25, std::string(25, ' ')) != 0)
        return false;
    text = line.substr(0, stamp - 25);
    return true;
}

} // namespace

class AppendLogTest : public TempSettingsTest
{
};

TEST_F(AppendLogTest, LineIsTextBlanksTimeAndOneLineFeedInTheStateDirectory)
{
    // The first call names testpipe.log and the second names no file, yet both lines land in the
    // one file whose path LogFilePath() returns, so the default name here is testpipe.log.
    ASSERT_TRUE(AppendLog("Session:InvalidCMD", "testpipe.log"));
    ASSERT_TRUE(AppendLog("zvkTClassThread Exception"));
    const std::string path = settings.StateDirectory() + "/testpipe.log";
    EXPECT_EQ(LogFilePath(), path);
    const std::string content = ReadFile(path);
    // Lines end in a bare line feed, with no carriage return.
    EXPECT_EQ(content.find('\r'), std::string::npos);
    const auto lines = Lines(content);
    ASSERT_EQ(lines.size(), 2u);
    std::string text;
    EXPECT_TRUE(StampedText(lines[0], text)) << lines[0];
    EXPECT_EQ(text, "Session:InvalidCMD");
    EXPECT_TRUE(StampedText(lines[1], text)) << lines[1];
    EXPECT_EQ(text, "zvkTClassThread Exception");
}

TEST_F(AppendLogTest, ConcurrentWritersNeverSplitALine)
{
    // Eight writers of 400 lines each give 3200 lines, and every one must be found whole.
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                ASSERT_TRUE(AppendLog("writer " + std::to_string(t) + " line " + std::to_string(i)));
        });
    }
    for (auto &w : writers)
        w.join();

    const auto lines = Lines(ReadFile(LogFilePath()));
    ASSERT_EQ(lines.size(), size_t{kThreads * kLinesEach});
    std::map<int, int> nextLine; // each writer's lines appear whole and in its own order
    for (const std::string &l : lines) {
        std::string text;
        ASSERT_TRUE(StampedText(l, text)) << l;
        int writer = -1;
        int number = -1;
        char end = 0;
        // The trailing %c catches anything after the number: a clean text fills exactly 2 fields,
        // while extra characters make sscanf return 3.
        ASSERT_EQ(std::sscanf(text.c_str(), "writer %d line %d%c", &writer, &number, &end), 2) << l;
        // nextLine starts at 0 for each writer through the map's default, so each writer's lines
        // must appear as 0, 1, 2 and so on in order.
        EXPECT_EQ(number, nextLine[writer]++) << l;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextLine[t], kLinesEach);
}

TEST_F(AppendLogTest, RefusesALinkInPlaceOfTheLogAndNamesThatAreNotPlain)
{
    // A file outside the log's place serves as the link's target, and it must still hold its one
    // line after the refused write.
    const std::string target = settings.Directory() + "/elsewhere.txt";
    std::ofstream(target) << "keep\n";
    const std::string path = LogFilePath();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(AppendLog("redirected"));
    EXPECT_EQ(ReadFile(target), "keep\n");

    // An empty name, a parent reference, a path that climbs out and a name with a folder are all
    // refused, and LogFilePath gives an empty path for each.
    for (const char *name : {"", "..", "../escape.log", "sub/testpipe.log"}) {
        EXPECT_FALSE(AppendLog("x", name)) << name;
        EXPECT_EQ(LogFilePath(name), "") << name;
    }
}

// The log's path is a FIFO nobody reads (in the program, the user-interface
// thread writes a line while it stops a worker): the line is lost, the caller
// is not held.
TEST_F(AppendLogTest, AFifoInPlaceOfTheLogDoesNotHoldTheWriter)
{
    const std::string path = LogFilePath();
    ASSERT_FALSE(path.empty());
    // Nothing opens this FIFO for reading, so a blocking open for writing would wait for ever.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The write runs on another thread so that a hang is caught by the wait below instead of
    // stopping the test.
    auto result = std::async(std::launch::async, [] { return AppendLog("zvkTClassThread Exception"); });
    // A ceiling far above the microseconds it takes; only a hang reaches it.
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the write hangs";
        const int release = ::open(path.c_str(), O_RDONLY | O_NONBLOCK); // lets a blocked open go on
        result.wait();
        ::close(release);
    }
    EXPECT_FALSE(result.get());
}

TEST_F(AppendLogTest, AFullLogIsMovedAsideOnceAndANewOneBegun)
{
    const std::string path = LogFilePath();
    // An older generation is placed at path plus .1 first, so the test can tell whether it gets
    // overwritten.
    const std::string old = path + ".1";
    {
        std::ofstream(old) << "the generation before\n";
        std::ofstream full(path, std::ios::binary);
        const std::string line(99, 'x');
        // Each line is 99 x's and a line feed, 100 bytes, and the loop stops before the file would
        // pass kLogSizeLimit: a limit of 1000 would give 10 lines, 1000 bytes.
        for (std::uintmax_t written = 0; written + 100 <= kLogSizeLimit; written += 100)
            full << line << '\n';
    }
    // The size is taken before the append so that .1 can later be matched against it: the full
    // file, not the earlier generation, must lie there.
    const auto fullSize = std::filesystem::file_size(path);
    ASSERT_TRUE(AppendLog("first of the new file"));
    std::string text;
    const auto lines = Lines(ReadFile(path));
    // Only the new line is left, so the full contents went aside before the write.
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_TRUE(StampedText(lines[0], text));
    EXPECT_EQ(text, "first of the new file");
    EXPECT_EQ(std::filesystem::file_size(old), fullSize) << "the full log replaced the older generation";
    // Below the limit, lines are only appended.
    ASSERT_TRUE(AppendLog("second"));
    EXPECT_EQ(Lines(ReadFile(path)).size(), 2u);
    // A second append below the limit leaves .1 unchanged, so the move happens once.
    EXPECT_EQ(std::filesystem::file_size(old), fullSize);
}
