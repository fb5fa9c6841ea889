/*
 * Drives the phase page of a device frame. StartStopCyclicRead copies the frame's device into
 * Snapshot and starts CycleThread. Each CyclicReadBody pass queues every key of PhaseTypes on the
 * copy, runs the exchange, reports the result and asks the frame, on the user-interface thread, to
 * show the pass. RefreshPhaseView then writes each value's text into the cell PlaceOf gives it,
 * lets FillPhase draw the vector diagram and puts the diagram's angles into the precise grid. A
 * stop, an exception in the worker and destruction all end the loop through the device's stop
 * request and the thread's stop flag; the destructor also waits until the worker has left, because
 * it reads Snapshot.
 */
#include "frames/data/phase_director.h"

#include "common/time_routines.h"
#include "common/ui_services.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/data/device_clone.h"
#include "frames/data/diagram_frame.h"
#include "frames/data/reader_shutdown.h"
#include "frames/widgets/string_grid.h"
#include "frames/data/visual_device_data_director.h"
#include "shell/exception_boundary.h"
#include "shell/ui_thread_call.h"

#include <cmath>
#include <limits>


namespace {

// The cell of one list position: which of the three grids, and its column and row there. Grid -1
// means the position has no cell.
struct CellPlace
{
    int Grid; // 0 instantaneous, 1 integrated, 2 precise, -1 none
    int Column;
    int Row;
};

// Where each list position is shown.
CellPlace PlaceOf(std::size_t position)
{
    // A run of consecutive list positions shown down one column of one grid, starting at row 1.
    struct Run
    {
        std::size_t First;
        std::size_t Count;
        int Grid;
        int Column;
    };
    // The runs cover positions 0 to 78; positions 79 and 80, the last two keys of PhaseTypeList,
    // fall in no run and get no cell. The integrated grid repeats the layout of columns 1 to 6 of
    // the instantaneous grid. The precise grid's runs start at column 3 because RefreshPhaseView
    // writes its angles into columns 1 and 2.
    static constexpr Run runs[] = {
        {0, 3, 0, 1},   {3, 3, 0, 2},   {6, 3, 0, 3},   {9, 4, 0, 4},   {13, 4, 0, 5},  {17, 4, 0, 6},
        {21, 1, 0, 7},  {22, 3, 1, 1},  {25, 3, 1, 2},  {28, 3, 1, 3},  {31, 4, 1, 4},  {35, 4, 1, 5},
        {39, 4, 1, 6},  {43, 3, 2, 3},  {46, 3, 2, 4},  {49, 3, 2, 5},  {52, 3, 2, 6},  {55, 3, 2, 7},
        {58, 3, 2, 8},  {61, 3, 2, 9},  {64, 3, 2, 10}, {67, 3, 2, 11}, {70, 3, 2, 12}, {73, 3, 2, 13},
        {76, 3, 2, 14},
    };
    // A linear scan; the row is the offset into the run plus one, so row 0 stays the heading.
    // Example: position 24 lies in {22, 3, 1, 1} and gives grid 1, column 1, row 24 - 22 + 1 = 3.
    for (const Run &run : runs)
        if (position >= run.First && position < run.First + run.Count)
            return {run.Grid, run.Column, static_cast<int>(position - run.First) + 1};
    return {-1, 0, 0};
}

// The shape of one grid. The counts include the fixed heading row and label column, so Rows is one
// more than the RowLabels count and Columns one more than the ColumnHeaders count.
struct GridFormat
{
    int Rows;
    int Columns;
    std::vector<const char *> RowLabels;
    std::vector<const char *> ColumnHeaders;
};

// grid must be 0, 1 or 2, in the order FormatGrids and FillPhaseCell use; the index is not
// checked.
const GridFormat &FormatOf(int grid)
{
    static const GridFormat formats[3] = {
        {5, 8, {"A", "B", "C", "Sum"}, {"I,A", "U,В", "Ul,В", "Pa,Вт", "Pr,Вар", "S,В*А", "Freq"}},
        {5, 7, {"A", "B", "C", "Sum"}, {"I,A", "U,В", "Ul,В", "Pa,Вт", "Pr,Вар", "S,В*А"}},
        {4,
         15,
         {"A", "B", "C"},
         {"Угол UI,Град.", "Угол UU,Град.", "FastI,A", "FastU,В", "FastUl,В", "FastPa,Вт", "FastPr,Вар", "FastS,В*A",
          "IntgrI,A", "IntgrU,В", "IntgrUl,В", "IntgrPa,Вт", "IntgrPr,Вар", "IntgrS,В*А"}},
    };
    return formats[grid];
}

} // namespace

// List order is the position order that PlaceOf maps to cells, so moving a key moves its value to
// another cell. The list holds 81 keys, as kPhaseTypeCount states.
const std::vector<std::uint64_t> &TVisualPhaseDataDirector::PhaseTypeList()
{
    static const std::vector<std::uint64_t> types = {
        1,   2,   3,   4,   5,   6,   57,  58,  59,  8,   9,   10,  7,   12,  13,  14,  11,  16,  17,  18,  15,
        45,  19,  20,  21,  22,  23,  24,  64,  65,  66,  26,  27,  28,  25,  30,  31,  32,  29,  34,  35,  36,
        33,  201, 202, 203, 204, 205, 206, 237, 238, 239, 208, 209, 210, 212, 213, 214, 216, 217, 218, 219, 220,
        221, 222, 223, 224, 242, 258, 243, 226, 227, 228, 230, 231, 232, 234, 235, 236, 246, 248,
    };
    return types;
}

// Each director copies the static list once into PhaseTypes, which the worker walks on every pass.
TVisualPhaseDataDirector::TVisualPhaseDataDirector() : PhaseTypes(PhaseTypeList()) {}

// The device's stop request comes first, then the thread gets kStopTimeoutMs to finish. If a run
// outlives that, WaitUntilReadersLeave repeats the request and forces the flag to 1 until
// IsWorkerAlive turns false, because the worker still reads Snapshot, which dies with this object.
TVisualPhaseDataDirector::~TVisualPhaseDataDirector()
{
    if (zvkTDevice *device = SnapshotDevice())
        device->RequestStop();
    CycleThread.Stop(kStopTimeoutMs);
    WaitUntilReadersLeave([this] { return IsWorkerAlive(); },
                          [this] {
                              if (zvkTDevice *device = SnapshotDevice())
                                  device->RequestStop();
                              *CycleThread.StopFlag() = 1;
                          },
                          "TVisualPhaseDataDirector");
}

// A run that a timed-out Stop abandoned counts as alive too, since it may still be inside
// CyclicReadBody using Snapshot.
bool TVisualPhaseDataDirector::IsWorkerAlive() const
{
    return CycleThread.IsInsideRun() || CycleThread.IsAbandonedRunAlive();
}

// Looks up the index fixed at the loop's start in the copy, not in the global manager. A device
// without an application layer counts as none, so callers may dereference GetApplicationLayer on
// any non-null result.
zvkTDevice *TVisualPhaseDataDirector::SnapshotDevice() const
{
    zvkTDevice *device = Snapshot.DeviceAt(deviceIndex_);
    return device && device->GetApplicationLayer() ? device : nullptr;
}

// The copy counts as precise when it describes type 201 with sub id 0; FillPhase uses this to
// choose which ids feed the diagram.
bool TVisualPhaseDataDirector::IsPrecise() const
{
    const zvkTDevice *device = SnapshotDevice();
    return device && device->GetApplicationLayer()->HasDataType(201, 0);
}

// Any of the three may be null; FormatGrids and FillPhaseCell skip null grids.
void TVisualPhaseDataDirector::SetGrids(TStringGrid *fast, TStringGrid *integrated, TStringGrid *precise)
{
    FastGrid = fast;
    IntgrGrid = integrated;
    AccuracyGrid = precise;
    FormatGrids();
}

void TVisualPhaseDataDirector::FormatGrids()
{
    // Index g matches the Grid numbers of PlaceOf and the entries of FormatOf.
    TStringGrid *grids[3] = {FastGrid, IntgrGrid, AccuracyGrid};
    for (int g = 0; g < 3; ++g) {
        TStringGrid *grid = grids[g];
        if (!grid)
            continue;
        const GridFormat &format = FormatOf(g);
        // The row count goes down to 2 before the first row and column are fixed, and only then to
        // the format's count.
        grid->SetRowCount(2);
        grid->SetFixedCols(1);
        grid->SetFixedRows(1);
        grid->SetRowCount(format.Rows);
        grid->SetColCount(format.Columns);
        // The value cells are emptied first; the labels and headings are written after them.
        for (int row = 1; row < grid->RowCount(); ++row)
            for (int column = 1; column < grid->ColCount(); ++column)
                grid->SetCell(column, row, "");
        // Labels start at row 1 and headings at column 1, so cell (0,0) keeps whatever it held.
        for (std::size_t r = 0; r < format.RowLabels.size(); ++r)
            grid->SetCell(0, static_cast<int>(r) + 1, format.RowLabels[r]);
        for (std::size_t c = 0; c < format.ColumnHeaders.size(); ++c)
            grid->SetCell(static_cast<int>(c) + 1, 0, format.ColumnHeaders[c]);
        // Each column starts as wide as its heading and widens to its
        // values: at the grid's default width the last columns of the first
        // grid would lie behind its scroll bar.
        AutoSizeGridColumns(*grid, true, 0);
    }
}

void TVisualPhaseDataDirector::StartStopCyclicRead(bool stop)
{
    if (stop) {
        if (zvkTDevice *device = SnapshotDevice())
            device->RequestStop();
        CycleThread.Stop(kStopTimeoutMs);
        // A worker that outlived the stop keeps its copy until the next start.
        if (!IsWorkerAlive())
            Snapshot.Clear();
        ShowLoopIdle();
        Reading = 0;
        ShowMainReadyStatus(true);
        return;
    }
    // A worker that outlived its last stop still reads the old copy.
    if (IsWorkerAlive()) {
        ReportReadNotStarted(true);
        return;
    }
    deviceIndex_ = OwnerFrame ? OwnerFrame->DeviceIndex() : -1;
    // The loop reads the frame's device only; the others are not copied.
    CopyListedDevices({deviceIndex_}, Snapshot);
    // Clears any stop request the fresh copy carries, so its exchanges can run.
    if (zvkTDevice *device = SnapshotDevice())
        device->ClearStop();
    Reading = 1;
    if (OwnerFrame)
        OwnerFrame->ShowPhaseLoop(true);
    if (FastGrid)
        FastGrid->setFocus();
    // Both are set before Start, because the thread calls CyclicReadBody with this director as its
    // user pointer.
    CycleThread.Callback = &TVisualPhaseDataDirector::CyclicReadBody;
    CycleThread.UserData = this;
    // A failed start undoes the start's display changes; Snapshot keeps the copy until the next
    // stop or start.
    if (!CycleThread.Start()) {
        ShowLoopIdle();
        Reading = 0;
        ReportReadNotStarted(false);
    }
}

void TVisualPhaseDataDirector::ShowLoopIdle()
{
    if (OwnerFrame)
        OwnerFrame->ShowPhaseLoop(false);
}

// Clearing first keeps the requests of successive passes from piling up, so each pass asks for the
// listed keys in list order.
void TVisualPhaseDataDirector::QueuePhaseTypes(zvkTDevice &device)
{
    device.ClearRequests();
    for (std::uint64_t key : PhaseTypes)
        device.AddDataType(TypeIdOfKey(key), SubIdOfKey(key));
}

// One pass of the loop; it always returns 0. The stop flag is checked after each step that may
// take time, so a stop ends the pass at the next check without showing or waiting. No pass writes
// the grids itself; that happens on the user-interface thread.
int TVisualPhaseDataDirector::CyclicReadBody(void *user, StopFlag *stopFlag)
{
    auto *director = static_cast<TVisualPhaseDataDirector *>(user);
    if (stopFlag->load() == 1)
        return 0;
    try {
        zvkTDevice *device = director->SnapshotDevice();
        // If the copy is empty or has no usable device, the pass only waits out one cycle.
        if (director->Snapshot.GetCount() == 0 || !device) {
            TVisualDeviceDataDirector::WaitCycle(stopFlag);
            return 0;
        }
        director->QueuePhaseTypes(*device);
        const bool ok = device->ExecuteRequests();
        // After the exchange any nonzero flag ends the pass, while the later checks end it only at
        // 1.
        if (stopFlag->load() != 0)
            return 0;
        TVisualDeviceDataDirector::ReportReadResult(ok, stopFlag);
        if (stopFlag->load() == 1)
            return 0;
        // Only a successful exchange is shown; a failed one is only reported.
        if (ok)
            director->NotifyPhaseReady(stopFlag);
        if (stopFlag->load() == 1)
            return 0;
        TVisualDeviceDataDirector::WaitCycle(stopFlag);
    } catch (...) {
        // Setting the flag to 1 ends the loop. The cleanup on the user-interface thread is posted,
        // not called, and runs only while lifeToken_ still lives. lifeToken_ dies with the
        // director, so the raw director pointer is used only if the director has not been
        // destroyed in the meantime.
        const std::string message = ExceptionText(std::current_exception());
        *stopFlag = 1;
        std::weak_ptr<int> alive = director->lifeToken_;
        UiThreadCall::Post([alive, director, message] {
            if (alive.lock())
                director->EndLoopAfterException(message);
        });
    }
    return 0;
}

// Runs on the user-interface thread after the worker has thrown. It puts the page back to idle and
// shows the exception's text.
void TVisualPhaseDataDirector::EndLoopAfterException(const std::string &message)
{
    ShowLoopIdle();
    ShowMainReadyStatus(true);
    Reading = 0;
    ShowExceptionMessage(message);
    // The grids start again empty; the diagram must not keep a picture of
    // values they no longer show.
    if (OwnerFrame && OwnerFrame->TDiagramUIFrame1)
        ClearPhaseView(*OwnerFrame->TDiagramUIFrame1);
    else
        FormatGrids();
}

// The worker waits while the frame's WMPhaseDataReady runs on the user-interface thread. CallFor
// also gets the stop flag; an empty result gives 0, and so does a missing frame.
int TVisualPhaseDataDirector::NotifyPhaseReady(const StopFlag *stopFlag)
{
    TCommon7702DeviceFrame *frame = OwnerFrame;
    if (!frame)
        return 0;
    return UiThreadCall::CallFor([frame] { return frame->WMPhaseDataReady(); }, stopFlag).value_or(0);
}

// Example: position 44 falls in {43, 3, 2, 3} and goes to the precise grid, column 3, row 44 - 43
// + 1 = 2.
void TVisualPhaseDataDirector::FillPhaseCell(std::size_t position, const std::string &text)
{
    const CellPlace place = PlaceOf(position);
    TStringGrid *grids[3] = {FastGrid, IntgrGrid, AccuracyGrid};
    if (place.Grid < 0 || !grids[place.Grid])
        return;
    grids[place.Grid]->SetCell(place.Column, place.Row, text);
}

// Reads the copy that the worker's passes fill. A key the copy does not describe shows
// kNotAvailableText.
void TVisualPhaseDataDirector::RefreshPhaseView(TTDiagramUIFrame &diagram)
{
    zvkTDevice *device = SnapshotDevice();
    try {
        for (std::size_t p = 0; p < PhaseTypes.size(); ++p) {
            const std::int32_t typeId = TypeIdOfKey(PhaseTypes[p]);
            const std::int32_t subId = SubIdOfKey(PhaseTypes[p]);
            std::string text = kNotAvailableText;
            if (device && device->HasDataType(typeId, subId))
                device->FormatValueAsText(typeId, subId, text);
            FillPhaseCell(p, text);
        }
    } catch (...) {
        // A refresh that fails leaves the cells as far as it got.
    }
    bool drawn = false;
    try {
        // FillPhase throws when the copy lacks one of its values, and that counts as not drawn.
        drawn = FillPhase(diagram);
    } catch (...) {
        // A device without the diagram's values: nothing to draw.
    }
    // The picture and the angles of an earlier pass, maybe of another
    // device, must not stand beside this pass's values.
    if (!drawn)
        diagram.Clear();
    // Without the precise grid the angles have nowhere to go.
    if (!AccuracyGrid)
        return;
    // Row k + 1 gets phase k's two angles from the drawer, with three decimals, in columns 1 and 2
    // below the two angle headings.
    for (int k = 0; k < 3; ++k) {
        std::string ui = kNotAvailableText;
        std::string uu = kNotAvailableText;
        // An angle the reading could not give (NaN) is not read either.
        if (drawn && !std::isnan(diagram.Drawer().UIAngles[k]))
            FormatFixed(diagram.Drawer().UIAngles[k], ui, 3);
        if (drawn && !std::isnan(diagram.Drawer().UUAngles[k]))
            FormatFixed(diagram.Drawer().UUAngles[k], uu, 3);
        AccuracyGrid->SetCell(1, k + 1, ui);
        AccuracyGrid->SetCell(2, k + 1, uu);
    }
}

void TVisualPhaseDataDirector::ClearPhaseView(TTDiagramUIFrame &diagram)
{
    FormatGrids();
    diagram.Clear();
}

// Builds a TPhase from the copy's application layer and hands it to the diagram. A value this
// reply did not deliver becomes NaN, so the diagram leaves it out. The two device angles fall back
// to 0 instead.
bool TVisualPhaseDataDirector::FillPhase(TTDiagramUIFrame &diagram)
{
    TPhase phase;
    zvkTDevice *device = SnapshotDevice();
    if (!device)
        return false;
    {
        zvkTApplicationLayer &layer = *device->GetApplicationLayer();
        // A reply may leave objects out; what the table keeps for them is
        // an earlier reading's value (or 0 before any) and is drawn as none.
        using Getter = double (zvkTApplicationLayer::*)(std::int32_t, std::int32_t);
        auto value = [&layer](Getter get, std::int32_t typeId) {
            return layer.WasDelivered(typeId, 0) ? (layer.*get)(typeId, 0) : std::numeric_limits<double>::quiet_NaN();
        };
        // Phase k reads consecutive ids from each base id. For k = 1 this branch reads current
        // 202, voltage 205, linear voltage 238 and the two powers 209 and 213, both through
        // GetPrecisePower.
        if (IsPrecise()) {
            for (int k = 0; k < 3; ++k) {
                phase.I[k] = value(&zvkTApplicationLayer::GetPreciseCurrent, 201 + k);
                phase.U[k] = value(&zvkTApplicationLayer::GetPreciseVoltage, 204 + k);
                phase.Ul[k] = value(&zvkTApplicationLayer::GetPreciseVoltage, 237 + k);
                phase.Pa[k] = value(&zvkTApplicationLayer::GetPrecisePower, 208 + k);
                phase.Pr[k] = value(&zvkTApplicationLayer::GetPrecisePower, 212 + k);
            }
            // Device angles that did not come count as not reported.
            phase.AngleUaUb = layer.WasDelivered(246, 0) ? layer.GetAngle(246, 0) : 0;
            phase.AngleUcUa = layer.WasDelivered(248, 0) ? layer.GetAngle(248, 0) : 0;
        } else {
            // For k = 0 this branch reads current 1, voltage 4, linear voltage 57 and the two
            // powers 8 and 12, all keys from the start of PhaseTypeList.
            for (int k = 0; k < 3; ++k) {
                phase.I[k] = value(&zvkTApplicationLayer::GetCurrent, 1 + k);
                phase.U[k] = value(&zvkTApplicationLayer::GetVoltage, 4 + k);
                phase.Ul[k] = value(&zvkTApplicationLayer::GetLinearVoltage, 57 + k);
                phase.Pa[k] = value(&zvkTApplicationLayer::GetPower, 8 + k);
                phase.Pr[k] = value(&zvkTApplicationLayer::GetPower, 12 + k);
            }
        }
    }
    diagram.ShowPhase(phase);
    return true;
}
