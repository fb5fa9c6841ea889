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

// At most limit bytes of the file; a longer file reads as TooLong.
FileReadStatus ReadFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes);

// Replaces the file (or creates it) with exactly the bytes; false, the
// previous file untouched, when that fails.
bool ReplaceFileBytes(const std::string &path, std::span<const std::uint8_t> bytes);

} // namespace platform
