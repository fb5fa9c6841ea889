// Setpoint values between device units and engineering units.

#include "devices/core/application_layer.h"

namespace {

constexpr double kFrequencyNumerator = 2457600.0;
constexpr double kLargestRaw = 65535.0;
// The frequency setpoints of device code 33 are kept in thousandths of a hertz.
constexpr std::int32_t kDeviceCodeMilliHertz = 33;

bool IsFrequencyType(std::int32_t type) { return type == 9 || type == 10; }

double FactorOf(std::int32_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 11:
    case 12:
    case 9:
    case 10: return 1000.0;
    default: return 10.0;
    }
}

} // namespace

double zvkTApplicationLayer::SettingRawToValue(std::int32_t type, double raw) const
{
    if (IsFrequencyType(type)) {
        if (deviceCode_ == kDeviceCodeMilliHertz)
            return raw * 0.001; // read back as it was written
        return raw == 0.0 ? 0.0 : kFrequencyNumerator / raw;
    }
    if (type == 1 || type == 2 || type == 11 || type == 12)
        return raw * 0.001;
    if ((type >= 3 && type <= 8) || type == 13 || type == 14)
        return raw * 0.1;
    return 0.0;
}

bool zvkTApplicationLayer::SettingValueToRaw(std::int32_t type, double &value, double &raw) const
{
    if (type <= 0 || type > 14)
        return false;
    if (IsFrequencyType(type) && deviceCode_ != kDeviceCodeMilliHertz) {
        // The device keeps the period count 2457600 / f in 16 bits: a value
        // whose count does not fit is brought to the nearest one that does.
        if (value <= 0.0)
            return false;
        const double r = kFrequencyNumerator / value;
        if (r > kLargestRaw) {
            raw = kLargestRaw;
            value = kFrequencyNumerator / kLargestRaw;
            return false;
        }
        if (r < 1.0) {
            raw = 1.0;
            value = kFrequencyNumerator;
            return false;
        }
        raw = r;
        return true;
    }
    const double factor = FactorOf(type);
    const double r = value * factor;
    if (r < 0.0) {
        value = 0.0;
        raw = 0.0;
        return false;
    }
    if (r > kLargestRaw) {
        value = kLargestRaw / factor;
        raw = kLargestRaw;
        return false;
    }
    raw = r;
    return true;
}
