#pragma once

// The engine behind every data view: which devices and which data types the
// user chose (in a check tree), the grid of their values (one column per
// device, one row per type, and in the data window a second grid of
// sporadically sent values), and the reading of the chosen values once or
// in a loop on worker threads. Every pass is shown, whatever its devices
// answered: a device whose read failed shows "N/A" in its cells.
//
// Reads never touch the devices of the global device manager: before a read
// the director copies the chosen devices into managers of its own (the
// snapshots, at the devices' own indexes) and reads through those copies. A worker hands each completed pass to its
// view with a synchronous call onto the user-interface thread, where the
// cells are filled from the snapshot while the worker waits. Everything
// else, every widget included, belongs to the user-interface thread.
//
// A snapshot is only refreshed or freed while no worker of the director is
// alive, so a worker that outlived a stop still reads valid copies.

#include "common/class_thread.h"
#include "common/director.h"
#include "devices/core/device_manager.h"
#include "frames/data/device_data_type_vector.h"
#include "frames/widgets/selection_timer.h"
#include "shell/check_tree_filler.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTreeWidgetItem;
class TCheckTree;
class TStringGrid;
struct TDesciptionVisualType;
class TDesciptionVisualGroup;

// A window that fills its value grid when a reader's pass is complete
// (the data window, the device frames). Returns 1 when the fill succeeded.
class TDataReadyTarget
{
public:
    virtual ~TDataReadyTarget() = default;
    virtual int WMDataReady() = 0;
};

// A window whose controls show whether a reading loop runs (the data
// window's loop button, action and trees).
class TReadLoopView
{
public:
    virtual ~TReadLoopView() = default;
    virtual void ShowReadLoop(bool running) = 0;
};

// Texts of the reading engine.
inline constexpr const char *kReadingStatusText = "Чтение данных...";
inline constexpr const char *kReadErrorStatusText = "Ошибка чтения данных";
inline constexpr const char *kDataGridHeaderText = "Типы данных";
inline constexpr const char *kSporadicGridHeaderText = "Типы спорадических данных";
inline constexpr const char *kNotAvailableText = "N/A";
inline constexpr const char *kNoDevicesToReadText = "Устройства для чтения отсутствуют";
inline constexpr const char *kNoTypesToReadText = "Типы данных для чтения отсутствуют";
inline constexpr const char *kStopReadingText = "Остановить чтение";
inline constexpr const char *kReadInLoopText = "Читать данные в цикле";

class TVisualDeviceDataDirector
{
public:
    using StopFlag = std::atomic<std::uint8_t>;

    // How long a stop waits for the cyclic reader.
    static constexpr unsigned kStopTimeoutMs = 1400;
    // The rows are rebuilt this long after the last change of the type choice.
    static constexpr std::int32_t kRowRebuildDelayMs = 200;

    TVisualDeviceDataDirector();
    // Stops the readers and waits until their workers have left.
    virtual ~TVisualDeviceDataDirector();
    TVisualDeviceDataDirector(const TVisualDeviceDataDirector &) = delete;
    TVisualDeviceDataDirector &operator=(const TVisualDeviceDataDirector &) = delete;

    // ---- Binding ----

    void BindTree(TCheckTree *tree);
    virtual void SetDataGrid(TStringGrid *grid);
    // Null removes the sporadic grid.
    virtual void SetSporadicGrid(TStringGrid *grid);
    virtual void SetSporadicGridHeader();
    virtual void SetDataGridHeader();
    void ResetDataGrid();
    void ResetSporadicGrid();
    virtual void ResetDataColumns();

    // ---- Selection ----

    void ClearSelection();
    virtual void SelectSingleDevice(int index);
    virtual bool AddDevice(int index);
    bool RemoveDevice(int index);
    virtual bool AddNodeType(int item, std::vector<std::uint64_t> &list);
    virtual bool RemoveNodeType(int item, std::vector<std::uint64_t> &list);
    std::uint64_t GetItemTypeId(int item) const;
    // A check change of the tree's item at this absolute index.
    void OnNodeChange(int item);
    void OnSporadicNodeChange(int item);
    virtual void CheckAll(bool checked);
    void ResetTypes();
    virtual bool NoSelectedTypes() const { return SelectedTypes.empty(); }
    virtual bool NoSelectedDevices() const { return SelectedDevices.empty(); }
    virtual bool IsSelectionTimerRunning() const { return SelectionTimer.IsRunning(); }

    // ---- Trees ----

    virtual bool FillDeviceTree();
    virtual bool CollectTypes();
    virtual bool FillTypeTree();
    virtual bool AddAllTypeNodes();
    virtual bool AddTypeNode(std::uint64_t typeKey);
    virtual bool AddGroupNode(const TDesciptionVisualGroup &group, QTreeWidgetItem *&node);
    virtual bool AddDeviceRootNode(const std::string &text, int index);
    virtual bool ClearTree();
    virtual int GetDeviceIndexByNodeIndex(int item) const;
    virtual bool GetNodeText(int item, std::string &text) const;
    virtual void GetCheckedNodes(std::vector<int> &items) const;

    // ---- Grids ----

    virtual bool GetTypeName(std::uint64_t typeKey, std::string &text) const;
    virtual void BuildDataColumns();
    virtual void BuildSporadicColumns();
    virtual void BuildDataRows();
    virtual void BuildSporadicRows();
    virtual void BuildAllSporadicRows();
    virtual bool BuildDeviceTypeList(int index);
    virtual void BuildDeviceTypeLists();
    // Fills the value cells from the read snapshot (and the sporadic grid),
    // "N/A" throughout the column of a device whose last read failed; false
    // when filling failed.
    virtual bool FillDataGridValues();
    virtual void FillSporadicGridValues();
    virtual void ClearSporadicTypeLists();
    virtual bool AddAllSporadicTypesToDevice(int index);
    virtual void AddAllSporadicTypesToDevices();
    void ClearDataColumnCells(int column);
    void ClearSporadicColumnCells(int column);

    // ---- Reading ----

    // One read of the selection on a worker while the cancel form is shown
    // and the main window disabled; "Стоп" aborts the exchange in progress.
    // Returns when the read has ended. A failed read stays in the status
    // line. False when no read ran (one of the director's is still under
    // way, or no worker could be started); the status line says why.
    bool ReadOnce();
    // false starts the loop, true stops it; views pass IsReading().
    virtual void StartStopCyclicRead(bool stop);
    bool IsReading() const { return Reading != 0; }
    // Hands a completed pass to the view on the user-interface thread and
    // waits for the fill; 1 when the cells were filled. Worker threads only.
    virtual int NotifyDataReady(const StopFlag *stopFlag);
    // One pass over the selection: 1 when stopped or when every device that
    // was read or polled answered, 0 when a device's read or sporadic poll
    // failed. The devices whose read or poll failed are kept for the fill.
    // Sporadic data are polled once per pass, after the first device that
    // was read.
    virtual std::uint8_t ReadPass(StopFlag *stopFlag);
    static int OneShotReadBody(void *director, StopFlag *stopFlag);
    static int CyclicReadBody(void *director, StopFlag *stopFlag);
    // New empty per-device type lists, filled from the selection; then the
    // rows. User-interface thread.
    void RebuildRows();
    void RequestStopAll();
    void ClearStopAll();
    // The pause between two passes ("CICLE_OPERATION_TIMEOUT").
    static void WaitCycle(StopFlag *stopFlag);
    // The status line after a device's read, with the failure's text when
    // it failed; 0 when a stop cut the error pause short.
    static std::uint8_t ReportReadResult(bool ok, StopFlag *stopFlag,
                                         const std::string &failure = kReadErrorStatusText);
    // True while a worker of the director is inside its run (or was left
    // running by a stop that timed out).
    bool IsWorkerAlive() const;
    // The selection timer's worker: rebuilds the rows on the user-interface
    // thread.
    static int OnSelectionTimer(void *director, StopFlag *stopFlag);

    // ---- Commands on the current device ----
    //
    // The parameter commands act on the listed device itself, so a changed
    // setting stays in the program; each returns a ParameterResult. The
    // fixation, password and clearing commands work through a copy of it.
    // User-interface thread; each blocks until the device has answered.

    enum ParameterResult : int
    {
        ParameterSet = 0,      // the device answers with the new setting, or nothing was changed
        ParameterLost = 1,     // the device answers neither way; its node and the device are gone
        ParameterRestored = 2, // the old setting is back and the device answers with it
    };

    virtual int SetAddress(std::uint64_t address);
    virtual int SetSpeed(std::int32_t baud);
    virtual int SetParity(std::int32_t mode);
    virtual int SetTCPIPAddress(const std::string &address, const std::string &mask);
    // 1 "FT.3", 2 "Modbus", 3 "МЭК 60870-101".
    virtual int SetProtocol(std::int32_t code);
    virtual void FixData(std::uint64_t mask);
    virtual void ChangeCounterPassword();
    virtual void ClearTSCounters();
    virtual void ClearEnergyCounters();
    virtual void ClearTULatch();
    virtual void ClearStateRegister();
    // IEC 60870-5-101 parameters of the current device, exchanged through
    // its own layer (whose writes hold the port themselves). Each failure
    // is told to the user; a getter gives 0 after a failure, or leaves its
    // out value alone. ASDU kinds: 0 to 2 sporadic, 3 to 5 periodic, each
    // as discrete, measured, counter; any other kind does nothing.
    virtual bool SetPeriodicInterval(std::uint32_t seconds);
    virtual std::uint32_t GetPeriodicInterval();
    virtual bool SetAsduType(int kind, std::uint32_t type);
    virtual std::uint32_t GetAsduType(int kind);
    virtual bool SetSporadicEnergyTime(std::uint32_t interval);
    virtual bool GetSporadicEnergyTime(std::uint32_t &interval);
    virtual bool Set2TUCount(std::uint32_t count);
    virtual bool Get2TUCount(std::uint32_t &count);
    virtual bool Set2TCCount(std::uint32_t count);
    virtual bool Get2TCCount(std::uint32_t &count);
    virtual bool Set2TUTimeout(std::int32_t channel, std::uint32_t delay);
    virtual bool Get2TUTimeout(std::int32_t channel, std::uint32_t &delay);
    // A page that reads many of these values at once holds their failure
    // messages and tells them itself once it has asked for every value. The
    // release gives the held messages in order; failures after it are shown
    // at once again.
    void HoldParameterFailures();
    std::vector<std::string> ReleaseParameterFailures();
    // The current device's tree node shows its current display name.
    virtual void RefreshCurrentDeviceNode();
    // The device window removes the current device's node and the device.
    virtual void RemoveCurrentDeviceNode();

    // ---- State (as the views and the tests see it) ----

    TCheckTree *BoundTree = nullptr;
    std::vector<std::uint64_t> AllTypes;
    std::vector<std::uint64_t> SelectedTypes;
    std::vector<std::uint64_t> ShownSporadicTypes;
    std::vector<std::uint64_t> SelectedSporadicTypes;
    zvkTClassThread OneShotThread;
    // The last one-shot read got no answer or threw.
    std::atomic<bool> OneShotFailed{false};
    zvkTClassThread CycleThread;
    TStringGrid *DataGrid = nullptr;
    TStringGrid *SporadicGrid = nullptr;
    zvkTTimer SelectionTimer;
    std::vector<zvTTreeDeviceInfo> SelectedDevices;
    zvkTDirector<TDeviceDataTypeVector> DeviceTypeLists;
    zvkTDirector<TDeviceDataTypeVector> DeviceSporadicTypeLists;
    std::uint8_t DeviceMode = 1;
    std::uint8_t Reading = 0;
    std::int32_t ExtraColumnWidth = 0;
    TDeviceCheckTreeViewFiller CheckFiller;
    // The window whose loop controls follow the loop; without one, the data
    // window found among the main window's children.
    TReadLoopView *LoopView = nullptr;
    zvkTDeviceManager ReadSnapshot;
    zvkTDeviceManager SporadicSnapshot;

protected:
    // The view's controls go back to their idle state after a loop ended:
    // the base sets those of the data window. User-interface thread.
    virtual void ShowLoopIdle();
    // The view's controls show a running loop.
    virtual void ShowLoopRunning();
    // Copies the chosen global devices into the snapshots the read uses and
    // forgets the failed reads of the last pass; false when a worker still
    // uses the snapshots. User-interface thread.
    bool RefreshSnapshots(bool withSporadic);
    // The devices (global indexes) whose read, and whose sporadic poll,
    // failed in the last pass, and what the first failed read was told with
    // (empty: the failure's text alone).
    void SetFailedReads(std::vector<int> reads, std::vector<int> sporadicPolls, std::string firstFailure = {});
    bool ReadFailed(int deviceIndex) const;
    bool SporadicPollFailed(int deviceIndex) const;
    // The sporadic step of a pass, when the view has a sporadic grid: the
    // devices whose poll failed, told in the status line as a failed read is.
    std::vector<int> PollSporadicData(StopFlag *stopFlag);
    // The loop's exception handling, on the user-interface thread: controls
    // idle, the message, the value grid reset.
    void EndLoopAfterException(const std::string &message);
    // Queues a call on the user-interface thread that runs only while the
    // director still exists.
    void PostToView(std::function<void()> call);

    // Whether the view has a sporadic grid; read by the workers.
    std::atomic<bool> hasSporadicGrid_{false};
    // What a run reads, copied from the selection on the user-interface
    // thread before the run starts and left alone while it runs.
    std::vector<zvTTreeDeviceInfo> runDevices_;
    std::vector<std::vector<std::uint64_t>> runTypeLists_;

private:
    // One exchange on the current device's layer; false, with the failed
    // text and what the device answered told or held, when there is no such
    // layer, the layer refuses or the exchange throws.
    bool OnCurrentLayer(const std::function<bool(zvkTApplicationLayer &)> &exchange, const char *failedText);
    // The device clone of a snapshot at a selection index; null when the
    // index lies outside it.
    static zvkTDevice *SnapshotDevice(const zvkTDeviceManager &snapshot, int index);
    void LabelRows(TStringGrid &grid, const std::vector<std::uint64_t> &types);
    void ClearRow(TStringGrid &grid, int row);
    void WaitForWorkers();

    // Written by the worker at the end of a pass, read by the fill.
    mutable std::mutex failedReadsMutex_;
    std::vector<int> failedReads_;
    std::vector<int> failedSporadicPolls_;
    std::string firstFailure_;
    // Set while a page holds the failures of the IEC parameter exchanges.
    std::optional<std::vector<std::string>> heldParameterFailures_;
    // Lets calls queued for the view see that the director is gone.
    std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};
