// The texts of the journal view: the journal's name, its columns and cells,
// and the rows of its header values.

#include "devices/modbus/modbus_application_layer.h"

#include "common/text_routines.h"
#include "common/time_routines.h"
#include "description/header_tables.h"
#include "devices/journals/journal_text_tables.h"

#include <algorithm>
#include <array>

namespace {

// There are five rows, matching the kCaptions entries and the cases 0 to 4 in GetJournalInfoValue.
constexpr std::int32_t kInfoRows = 5;

// Field n of a record taken as a time without normalisation.
bool ShortTimeText(const std::vector<std::uint8_t> &bytes, std::string &text)
{
    std::array<std::uint8_t, kCp56Time2aSize> time{};
    // A shorter field is zero-padded and a longer one is truncated to the time size. The time
    // layout is not consulted here, unlike in GetJournalFieldAsDateTime.
    std::copy_n(bytes.begin(), std::min(bytes.size(), time.size()), time.begin());
    SYSTEMTIME decoded{};
    Cp56Time2aToSystemTime(decoded, time);
    return FormatShortDateTime(decoded, text);
}

} // namespace

bool zvkTApplicationLayer::GetJournalName(std::uint64_t kind, std::int32_t subId, std::string &text) const
{
    // An entry with JornalType 0 ends the scan, and the first entry matching both kind and subId
    // wins.
    for (const TJornalTypeName &name : GlobalJornalTypeNames) {
        if (name.JornalType == 0)
            break;
        if (static_cast<std::uint64_t>(name.JornalType) == kind && name.SubId == subId) {
            text = std::string(name.Name);
            return true;
        }
    }
    text.clear();
    return false;
}

std::int32_t zvkTApplicationLayer::GetJournalColumnCount(std::uint64_t kind, std::int32_t subId) const
{
    // Only subId 0 has columns; every other subId reports none.
    if (subId != 0)
        return 0;
    // The profile journal's columns are the channels its configuration records.
    if (IsProfilesJournal(kind))
        return GetProfileColumnCount();
    return static_cast<std::int32_t>(JournalColumnCaptions(kind).size());
}

bool zvkTApplicationLayer::GetJournalColumnCaption(std::uint64_t kind, std::int32_t subId, std::int32_t column,
                                                   std::string &text) const
{
    if (subId == 0 && IsProfilesJournal(kind))
        return GetProfileColumnCaption(column, text);
    const auto captions = subId == 0 ? JournalColumnCaptions(kind) : std::span<const TJournalColumnCaption>();
    // An unknown kind clears the text, but a column out of range returns false and leaves the text
    // as it was.
    if (captions.empty()) {
        text.clear();
        return false;
    }
    if (column < 0 || static_cast<std::size_t>(column) >= captions.size())
        return false;
    text = CaptionText(captions[static_cast<std::size_t>(column)]);
    return true;
}

bool zvkTApplicationLayer::GetJournalCellText(std::uint64_t kind, std::int32_t subId, std::int32_t column,
                                              std::uint32_t record, std::string &text)
{
    // The column is bounded through GetJournalColumnCount, so the profiles branch and the fixed
    // tables share one range check.
    if (subId != 0 || column < 0 || column >= GetJournalColumnCount(kind, subId))
        return false;
    if (IsProfilesJournal(kind))
        return GetProfileValueText(record, column, text);
    std::vector<std::uint8_t> bytes;
    if (GetJournalFieldBytes(kind, column, record, bytes) == -1)
        return false;
    // The word is the first two field bytes, low byte first. Bytes 0x34 and 0x12 give 0x1234, a
    // one-byte field gives just that byte, and an empty field gives 0.
    const auto word = static_cast<std::uint16_t>(bytes.empty() ? 0 : bytes[0] | (bytes.size() > 1 ? bytes[1] << 8 : 0));
    switch (kind) {
    case 4:
        switch (column) {
        case 0: GetEventCodeText(word, text); return true;
        case 1: return ShortTimeText(bytes, text);
        case 2:
        case 3: FormatWordHexBinary(word, text, 16); return true;
        case 4: GetEventValueText(word, text); return true;
        // With six event columns, the default case here is column 5.
        default: text = JournalFrequencyText(word); return true;
        }
    case 5:
        if (column == 0) {
            text = FlashAccessOperationText(word);
            return true;
        }
        return ShortTimeText(bytes, text);
    case 14:
    case 15: return ShortTimeText(bytes, text);
    case 120:
        if (column == 0) {
            FormatWordHexBinary(word, text, 8);
            return true;
        }
        SYSTEMTIME time{};
        // Kind 120 reads its time through GetJournalFieldAsDateTime, which fetches the field again
        // and honours the device's time layout. The long date format is then used.
        return GetJournalFieldAsDateTime(kind, column, record, time) && FormatLongDateTime(time, text);
    }
    return false;
}

void zvkTApplicationLayer::GetEventCodeText(std::uint32_t code, std::string &text) const
{
    text = EventCodeText(code);
}

void zvkTApplicationLayer::GetEventValueText(std::uint32_t value, std::string &text) const
{
    text = std::to_string(value);
}

int zvkTModbusApplicationLayer::PrepareJournal(std::uint64_t kind, std::int32_t subId)
{
    if (IsProfilesJournal(kind) && subId == 0)
        return ReadProfilesConfig(nullptr) != 0 ? 1 : 0;
    return 0;
}

std::int32_t zvkTModbusApplicationLayer::GetJournalInfoCount() const
{
    return kInfoRows;
}

bool zvkTModbusApplicationLayer::GetJournalInfoCaption(std::uint64_t /*kind*/, std::int32_t /*subId*/,
                                                       std::int32_t row, std::string &text) const
{
    // The blanks set the column's width.
    static constexpr std::array<TJournalColumnCaption, kInfoRows> kCaptions{{
        {"Всего записей", 0}, {"Размер записи", 0}, {"Количество записей", 0}, {" Заполнен ", 0}, {"Код доступа", 12}}};
    if (row < 0 || row >= kInfoRows) {
        text.clear();
        return false;
    }
    text = CaptionText(kCaptions[static_cast<std::size_t>(row)]);
    return true;
}

bool zvkTModbusApplicationLayer::GetJournalInfoValue(std::uint64_t kind, std::int32_t /*subId*/, std::int32_t row,
                                                     std::string &text) const
{
    // A request exists only after the kind's header has been read. An unknown kind gives index -1,
    // which resolves to nullptr.
    const zvkTFileRequest *request = GetFileRequest(FindFileRequest(kind));
    if (request == nullptr)
        return false;
    switch (row) {
    case 0: text = std::to_string(request->Capacity); return true;
    case 1: text = std::to_string(request->RecordSize); return true;
    case 2: text = std::to_string(request->RecordsWritten); return true;
    case 3: text = request->Wrapped ? "Да" : "Нет"; return true;
    case 4:
        // An access code above 2 still returns true and leaves the text unchanged.
        switch (request->AccessCode) {
        case 0: text = "Очистка запрещена"; break;
        case 1: text = "Очистка без пароля"; break;
        case 2: text = "Очистка с паролем"; break;
        default: break;
        }
        return true;
    // Rows outside 0 to 4 fail without touching the text.
    default: return false;
    }
}
