#include "platform/settings_file.h"

#include "platform/file_bytes.h"
#include "platform/paths.h"
#include "platform/system_error.h"

#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace platform {

namespace {

// The name under which the store's own (empty-named) section is written.
constexpr std::string_view RootSectionName = "General";

char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::string Unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char next = s[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 's': out += ' '; break;
        case '\\': case '"': case '=': case '[': case ']': case ';': case '#': out += next; break;
        default:
            // A backslash that escapes nothing stays, so hand-written paths survive.
            out += '\\';
            out += next;
        }
    }
    return out;
}

void EscapeCommon(std::string &out, char c)
{
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
    }
}

std::string EscapeName(std::string_view name, bool isSection)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool edge = i == 0 || i + 1 == name.size();
        if (c == ' ' && edge)
            out += "\\s";
        else if (c == '=' || (isSection && (c == ']' || c == '[')))
            (out += '\\') += c;
        else if (i == 0 && (c == '[' || c == ';' || c == '#'))
            (out += '\\') += c;
        else
            EscapeCommon(out, c);
    }
    return out;
}

std::string EscapeValue(std::string_view value)
{
    const bool quote = !value.empty() &&
                       (value.front() == ' ' || value.back() == ' ' || value.front() == '"');
    std::string out;
    if (quote)
        out += '"';
    for (char c : value) {
        if (quote && c == '"')
            out += "\\\"";
        else
            EscapeCommon(out, c);
    }
    if (quote)
        out += '"';
    return out;
}

std::string DecodeValue(std::string_view raw)
{
    raw = Trim(raw);
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' && raw[raw.size() - 2] != '\\')
        return Unescape(raw.substr(1, raw.size() - 2));
    return Unescape(raw);
}

// Position of the first character c that no backslash escapes; npos when none.
std::size_t FindUnescaped(std::string_view s, char c, std::size_t from = 0)
{
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == c)
            return i;
    }
    return std::string_view::npos;
}

struct Line
{
    enum Kind { Other, Header, Entry } kind = Other;
    std::string section; // the section the line belongs to ("" = the store's own)
    std::string key;
    std::string value;
    std::string raw;
};

// The folded names under which the index finds an entry; '\0' cannot occur in
// a name, as files holding it are refused and no escape produces it.
std::string IndexKey(std::string_view section, std::string_view key)
{
    std::string out;
    out.reserve(section.size() + key.size() + 1);
    for (char c : section)
        out += FoldCase(c);
    out += '\0';
    for (char c : key)
        out += FoldCase(c);
    return out;
}

struct Document
{
    std::vector<Line> lines;
    // The first entry of each (section, key) and every section present, so a
    // read of a large file does not walk all its lines.
    std::unordered_map<std::string, std::size_t> firstEntry;
    std::unordered_set<std::string> sections;

    void BuildIndex()
    {
        firstEntry.clear();
        firstEntry.reserve(lines.size());
        sections.clear();
        const std::string *lastSection = nullptr;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line &line = lines[i];
            if (line.kind == Line::Other)
                continue;
            if (!lastSection || line.section != *lastSection) {
                sections.insert(IndexKey(line.section, {}));
                lastSection = &line.section;
            }
            if (line.kind == Line::Entry)
                firstEntry.emplace(IndexKey(line.section, line.key), i);
        }
    }

    static Document Parse(const std::string &content)
    {
        Document doc;
        std::string current; // lines before any header belong to the store's own section
        std::size_t pos = 0;
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
            pos = 3;
        doc.lines.reserve(static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
        while (pos < content.size()) {
            std::size_t end = content.find('\n', pos);
            if (end == std::string::npos)
                end = content.size();
            std::string raw = content.substr(pos, end - pos);
            pos = end + 1;
            if (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            Line line;
            line.raw = raw;
            const std::string_view text = Trim(raw);
            if (text.empty() || text.front() == ';' || text.front() == '#') {
                line.kind = Line::Other;
            } else if (text.front() == '[') {
                const std::size_t close = FindUnescaped(text, ']', 1);
                if (close != std::string_view::npos) {
                    std::string name = Unescape(Trim(text.substr(1, close - 1)));
                    current = SameName(name, RootSectionName) ? std::string() : name;
                    line.kind = Line::Header;
                }
            } else {
                const std::size_t equals = FindUnescaped(text, '=');
                if (equals != std::string_view::npos) {
                    line.kind = Line::Entry;
                    line.key = Unescape(Trim(text.substr(0, equals)));
                    line.value = DecodeValue(text.substr(equals + 1));
                }
            }
            line.section = current;
            doc.lines.push_back(std::move(line));
        }
        doc.BuildIndex();
        return doc;
    }

    std::string Serialize() const
    {
        std::string out;
        for (const Line &line : lines) {
            out += line.raw;
            out += '\n';
        }
        return out;
    }

    const Line *Find(std::string_view section, std::string_view key) const
    {
        const auto found = firstEntry.find(IndexKey(section, key));
        return found == firstEntry.end() ? nullptr : &lines[found->second];
    }

    bool HasSection(std::string_view section) const
    {
        return sections.contains(IndexKey(section, {}));
    }

    void Set(std::string_view section, std::string_view key, std::string_view value)
    {
        std::string raw = EscapeName(key, false) + "=" + EscapeValue(value);
        std::size_t insertAt = lines.size();
        bool found = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Line &line = lines[i];
            if (line.kind == Line::Other || !SameName(line.section, section))
                continue;
            if (line.kind == Line::Entry && SameName(line.key, key)) {
                line.value = std::string(value);
                line.raw = EscapeName(line.key, false) + "=" + EscapeValue(value);
                return;
            }
            insertAt = i + 1;
            found = true;
        }
        Line entry;
        entry.kind = Line::Entry;
        entry.section = std::string(section);
        entry.key = std::string(key);
        entry.value = std::string(value);
        entry.raw = std::move(raw);
        if (found) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
            return;
        }
        if (!lines.empty() && !Trim(lines.back().raw).empty())
            lines.push_back(Line{Line::Other, lines.back().section, {}, {}, {}});
        Line header;
        header.kind = Line::Header;
        header.section = std::string(section);
        header.raw = "[" + EscapeName(section.empty() ? RootSectionName : section, true) + "]";
        lines.push_back(std::move(header));
        lines.push_back(std::move(entry));
    }

    void Erase(std::string_view section)
    {
        std::vector<Line> kept;
        for (Line &line : lines)
            if (!SameName(line.section, section))
                kept.push_back(std::move(line));
        lines = std::move(kept);
    }

    void EraseKey(std::string_view section, std::string_view key)
    {
        std::erase_if(lines, [&](const Line &line) {
            return line.kind == Line::Entry && SameName(line.section, section) && SameName(line.key, key);
        });
    }
};

std::optional<std::int64_t> ParseInteger(std::string_view text)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::int64_t Nanoseconds(const timespec &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t NowNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

// What tells one version of the file from another without reading it.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    static FileIdentity Of(const struct stat &info)
    {
        return {info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim)};
    }
    bool operator==(const FileIdentity &) const = default;

    // File times advance in steps: those of the kernel's coarse clock (a few
    // milliseconds) where they carry nanoseconds, of one or two seconds on file
    // systems that keep whole seconds. A file whose content was learnt within
    // one step of its last change may have changed again since without its
    // times showing it, so it is compared by content instead.
    bool MayHaveChangedUnseen(std::int64_t knownSince) const
    {
        constexpr std::int64_t second = 1'000'000'000;
        const bool wholeSeconds = modified % second == 0 && changed % second == 0;
        const std::int64_t step = wholeSeconds ? 2 * second : second / 10;
        return knownSince - modified < step || knownSince - changed < step;
    }
};

enum class FileState { Absent, Readable, Unreadable };

// The file as this process last knew it.
struct Snapshot
{
    FileState state = FileState::Absent;
    std::shared_ptr<const Document> doc = std::make_shared<const Document>();
    std::string failure;          // why it cannot be read (Unreadable)
    FileIdentity identity;        // Readable only
    std::size_t contentHash = 0;  // Readable only
    std::int64_t knownSince = 0;  // clock reading taken before the content was known
    bool tooLong = false;         // Unreadable for its length (identity and knownSince then set)
};

struct CacheEntry
{
    Snapshot snapshot;
    bool failureTaken = false; // the current unreadable spell has been reported
};

std::atomic<std::uint64_t> g_parseCount{0};

// Every SettingsFile of the process shares what is known of each file: the
// program's store follows KESTRUNE_SETTINGS, and several objects may name one file.
class FileCache
{
public:
    static FileCache &Instance()
    {
        static FileCache cache;
        return cache;
    }

    Snapshot Current(const std::string &path)
    {
        std::lock_guard lock(mutex_);
        return Refresh(path).snapshot;
    }

    std::optional<std::string> TakeNewFailure(const std::string &path)
    {
        std::lock_guard lock(mutex_);
        CacheEntry &entry = Refresh(path);
        if (entry.snapshot.state != FileState::Unreadable || entry.failureTaken)
            return std::nullopt;
        entry.failureTaken = true;
        return entry.snapshot.failure;
    }

    // Records the document this process has just saved, so the next read need
    // not parse what was written.
    void NoteOwnWrite(const std::string &path, Document doc, const std::string &content, std::int64_t knownSince)
    {
        std::lock_guard lock(mutex_);
        CacheEntry &entry = entries_[path];
        struct stat info{};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return; // replaced at once by someone else: the next read looks again
        entry.snapshot.state = FileState::Readable;
        entry.snapshot.doc = std::make_shared<const Document>(std::move(doc));
        entry.snapshot.failure.clear();
        entry.snapshot.identity = FileIdentity::Of(info);
        entry.snapshot.contentHash = std::hash<std::string_view>{}(content);
        entry.snapshot.knownSince = knownSince;
        entry.failureTaken = false;
    }

private:
    static void SetUnreadable(CacheEntry &entry, std::string why)
    {
        if (entry.snapshot.state != FileState::Unreadable)
            entry.failureTaken = false;
        entry.snapshot = Snapshot{};
        entry.snapshot.state = FileState::Unreadable;
        entry.snapshot.failure = std::move(why);
    }

    static void SetAbsent(CacheEntry &entry)
    {
        entry.snapshot = Snapshot{};
        entry.failureTaken = false;
    }

    // A file that is not there (nor its folder) is absent; any other failure
    // to reach it makes it unreadable.
    static void SetFailed(CacheEntry &entry, int error)
    {
        if (error == ENOENT || error == ENOTDIR)
            SetAbsent(entry);
        else
            SetUnreadable(entry, SystemErrorReason(error));
    }

    CacheEntry &Refresh(const std::string &path)
    {
        CacheEntry &entry = entries_[path];
        Snapshot &known = entry.snapshot;
        struct stat info{};
        if (::stat(path.c_str(), &info) != 0) {
            SetFailed(entry, errno);
            return entry;
        }
        // A file refused for its length is not read again while it stays the
        // same: every read of a setting would take the bound's worth again.
        const bool identified = known.state == FileState::Readable || known.tooLong;
        const bool sameFile = identified && known.identity == FileIdentity::Of(info);
        if (sameFile && !known.identity.MayHaveChangedUnseen(known.knownSince))
            return entry;

        const std::int64_t before = NowNanoseconds();
        // Non-blocking, so a FIFO at the path cannot hold the caller; it is refused below.
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            SetFailed(entry, errno);
            return entry;
        }
        std::string content;
        const int error = ReadWholeFile(fd, info, content);
        ::close(fd);
        if (error == 0 && !S_ISREG(info.st_mode)) {
            SetUnreadable(entry, "это не обычный файл");
            return entry;
        }
        if (error == EFBIG) {
            SetUnreadable(entry, FileReadStatusText(FileReadStatus::TooLong, SettingsFile::kSizeLimit));
            known.tooLong = true;
            known.identity = FileIdentity::Of(info);
            known.knownSince = before;
            return entry;
        }
        if (error != 0) {
            SetUnreadable(entry, SystemErrorReason(error));
            return entry;
        }
        if (content.find('\0') != std::string::npos) {
            SetUnreadable(entry, "файл не текстовый");
            return entry;
        }
        const std::size_t hash = std::hash<std::string_view>{}(content);
        if (known.state != FileState::Readable || hash != known.contentHash) {
            g_parseCount.fetch_add(1, std::memory_order_relaxed);
            known.doc = std::make_shared<const Document>(Document::Parse(content));
        }
        known.state = FileState::Readable;
        known.failure.clear();
        known.identity = FileIdentity::Of(info);
        known.contentHash = hash;
        known.knownSince = before;
        entry.failureTaken = false;
        return entry;
    }

    // Reads the open file to its end; info receives its status. 0 or the
    // error, EFBIG for a file longer than the settings file's bound: no more
    // than one byte past the bound is ever read, whatever the file claims.
    static int ReadWholeFile(int fd, struct stat &info, std::string &content)
    {
        if (::fstat(fd, &info) != 0)
            return errno;
        if (!S_ISREG(info.st_mode))
            return 0;
        constexpr std::size_t wanted = SettingsFile::kSizeLimit + 1;
        content.reserve(std::min(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), wanted));
        char buffer[65536];
        for (;;) {
            if (content.size() >= wanted)
                return EFBIG;
            const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, wanted - content.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                return 0;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::string, CacheEntry> entries_;
};

// Writers of every SettingsFile of the process take this lock first: the file
// lock below is per open file, and the object's last-write flag needs one too.
std::mutex &WriteMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The lock file lies beside the file a save replaces, which for a settings
// file that is a link is the link's target: the folder of the link need not
// be the user's, and two links to one file share its lock.
std::string LockPathOf(const std::string &path)
{
    return SaveTargetPath(path) + ".lock";
}

// Opens the lock file as every write does; -1 with errno set when it cannot
// be. Never follows a link: the lock must be the file beside the settings.
int OpenLockFile(const std::string &lockPath, int extraFlags)
{
    int fd;
    do {
        fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | extraFlags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why the lock file could not be opened, as the user is told it.
std::string LockOpenFailure(const std::string &lockPath, int error)
{
    // Left owned by root after one start with sudo, it keeps every later
    // start of the user's from saving anything.
    if (error == EACCES || error == EPERM)
        return "нет прав на запись в файл блокировки " + lockPath;
    return "файл блокировки " + lockPath + ": " + SystemErrorReason(error);
}

// Why no file can be made in the folder that holds the file a save at path
// replaces (the end of its links: the temporary file and the lock go
// there), or in the nearest folder above it that exists (the missing ones
// are made at the first write); nullopt when files can be made there.
std::optional<std::string> FolderRefusal(const std::string &path)
{
    std::filesystem::path folder = std::filesystem::path(SaveTargetPath(path)).parent_path();
    if (folder.empty())
        folder = ".";
    for (;;) {
        struct stat info{};
        if (::stat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return folder.string() + " не папка";
            // Asked the way the system decides for the effective user, as
            // for the file itself: making the temporary file and the lock
            // file needs both writing and passing through.
            if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
                return std::nullopt;
            if (errno == EACCES)
                return "нет прав на запись в папку " + folder.string();
            return "папка " + folder.string() + ": " + SystemErrorReason(errno);
        }
        if (errno != ENOENT)
            return "папка " + folder.string() + ": " + SystemErrorReason(errno);
        const std::filesystem::path parent = folder.parent_path();
        if (parent.empty() || parent == folder)
            return std::nullopt;
        folder = parent;
    }
}

// An exclusive advisory lock on the lock file beside the settings file, held
// for one read-modify-write, so another instance's change made meanwhile is
// read before this one is added. Waits boundedly: a writer stuck holding it must
// not freeze the user-interface thread.
class FileLock
{
public:
    explicit FileLock(const std::string &lockPath)
    {
        fd_ = OpenLockFile(lockPath, O_CREAT);
        if (fd_ < 0) {
            failure_ = LockOpenFailure(lockPath, errno);
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const bool busy = error == EWOULDBLOCK || error == EINTR;
            if (!busy || std::chrono::steady_clock::now() >= deadline) {
                ::close(fd_);
                fd_ = -1;
                failure_ = busy ? "файл блокировки " + lockPath + " занят другой копией программы"
                                : "файл блокировки " + lockPath + ": " + SystemErrorReason(error);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // closing the only descriptor releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    bool Held() const { return fd_ >= 0; }
    // Why it is not held.
    const std::string &Failure() const { return failure_; }

private:
    int fd_ = -1;
    std::string failure_;
};

// Why no write of the settings file at path can be saved, whatever it
// changes: the file, its folder or its lock file keeps this user out.
// nullopt when nothing stands in the way (a full disk shows only when written).
std::optional<std::string> WriteRefusalAt(const std::string &path)
{
    if (auto refusal = ReplaceRefusal(path))
        return refusal;
    if (auto refusal = FolderRefusal(path))
        return refusal;
    const std::string lockPath = LockPathOf(path);
    const int fd = OpenLockFile(lockPath, O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const int error = errno;
    // One that is not there yet is made in the folder just checked.
    if (error == ENOENT)
        return std::nullopt;
    return LockOpenFailure(lockPath, error);
}

// Reads the file, lets change edit it (false: nothing to save) and saves it
// under the file's lock; why not, when it could not be saved.
template <class Change>
std::optional<std::string> Save(const std::string &path, Change &change)
{
    const std::string target = SaveTargetPath(path);
    const auto slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        (void)MakeDirectories(target.substr(0, slash)); // the lock or the save below fails and says why
    const FileLock fileLock(LockPathOf(path));
    if (!fileLock.Held())
        return WriteRefusalAt(path).value_or(fileLock.Failure());
    // Once a run, the first write clears what killed writes left.
    static std::set<std::string> cleaned;
    if (cleaned.insert(path).second)
        RemoveStaleSaveTemporaries(path);
    const Snapshot known = FileCache::Instance().Current(path);
    if (known.state == FileState::Unreadable)
        return known.failure;
    Document doc = *known.doc;
    if (!change(doc))
        return std::nullopt;
    doc.BuildIndex();
    const std::string content = doc.Serialize();
    const std::int64_t before = NowNanoseconds();
    FileSaveResult saved = ReplaceFileText(path, content);
    if (!saved)
        return WriteRefusalAt(path).value_or(std::move(saved.Failure));
    FileCache::Instance().NoteOwnWrite(path, std::move(doc), content, before);
    return std::nullopt;
}

} // namespace

SettingsFile::SettingsFile() = default;

SettingsFile::SettingsFile(std::string path) : fixedPath_(std::move(path)) {}

std::string SettingsFile::Path() const
{
    return fixedPath_.empty() ? SettingsFilePath() : fixedPath_;
}

namespace {

std::shared_ptr<const Document> CurrentDocument(const std::string &path)
{
    return FileCache::Instance().Current(path).doc;
}

} // namespace

std::int32_t SettingsFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const auto doc = CurrentDocument(Path());
    const Line *line = doc->Find(section, key);
    if (!line)
        return defaultValue;
    const auto value = ParseInteger(line->value);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return defaultValue;
    return static_cast<std::int32_t>(*value);
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    const auto doc = CurrentDocument(Path());
    const Line *line = doc->Find(section, key);
    if (!line)
        return defaultValue;
    const std::string_view text = Trim(line->value);
    if (SameName(text, "true"))
        return true;
    if (SameName(text, "false"))
        return false;
    const auto value = ParseInteger(text);
    return value ? *value != 0 : defaultValue;
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    const auto doc = CurrentDocument(Path());
    const Line *line = doc->Find(section, key);
    return line ? line->value : std::string(defaultValue);
}

bool SettingsFile::ValueExists(std::string_view section, std::string_view key) const
{
    return CurrentDocument(Path())->Find(section, key) != nullptr;
}

bool SettingsFile::SectionExists(std::string_view section) const
{
    return CurrentDocument(Path())->HasSection(section);
}

std::vector<std::string> SettingsFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : ReadSectionValues(section))
        keys.push_back(key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> SettingsFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> values;
    const auto doc = CurrentDocument(Path());
    for (const Line &line : doc->lines) {
        if (line.kind != Line::Entry || !SameName(line.section, section))
            continue;
        bool seen = false;
        for (const auto &kv : values)
            seen = seen || SameName(kv.first, line.key);
        if (!seen) // the first of duplicated keys is the one reads see
            values.emplace_back(line.key, line.value);
    }
    return values;
}

std::vector<std::string> SettingsFile::ReadSections() const
{
    std::vector<std::string> sections;
    const auto doc = CurrentDocument(Path());
    for (const Line &line : doc->lines) {
        if (line.kind == Line::Other)
            continue;
        bool seen = false;
        for (const auto &name : sections)
            seen = seen || SameName(name, line.section);
        if (!seen)
            sections.push_back(line.section);
    }
    return sections;
}

void SettingsFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

template <class Change>
void SettingsFile::Modify(Change change)
{
    std::optional<std::string> failure;
    std::string path;
    WriteFailureHandler handler;
    {
        std::lock_guard processLock(WriteMutex());
        path = Path();
        failure = Save(path, change);
        lastWriteOk_ = !failure;
        lastWriteFailure_ = failure.value_or(std::string());
        if (failure)
            handler = writeFailureHandler_;
    }
    // Outside the locks: the handler may show a message, and whatever runs
    // meanwhile may write settings too.
    if (handler)
        handler(path, *failure);
}

void SettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    Modify([&](Document &doc) {
        doc.Set(section, key, value);
        return true;
    });
}

void SettingsFile::EraseSection(std::string_view section)
{
    Modify([&](Document &doc) {
        if (!doc.HasSection(section))
            return false;
        doc.Erase(section);
        return true;
    });
}

void SettingsFile::DeleteKey(std::string_view section, std::string_view key)
{
    Modify([&](Document &doc) {
        if (!doc.Find(section, key))
            return false;
        doc.EraseKey(section, key);
        return true;
    });
}

bool SettingsFile::LastWriteSucceeded() const
{
    std::lock_guard lock(WriteMutex());
    return lastWriteOk_;
}

std::string SettingsFile::LastWriteFailure() const
{
    std::lock_guard lock(WriteMutex());
    return lastWriteFailure_;
}

void SettingsFile::SetWriteFailureHandler(WriteFailureHandler handler)
{
    std::lock_guard lock(WriteMutex());
    writeFailureHandler_ = std::move(handler);
}

std::optional<std::string> SettingsFile::ReadFailure() const
{
    const Snapshot known = FileCache::Instance().Current(Path());
    if (known.state != FileState::Unreadable)
        return std::nullopt;
    return known.failure;
}

std::optional<std::string> SettingsFile::TakeNewReadFailure()
{
    return FileCache::Instance().TakeNewFailure(Path());
}

std::optional<std::string> SettingsFile::WriteRefusal() const
{
    return WriteRefusalAt(Path());
}

std::uint64_t SettingsFile::ParseCount()
{
    return g_parseCount.load(std::memory_order_relaxed);
}

} // namespace platform
