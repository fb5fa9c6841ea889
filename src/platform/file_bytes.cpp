#include "platform/file_bytes.h"

#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

bool ReplaceFileBytes(const std::string &path, std::span<const std::uint8_t> bytes)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char *>(bytes.data()), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace platform
