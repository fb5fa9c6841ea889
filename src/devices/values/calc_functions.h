#pragma once

// Conversions of raw device numbers into engineering units: the meters'
// currents, voltages, powers and temperature, and the readings of the KX4123
// and KX4136 modules. The program exports them under these plain C names so
// that other programs can use the same conversions; the profile journal and
// the module layers call them too. Each is one multiplication by a constant,
// kept in extended precision.

extern "C" {

long double clcGetCurrent(double raw);             // x 0.001
long double clcGetVoltage(double raw);             // x 0.1
long double clcGetPower(double raw);               // x 0.1
long double clcGetSumPower(double raw);            // x 0.01
long double clcGetLinearVoltage(double raw);       // x 0.1
long double clcGetZeroSequenceVoltage(double raw); // x 0.1
long double clcGetZeroSequenceCurrent(double raw); // x 0.001
long double clcGetAverageVoltage(double raw);      // x 0.1
long double clcGetAverageCurrent(double raw);      // x 0.001
long double clcGetTemperature(double raw);         // x 1/32
long double clc4123GetCurrent(double raw);         // x 0.000001
long double clc4123GetVoltage(double raw);         // x 0.000001
long double clc4123GetTemperature(double raw);     // x 0.1
long double clc4136GetTemperature(double raw);     // x 1/16
// A KX4136 temperature as its register value: x 16, truncated toward zero;
// the caller keeps the low 16 bits.
int clc4136SetTemperature(double temperature);
}
