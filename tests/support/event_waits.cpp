/*
 * Polling waits that check their condition every millisecond until it holds or the limit passes.
 * They then return the condition checked once more, so a condition that turns true at the deadline
 * still counts.
 */
#include "support/event_waits.h"

#include <thread>

#include <QCoreApplication>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kStep{1};

} // namespace

bool PumpEventsUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition() && Clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(kStep);
    }
    return condition();
}

void PumpEventsFor(std::chrono::milliseconds duration)
{
    // A condition that never holds makes the loop run for the whole duration.
    PumpEventsUntil([] { return false; }, duration);
}

bool SleepUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!condition() && Clock::now() < end)
        std::this_thread::sleep_for(kStep);
    return condition();
}
