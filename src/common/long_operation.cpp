#include "common/long_operation.h"

#include "common/class_thread.h"
#include "common/ui_services.h"
#include "common/waits.h"

#include <algorithm>

namespace {

constexpr unsigned kSliceMs = 300;

void RestoreMainWindow()
{
    SetMainBusy(false);
    DisableMainWindow(false);
    WaitPumpingMessages(10, 5);
    ShowMainReadyStatus(true);
    ShowCancelForm(false);
}

} // namespace

bool RunWorkerWithCancelForm(zvkTClassThread &worker, bool loop, unsigned stopTimeoutMs, unsigned pumpStepMs,
                             const std::optional<std::string> &busyText, const std::function<void()> &onStop)
{
    if (!(loop ? worker.Start() : worker.StartOnce()))
        return false;
    const unsigned step = std::max(pumpStepMs, 1u);
    SetMainBusy(true, busyText);
    DisableMainWindow(true);
    ShowCancelForm(true);
    try {
        while (worker.IsRunning()) {
            // A slice ends early when the worker does, so a short exchange
            // does not hold the window for the rest of the slice.
            for (unsigned waited = 0; waited < kSliceMs && worker.IsRunning(); waited += step)
                WaitPumpingMessages(step, step);
            if (IsCancelPressed()) {
                // The worker's flag before the exchange is ended: a worker
                // whose exchange the stop ends then takes it for a stop, not
                // for a failure to report.
                *worker.StopFlag() = 1;
                if (onStop)
                    onStop();
                worker.Stop(stopTimeoutMs);
                break;
            }
        }
    } catch (...) {
        RestoreMainWindow();
        throw;
    }
    RestoreMainWindow();
    return true;
}
