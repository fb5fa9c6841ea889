#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/append_log.h"
#include "common/class_thread.h"
#include "common/plain_text_exception.h"
#include "platform/event_pump.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What a test's callback does, reached through the user pointer.
struct Worker
{
    std::function<int(std::atomic<uint8_t> *)> body;
    std::atomic<int> calls{0};

    static int Callback(void *user, std::atomic<uint8_t> *stopFlag)
    {
        auto *w = static_cast<Worker *>(user);
        ++w->calls;
        return w->body(stopFlag);
    }

    void Attach(zvkTClassThread &thread)
    {
        thread.Callback = &Worker::Callback;
        thread.UserData = this;
    }
};

// A long operation that ends only through its stop flag.
int WatchFlagUntilSet(std::atomic<uint8_t> *stopFlag)
{
    while (stopFlag->load() == 0)
        std::this_thread::yield();
    return 7;
}

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 60s)
{
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

long Milliseconds(Clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

} // namespace

class ClassThreadTest : public TempSettingsTest
{
protected:
    int LogLines(const std::string &text) const
    {
        std::ifstream in(LogFilePath());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind(text, 0) == 0 ? 1 : 0;
        return n;
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
};

// A stop that lands before the worker's first step must still end the run:
// the worker never clears its own flag, so a flag-watching operation sees it.
TEST_F(ClassThreadTest, StopRightAfterStartEndsEveryRun)
{
    for (bool loop : {true, false}) {
        Worker w;
        w.body = WatchFlagUntilSet;
        zvkTClassThread thread;
        w.Attach(thread);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(loop ? thread.Start() : thread.StartOnce()) << i;
            const auto begin = Clock::now();
            thread.Stop(30000);
            ASSERT_LT(Milliseconds(Clock::now() - begin), 10000) << "run " << i << " was not stopped";
            ASSERT_FALSE(thread.IsRunning());
            ASSERT_FALSE(thread.IsInsideRun());
            ASSERT_FALSE(thread.IsAbandonedRunAlive());
            ASSERT_EQ(thread.StopFlag()->load(), 1);
        }
        // Loop mode calls once more after the flag is set; single mode once.
        EXPECT_EQ(w.calls.load(), loop ? 4000 : 2000);
    }
    EXPECT_EQ(LogLines(zvkTClassThread::kAbandonedLogLine), 0);
}

TEST_F(ClassThreadTest, StopOnANeverStartedObjectReturnsAtOnce)
{
    zvkTClassThread thread;
    const auto begin = Clock::now();
    thread.Stop(9800);
    EXPECT_LT(Milliseconds(Clock::now() - begin), 5000);
    EXPECT_EQ(thread.StopFlag()->load(), 1);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.Start()) << "no callback set";
}

TEST_F(ClassThreadTest, LoopCallbackThatSetsTheFlagIsCalledTwiceAndSingleRunOnce)
{
    Worker loopWorker;
    loopWorker.body = [](std::atomic<uint8_t> *flag) {
        *flag = 1;
        return 5;
    };
    zvkTClassThread loopThread;
    loopWorker.Attach(loopThread);
    ASSERT_TRUE(loopThread.Start());
    ASSERT_TRUE(WaitUntil([&] { return !loopThread.IsInsideRun(); }));
    loopThread.Stop(30000);
    EXPECT_EQ(loopWorker.calls.load(), 2);
    EXPECT_EQ(loopThread.LastResult(), 5);

    Worker onceWorker;
    onceWorker.body = [](std::atomic<uint8_t> *) { return 9; };
    zvkTClassThread onceThread;
    onceWorker.Attach(onceThread);
    ASSERT_TRUE(onceThread.StartOnce());
    ASSERT_TRUE(WaitUntil([&] { return !onceThread.IsInsideRun(); }));
    EXPECT_FALSE(onceThread.IsRunning());
    EXPECT_EQ(onceThread.StopFlag()->load(), 1);
    EXPECT_EQ(onceWorker.calls.load(), 1);
    EXPECT_EQ(onceThread.LastResult(), 9);

    // A run that ended by itself is joined by the next start.
    ASSERT_TRUE(onceThread.StartOnce());
    ASSERT_TRUE(WaitUntil([&] { return !onceThread.IsInsideRun(); }));
    onceThread.Stop(30000);
    EXPECT_EQ(onceWorker.calls.load(), 2);
}

TEST_F(ClassThreadTest, StopWaitsOnlyUntilTheWorkerHasLeft)
{
    Worker w;
    w.body = [](std::atomic<uint8_t> *flag) {
        std::this_thread::sleep_for(30ms);
        return flag->load() == 0 ? 0 : 1;
    };
    zvkTClassThread thread;
    w.Attach(thread);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    const auto begin = Clock::now();
    thread.Stop(9800);
    EXPECT_LT(Milliseconds(Clock::now() - begin), 1000);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsInsideRun());
}

TEST_F(ClassThreadTest, StartRefusesASecondRunWhileOneIsGoing)
{
    Worker w;
    w.body = WatchFlagUntilSet;
    zvkTClassThread thread;
    w.Attach(thread);
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    EXPECT_FALSE(thread.StartOnce());
    thread.Stop(30000);
    EXPECT_TRUE(thread.StartOnce());
    thread.Stop(30000);
}

// A worker that ignores its flag is not killed: it is abandoned, logged, and
// the object takes no new run until the old one has really ended.
TEST_F(ClassThreadTest, WorkerThatDoesNotLeaveIsAbandonedNotKilled)
{
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    Worker w;
    w.body = [&](std::atomic<uint8_t> *) {
        while (!release)
            std::this_thread::sleep_for(1ms);
        finished = true;
        return 0;
    };
    zvkTClassThread thread;
    w.Attach(thread);
    ASSERT_TRUE(thread.StartOnce());
    const auto begin = Clock::now();
    thread.Stop(100);
    const long waited = Milliseconds(Clock::now() - begin);
    EXPECT_GE(waited, 95);
    EXPECT_LT(waited, 3000);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsAbandonedRunAlive());
    EXPECT_TRUE(thread.IsInsideRun());
    EXPECT_EQ(LogLines(zvkTClassThread::kAbandonedLogLine), 1);
    EXPECT_FALSE(thread.StartOnce());
    EXPECT_FALSE(finished);
    // It may still use its ports: nothing may delete them yet.
    EXPECT_EQ(zvkTClassThread::ConnectionRunsAlive(), 1);

    release = true;
    ASSERT_TRUE(WaitUntil([&] { return !thread.IsAbandonedRunAlive(); }));
    EXPECT_TRUE(finished);
    EXPECT_EQ(zvkTClassThread::ConnectionRunsAlive(), 0);
    ASSERT_TRUE(thread.StartOnce());
    thread.Stop(30000);
    EXPECT_EQ(w.calls.load(), 2);
}

// On the user-interface thread the stop wait lets pending events run, so a
// worker blocked in a synchronous call to the user interface can finish.
TEST_F(ClassThreadTest, StopOnTheUserInterfaceThreadHandlesEvents)
{
    platform::CallbackEventPump pump;
    platform::EventPump *previous = platform::SetCurrentEventPump(&pump);
    std::atomic<bool> delivered{false};
    Worker w;
    w.body = [&](std::atomic<uint8_t> *flag) {
        if (flag->load() == 0)
            return 0;
        // Like a synchronous message: wait until the user interface ran it.
        pump.Post([&] { delivered = true; });
        WaitUntil([&] { return delivered.load(); }, 3s);
        return 1;
    };

    zvkTClassThread thread;
    w.Attach(thread);
    ASSERT_TRUE(IsUserInterfaceThread());
    ASSERT_TRUE(thread.Start());
    thread.Stop(30000);
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(thread.IsAbandonedRunAlive());

    // Without pumping the same worker cannot finish in time.
    delivered = false;
    ASSERT_TRUE(thread.Start());
    thread.StopWithoutPump(200);
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(thread.IsAbandonedRunAlive());
    pump.ProcessPending();
    while (thread.IsAbandonedRunAlive())
        pump.ProcessPending();
    EXPECT_TRUE(delivered);
    platform::SetCurrentEventPump(previous);
}

namespace {

std::atomic<bool> g_endedWithFlagSet{false};

// Still reads its flag after its owner is gone.
int OutlivesItsOwner(void *, std::atomic<uint8_t> *stopFlag)
{
    WatchFlagUntilSet(stopFlag);
    std::this_thread::sleep_for(20ms);
    g_endedWithFlagSet = stopFlag->load() == 1;
    return 0;
}

} // namespace

TEST_F(ClassThreadTest, DestroyingARunningObjectStopsTheWorkerWithoutFreeingItsFlag)
{
    {
        zvkTClassThread thread;
        thread.Callback = &OutlivesItsOwner;
        ASSERT_TRUE(thread.StartOnce());
    }
    EXPECT_TRUE(WaitUntil([] { return g_endedWithFlagSet.load(); }));
}

// Exceptions of every kind end the worker with its flag set; loop mode logs
// each one, and only "ZV_THREAD_EXIT" is kept from the user.
TEST_F(ClassThreadTest, ExceptionMatrix)
{
    const char *unknownText = "Неизвестная ошибка в рабочем потоке";
    struct Case
    {
        const char *name;
        std::function<void()> raise;
        const char *shown; // null: nothing shown
    } cases[] = {
        {"exception ZV_THREAD_EXIT", [] { throw std::runtime_error("ZV_THREAD_EXIT"); }, nullptr},
        {"exception with a message", [] { throw std::runtime_error("Ошибка чтения"); }, "Ошибка чтения"},
        {"plain string ZV_THREAD_EXIT", [] { throw "ZV_THREAD_EXIT"; }, nullptr},
        {"plain string", [] { throw "PutElementBits: bit outside the struct"; },
         "PutElementBits: bit outside the struct"},
        {"std::string", [] { throw std::string("text object"); }, "text object"},
        {"bit writer's text", [] { throw PlainTextException("bits outside the data"); }, "bits outside the data"},
        {"something else", [] { throw 42; }, unknownText},
    };
    for (bool loop : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (loop ? ", loop" : ", once"));
            std::remove(LogFilePath().c_str());
            ui.ClearCalls();
            Worker w;
            // Loop mode: the third call throws, the first two go through.
            w.body = [&](std::atomic<uint8_t> *) {
                if (!loop || w.calls.load() == 3)
                    c.raise();
                return 0;
            };
            zvkTClassThread thread;
            w.Attach(thread);
            ASSERT_TRUE(loop ? thread.Start() : thread.StartOnce());
            ASSERT_TRUE(WaitUntil([&] { return !thread.IsInsideRun(); }));
            EXPECT_EQ(thread.StopFlag()->load(), 1);
            EXPECT_FALSE(thread.IsRunning());
            thread.Stop(30000);
            EXPECT_EQ(w.calls.load(), loop ? 3 : 1);
            EXPECT_EQ(LogLines(zvkTClassThread::kExceptionLogLine), loop ? 1 : 0);
            const auto shown = ui.ArgumentsOf("ShowExceptionMessage");
            if (c.shown) {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0], c.shown);
            } else {
                EXPECT_TRUE(shown.empty());
            }
        }
    }
}
