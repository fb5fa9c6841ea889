#include "platform/auto_reset_event.h"

#include <chrono>

namespace platform {

AutoResetEvent::AutoResetEvent(bool initiallySignalled) : set_(initiallySignalled) {}

void AutoResetEvent::Set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signalled_.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool AutoResetEvent::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(mutex_);
    // wait_for with a predicate measures on the steady clock, so a change of the
    // wall clock neither shortens nor stretches a port-lock attempt.
    if (!signalled_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; }))
        return false;
    set_ = false;
    return true;
}

bool AutoResetEvent::IsSet() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

} // namespace platform
