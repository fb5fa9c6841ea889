#include "platform/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool AppendToFile(const std::string &path, std::string_view bytes)
{
    // Non-blocking: opening a FIFO for writing would otherwise wait for a reader
    // for ever, and the caller may be the user-interface thread.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ssize_t written;
    do {
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    const bool ok = written >= 0 && static_cast<std::size_t>(written) == bytes.size();
    if (!ok && written > 0) {
        // A short write (disk full, file size limit) would leave a torn line that
        // the next line then continues. With O_APPEND the offset now stands at
        // the end of what was written; cut it off, unless another writer has
        // appended after it meanwhile (then its line would go too).
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= written && ::fstat(fd, &info) == 0 && info.st_size == end)
            while (::ftruncate(fd, end - written) != 0 && errno == EINTR) {
            }
    }
    ::close(fd);
    return ok;
}

} // namespace platform
