#pragma once

#include <functional>
#include <optional>
#include <string>

class zvkTClassThread;

// Runs a worker while the user-interface thread waits for it with the main
// window disabled, the busy animation running and the cancel form shown,
// handling events in 300 ms slices so the worker's calls to the user
// interface complete, in steps of pumpStepMs. "Стоп" on the cancel form stops
// the worker with the given timeout. The window comes back (also when an
// exception leaves the wait) with the ready status. False when the worker
// could not be started.
// busyText: the status text while it runs; none: the busy default.
// onStop: runs on "Стоп" once the worker's flag is set and before the wait
// for it, for a worker whose exchange in progress watches another stop byte
// than its own flag.
bool RunWorkerWithCancelForm(zvkTClassThread &worker, bool loop, unsigned stopTimeoutMs, unsigned pumpStepMs = 20,
                             const std::optional<std::string> &busyText = std::nullopt,
                             const std::function<void()> &onStop = {});
