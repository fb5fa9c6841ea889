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

// The register where the device keeps its profile configuration (6
// registers: the channel mask, low word first, the interval type, the
// record interval, the stop setting, recording after the stop).
inline constexpr std::uint16_t kProfilesConfigRegister = 0x1102;

// A meter's own profile journal in the file: a configuration of phase A's
// current, voltage and active power, the frequency and the summed active
// power, each record with its time, and records of those channels as a
// meter on the simulated line would take them (values drifting slowly
// around 230 V, 5 A, 49.98 Hz), so that a chart of them means something.
// A configuration written to the device later lays the journal out anew,
// as if the meter had recorded it with that configuration.
void InstallMeterProfiles(SimulatedDevice &device, std::uint16_t file, std::uint16_t records);

} // namespace devsim
