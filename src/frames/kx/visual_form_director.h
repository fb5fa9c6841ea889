#pragma once

// The engine of a model frame's model page: it reads the model's fixed set
// of values from the current device, once or in a loop, on a worker thread,
// and has the frame show them in the page's own controls (lamps, a counters
// grid, a time field).
//
// The director never reads through the global devices: before each read it
// copies them into a snapshot of its own and reads through the clone at
// CurrentDevice. The snapshot is replaced only while no worker of the
// director is alive, so a worker that outlived a stop still reads valid
// copies. A worker hands each pass to the frame with a synchronous call onto
// the user-interface thread, where the controls are filled from the clone's
// layer while the worker waits.

#include "common/class_thread.h"
#include "devices/core/device_manager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class zvkTApplicationLayer;

// A window that shows a form director's values when a pass is complete.
// Returns 1 when the controls were filled.
class TFormDataReadyTarget
{
public:
    virtual ~TFormDataReadyTarget() = default;
    virtual int WMFormDataReady() = 0;
};

// Shown when the current device's application layer is not of the class a
// model page or command works with (a device of the model's code reached
// through IEC 60870-5-101, or older firmware with the plain Modbus layer);
// the class name follows.
inline constexpr const char *kWrongLayerText = "Операция недоступна для прикладного уровня устройства: ";

class TVisualDeviceFormDirector
{
public:
    using StopFlag = std::atomic<std::uint8_t>;

    // How long a stop waits for the cycle's worker.
    static constexpr unsigned kStopTimeoutMs = 1400;

    TVisualDeviceFormDirector() = default;
    // Stops both workers and waits until they have left.
    virtual ~TVisualDeviceFormDirector();
    TVisualDeviceFormDirector(const TVisualDeviceFormDirector &) = delete;
    TVisualDeviceFormDirector &operator=(const TVisualDeviceFormDirector &) = delete;

    // false starts the cycle, true stops it; views pass IsReading().
    virtual void StartStopCyclicRead(bool /*stop*/) {}
    // Starts one read; false when it did not start.
    virtual bool ReadOnce() { return false; }
    virtual int CyclicReadBody(StopFlag * /*stopFlag*/) { return 0; }
    virtual int ReadOnceBody(StopFlag * /*stopFlag*/) { return 0; }
    // Puts the read values into the frame's controls. User-interface thread.
    virtual bool ShowFormData() { return true; }
    virtual bool IsReading() const { return Reading == 1; }
    // Hands a completed pass to the view on the user-interface thread and
    // waits for it; true when the controls were filled. Worker threads only.
    // The base hands it to the main window's active child.
    virtual bool NotifyFormDataReady(const StopFlag *stopFlag);
    // Called when a cycle starts.
    virtual bool BeforeCyclicRead() = 0;

    // True while a worker of the director is inside its run (or was left
    // running by a stop that timed out).
    bool IsWorkerAlive() const;
    // Stops both workers and waits until they have left; the destructors of
    // directors whose overrides the workers call run it first.
    void StopWorkers();

    std::uint8_t Reading = 0;
    zvkTDeviceManager Snapshot;
    zvkTClassThread OneShotThread;
    zvkTClassThread CycleThread;

protected:
    // Copies the global devices into the snapshot; false when a worker still
    // uses it (after waiting for it as long as a stop would). User-interface
    // thread.
    bool RefreshSnapshot();
    // The clone of the snapshot at CurrentDevice; null when there is none.
    zvkTDevice *SnapshotDevice() const;
    // The thread procedures: they call the virtual bodies.
    static int CycleEntry(void *director, StopFlag *stopFlag);
    static int OnceEntry(void *director, StopFlag *stopFlag);
    // Runs a call on the user-interface thread later, only while the
    // director still exists.
    void PostToView(std::function<void()> call);

private:
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};

class TKXModelFrame;

// The form director of the KX41xx model frames: the cycle and the one-shot
// read of the model's values, shared by every model. A model adds which
// layer class it reads, the read itself and how the values are shown.
class TKXModelFormDirector : public TVisualDeviceFormDirector
{
public:
    TKXModelFormDirector();
    ~TKXModelFormDirector() override;

    // The frame whose model page the director fills; set once by the frame.
    void SetOwnerFrame(TKXModelFrame *frame) { ModelFrame = frame; }

    void StartStopCyclicRead(bool stop) override;
    bool ReadOnce() override;
    int CyclicReadBody(StopFlag *stopFlag) override;
    int ReadOnceBody(StopFlag *stopFlag) override;
    bool ShowFormData() override;
    bool NotifyFormDataReady(const StopFlag *stopFlag) override;
    bool BeforeCyclicRead() override { return true; }

    // Whether the layer is of the model's class; the model operations are
    // called only on such a layer.
    virtual bool AcceptsLayer(const zvkTApplicationLayer &layer) const = 0;
    // One read of the model's values into the layer. Worker threads.
    virtual bool ReadModelData(zvkTApplicationLayer &layer) = 0;
    // Shows the layer's model values in the frame's controls.
    virtual bool ShowModelData(zvkTApplicationLayer &layer) = 0;
    // The extra pause of every pass of the cycle.
    virtual unsigned ExtraPassPauseMs() const { return 0; }
    // After a failed pass of the cycle: the controls that show the device's
    // present state say it is not known (the last good values would claim a
    // state the device may have left).
    virtual void ShowModelUnknown() {}

    // The current device's layer of the global manager when it is of the
    // model's class; else the message is shown and null returned.
    zvkTApplicationLayer *CheckedCurrentLayer() const;

    TKXModelFrame *ModelFrame = nullptr;

    static constexpr unsigned kOneShotShownMs = 500;
    static constexpr unsigned kOneShotErrorMs = 600;

private:
    // Loop controls idle, the message; after an exception ended the cycle.
    void EndCycleAfterException(const std::string &message);
    // Waits in short steps; false when the stop flag cut it short.
    static bool PauseMs(unsigned ms, const StopFlag *stopFlag);

    // The clone the running read uses, and its layer; set on the
    // user-interface thread before the worker starts.
    std::atomic<zvkTDevice *> runDevice_{nullptr};
    std::atomic<zvkTApplicationLayer *> runLayer_{nullptr};
    // Whether the last pass read the device; set by the workers.
    std::atomic<bool> lastPassRead_{true};
};

// Shows the text of a refused layer; the class name of the layer follows.
void ShowWrongLayerMessage(const zvkTApplicationLayer &layer);
