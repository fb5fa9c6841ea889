/*
 * Tests the event pumps. CallbackEventPump queues callables from any thread, and ProcessPending
 * runs, in posting order, only those queued before it started. SetCurrentEventPump swaps the pump
 * that CurrentEventPump returns and gives back the previous one. The default pump processes Qt
 * events, so a worker's blocking queued call to the main thread can complete.
 */
#include "platform/event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <thread>
#include <vector>

using platform::CallbackEventPump;
using platform::CurrentEventPump;
using platform::SetCurrentEventPump;

TEST(CallbackEventPump, RunsWhatWasPostedInOrderAndLaterPostsNextTime)
{
    CallbackEventPump pump;
    std::vector<int> order;
    pump.Post([&] { order.push_back(1); });
    pump.Post([&] {
        order.push_back(2);
        // Posted while the pump is running, so it waits for the next pass; this is why one is
        // still pending after the first ProcessPending.
        pump.Post([&] { order.push_back(3); });
    });
    EXPECT_EQ(pump.PendingCount(), 2u);
    pump.ProcessPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(pump.PendingCount(), 1u);
    pump.ProcessPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // ProcessCount counts passes, not callables: two passes here.
    EXPECT_EQ(pump.ProcessCount(), 2u);
}

TEST(CallbackEventPump, PostsFromOtherThreadsAreAllRun)
{
    CallbackEventPump pump;
    std::atomic<int> runs{0};
    std::vector<std::thread> posters;
    // Four threads post 100 each, so one pass after the joins must run all 400.
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                pump.Post([&] { ++runs; });
        });
    for (auto &t : posters)
        t.join();
    pump.ProcessPending();
    EXPECT_EQ(runs.load(), 400);
}

TEST(EventPump, CurrentPumpCanBeReplacedAndRestored)
{
    CallbackEventPump pump;
    {
        platform::EventPump *before = SetCurrentEventPump(&pump);
        EXPECT_EQ(&CurrentEventPump(), &pump);
        // Restoring the previous pump returns the one the test had set.
        EXPECT_EQ(SetCurrentEventPump(before), &pump);
    }
    EXPECT_NE(&CurrentEventPump(), &pump);
}

// A worker blocked in a synchronous call to the user-interface thread completes
// only while that thread pumps: the default (Qt) pump must let it through.
TEST(QtEventPump, CompletesAWorkersBlockingCallToTheMainThread)
{
    // The Qt test needs a QCoreApplication to exist before it starts, since the queued call
    // targets it.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    std::atomic<bool> ranOnMainThread{false};
    std::atomic<bool> workerDone{false};
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread worker([&] {
        // With BlockingQueuedConnection the worker stays blocked until the main thread runs the
        // lambda, which happens only while the main thread processes events.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] { ranOnMainThread = std::this_thread::get_id() == mainThread; },
            Qt::BlockingQueuedConnection);
        workerDone = true;
    });
    // Pumps in 2 ms rounds, at most 500 of them, and stops as soon as the worker reports it is
    // done.
    for (int i = 0; i < 500 && !workerDone; ++i) {
        CurrentEventPump().ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    EXPECT_TRUE(workerDone);
    EXPECT_TRUE(ranOnMainThread);
}
