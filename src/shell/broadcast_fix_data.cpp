#include "shell/broadcast_fix_data.h"

#include "common/class_thread.h"
#include "common/long_operation.h"
#include "devices/core/circular_device.h"

#include <atomic>
#include <cstdint>

namespace {

// The worker and what it works on outlive the command, so that a worker
// left behind by a stop that ran out of time never sees freed memory.
struct BroadcastJob
{
    zvkTConnection *Port = nullptr;
};

BroadcastJob &Job()
{
    static BroadcastJob job;
    return job;
}

zvkTClassThread &Worker()
{
    static zvkTClassThread worker;
    return worker;
}

int BroadcastBody(void *user, std::atomic<std::uint8_t> *stop)
{
    const auto *job = static_cast<const BroadcastJob *>(user);
    zvkTCircularDevice device;
    device.SetupCircle(job->Port, -1, -1);
    device.CircularFixData(stop);
    return 1;
}

} // namespace

bool RunCircularFixData(zvkTConnection *port)
{
    zvkTClassThread &worker = Worker();
    if (worker.IsInsideRun() || worker.IsAbandonedRunAlive())
        return false;
    Job().Port = port;
    worker.Callback = &BroadcastBody;
    worker.UserData = &Job();
    return RunWorkerWithCancelForm(worker, false, kCircularFixDataStopMs);
}
