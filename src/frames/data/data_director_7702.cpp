/*
 * Offers the types of the owner frame's device, runs the cyclic read thread and reports its state
 * and each finished pass to the owner frame. Starting disables the bound tree, rebuilds the rows
 * and starts the thread on CyclicReadBody with this director as its user data; stopping, or a
 * start that fails, reverses those steps.
 */
#include "frames/data/data_director_7702.h"

#include "common/byte_routines.h"
#include "common/ui_services.h"
#include "description/description_pair.h"
#include "frames/widgets/check_tree.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/data/reader_shutdown.h"
#include "frames/widgets/string_grid.h"
#include "shell/device_tree_filler.h"
#include "shell/ui_thread_call.h"

bool TDeviceDataTypeVectorFor7702Frame::CollectTypes()
{
    // Cleared first, so a missing device or layer leaves an empty list while the call still
    // reports success.
    AllTypes.clear();
    // Without a common frame (the model frames) the device window's current device.
    const int index = OwnerFrame ? OwnerFrame->DeviceIndex() : CurrentDevice;
    zvkTDevice *device = GlobalDeviceManager.GetDevice(index);
    if (!device || !device->GetApplicationLayer())
        return true;
    std::vector<TDescriptionPair> pairs;
    device->GetDataTypeList(pairs);
    std::vector<std::uint64_t> keys;
    // Each key combines a pair's type id and sub id.
    for (const TDescriptionPair &pair : pairs)
        keys.push_back(MakeTypeKey(pair.TypeId, pair.SubId));
    MergeUniqueIds(AllTypes, keys);
    return true;
}

void TDeviceDataTypeVectorFor7702Frame::StartStopCyclicRead(bool stop)
{
    // The stop is requested before the thread is waited for, up to the timeout; only then are the
    // controls given back.
    if (stop) {
        RequestStopAll();
        CycleThread.Stop(kStopTimeoutMs);
        ShowLoopIdle();
        if (BoundTree)
            BoundTree->setEnabled(true);
        Reading = 0;
        ShowMainReadyStatus(true);
        return;
    }
    // The copies a reader still works on are not replaced under it.
    if (!RefreshSnapshots(false)) {
        ReportReadNotStarted(true);
        return;
    }
    ClearStopAll();
    if (BoundTree)
        BoundTree->setEnabled(false);
    if (ShowsReadingAtStart())
        ShowMainReadyStatus(false, std::string(kReadingStatusText));
    ShowLoopRunning();
    Reading = 1;
    if (DataGrid)
        DataGrid->setFocus();
    RebuildRows();
    CycleThread.Callback = &TVisualDeviceDataDirector::CyclicReadBody;
    CycleThread.UserData = this;
    // A thread that fails to start leaves the frame as it was before the start: loop idle, tree
    // enabled and Reading at 0.
    if (!CycleThread.Start()) {
        ShowLoopIdle();
        if (BoundTree)
            BoundTree->setEnabled(true);
        Reading = 0;
        ReportReadNotStarted(false);
    }
}

TDataPageFrame *TDeviceDataTypeVectorFor7702Frame::ShownFrame() const
{
    return OwnerFrame;
}

int TDeviceDataTypeVectorFor7702Frame::NotifyDataReady(const StopFlag *stopFlag)
{
    TDataPageFrame *frame = ShownFrame();
    if (!frame)
        return 0;
    // WMDataReady runs through UiThreadCall with the stop flag; a call that yields no value
    // reports 0, as a missing frame does.
    return UiThreadCall::CallFor([frame] { return frame->WMDataReady(); }, stopFlag).value_or(0);
}

void TDeviceDataTypeVectorFor7702Frame::ShowLoopRunning()
{
    if (TDataPageFrame *frame = ShownFrame())
        frame->ShowDataLoop(true);
}

void TDeviceDataTypeVectorFor7702Frame::ShowLoopIdle()
{
    if (TDataPageFrame *frame = ShownFrame())
        frame->ShowDataLoop(false);
}
