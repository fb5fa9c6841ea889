// The devsim program as a person runs it: it registers its terminal as a
// COM port in a settings file and takes the registration back when stopped.

#include "platform/settings_file.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// The environment passed to posix_spawn, so the child runs with this process's variables.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The simulator program with its standard output on a pipe.
class DevsimProcess
{
public:
    // argv points into the strings of the by-value arguments, which stay alive for the spawn. If
    // the pipe cannot be made, pid_ and out_ stay -1 and Started reports false.
    explicit DevsimProcess(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), DEVSIM_PROGRAM);
        std::vector<char *> argv;
        for (auto &a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        // O_CLOEXEC keeps both pipe ends out of the child; only the copy made on descriptor 1
        // stays open there, since a dup2 target does not inherit close-on-exec.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // Standard input reads from /dev/null, so the program never waits on this test's terminal.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // On failure pid_ is set back to -1, so the destructor sends no kill; out_ is still stored
        // and closed there.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~DevsimProcess()
    {
        // StopWith sets pid_ to -1 after reaping, so only a program still running is killed and
        // then reaped here.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }

    bool Started() const { return pid_ > 0; }

    // Reads its output until a line holds the text; false when the program
    // ended or 20 s passed first.
    bool WaitForOutput(const std::string &text)
    {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (output_.find(text) == std::string::npos) {
            // Each poll waits only for the time left; if 3.2 s of the 20 s have passed, it waits
            // at most 16800 ms.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char buffer[512];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            // A read of 0 means the program closed its output, which ends the wait unsuccessfully.
            if (n <= 0)
                return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends the signal and waits (up to 20 s) for the program to end; its
    // exit status, -1 when it did not end by itself.
    int StopWith(int signal)
    {
        ::kill(pid_, signal);
        const auto end = Clock::now() + std::chrono::seconds(20);
        // waitpid is polled without blocking every 10 ms; a signal of 0 sends nothing and only
        // waits for the program to end on its own.
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Clearing pid_ after the reap keeps the destructor from killing a reaped process.
                pid_ = -1;
                // A program ended by the signal itself, not by exiting, yields -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        return -1;
    }

    const std::string &Output() const { return output_; }

    // The terminal path it printed.
    std::string LinePath() const
    {
        const auto at = output_.find("line: ");
        if (at == std::string::npos)
            return {};
        // Takes the text after "line: " up to the next newline; with no newline after it, the
        // length passed to substr is huge and the rest of the output is taken.
        return output_.substr(at + 6, output_.find('\n', at) - at - 6);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    // Everything read so far, kept so later searches also see earlier output.
    std::string output_;
};

class DevsimProgramTest : public TempSettingsTest
{
protected:
    std::string Key(const std::string &key) const
    {
        return platform::SettingsFile(settings.SettingsPath()).ReadString("ComDevices", key, "<none>");
    }
};

} // namespace

TEST_F(DevsimProgramTest, TakesItsPortBackWhenStopped)
{
    // Each signal runs in the same settings file, and key 2 is rewritten each round as an
    // unrelated port that must survive.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        platform::SettingsFile(settings.SettingsPath()).WriteString("ComDevices", "2", "/dev/ttyUSB0");
        DevsimProcess devsim({"--settings", settings.SettingsPath(), "--com", "1", "--device", "1:5:30"});
        ASSERT_TRUE(devsim.Started());
        ASSERT_TRUE(devsim.WaitForOutput("registered as COM1")) << devsim.Output();
        // While running, key 1 names the terminal path the program printed.
        EXPECT_EQ(Key("1"), devsim.LinePath());
        EXPECT_EQ(devsim.StopWith(signal), 0) << devsim.Output();
        // After a clean exit with status 0, the program's own key is gone.
        EXPECT_EQ(Key("1"), "<none>") << "the dead terminal is no port any more";
        EXPECT_EQ(Key("2"), "/dev/ttyUSB0") << "other ports stay";
    }
}

TEST_F(DevsimProgramTest, PutsBackThePortItReplaced)
{
    // Key 1 is taken before the start, so the program must report what it replaced and restore it
    // on stop.
    platform::SettingsFile(settings.SettingsPath()).WriteString("ComDevices", "1", "/dev/ttyUSB0");
    DevsimProcess devsim({"--settings", settings.SettingsPath(), "--com", "1"});
    ASSERT_TRUE(devsim.Started());
    ASSERT_TRUE(devsim.WaitForOutput("registered as COM1")) << devsim.Output();
    EXPECT_NE(devsim.Output().find("it was /dev/ttyUSB0"), std::string::npos) << devsim.Output();
    EXPECT_EQ(Key("1"), devsim.LinePath());
    EXPECT_EQ(devsim.StopWith(SIGTERM), 0);
    EXPECT_EQ(Key("1"), "/dev/ttyUSB0");
}

TEST_F(DevsimProgramTest, LeavesAKeySomeoneElseChangedMeanwhile)
{
    DevsimProcess devsim({"--settings", settings.SettingsPath(), "--com", "3"});
    ASSERT_TRUE(devsim.Started());
    ASSERT_TRUE(devsim.WaitForOutput("registered as COM3")) << devsim.Output();
    // Another writer changes key 3 while the program runs; on stop the program must leave that new
    // value in place.
    platform::SettingsFile(settings.SettingsPath()).WriteString("ComDevices", "3", "/dev/ttyACM0");
    EXPECT_EQ(devsim.StopWith(SIGINT), 0);
    EXPECT_EQ(Key("3"), "/dev/ttyACM0");
}

// A bad option after the settings is refused before anything is written.
TEST_F(DevsimProgramTest, ARefusedCommandLineWritesNothing)
{
    DevsimProcess devsim({"--settings", settings.SettingsPath(), "--com", "1", "--tcp", "127.0.0.1:99999"});
    ASSERT_TRUE(devsim.Started());
    // Signal 0 just waits for the program to quit by itself; exit status 2 marks the refused
    // command line.
    EXPECT_EQ(devsim.StopWith(0), 2);
    struct stat st;
    // stat failing shows that the settings file was never created.
    EXPECT_NE(::stat(settings.SettingsPath().c_str(), &st), 0) << "no settings file made";
}
