/*
 * Tests UiThreadCall, which runs functions on the user interface thread for worker threads. Call
 * waits for the function and reports Done or Cancelled, CallFor returns its value, and Post queues
 * it without waiting; on the user interface thread itself they run at once. A pending call is
 * withdrawn, and never runs later, when its stop flag is set (passed in or set through a
 * UiCallStopScope), on Shutdown, or after the pending limit when it has no flag. Open undoes
 * Shutdown, and the fixture restores the defaults after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "common/class_thread.h"
#include "shell/ui_thread_call.h"
#include "support/event_waits.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class UiThreadCallTest : public ::testing::Test
{
protected:
    // Queued calls are handled now, the shut-down state is undone and the pending limit, changed
    // by some cases, is set back to 10 s.
    void TearDown() override
    {
        // Leave no queued call behind for the next test.
        QCoreApplication::processEvents();
        UiThreadCall::Open();
        UiThreadCall::SetPendingLimitWithoutFlag(10s);
    }
};

} // namespace

TEST_F(UiThreadCallTest, WorkerWaitsForTheCallThatRunsOnTheUserInterfaceThread)
{
    const auto uiThread = std::this_thread::get_id();
    // A nonzero value asks the call to stop.
    std::atomic<uint8_t> stop{0};
    std::thread::id ranOn;
    std::atomic<bool> finished{false};
    UiCallStatus status = UiCallStatus::Cancelled;
    std::optional<int> answer;

    std::thread worker([&] {
        status = UiThreadCall::Call([&] { ranOn = std::this_thread::get_id(); }, &stop);
        answer = UiThreadCall::CallFor([] { return 42; }, &stop);
        finished = true;
    });
    // The worker's calls only run while this thread handles events; joining straight away would
    // leave the worker waiting and finished never set.
    ASSERT_TRUE(PumpEventsUntil([&] { return finished.load(); }));
    worker.join();

    EXPECT_EQ(status, UiCallStatus::Done);
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(answer, 42);
}

TEST_F(UiThreadCallTest, OnTheUserInterfaceThreadTheCallRunsAtOnce)
{
    bool called = false;
    // On the user interface thread Call runs the function inline.
    EXPECT_EQ(UiThreadCall::Call([&] { called = true; }), UiCallStatus::Done);
    EXPECT_TRUE(called) << "no event handling was needed";
    bool posted = false;
    // Post also runs at once on this thread, with no event handling.
    UiThreadCall::Post([&] { posted = true; });
    EXPECT_TRUE(posted);
}

TEST_F(UiThreadCallTest, PendingCallIsWithdrawnAndNeverRuns)
{
    struct Case
    {
        const char *name;
        std::function<void(std::atomic<uint8_t> &)> makeStop; // run on the UI thread while the call is pending
        bool passFlag;                                        // flag handed to Call, else through a scope
        bool flagless;                                        // no flag at all: the pending limit ends it
    };
    // Each case ends the same pending call in a different way; in the first three the 10 s limit
    // is far above the time allowed.
    const Case cases[] = {
        {"stop flag handed to the call", [](std::atomic<uint8_t> &f) { f = 1; }, true, false},
        {"stop flag of the thread's scope", [](std::atomic<uint8_t> &f) { f = 1; }, false, false},
        {"shut-down", [](std::atomic<uint8_t> &) { UiThreadCall::Shutdown(); }, true, false},
        {"no flag: pending limit", [](std::atomic<uint8_t> &) {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiThreadCall::Open();
        // 100 ms lets the limit end the flagless call; 10 s leaves the other cases to their own
        // stop.
        UiThreadCall::SetPendingLimitWithoutFlag(c.flagless ? 100ms : 10s);
        std::atomic<uint8_t> stop{0};
        std::atomic<bool> ran{false};
        std::atomic<bool> finished{false};
        UiCallStatus status = UiCallStatus::Done;

        std::thread worker([&] {
            std::optional<UiCallStopScope> scope;
            // Here the flag is not passed to Call; the scope ties it to the worker thread instead.
            if (!c.passFlag && !c.flagless)
                scope.emplace(&stop);
            status = UiThreadCall::Call([&] { ran = true; }, c.passFlag ? &stop : nullptr);
            finished = true;
        });
        // The user-interface thread is busy elsewhere: the call stays pending.
        ASSERT_TRUE(SleepUntil([] { return UiThreadCall::PendingCount() == 1; }));
        const auto before = Clock::now();
        c.makeStop(stop);
        ASSERT_TRUE(SleepUntil([&] { return finished.load(); }, 20s)) << "the worker still waits";
        worker.join();
        // Well below the 10 s pending limit that ends a call nobody stops.
        EXPECT_LT(Clock::now() - before, 5s);
        EXPECT_EQ(status, UiCallStatus::Cancelled);
        EXPECT_EQ(UiThreadCall::PendingCount(), 0);

        // Reopened after the shut-down case, then events are handled so that any withdrawn call
        // that still ran would show up in ran.
        UiThreadCall::Open();
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran.load()) << "a withdrawn call must not run later";
    }
}

TEST_F(UiThreadCallTest, ShutDownRefusesNewCallsAndDropsQueuedEffects)
{
    // Shut down before any call, so both the waiting Call and the Post are refused.
    UiThreadCall::Shutdown();
    std::atomic<bool> ran{false};
    UiCallStatus status = UiCallStatus::Done;
    std::thread worker([&] {
        status = UiThreadCall::Call([&] { ran = true; });
        UiThreadCall::Post([&] { ran = true; });
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(status, UiCallStatus::Cancelled);
    EXPECT_FALSE(ran.load());
}

TEST_F(UiThreadCallTest, QueuedAndWaitedCallsOfOneWorkerRunInOrder)
{
    std::vector<std::string> order;
    std::atomic<uint8_t> stop{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        // The two Posts and the waited Call of one worker run in the order they were made.
        UiThreadCall::Post([&] { order.push_back("status"); });
        UiThreadCall::Post([&] { order.push_back("disable"); });
        UiThreadCall::Call([&] { order.push_back("text"); }, &stop);
        finished = true;
    });
    ASSERT_TRUE(PumpEventsUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(order, (std::vector<std::string>{"status", "disable", "text"}));
}

namespace {

struct CallingWorker
{
    std::atomic<int> calls{0};
    std::atomic<int> withdrawn{0};
};

// A worker that keeps calling the user interface, as a cyclic reader
// handing every pass to its window does.
int CallUserInterfaceAgainAndAgain(void *user, std::atomic<uint8_t> *stopFlag)
{
    // Runs once per pass of the zvkTClassThread: returns at once when the stop flag is set, and
    // otherwise makes one waited call with that flag, counting calls that ran and calls that were
    // withdrawn.
    auto &worker = *static_cast<CallingWorker *>(user);
    if (stopFlag->load() != 0)
        return 0;
    const UiCallStatus status = UiThreadCall::Call([&] { ++worker.calls; }, stopFlag);
    if (status == UiCallStatus::Cancelled)
        ++worker.withdrawn;
    return 0;
}

} // namespace

TEST_F(UiThreadCallTest, StoppingAWorkerThatCallsTheUserInterfaceNeverDeadlocks)
{
    // With pumpFirst, at least 5 calls have run; without it, no events are handled, so the first
    // call is still pending when Stop starts.
    for (const bool pumpFirst : {true, false}) {
        SCOPED_TRACE(pumpFirst ? "calls were running" : "first call still pending");
        CallingWorker state;
        zvkTClassThread thread;
        thread.Callback = &CallUserInterfaceAgainAndAgain;
        thread.UserData = &state;
        ASSERT_TRUE(thread.Start());
        if (pumpFirst) {
            ASSERT_TRUE(PumpEventsUntil([&] { return state.calls.load() >= 5; }));
        } else {
            ASSERT_TRUE(SleepUntil([] { return UiThreadCall::PendingCount() >= 1; }));
        }

        const auto before = Clock::now();
        // Stop must end a worker whose Call waits on this thread, which does not handle events
        // here; the stop flag withdraws that call so the worker can return.
        thread.Stop(30000);
        EXPECT_LT(Clock::now() - before, 10s) << "the stop waited for a worker that waited for it";
        EXPECT_FALSE(thread.IsInsideRun());
        // Neither a run nor an abandoned run may be left after the stop.
        EXPECT_FALSE(thread.IsAbandonedRunAlive());
        if (pumpFirst) {
            EXPECT_GE(state.calls.load(), 5);
        }
    }
}
