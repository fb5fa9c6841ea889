#pragma once

// Small binary files read and written whole: a read never creates the file,
// and a write goes to a temporary file beside the target that is renamed
// over it, so a reader sees the old file or the new one, never a mixture.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class FileReadStatus {
    Read,       // the whole file is in the bytes
    Missing,    // no file of that name
    Unreadable, // not a regular file, no permission or an I/O error
    TooLong,    // longer than the limit; bytes hold its first limit + 1
};

// At most limit bytes of the file; a longer file reads as TooLong. Only a
// regular file (a link to one included) is read: a FIFO, a device or a
// socket reads as Unreadable at once, without waiting for anything.
FileReadStatus ReadFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes);

// Whose the file is and who may use it, as found on the descriptor read.
struct FileAccess
{
    std::uint32_t Owner = 0;
    std::uint32_t Mode = 0; // permission bits
};

// As ReadFileBytes, for a file that must be the user's own (a secret): a
// symbolic link at the end of the path is not followed (Unreadable, errno
// ELOOP), and access tells the owner and mode of the very file read.
FileReadStatus ReadOwnFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes,
                                FileAccess &access);

// Why a read did not give the whole file, as the user is told it (empty
// for Read); limit is the one the read was given.
std::string FileReadStatusText(FileReadStatus status, std::size_t limit);

// Replaces the file (or creates it) with exactly the bytes; false, the
// previous file untouched, when that fails.
bool ReplaceFileBytes(const std::string &path, std::span<const std::uint8_t> bytes);

} // namespace platform
