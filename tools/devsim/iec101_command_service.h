#pragma once

// The commands of a simulated IEC 60870-5-101 device: single and double
// commands and set-point commands as select then execute, apertures
// (parameters of measured values), counter resets and clock
// synchronisation. A command on an object the device does not have, an
// execute without its select, or a refused object is answered with a
// negative confirmation (cause 7 with the P/N bit, 0x47). Parameter words
// and apertures live in the device's parameter store, which takes their
// writes and answers their reads; the commands share its switches.

#include "devsim/iec101_parameters.h"
#include "devsim/iec101_secondary.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace devsim {

struct Iec101CommandPoints
{
    // Objects of the single commands (TU outputs) and double commands
    // (two-position TU channels).
    std::set<std::uint16_t> SingleCommands;
    std::set<std::uint16_t> DoubleCommands;
    // Parameter words (set-point commands) with their starting values.
    std::map<std::uint16_t, std::uint16_t> Parameters;
    // Aperture objects, each starting at 0.
    std::set<std::uint16_t> Apertures;
};

// The points of a model (device code).
Iec101CommandPoints Iec101ModelCommandPoints(std::uint8_t code, std::uint8_t address);

class Iec101CommandService
{
public:
    // Defines the parameter words and apertures of the points in the store,
    // which outlives the service.
    Iec101CommandService(Iec101CommandPoints points, Iec101ParameterStore &parameters);

    // Commands and writes on the object are answered negatively.
    void Refuse(std::uint16_t address) { parameters_.Refuse(address); }
    // Selects of the object are confirmed, its executes refused, as by a
    // device whose interlock forbids the switching.
    void RefuseExecute(std::uint16_t address) { parameters_.RefuseExecute(address); }

    // The state an executed single (0, 1) or double (1 off, 2 on) command left.
    std::optional<std::uint8_t> State(std::uint16_t address) const;
    // A parameter word or an aperture's value as last executed.
    std::optional<std::uint16_t> Word(std::uint16_t address) const { return parameters_.Word(address); }
    // Counter resets received per counter group.
    std::size_t CounterResets(std::uint8_t group) const;
    // The CP56Time2a the clock was last set to; empty before.
    Bytes Clock() const;

    // Answers a command ASDU by queueing class 2 data; false for any other
    // (parameter writes are the store's).
    bool Handle(const Bytes &asdu, Iec101Secondary &secondary);

private:
    Iec101ParameterStore &parameters_;
    const Iec101CommandPoints points_;
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::uint8_t> states_;
    std::map<std::uint8_t, std::size_t> counterResets_;
    Bytes clock_;
};

} // namespace devsim
