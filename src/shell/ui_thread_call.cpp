/*
 * Call wraps the callable in a shared PendingCall, posts RunPendingCall to the application's event
 * loop and waits on the call's condition variable in kWaitStep slices. The call's state decides
 * the race: the user-interface thread moves Pending to Running under the call's mutex, or the
 * worker moves Pending to Withdrawn when its flag, the deadline or shut-down fires, so a call
 * never both runs and comes back Cancelled. g_pendingCount drops exactly once, on whichever path
 * leaves Pending.
 */
#include "shell/ui_thread_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>

#include "common/ui_services.h"
#include "shell/exception_boundary.h"

namespace {

// Shared between the waiting worker and the queued task, so the record lives as long as whichever
// of them ends last.
struct PendingCall
{
    enum class State { Pending, Running, Finished, Withdrawn };

    std::mutex mutex;
    std::condition_variable finished;
    State state = State::Pending;
    bool succeeded = false;
    std::function<void()> callable;
};

std::atomic<bool> g_shutDown{false};
std::atomic<int> g_pendingCount{0};
// A status text that waits longer than this behind a modal box is not worth
// keeping a worker for; calls that matter carry a stop flag.
std::atomic<std::chrono::milliseconds::rep> g_pendingLimitMs{10000};

// The innermost flag of a UiCallStopScope on this thread; nested scopes restore the outer one on
// exit.
thread_local const UiThreadCall::StopFlag *t_scopeFlag = nullptr;

bool PostToEventLoop(std::function<void()> task)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr)
        return false;
    // False with no application object or a failed queueing; Call then undoes its count and
    // reports Cancelled.
    return QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

void RunPendingCall(const std::shared_ptr<PendingCall> &call)
{
    {
        std::lock_guard lock(call->mutex);
        // The test and the change to Running share one lock with the worker's withdrawal, so
        // exactly one of the two succeeds.
        if (call->state != PendingCall::State::Pending)
            return; // withdrawn by its worker
        call->state = PendingCall::State::Running;
        --g_pendingCount;
    }
    // Runs without the lock held, so the waiting worker can still take it between its wait steps.
    const bool succeeded = RunHandler(call->callable);
    {
        std::lock_guard lock(call->mutex);
        call->state = PendingCall::State::Finished;
        call->succeeded = succeeded;
    }
    call->finished.notify_all();
}

} // namespace

UiCallStatus UiThreadCall::Call(std::function<void()> callable, const StopFlag *stopFlag)
{
    if (IsUserInterfaceThread())
        return RunHandler(callable) ? UiCallStatus::Done : UiCallStatus::Failed;
    if (g_shutDown.load())
        return UiCallStatus::Cancelled;

    if (stopFlag == nullptr)
        stopFlag = UiCallStopScope::Current();
    // Used only when no flag is watched: with the default 10000 ms, a call still pending 10 s
    // after posting is withdrawn.
    const auto deadline = std::chrono::steady_clock::now() + PendingLimitWithoutFlag();

    auto call = std::make_shared<PendingCall>();
    call->callable = std::move(callable);
    // Counted before posting, so the queued task's decrement can never run ahead of this
    // increment.
    ++g_pendingCount;
    if (!PostToEventLoop([call] { RunPendingCall(call); })) {
        --g_pendingCount;
        return UiCallStatus::Cancelled;
    }

    std::unique_lock lock(call->mutex);
    for (;;) {
        if (call->state == PendingCall::State::Finished)
            return call->succeeded ? UiCallStatus::Done : UiCallStatus::Failed;
        if (call->state == PendingCall::State::Pending) {
            const bool stopped = stopFlag != nullptr ? stopFlag->load() != 0
                                                     : std::chrono::steady_clock::now() >= deadline;
            if (stopped || g_shutDown.load()) {
                call->state = PendingCall::State::Withdrawn;
                --g_pendingCount;
                return UiCallStatus::Cancelled;
            }
        }
        // A call that has started is waited for without a limit of our own:
        // it runs on the user-interface thread, whose handlers do not wait
        // for workers without a bound.
        call->finished.wait_for(lock, kWaitStep);
    }
}

void UiThreadCall::Post(std::function<void()> callable)
{
    if (IsUserInterfaceThread()) {
        RunHandler(callable);
        return;
    }
    if (g_shutDown.load())
        return;
    // Shut-down is checked again when the task runs, as it may have come between posting and
    // running.
    PostToEventLoop([callable = std::move(callable)] {
        if (!g_shutDown.load())
            RunHandler(callable);
    });
}

void UiThreadCall::SetPendingLimitWithoutFlag(std::chrono::milliseconds limit)
{
    g_pendingLimitMs = limit.count();
}

std::chrono::milliseconds UiThreadCall::PendingLimitWithoutFlag()
{
    return std::chrono::milliseconds(g_pendingLimitMs.load());
}

void UiThreadCall::Shutdown()
{
    g_shutDown = true;
}

void UiThreadCall::Open()
{
    g_shutDown = false;
}

bool UiThreadCall::IsShutDown()
{
    return g_shutDown.load();
}

int UiThreadCall::PendingCount()
{
    return g_pendingCount.load();
}

UiCallStopScope::UiCallStopScope(const UiThreadCall::StopFlag *stopFlag) : previous_(t_scopeFlag)
{
    t_scopeFlag = stopFlag;
}

UiCallStopScope::~UiCallStopScope()
{
    t_scopeFlag = previous_;
}

const UiThreadCall::StopFlag *UiCallStopScope::Current()
{
    return t_scopeFlag;
}
