#include "platform/settings_file.h"

#include "platform/paths.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <climits>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace platform {

namespace {

// Writers of every SettingsFile of the process share one lock: two objects may
// name the same file, and a read-modify-write must not lose the other's change.
std::mutex &WriteMutex()
{
    static std::mutex mutex;
    return mutex;
}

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

struct Document
{
    std::vector<Line> lines;

    static Document Parse(const std::string &content)
    {
        Document doc;
        std::string current; // lines before any header belong to the store's own section
        std::size_t pos = 0;
        if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
            pos = 3;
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
        for (const Line &line : lines)
            if (line.kind == Line::Entry && SameName(line.section, section) && SameName(line.key, key))
                return &line;
        return nullptr;
    }

    bool HasSection(std::string_view section) const
    {
        for (const Line &line : lines)
            if (line.kind != Line::Other && SameName(line.section, section))
                return true;
        return false;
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

Document Load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Document::Parse(content);
}

bool Save(const std::string &path, const Document &doc)
{
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        MakeDirectories(path.substr(0, slash));
    // QSaveFile writes a temporary file beside the target, flushes it to disk and
    // renames it over the target, so readers see the old or the new file, whole.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string content = doc.Serialize();
    if (file.write(content.data(), static_cast<qint64>(content.size())) != static_cast<qint64>(content.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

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

} // namespace

SettingsFile::SettingsFile() = default;

SettingsFile::SettingsFile(std::string path) : fixedPath_(std::move(path)) {}

std::string SettingsFile::Path() const
{
    return fixedPath_.empty() ? SettingsFilePath() : fixedPath_;
}

std::int32_t SettingsFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    const Document doc = Load(Path());
    const Line *line = doc.Find(section, key);
    if (!line)
        return defaultValue;
    const auto value = ParseInteger(line->value);
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return defaultValue;
    return static_cast<std::int32_t>(*value);
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    const Document doc = Load(Path());
    const Line *line = doc.Find(section, key);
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
    const Document doc = Load(Path());
    const Line *line = doc.Find(section, key);
    return line ? line->value : std::string(defaultValue);
}

bool SettingsFile::ValueExists(std::string_view section, std::string_view key) const
{
    return Load(Path()).Find(section, key) != nullptr;
}

bool SettingsFile::SectionExists(std::string_view section) const
{
    return Load(Path()).HasSection(section);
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
    const Document doc = Load(Path());
    for (const Line &line : doc.lines) {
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
    const Document doc = Load(Path());
    for (const Line &line : doc.lines) {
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

void SettingsFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    std::lock_guard lock(WriteMutex());
    const std::string path = Path();
    Document doc = Load(path);
    doc.Set(section, key, value);
    lastWriteOk_ = Save(path, doc);
}

void SettingsFile::EraseSection(std::string_view section)
{
    std::lock_guard lock(WriteMutex());
    const std::string path = Path();
    Document doc = Load(path);
    if (!doc.HasSection(section))
        return;
    doc.Erase(section);
    lastWriteOk_ = Save(path, doc);
}

void SettingsFile::DeleteKey(std::string_view section, std::string_view key)
{
    std::lock_guard lock(WriteMutex());
    const std::string path = Path();
    Document doc = Load(path);
    if (!doc.Find(section, key))
        return;
    doc.EraseKey(section, key);
    lastWriteOk_ = Save(path, doc);
}

bool SettingsFile::LastWriteSucceeded() const
{
    std::lock_guard lock(WriteMutex());
    return lastWriteOk_;
}

} // namespace platform
