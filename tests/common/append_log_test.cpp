#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

std::vector<std::string> Lines(const std::string &content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = content.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(content.substr(start, nl - start));
    EXPECT_EQ(start, content.size()) << "the file must end with a line feed";
    return lines;
}

// The text, 25 blanks, the local date and time.
std::regex StampedLine(const std::string &textPattern)
{
    return std::regex(textPattern + " {25}\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2}");
}

} // namespace

class AppendLogTest : public TempSettingsTest
{
};

TEST_F(AppendLogTest, LineIsTextBlanksTimeAndOneLineFeedInTheStateDirectory)
{
    ASSERT_TRUE(AppendLog("Session:InvalidCMD", "testpipe.log"));
    ASSERT_TRUE(AppendLog("zvkTClassThread Exception"));
    const std::string path = settings.StateDirectory() + "/testpipe.log";
    EXPECT_EQ(LogFilePath(), path);
    const std::string content = ReadFile(path);
    EXPECT_EQ(content.find('\r'), std::string::npos);
    const auto lines = Lines(content);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], StampedLine("Session:InvalidCMD"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], StampedLine("zvkTClassThread Exception"))) << lines[1];
}

TEST_F(AppendLogTest, ConcurrentWritersNeverSplitALine)
{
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
    const std::regex line = StampedLine("writer (\\d) line (\\d+)");
    std::map<int, int> nextLine; // each writer's lines appear whole and in its own order
    for (const std::string &l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        const int writer = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), nextLine[writer]++) << l;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextLine[t], kLinesEach);
}

TEST_F(AppendLogTest, RefusesALinkInPlaceOfTheLogAndNamesThatAreNotPlain)
{
    const std::string target = settings.Directory() + "/elsewhere.txt";
    std::ofstream(target) << "keep\n";
    const std::string path = LogFilePath();
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_FALSE(AppendLog("redirected"));
    EXPECT_EQ(ReadFile(target), "keep\n");

    for (const char *name : {"", "..", "../escape.log", "sub/testpipe.log"}) {
        EXPECT_FALSE(AppendLog("x", name)) << name;
        EXPECT_EQ(LogFilePath(name), "") << name;
    }
}
