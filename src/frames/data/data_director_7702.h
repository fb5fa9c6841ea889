#pragma once

#include "frames/data/visual_device_data_director.h"

class TCommon7702DeviceFrame;
class TDataPageFrame;

// The data director of the common RV7702 frame: it offers the types of the
// frame's device only, drives the frame's loop controls and hands each
// completed pass to the frame.
class TDeviceDataTypeVectorFor7702Frame : public TVisualDeviceDataDirector
{
public:
    TDeviceDataTypeVectorFor7702Frame() = default;
    ~TDeviceDataTypeVectorFor7702Frame() override = default;

    void SetOwnerFrame(TCommon7702DeviceFrame *frame) { OwnerFrame = frame; }

    bool CollectTypes() override;
    void StartStopCyclicRead(bool stop) override;
    int NotifyDataReady(const StopFlag *stopFlag) override;

    TCommon7702DeviceFrame *OwnerFrame = nullptr;

protected:
    // The frame whose data page shows the passes and the loop state.
    virtual TDataPageFrame *ShownFrame() const;
    void ShowLoopRunning() override;
    void ShowLoopIdle() override;
    // Whether the status line says "Чтение данных..." as soon as the loop
    // starts, before its first pass has read anything.
    virtual bool ShowsReadingAtStart() const { return false; }
};
