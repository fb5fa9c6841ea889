#include "devices/core/circular_device.h"

#include "common/baud_rates.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "transport/global_connections.h"
#include "transport/protocol.h"

namespace {

constexpr std::int32_t kModbusKind = 2;
constexpr std::int32_t kIec101Kind = 3;

bool Stopped(const zvkTCircularDevice::StopFlag *stop)
{
    return stop != nullptr && stop->load() != 0;
}

// The pause between steps, in slices short enough that a stop is seen.
void PauseUnlessStopped(unsigned ms, const zvkTCircularDevice::StopFlag *stop)
{
    constexpr unsigned kSliceMs = 10;
    for (unsigned waited = 0; waited < ms && !Stopped(stop); waited += kSliceMs)
        WaitPrecise(kSliceMs);
}

} // namespace

bool zvkTCircularDevice::SetupCircle(zvkTConnection *connection, std::int32_t, std::int64_t speed)
{
    CirclePortIndex = 0;
    CircleSpeedIndex = 0;
    CircleKindIndex = 0;
    CircleKind = -1;
    ResetIdentification();
    if (connection != nullptr && ConnectionKindOf(connection) == ConnectionKind::TcpIp)
        protocolKinds_ = {kModbusKind, kIec101Kind};
    else
        protocolKinds_ = {kModbusKind};
    CircleSpeed = speed;
    if (speed != -1)
        CircleSpeedIndex = -1;
    CircleConnection = connection;
    if (connection != nullptr)
        CirclePortIndex = -1;
    return true;
}

bool zvkTCircularDevice::NextCircleStep()
{
    bool kindMoves = false;
    if (CircleConnection == nullptr || ConnectionKindOf(CircleConnection) != ConnectionKind::TcpIp) {
        bool portMoves = false;
        if (CircleSpeed == -1) {
            const std::int32_t entry = BaudRateTable[CircleSpeedIndex];
            if (entry == 0)
                return false;
            CircleSpeed = entry;
            ++CircleSpeedIndex;
        } else if (CircleSpeedIndex == -1) {
            portMoves = true;
        } else {
            const std::int32_t entry = BaudRateTable[CircleSpeedIndex];
            ++CircleSpeedIndex;
            if (entry == 0) {
                CircleSpeed = BaudRateTable[0];
                CircleSpeedIndex = 1;
                portMoves = true;
            } else {
                CircleSpeed = entry;
            }
        }

        if (CircleConnection == nullptr) {
            CircleConnection = ComManager.Connection(CirclePortIndex);
            ++CirclePortIndex;
            if (CircleConnection == nullptr)
                return false;
        } else if (portMoves) {
            if (CirclePortIndex == -1) {
                kindMoves = true;
            } else {
                zvkTConnection *next = ComManager.Connection(CirclePortIndex);
                ++CirclePortIndex;
                if (next == nullptr) {
                    next = ComManager.Connection(0);
                    CirclePortIndex = 1;
                    kindMoves = true;
                }
                CircleConnection = next;
            }
        }
    } else {
        kindMoves = true;
    }

    if (CircleKind == -1) {
        // A walk that is set up always has a kind; none left means done.
        if (CircleKindIndex >= static_cast<std::int32_t>(protocolKinds_.size()))
            return false;
        CircleKind = protocolKinds_[CircleKindIndex++];
    } else if (kindMoves) {
        if (CircleKindIndex >= static_cast<std::int32_t>(protocolKinds_.size()))
            return false;
        CircleKind = protocolKinds_[CircleKindIndex++];
    }

    // A kind without a broadcast layer leaves the step without one: it is
    // passed without traffic.
    if (!CreateApplicationLayer(CircleConnection, CircleKind))
        SetApplicationLayer(nullptr);
    SetBaudRate(static_cast<std::uint64_t>(CircleSpeed));
    if (zvkTProtocol *protocol = GetProtocol())
        SetAddress(protocol->BroadcastAddress());
    return true;
}

void zvkTCircularDevice::CircularFixData(const StopFlag *stop)
{
    while (!Stopped(stop) && NextCircleStep()) {
        zvkTApplicationLayer *layer = GetApplicationLayer();
        if (layer != nullptr) {
            // One attempt at a time, so that a stop need not wait for all.
            bool locked = false;
            for (std::uint32_t attempt = 0; attempt < kLockAttempts && !locked && !Stopped(stop); ++attempt)
                locked = layer->LockPort(1);
            if (locked) {
                // The step's result is passed over, as a port that could
                // not be locked is: none of its failures is a device's. On
                // a serial line nothing is waited for after a broadcast,
                // so a false is the port's (it could not be set to the
                // step's speed) or the write's; over TCP/IP the unit-0
                // request waits for a reply as every request there does,
                // and a device that does not take unit 0 as its own leaves
                // it unanswered. The walk goes on either way, since the
                // other speeds and ports may still reach their devices;
                // nothing tells the user of a step that failed.
                try {
                    (void)layer->FixData(kFixDataMask);
                } catch (...) {
                }
                layer->UnlockPort();
            }
        }
        PauseUnlessStopped(kStepPauseMs, stop);
    }
}
