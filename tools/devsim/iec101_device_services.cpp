/*
 * Wires the file, command and parameter services onto a simulated IEC 60870-5-101 secondary.
 * InstallIec101Services builds them from the model's command points, journal files and parameters.
 * It then sets an ASDU handler that passes each request through Handle and, after an accepted
 * counter reset, rewrites that group's counter interrogation data with zeroed counters. Journal
 * files follow the Modbus journal layout when one matches and a fill pattern otherwise.
 * InstallIec101ProfileJournal adds a profile file together with its configuration parameters.
 */
#include "devsim/iec101_device_services.h"

#include "devsim/iec101_personalities.h"
#include "devsim/journal_files.h"

#include <algorithm>
#include <array>

namespace devsim {

bool Iec101DeviceServices::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    // The order matters: files are tried first, then commands, then parameters, and the first
    // service that takes the ASDU ends the chain.
    return Files.Handle(asdu, secondary) || Commands.Handle(asdu, secondary) || Parameters.Handle(asdu, secondary);
}

std::vector<Iec101JournalFile> Iec101ModelJournalFiles(std::uint8_t code)
{
    // The meters keep the journals their Modbus forms keep, with the same
    // record layouts; the TP90 keeps none over this link.
    if (code != 5 && code != 18)
        return {};
    std::vector<Iec101JournalFile> files;
    for (const SimJournal &journal : ModelJournals(code)) {
        // Kinds 4, 14 and 16 keep 50, 40 and 12 records, and every other kind keeps 20. The record
        // size is measured on record 0.
        const std::uint16_t records = journal.Kind == 4 ? 50 : journal.Kind == 14 ? 40 : journal.Kind == 16 ? 12 : 20;
        const std::size_t size = JournalFileTransferRecord(journal, 0).size();
        files.push_back({journal.Kind, static_cast<std::uint8_t>(size), records, code});
    }
    return files;
}

Iec101SimFile MakeIec101JournalFile(const Iec101JournalFile &journal)
{
    Iec101SimFile file;
    file.Name = journal.Kind;
    file.SegmentLength = journal.RecordSize;
    const SimJournal *layout = nullptr;
    // When several model journals match, the last one wins, since the loop does not stop at the
    // first.
    for (const SimJournal &model : ModelJournals(journal.DeviceCode))
        if (model.Kind == journal.Kind && JournalFileTransferRecord(model, 0).size() == journal.RecordSize)
            layout = &model;
    for (std::uint16_t record = 0; record < journal.Records; ++record) {
        if (layout != nullptr) {
            const Bytes bytes = JournalFileTransferRecord(*layout, record);
            file.Data.insert(file.Data.end(), bytes.begin(), bytes.end());
            continue;
        }
        // In the fallback, byte i of record n is n * 7 + i + kind, kept to eight bits: kind 4,
        // record 2, byte 0 gives 18.
        for (std::uint8_t i = 0; i < journal.RecordSize; ++i)
            file.Data.push_back(static_cast<std::uint8_t>(record * 7 + i + journal.Kind));
    }
    // 12 December 2026, 10:00:00.000, Saturday.
    file.Time = {0, 0, 0, 10, static_cast<std::uint8_t>((6 << 5) | 12), 12, 26};
    return file;
}

void InstallIec101ProfileJournal(Iec101DeviceServices &services, std::uint32_t mask, bool timeField,
                                 std::uint16_t records, const ProfileRawValue &value)
{
    constexpr std::uint16_t kProfilesJournal = 16;
    constexpr std::uint16_t kFirstProfilesParameter = 2113;
    Iec101SimFile file;
    file.Name = kProfilesJournal;
    // One record a segment, as the journal files of the model.
    file.SegmentLength = static_cast<std::uint8_t>(ProfileJournalRecord(mask, timeField, 0, value).size());
    for (std::uint16_t record = 0; record < records; ++record) {
        const Bytes bytes = ProfileJournalRecord(mask, timeField, record, value);
        file.Data.insert(file.Data.end(), bytes.begin(), bytes.end());
    }
    // The same timestamp as the model's journal files.
    file.Time = {0, 0, 0, 10, static_cast<std::uint8_t>((6 << 5) | 12), 12, 26};
    services.Files.AddFile(file);
    // Mask (low word first), interval type, record interval, stop setting,
    // records after the stop: little-endian words, two to a parameter.
    const std::array<std::uint16_t, 6> words{static_cast<std::uint16_t>(mask), static_cast<std::uint16_t>(mask >> 16),
                                             static_cast<std::uint16_t>(timeField ? 1 : 0), 60, 0, 0};
    // Two words go into each parameter, low byte first. A mask of 0x00012345 puts 45 23 01 00 into
    // object 2113; object 2114 carries the interval type and 60, and object 2115 carries zeros.
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint16_t low = words[2 * k];
        const std::uint16_t high = words[2 * k + 1];
        services.Parameters.Define(static_cast<std::uint16_t>(kFirstProfilesParameter + k),
                                   {static_cast<std::uint8_t>(low & 0xFF), static_cast<std::uint8_t>(low >> 8),
                                    static_cast<std::uint8_t>(high & 0xFF), static_cast<std::uint8_t>(high >> 8)},
                                   Iec101ParameterForm::Bitstring);
    }
}

namespace {

constexpr std::uint8_t kCounterInterrogation = 101;
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kResetBits = 0xC0;
constexpr int kFirstCounterGroup = 17;
// An integrated total after its address: four counter bytes and the sequence byte.
constexpr std::size_t kCounterObjectSize = 7;

// After a reset the counters of the group read zero.
void ZeroCounters(Iec101Secondary &secondary, std::uint8_t code, std::uint8_t counterGroup)
{
    for (const Iec101Group &group : Iec101ModelGroups(code)) {
        // Counter group g is interrogation group 16 + g, so counter group 1 is group 17.
        if (group.Group != kFirstCounterGroup - 1 + counterGroup)
            continue;
        std::vector<Bytes> asdus = Iec101GroupAsdus(group, secondary.Address());
        for (Bytes &asdu : asdus)
            for (std::size_t at = 5; at + kCounterObjectSize <= asdu.size(); at += kCounterObjectSize)
                std::fill_n(asdu.begin() + static_cast<std::ptrdiff_t>(at + 2), 4, 0);
        secondary.SetCounterInterrogationData(counterGroup, asdus);
    }
}

} // namespace

std::shared_ptr<Iec101DeviceServices> InstallIec101Services(Iec101Secondary &secondary, std::uint8_t code)
{
    auto services = std::make_shared<Iec101DeviceServices>(secondary, Iec101ModelCommandPoints(code, secondary.Address()));
    for (const Iec101JournalFile &journal : Iec101ModelJournalFiles(code))
        services->Files.AddFile(MakeIec101JournalFile(journal));
    for (const Iec101ModelParameter &parameter : Iec101ModelParameters(code))
        services->Parameters.Define(parameter.Address, parameter.Value, parameter.Form);
    // The handler holds the services by shared pointer, which keeps them alive as long as the
    // handler is.
    secondary.SetAsduHandler([services, code](const Bytes &asdu, Iec101Secondary &target) {
        const bool reset = asdu.size() >= 8 && asdu[0] == kCounterInterrogation && asdu[2] == kActivation &&
                           (asdu[7] & kResetBits) == kResetBits;
        // The low six bits of the qualifier name the counter group.
        const auto counterGroup = static_cast<std::uint8_t>(reset ? asdu[7] & 0x3F : 0);
        // Counting resets before and after the call shows whether the command service accepted
        // this reset. A refused reset leaves the counters as they were.
        const std::size_t resets = services->Commands.CounterResets(counterGroup);
        services->Handle(asdu, target);
        if (reset && services->Commands.CounterResets(counterGroup) > resets)
            ZeroCounters(target, code, counterGroup);
    });
    return services;
}

} // namespace devsim
