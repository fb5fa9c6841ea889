// Journal headers and records of a Modbus device: Read File Record (function
// 20, reference type 6) or the register window, cut into reads of at most
// 240 data bytes so that one reply never outgrows a Modbus frame.

#include "devices/modbus/modbus_application_layer.h"

#include "common/error_ids.h"
#include "common/settings_keys.h"
#include "devices/modbus/modbus_register_map.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// Modbus function 20, Read File Record, whose sub-requests use reference type 6.
constexpr std::uint8_t kReadFileRecord = 20;
constexpr std::uint8_t kFileReferenceType = 6;
// One sub-request is seven bytes: reference type, file, record number and record length.
constexpr std::uint8_t kSubRequestBytes = 7;
// Byte count, sub-response length and reference type before the records.
constexpr std::size_t kFileReplyHeaderBytes = 3;
// A register read of at most 125 registers, the Modbus limit for one read request.
constexpr std::uint16_t kWindowReadChunk = 125;
constexpr std::uint16_t kWindowWriteChunk = 120;

// A journal kind as stored in a read: the kinds are small numbers.
std::uint32_t KindOf(std::uint64_t kind)
{
    // Keeps only the low 32 bits of the kind.
    return static_cast<std::uint32_t>(kind);
}

// Registers that hold count records; an odd byte count takes one register more.
std::uint32_t RegistersOf(std::uint32_t count, std::uint32_t recordSize)
{
    // For example, 3 records of 5 bytes are 15 bytes, so 8 registers.
    return static_cast<std::uint32_t>((std::uint64_t{count} * recordSize + 1) / 2);
}

} // namespace

std::uint64_t zvkTModbusApplicationLayer::GetJournalFileNumber(std::uint64_t kind) const
{
    // The file number depends on the device kind as well as the journal kind. Most unlisted cases
    // give 0, while the KX41xx kinds give 0xFFFFFFFF, which callers refuse as wider than 16 bits.
    switch (GetKind()) {
    case ApplicationLayerKind::Modbus5:
    case ApplicationLayerKind::Modbus0x21:
        switch (kind) {
        case 4: return 2;
        case 14: return 3;
        case 16: return 4;
        case JOURNAL_KIND_HEADER_FILE: return JOURNAL_HEADER_FILE_NUMBER;
        default: return 0;
        }
    case ApplicationLayerKind::Modbus18:
        switch (kind) {
        case 4: return 5;
        case 5: return 6;
        case 14: return 15;
        case 15: return 16;
        case 16: return 17;
        case JOURNAL_KIND_HEADER_FILE: return JOURNAL_HEADER_FILE_NUMBER;
        default: return 0;
        }
    case ApplicationLayerKind::Modbus4107:
    case ApplicationLayerKind::Modbus4109:
        if (kind == 120)
            return 2;
        return kind == JOURNAL_KIND_HEADER_FILE ? JOURNAL_HEADER_FILE_NUMBER : 0xFFFFFFFFu;
    default:
        return 0;
    }
}

bool zvkTModbusApplicationLayer::ReadFileRecordRegisters(std::uint16_t file, std::uint16_t record,
                                                         std::uint16_t registers, std::vector<std::uint8_t> &out)
{
    if (!protocol_)
        return false;
    // The request PDU is function 20, byte count 7 and reference type 6, then the file, record and
    // register count.
    StartRequestPdu();
    const std::uint8_t head[] = {kReadFileRecord, kSubRequestBytes, kFileReferenceType};
    protocol_->AppendPduBytes(head, sizeof head, false);
    protocol_->AddPduWord(file, false);
    protocol_->AddPduWord(record, false);
    protocol_->AddPduWord(registers, false);
    const std::size_t dataBytes = 2u * registers;
    // The reply holds 3 header bytes before the data: 10 registers expect 23 bytes.
    if (!protocol_->Transaction(static_cast<std::int32_t>(dataBytes + kFileReplyHeaderBytes)))
        return false;
    out.clear();
    protocol_->GetReplyDataFrom(out, kFileReplyHeaderBytes);
    // A short or long reply is turned into ErrorDataSizeMismatch, so callers can rely on out
    // holding exactly 2 * registers bytes.
    if (out.size() != dataBytes) {
        protocol_->SetError(ErrorDataSizeMismatch, 0);
        return false;
    }
    return true;
}

bool zvkTModbusApplicationLayer::ReadJournalHeaderBytes(std::uint64_t fileNumber, JournalHeaderBytes &header)
{
    if (!protocol_ || fileNumber < 2 || fileNumber > 0xFFFF)
        return false;
    // The header of journal file N is record N - 2 of the header file: file 2 reads record 0.
    const auto record = static_cast<std::uint16_t>(fileNumber - 2);
    constexpr auto registers = static_cast<std::uint16_t>(kJournalHeaderSize / 2);
    if (Settings::UseJournalFromMemoryTable.Read() != 0) {
        // The window path writes the file and the record in two separate writes before reading the
        // window.
        return WriteSingleRegister(REG_FILE_WINDOW_FILE, JOURNAL_HEADER_FILE_NUMBER) &&
               WriteSingleRegister(REG_FILE_WINDOW_RECORD, record) &&
               ReadInputRegisters(REG_FILE_WINDOW_DATA, registers, header, false, kWindowReadChunk);
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadFileRecordRegisters(JOURNAL_HEADER_FILE_NUMBER, record, registers, bytes))
        return false;
    std::copy_n(bytes.begin(), kJournalHeaderSize, header.begin());
    return true;
}

bool zvkTModbusApplicationLayer::BuildFileSubRequests()
{
    fileReads_.clear();
    for (std::size_t i = 0; i < fileRequests_.Count(); ++i) {
        zvkTFileRequest &request = *fileRequests_.At(i);
        // Ranges are taken in pairs, and a trailing unpaired value is ignored.
        for (std::size_t r = 0; r + 1 < request.Ranges.size(); r += 2) {
            const TModbusFileFlowRequest read{KindOf(request.JournalKind), request.Ranges[r], request.Ranges[r + 1],
                                              request.RecordSize,
                                              static_cast<std::uint32_t>(request.StructOccurrence)};
            // One refused read clears the whole list and records ErrorFileRecordSize.
            if (!AddFileFlowRequest(fileReads_, read)) {
                fileReads_.clear();
                RecordProtocolError(ErrorFileRecordSize);
                return false;
            }
        }
    }
    return true;
}

bool zvkTModbusApplicationLayer::SplitFileSubRequests()
{
    std::vector<TModbusFileFlowRequest> split;
    // The reads are re-added into a fresh list; on failure fileReads_ is left as it was.
    for (const TModbusFileFlowRequest &read : fileReads_)
        if (!AddFileFlowRequest(split, read))
            return false;
    fileReads_ = std::move(split);
    return true;
}

bool zvkTModbusApplicationLayer::ReadFileRecordsViaWindow(std::uint64_t kind, std::uint32_t first,
                                                          std::uint32_t registerCount)
{
    zvkTFileRequest *request = FileRequestAt(FindFileRequest(kind));
    if (request == nullptr)
        throw std::runtime_error(kNoFileRequestMessage);
    const std::uint64_t file = GetJournalFileNumber(kind);
    // Each of the three goes into a 16-bit field.
    if (file > 0xFFFF || first > 0xFFFF || registerCount > 0xFFFF)
        return false;
    // File and first record go in one write, so that the window never points
    // at a record of another file.
    const std::uint8_t where[] = {static_cast<std::uint8_t>(file), static_cast<std::uint8_t>(file >> 8),
                                  static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8)};
    if (!WriteMultipleRegisters(REG_FILE_WINDOW_FILE, 2, where, true, kWindowWriteChunk))
        return false;
    std::vector<std::uint8_t> bytes(2u * registerCount);
    if (!ReadInputRegisters(REG_FILE_WINDOW_DATA, static_cast<std::uint16_t>(registerCount), bytes, false,
                            kWindowReadChunk))
        return false;
    // The request's ranges are cleared once its records are read. Whole registers are appended,
    // including any padding byte.
    request->Ranges.clear();
    request->Data.insert(request->Data.end(), bytes.begin(), bytes.end());
    return true;
}

// Each read goes to its own journal's records, and every journal that got
// records is checked: reads of two journals in one run must not mix.
bool zvkTModbusApplicationLayer::ReadFileRecords()
{
    // The setting is read once, so every read of one run takes the same path.
    const bool window = Settings::UseJournalFromMemoryTable.Read() != 0;
    if (fileReads_.empty())
        return false;
    // The indices of the journals that got data, so that each one is checked once after all reads.
    std::set<std::int64_t> served;
    for (const TModbusFileFlowRequest &read : fileReads_) {
        const std::int64_t index = FindFileRequest(read.JournalKind);
        zvkTFileRequest *request = FileRequestAt(index);
        if (request == nullptr)
            throw std::runtime_error(kNoFileRequestMessage);
        const std::uint32_t registers = RegistersOf(read.RecordCount, read.RecordSize);
        const std::size_t bytes = std::size_t{read.RecordCount} * read.RecordSize;
        if (window) {
            const std::size_t before = request->Data.size();
            if (!ReadFileRecordsViaWindow(read.JournalKind, read.FirstRecord, registers))
                return false;
            // Cuts off the padding byte of an odd byte count: 3 records of 5 bytes append 16
            // bytes, resized to 15.
            request->Data.resize(before + bytes);
        } else {
            const std::uint64_t file = GetJournalFileNumber(read.JournalKind);
            if (file > 0xFFFF || read.FirstRecord > 0xFFFF || registers > 0xFFFF)
                return false;
            std::vector<std::uint8_t> data;
            if (!ReadFileRecordRegisters(static_cast<std::uint16_t>(file), static_cast<std::uint16_t>(read.FirstRecord),
                                         static_cast<std::uint16_t>(registers), data))
                return false;
            request->Ranges.clear();
            // Only the record bytes are appended; the padding byte of an odd byte count is
            // dropped.
            request->Data.insert(request->Data.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(bytes));
        }
        served.insert(index);
    }
    for (std::int64_t index : served) {
        // The first journal that fails its check stops the run with ErrorFileRecordChecksum.
        if (!CheckJournalRecords(index)) {
            RecordProtocolError(ErrorFileRecordChecksum);
            return false;
        }
    }
    return true;
}
