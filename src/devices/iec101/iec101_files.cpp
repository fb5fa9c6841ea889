// IEC 60870-5-101 file transfer of the layer family: the directory, the
// selection and call of a file, its segments and the deletion of a file.
// A journal is a file named by its journal kind, one record per segment.

#include "devices/iec101/iec101_application_layer.h"

#include "common/error_ids.h"
#include "common/time_routines.h"
#include "transport/iec101_protocol.h"

#include <stdexcept>

namespace {

// Qualifiers of the select-and-call command.
constexpr std::uint8_t kCallDirectory = 0;
constexpr std::uint8_t kSelectFile = 1;
constexpr std::uint8_t kRequestFile = 2;
constexpr std::uint8_t kDeleteFile = 4;
constexpr std::uint8_t kRequestSection = 6;

// Replies of the file services.
constexpr std::int32_t kFileReady = 120;
constexpr std::int32_t kSectionReady = 121;

// Every file of these devices is one section, number 1.
constexpr std::uint8_t kOnlySection = 1;
// A negative confirmation in the file-ready and section-ready qualifiers.
constexpr std::uint8_t kNegative = 0x80;

// The reply type that takes any answer naming the file.
constexpr std::int32_t kAnyFileReply = -2;

// Offsets in the reply ASDUs (one object, after its address).
constexpr std::size_t kFileReadyQualifier = 5;   // value bytes: NOF, LOF, FRQ
constexpr std::size_t kFileReadyLength = 2;
constexpr std::size_t kSectionReadyQualifier = iec101::kAsduFirstValueOffset + 6; // after NOF, NOS, LOF
constexpr std::size_t kSegmentLength = iec101::kAsduFirstValueOffset + 3;         // after NOF, NOS

} // namespace

bool zvkTProtocol101ApplicationLayer::ExchangeFileRequest(std::uint16_t file, std::uint8_t section,
                                                          std::uint8_t qualifier, std::uint8_t cause,
                                                          std::int32_t replyType)
{
    if (!PrepareObjectRequest(iec101::kTypeSelectCallFile, kNoObjectAddress,
                              {static_cast<std::uint8_t>(file & 0xFF), static_cast<std::uint8_t>(file >> 8), section}))
        return false;
    zvkTProtocol101 *link = Link();
    if (!link->SetRequestQualifier(qualifier))
        return false;
    return link->ExchangeAsdu(cause, cause, replyType);
}

bool zvkTProtocol101ApplicationLayer::ReadFileDirectory(std::vector<TFileInfo101> &out)
{
    // A device that never sets the last-file bit, or answers with no entry
    // at all, would otherwise keep the directory call going for ever.
    for (int reply = 0; reply < kIec101MaxDirectoryReplies; ++reply) {
        if (!ExchangeFileRequest(0, 0, kCallDirectory, iec101::kCauseRequest, iec101::kTypeFileDirectory))
            return false;
        std::vector<std::uint8_t> values;
        Link()->GetReplyInfo(values);
        const std::size_t entries = values.size() / TFileInfo101::kSize;
        if (entries == 0)
            return false;
        for (std::size_t i = 0; i < entries; ++i) {
            TFileInfo101 entry;
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(i * TFileInfo101::kSize), TFileInfo101::kSize,
                        entry.Bytes.begin());
            out.push_back(entry);
        }
        if (out.back().IsLastFile())
            return true;
    }
    return false;
}

bool zvkTProtocol101ApplicationLayer::GetDirectoryEntry(std::uint16_t file, TFileInfo101 &out)
{
    std::vector<TFileInfo101> directory;
    if (!ReadFileDirectory(directory))
        return false;
    for (const TFileInfo101 &entry : directory)
        if (entry.NameOfFile() == file) {
            out = entry;
            return true;
        }
    return false;
}

bool zvkTProtocol101ApplicationLayer::SelectFileOfLength(std::uint16_t file, std::uint32_t &length)
{
    // A reply that ends before its qualifier is malformed, not a refusal:
    // only a qualifier with the negative bit is the device's no.
    const auto confirmed = [this](const std::vector<std::uint8_t> &bytes, std::size_t qualifier) {
        if (bytes.size() <= qualifier) {
            Link()->SetError(ErrorDataSizeMismatch, 0);
            return false;
        }
        if ((bytes[qualifier] & kNegative) != 0) {
            Link()->SetError(ErrorSendNack, 0);
            return false;
        }
        return true;
    };
    if (!ExchangeFileRequest(file, kOnlySection, kSelectFile, iec101::kCauseFileTransfer, kFileReady))
        return false;
    std::vector<std::uint8_t> ready;
    Link()->GetReplyInfo(ready);
    if (!confirmed(ready, kFileReadyQualifier))
        return false;
    length = std::uint32_t{ready[kFileReadyLength]} | std::uint32_t{ready[kFileReadyLength + 1]} << 8 |
             std::uint32_t{ready[kFileReadyLength + 2]} << 16;
    if (!ExchangeFileRequest(file, kOnlySection, kRequestFile, iec101::kCauseFileTransfer, kSectionReady))
        return false;
    // A section the device declares not ready is not asked for.
    return confirmed(Link()->ReplyAsdu(), kSectionReadyQualifier);
}

bool zvkTProtocol101ApplicationLayer::SelectFile(std::uint16_t file)
{
    std::uint32_t length = 0;
    return SelectFileOfLength(file, length);
}

zvkTProtocol101ApplicationLayer::FirstSection zvkTProtocol101ApplicationLayer::CallFirstSection(std::uint16_t file,
                                                                                                 std::int32_t &length)
{
    length = 0;
    if (!SelectFile(file))
        return FirstSection::Failed;
    // The answer is the first segment or, for a file without one, the last
    // segment; both name the file.
    if (!ExchangeFileRequest(file, kOnlySection, kRequestSection, iec101::kCauseFileTransfer, kAnyFileReply))
        return FirstSection::Failed;
    zvkTProtocol101 *link = Link();
    const std::vector<std::uint8_t> &asdu = link->ReplyAsdu();
    if (asdu[iec101::kAsduTypeOffset] == iec101::kTypeLastSegment)
        return FirstSection::NoSegment;
    if (asdu[iec101::kAsduTypeOffset] != iec101::kTypeSegment) {
        link->SetError(ErrorReplyFunction, 0);
        return FirstSection::Failed;
    }
    if (asdu.size() <= kSegmentLength) {
        link->SetError(ErrorDataSizeMismatch, 0);
        return FirstSection::Failed;
    }
    length = asdu[kSegmentLength];
    return FirstSection::Segment;
}

bool zvkTProtocol101ApplicationLayer::CallSection(std::uint16_t file, std::int32_t &length)
{
    return CallFirstSection(file, length) == FirstSection::Segment;
}

bool zvkTProtocol101ApplicationLayer::ReadFileHeader(std::uint16_t file, TIec101FileHeader &header)
{
    TFileInfo101 entry;
    if (!GetDirectoryEntry(file, entry))
        return false;
    // Only the device's own word makes a file empty: a call that went
    // unanswered says nothing of the records, and a journal taken as empty
    // from it would be shown as read with every record missing.
    std::int32_t recordSize = 0;
    if (CallFirstSection(file, recordSize) == FirstSection::Failed)
        return false;
    header = {};
    header.RecordSize = static_cast<std::uint32_t>(recordSize);
    Cp56Time2aToSystemTime(header.FileTime, Cp56Time2aBytes(entry.Bytes.data() + 6, kCp56Time2aSize));
    header.Capacity = recordSize > 0 ? entry.LengthOfFile() / header.RecordSize : 0;
    header.RecordsWritten = 0;
    header.RecordsAvailable = header.Capacity;
    header.AccessCode = 1;
    return true;
}

bool zvkTProtocol101ApplicationLayer::ReadWholeFile(std::uint16_t file, std::vector<std::uint8_t> &bytes)
{
    zvkTProtocol101 *link = Link();
    // The acknowledgements after the last segment run as exchanges of their
    // own and need the connection kept open across the whole file.
    TExceptionSafeUnlock unlock;
    if (link == nullptr || !HoldPort(unlock))
        return false;

    std::uint32_t length = 0;
    if (!SelectFileOfLength(file, length))
        return false;
    std::vector<std::uint8_t> data;
    // Every segment brings at least one byte of the announced length, or
    // the last segment comes: this bounds a device that never ends.
    for (std::uint64_t segment = 0; segment <= length; ++segment) {
        const std::int32_t result = link->ReadFileSegments(file, kOnlySection, kRequestSection, &fcbState_);
        if (result == 100) {
            bytes.insert(bytes.end(), data.begin(), data.end());
            return true;
        }
        if (result != 0)
            return false;
        std::vector<std::uint8_t> part;
        link->GetReplyInfo(part);
        if (part.empty() || data.size() + part.size() > length)
            return false;
        data.insert(data.end(), part.begin(), part.end());
    }
    return false;
}

bool zvkTProtocol101ApplicationLayer::ClearJournal(std::uint64_t kind, DevicePassword /*password*/)
{
    if (kind > 0xFFFF)
        return false;
    if (!ExchangeFileRequest(static_cast<std::uint16_t>(kind), kOnlySection, kDeleteFile, iec101::kCauseFileTransfer,
                             kFileReady))
        return false;
    std::vector<std::uint8_t> ready;
    Link()->GetReplyInfo(ready);
    return ready.size() > kFileReadyQualifier && (ready[kFileReadyQualifier] & kNegative) == 0;
}

zvkTDescriptionTable *zvkTProtocol101ApplicationLayer::GetJournalDescriptionTable() const
{
    zvkTDescriptionTable *own = GetOwnDescriptionTable();
    return own != nullptr ? own : GetDescriptionTable();
}

std::int64_t zvkTProtocol101ApplicationLayer::ReadJournalHeader(std::uint64_t kind, zvkTFileRequest *out)
{
    TIec101FileHeader header;
    if (kind > 0xFFFF || !ReadFileHeader(static_cast<std::uint16_t>(kind), header))
        return -1;
    const std::int64_t index = AddFileRequest(kind);
    zvkTFileRequest *request = FileRequestAt(index);
    request->RecordSize = header.RecordSize;
    request->FileTime = header.FileTime;
    request->Capacity = header.Capacity;
    request->RecordsWritten = header.RecordsWritten;
    request->RecordsAvailable = header.RecordsAvailable;
    request->AccessCode = header.AccessCode;
    request->Wrapped = false;
    if (out != nullptr)
        *out = *request;
    return index;
}

bool zvkTProtocol101ApplicationLayer::BuildFileSubRequests()
{
    // Reads left from an earlier run must not be run again.
    fileReads_.clear();
    if (fileRequests_.Count() == 0)
        return true;
    for (std::size_t i = 0; i < fileRequests_.Count(); ++i) {
        const zvkTFileRequest &request = *fileRequests_.At(i);
        if (request.Ranges.empty())
            continue;
        fileReads_.push_back({static_cast<std::uint32_t>(request.JournalKind), 0, 0, request.RecordSize,
                              static_cast<std::uint32_t>(request.StructOccurrence)});
    }
    return !fileReads_.empty();
}

bool zvkTProtocol101ApplicationLayer::ReadFileRecords()
{
    if (fileReads_.empty())
        return false;
    for (const TModbusFileFlowRequest &read : fileReads_) {
        const std::int64_t index = FindFileRequest(read.JournalKind);
        zvkTFileRequest *request = FileRequestAt(index);
        if (request == nullptr)
            throw std::runtime_error(kNoFileRequestMessage);
        request->Ranges.clear();
        // A journal the device said holds no segment has no records to
        // read, even once it took the described record size.
        if (request->RecordSize == 0 || request->Capacity == 0)
            continue;
        std::vector<std::uint8_t> bytes;
        if (read.JournalKind > 0xFFFF || !ReadWholeFile(static_cast<std::uint16_t>(read.JournalKind), bytes))
            return false;
        request->Data.insert(request->Data.end(), bytes.begin(), bytes.end());
        if (!CheckJournalRecords(index)) {
            RecordProtocolError(ErrorFileRecordChecksum);
            return false;
        }
    }
    return true;
}
