#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

// "Let the application handle what is pending for a moment": the user-interface
// thread calls it while it waits, so that a worker blocked in a synchronous call
// to the user interface can complete and the windows stay responsive.
class EventPump
{
public:
    virtual ~EventPump() = default;
    // Handles the events that are pending now and returns without waiting for more.
    virtual void ProcessPending() = 0;
};

// The process-wide pump WaitPumpingMessages uses. Until one is set, a QtEventPump.
EventPump &CurrentEventPump();
// Installs a pump (null restores the Qt one); returns the one it replaces (null for the Qt one).
EventPump *SetCurrentEventPump(EventPump *pump);

// Lets the Qt event loop of the calling thread run its pending events (posted
// and queued/blocking-queued calls included). Does nothing without a QCoreApplication.
class QtEventPump : public EventPump
{
public:
    void ProcessPending() override;
};

// A pump that runs callbacks posted to it from any thread; ProcessPending runs the
// ones posted before the call, in order. For the core and for tests.
class CallbackEventPump : public EventPump
{
public:
    // Queues a callback; safe from any thread.
    void Post(std::function<void()> callback);
    void ProcessPending() override;
    // Callbacks queued and not yet run.
    std::size_t PendingCount() const;
    // Number of ProcessPending calls so far.
    std::size_t ProcessCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::size_t processCount_ = 0;
};

} // namespace platform
