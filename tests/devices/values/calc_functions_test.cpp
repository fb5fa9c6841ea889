// The calculation functions: one constant each, applied in extended precision.

#include "devices/values/calc_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Each case feeds a raw reading to one scaling function; the long double result, narrowed to
// double, must land within 1e-12 of the expected value, e.g. clcGetVoltage(2200) gives 220.0 and
// clc4123GetCurrent(20000000) gives 20.0.
TEST(CalcFunctions, ScaleRawValues)
{
    struct Case
    {
        const char *name;
        // Every function under test shares this signature: a double raw value in, a long double
        // out.
        long double (*function)(double);
        double raw;
        long double expected;
    };
    const Case cases[] = {
        {"current", clcGetCurrent, 1234, 1.234L},
        {"voltage", clcGetVoltage, 2200, 220.0L},
        {"power", clcGetPower, -15, -1.5L},
        {"sum power", clcGetSumPower, -500, -5.0L},
        {"linear voltage", clcGetLinearVoltage, 3984, 398.4L},
        {"zero-sequence voltage", clcGetZeroSequenceVoltage, 3, 0.3L},
        {"zero-sequence current", clcGetZeroSequenceCurrent, 15, 0.015L},
        {"average voltage", clcGetAverageVoltage, 2301, 230.1L},
        {"average current", clcGetAverageCurrent, 5001, 5.001L},
        {"meter temperature", clcGetTemperature, 800, 25.0L},
        {"KX4123 current", clc4123GetCurrent, 20000000, 20.0L},
        {"KX4123 voltage", clc4123GetVoltage, 10000000, 10.0L},
        {"KX4123 temperature", clc4123GetTemperature, -415, -41.5L},
        {"KX4136 temperature", clc4136GetTemperature, 400, 25.0L},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(static_cast<double>(c.function(c.raw)), static_cast<double>(c.expected), 1e-12) << c.name;
    // The product is not rounded to a double on the way out.
    EXPECT_EQ(clcGetCurrent(1), 0.001L);
}

// The expected numbers fit the temperature times 16 with the fraction dropped: 25.99 gives 415.84,
// kept as 415 not 416, and -10.03 gives -160.48, kept as -160 not -161, so the cut goes toward
// zero on both sides.
TEST(CalcFunctions, KX4136SetTemperatureTruncatesTowardZero)
{
    struct Case
    {
        double temperature;
        int expected;
    };
    const Case cases[] = {{25.9375, 415}, {25.99, 415}, {-10.03, -160}, {0.05, 0}, {-0.01, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(clc4136SetTemperature(c.temperature), c.expected) << c.temperature;
}

// Inputs that fit no int saturate instead of wrapping: NaN yields 0, 1e300 yields INT_MAX and
// minus infinity yields INT_MIN.
TEST(CalcFunctions, KX4136SetTemperatureSaturatesWhatNoIntegerHolds)
{
    EXPECT_EQ(clc4136SetTemperature(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clc4136SetTemperature(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(clc4136SetTemperature(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
}
