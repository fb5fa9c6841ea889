#pragma once

// Small binary files read and written whole: a read never creates the file,
// and a write goes to a temporary file beside the target that is renamed
// over it once it is whole on disk, so a reader sees the old file or the new
// one, never a mixture, and a failed write leaves the old file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
[[nodiscard]] FileReadStatus ReadFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes);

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

// What came of a save: Saved, or why not, as the user is told it.
struct FileSaveResult
{
    bool Saved = false;
    std::string Failure; // empty when saved

    explicit operator bool() const { return Saved; }
};

// Replaces the file (or creates it) with exactly the bytes. They go to a
// temporary file in the target's folder; every write, the sync to disk and
// the close are checked, and only when all of it is on disk is the
// temporary renamed over the target. Any failure removes the temporary and
// leaves the previous file as it was. After the rename the folder is
// synced too, so the new name survives a power cut; when that sync fails
// the save is reported failed, with the new content already in place. The
// path is taken byte for byte, whatever its encoding. A link stays a link
// and the file it names gets the bytes; a target that exists and is not a
// regular file (a FIFO, a device, a folder) is refused without being
// opened, and so is one the user may not write (as the system decides for
// the effective user). An existing file keeps its permissions.
[[nodiscard]] FileSaveResult ReplaceFileBytes(const std::string &path, std::span<const std::uint8_t> bytes);
// The file a save at path replaces: the end of the links path names (made
// when the last of them leads nowhere yet), or path itself when they
// cannot be followed. Its folder gets the save's temporary file.
std::string SaveTargetPath(const std::string &path);
// Why a save would refuse the file at path before writing a byte (it is not
// a regular file, or the user may not write it); nullopt when it does not
// exist or nothing stands in the way. The links are followed as a save does.
std::optional<std::string> ReplaceRefusal(const std::string &path);
[[nodiscard]] FileSaveResult ReplaceFileText(const std::string &path, std::string_view text);

// Removes the temporary files that saves of the file at path left behind
// when they were killed before their rename. Only for a caller that knows
// no save of that file is under way (it holds the file's lock).
void RemoveStaleSaveTemporaries(const std::string &path);

} // namespace platform
