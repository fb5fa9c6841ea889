/*
 * Two standalone conversions with no shared state: a frequency whose formula depends on the device
 * code, and a range-checked cut of a double to a 64-bit integer.
 */
#include "devices/values/value_conversions.h"

#include <cmath>
#include <stdexcept>

double FrequencyFromRaw(double raw, std::int32_t deviceCode)
{
    switch (deviceCode) {
    case 0:
    case 3:
    case 4:
    case 5:
    case 6:
    case 23:
    case 33:
        // For example, raw 49152 gives 2457600 / 49152 = 50.
        return raw == 0.0 ? 0.0 : 2457600.0 / raw;
    case 24:
        return raw * 0.001;
    default:
        return 1.0;
    }
}

std::int64_t TruncateToInt64(double value)
{
    // 2^63 is the first double past the range; -2^63 itself still fits.
    constexpr double kLimit = 9223372036854775808.0;
    // The negated test also rejects NaN, which fails every comparison.
    if (!(value >= -kLimit && value < kLimit))
        throw std::range_error("value outside the 64-bit range");
    return static_cast<std::int64_t>(std::trunc(value));
}
