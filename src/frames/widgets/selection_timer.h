#pragma once

#include "common/class_thread.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// A restartable one-shot delayed call: counts a delay down in 10 ms steps on
// a worker thread, then calls Callback once. Asking again while the
// countdown runs only sets the delay back, so a burst of requests leads to
// one call Delay milliseconds after the last one. A request that comes while
// the call itself runs leads to one more call after a new countdown.
//
// Callback runs on the timer's worker; what it does to widgets it hands to
// the user-interface thread itself.
class zvkTTimer
{
public:
    using CallbackType = int (*)(void *user, std::atomic<std::uint8_t> *stopFlag);

    zvkTTimer();
    // Stops the countdown; a call that has not started is dropped.
    ~zvkTTimer();
    zvkTTimer(const zvkTTimer &) = delete;
    zvkTTimer &operator=(const zvkTTimer &) = delete;

    void SetDelay(std::int32_t ms) { Delay = ms; }
    // Starts a countdown of Delay on a new run of the thread.
    bool Start();
    // The thread runs and its stop flag is 0.
    bool IsRunning() const { return Thread.IsRunning(); }
    // The countdown is set back to ms while one runs (or while the call runs:
    // then another call follows); otherwise a new countdown of ms starts.
    void Schedule(std::int32_t ms);
    // Ends the countdown and waits up to ms for the thread.
    void Stop(unsigned ms);

    // The thread's callback.
    static int Run(void *timer, std::atomic<std::uint8_t> *stopFlag);

    std::atomic<std::int32_t> Delay{0};
    zvkTClassThread Thread;
    // 1 when no countdown is pending.
    std::atomic<std::uint8_t> Done{1};
    CallbackType Callback = nullptr;
    void *User = nullptr;

private:
    // Ends a run unless a request came since the call; then true: count again.
    bool FinishOrContinue(std::atomic<std::uint8_t> *stopFlag);

    // Orders a request against the end of a run.
    std::mutex mutex_;
};
