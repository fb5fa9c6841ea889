#pragma once

// Puts the file transfer, the commands and the parameters on a simulated IEC 60870-5-101
// device: the model's journal files and command points, and an ASDU handler
// that hands each request to the service it belongs to.

#include "devsim/iec101_command_service.h"
#include "devsim/iec101_file_service.h"
#include "devsim/profile_journal.h"

#include <cstdint>
#include <memory>

namespace devsim {

struct Iec101DeviceServices
{
    Iec101DeviceServices(Iec101Secondary &secondary, Iec101CommandPoints points)
        : Parameters(secondary, false), Commands(std::move(points), Parameters)
    {
    }

    Iec101FileService Files;
    // The one store of the parameter words and apertures, which the commands
    // define, write and refuse through.
    Iec101ParameterStore Parameters;
    Iec101CommandService Commands;
    // Every service; false when none took the ASDU.
    bool Handle(const Bytes &asdu, Iec101Secondary &secondary);
};

// The journal files of a model (journal kind = name of file), one record
// per segment: the model's own record layout (with its checksums, without
// the closing filler) when the device code keeps that journal at that
// record size, else record n filled from n.
struct Iec101JournalFile
{
    std::uint16_t Kind = 0;
    std::uint8_t RecordSize = 0;
    std::uint16_t Records = 0;
    std::uint16_t DeviceCode = 0;
};
std::vector<Iec101JournalFile> Iec101ModelJournalFiles(std::uint8_t code);
Iec101SimFile MakeIec101JournalFile(const Iec101JournalFile &journal);

// A profile journal (kind 16) recorded with this configuration, records 0
// to records - 1 laid out as over Modbus, and the configuration in the
// three profile parameters (objects 2113 to 2115, four bytes each) that the
// program reads to decode them.
void InstallIec101ProfileJournal(Iec101DeviceServices &services, std::uint32_t mask, bool timeField,
                                 std::uint16_t records, const ProfileRawValue &value);

// Installs the services of the model as the secondary's ASDU handler; the
// services live as long as the handler does.
std::shared_ptr<Iec101DeviceServices> InstallIec101Services(Iec101Secondary &secondary, std::uint8_t code);

} // namespace devsim
