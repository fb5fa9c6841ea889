#include "platform/file_bytes.h"

#include "platform/system_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <random>

namespace platform {

namespace {

FileReadStatus ReadBytes(const std::string &path, int extraFlags, std::size_t limit, std::vector<std::uint8_t> &bytes,
                         FileAccess *access)
{
    bytes.clear();
    // Opened without waiting and checked on the open descriptor: a FIFO
    // would otherwise block the caller until a writer comes, and a device
    // such as /dev/zero never ends. What is checked is what is read, even
    // when the name is changed to point elsewhere meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags);
    if (fd < 0)
        return errno == ENOENT ? FileReadStatus::Missing : FileReadStatus::Unreadable;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileReadStatus::Unreadable;
    }
    if (access)
        *access = {static_cast<std::uint32_t>(info.st_uid), static_cast<std::uint32_t>(info.st_mode & 07777)};
    // One byte past the limit tells a file that is too long; nothing more
    // is ever held, whatever the file claims or grows to.
    const std::size_t wanted = limit + 1;
    bytes.resize(std::min<std::size_t>(wanted, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() >= wanted)
                break;
            bytes.resize(std::min(wanted, bytes.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            bytes.clear();
            return FileReadStatus::Unreadable;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return done > limit ? FileReadStatus::TooLong : FileReadStatus::Read;
}

} // namespace

FileReadStatus ReadFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes)
{
    return ReadBytes(path, 0, limit, bytes, nullptr);
}

FileReadStatus ReadOwnFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes,
                                FileAccess &access)
{
    access = {};
    return ReadBytes(path, O_NOFOLLOW, limit, bytes, &access);
}

std::string FileReadStatusText(FileReadStatus status, std::size_t limit)
{
    switch (status) {
    case FileReadStatus::Read: return {};
    case FileReadStatus::Missing: return "файл не найден";
    case FileReadStatus::Unreadable: return "не обычный файл, нет доступа или ошибка чтения";
    case FileReadStatus::TooLong: return "файл длиннее " + std::to_string(limit) + " байт";
    }
    return {};
}

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxLinks = 40;

// What a save's temporary file adds to the target's name, followed by
// kTemporaryRandom random letters or digits. No one else names files this
// way, so a folder's stale ones can be told from the user's files.
constexpr std::string_view kTemporaryMark = ".kst-";
constexpr std::size_t kTemporaryRandom = 6;
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

FileSaveResult Failed(int error)
{
    return {false, SystemErrorReason(error)};
}

// The file a save replaces: path, or the file at the end of the links it
// names, so the links stay and the file they lead to gets the content
// (created when the last link leads nowhere yet). nullopt, error set, when
// the links cannot be followed.
std::optional<std::string> SaveTarget(std::string path, int &error)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path; // whatever stops the lookup here stops the save's open too, with its own error
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        target.resize(static_cast<std::size_t>(n));
        const auto slash = path.find_last_of('/');
        if (target.front() != '/' && slash != std::string::npos)
            target.insert(0, path, 0, slash + 1);
        path = std::move(target);
    }
    error = ELOOP;
    return std::nullopt;
}

// Creates a new temporary file beside target; -1 with error set when none
// can be made.
int CreateTemporary(const std::string &target, mode_t mode, std::string &temporary, int &error)
{
    static thread_local std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, kTemporaryLetters.size() - 1);
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target + std::string(kTemporaryMark);
        for (std::size_t i = 0; i < kTemporaryRandom; ++i)
            temporary += kTemporaryLetters[pick(generator)];
        int fd;
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    error = errno;
    return -1;
}

// Writes all of text to fd; 0 or the error. A write that takes nothing
// counts as a full disk rather than a reason to try for ever.
int WriteAll(int fd, std::string_view text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Syncs the folder that holds target, so that the entry the rename made
// survives a power cut as well as the content does; 0 or the error. A folder
// the user may write but not read cannot be opened for the sync, and some
// file systems cannot sync a folder at all: the rename stands there as the
// system keeps it, the same as for every other program.
int SyncFolderOf(const std::string &target)
{
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return 0;
    int error = 0;
    if (::fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    ::close(fd);
    return error;
}

// Why an existing target may not be replaced; nullopt when it may.
std::optional<std::string> RefusalOfExisting(const std::string &target, const struct stat &info)
{
    // A FIFO or a device would take the content elsewhere or hold the
    // caller; renaming over it would put a plain file where it was.
    if (!S_ISREG(info.st_mode))
        return "это не обычный файл";
    // The rename needs only the folder's rights, so it would replace a file
    // its mode keeps from this user. Asked the way the system decides a
    // write for the effective user: root may write such a file, as with
    // any other program.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? std::string("нет прав на запись в этот файл") : Failed(errno).Failure;
    return std::nullopt;
}

bool IsSaveTemporaryName(std::string_view name, std::string_view base)
{
    if (name.size() != base.size() + kTemporaryMark.size() + kTemporaryRandom || !name.starts_with(base) ||
        name.substr(base.size(), kTemporaryMark.size()) != kTemporaryMark)
        return false;
    return name.substr(base.size() + kTemporaryMark.size()).find_first_not_of(kTemporaryLetters) ==
           std::string_view::npos;
}

} // namespace

std::string SaveTargetPath(const std::string &path)
{
    int error = 0;
    return SaveTarget(path, error).value_or(path);
}

std::optional<std::string> ReplaceRefusal(const std::string &path)
{
    int error = 0;
    const std::optional<std::string> target = SaveTarget(path, error);
    struct stat info {};
    if (!target || ::stat(target->c_str(), &info) != 0)
        return std::nullopt;
    return RefusalOfExisting(*target, info);
}

FileSaveResult ReplaceFileBytes(const std::string &path, std::span<const std::uint8_t> bytes)
{
    return ReplaceFileText(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

FileSaveResult ReplaceFileText(const std::string &path, std::string_view text)
{
    int error = 0;
    const std::optional<std::string> target = SaveTarget(path, error);
    if (!target)
        return Failed(error);
    struct stat old {};
    const bool exists = ::stat(target->c_str(), &old) == 0;
    if (exists) {
        if (auto refusal = RefusalOfExisting(*target, old))
            return {false, std::move(*refusal)};
    }
    std::string temporary;
    // Private until it has the old file's permissions; a new file gets the umask's.
    const int fd = CreateTemporary(*target, exists ? 0600 : 0666, temporary, error);
    if (fd < 0)
        return Failed(error);
    if (exists)
        ::fchmod(fd, old.st_mode & 07777);
    error = WriteAll(fd, text);
    // A file system may take a write into its cache and only fail it on the
    // sync or the close; neither is left unchecked.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target->c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return Failed(error);
    }
    // The new content is in place by now: the user is told that it may
    // not outlast a power cut rather than that nothing was saved.
    error = SyncFolderOf(*target);
    if (error != 0)
        return {false, "содержимое заменено, но папка файла не записана на диск: " + Failed(error).Failure};
    return {true, {}};
}

void RemoveStaleSaveTemporaries(const std::string &path)
{
    int error = 0;
    const std::optional<std::string> target = SaveTarget(path, error);
    if (!target)
        return;
    const std::filesystem::path file(*target);
    const std::string base = file.filename().string();
    std::error_code failed;
    std::filesystem::directory_iterator entries(file.has_parent_path() ? file.parent_path() : ".", failed);
    if (failed)
        return;
    for (const auto &entry : entries) {
        const std::string name = entry.path().filename().string();
        if (IsSaveTemporaryName(name, base) && entry.is_regular_file(failed) && !entry.is_symlink(failed))
            std::filesystem::remove(entry.path(), failed);
    }
}

} // namespace platform
