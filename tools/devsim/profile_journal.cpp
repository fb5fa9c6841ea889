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
// The other channels: four per phase from phase A's on (current, voltage,
// active and reactive power), the line voltages, the zero-sequence current
// and voltage, the summed reactive power, the TU and TS states.
constexpr int kPhaseChannels = 4;
constexpr int kLineVoltages = 12;
constexpr int kIzero = 15;
constexpr int kUzero = 16;
constexpr int kPrsum = 19;

// A slow swing of the load over the records: one cycle in 60 records.
double Swing(std::uint32_t record)
{
    return std::sin(static_cast<double>(record) * 2 * 3.14159265358979323846 / 60);
}

// The load swings on all three phases together; the phases differ a
// little, as on a real line.
double PhaseVolts(std::uint32_t record, int phase)
{
    return 230.1 - 1.5 * Swing(record) + 0.4 * phase;
}

double PhaseAmps(std::uint32_t record, int phase)
{
    return 5.0 * (1 + 0.2 * Swing(record)) * (1 + 0.02 * phase);
}

// Active and reactive power of a phase at a power factor of 0.866.
double PhaseActive(std::uint32_t record, int phase)
{
    return PhaseVolts(record, phase) * PhaseAmps(record, phase) * 0.866;
}

double PhaseReactive(std::uint32_t record, int phase)
{
    return PhaseVolts(record, phase) * PhaseAmps(record, phase) * 0.5;
}

std::int32_t Rounded(double value)
{
    return static_cast<std::int32_t>(std::lround(value));
}

// Raw values in the channels' units: currents in mA, voltages and phase
// powers in 0.1 V and 0.1 W, the frequency as its period in ticks of
// 2.4576 MHz, the summed powers in 0.01 W.
std::int32_t MeterRaw(std::uint32_t record, int channel)
{
    if (channel < kLineVoltages) {
        const int phase = channel / kPhaseChannels;
        switch (channel % kPhaseChannels) {
        case 0: return Rounded(PhaseAmps(record, phase) * 1000);
        case 1: return Rounded(PhaseVolts(record, phase) * 10);
        case 2: return Rounded(PhaseActive(record, phase) * 10);
        default: return Rounded(PhaseReactive(record, phase) * 10);
        }
    }
    if (channel < kIzero) {
        // Line voltage between this phase and the next.
        const int phase = channel - kLineVoltages;
        const double a = PhaseVolts(record, phase);
        const double b = PhaseVolts(record, (phase + 1) % 3);
        return Rounded(std::sqrt(a * a + b * b + a * b) * 10);
    }
    double active = 0;
    double reactive = 0;
    for (int phase = 0; phase < 3; ++phase) {
        active += PhaseActive(record, phase);
        reactive += PhaseReactive(record, phase);
    }
    switch (channel) {
    case kIzero: return Rounded(50 + 10 * Swing(record));
    case kUzero: return Rounded(5 + Swing(record));
    case kFreq: return Rounded(2457600.0 / (49.98 + 0.02 * Swing(record + 15)));
    case kPasum: return Rounded(active * 100);
    case kPrsum: return Rounded(reactive * 100);
    default: return 0; // no TU on and no TS set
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

namespace {

constexpr std::uint16_t kProfilesConfigRegisters = 6;

// The journal as if the meter had recorded it with the configuration its
// registers hold now; interval type 1 puts the time in every record.
void RecordWithPresentConfiguration(SimulatedDevice &device, std::uint16_t file, std::uint16_t records)
{
    const std::uint32_t mask = device.Register(kProfilesConfigRegister) |
                               std::uint32_t{device.Register(kProfilesConfigRegister + 1)} << 16;
    const bool timeField = device.Register(kProfilesConfigRegister + 2) == 1;
    InstallProfileJournal(device, file, mask, timeField, records, &MeterRaw);
}

} // namespace

void InstallMeterProfiles(SimulatedDevice &device, std::uint16_t file, std::uint16_t records)
{
    const std::uint32_t mask = 1u << kIa | 1u << kUa | 1u << kPaa | 1u << kFreq | 1u << kPasum;
    // Time in every record (interval type 1), one record a minute.
    device.SetRegisters(kProfilesConfigRegister,
                        {static_cast<std::uint16_t>(mask), static_cast<std::uint16_t>(mask >> 16), 1, 1, 0, 0});
    RecordWithPresentConfiguration(device, file, records);
    device.WatchRegisterWrites(kProfilesConfigRegister, kProfilesConfigRegisters,
                               [file, records](SimulatedDevice &written) {
                                   RecordWithPresentConfiguration(written, file, records);
                               });
}

} // namespace devsim
