#pragma once

// No save may leave the user's file shorter or different unless the new
// content is whole on disk. Every save of the program runs through the same
// cases: a disk that fills during the save, a FIFO chosen as the target, a
// file the user may not write and a folder whose name is not valid UTF-8.

#include "support/odd_files.h"
#include "support/scripted_ui_services.h"
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

// While it lives, a write that would take any file of the process past
// bytes fails with EFBIG, the way writes fail on a full file system; no
// file system of the test's own is needed. SIGXFSZ is ignored meanwhile, so
// the write returns its error instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction_);
        rlimit limited = saved_;
        limited.rlim_cur = std::min(bytes, saved_.rlim_max);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
};

// A save that opens the FIFO for writing waits for a reader for good: after
// kFifoRelease this reader comes and takes what is written, so such a save
// returns (late) and its time check fails instead of the test hanging.
class FifoDrainer
{
public:
    explicit FifoDrainer(std::string fifo)
        : thread_([this, fifo = std::move(fifo)] {
              const auto until = std::chrono::steady_clock::now() + kFifoRelease;
              while (!done_.load() && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (done_.load())
                  return;
              const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd < 0)
                  return;
              // Blocking from here: a writer waiting in its open counts
              // already, so reading ends when it closes.
              ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
              char buffer[4096];
              while (::read(fd, buffer, sizeof buffer) > 0) {
              }
              ::close(fd);
          })
    {
    }
    ~FifoDrainer()
    {
        done_.store(true);
        thread_.join();
    }
    FifoDrainer(const FifoDrainer &) = delete;
    FifoDrainer &operator=(const FifoDrainer &) = delete;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One save of the program: where it saves when its folder is the given one
// (the folder need not exist), and the save itself, to that path.
struct ProgramSave
{
    std::function<std::string(const std::string &folder)> PathIn;
    std::function<void(const std::string &path)> Save;
    // The name reaches the save as the toolkit's text (a printer's output
    // file), which cannot hold bytes that are not UTF-8: such a name is
    // refused with the reason rather than written under other bytes.
    bool NameAsText = false;
};

enum class SaveOutcome {
    OldFileKept, // one message, the file as it was, nothing else written
    SavedThere,  // no message, a new non-empty file at exactly the path, nothing else written
};

struct SaveCase
{
    const char *Name;
    const char *Folder;                     // the case's own folder
    void (*Prepare)(const std::string &path); // what is at the path before the save
    bool DiskFills;                         // writes past a few bytes fail during the save
    SaveOutcome Outcome;
    const char *Told;                       // part of the message (OldFileKept); null: the full disk's error
    bool Unprivileged = false;              // saved by a user without privileges, in a folder that user may write
    const char *ToldWhenNameAsText = nullptr; // non-null: a save that takes its name as text keeps the old file, told this
};

// What the user's file holds before a save that must not change it.
inline constexpr char kOldFileContent[] = "old content\n";

inline void WriteOldFile(const std::string &path)
{
    std::ofstream(path, std::ios::binary) << kOldFileContent;
}

inline void WriteReadOnlyOldFile(const std::string &path)
{
    WriteOldFile(path);
    std::filesystem::permissions(path, std::filesystem::perms(0444));
}

inline const SaveCase kSaveCases[] = {
    {"full disk", "full", WriteOldFile, true, SaveOutcome::OldFileKept, nullptr},
    {"FIFO chosen",
     "fifo",
     [](const std::string &path) { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; },
     false,
     SaveOutcome::OldFileKept,
     "это не обычный файл"},
    // The folder is the user's, so only the file's own mode keeps it.
    {"file the user may not write", "read-only", WriteReadOnlyOldFile, false, SaveOutcome::OldFileKept,
     "нет прав на запись в этот файл", true},
    // A name the toolkit's text cannot hold: another name, with U+FFFD for
    // the bytes, is not where the user asked.
    {"folder name not UTF-8", "name-\xFF\xFE", WriteOldFile, false, SaveOutcome::SavedThere, nullptr, false,
     "не в кодировке UTF-8"},
};

// Every file and folder under root, as paths relative to it.
inline std::set<std::string> TreeNames(const std::string &root)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
        names.insert(entry.path().lexically_relative(root).string());
    return names;
}

inline std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the save on each case in a folder of its own under root (which
// exists) and checks the case's outcome.
inline void ExpectEverySaveSafe(const std::string &root, ScriptedUiServices &ui, const ProgramSave &save)
{
    for (const SaveCase &c : kSaveCases) {
        SCOPED_TRACE(c.Name);
        const std::string path = save.PathIn(root + "/" + c.Folder);
        const std::string folder = std::filesystem::path(path).parent_path().string();
        std::filesystem::create_directories(folder);
        c.Prepare(path);
        std::optional<UnprivilegedFolder> writable;
        if (c.Unprivileged)
            writable.emplace(root + "/" + c.Folder, folder);
        const bool fifo = std::filesystem::is_fifo(path);
        const auto before = TreeNames(root);
        ui.ClearCalls();
        const auto start = std::chrono::steady_clock::now();
        if (c.DiskFills) {
            const FileSizeLimit full(4);
            save.Save(path);
        } else {
            const FifoDrainer drain(path);
            std::optional<AsUnprivilegedUser> user;
            if (c.Unprivileged)
                user.emplace();
            save.Save(path);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, kLoadCeiling) << "the save waited";
        auto messages = ui.ArgumentsOf("ShowMessageBox");
        // A full disk keeps the settings file from being changed too (a window
        // may write a setting as it opens); the settings store tells that on
        // its own, once a run, and it is no message of the save's.
        std::erase_if(messages, [](const std::string &m) { return m.find("Файл настроек ") != std::string::npos; });
        const bool nameLost = save.NameAsText && c.ToldWhenNameAsText != nullptr;
        if (c.Outcome == SaveOutcome::OldFileKept || nameLost) {
            EXPECT_EQ(messages.size(), 1u) << "the user is told why";
            const char *toldCase = nameLost ? c.ToldWhenNameAsText : c.Told;
            // The reason in Russian, as every other text the user reads.
            const std::string told = toldCase ? toldCase : "файл слишком большой";
            if (!messages.empty()) {
                EXPECT_NE(messages[0].find(told), std::string::npos) << messages[0];
            }
            if (fifo)
                EXPECT_TRUE(std::filesystem::is_fifo(path)) << "the FIFO is replaced";
            else
                EXPECT_EQ(FileText(path), kOldFileContent) << "the old file is changed";
        } else {
            EXPECT_TRUE(messages.empty()) << messages.front();
            EXPECT_TRUE(std::filesystem::is_regular_file(path));
            const std::string saved = FileText(path);
            EXPECT_FALSE(saved.empty());
            EXPECT_NE(saved, kOldFileContent) << "not saved at the name asked";
        }
        EXPECT_EQ(TreeNames(root), before) << "nothing else is written";
    }
}
