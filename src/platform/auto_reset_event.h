#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// An event that lets exactly one waiter through per Set and then closes again by
// itself. Set on an already signalled event changes nothing, unlike releasing a
// semaphore twice, so two owners that both "give back" a port lock cannot let two
// exchanges run at once.
class AutoResetEvent
{
public:
    // initiallySignalled = true makes the first Wait succeed at once.
    explicit AutoResetEvent(bool initiallySignalled = false);
    AutoResetEvent(const AutoResetEvent &) = delete;
    AutoResetEvent &operator=(const AutoResetEvent &) = delete;

    // Signals the event; idempotent while no waiter has taken it.
    void Set();
    // Clears the signal without waking anyone.
    void Reset();
    // Waits up to timeoutMs (0 = just test) and takes the signal; false on timeout.
    [[nodiscard]] bool Wait(std::uint32_t timeoutMs);
    // True when the event is signalled right now (for tests and diagnostics).
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_;
};

} // namespace platform
