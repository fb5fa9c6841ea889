/*
 * Runs a search worker on a zvkTClassThread and checks how WaitForWorkerOrCancel ends in two
 * cases. In one, the worker stops itself after ten passes, and the wait returns false. In the
 * other, a second thread presses the scripted cancel, and the wait returns true. In both cases the
 * worker must no longer be inside a run, must leave no abandoned run alive, and the wait must end
 * well under two seconds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/class_thread.h"
#include "shell/worker_wait.h"
#include "support/scripted_ui_services.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Search
{
    std::atomic<int> passes{0};
    int passesToEnd = 0; // 0: runs until stopped
};

// One pass of a search worker: a little work, then ends itself when done.
int SearchPass(void *user, std::atomic<uint8_t> *stopFlag)
{
    auto &search = *static_cast<Search *>(user);
    if (stopFlag->load() != 0)
        return 0;
    std::this_thread::sleep_for(5ms);
    // The pre-increment makes passes 1 on the first pass, so passesToEnd 0 never matches and only
    // an outside stop ends the worker. With 10, the tenth pass sets the flag itself.
    if (++search.passes == search.passesToEnd)
        *stopFlag = 1;
    return 1;
}

} // namespace

TEST(WorkerWait, EndsWithTheWorkerOrWithStop)
{
    struct Case
    {
        const char *name;
        int passesToEnd;
        bool pressStop;
    };
    const Case cases[] = {
        {"worker ends by itself", 10, false},
        {"user presses Стоп", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUiServices ui;
        ScopedUiServices install(ui);
        Search search;
        search.passesToEnd = c.passesToEnd;
        zvkTClassThread worker;
        worker.Callback = &SearchPass;
        worker.UserData = &search;
        ASSERT_TRUE(worker.Start());
        std::thread user;
        // The press comes after 100 ms, while a worker with passesToEnd 0 is still running, so
        // only the cancel can end that wait.
        if (c.pressStop)
            user = std::thread([&] {
                std::this_thread::sleep_for(100ms);
                ui.PressCancel();
            });

        const auto before = Clock::now();
        EXPECT_EQ(WaitForWorkerOrCancel(worker, 600, 20), c.pressStop);
        const auto waited = Clock::now() - before;
        if (user.joinable())
            user.join();

        EXPECT_FALSE(worker.IsInsideRun());
        EXPECT_FALSE(worker.IsAbandonedRunAlive());
        EXPECT_LT(waited, 2s);
        if (!c.pressStop) {
            EXPECT_EQ(search.passes.load(), 10);
        }
    }
}
