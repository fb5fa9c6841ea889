/*
 * Polls a reader's liveness every kStepMs and asks it to stop on every round, logging the wait
 * only once. ReportReadNotStarted maps the reason to its status text.
 */
#include "frames/data/reader_shutdown.h"

#include "common/append_log.h"
#include "common/ui_services.h"
#include "common/waits.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr unsigned kStepMs = 10;

} // namespace

void WaitUntilReadersLeave(const std::function<bool()> &alive, const std::function<void()> &askToStop,
                           const char *readerName)
{
    bool noted = false;
    while (alive()) {
        if (!noted) {
            AppendLog(std::string(readerName) + " waits for its reader");
            noted = true;
        }
        askToStop();
        // On the user-interface thread the wait keeps pumping messages, so work the worker has
        // queued there can still run.
        if (IsUserInterfaceThread())
            WaitPumpingMessages(kStepMs, kStepMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
}

void ReportReadNotStarted(bool earlierReadAlive)
{
    ShowMainErrorStatus(earlierReadAlive ? kEarlierReadAliveText : kReadNotStartedText);
}
