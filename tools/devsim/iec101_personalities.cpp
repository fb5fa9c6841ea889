#include "devsim/iec101_personalities.h"

#include <algorithm>
#include <array>

namespace devsim {

namespace {

constexpr std::uint8_t kSinglePoint = 1;        // M_SP_NA_1: SIQ
constexpr std::uint8_t kScaled = 11;            // M_ME_NB_1: value, QDS
constexpr std::uint8_t kScaledCp24 = 12;        // M_ME_TB_1: value, QDS, CP24Time2a
constexpr std::uint8_t kIntegratedTotal = 15;   // M_IT_NA_1: counter, sequence byte
constexpr std::uint8_t kBitstring = 7;          // M_BO_NA_1: 32 bits, QDS
constexpr std::uint8_t kScaledCp56 = 35;        // M_ME_TE_1: value, QDS, CP56Time2a
constexpr std::uint8_t kSpontaneous = 3;
constexpr std::uint8_t kInterrogatedGeneral = 20;
constexpr std::uint8_t kCounterInterrogatedGeneral = 37;
constexpr std::size_t kMaxObjectsPerAsdu = 25;

std::size_t ValueSize(std::uint8_t type)
{
    switch (type) {
    case kSinglePoint: return 1;
    case kScaled: return 2;
    case kIntegratedTotal: return 4;
    case kBitstring: return 4;
    default: return 0;
    }
}

// The byte after the value: a quality descriptor or the counter's sequence.
bool HasQualifier(std::uint8_t type)
{
    return type == kScaled || type == kIntegratedTotal || type == kBitstring;
}

void AppendWord(Bytes &bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
}

void AppendDword(Bytes &bytes, std::uint32_t dword)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(dword >> shift));
}

Bytes Header(std::uint8_t type, std::uint8_t objects, std::uint8_t cause, std::uint16_t commonAddress)
{
    Bytes asdu{type, objects, cause};
    AppendWord(asdu, commonAddress);
    return asdu;
}

// The models' groups. RV7702-AM: instant values, integrated values, other
// values, the telemechanics states, energies and TS counters. TP90: the
// instant and integrated values without the three power sums, the phase
// power sums of the instant and integrated sets, the other values without
// the cosines. RV7702-C and other codes give only the identification.
const std::vector<Iec101Group> &Rv7702AmGroups()
{
    static const std::vector<Iec101Group> groups{
        {1, {{kScaled, 512, 25}}},
        {2, {{kScaled, 576, 25}}},
        {3, {{kScaled, 640, 12}}},
        {4, {{kSinglePoint, 688, 8}, {kSinglePoint, 704, 4}, {kSinglePoint, 720, 16}}},
        {17, {{kIntegratedTotal, 570, 4}}},
        {18, {{kIntegratedTotal, 574, 2}}},
    };
    return groups;
}

const std::vector<Iec101Group> &Tp90Groups()
{
    static const std::vector<Iec101Group> groups{
        {1, {{kScaled, 512, 22}}},
        {2, {{kScaled, 576, 22}}},
        {3, {{kIntegratedTotal, 537, 3}}},
        {4, {{kIntegratedTotal, 601, 3}}},
        {5, {{kScaled, 640, 8}}},
    };
    return groups;
}

} // namespace

std::vector<Iec101Group> Iec101ModelGroups(std::uint8_t code)
{
    switch (code) {
    case 5: return Rv7702AmGroups();
    case 33: return Tp90Groups();
    default: return {};
    }
}

Iec101Group Iec101GroupWithout(const Iec101Group &group, const std::vector<std::uint16_t> &addresses)
{
    Iec101Group kept{group.Group, {}};
    for (const Iec101ObjectRun &run : group.Runs) {
        Iec101ObjectRun part{run.AsduType, run.FirstAddress, 0};
        for (std::size_t i = 0; i < run.Count; ++i) {
            const auto address = static_cast<std::uint16_t>(run.FirstAddress + i);
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
                ++part.Count;
                continue;
            }
            if (part.Count > 0)
                kept.Runs.push_back(part);
            part = {run.AsduType, static_cast<std::uint16_t>(address + 1), 0};
        }
        if (part.Count > 0)
            kept.Runs.push_back(part);
    }
    return kept;
}

Bytes Iec101ObjectValue(std::uint8_t asduType, std::uint16_t address)
{
    const std::uint32_t value = asduType == kSinglePoint ? address % 2u : address * 3u + 1u;
    Bytes bytes;
    for (std::size_t i = 0; i < ValueSize(asduType); ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

std::vector<Bytes> Iec101GroupAsdus(const Iec101Group &group, std::uint16_t commonAddress)
{
    const bool counters = group.Group > 16;
    const auto cause = static_cast<std::uint8_t>(counters ? kCounterInterrogatedGeneral + (group.Group - 16)
                                                          : kInterrogatedGeneral + group.Group);
    std::vector<Bytes> asdus;
    for (const Iec101ObjectRun &run : group.Runs) {
        for (std::size_t done = 0; done < run.Count; done += kMaxObjectsPerAsdu) {
            const std::size_t objects = std::min<std::size_t>(kMaxObjectsPerAsdu, run.Count - done);
            Bytes asdu = Header(run.AsduType, static_cast<std::uint8_t>(objects), cause, commonAddress);
            for (std::size_t i = 0; i < objects; ++i) {
                const auto address = static_cast<std::uint16_t>(run.FirstAddress + done + i);
                AppendWord(asdu, address);
                const Bytes value = Iec101ObjectValue(run.AsduType, address);
                asdu.insert(asdu.end(), value.begin(), value.end());
                if (HasQualifier(run.AsduType))
                    asdu.push_back(0);
            }
            asdus.push_back(asdu);
        }
    }
    return asdus;
}

Bytes Iec101IdentificationBytes(const Iec101Identity &identity)
{
    Bytes block(8, 0);
    block[4] = identity.Code;
    block[5] = identity.Variants;
    block[7] = identity.Version;
    AppendDword(block, identity.Serial);
    AppendDword(block, identity.ProgramChecksum);
    AppendDword(block, identity.MetrologyChecksum);
    return block;
}

void ApplyIec101Personality(Iec101Secondary &secondary, const Iec101Identity &identity)
{
    const std::uint16_t commonAddress = secondary.Address();
    // The block travels as five 32-bit bitstrings.
    const Bytes block = Iec101IdentificationBytes(identity);
    Bytes asdu = Header(kBitstring, 5, kInterrogatedGeneral + 16, commonAddress);
    for (std::size_t i = 0; i < 5; ++i) {
        AppendWord(asdu, static_cast<std::uint16_t>(1 + i));
        asdu.insert(asdu.end(), block.begin() + static_cast<std::ptrdiff_t>(4 * i),
                    block.begin() + static_cast<std::ptrdiff_t>(4 * i + 4));
        asdu.push_back(0);
    }
    secondary.SetInterrogationData(20 + 16, {asdu});
    for (const Iec101Group &group : Iec101ModelGroups(identity.Code)) {
        const std::vector<Bytes> asdus = Iec101GroupAsdus(group, commonAddress);
        if (group.Group > 16) {
            const auto counterGroup = static_cast<std::uint8_t>(group.Group - 16);
            secondary.SetCounterInterrogationData(static_cast<std::uint8_t>(0x40 | counterGroup), {});
            secondary.SetCounterInterrogationData(counterGroup, asdus);
        } else {
            secondary.SetInterrogationData(static_cast<std::uint8_t>(20 + group.Group), asdus);
        }
    }
}

namespace {

constexpr std::uint16_t kJournalMasksParameter = 2112;
constexpr std::uint16_t kProfilesParameter = 2113; // three: 2113 to 2115
constexpr std::uint16_t kProfilesRecordingParameter = 2116;
constexpr std::uint16_t kFirstSetpointParameter = 2144; // two per setpoint
constexpr std::uint16_t kFirstTUParameter = 2192;       // two per TU output
constexpr std::size_t kSetpoints = 16;
constexpr std::size_t kTUOutputs = 4;

Bytes Words(std::uint16_t low, std::uint16_t high)
{
    Bytes bytes;
    AppendWord(bytes, low);
    AppendWord(bytes, high);
    return bytes;
}

// A setpoint as the device keeps it: its type, the state it gives the TU
// outputs linked to it, its value in the quantity's raw unit and its delay
// in 1/256 s.
struct Setpoint
{
    std::uint8_t Type = 0; // 0: no setpoint
    std::uint8_t TUState = 0;
    std::uint16_t Value = 0;
    std::uint16_t Delay = 0;
};

// A TU output: the setpoints that switch it (bit i: setpoint i + 1) and how
// long it stays switched, in 1/256 s.
struct TUOutput
{
    std::uint16_t OrMask = 0;
    std::uint16_t HoldTime = 0;
};

// Overcurrent above 6 A and the voltage leaving 207-253 V (230 V +-10 %)
// after their delays, and the first TS input, each switching a TU output
// on; the other setpoints unused.
constexpr std::uint8_t kMaxCurrent = 1;       // raw in mA
constexpr std::uint8_t kMaxVoltage = 3;       // raw in 0.1 V
constexpr std::uint8_t kMinVoltage = 4;
constexpr std::uint8_t kTSInputSetpoint = 0x80; // the TS index in the value
constexpr std::array<Setpoint, 4> kSetpointSettings{{
    {kMaxCurrent, 1, 6000, 2 * 256},
    {kMaxVoltage, 1, 2530, 256},
    {kMinVoltage, 1, 2070, 256},
    {kTSInputSetpoint, 1, 0, 0},
}};
constexpr std::array<TUOutput, kTUOutputs> kTUOutputSettings{{
    {0b0011, 10 * 256},
    {0b0100, 10 * 256},
    {0b1000, 5 * 256},
    {0, 0},
}};

void AppendRv7702AmSettings(std::vector<Iec101ModelParameter> &parameters)
{
    for (std::size_t i = 0; i < kSetpoints; ++i) {
        const Setpoint setpoint = i < kSetpointSettings.size() ? kSetpointSettings[i] : Setpoint{};
        const auto address = static_cast<std::uint16_t>(kFirstSetpointParameter + 2 * i);
        parameters.push_back(
            {address, Bytes{setpoint.Type, setpoint.TUState, static_cast<std::uint8_t>(setpoint.Value & 0xFF),
                            static_cast<std::uint8_t>(setpoint.Value >> 8)}});
        parameters.push_back({static_cast<std::uint16_t>(address + 1), Words(setpoint.Delay, 0)});
    }
    for (std::size_t j = 0; j < kTUOutputs; ++j) {
        const TUOutput &output = kTUOutputSettings[j];
        const auto address = static_cast<std::uint16_t>(kFirstTUParameter + 2 * j);
        // NOT and AND masks unused: the OR of the setpoints switches the output.
        parameters.push_back({address, Words(0, 0)});
        parameters.push_back({static_cast<std::uint16_t>(address + 1), Words(output.OrMask, output.HoldTime)});
    }
}

} // namespace

std::vector<Iec101ModelParameter> Iec101ModelParameters(std::uint8_t code)
{
    if (code != 5 && code != 18)
        return {};
    std::vector<Iec101ModelParameter> parameters;
    // The profile journal the meters keep (its 8-byte records: three 2-byte
    // channels, the incompleteness byte, the checksum) holds phase A's
    // current and voltage and the frequency (channels 0, 1 and 17), one
    // record a minute counted in periods of the 50 Hz line; no setpoint
    // stops it.
    constexpr std::uint32_t kProfileChannels = 1u << 0 | 1u << 1 | 1u << 17;
    constexpr std::uint16_t kNetworkPeriods = 0;
    parameters.push_back({kProfilesParameter, Words(kProfileChannels & 0xFFFF, kProfileChannels >> 16)});
    parameters.push_back({kProfilesParameter + 1, Words(kNetworkPeriods, 60 * 50)});
    parameters.push_back({kProfilesParameter + 2, Words(0, 0)});
    // Recording: the journal holds records.
    parameters.push_back({kProfilesRecordingParameter, Words(1, 0)});
    if (code != 5)
        return parameters;
    // Setpoints 1 to 4 and the eight TS inputs go to the alarm journal; TS
    // contacts settle within 5/256 s (about 20 ms).
    parameters.push_back({kJournalMasksParameter, Bytes{0x0F, 0x00, 0xFF, 5}});
    AppendRv7702AmSettings(parameters);
    return parameters;
}

void QueueIec101SpontaneousData(Iec101Secondary &secondary)
{
    const std::uint16_t commonAddress = secondary.Address();
    Bytes cp24 = Header(kScaledCp24, 1, kSpontaneous, commonAddress);
    AppendWord(cp24, kIec101SpontaneousCp24Address);
    AppendWord(cp24, kIec101SpontaneousCp24Value);
    cp24.push_back(0);
    // 12345 ms, minute 7.
    AppendWord(cp24, 12345);
    cp24.push_back(7);
    secondary.PushClass1(cp24);

    Bytes cp56 = Header(kScaledCp56, 1, kSpontaneous, commonAddress);
    AppendWord(cp56, kIec101SpontaneousCp56Address);
    AppendWord(cp56, kIec101SpontaneousCp56Value);
    cp56.push_back(0);
    // 30.500 s, 10:20, Saturday 14 March 2026.
    AppendWord(cp56, 30500);
    for (std::uint8_t byte : {std::uint8_t{20}, std::uint8_t{10}, std::uint8_t{(6 << 5) | 14}, std::uint8_t{3},
                              std::uint8_t{26}})
        cp56.push_back(byte);
    secondary.PushClass1(cp56);
}

} // namespace devsim
