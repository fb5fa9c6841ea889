#pragma once

#include <cstdint>

// Waits about durationMs in steps of stepMs, letting the application handle its
// pending events after every step (platform::CurrentEventPump()); ends when the
// duration has passed on a stopwatch or the steps add up to it. For the
// user-interface thread; returns at once for 0.
void WaitPumpingMessages(std::uint32_t durationMs, std::uint32_t stepMs);
// Sleeps in 10 ms steps (2 ms below 10 ms) until durationMs have passed on a
// stopwatch, at least one step; handles no events. For worker threads.
void WaitPrecise(std::uint32_t durationMs);
