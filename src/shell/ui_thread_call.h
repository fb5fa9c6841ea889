#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// A worker's synchronous call onto the user-interface thread: the callable is
// posted to the event loop of the user-interface thread and the worker waits
// for it to finish, so widgets are only ever touched on their own thread.
//
// The wait is bounded: while the call is still pending (not yet started) the
// worker looks at its stop flag every step and withdraws the call as soon as
// the flag is 1, so a user-interface thread that stops the worker never waits
// for a worker that waits for it. A call that has started always runs to its
// end before the worker goes on (it may use the worker's stack). Called on the
// user-interface thread itself, the callable runs at once.
//
// The flag watched is the one handed to Call, else the one a UiCallStopScope
// registered for the calling thread. A call with neither is withdrawn after
// the pending limit (see SetPendingLimitWithoutFlag); a shut-down withdraws
// every pending call and refuses new ones.
enum class UiCallStatus
{
    Done,      // ran to its end on the user-interface thread
    Cancelled, // withdrawn before it started (stop flag, shut-down, no event loop)
    Failed,    // started, but an exception ended it (already shown to the user)
};

class UiThreadCall
{
public:
    using StopFlag = std::atomic<std::uint8_t>;

    // Runs the callable on the user-interface thread and waits for it.
    static UiCallStatus Call(std::function<void()> callable, const StopFlag *stopFlag = nullptr);

    // The same, for a callable with a result; nullopt unless Done.
    template <class Function, class Result = std::invoke_result_t<Function &>>
        requires(!std::is_void_v<Result>)
    static std::optional<Result> CallFor(Function function, const StopFlag *stopFlag = nullptr)
    {
        std::optional<Result> result;
        const UiCallStatus status = Call([&] { result.emplace(function()); }, stopFlag);
        if (status != UiCallStatus::Done)
            return std::nullopt;
        return result;
    }

    // Queues the callable on the user-interface thread and returns at once
    // (runs it at once on that thread). For effects nobody waits for: status
    // texts, enabling windows, message boxes of ended workers. Queued and
    // synchronous calls from one thread run in the order they were made.
    static void Post(std::function<void()> callable);

    // How long a call from a thread without any stop flag may stay pending.
    static void SetPendingLimitWithoutFlag(std::chrono::milliseconds limit);
    static std::chrono::milliseconds PendingLimitWithoutFlag();

    // Withdraws every pending call and refuses new ones until Open (the
    // program shuts its windows down); Open is the state at start.
    static void Shutdown();
    static void Open();
    static bool IsShutDown();

    // Calls that are posted and have not started yet (for tests).
    static int PendingCount();

    // The step in which a waiting worker looks at its stop flag.
    static constexpr std::chrono::milliseconds kWaitStep{10};
};

// Registers the stop flag that UI calls made on this thread watch, for the
// lifetime of the object (a worker's callback puts one at its start, so that
// status texts and notices sent from deep inside a search see the flag too).
class UiCallStopScope
{
public:
    explicit UiCallStopScope(const UiThreadCall::StopFlag *stopFlag);
    ~UiCallStopScope();
    UiCallStopScope(const UiCallStopScope &) = delete;
    UiCallStopScope &operator=(const UiCallStopScope &) = delete;

    // The innermost flag registered on the calling thread, or null.
    static const UiThreadCall::StopFlag *Current();

private:
    const UiThreadCall::StopFlag *previous_;
};
