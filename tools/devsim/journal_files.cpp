/*
 * Builds the byte images of a simulated device's journals and stores them as device files. Each
 * journal's ten-byte header goes into its slot in the shared header file. Its records, generated
 * from their index alone, are joined end to end into the journal's own file. ModelJournals picks
 * the journal set for a device code, JournalRecord fills and checksums one record, and
 * InstallJournal writes header and records together. BreakRecordChecksum and the header's
 * ValidChecksum flag damage stored bytes afterwards.
 */
#include "devsim/journal_files.h"

#include <algorithm>
#include <array>

namespace devsim {

namespace {

// Entries are Kind, File, RecordSize. A journal's header slot follows from its file number: file 2
// takes header bytes 0 to 9, and file 4 takes bytes 20 to 29.
constexpr std::array<SimJournal, 3> kMeterJournals{{{4, 2, 16}, {14, 3, 16}, {16, 4, 8}}};
constexpr std::array<SimJournal, 5> kMeterCJournals{{{4, 5, 16}, {5, 6, 10}, {14, 15, 16}, {15, 16, 16}, {16, 17, 8}}};
constexpr std::array<SimJournal, 1> kInputModuleJournals{{{120, 2, 10}}};

constexpr std::size_t kHeaderBytes = 10;

// Adds the first count bytes and inverts the low byte of the sum. For example, bytes summing to
// 0x123 give 0x23 ^ 0xFF = 0xDC; carries past 8 bits are dropped.
std::uint8_t ComplementSum(const Bytes &bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>((sum & 0xFF) ^ 0xFF);
}

// Big-endian: 0x8064 puts 0x80 at at and 0x64 at at + 1. The caller keeps at + 1 inside bytes.
void PutWordAt(Bytes &bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// A CP56Time2a time: 5 March 2024, 10:00 plus index minutes, seconds from the index.
void PutTime(Bytes &bytes, std::size_t at, std::uint32_t index, std::uint32_t shift)
{
    // Writes seven bytes from at, with the milliseconds low byte first. Index 3 gives 3250 ms,
    // stored as 0xB2 then 0x0C. Index 90 with shift 30 gives 120 minutes, so minute 0 and hour 12.
    const std::uint32_t minutes = index + shift;
    const auto ms = static_cast<std::uint16_t>((index % 60) * 1000 + 250);
    bytes[at] = static_cast<std::uint8_t>(ms);
    bytes[at + 1] = static_cast<std::uint8_t>(ms >> 8);
    bytes[at + 2] = static_cast<std::uint8_t>(minutes % 60);
    bytes[at + 3] = static_cast<std::uint8_t>(10 + (minutes / 60) % 12);
    bytes[at + 4] = 5;
    bytes[at + 5] = 3;
    bytes[at + 6] = 24;
}

// Event codes the records cycle through: none, setpoints, the input and
// output events, and one that no text names.
constexpr std::array<std::uint8_t, 6> kEventCodes{0, 3, 128, 129, 131, 200};
constexpr std::array<std::uint8_t, 5> kFlashOperations{1, 5, 9, 20, 40};

} // namespace

// Returns a view of a static table, so the span outlives the call. Unknown codes give an empty
// span, which leaves InstallModelJournals with nothing to install.
std::span<const SimJournal> ModelJournals(std::uint16_t deviceCode)
{
    switch (deviceCode) {
    case 5:
    case 33: return kMeterJournals;
    case 18: return kMeterCJournals;
    case 4107:
    case 4109: return kInputModuleJournals;
    default: return {};
    }
}

Bytes JournalHeaderBytes(const JournalHeader &header)
{
    Bytes bytes(kHeaderBytes, 0);
    // Bit 15 carries Wrapped and the low 15 bits the capacity: capacity 100 wrapped gives 0x8064.
    PutWordAt(bytes, 0, static_cast<std::uint16_t>((header.Capacity & 0x7FFF) | (header.Wrapped ? 0x8000 : 0)));
    PutWordAt(bytes, 2, header.RecordSize);
    PutWordAt(bytes, 4, header.RecordsWritten);
    PutWordAt(bytes, 6, header.AccessCode);
    // The checksum covers bytes 0 to 7; byte 8 stays zero.
    bytes[9] = ComplementSum(bytes, 8);
    // XOR with a nonzero constant always changes the byte, so a header marked invalid never passes
    // its check.
    if (!header.ValidChecksum)
        bytes[9] ^= 0x5A;
    return bytes;
}

Bytes JournalRecord(const SimJournal &journal, std::uint32_t index)
{
    Bytes record(journal.RecordSize, 0);
    switch (journal.Kind) {
    case 4:
        record[0] = kEventCodes[index % kEventCodes.size()];
        PutTime(record, 1, index, 0);
        record[8] = static_cast<std::uint8_t>(index & 0x0F); // TU states
        record[9] = static_cast<std::uint8_t>(index >> 4);   // TS states
        record[10] = static_cast<std::uint8_t>(index * 7);  // value, low byte first
        record[11] = static_cast<std::uint8_t>((index * 7) >> 8);
        record[12] = 0x00; // period 49152 ticks: 50 Hz
        record[13] = 0xC0;
        break;
    case 5:
        record[0] = kFlashOperations[index % kFlashOperations.size()];
        PutTime(record, 1, index, 0);
        break;
    // Two times at bytes 0 and 7, the second 30 minutes later, fill bytes 0 to 13 of a 16-byte
    // record. The checksum then goes at byte 14.
    case 14:
    case 15:
        PutTime(record, 0, index, 0);
        PutTime(record, 7, index, 30);
        break;
    case 120:
        record[0] = static_cast<std::uint8_t>(0x80 | (index & 0x7F));
        PutTime(record, 1, index, 0);
        break;
    // Kinds without a layout, the profiles among them, get byte i = index + i up to the
    // second-last byte. For non-profile kinds, the checksum then overwrites that second-last byte.
    default:
        for (std::size_t i = 0; i + 1 < record.size(); ++i)
            record[i] = static_cast<std::uint8_t>(index + i);
        break;
    }
    // Profiles end in the checksum, while other kinds keep a zero filler after it. For a 10-byte
    // record, the checksum sits at byte 8 and sums bytes 0 to 7.
    const std::size_t checksumAt = journal.Kind == kProfilesJournalKind ? record.size() - 1 : record.size() - 2;
    record[checksumAt] = ComplementSum(record, checksumAt);
    return record;
}

Bytes JournalFileTransferRecord(const SimJournal &journal, std::uint32_t index)
{
    Bytes record = JournalRecord(journal, index);
    // Dropping the last byte works because JournalRecord leaves exactly one filler byte after the
    // checksum of non-profile kinds.
    if (journal.Kind != kProfilesJournalKind)
        record.pop_back();
    return record;
}

void SetJournalHeader(SimulatedDevice &device, std::uint16_t file, const JournalHeader &header)
{
    Bytes headers = device.FileBytes(kJournalHeaderFile);
    // The slot offset is (file - 2) * 10, with the subtraction done in 16 bits: file 16 lands at
    // byte 140.
    const std::size_t at = std::size_t{static_cast<std::uint16_t>(file - 2)} * kHeaderBytes;
    // Growth pads with zeros and leaves existing slots as they were, so slots of journals not yet
    // installed read as all-zero headers.
    if (headers.size() < at + kHeaderBytes)
        headers.resize(at + kHeaderBytes, 0);
    const Bytes bytes = JournalHeaderBytes(header);
    std::copy(bytes.begin(), bytes.end(), headers.begin() + static_cast<std::ptrdiff_t>(at));
    device.SetFileBytes(kJournalHeaderFile, kHeaderBytes / 2, headers);
}

void InstallJournal(SimulatedDevice &device, const SimJournal &journal, std::uint16_t records,
                    std::uint16_t accessCode)
{
    JournalHeader header;
    // Capacity never drops below the default 100: 20 records keep 100, while 150 records raise it
    // to 150.
    header.Capacity = std::max<std::uint16_t>(header.Capacity, records);
    header.RecordSize = journal.RecordSize;
    header.RecordsWritten = records;
    header.AccessCode = accessCode;
    SetJournalHeader(device, journal.File, header);
    Bytes data;
    // Records are joined end to end, so record i starts at i * RecordSize, the offset
    // BreakRecordChecksum relies on.
    for (std::uint32_t i = 0; i < records; ++i) {
        const Bytes record = JournalRecord(journal, i);
        data.insert(data.end(), record.begin(), record.end());
    }
    device.SetFileBytes(journal.File, static_cast<std::uint16_t>(journal.RecordSize / 2), data);
}

void InstallModelJournals(SimulatedDevice &device, std::uint16_t deviceCode, std::uint16_t records)
{
    for (const SimJournal &journal : ModelJournals(deviceCode))
        InstallJournal(device, journal, records);
}

void BreakRecordChecksum(SimulatedDevice &device, const SimJournal &journal, std::uint32_t index)
{
    Bytes data = device.FileBytes(journal.File);
    const std::size_t at = std::size_t{index} * journal.RecordSize;
    // An index past the stored records, such as 20 in a journal installed with 20, leaves the file
    // untouched.
    if (at + journal.RecordSize > data.size())
        return;
    // Uses the same position rule as JournalRecord. XOR with 0xFF always changes the byte, so the
    // checksum no longer matches.
    const std::size_t checksumAt = at + (journal.Kind == kProfilesJournalKind ? journal.RecordSize - 1u : journal.RecordSize - 2u);
    data[checksumAt] ^= 0xFF;
    device.SetFileBytes(journal.File, static_cast<std::uint16_t>(journal.RecordSize / 2), data);
}

} // namespace devsim
