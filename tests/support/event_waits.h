#pragma once

#include <chrono>
#include <functional>

// Waits of the user-interface thread in widget and threading tests.

// The limits only end a test that would otherwise hang: a wait that holds
// returns as soon as its condition does, so they are far above anything a
// loaded machine under the sanitizers takes.

// Handles the thread's events until the condition holds or the limit has
// passed; returns the condition.
bool PumpEventsUntil(const std::function<bool()> &condition,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
// Handles the thread's events for the whole duration.
void PumpEventsFor(std::chrono::milliseconds duration);
// Sleeps (handling no events) until the condition holds or the limit has
// passed; returns the condition.
bool SleepUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = std::chrono::seconds(60));
