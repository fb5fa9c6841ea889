#include "platform/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <utility>

namespace platform {

namespace {

QtEventPump &DefaultPump()
{
    static QtEventPump pump;
    return pump;
}

std::atomic<EventPump *> &InstalledPump()
{
    static std::atomic<EventPump *> pump{nullptr};
    return pump;
}

} // namespace

EventPump &CurrentEventPump()
{
    EventPump *pump = InstalledPump().load();
    return pump ? *pump : DefaultPump();
}

EventPump *SetCurrentEventPump(EventPump *pump)
{
    return InstalledPump().exchange(pump);
}

void QtEventPump::ProcessPending()
{
    if (QCoreApplication::instance() == nullptr)
        return;
    // Runs what is queued for this thread now (timers, posted and blocking-queued
    // calls from workers, input) without waiting for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CallbackEventPump::Post(std::function<void()> callback)
{
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(callback));
}

void CallbackEventPump::ProcessPending()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        ++processCount_;
        batch.swap(queue_);
    }
    // Outside the lock: a callback may post again; that one waits for the next call.
    for (auto &callback : batch)
        if (callback)
            callback();
}

std::size_t CallbackEventPump::PendingCount() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t CallbackEventPump::ProcessCount() const
{
    std::lock_guard lock(mutex_);
    return processCount_;
}

} // namespace platform
