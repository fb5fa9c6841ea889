#pragma once

// What a layer keeps per journal of a device: the journal's header numbers,
// the record ranges queued and not yet read, and the records read so far.
// The header and the record splitting are pure byte work, apart from any
// exchange, so that every layer (Modbus or IEC 60870-5-101) shares them.

#include "platform/identifier.h"
#include "platform/local_time.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The journal kind that stands for the header file itself.
inline constexpr std::uint64_t JOURNAL_KIND_HEADER_FILE = 0xFFFE;
// The file that holds one header per journal.
inline constexpr std::uint64_t JOURNAL_HEADER_FILE_NUMBER = 1;
// Bytes of one journal header: five 16-bit registers.
inline constexpr std::size_t kJournalHeaderSize = 10;
// The most data bytes one read carries; records are never cut.
inline constexpr std::uint32_t kMaxFileReadBytes = 240;

using JournalHeaderBytes = std::array<std::uint8_t, kJournalHeaderSize>;

// Thrown when a queued read names a journal that has no request.
inline constexpr const char *kNoFileRequestMessage = "Не могу принять запрос отсутствует файловый директор";

class zvkTFileRequest
{
public:
    zvkTFileRequest() = default;

    const platform::Identifier *GetGUID() const { return &Identifier; }

    platform::Identifier Identifier = platform::Identifier::New();
    std::uint64_t JournalKind = 0;
    std::uint32_t RecordsWritten = 0;
    // The capacity when the journal has wrapped, else the records written.
    std::uint32_t RecordsAvailable = 0;
    std::uint32_t RecordSize = 0;
    std::uint32_t Capacity = 0;
    // 0: clearing forbidden, 1: clearing without password, 2: with password.
    std::uint64_t AccessCode = 0;
    bool Wrapped = false;
    // Set only from an IEC 60870-5-101 file directory.
    SYSTEMTIME FileTime{};
    std::int32_t StructOccurrence = 0;
    // (first record, record count) pairs queued and not yet read.
    std::vector<std::uint32_t> Ranges;
    // The records read so far, back to back.
    std::vector<std::uint8_t> Data;
    // 1: the record struct holds a record checksum byte, 2: a 16-bit
    // checksum, 0: none; set when the records are checked.
    std::int32_t ChecksumKind = 0;

    // Number of whole records in Data; 0 for a record size of 0.
    std::size_t RecordCount() const { return RecordSize == 0 ? 0 : Data.size() / RecordSize; }
    // The record's bytes, or an empty span for an index past the data.
    std::span<const std::uint8_t> Record(std::size_t index) const;
};

// One read of a journal's records.
struct TModbusFileFlowRequest
{
    std::uint32_t JournalKind = 0;
    std::uint32_t FirstRecord = 0;
    std::uint32_t RecordCount = 0;
    std::uint32_t RecordSize = 0;
    std::uint32_t StructOccurrence = 0;

    friend bool operator==(const TModbusFileFlowRequest &, const TModbusFileFlowRequest &) = default;
};

// The header's checksum byte matches the complement sum of its first eight
// bytes.
bool JournalHeaderChecksumOk(const JournalHeaderBytes &header);

// Takes the numbers of a header (registers high byte first) into the
// request; false, request unchanged, when the checksum does not match.
bool ParseJournalHeader(const JournalHeaderBytes &header, zvkTFileRequest &request);

// A header with these numbers and its checksum, as a device sends it.
JournalHeaderBytes MakeJournalHeader(std::uint32_t capacity, bool wrapped, std::uint32_t recordSize,
                                     std::uint32_t recordsWritten, std::uint16_t accessCode);

// A record size that a read can carry whole: 1 to 240 bytes.
bool IsReadableRecordSize(std::uint32_t recordSize);

// Appends the read, cut into pieces of at most 240 data bytes, to the list.
// A read of no records adds nothing and succeeds; a record size that no
// read can carry (0 or above 240) adds nothing and fails.
bool AddFileFlowRequest(std::vector<TModbusFileFlowRequest> &reads, const TModbusFileFlowRequest &read);

// Checks every whole record of the data: its byte at checksumOffset must be
// the complement sum of the bytes before it. A record size of 0 passes; an
// offset at or past the record size fails.
bool CheckRecordChecksums(std::span<const std::uint8_t> data, std::uint32_t recordSize, std::uint64_t checksumOffset);
