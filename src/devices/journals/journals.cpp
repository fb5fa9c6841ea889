// The journals of a device as the application layer keeps them: one file
// request per journal kind, the queuing of record ranges against the
// journal's header, the record checksums and the typed fields of a record.
// Which exchanges fetch the header and the records is the business of the
// layer with the file service (Modbus file records, IEC 60870-5-101 files).

#include "devices/core/application_layer.h"

#include "common/byte_routines.h"
#include "common/error_ids.h"
#include "common/time_routines.h"
#include "description/description_table.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::int32_t kRecordChecksumType = 104;
constexpr std::int32_t kRecordChecksum16Type = 256;
constexpr const char *kSignedTooWideFieldMessage = "Signed тип не может быть больше 8 байт";

std::uint64_t LowBytesValue(const std::vector<std::uint8_t> &bytes, std::size_t most)
{
    std::uint64_t value = 0;
    const std::size_t n = std::min(bytes.size(), most);
    for (std::size_t i = 0; i < n; ++i)
        value |= std::uint64_t{bytes[i]} << (8 * i);
    return value;
}

// The field's low bytes, as many as the number holds; false when the field
// cannot be read.
template <typename Number>
bool FieldNumber(zvkTApplicationLayer &layer, std::uint64_t kind, std::int32_t field, std::uint32_t record,
                 Number &out)
{
    std::vector<std::uint8_t> bytes;
    if (layer.GetJournalFieldBytes(kind, field, record, bytes) == -1)
        return false;
    out = static_cast<Number>(LowBytesValue(bytes, sizeof(Number)));
    return true;
}

// A journal field is read by loading its record as the table's data. The
// table also holds the device's current values; they come back afterwards,
// as does marker mode, so that a journal view never changes what the data
// views show.
class TableDataKeeper
{
public:
    explicit TableDataKeeper(zvkTDescriptionTable &table) : table_(table), data_(table.DataBytes()) {}
    ~TableDataKeeper()
    {
        table_.SetData(data_);
        table_.ResetToMarker();
    }
    TableDataKeeper(const TableDataKeeper &) = delete;
    TableDataKeeper &operator=(const TableDataKeeper &) = delete;

private:
    zvkTDescriptionTable &table_;
    std::vector<std::uint8_t> data_;
};

} // namespace

void zvkTApplicationLayer::RecordProtocolError(std::uint32_t error)
{
    if (protocol_)
        protocol_->SetError(error, 0);
}

zvkTFileRequest *zvkTApplicationLayer::FileRequestAt(std::int64_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= fileRequests_.Count())
        return nullptr;
    return fileRequests_.At(static_cast<std::size_t>(index));
}

const zvkTFileRequest *zvkTApplicationLayer::GetFileRequest(std::int64_t index) const
{
    return FileRequestAt(index);
}

std::int64_t zvkTApplicationLayer::FindFileRequest(std::uint64_t kind) const
{
    for (std::size_t i = 0; i < fileRequests_.Count(); ++i)
        if (fileRequests_.At(i)->JournalKind == kind)
            return static_cast<std::int64_t>(i);
    return -1;
}

std::int64_t zvkTApplicationLayer::AddFileRequest(std::uint64_t kind)
{
    const std::int64_t found = FindFileRequest(kind);
    if (found != -1)
        return found;
    const std::size_t index = fileRequests_.AddNewIndex();
    fileRequests_.At(index)->JournalKind = kind;
    return static_cast<std::int64_t>(index);
}

void zvkTApplicationLayer::ClearFileRequests()
{
    fileRequests_.Clear();
}

bool zvkTApplicationLayer::HasJournals() const
{
    std::vector<std::uint64_t> kinds;
    GetJournalKinds(kinds);
    return !kinds.empty();
}

std::uint32_t zvkTApplicationLayer::GetDescribedRecordSize(std::uint64_t kind, std::int32_t occurrence) const
{
    zvkTDescriptionTable *table = GetJournalDescriptionTable();
    const auto structNumber = static_cast<std::int32_t>(kind);
    if (table == nullptr || !table->SelectStruct(structNumber, STRUCT_MARKER_JOURNAL, occurrence))
        return 0;
    // A type without a size (a catalogue not bound yet) would make the
    // struct look shorter than the records the device sends.
    const std::int32_t elements = table->GetCurrentStructEntryCount() - 1;
    bool sized = true;
    for (std::int32_t n = 0; n < elements && sized; ++n)
        sized = table->GetTypeSizeInBits(table->GetTypeIdAt(n), 0) != 0;
    table->ResetToMarker();
    if (!sized)
        return 0;
    const std::uint64_t bits = table->GetStructSizeInBits(structNumber, STRUCT_MARKER_JOURNAL, occurrence);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((bits + 7) / 8, 0xFFFFFFFFu));
}

bool zvkTApplicationLayer::AddJournalRequest(std::uint64_t kind, std::int32_t occurrence)
{
    return AddJournalRecordsRequest(kind, 0, 0, occurrence);
}

bool zvkTApplicationLayer::AddJournalRecordsRequest(std::uint64_t kind, std::uint32_t first, std::uint32_t count,
                                                    std::int32_t occurrence)
{
    const bool described = !IsProfilesJournal(kind) && HasJournal(kind);
    if (FindFileRequest(kind) == -1 && ReadJournalHeader(kind, nullptr) == -1)
        return false;
    zvkTFileRequest *request = FileRequestAt(FindFileRequest(kind));
    if (request == nullptr)
        return false;
    if (first == 0 && count == 0)
        count = request->RecordsAvailable;
    request->StructOccurrence = occurrence;
    if (described) {
        // An unknown size is refused like a differing one: records cut at a
        // guessed size would be decoded as garbage.
        const std::uint32_t size = GetDescribedRecordSize(kind, occurrence);
        if (size != 0 && request->RecordSize == 0 && TakesDescribedRecordSize())
            request->RecordSize = size;
        if (size == 0 || size != request->RecordSize) {
            RecordProtocolError(ErrorFileRecordSize);
            return false;
        }
    } else if (request->RecordsAvailable != 0 && !IsReadableRecordSize(request->RecordSize)) {
        // No read can carry a record of this size. A journal the device
        // says is empty may name none: there is nothing to read.
        RecordProtocolError(ErrorFileRecordSize);
        return false;
    }
    if (std::uint64_t{first} + count > request->RecordsAvailable)
        return false;
    request->Ranges.push_back(first);
    request->Ranges.push_back(count);
    return true;
}

std::int64_t zvkTApplicationLayer::ReadJournalHeader(std::uint64_t kind, zvkTFileRequest *out)
{
    // The header of file f is record f - 2 of the header file; a kind
    // without a journal file has no header to read.
    const std::uint64_t file = GetJournalFileNumber(kind);
    if (file < 2 || file > 0xFFFF)
        return -1;
    JournalHeaderBytes header{};
    if (!ReadJournalHeaderBytes(file, header))
        return -1;
    const bool isNew = FindFileRequest(kind) == -1;
    const std::int64_t index = AddFileRequest(kind);
    zvkTFileRequest *request = FileRequestAt(index);
    if (!ParseJournalHeader(header, *request)) {
        RecordProtocolError(ErrorFileHeaderChecksum);
        // A request of zeros left behind would be taken as the journal's
        // header by every later queuing, and the header never read again.
        if (isNew)
            fileRequests_.DeleteAt(static_cast<std::size_t>(index));
        return -1;
    }
    if (out != nullptr)
        *out = *request;
    return index;
}

bool zvkTApplicationLayer::GetJournalRecord(std::uint64_t kind, std::uint32_t record,
                                            std::vector<std::uint8_t> &out) const
{
    const zvkTFileRequest *request = FileRequestAt(FindFileRequest(kind));
    if (request == nullptr)
        return false;
    const auto bytes = request->Record(record);
    if (bytes.empty())
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

std::int32_t zvkTApplicationLayer::GetJournalFieldBytes(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                        std::vector<std::uint8_t> &out)
{
    const zvkTFileRequest *request = FileRequestAt(FindFileRequest(kind));
    zvkTDescriptionTable *table = GetJournalDescriptionTable();
    if (request == nullptr || table == nullptr || field < 0)
        return -1;
    const auto bytes = request->Record(record);
    if (bytes.empty())
        return -1;
    TableDataKeeper keeper(*table);
    if (!table->SelectStruct(static_cast<std::int32_t>(kind), STRUCT_MARKER_JOURNAL, request->StructOccurrence))
        return -1;
    if (field >= table->GetCurrentStructEntryCount() - 1)
        return -1;
    table->SetData(bytes);
    const std::int32_t typeId = table->GetTypeIdAt(field);
    out.clear();
    table->FindTypeAsBinary(out, typeId, 0, 0);
    return typeId;
}

bool zvkTApplicationLayer::GetJournalFieldAsBinary(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                   std::vector<std::uint8_t> &out)
{
    return GetJournalFieldBytes(kind, field, record, out) != -1;
}

bool zvkTApplicationLayer::GetJournalFieldAsString(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                   std::string &out)
{
    std::vector<std::uint8_t> bytes;
    if (GetJournalFieldBytes(kind, field, record, bytes) == -1)
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool zvkTApplicationLayer::GetJournalFieldAsLong64(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                   std::uint64_t &out)
{
    return FieldNumber(*this, kind, field, record, out);
}

bool zvkTApplicationLayer::GetJournalFieldAsShort(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                  std::uint16_t &out)
{
    return FieldNumber(*this, kind, field, record, out);
}

bool zvkTApplicationLayer::GetJournalFieldAsInt(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                std::uint32_t &out)
{
    return FieldNumber(*this, kind, field, record, out);
}

bool zvkTApplicationLayer::GetJournalFieldAsDateTime(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                     SYSTEMTIME &out)
{
    std::vector<std::uint8_t> bytes;
    if (GetJournalFieldBytes(kind, field, record, bytes) == -1)
        return false;
    std::array<std::uint8_t, kCp56Time2aSize> time{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), time.size()), time.begin());
    if (GetTimeLayout() != 0)
        DecodeDeviceTime(time, out);
    else
        Cp56Time2aToSystemTime(out, time);
    return true;
}

bool zvkTApplicationLayer::GetJournalFieldAsDouble(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                                   double &out)
{
    std::vector<std::uint8_t> bytes;
    const std::int32_t typeId = GetJournalFieldBytes(kind, field, record, bytes);
    if (typeId == -1)
        return false;
    if (bytes.size() > 8)
        throw std::runtime_error(kSignedTooWideFieldMessage);
    const zvkTDescriptionTable *table = GetJournalDescriptionTable();
    const std::uint64_t bits = table->GetTypeSizeInBits(typeId, 0);
    out = static_cast<double>(SignExtend64(LowBytesValue(bytes, 8), static_cast<unsigned>(bits)));
    return true;
}

std::uint32_t zvkTApplicationLayer::GetJournalRecordSize(std::uint64_t kind) const
{
    const zvkTFileRequest *request = FileRequestAt(FindFileRequest(kind));
    return request == nullptr ? 0 : request->RecordSize;
}

std::uint32_t zvkTApplicationLayer::GetJournalRecordCount(std::uint64_t kind) const
{
    const zvkTFileRequest *request = FileRequestAt(FindFileRequest(kind));
    return request == nullptr ? 0 : static_cast<std::uint32_t>(request->RecordCount());
}

std::int32_t zvkTApplicationLayer::GetChecksumKind(std::uint64_t kind, std::int32_t occurrence)
{
    return ChecksumKindIn(GetJournalDescriptionTable(), kind, occurrence);
}

std::int32_t zvkTApplicationLayer::ChecksumKindIn(zvkTDescriptionTable *table, std::uint64_t kind,
                                                  std::int32_t occurrence)
{
    if (table == nullptr || !table->SelectStruct(static_cast<std::int32_t>(kind), STRUCT_MARKER_JOURNAL, occurrence))
        return 0;
    const std::int32_t checksumKind =
        table->HasType(kRecordChecksumType, 0) ? 1 : (table->HasType(kRecordChecksum16Type, 0) ? 2 : 0);
    table->ResetToMarker();
    return checksumKind;
}

bool zvkTApplicationLayer::HasChecksum(std::uint64_t kind, std::int32_t occurrence)
{
    return GetChecksumKind(kind, occurrence) != 0;
}

std::uint64_t zvkTApplicationLayer::GetChecksumOffset(std::int64_t requestIndex)
{
    const zvkTFileRequest *request = FileRequestAt(requestIndex);
    if (request == nullptr)
        return kNoBitOffset;
    // The profile record is laid out by the profile configuration; its
    // checksum is its last byte, wherever the checksum kind was learnt.
    if (IsProfilesJournal(request->JournalKind) && request->ChecksumKind == 1)
        return request->RecordSize == 0 ? 0 : request->RecordSize - 1;
    zvkTDescriptionTable *table = GetJournalDescriptionTable();
    if (table == nullptr)
        return kNoBitOffset;
    const std::uint64_t bits = table->GetStructTypeBitOffset(static_cast<std::int32_t>(request->JournalKind),
                                                             STRUCT_MARKER_JOURNAL, request->StructOccurrence,
                                                             kRecordChecksumType, 0, 0);
    table->ResetToMarker();
    return bits / 8;
}

bool zvkTApplicationLayer::CheckJournalRecords(std::int64_t requestIndex)
{
    zvkTFileRequest *request = FileRequestAt(requestIndex);
    if (request == nullptr)
        return false;
    request->ChecksumKind = GetChecksumKind(request->JournalKind, request->StructOccurrence);
    const std::uint64_t offset = GetChecksumOffset(requestIndex);
    return CheckRecordChecksums(request->Data, request->RecordSize, offset);
}
