#pragma once

// The files a simulated device serves: Read File Record (function 20,
// reference type 6) and the register window at 0xA000 (file), 0xA001
// (record) and 0xA002 on (the record's registers, read with function 4).

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace devsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kFileWindowFileRegister = 0xA000;
inline constexpr std::uint16_t kFileWindowRecordRegister = 0xA001;
inline constexpr std::uint16_t kFileWindowDataRegister = 0xA002;

struct FileRecords
{
    // Registers per record; a record number counts whole records.
    std::uint16_t RecordWords = 1;
    std::vector<std::uint16_t> Words;
};

using FileMap = std::map<std::uint16_t, FileRecords>;

// The reply PDU of a function-20 request, or an exception PDU.
Bytes ReadFileRecordReply(const FileMap &files, const Bytes &pdu);
// Writes the records of a function-21 request into the files; the reply
// PDU (the request itself), or an exception PDU with nothing written.
Bytes WriteFileRecordReply(FileMap &files, const Bytes &pdu);

// Registers of the window: count registers from register start (at or
// above the data register) of the file and record the window points at;
// none when the window does not point into a file that holds them.
std::optional<std::vector<std::uint16_t>> ReadFileWindow(const FileMap &files, std::uint16_t file,
                                                         std::uint16_t record, unsigned start, unsigned count);

// A journal clear: the journal file is emptied, and its header in file 1
// (record file - 2) says no record written and not wrapped.
void ClearJournalFile(FileMap &files, std::uint16_t file);

} // namespace devsim
