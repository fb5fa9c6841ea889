#pragma once

// The parameter objects of a simulated IEC 60870-5-101 device, the one
// place their values live by object address, whoever writes them: 4-byte
// bitstring parameters written with activation (type 51) and confirmed,
// 16-bit set-point parameters written as select then execute (type 49),
// apertures of measured values (type 111), and the read command (type 102)
// answering what was written last, in the form the object is kept in.
// In a store open to any object, a single command (type 45) on a parameter
// that has a value sets its bit 0. The same store keeps the select-before-
// operate bookkeeping of the device's commands, so the commands and the
// parameters obey the same switches: tests make single addresses refuse
// their writes (a negative confirmation), refuse only their executes, or
// fall silent after an execute, as a device does that switches protocol at
// once.

#include "devsim/iec101_secondary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace devsim {

// How a read of a parameter answers it.
enum class Iec101ParameterForm : std::uint8_t
{
    Bitstring, // M_BO_NA_1: the value widened to 32 bits
    Scaled,    // M_ME_NB_1: a 16-bit word
    Aperture,  // P_ME_NB_1: a 16-bit word; only these take aperture writes
};

class Iec101ParameterStore
{
public:
    // A store of the secondary; `anyObject` accepts writes of objects it
    // does not hold yet (a device whose parameter table a test leaves out),
    // else only the objects defined take writes.
    Iec101ParameterStore(Iec101Secondary &secondary, bool anyObject);

    // An open store that handles the parameter ASDUs of the secondary from
    // now on; it takes the secondary's ASDU handler, so a test that
    // installs its own replaces it.
    static std::shared_ptr<Iec101ParameterStore> Attach(Iec101Secondary &secondary);

    // Adds an object with its starting value and the form reads answer.
    void Define(std::uint16_t address, const Bytes &value, Iec101ParameterForm form);
    // The value last written or set, low byte first.
    std::optional<Bytes> Value(std::uint16_t address) const;
    // The value's low 16 bits.
    std::optional<std::uint16_t> Word(std::uint16_t address) const;
    // Sets a value as a device holds it before any write (what a read answers).
    void Set(std::uint16_t address, const Bytes &value);
    // The addresses of the accepted writes, in order.
    std::vector<std::uint16_t> Written() const;
    // Writes and commands of the address are answered with a negative
    // confirmation and change nothing.
    void Refuse(std::uint16_t address);
    bool Refused(std::uint16_t address) const;
    // Selects of the address are confirmed, its executes refused, as by a
    // device whose interlock forbids the switching.
    void RefuseExecute(std::uint16_t address);
    // After the execute of the address the device answers nothing more.
    void FallSilentAfterExecute(std::uint16_t address);

    // The select-before-operate step of a command with these value and
    // qualifier bytes (without the select bit): a select is remembered, an
    // execute is accepted only when it repeats the command its select
    // announced. False for a refused object.
    bool Operate(std::uint16_t address, bool select, const Bytes &command);
    // Queues the (negative) confirmation of the ASDU in class 2, or falls
    // silent instead after an accepted execute of such an address.
    void Confirm(const Bytes &asdu, bool positive, bool executed, Iec101Secondary &secondary) const;

    // The handler's work: replies are queued in class 2. False for an ASDU
    // that is no parameter write, so that another service may take it.
    bool Handle(const Bytes &asdu, Iec101Secondary &secondary);

private:
    bool Writable(std::uint16_t address) const;
    void Store(std::uint16_t address, const Bytes &value);
    void Publish(std::uint16_t address) const;

    // The device whose handler holds this store, and so outlives it.
    Iec101Secondary &secondary_;
    const bool anyObject_;

    mutable std::mutex mutex_;
    std::map<std::uint16_t, Bytes> values_;
    std::map<std::uint16_t, Iec101ParameterForm> forms_;
    std::vector<std::uint16_t> written_;
    std::set<std::uint16_t> refused_;
    std::set<std::uint16_t> executeRefused_;
    std::set<std::uint16_t> silentAfterExecute_;
    std::map<std::uint16_t, Bytes> selected_;
};

} // namespace devsim
