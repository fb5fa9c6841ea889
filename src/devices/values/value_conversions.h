#pragma once

// Conversions of raw device numbers that more than one caller needs: the
// frequency, whose raw form depends on the model, and the cut of a raw value
// to a whole number.

#include <cstdint>

// The frequency in Hz of a raw value: the meters of codes 0, 3, 4, 5, 6, 23 and
// 33 report the period (2457600 / raw; 0 for raw 0), code 24 reports mHz,
// every other model reports nothing useful and reads 1.
double FrequencyFromRaw(double raw, std::int32_t deviceCode);

// The value cut toward zero; throws std::range_error for a value that no
// 64-bit integer holds (NaN included), so that a caller shows no number
// rather than a wrong one.
std::int64_t TruncateToInt64(double value);
