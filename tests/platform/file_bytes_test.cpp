// Saving a whole file: the new content replaces the file only once all of
// it is on disk; a save that cannot complete leaves the old file and says
// why; links, special files and names that are not UTF-8 are each saved
// where the user asked or refused, and so is a file the user may not write.

#include "platform/file_bytes.h"
#include "support/failing_saves.h"
#include "support/temp_settings.h"
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 64 bytes where byte i is i*7 taken modulo 256 (index 40 gives 280, stored as 24), so the content
// is shorter than the 700-byte file of the "longer old file" row.
std::vector<std::uint8_t> NewContent()
{
    std::vector<std::uint8_t> bytes(64);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// One char per byte, so the result compares directly with the file text that FileText reads.
std::string AsText(const std::vector<std::uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// One row of the save table: how its folder is prepared, how the save runs, and what must hold
// afterwards.
struct SaveRow
{
    // Shown through SCOPED_TRACE, so a failing expectation names its row.
    const char *Name;
    // Sets up the folder and gives the name to save to.
    std::function<std::string(const std::string &dir)> Make;
    // Runs the save under FileSizeLimit(4), below the 64 bytes being written.
    bool DiskFull = false;
    // Saved by a user without privileges, whose folder dir is.
    bool Unprivileged = false;
    // Empty: saved; else the reason given.
    std::string Failure = {};
    // What else must hold afterwards.
    std::function<void(const std::string &dir, const std::string &path)> Then = {};
};

} // namespace

TEST_F(TempSettingsTest, ReplaceFileBytesSavesWholeOrLeavesTheOldFile)
{
    // The reason expected for targets that are not regular files: a FIFO, a link to a FIFO and a
    // folder.
    const std::string refused = "это не обычный файл";
    const std::string notWritable = "нет прав на запись в этот файл";
    // Shared by three rows; it leaves an old file that the save has to keep or replace, depending
    // on the user.
    const auto readOnlyFile = [](const std::string &dir) {
        WriteReadOnlyOldFile(dir + "/read-only.dat");
        return dir + "/read-only.dat";
    };
    // After a refused save, both the old content and the 0444 mode must remain.
    const auto keptReadOnly = [](const std::string &, const std::string &path) {
        EXPECT_EQ(FileText(path), kOldFileContent);
        EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444));
    };
    const std::vector<SaveRow> rows = {
        {.Name = "new file", .Make = [](const std::string &dir) { return dir + "/new.dat"; }},
        {.Name = "longer old file",
         .Make =
             [](const std::string &dir) {
                 // 700 bytes, so a save that overwrote in place without shortening would leave a
                 // tail, and the whole-text check after saving would fail.
                 std::ofstream(dir + "/long.dat", std::ios::binary) << std::string(700, 'x');
                 return dir + "/long.dat";
             }},
        {.Name = "permissions kept",
         .Make =
             [](const std::string &dir) {
                 WriteOldFile(dir + "/private.dat");
                 // The mode is set after writing, and the Then check requires the save to keep
                 // 0640 instead of any default mode.
                 fs::permissions(dir + "/private.dat", fs::perms(0640));
                 return dir + "/private.dat";
             },
         .Then =
             [](const std::string &, const std::string &path) {
                 EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
             }},
        // The folder is the user's, so the rename alone would replace it.
        {.Name = "file the user may not write",
         .Make = readOnlyFile,
         .Unprivileged = true,
         .Failure = notWritable,
         .Then = keptReadOnly},
        {.Name = "link to a file the user may not write",
         .Make =
             [&](const std::string &dir) {
                 // The link target is relative, so it resolves inside the row's own folder.
                 readOnlyFile(dir);
                 fs::create_symlink("read-only.dat", dir + "/link.dat");
                 return dir + "/link.dat";
             },
         .Unprivileged = true,
         .Failure = notWritable,
         .Then =
             [&](const std::string &dir, const std::string &path) {
                 EXPECT_TRUE(fs::is_symlink(path));
                 keptReadOnly(dir, dir + "/read-only.dat");
             }},
        // The system lets root write any file; the save does no less.
        {.Name = "read-only file, saved by root",
         .Make = readOnlyFile,
         .Failure = ::geteuid() == 0 ? "" : notWritable,
         .Then =
             [](const std::string &, const std::string &path) {
                 // Whether root saves or is refused, the file keeps mode 0444.
                 EXPECT_EQ(fs::status(path).permissions(), fs::perms(0444)) << "permissions kept";
             }},
        // Such a folder cannot be opened to be synced; the save stands.
        {.Name = "folder the user may write but not list",
         .Make =
             [](const std::string &dir) {
                 // Mode 0333 grants write and search on the folder but not read; the row expects
                 // the save to succeed.
                 fs::permissions(dir, fs::perms(0333));
                 return dir + "/new.dat";
             },
         .Unprivileged = true},
        {.Name = "link to a file",
         .Make =
             [](const std::string &dir) {
                 WriteOldFile(dir + "/target.dat");
                 fs::create_symlink("target.dat", dir + "/link.dat");
                 return dir + "/link.dat";
             },
         .Then =
             [](const std::string &dir, const std::string &path) {
                 EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
                 // The new bytes land in the target while the name given to the save remains a
                 // link.
                 EXPECT_EQ(FileText(dir + "/target.dat"), AsText(NewContent()));
             }},
        {.Name = "link leading nowhere yet",
         .Make =
             [](const std::string &dir) {
                 // The folder exists but the file does not, so the save has to create sub/made.dat
                 // through the dangling link.
                 fs::create_directory(dir + "/sub");
                 fs::create_symlink("sub/made.dat", dir + "/ahead.dat");
                 return dir + "/ahead.dat";
             },
         .Then =
             [](const std::string &dir, const std::string &path) {
                 EXPECT_TRUE(fs::is_symlink(path));
                 EXPECT_EQ(FileText(dir + "/sub/made.dat"), AsText(NewContent()));
             }},
        {.Name = "links in a loop",
         .Make =
             [](const std::string &dir) {
                 // Each link names the other, so resolving never ends, and the save must fail with
                 // the loop reason.
                 fs::create_symlink("b.dat", dir + "/a.dat");
                 fs::create_symlink("a.dat", dir + "/b.dat");
                 return dir + "/a.dat";
             },
         .Failure = "слишком много уровней символических ссылок"},
        {.Name = "FIFO",
         .Make =
             [](const std::string &dir) {
                 // Wrapped in EXPECT so that a mkfifo failure is reported inside this row's trace.
                 EXPECT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
                 return dir + "/fifo";
             },
         .Failure = refused,
         .Then = [](const std::string &, const std::string &path) { EXPECT_TRUE(fs::is_fifo(path)); }},
        {.Name = "link to a FIFO",
         .Make =
             [](const std::string &dir) {
                 EXPECT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
                 fs::create_symlink("fifo", dir + "/to-fifo");
                 return dir + "/to-fifo";
             },
         .Failure = refused},
        {.Name = "folder",
         .Make =
             [](const std::string &dir) {
                 fs::create_directory(dir + "/folder");
                 return dir + "/folder";
             },
         .Failure = refused},
        {.Name = "missing folder",
         .Make = [](const std::string &dir) { return dir + "/no/such/x.dat"; },
         .Failure = "нет такого файла или папки"},
        {.Name = "name not UTF-8", .Make = [](const std::string &dir) { return dir + "/t\xFF\xFE.dat"; }},
        {.Name = "full disk",
         .Make =
             [](const std::string &dir) {
                 WriteOldFile(dir + "/old.dat");
                 return dir + "/old.dat";
             },
         .DiskFull = true,
         .Failure = "файл слишком большой",
         .Then = [](const std::string &, const std::string &path) { EXPECT_EQ(FileText(path), kOldFileContent); }},
    };
    // Numbers the folders case0, case1 and so on, giving each row a fresh folder of its own.
    int n = 0;
    for (const SaveRow &row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string dir = settings.Directory() + "/case" + std::to_string(n++);
        fs::create_directories(dir);
        // Only for Unprivileged rows is the folder handed to the unprivileged user, and this
        // happens before Make prepares it.
        std::optional<UnprivilegedFolder> writable;
        if (row.Unprivileged)
            writable.emplace(dir);
        const std::string path = row.Make(dir);
        // A snapshot of the names in the folder, used to show that a failed save adds nothing and
        // a good one adds only its own file.
        const auto before = TreeNames(dir);
        platform::FileSaveResult result;
        if (row.DiskFull) {
            // The limit lives only in this block, so it covers the save call and nothing after it.
            const FileSizeLimit full(4);
            result = platform::ReplaceFileBytes(path, NewContent());
        } else {
            // The switch of user is scoped to this block; Make ran before it and Then runs after
            // it, both as the test's own user.
            std::optional<AsUnprivilegedUser> user;
            if (row.Unprivileged)
                user.emplace();
            result = platform::ReplaceFileBytes(path, NewContent());
        }
        // Saved must be true exactly when the row expects no failure, and the reason text must
        // match the row's exactly.
        EXPECT_EQ(result.Saved, row.Failure.empty());
        EXPECT_EQ(result.Failure, row.Failure);
        if (row.Failure.empty()) {
            EXPECT_EQ(FileText(path), AsText(NewContent()));
            // Only the file itself (or the one its link names) is new.
            for (const std::string &name : TreeNames(dir))
                EXPECT_TRUE(before.contains(name) || fs::equivalent(dir + "/" + name, path)) << name;
        } else {
            // The same names as before the save, so a failed save leaves nothing of its own
            // behind, not even a partial file.
            EXPECT_EQ(TreeNames(dir), before) << "nothing is written";
        }
        // Runs after the shared checks, for the conditions particular to the row.
        if (row.Then)
            row.Then(dir, path);
    }
}
