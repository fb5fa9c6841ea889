#include "frames/widgets/selection_timer.h"

#include "common/waits.h"

namespace {

constexpr std::int32_t kStepMs = 10;

} // namespace

zvkTTimer::zvkTTimer()
{
    Thread.Callback = &zvkTTimer::Run;
    Thread.UserData = this;
    // The countdown hands its call to the user-interface thread; the worker
    // itself touches no device, so it keeps no port from a rescan.
    Thread.UsesConnections = false;
}

zvkTTimer::~zvkTTimer()
{
    Stop(1000);
}

bool zvkTTimer::Start()
{
    Done = 0;
    if (!Thread.Start()) {
        Done = 1;
        return false;
    }
    return true;
}

void zvkTTimer::Schedule(std::int32_t ms)
{
    {
        std::lock_guard lock(mutex_);
        if (Done.load() == 0) {
            // Pending: the running countdown (or the call under way, which
            // then counts again) takes the new delay.
            Delay = ms;
            return;
        }
    }
    Delay = ms;
    Start();
}

void zvkTTimer::Stop(unsigned ms)
{
    Thread.Stop(ms);
    Done = 1;
}

int zvkTTimer::Run(void *user, std::atomic<std::uint8_t> *stopFlag)
{
    auto *timer = static_cast<zvkTTimer *>(user);
    if (stopFlag->load() == 1)
        return 0;
    do {
        while (timer->Delay.load() > 0) {
            WaitPrecise(kStepMs);
            if (stopFlag->load() == 1)
                return 0;
            timer->Delay -= kStepMs;
        }
        if (timer->Callback)
            timer->Callback(timer->User, stopFlag);
        if (stopFlag->load() == 1)
            return 0;
    } while (timer->FinishOrContinue(stopFlag));
    return 0;
}

bool zvkTTimer::FinishOrContinue(std::atomic<std::uint8_t> *stopFlag)
{
    std::lock_guard lock(mutex_);
    if (Delay.load() > 0)
        return true;
    Done = 1;
    *stopFlag = 1;
    return false;
}
