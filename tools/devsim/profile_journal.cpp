#include "devsim/profile_journal.h"

#include "devsim/journal_files.h"

#include <algorithm>

namespace devsim {

namespace {

constexpr int kChannels = 21;
constexpr std::size_t kTimeFieldBytes = 8;

int ChannelBytes(int channel)
{
    return channel == 18 || channel == 19 ? 4 : 2;
}

} // namespace

Bytes ProfileJournalRecord(std::uint32_t mask, bool timeField, std::uint32_t record, const ProfileRawValue &value)
{
    Bytes bytes;
    if (timeField) {
        // 5 March 2024, 10:00 plus the record's minutes.
        const std::uint16_t ms = 250;
        bytes = {static_cast<std::uint8_t>(ms), static_cast<std::uint8_t>(ms >> 8),
                 static_cast<std::uint8_t>(record % 60), static_cast<std::uint8_t>(10 + record / 60 % 12),
                 5, 3, 24, 0};
        bytes.resize(kTimeFieldBytes, 0);
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        if ((mask >> channel & 1u) == 0)
            continue;
        const auto raw = static_cast<std::uint32_t>(value(record, channel));
        for (int k = 0; k < ChannelBytes(channel); ++k)
            bytes.push_back(static_cast<std::uint8_t>(raw >> (8 * k)));
    }
    bytes.push_back(0); // incompleteness byte: the record is whole
    // Whole registers, the checksum last.
    bytes.push_back(0);
    if (bytes.size() % 2 != 0)
        bytes.push_back(0);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    bytes.back() = static_cast<std::uint8_t>((sum & 0xFF) ^ 0xFF);
    return bytes;
}

void InstallProfileJournal(SimulatedDevice &device, std::uint16_t file, std::uint32_t mask, bool timeField,
                           std::uint16_t records, const ProfileRawValue &value)
{
    Bytes data;
    for (std::uint32_t i = 0; i < records; ++i) {
        const Bytes record = ProfileJournalRecord(mask, timeField, i, value);
        data.insert(data.end(), record.begin(), record.end());
    }
    const auto recordSize = static_cast<std::uint16_t>(ProfileJournalRecord(mask, timeField, 0, value).size());
    JournalHeader header;
    header.Capacity = std::max<std::uint16_t>(header.Capacity, records);
    header.RecordSize = recordSize;
    header.RecordsWritten = records;
    SetJournalHeader(device, file, header);
    device.SetFileBytes(file, static_cast<std::uint16_t>(recordSize / 2), data);
}

} // namespace devsim
