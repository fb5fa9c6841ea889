#pragma once

// Feeds the phase page of the common RV7702 frame: in a loop on a worker it
// reads a fixed list of per-phase quantities of the frame's device (through
// a copy of it), and on every completed pass writes their texts into three
// grids (instantaneous, integrated and precise values) and hands the
// numbers to the vector diagram, whose angles it then shows.

#include "common/class_thread.h"
#include "devices/core/device_manager.h"
#include "frames/data/phase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCommon7702DeviceFrame;
class TStringGrid;
class TTDiagramUIFrame;

class TVisualPhaseDataDirector
{
public:
    using StopFlag = std::atomic<std::uint8_t>;

    static constexpr unsigned kStopTimeoutMs = 1400;
    static constexpr std::size_t kPhaseTypeCount = 81;

    TVisualPhaseDataDirector();
    // Stops the loop and waits until its worker has left.
    virtual ~TVisualPhaseDataDirector();
    TVisualPhaseDataDirector(const TVisualPhaseDataDirector &) = delete;
    TVisualPhaseDataDirector &operator=(const TVisualPhaseDataDirector &) = delete;

    // The copy of the frame's device describes the precise values.
    virtual bool IsPrecise() const;

    void SetOwnerFrame(TCommon7702DeviceFrame *frame) { OwnerFrame = frame; }
    // Stores and formats the three grids.
    void SetGrids(TStringGrid *fast, TStringGrid *integrated, TStringGrid *precise);
    // Labels, headings and empty value cells.
    void FormatGrids();

    // false starts the loop on the owning frame's device, true stops it.
    void StartStopCyclicRead(bool stop);
    bool IsReading() const { return Reading != 0; }

    // Writes the last pass into the grids and the diagram. A pass without
    // the diagram's values clears the diagram, and its angle columns read
    // "N/A"; so do the angles of a phase whose values the pass did not
    // deliver. User-interface thread.
    void RefreshPhaseView(TTDiagramUIFrame &diagram);
    // Another device: empty grids and an empty diagram, so nothing of the
    // device before stays in view.
    void ClearPhaseView(TTDiagramUIFrame &diagram);
    // The text of list position p into its cell (positions without a cell
    // are skipped).
    void FillPhaseCell(std::size_t position, const std::string &text);
    // Draws the diagram from the pass; false without a device. Throws when
    // the device's copy lacks one of the values. A value the pass did not
    // deliver reaches the diagram as NaN, and is not drawn.
    bool FillPhase(TTDiagramUIFrame &diagram);

    // Worker side.
    static int CyclicReadBody(void *director, StopFlag *stopFlag);
    void QueuePhaseTypes(zvkTDevice &device);
    int NotifyPhaseReady(const StopFlag *stopFlag);

    // The 81 type ids, in list order.
    static const std::vector<std::uint64_t> &PhaseTypeList();

    std::vector<std::uint64_t> PhaseTypes;
    TCommon7702DeviceFrame *OwnerFrame = nullptr;
    TStringGrid *FastGrid = nullptr;
    TStringGrid *IntgrGrid = nullptr;
    TStringGrid *AccuracyGrid = nullptr;
    zvkTDeviceManager Snapshot;
    std::uint8_t Reading = 0;
    zvkTClassThread CycleThread;

private:
    // The device's copy, or null.
    zvkTDevice *SnapshotDevice() const;
    bool IsWorkerAlive() const;
    void ShowLoopIdle();
    void EndLoopAfterException(const std::string &message);

    // The device index the running loop reads; fixed at its start.
    int deviceIndex_ = -1;
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};
