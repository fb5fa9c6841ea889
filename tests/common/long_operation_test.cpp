/*
 * Drives RunWorkerWithCancelForm with a zvkTClassThread whose callback is one of two fake
 * searches, while ScriptedUiServices records every user interface call. One search finishes after
 * three addresses and the other loops until its stop flag is set, which a second thread does by
 * pressing cancel. The fixture installs the scripted UI and a callback event pump for the test and
 * puts the previous pump back in its destructor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/class_thread.h"
#include "common/long_operation.h"
#include "platform/event_pump.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"

using namespace std::chrono_literals;

namespace {

// Counts passes across calls, so every status text is distinct and the waiting thread can count
// them.
std::atomic<int> g_passes{0};

// A search that reports progress through the user interface until stopped.
int SearchUntilStopped(void *, std::atomic<uint8_t> *stopFlag)
{
    // Each call does a single pass; the third "pass" text the test waits for only comes if the
    // worker keeps calling the callback until stopped.
    if (stopFlag->load() != 0)
        return 0;
    SetMainStatusText("pass " + std::to_string(++g_passes));
    std::this_thread::sleep_for(5ms);
    return 0;
}

int SearchThreeAddresses(void *, std::atomic<uint8_t> *stopFlag)
{
    // The stop flag is checked before each address, so a stop ends the loop early; otherwise it
    // returns after three addresses on its own.
    for (int address = 1; address <= 3 && stopFlag->load() == 0; ++address) {
        SetMainStatusText("address " + std::to_string(address));
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

} // namespace

class LongOperationTest : public TempSettingsTest
{
protected:
    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    platform::CallbackEventPump pump;
    // The pump must be built before it is installed, which the member order guarantees; the
    // destructor restores the pump saved here.
    platform::EventPump *previousPump = platform::SetCurrentEventPump(&pump);
    ~LongOperationTest() override { platform::SetCurrentEventPump(previousPump); }
};

TEST_F(LongOperationTest, WorkerEndingByItselfRestoresTheWindow)
{
    zvkTClassThread worker;
    worker.Callback = &SearchThreeAddresses;
    // ASSERT stops the test if the worker could not run, before the recorded calls are read.
    ASSERT_TRUE(RunWorkerWithCancelForm(worker, false, 600));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(ui.ArgumentsOf("SetMainStatusText"),
              (std::vector<std::string>{"address 1", "address 2", "address 3"}));

    std::vector<std::string> order;
    for (const auto &call : ui.Calls()) {
        // Status texts and cancel polls are left out because how many of them happen depends on
        // timing.
        if (call.Name != "SetMainStatusText" && call.Name != "IsCancelPressed")
            order.push_back(call.Name + " " + call.Argument);
    }
    // The window is made busy and disabled before the form is shown, and re-enabled with the ready
    // status before the form is hidden.
    EXPECT_EQ(order, (std::vector<std::string>{"SetMainBusy 1 <none>", "DisableMainWindow 1", "ShowCancelForm 1",
                                               "SetMainBusy 0 <none>", "DisableMainWindow 0",
                                               "ShowMainReadyStatus 1 <none>", "ShowCancelForm 0"}));
    worker.Stop(600);
}

TEST_F(LongOperationTest, StopOnTheCancelFormEndsALoopingWorker)
{
    zvkTClassThread worker;
    worker.Callback = &SearchUntilStopped;
    std::thread user([this] {
        // Waiting for three status texts makes sure cancel is pressed while the worker is looping,
        // not before it starts.
        ui.WaitForCalls("SetMainStatusText", 3, 30s);
        ui.PressCancel();
    });
    ASSERT_TRUE(RunWorkerWithCancelForm(worker, true, 2600));
    user.join();
    EXPECT_FALSE(worker.IsRunning());
    // After cancel no thread may remain inside the callback or be left behind as abandoned.
    EXPECT_FALSE(worker.IsInsideRun());
    EXPECT_FALSE(worker.IsAbandonedRunAlive());
    EXPECT_FALSE(ui.IsMainWindowDisabled());
    EXPECT_FALSE(ui.IsCancelFormShown());
}

TEST_F(LongOperationTest, NothingHappensWhenTheWorkerCannotStart)
{
    zvkTClassThread worker; // no callback
    // Without a callback the worker cannot start, so the call fails before touching the user
    // interface at all.
    EXPECT_FALSE(RunWorkerWithCancelForm(worker, true, 600));
    EXPECT_TRUE(ui.Calls().empty());
}
