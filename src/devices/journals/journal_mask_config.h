#pragma once

// Which setpoints and which TS inputs an alarm journal records, and the TS
// debounce time: one 4-byte record, exchanged as a list of bytes.

#include <array>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kJournalMaskConfigSize = 4;

struct TJournalMaskConfig
{
    std::uint16_t SettingMask = 0; // bit i: setpoint i+1 is recorded
    std::uint8_t TSMask = 0;       // bit i: TS input i+1 is recorded
    std::uint8_t TSDebounce = 0;   // in 1/256 s

    // Setting mask little-endian, then the TS mask and the debounce time.
    std::vector<std::uint8_t> ToBytes() const;
    // False, record unchanged, unless exactly four bytes are given.
    bool FromBytes(const std::vector<std::uint8_t> &bytes);

    friend bool operator==(const TJournalMaskConfig &, const TJournalMaskConfig &) = default;
};
