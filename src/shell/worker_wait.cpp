/*
 * Keeps the user-interface thread handling events while a worker runs, and stops the worker when
 * the user cancels.
 */
#include "shell/worker_wait.h"

#include "common/class_thread.h"
#include "common/ui_services.h"
#include "common/waits.h"

bool WaitForWorkerOrCancel(zvkTClassThread &worker, unsigned stopTimeoutMs, unsigned stepMs)
{
    while (worker.IsRunning()) {
        WaitPumpingMessages(kWorkerWaitSliceMs, stepMs);
        if (IsCancelPressed()) {
            // The loop exits on cancel only after Stop has waited up to stopTimeoutMs.
            worker.Stop(stopTimeoutMs);
            return true;
        }
    }
    return false;
}
