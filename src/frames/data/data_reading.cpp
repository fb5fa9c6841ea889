#include "frames/data/visual_device_data_director.h"

#include "common/long_operation.h"
#include "common/settings_store.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "frames/widgets/check_tree.h"
#include "frames/data/device_clone.h"
#include "frames/data/reader_shutdown.h"
#include "frames/data/shown_read_failure.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/string_grid.h"
#include "shell/application.h"
#include "shell/exception_boundary.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/ui_thread_call.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <utility>

namespace {

constexpr unsigned kCycleStepMs = 10;
// Between two devices of a pass.
constexpr unsigned kDevicePauseMs = 10;
// A failed read shows its error this long at most (4 x 50 ms), cut short by a stop.
constexpr unsigned kErrorPauseStepMs = 50;
constexpr int kErrorPauseSteps = 4;

void SleepMs(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TMDIFrame *MainWindowOrNull()
{
    Application *application = Application::Current();
    return application ? &application->MainWindow() : nullptr;
}

// The message of whatever a read threw.
std::string MessageOf(const std::exception_ptr &error)
{
    return ExceptionText(error);
}

} // namespace

TVisualDeviceDataDirector::~TVisualDeviceDataDirector()
{
    SelectionTimer.Stop(kStopTimeoutMs);
    RequestStopAll();
    CycleThread.Stop(kStopTimeoutMs);
    OneShotThread.Stop(kStopTimeoutMs);
    WaitForWorkers();
    Reading = 0;
    ReadSnapshot.Clear();
}

void TVisualDeviceDataDirector::WaitForWorkers()
{
    WaitUntilReadersLeave([this] { return IsWorkerAlive(); },
                          [this] {
                              RequestStopAll();
                              *CycleThread.StopFlag() = 1;
                              *OneShotThread.StopFlag() = 1;
                          },
                          "TVisualDeviceDataDirector");
}

bool TVisualDeviceDataDirector::IsWorkerAlive() const
{
    return OneShotThread.IsInsideRun() || CycleThread.IsInsideRun() || OneShotThread.IsAbandonedRunAlive() ||
           CycleThread.IsAbandonedRunAlive();
}

void TVisualDeviceDataDirector::PostToView(std::function<void()> call)
{
    std::weak_ptr<int> alive = lifeToken_;
    UiThreadCall::Post([alive, call = std::move(call)] {
        if (alive.lock())
            call();
    });
}

bool TVisualDeviceDataDirector::RefreshSnapshots(bool withSporadic)
{
    // A one-shot read ends with a short pause of its own; give it that
    // long, never replace its copies under it.
    for (unsigned waited = 0; IsWorkerAlive() && waited < kStopTimeoutMs; waited += kCycleStepMs)
        WaitPumpingMessages(kCycleStepMs, kCycleStepMs);
    if (IsWorkerAlive())
        return false;
    // Only the chosen devices are read, so only they are copied: a copy of
    // every listed device cost the user-interface thread time and memory in
    // proportion to the whole list at every start.
    std::vector<int> indexes;
    indexes.reserve(SelectedDevices.size());
    for (const zvTTreeDeviceInfo &entry : SelectedDevices)
        indexes.push_back(entry.DeviceIndex);
    CopyListedDevices(indexes, ReadSnapshot);
    if (withSporadic)
        CopyListedDevices(indexes, SporadicSnapshot);
    SetFailedReads({}, {});
    return true;
}

void TVisualDeviceDataDirector::SetFailedReads(std::vector<int> reads, std::vector<int> sporadicPolls,
                                               std::string firstFailure)
{
    const std::lock_guard lock(failedReadsMutex_);
    failedReads_ = std::move(reads);
    failedSporadicPolls_ = std::move(sporadicPolls);
    firstFailure_ = std::move(firstFailure);
}

bool TVisualDeviceDataDirector::ReadFailed(int deviceIndex) const
{
    const std::lock_guard lock(failedReadsMutex_);
    return std::find(failedReads_.begin(), failedReads_.end(), deviceIndex) != failedReads_.end();
}

bool TVisualDeviceDataDirector::SporadicPollFailed(int deviceIndex) const
{
    const std::lock_guard lock(failedReadsMutex_);
    return std::find(failedSporadicPolls_.begin(), failedSporadicPolls_.end(), deviceIndex) !=
           failedSporadicPolls_.end();
}

void TVisualDeviceDataDirector::RebuildRows()
{
    DeviceTypeLists.Clear();
    for (int index = 0, count = GlobalDeviceManager.GetCount(); index < count; ++index)
        DeviceTypeLists.AddNew();
    BuildDeviceTypeLists();
    BuildDataRows();
    // What the run reads; the worker sees only these copies.
    runDevices_ = SelectedDevices;
    runTypeLists_.clear();
    for (std::size_t index = 0; index < DeviceTypeLists.Count(); ++index)
        runTypeLists_.push_back(DeviceTypeLists.At(index)->Types);
}

void TVisualDeviceDataDirector::RequestStopAll()
{
    // The sporadic copies as well: a stop during the poll of sporadic data
    // must end that poll's exchanges too, not leave them to their timeouts.
    for (const zvkTDeviceManager *snapshot : {&ReadSnapshot, &SporadicSnapshot}) {
        for (const zvTTreeDeviceInfo &entry : SelectedDevices)
            if (zvkTDevice *device = SnapshotDevice(*snapshot, entry.DeviceIndex))
                device->RequestStop();
        for (const zvTTreeDeviceInfo &entry : runDevices_)
            if (zvkTDevice *device = SnapshotDevice(*snapshot, entry.DeviceIndex))
                device->RequestStop();
    }
}

void TVisualDeviceDataDirector::ClearStopAll()
{
    // A stop holds until it is cleared here, before the next run.
    for (const zvkTDeviceManager *snapshot : {&ReadSnapshot, &SporadicSnapshot})
        for (const zvTTreeDeviceInfo &entry : SelectedDevices)
            if (zvkTDevice *device = SnapshotDevice(*snapshot, entry.DeviceIndex))
                device->ClearStop();
}

// ---- Shared by every reader ----

void TVisualDeviceDataDirector::WaitCycle(StopFlag *stopFlag)
{
    // A negative pause counts as none, so a hand-edited value cannot park the loop.
    const std::int32_t setting = GetCycleOperationTimeout();
    const unsigned pause = setting > 0 ? static_cast<unsigned>(setting) : 0;
    unsigned waited = 0;
    do {
        SleepMs(kCycleStepMs);
        if (stopFlag->load() == 1)
            return;
        waited += kCycleStepMs;
    } while (waited < pause);
}

std::uint8_t TVisualDeviceDataDirector::ReportReadResult(bool ok, StopFlag *stopFlag, const std::string &failure)
{
    if (ok) {
        ShowMainReadyStatus(false, std::string(kReadingStatusText));
        return 1;
    }
    ShowMainErrorStatus(failure);
    for (int step = 0; step < kErrorPauseSteps; ++step) {
        SleepMs(kErrorPauseStepMs);
        if (stopFlag->load() == 1) {
            ShowMainReadyStatus(true);
            return 0;
        }
    }
    return 1;
}

// ---- One pass ----

std::uint8_t TVisualDeviceDataDirector::ReadPass(StopFlag *stopFlag)
{
    bool anyRead = false;
    bool sporadicPolled = false;
    std::vector<int> failed;
    std::vector<int> sporadicFailed;
    std::string firstFailure;
    for (std::size_t i = 0; i < runDevices_.size(); ++i) {
        const int index = runDevices_[i].DeviceIndex;
        if (index < 0 || static_cast<std::size_t>(index) >= runTypeLists_.size())
            continue;
        const std::vector<std::uint64_t> &types = runTypeLists_[static_cast<std::size_t>(index)];
        zvkTDevice *device = SnapshotDevice(ReadSnapshot, index);
        if (types.empty() || !device)
            continue;
        // A request that failed to build stays queued; start from an empty queue.
        device->ClearRequests();
        for (std::uint64_t key : types) {
            device->AddDataType(TypeIdOfKey(key), SubIdOfKey(key));
            if (stopFlag->load() == 1)
                return 1;
        }
        if (stopFlag->load() != 0)
            return 1;
        const LinkFailureWatch watch(device->GetApplicationLayer());
        const bool ok = device->ExecuteRequests();
        anyRead = true;
        std::string told = kReadErrorStatusText;
        if (!ok) {
            failed.push_back(index);
            told = watch.Told(kReadErrorStatusText);
            if (firstFailure.empty())
                firstFailure = told;
        }
        if (stopFlag->load() != 0)
            return 1;
        ReportReadResult(ok, stopFlag, told);
        SleepMs(kDevicePauseMs);
        // Once per pass, after the first device that was read, whichever
        // of the chosen devices that is.
        if (!sporadicPolled) {
            sporadicFailed = PollSporadicData(stopFlag);
            sporadicPolled = true;
        }
        if (stopFlag->load() != 0)
            return 1;
    }
    if (!sporadicPolled) {
        sporadicFailed = PollSporadicData(stopFlag);
        if (stopFlag->load() != 0)
            return 1;
    }
    // Kept for the fill: a device whose read or poll failed shows no value.
    const bool allRead = failed.empty() && sporadicFailed.empty();
    SetFailedReads(std::move(failed), std::move(sporadicFailed), std::move(firstFailure));
    if (!anyRead && allRead)
        ReportReadResult(true, stopFlag);
    return allRead ? 1 : 0;
}

std::vector<int> TVisualDeviceDataDirector::PollSporadicData(StopFlag *stopFlag)
{
    std::vector<int> failed;
    if (!hasSporadicGrid_.load())
        return failed;
    // Events whose reply was lost are gone: the frame-count bit of every
    // poll is the same, so a device cannot tell a repeated poll from a new
    // one, keeps no reply for a repeat, and answers the next poll with its
    // next events. A failed poll is a failed read of the sporadic data.
    for (const zvTTreeDeviceInfo &entry : runDevices_)
        if (zvkTDevice *sporadic = SnapshotDevice(SporadicSnapshot, entry.DeviceIndex))
            if (!sporadic->ReadSporadicData())
                failed.push_back(entry.DeviceIndex);
    if (!failed.empty())
        ReportReadResult(false, stopFlag);
    return failed;
}

// ---- One-shot read ----

bool TVisualDeviceDataDirector::ReadOnce()
{
    // The copies a reader still works on are not replaced under it.
    if (!RefreshSnapshots(true)) {
        ReportReadNotStarted(true);
        return false;
    }
    if (ReadSnapshot.GetCount() == 0)
        return true;
    RebuildRows();
    ClearStopAll();
    OneShotFailed = false;
    OneShotThread.Callback = &TVisualDeviceDataDirector::OneShotReadBody;
    OneShotThread.UserData = this;
    // A device that keeps answering can hold a read long: "Стоп" also
    // aborts the exchange the worker waits in.
    if (!RunWorkerWithCancelForm(OneShotThread, false, kStopTimeoutMs, kCycleStepMs, std::string(kReadingStatusText),
                                 [this] { RequestStopAll(); })) {
        ReportReadNotStarted(false);
        return false;
    }
    // The wait ends with the ready status; a failure must outlast it.
    if (OneShotFailed.load()) {
        std::string failure;
        {
            const std::lock_guard lock(failedReadsMutex_);
            failure = firstFailure_;
        }
        ShowMainErrorStatus(failure.empty() ? std::string(kReadErrorStatusText) : failure);
        // A page's read of its one device stands for that device alone.
        if (DeviceMode == 0 && SelectedDevices.size() == 1)
            NoteReadFailureShown(SelectedDevices.front().DeviceIndex);
    }
    return true;
}

int TVisualDeviceDataDirector::OneShotReadBody(void *user, StopFlag *threadStopFlag)
{
    auto *director = static_cast<TVisualDeviceDataDirector *>(user);
    try {
        const std::uint8_t result = director->ReadPass(threadStopFlag);
        // Stopped by the user: nothing to show and nothing failed.
        if (threadStopFlag->load() != 0)
            return 0;
        // Every device that was read is shown, a failed one as "N/A".
        director->NotifyDataReady(threadStopFlag);
        if (result != 1)
            director->OneShotFailed = true;
    } catch (...) {
        director->OneShotFailed = true;
        ShowExceptionMessage(MessageOf(std::current_exception()));
        *threadStopFlag = 1;
    }
    return 0;
}

// ---- Cyclic read ----

int TVisualDeviceDataDirector::CyclicReadBody(void *user, StopFlag *stopFlag)
{
    auto *director = static_cast<TVisualDeviceDataDirector *>(user);
    if (stopFlag->load() == 1)
        return 0;
    try {
        if (director->ReadSnapshot.GetCount() == 0) {
            WaitCycle(stopFlag);
            return 0;
        }
        // Its result is in the status line and the failed devices' cells.
        director->ReadPass(stopFlag);
        if (stopFlag->load() == 1)
            return 0;
        // A pass with a failed device is shown too: one device that stops
        // answering must not hide the others.
        director->NotifyDataReady(stopFlag);
        if (stopFlag->load() == 1)
            return 0;
        WaitCycle(stopFlag);
    } catch (...) {
        const std::string message = MessageOf(std::current_exception());
        *stopFlag = 1;
        director->PostToView([director, message] { director->EndLoopAfterException(message); });
    }
    return 0;
}

void TVisualDeviceDataDirector::EndLoopAfterException(const std::string &message)
{
    // The controls as after a stop; the worker ends by itself.
    if (BoundTree)
        BoundTree->setEnabled(true);
    ShowLoopIdle();
    ShowMainReadyStatus(true);
    Reading = 0;
    ShowExceptionMessage(message);
    ResetDataGrid();
}

int TVisualDeviceDataDirector::NotifyDataReady(const StopFlag *stopFlag)
{
    const std::optional<int> answer = UiThreadCall::CallFor(
        [this]() -> int {
            TMDIFrame *mainWindow = MainWindowOrNull();
            MdiChildWindow *child = mainWindow ? mainWindow->GetActiveMDIChild() : nullptr;
            auto *target = dynamic_cast<TDataReadyTarget *>(child);
            return target ? target->WMDataReady() : 0;
        },
        stopFlag);
    return answer.value_or(0);
}

void TVisualDeviceDataDirector::StartStopCyclicRead(bool stop)
{
    if (stop) {
        if (BoundTree)
            BoundTree->setEnabled(true);
        RequestStopAll();
        CycleThread.Stop(kStopTimeoutMs);
        Reading = 0;
        // Only now: the stop's wait handles events, and a read started from
        // these controls then would race the loop's last pass.
        ShowLoopIdle();
        ShowMainReadyStatus(true);
        return;
    }
    if (!RefreshSnapshots(true)) {
        ReportReadNotStarted(true);
        return;
    }
    ClearStopAll();
    if (BoundTree)
        BoundTree->setEnabled(false);
    ShowMainReadyStatus(false, std::string(kReadingStatusText));
    ShowLoopRunning();
    Reading = 1;
    if (DataGrid)
        DataGrid->setFocus();
    RebuildRows();
    // Each selected device's sporadic copy gets the mode; an index that the
    // copy no longer has is skipped.
    const std::int32_t mode = SelectedSporadicTypes.empty() ? 0 : 1;
    for (const zvTTreeDeviceInfo &entry : SelectedDevices)
        if (zvkTDevice *device = SnapshotDevice(SporadicSnapshot, entry.DeviceIndex))
            device->GetApplicationLayer()->SetSporadicMode(mode);
    CycleThread.Callback = &TVisualDeviceDataDirector::CyclicReadBody;
    CycleThread.UserData = this;
    if (!CycleThread.Start()) {
        if (BoundTree)
            BoundTree->setEnabled(true);
        ShowLoopIdle();
        Reading = 0;
        ReportReadNotStarted(false);
    }
}

namespace {

TReadLoopView *DataWindowLoopView()
{
    TMDIFrame *mainWindow = MainWindowOrNull();
    return mainWindow ? dynamic_cast<TReadLoopView *>(mainWindow->FindMDIChildByTag(MdiChildTag::DataWindow))
                      : nullptr;
}

} // namespace

void TVisualDeviceDataDirector::ShowLoopRunning()
{
    if (TReadLoopView *view = LoopView ? LoopView : DataWindowLoopView())
        view->ShowReadLoop(true);
}

void TVisualDeviceDataDirector::ShowLoopIdle()
{
    if (TReadLoopView *view = LoopView ? LoopView : DataWindowLoopView())
        view->ShowReadLoop(false);
}

int TVisualDeviceDataDirector::OnSelectionTimer(void *user, StopFlag *stopFlag)
{
    auto *director = static_cast<TVisualDeviceDataDirector *>(user);
    UiThreadCall::Call(
        [director] {
            director->BuildDataRows();
            director->BuildSporadicRows();
        },
        stopFlag);
    return 0;
}
