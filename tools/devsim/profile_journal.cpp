#include "devsim/profile_journal.h"

#include "devsim/journal_files.h"

#include <algorithm>
#include <cmath>

namespace devsim {

namespace {

constexpr int kChannels = 21;
constexpr std::size_t kTimeFieldBytes = 8;

int ChannelBytes(int channel)
{
    return channel == 18 || channel == 19 ? 4 : 2;
}

// Channel bits of the meter's own configuration.
constexpr int kIa = 0;
constexpr int kUa = 1;
constexpr int kPaa = 2;
constexpr int kFreq = 17;
constexpr int kPasum = 18;

// A slow swing of the load over the records: one cycle in 60 records.
double Swing(std::uint32_t record)
{
    return std::sin(static_cast<double>(record) * 2 * 3.14159265358979323846 / 60);
}

// Raw values in the channels' units: current in mA, voltage and phase power
// in 0.1 V and 0.1 W, the frequency as its period in ticks of 2.4576 MHz,
// the summed power in 0.01 W.
std::int32_t MeterRaw(std::uint32_t record, int channel)
{
    const double load = 1 + 0.2 * Swing(record);
    const double volts = 230.1 - 1.5 * Swing(record);
    const double amps = 5.0 * load;
    const double phasePower = volts * amps * 0.866;
    switch (channel) {
    case kIa: return static_cast<std::int32_t>(std::lround(amps * 1000));
    case kUa: return static_cast<std::int32_t>(std::lround(volts * 10));
    case kPaa: return static_cast<std::int32_t>(std::lround(phasePower * 10));
    case kFreq: return static_cast<std::int32_t>(std::lround(2457600.0 / (49.98 + 0.02 * Swing(record + 15))));
    case kPasum: return static_cast<std::int32_t>(std::lround(3 * phasePower * 100));
    default: return 0;
    }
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

void InstallMeterProfiles(SimulatedDevice &device, std::uint16_t file, std::uint16_t records)
{
    const std::uint32_t mask = 1u << kIa | 1u << kUa | 1u << kPaa | 1u << kFreq | 1u << kPasum;
    // Time in every record (interval type 1), one record a minute.
    device.SetRegisters(kProfilesConfigRegister,
                        {static_cast<std::uint16_t>(mask), static_cast<std::uint16_t>(mask >> 16), 1, 1, 0, 0});
    InstallProfileJournal(device, file, mask, true, records, &MeterRaw);
}

} // namespace devsim
