#pragma once

// A device object that sends one command to every device of a line at once,
// whatever their speed: it walks the combinations of speed, port and
// protocol kind, builds the layer of each at the protocol's broadcast
// address and sends the data-fixation command (the devices latch their
// values; nobody answers a broadcast).

#include "devices/core/device.h"

#include <atomic>
#include <cstdint>
#include <vector>

class zvkTCircularDevice : public zvkTDevice
{
public:
    using StopFlag = std::atomic<std::uint8_t>;

    zvkTCircularDevice() = default;
    ~zvkTCircularDevice() override = default;

    // Starts a new walk. connection: the one port to use, none for every
    // port of the COM manager; speed: the one speed to use, -1 for every
    // speed of BaudRateTable. The 32-bit value is not used.
    virtual bool SetupCircle(zvkTConnection *connection, std::int32_t unused, std::int64_t speed);
    // Moves to the next combination and prepares the layer for it; false
    // when the walk is over. The speed changes fastest, then the port, then
    // the protocol kind.
    virtual bool NextCircleStep();
    // Walks every combination and sends the fixation command at each; the
    // stop flag (may be null) ends the walk between and inside the steps.
    virtual void CircularFixData(const StopFlag *stop = nullptr);

    std::int32_t CircleKind = -1;
    std::int64_t CircleSpeed = -1;
    std::int32_t CirclePortIndex = 0;
    std::int32_t CircleSpeedIndex = 0;
    std::int32_t CircleKindIndex = 0;
    zvkTConnection *CircleConnection = nullptr;

    // The data-fixation mask sent at each step.
    static constexpr std::uint64_t kFixDataMask = 15;
    // A port lock is tried this often, kLockAttemptMs apart, before the step
    // is passed over (a frame's read may hold the port meanwhile).
    static constexpr std::uint32_t kLockAttempts = 200;
    static constexpr unsigned kLockAttemptMs = 50;
    // The pause after every step, also a skipped one.
    static constexpr unsigned kStepPauseMs = 50;

private:
    std::vector<std::int32_t> protocolKinds_;
};
