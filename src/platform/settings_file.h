#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// An INI file used as the program's settings store. Every read looks at the file
// and every write replaces it at once and atomically (a temporary file renamed over
// it), so a crash never leaves a half-written file and other instances see changes
// at once. The file is parsed again only when it changed since it was last read or
// written by this process (its identity, size and nanosecond times; a file changed
// too recently for its times to tell is compared by content). Every write is a
// read-modify-write under an advisory lock (flock on the file named by the settings
// file's name with ".lock" appended, beside the file a link leads to when the
// settings file is one), so instances writing at once lose nothing.
// A file that exists but cannot be read (no permission, not a regular file, not
// text, longer than kSizeLimit) gives the defaults to every read and is never written, so the user's
// settings in it are not replaced by a file holding only the latest change.
// Sections and key names match without regard to ASCII letter case; texts are
// UTF-8. The empty section name is the store's own section, written as [General].
// All operations may be called from any thread.
class SettingsFile
{
public:
    // The longest file taken: a longer one is unreadable (and never written),
    // so an odd file cannot hold the program's start for long.
    static constexpr std::size_t kSizeLimit = 1024 * 1024;

    // A store on the file that SettingsFilePath() names at each operation.
    SettingsFile();
    // A store on a fixed file.
    explicit SettingsFile(std::string path);
    virtual ~SettingsFile() = default;

    // The file the next operation uses.
    std::string Path() const;

    // Integer value; the default when the key is absent or not a 32-bit decimal number.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    // Boolean value (stored as 1 or 0; "true"/"false" also read); the default when absent.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Text value; the default when the key is absent.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // True when the key is present in the section.
    bool ValueExists(std::string_view section, std::string_view key) const;
    // True when the section is present in the file (even with no keys).
    bool SectionExists(std::string_view section) const;
    // Removes the section with all its keys; nothing when absent.
    void EraseSection(std::string_view section);
    // Removes one key; nothing when absent.
    void DeleteKey(std::string_view section, std::string_view key);
    // The key names of the section in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // The (key, text value) pairs of the section in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;
    // The names of all sections in file order ("" for the store's own section).
    std::vector<std::string> ReadSections() const;

    // False after a write could not be saved (directory missing and not creatable,
    // disk full, the file unreadable, the lock not obtained); the caller is not
    // told otherwise, as with the registry it replaces.
    bool LastWriteSucceeded() const;
    // Why the last write could not be saved, as the user is told it; empty
    // after one that was saved.
    std::string LastWriteFailure() const;
    // Called with the file and why after every write of this object that
    // could not be saved, on the writing thread, once the write's locks are
    // released: it may show a message and write settings itself.
    using WriteFailureHandler = std::function<void(const std::string &path, const std::string &why)>;
    void SetWriteFailureHandler(WriteFailureHandler handler);

    // Why the file cannot be read, when it exists and cannot be; nullopt when it
    // can be read or does not exist.
    std::optional<std::string> ReadFailure() const;
    // The same, answered once for each time the file becomes unreadable: later
    // calls give nullopt until the file has been readable (or absent) again.
    // Shared by every object on the same file, so the user is told once.
    std::optional<std::string> TakeNewReadFailure();
    // Why every write would fail although the file can be read: the user may
    // not write the file, make a file in its folder (or the nearest one
    // above that exists) or open its lock file. For a link, the file and
    // the folder are those at the end of its links, which a save replaces. nullopt when writes may go
    // ahead; a full disk shows only when written.
    std::optional<std::string> WriteRefusal() const;

    // How many times this process has parsed a settings file's text.
    static std::uint64_t ParseCount();

private:
    // Reads the file, lets change edit it (false: nothing to save) and saves it,
    // all under the process's and the file's write locks.
    template <class Change>
    void Modify(Change change);

    std::string fixedPath_;
    bool lastWriteOk_ = true;
    std::string lastWriteFailure_;
    WriteFailureHandler writeFailureHandler_;
};

} // namespace platform
