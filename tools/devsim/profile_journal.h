#pragma once

// A profile journal of a simulated meter laid out for a given profile
// configuration: an optional time field, one little-endian field per
// recorded channel (4 bytes for the two summed powers, 2 for the others)
// and the incompleteness byte, padded to whole registers, the record's last
// byte its checksum. The values are the test's own, so a reader can tell
// every channel of every record apart.

#include "devsim/device.h"

#include <cstdint>
#include <functional>

namespace devsim {

// The raw value of a channel in a record.
using ProfileRawValue = std::function<std::int32_t(std::uint32_t record, int channel)>;

// The bytes of one record of the configuration.
Bytes ProfileJournalRecord(std::uint32_t mask, bool timeField, std::uint32_t record, const ProfileRawValue &value);

// Installs the journal in the file with its header; records 0 to
// records - 1.
void InstallProfileJournal(SimulatedDevice &device, std::uint16_t file, std::uint32_t mask, bool timeField,
                           std::uint16_t records, const ProfileRawValue &value);

} // namespace devsim
