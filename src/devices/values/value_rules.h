#pragma once

// Which conversion and which text every data type gets when a value is shown:
// the scaling getter and the number of decimals of the measured quantities, and
// the special texts (flags, counters, hexadecimal words, bit pairs, dates).
// The table lives in value_rules.cpp; the texts are formed by the layer.

#include <cstdint>

enum class TValueRule {
    None,            // no rule of its own
    Current,         // unsigned x 0.001, 3 decimals
    Voltage,         // unsigned x 0.1, 1 decimal
    SumPower,        // signed x 0.01, 2 decimals
    Power,           // signed x 0.1, 1 decimal
    TotalPower,      // signed x 1 (watts), 1 decimal
    Frequency,       // by device code, 3 decimals
    Energy,          // signed x 1, 3 decimals
    Temperature,     // signed x 1/32 (x 0.1 over IEC 60870-5-101), 3 decimals
    LinearVoltage,   // unsigned x 0.1, 1 decimal
    SequenceCurrent, // unsigned x 0.001, 3 decimals
    PreciseCurrent,  // unsigned x 0.0001, 4 decimals
    PreciseVoltage,  // unsigned x 0.01, 2 decimals
    PrecisePower,    // signed x 0.01, 2 decimals
    Angle,           // signed x 0.1, 2 decimals
    CosPhi,          // signed x 0.001, general number text
    StateBit,        // "1" when the value is not 0
    Counter,         // 32-bit count as a decimal number
    BounceDuration,  // 16-bit duration as a decimal number
    HexByte,         // hexadecimal word with the low byte in binary
    HexWord,         // hexadecimal word with all 16 bits in binary
    DateTime,        // short date and time
    BitPair,         // two-position state "b1,b0"
    BitValue,        // one bit, "0" or "1"
};

// The rule of a type id; None for an id without one (the TU and TS states
// 1500 to 1899 are told apart by the caller).
TValueRule FindValueRule(std::uint32_t typeId);

// Decimals of a fixed-point rule; -1 for a rule without a fixed-point text.
int ValueRuleDecimals(TValueRule rule);
