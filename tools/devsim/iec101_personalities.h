#pragma once

// What the simulated IEC 60870-5-101 devices of the known models answer: the
// identification block of group 16, the data of each interrogation group and
// counter interrogation, and spontaneous class 1 data with time tags. The
// layouts are written down here from the devices' own documentation, apart
// from the program's tables, so that a test compares two independent views.

#include "devsim/iec101_parameters.h"
#include "devsim/iec101_secondary.h"

#include <cstdint>
#include <vector>

namespace devsim {

struct Iec101Identity
{
    std::uint8_t Code = 0;
    // Bits 0-3 supply variant, bits 4-7 measuring-input variant.
    std::uint8_t Variants = 0x31;
    std::uint8_t Version = 30;
    std::uint32_t Serial = 131073;
    std::uint32_t ProgramChecksum = 0x1A2B;
    std::uint32_t MetrologyChecksum = 0x3C4D;
};

// One run of objects an interrogation delivers.
struct Iec101ObjectRun
{
    std::uint8_t AsduType = 0;
    std::uint16_t FirstAddress = 0;
    std::uint8_t Count = 0;
};

// The groups of a model: general interrogation groups (1-16) and counter
// groups (17, 18) with the runs each delivers.
struct Iec101Group
{
    int Group = 0;
    std::vector<Iec101ObjectRun> Runs;
};

std::vector<Iec101Group> Iec101ModelGroups(std::uint8_t code);

// The group with the objects at the addresses left out, as a device sends it
// that does not report them in this reply; each run around them split in two.
Iec101Group Iec101GroupWithout(const Iec101Group &group, const std::vector<std::uint16_t> &addresses);

// The ASDUs that answer a group, each object's value derived from its address
// (Iec101ObjectValue).
std::vector<Bytes> Iec101GroupAsdus(const Iec101Group &group, std::uint16_t commonAddress);
// The value bytes of one object: the low bytes of address * 3 + 1.
Bytes Iec101ObjectValue(std::uint8_t asduType, std::uint16_t address);
// The twenty identification bytes.
Bytes Iec101IdentificationBytes(const Iec101Identity &identity);

// Gives the secondary the identification and the model's groups (codes 5,
// 18 and 33 and the bare code 0 of the base class).
void ApplyIec101Personality(Iec101Secondary &secondary, const Iec101Identity &identity);

// A parameter object of a model with the value a device holds before the
// program writes it, and the form its read answers in.
struct Iec101ModelParameter
{
    std::uint16_t Address = 0;
    Bytes Value;
    Iec101ParameterForm Form = Iec101ParameterForm::Bitstring;
};

// The 4-byte parameters of a model (codes 5 and 18; the word parameters and
// apertures are the command points'): the journal masks and the setpoint
// block of the RV7702-AM, the profile configuration and the recording state
// of both meters. What a device set up for a 230 V, 5 A line could hold.
std::vector<Iec101ModelParameter> Iec101ModelParameters(std::uint8_t code);

// Spontaneous data in class 1: phase A voltage (address 512) with a
// CP24Time2a tag of 7 min 12.345 s, and the frequency (address 640) with a
// CP56Time2a tag of 14.03.2026 10:20:30.500.
inline constexpr std::uint16_t kIec101SpontaneousCp24Address = 512;
inline constexpr std::uint16_t kIec101SpontaneousCp56Address = 640;
inline constexpr std::uint16_t kIec101SpontaneousCp24Value = 2300;
inline constexpr std::uint16_t kIec101SpontaneousCp56Value = 5001;
void QueueIec101SpontaneousData(Iec101Secondary &secondary);

} // namespace devsim
