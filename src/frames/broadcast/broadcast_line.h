#pragma once

// What the broadcast time synchronisation and the broadcast address setting
// share: a stand-in device at the broadcast address of a line, and a job on
// it run on a worker while the cancel form is shown. The job holds the port
// lock for its whole run, so no frame or search talks on the line meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class zvkTApplicationLayer;
class zvkTConnection;
class zvkTDevice;

enum class BroadcastResult
{
    Sent,
    // The layer reported that the command did not leave.
    SendFailed,
    // The port lock could not be taken (port busy or absent).
    PortBusy,
    // "Стоп" was pressed before the command left.
    Stopped,
    // No layer of the protocol kind could be built on the connection.
    NoLayer,
    // The dialog has no port (none given, or it went with a rescan).
    NoConnection,
};

// The layer of the protocol kind on the connection, at its protocol's
// broadcast address and the speed; none when it cannot be built.
std::unique_ptr<zvkTDevice> MakeBroadcastDevice(zvkTConnection *connection, std::int32_t protocolKind,
                                                std::int32_t speed);

// The job runs on a worker under the port lock of the device's layer (50
// attempts); it returns Sent, SendFailed or Stopped and watches the stop
// flag wherever it waits. The user-interface thread meanwhile shows the
// cancel form with the main window disabled.
using BroadcastJob = std::function<BroadcastResult(zvkTApplicationLayer &layer, std::atomic<std::uint8_t> &stop)>;
BroadcastResult RunBroadcastJob(zvkTConnection *connection, std::int32_t protocolKind, std::int32_t speed,
                                BroadcastJob job);

// Tells the user what went wrong; nothing for Sent and Stopped.
void ReportBroadcastResult(BroadcastResult result);

// Runs a dialog's command with its controls disabled and busy set; both are
// put back on every way out, an exception included.
void RunWhileBusy(bool &busy, const std::function<void(bool enabled)> &setControlsEnabled,
                  const std::function<void()> &command);
