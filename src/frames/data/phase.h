#pragma once

// The per-phase quantities of one reading of a three-phase meter, in
// engineering units, as the phase page reads them and the vector diagram
// draws them. A quantity the reading did not deliver is NaN: a value kept
// from an earlier reading, or a 0 never read, must not be drawn as if it
// had been measured now.
struct TPhase
{
    TPhase() = default;
    TPhase(const TPhase &) = default;
    TPhase &operator=(const TPhase &) = default;
    virtual ~TPhase() = default;

    double U[3] = {0, 0, 0};     // phase voltages A, B, C (V)
    double Ul[3] = {0, 0, 0};    // line voltages AB, BC, CA (V)
    double I[3] = {0, 0, 0};     // phase currents A, B, C (A)
    double Pa[4] = {0, 0, 0, 0}; // active power A, B, C, sum (W)
    double Pr[4] = {0, 0, 0, 0}; // reactive power A, B, C, sum (var)
    double S[4] = {0, 0, 0, 0};  // apparent power A, B, C, sum
    double Spare = 0;            // neither set nor read
    double Reserved[4] = {0, 0, 0, 0};
    // The device's own angles between the voltage vectors (degrees); 0 when
    // the device does not report them.
    double AngleUaUb = 0;
    double AngleUcUa = 0;
};
