#pragma once

// The aperture files: 12-byte records back to back, no header, little-endian:
// the information object address (signed 32-bit) and the value (IEEE 754
// double). A tail shorter than a record is ignored.

#include <cstdint>
#include <optional>
#include <vector>

struct TAppertureFileRecord
{
    std::int32_t Address = 0;
    double Value = 0.0;
};

inline constexpr std::size_t kApertureRecordSize = 12;

std::vector<std::uint8_t> EncodeApertureRecords(const std::vector<TAppertureFileRecord> &records);
std::vector<TAppertureFileRecord> DecodeApertureRecords(const std::vector<std::uint8_t> &bytes);

// The lowest and highest value of the aperture kind (1 sporadic, 2 periodic).
int ApertureMinimum(int kind);
int ApertureMaximum(int kind);
// The value truncated toward zero when it lies in the kind's range; none for
// anything else (NaN and infinities included), which would otherwise wrap
// into another 16-bit number.
std::optional<std::int16_t> ApertureValueInRange(double value, int kind);
