#include "common/long_operation.h"

#include "common/class_thread.h"
#include "common/ui_services.h"
#include "common/waits.h"

namespace {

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
                             const std::optional<std::string> &busyText)
{
    if (!(loop ? worker.Start() : worker.StartOnce()))
        return false;
    SetMainBusy(true, busyText);
    DisableMainWindow(true);
    ShowCancelForm(true);
    try {
        while (worker.IsRunning()) {
            WaitPumpingMessages(300, pumpStepMs);
            if (IsCancelPressed()) {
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
