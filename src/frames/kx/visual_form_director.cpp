/*
 * Runs a model page's reads on worker threads and hands each pass to the frame on the
 * user-interface thread. The base director replaces its snapshot of the global devices only while
 * IsWorkerAlive reports no run, abandoned runs included, and its static thread procedures reach
 * the virtual bodies through the UserData pointer. The KX model director takes the snapshot's
 * clone at CurrentDevice and checks its layer class. It stores the clone and its layer in atomics
 * for the worker, then starts the cycle or one read. Each pass records whether it read the device,
 * and the frame then fills its controls either with the values or with the unknown state.
 */
#include "frames/kx/visual_form_director.h"

#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "frames/kx/kx_model_frame.h"
#include "frames/data/reader_shutdown.h"
#include "frames/data/visual_device_data_director.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/ui_thread_call.h"

#include <chrono>
#include <thread>

namespace {

// The step of every short wait in this file, both RefreshSnapshot's polling and PauseMs' sleeps; a
// 500 ms pause is 50 steps.
constexpr unsigned kStepMs = 10;

} // namespace

void ShowWrongLayerMessage(const zvkTApplicationLayer &layer)
{
    // The layer's class name is appended directly to the refusal text; no separator is added here.
    ShowMessageBox(std::string(kWrongLayerText) + std::string(ApplicationLayerClassName(layer.GetKind())),
                   kCaptionError);
}

// ---- Base ----

TVisualDeviceFormDirector::~TVisualDeviceFormDirector()
{
    // This runs after any derived destructor, so a worker still running here would call into a
    // partly destroyed object; that is why derived directors stop the workers first.
    StopWorkers();
}

void TVisualDeviceFormDirector::StopWorkers()
{
    // The device's stop is requested before the threads are stopped, so the exchange in progress
    // is aborted rather than waited out.
    if (zvkTDevice *device = SnapshotDevice())
        device->RequestStop();
    CycleThread.Stop(kStopTimeoutMs);
    OneShotThread.Stop(kStopTimeoutMs);
    // The first callback is the liveness test. The second requests a stop on every clone of the
    // snapshot, not only the current one, and raises both threads' stop flags.
    WaitUntilReadersLeave([this] { return IsWorkerAlive(); },
                          [this] {
                              for (int i = 0; i < Snapshot.GetCount(); ++i)
                                  Snapshot.GetDevice(i)->RequestStop();
                              *CycleThread.StopFlag() = 1;
                              *OneShotThread.StopFlag() = 1;
                          },
                          "TVisualDeviceFormDirector");
    // Cleared last, only after the waiting is done.
    Reading = 0;
}

bool TVisualDeviceFormDirector::IsWorkerAlive() const
{
    // A run left behind by a timed-out Stop counts as alive, so the snapshot it reads through is
    // not replaced under it.
    return OneShotThread.IsInsideRun() || CycleThread.IsInsideRun() || OneShotThread.IsAbandonedRunAlive() ||
           CycleThread.IsAbandonedRunAlive();
}

bool TVisualDeviceFormDirector::RefreshSnapshot()
{
    // Polls in 10 ms steps while pumping messages, so a worker's synchronous call onto this thread
    // can complete; the wait is bounded by kStopTimeoutMs, at most 140 steps.
    for (unsigned waited = 0; IsWorkerAlive() && waited < kStopTimeoutMs; waited += kStepMs)
        WaitPumpingMessages(kStepMs, kStepMs);
    if (IsWorkerAlive())
        return false;
    // Replaces every clone. Pointers taken from the old snapshot, such as runDevice_ and
    // runLayer_, are stale after this until they are reset.
    GlobalDeviceManager.CopyTo(Snapshot);
    return true;
}

zvkTDevice *TVisualDeviceFormDirector::SnapshotDevice() const
{
    return Snapshot.GetDevice(CurrentDevice);
}

int TVisualDeviceFormDirector::CycleEntry(void *director, StopFlag *stopFlag)
{
    // The void pointer is the UserData that was set to this before the start, and the virtual call
    // reaches the derived body.
    return static_cast<TVisualDeviceFormDirector *>(director)->CyclicReadBody(stopFlag);
}

int TVisualDeviceFormDirector::OnceEntry(void *director, StopFlag *stopFlag)
{
    return static_cast<TVisualDeviceFormDirector *>(director)->ReadOnceBody(stopFlag);
}

void TVisualDeviceFormDirector::PostToView(std::function<void()> call)
{
    // The weak pointer expires when the director and its lifeToken_ are destroyed, so a posted
    // call is dropped instead of running on a dead director.
    std::weak_ptr<int> alive = lifeToken_;
    UiThreadCall::Post([alive, call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

bool TVisualDeviceFormDirector::NotifyFormDataReady(const StopFlag *stopFlag)
{
    const std::optional<int> answer = UiThreadCall::CallFor(
        []() -> int {
            Application *application = Application::Current();
            // The base notifies whichever child window is active at that moment; a child that is
            // not a TFormDataReadyTarget yields 0.
            MdiChildWindow *child = application ? application->MainWindow().GetActiveMDIChild() : nullptr;
            auto *target = dynamic_cast<TFormDataReadyTarget *>(child);
            return target ? target->WMFormDataReady() : 0;
        },
        stopFlag);
    // An empty result counts as "controls not filled".
    return answer.value_or(0) != 0;
}

// ---- Model directors ----

TKXModelFormDirector::TKXModelFormDirector() = default;

TKXModelFormDirector::~TKXModelFormDirector()
{
    StopWorkers();
}

zvkTApplicationLayer *TKXModelFormDirector::CheckedCurrentLayer() const
{
    // Unlike the reads, this uses the global manager's own device, not a clone from the snapshot.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    if (!layer)
        return nullptr;
    if (!AcceptsLayer(*layer)) {
        ShowWrongLayerMessage(*layer);
        return nullptr;
    }
    return layer;
}

// The flag is checked before each 10 ms step, so a stop ends the pause within about one step. With
// ms 0 the loop is skipped, and only the final check decides the result.
bool TKXModelFormDirector::PauseMs(unsigned ms, const StopFlag *stopFlag)
{
    for (unsigned waited = 0; waited < ms; waited += kStepMs) {
        if (stopFlag->load() == 1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
    return stopFlag->load() != 1;
}

void TKXModelFormDirector::StartStopCyclicRead(bool stop)
{
    if (stop) {
        if (ModelFrame)
            ModelFrame->ShowFormLoop(false);
        // Reading is cleared before the thread is stopped, so the stop branch is finished in the
        // view's terms even if Stop times out.
        Reading = 0;
        // Aborts the exchange in progress, so the worker leaves at once.
        if (zvkTDevice *device = runDevice_.load())
            device->RequestStop();
        CycleThread.Stop(kStopTimeoutMs);
        ShowMainReadyStatus(true);
        return;
    }
    // If a worker is still alive after the wait, the snapshot cannot be refreshed, and the start
    // is dropped without a message.
    if (!RefreshSnapshot())
        return;
    // The old clones are gone with the refresh.
    runDevice_ = nullptr;
    runLayer_ = nullptr;
    zvkTDevice *device = SnapshotDevice();
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    if (!layer)
        return;
    if (!AcceptsLayer(*layer)) {
        ShowWrongLayerMessage(*layer);
        return;
    }
    // A stop requested on this clone earlier is cleared before its worker starts.
    device->ClearStop();
    // Both are published before the thread starts, so the worker's first load of runLayer_ finds
    // them.
    runDevice_ = device;
    runLayer_ = layer;
    Reading = 1;
    if (ModelFrame)
        ModelFrame->ShowFormLoop(true);
    // The result is ignored; this class's override always returns true.
    BeforeCyclicRead();
    CycleThread.Callback = &TVisualDeviceFormDirector::CycleEntry;
    CycleThread.UserData = this;
    // If the thread did not start, Reading, the loop controls and the status are put back as a
    // stop would leave them.
    if (!CycleThread.Start()) {
        Reading = 0;
        if (ModelFrame)
            ModelFrame->ShowFormLoop(false);
        ShowMainReadyStatus(true);
    }
}

bool TKXModelFormDirector::ReadOnce()
{
    if (!RefreshSnapshot())
        return false;
    runDevice_ = nullptr;
    runLayer_ = nullptr;
    // No device: nothing to read and nothing to tell.
    zvkTDevice *device = SnapshotDevice();
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    if (!layer)
        return false;
    if (!AcceptsLayer(*layer)) {
        ShowWrongLayerMessage(*layer);
        return false;
    }
    device->ClearStop();
    runDevice_ = device;
    runLayer_ = layer;
    OneShotThread.Callback = &TVisualDeviceFormDirector::OnceEntry;
    OneShotThread.UserData = this;
    // Unlike the cycle, a single read sets neither Reading nor the loop controls.
    return OneShotThread.StartOnce();
}

int TKXModelFormDirector::ReadOnceBody(StopFlag *stopFlag)
{
    // This reads the layer stored by ReadOnce; when it is null, the method returns without
    // touching the window.
    zvkTApplicationLayer *layer = runLayer_.load();
    if (!layer)
        return 0;
    try {
        // The main window stays disabled through the read and through the pause that follows it:
        // 500 ms after a good read, 600 ms after a failed one.
        DisableMainWindow(true);
        const bool ok = ReadModelData(*layer);
        // Set before the notification, so that ShowFormData, which runs on the user-interface
        // thread during that call, sees this pass's result.
        lastPassRead_ = ok;
        if (ok)
            NotifyFormDataReady(stopFlag);
        if (ok)
            ShowMainReadyStatus(false, std::string(kReadingStatusText));
        else
            ShowMainErrorStatus(kReadErrorStatusText);
        PauseMs(ok ? kOneShotShownMs : kOneShotErrorMs, stopFlag);
        ShowMainReadyStatus(true);
        DisableMainWindow(false);
    } catch (...) {
        const std::string message = ExceptionText(std::current_exception());
        // The window is re-enabled before the message box, so an exception does not leave it
        // disabled.
        ShowMainReadyStatus(true);
        DisableMainWindow(false);
        ShowExceptionMessage(message);
        *stopFlag = 1;
    }
    return 0;
}

int TKXModelFormDirector::CyclicReadBody(StopFlag *stopFlag)
{
    zvkTApplicationLayer *layer = runLayer_.load();
    if (!layer || stopFlag->load() == 1)
        return 0;
    try {
        const bool ok = ReadModelData(*layer);
        // A stop raised during the read drops the pass: lastPassRead_ keeps its old value and
        // nothing is shown.
        if (stopFlag->load() == 1)
            return 0;
        lastPassRead_ = ok;
        TVisualDeviceDataDirector::ReportReadResult(ok, stopFlag);
        if (stopFlag->load() == 1)
            return 0;
        // After a failed pass too: the controls then show the state unknown.
        NotifyFormDataReady(stopFlag);
        // Once the frame has shown the pass, the worker waits out the data director's cycle and
        // then the model's extra pause; the stop flag cuts both short.
        TVisualDeviceDataDirector::WaitCycle(stopFlag);
        PauseMs(ExtraPassPauseMs(), stopFlag);
    } catch (...) {
        const std::string message = ExceptionText(std::current_exception());
        *stopFlag = 1;
        // Posted rather than called synchronously: the worker does not wait, and PostToView drops
        // the call if the director is gone by then.
        PostToView([this, message] { EndCycleAfterException(message); });
    }
    return 0;
}

void TKXModelFormDirector::EndCycleAfterException(const std::string &message)
{
    Reading = 0;
    if (ModelFrame)
        ModelFrame->ShowFormLoop(false);
    ShowMainReadyStatus(true);
    ShowExceptionMessage(message);
}

bool TKXModelFormDirector::ShowFormData()
{
    zvkTApplicationLayer *layer = runLayer_.load();
    if (!layer)
        return false;
    // After a failed pass the controls are set to the unknown state, and true is returned because
    // they were updated.
    if (!lastPassRead_) {
        ShowModelUnknown();
        return true;
    }
    return ShowModelData(*layer);
}

bool TKXModelFormDirector::NotifyFormDataReady(const StopFlag *stopFlag)
{
    // The pointer is read once, so the check and the call use the same frame. Unlike the base,
    // this goes straight to the owner frame, not to the active child.
    TKXModelFrame *frame = ModelFrame;
    if (!frame)
        return false;
    return UiThreadCall::CallFor([frame] { return frame->WMFormDataReady(); }, stopFlag).value_or(0) != 0;
}
