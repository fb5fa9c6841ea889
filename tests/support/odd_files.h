#pragma once

// The files no loader may wait on or take whole: a FIFO nobody writes to, a
// device that never ends, and links to them. Every loader test runs its
// load on each of them, then on its own rows (a file too long, one cut
// short, one holding nothing for this device).

#include "support/scripted_ui_services.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// One special file of the shared table: Make puts it at path (the parent
// folder exists) and returns the name to load, which is path itself or
// the device's own name.
struct SpecialFile
{
    const char *Name;
    std::string (*Make)(const std::string &path);
};

inline const SpecialFile kSpecialFiles[] = {
    {"FIFO",
     [](const std::string &path) {
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
         return path;
     }},
    {"/dev/zero", [](const std::string &) { return std::string("/dev/zero"); }},
    {"symbolic link to a FIFO",
     [](const std::string &path) {
         EXPECT_EQ(::mkfifo((path + ".fifo").c_str(), 0600), 0) << path;
         std::filesystem::create_symlink(path + ".fifo", path);
         return path;
     }},
    {"symbolic link to /dev/zero",
     [](const std::string &path) {
         std::filesystem::create_symlink("/dev/zero", path);
         return path;
     }},
};

// A loader that blocks on a FIFO would hang the test for good: after
// kFifoRelease a writer opens the FIFO and closes it again, which lets such
// a loader return (late) so that its time check fails instead.
inline constexpr auto kFifoRelease = std::chrono::seconds(5);
// What a load may take on the user-interface thread at most; a load that
// returns at once takes milliseconds.
inline constexpr auto kLoadCeiling = std::chrono::seconds(2);

class FifoReleaser
{
public:
    explicit FifoReleaser(std::string fifo)
        : thread_([this, fifo = std::move(fifo)] {
              const auto until = std::chrono::steady_clock::now() + kFifoRelease;
              while (!done_.load() && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              // Bounded: a reader that is not there makes the open fail at once.
              for (int i = 0; i < 100 && !done_.load(); ++i) {
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      ::close(fd);
                      break;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~FifoReleaser()
    {
        done_.store(true);
        thread_.join();
    }
    FifoReleaser(const FifoReleaser &) = delete;
    FifoReleaser &operator=(const FifoReleaser &) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The names in dir, to show that a load wrote nothing there.
inline std::vector<std::string> DirectoryNames(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One file a loader must refuse, and a part of the message that says why.
struct RefusedFile
{
    std::string Name;
    std::string File;
    std::string Told;
};

// Gives each file to load on this (the user-interface) thread and checks
// that it returned within kLoadCeiling with exactly one message that holds
// the case's text, that state() is what it was and that nothing was
// written in dir.
template <class State>
void ExpectEachRefused(const std::vector<RefusedFile> &cases, const std::string &dir, ScriptedUiServices &ui,
                       const std::function<void(const std::string &)> &load, const std::function<State()> &state)
{
    const State before = state();
    for (const RefusedFile &c : cases) {
        ui.ClearCalls();
        const auto names = DirectoryNames(dir);
        {
            const FifoReleaser release(c.File);
            const auto start = std::chrono::steady_clock::now();
            load(c.File);
            EXPECT_LT(std::chrono::steady_clock::now() - start, kLoadCeiling) << c.Name << ": the load waited";
        }
        const auto messages = ui.ArgumentsOf("ShowMessageBox");
        ASSERT_EQ(messages.size(), 1u) << c.Name;
        EXPECT_NE(messages[0].find(c.Told), std::string::npos) << c.Name << ": " << messages[0];
        EXPECT_EQ(state(), before) << c.Name << ": what was shown stays";
        EXPECT_EQ(DirectoryNames(dir), names) << c.Name << ": nothing is written";
    }
}
