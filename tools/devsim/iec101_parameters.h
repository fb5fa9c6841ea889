#pragma once

// The parameter objects of a simulated IEC 60870-5-101 device: 4-byte
// bitstring parameters written with activation (type 51) and confirmed, the
// 16-bit set-point parameters written as select then execute (type 49), and
// the read command (type 102) answering what was written last as a 32-bit
// bitstring with cause 5, and switches: a single command (type 45) on a
// parameter that has a value sets its bit 0. Tests make single addresses refuse their writes
// (a negative confirmation) or fall silent after an execute, as a device
// does that switches protocol at once.

#include "devsim/iec101_secondary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace devsim {

class Iec101ParameterStore
{
public:
    // Handles the parameter ASDUs of the secondary from now on; it takes the
    // secondary's ASDU handler, so a test that installs its own replaces it.
    static std::shared_ptr<Iec101ParameterStore> Attach(Iec101Secondary &secondary);

    // The value last written or set, low byte first.
    std::optional<Bytes> Value(std::uint16_t address) const;
    // Sets a value as a device holds it before any write (what a read answers).
    void Set(std::uint16_t address, const Bytes &value);
    // The addresses of the accepted writes, in order.
    std::vector<std::uint16_t> Written() const;
    // Writes of the address are answered with a negative confirmation and
    // change nothing.
    void Refuse(std::uint16_t address);
    // After the execute of the address the device answers nothing more.
    void FallSilentAfterExecute(std::uint16_t address);

    // The handler's work: replies are queued in class 2. False for an ASDU
    // that is no parameter write, so that another service may take it.
    bool Handle(const Bytes &asdu, Iec101Secondary &secondary);

private:
    explicit Iec101ParameterStore(Iec101Secondary &secondary) : secondary_(secondary) {}
    void Store(std::uint16_t address, const Bytes &value);

    // The device whose handler holds this store, and so outlives it.
    Iec101Secondary &secondary_;

    mutable std::mutex mutex_;
    std::map<std::uint16_t, Bytes> values_;
    std::vector<std::uint16_t> written_;
    std::set<std::uint16_t> refused_;
    std::set<std::uint16_t> silentAfterExecute_;
    std::optional<std::uint16_t> selected_;
};

} // namespace devsim
