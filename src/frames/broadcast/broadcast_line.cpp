#include "frames/broadcast/broadcast_line.h"

#include "common/class_thread.h"
#include "common/long_operation.h"
#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "transport/protocol.h"

#include <utility>

namespace {

constexpr std::uint32_t kLockAttempts = 50;
// The lock takes up to 50 × 50 ms and the commands leave within a few
// hundred milliseconds after the stop flag is seen; this covers both.
constexpr unsigned kStopTimeoutMs = 5000;

constexpr const char *kPortBusyText = "Немогу открыть Сом порт";
constexpr const char *kSendFailedText = "Ошибка отправки широковещательной команды";
constexpr const char *kNoLayerText = "Ошибка создания протокола на порту";
constexpr const char *kNoConnectionText = "Не найдено соединение";

struct JobState
{
    std::unique_ptr<zvkTDevice> Device;
    BroadcastJob Job;
    BroadcastResult Result = BroadcastResult::Stopped;
};

int RunJob(void *user, std::atomic<std::uint8_t> *stop)
{
    auto &state = *static_cast<JobState *>(user);
    zvkTApplicationLayer &layer = *state.Device->GetApplicationLayer();
    if (!layer.LockPort(kLockAttempts)) {
        state.Result = stop->load() != 0 ? BroadcastResult::Stopped : BroadcastResult::PortBusy;
        return 0;
    }
    try {
        state.Result = state.Job(layer, *stop);
    } catch (...) {
        layer.UnlockPort();
        throw;
    }
    layer.UnlockPort();
    return 0;
}

} // namespace

std::unique_ptr<zvkTDevice> MakeBroadcastDevice(zvkTConnection *connection, std::int32_t protocolKind,
                                                std::int32_t speed)
{
    auto device = std::make_unique<zvkTDevice>();
    if (connection == nullptr || !device->CreateApplicationLayer(connection, protocolKind) ||
        device->GetApplicationLayer() == nullptr || device->GetProtocol() == nullptr)
        return nullptr;
    device->SetAddress(device->GetProtocol()->BroadcastAddress());
    device->SetBaudRate(static_cast<std::uint64_t>(speed));
    return device;
}

BroadcastResult RunBroadcastJob(zvkTConnection *connection, std::int32_t protocolKind, std::int32_t speed,
                                BroadcastJob job)
{
    if (connection == nullptr)
        return BroadcastResult::NoConnection;
    auto state = std::make_unique<JobState>();
    state->Device = MakeBroadcastDevice(connection, protocolKind, speed);
    if (!state->Device)
        return BroadcastResult::NoLayer;
    state->Job = std::move(job);
    // Declared after the state: a worker abandoned past the stop timeout
    // still runs on it, so the state is then let go instead of freed.
    zvkTClassThread worker;
    worker.Callback = &RunJob;
    worker.UserData = state.get();
    // "Стоп" also ends the wait for the port and the exchange in progress,
    // which watch the layer's stop and not the worker's flag.
    zvkTDevice *device = state->Device.get();
    // Without a worker nothing was sent.
    if (!RunWorkerWithCancelForm(worker, false, kStopTimeoutMs, 20, std::nullopt, [device] { device->RequestStop(); }))
        return BroadcastResult::SendFailed;
    if (worker.IsAbandonedRunAlive()) {
        (void)state.release();
        return BroadcastResult::Stopped;
    }
    return state->Result;
}

void ReportBroadcastResult(BroadcastResult result)
{
    switch (result) {
    case BroadcastResult::PortBusy:
        ShowMessageBox(kPortBusyText, kCaptionMessage);
        break;
    case BroadcastResult::SendFailed:
        ShowMessageBox(kSendFailedText, kCaptionError);
        break;
    case BroadcastResult::NoLayer:
        ShowMessageBox(kNoLayerText, kCaptionError);
        break;
    case BroadcastResult::NoConnection:
        ShowMessageBox(kNoConnectionText, kCaptionError);
        break;
    case BroadcastResult::Sent:
    case BroadcastResult::Stopped:
        break;
    }
}

void RunWhileBusy(bool &busy, const std::function<void(bool enabled)> &setControlsEnabled,
                  const std::function<void()> &command)
{
    setControlsEnabled(false);
    busy = true;
    try {
        command();
    } catch (...) {
        busy = false;
        setControlsEnabled(true);
        throw;
    }
    busy = false;
    setControlsEnabled(true);
}
