#pragma once

// The journals a simulated device keeps: one header per journal in file 1
// (the header of file f is record f - 2) and a file of fixed-size records
// per journal, each record ending in its checksum byte. The layouts are the
// models' own, written down here as plain numbers.

#include "devsim/device.h"

#include <cstdint>
#include <span>

namespace devsim {

inline constexpr std::uint16_t kJournalHeaderFile = 1;
// The profile journal, whose record layout follows the profile configuration.
inline constexpr std::uint16_t kProfilesJournalKind = 16;

struct SimJournal
{
    std::uint16_t Kind;       // journal kind: 4 events, 5 flash access, 14 power, 15 time, 16 profiles, 120 inputs
    std::uint16_t File;       // file number on the device
    std::uint16_t RecordSize; // bytes per record, even
};

struct JournalHeader
{
    std::uint16_t Capacity = 100;
    bool Wrapped = false;
    std::uint16_t RecordSize = 0;
    std::uint16_t RecordsWritten = 0;
    std::uint16_t AccessCode = 2;
    bool ValidChecksum = true;
};

// The journals of a device code; empty for a model without journals.
std::span<const SimJournal> ModelJournals(std::uint16_t deviceCode);

// The ten header bytes as the device sends them.
Bytes JournalHeaderBytes(const JournalHeader &header);

// Record index of a journal: fields that vary with the index, so that a
// reader can tell records apart; the checksum in place (the last byte of a
// profile record, the byte before the closing filler of the others).
Bytes JournalRecord(const SimJournal &journal, std::uint32_t index);

// The record as a file of the IEC 60870-5-101 file transfer carries it:
// without the closing filler byte, so the checksum is its last byte.
Bytes JournalFileTransferRecord(const SimJournal &journal, std::uint32_t index);

// Writes the journal's header into file 1 (growing it as needed).
void SetJournalHeader(SimulatedDevice &device, std::uint16_t file, const JournalHeader &header);

// The journal with its header: records 0 to records - 1, capacity at
// least records.
void InstallJournal(SimulatedDevice &device, const SimJournal &journal, std::uint16_t records,
                    std::uint16_t accessCode = 2);

// Records each journal of a model holds unless a test installs its own.
inline constexpr std::uint16_t kDefaultJournalRecords = 20;

// Every journal of the model, each with the given record count.
void InstallModelJournals(SimulatedDevice &device, std::uint16_t deviceCode, std::uint16_t records);

// A record whose checksum byte no longer matches its bytes.
void BreakRecordChecksum(SimulatedDevice &device, const SimJournal &journal, std::uint32_t index);

} // namespace devsim
