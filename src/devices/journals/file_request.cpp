// Journal headers, the splitting of record reads and the record checksums.

#include "devices/journals/file_request.h"

#include "common/byte_routines.h"

#include <algorithm>

namespace {

// Reads the 16-bit register at byte `at`, high byte first. For example, bytes 0x81 and 0x2C give
// 0x812C.
std::uint16_t HighFirstWord(const JournalHeaderBytes &header, std::size_t at)
{
    return static_cast<std::uint16_t>(header[at] << 8 | header[at + 1]);
}

// Stores only the low 16 bits of value, high byte first, and drops the higher bits. For example,
// 0x10005 is written as 0x00 0x05.
void PutHighFirstWord(JournalHeaderBytes &header, std::size_t at, std::uint32_t value)
{
    header[at] = static_cast<std::uint8_t>(value >> 8);
    header[at + 1] = static_cast<std::uint8_t>(value);
}

} // namespace

std::span<const std::uint8_t> zvkTFileRequest::Record(std::size_t index) const
{
    // RecordCount rounds down, so a trailing partial record in Data is never returned. A record
    // size of 0 gives a count of 0, so every index returns an empty span.
    if (index >= RecordCount())
        return {};
    return std::span<const std::uint8_t>(Data).subspan(index * RecordSize, RecordSize);
}

bool JournalHeaderChecksumOk(const JournalHeaderBytes &header)
{
    // Only bytes 0 to 7 are summed. Byte 8 is neither summed nor checked, and byte 9 carries the
    // checksum.
    return header[9] == ComplementSum8(std::span<const std::uint8_t>(header.data(), 8));
}

bool ParseJournalHeader(const JournalHeaderBytes &header, zvkTFileRequest &request)
{
    // The checksum is tested before any field is written, so a failing header leaves the request
    // untouched.
    if (!JournalHeaderChecksumOk(header))
        return false;
    const std::uint16_t first = HighFirstWord(header, 0);
    // The top bit of the first register is the wrap flag and the low 15 bits are the capacity. For
    // example, 0x812C means wrapped with capacity 300.
    request.Wrapped = (first & 0x8000) != 0;
    request.Capacity = first & 0x7FFF;
    request.RecordSize = HighFirstWord(header, 2);
    request.RecordsWritten = HighFirstWord(header, 4);
    // Take capacity 300 with 120 records written. Unwrapped, 120 records are available; wrapped,
    // all 300 are.
    request.RecordsAvailable = request.Wrapped ? request.Capacity : request.RecordsWritten;
    request.AccessCode = HighFirstWord(header, 6);
    return true;
}

JournalHeaderBytes MakeJournalHeader(std::uint32_t capacity, bool wrapped, std::uint32_t recordSize,
                                     std::uint32_t recordsWritten, std::uint16_t accessCode)
{
    // The header is value-initialised, so byte 8, which no register writes, stays 0.
    JournalHeaderBytes header{};
    // The capacity is masked to 15 bits so that a large value cannot set the wrap flag.
    PutHighFirstWord(header, 0, (capacity & 0x7FFF) | (wrapped ? 0x8000u : 0u));
    PutHighFirstWord(header, 2, recordSize);
    PutHighFirstWord(header, 4, recordsWritten);
    PutHighFirstWord(header, 6, accessCode);
    // The checksum is computed last, after all four registers are in place, matching what
    // JournalHeaderChecksumOk tests.
    header[9] = ComplementSum8(std::span<const std::uint8_t>(header.data(), 8));
    return header;
}

bool IsReadableRecordSize(std::uint32_t recordSize)
{
    return recordSize != 0 && recordSize <= kMaxFileReadBytes;
}

// A size of 0 or above 240 would make the piece 0 records long and the loop
// below endless; such a journal cannot be read and is refused.
bool AddFileFlowRequest(std::vector<TModbusFileFlowRequest> &reads, const TModbusFileFlowRequest &read)
{
    if (read.RecordCount == 0)
        return true;
    if (!IsReadableRecordSize(read.RecordSize))
        return false;
    // Reads carry whole records only. A record size of 16 gives 240 / 16 = 15 records per read; a
    // size of 100 gives 2 records, which is 200 bytes.
    const std::uint32_t perRead = kMaxFileReadBytes / read.RecordSize;
    TModbusFileFlowRequest rest = read;
    while (rest.RecordCount > perRead) {
        TModbusFileFlowRequest piece = rest;
        piece.RecordCount = perRead;
        reads.push_back(piece);
        rest.FirstRecord += perRead;
        rest.RecordCount -= perRead;
    }
    reads.push_back(rest);
    return true;
}

bool CheckRecordChecksums(std::span<const std::uint8_t> data, std::uint32_t recordSize, std::uint64_t checksumOffset)
{
    if (recordSize == 0)
        return true;
    // The checksum byte must lie inside the record. An offset of 0 compares byte 0 with the
    // complement sum of an empty span.
    if (checksumOffset >= recordSize)
        return false;
    // Trailing bytes that do not fill a whole record are not checked.
    const std::size_t records = data.size() / recordSize;
    for (std::size_t r = 0; r < records; ++r) {
        const auto record = data.subspan(r * recordSize, recordSize);
        // For record size 16 and offset 15, byte 15 of each record must equal the complement sum
        // of its bytes 0 to 14.
        if (record[checksumOffset] != ComplementSum8(record.first(static_cast<std::size_t>(checksumOffset))))
            return false;
    }
    return true;
}
