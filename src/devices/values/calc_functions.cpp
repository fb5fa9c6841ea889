/*
 * Each scale conversion multiplies the raw double by a long double constant, so the product is
 * formed in extended precision. The one inverse conversion clamps before its cast to int.
 */
#include "devices/values/calc_functions.h"

#include <cmath>
#include <limits>

extern "C" {

long double clcGetCurrent(double raw) { return raw * 0.001L; }
long double clcGetVoltage(double raw) { return raw * 0.1L; }
long double clcGetPower(double raw) { return raw * 0.1L; }
long double clcGetSumPower(double raw) { return raw * 0.01L; }
long double clcGetLinearVoltage(double raw) { return raw * 0.1L; }
long double clcGetZeroSequenceVoltage(double raw) { return raw * 0.1L; }
long double clcGetZeroSequenceCurrent(double raw) { return raw * 0.001L; }
long double clcGetAverageVoltage(double raw) { return raw * 0.1L; }
long double clcGetAverageCurrent(double raw) { return raw * 0.001L; }
// 0.03125 is 1/32 and exact in binary, so raw 800 gives exactly 25.
long double clcGetTemperature(double raw) { return raw * 0.03125L; }
long double clc4123GetCurrent(double raw) { return raw * 0.000001L; }
long double clc4123GetVoltage(double raw) { return raw * 0.000001L; }
long double clc4123GetTemperature(double raw) { return raw * 0.1L; }
long double clc4136GetTemperature(double raw) { return raw * 0.0625L; }

int clc4136SetTemperature(double temperature)
{
    // Multiplying by 16 undoes clc4136GetTemperature: 25.5 gives 408, and -0.07 gives -1.12, which
    // the cast truncates to -1.
    const long double scaled = temperature * 16.0L;
    // An out-of-range or undefined product has no integer: converting it
    // would be undefined behaviour, so it saturates (NaN gives 0).
    if (std::isnan(scaled))
        return 0;
    if (scaled >= static_cast<long double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (scaled <= static_cast<long double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(scaled);
}
}
