/*
 * Shows a device's journals in a grid: the combo box lists the journal names of the current
 * device, and choosing a journal, reading it, reading its header information, clearing it and
 * changing its password each run their device exchange through RunOnWorker. That exchange works
 * against a snapshot of the device list that RefreshDeviceCopies takes. The worker only fills
 * locals or layer state, and the grid is filled on the user-interface thread once the worker has
 * ended. SelectJournal sets JournalKind, CanClear and ClearNeedsPassword, which the read, clear
 * and export paths then reuse. Journal names are always looked up in the live device manager, not
 * in the snapshot.
 */
#include "frames/pages/common_jornal_frame.h"

#include "common/long_operation.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/port_lock.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/control_images.h"
#include "frames/data/reader_shutdown.h"
#include "frames/widgets/string_grid.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/report_tools.h"
#include "shell/shell_dialogs.h"

#include <QComboBox>
#include <QFont>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// kReadingText is the busy text the cancel form shows while a journal is selected, read or its
// header is read; clearing and the password change pass null to get the default text instead.
constexpr const char *kReadingText = "Чтение журналов";
constexpr const char *kPrepareFailed = "Не могу подготовить журнал к просмотру?";
constexpr const char *kNoPortAccess = "Не могу получить доступ к порту";
constexpr const char *kReadFailed = "Ошибка чтения журнала";
constexpr const char *kInfoReadFailed = "Ошибка чтения информации о журнале";
constexpr const char *kClearQuestion = "Вы уверены что хотите очистить журнал?";
constexpr const char *kClearFailed = "Не могу очистить журнал";
constexpr const char *kPasswordChangeFailed = "Не могу сменить пароль";
// How long a failed read stays in the status pane before the ready status.
constexpr std::uint32_t kErrorStatusMs = 800;

// Converts the stored signed kind to the unsigned 64-bit kind the layer calls take.
// FindJournalKind only stores kinds up to INT32_MAX, so a kind found there comes back unchanged.
std::uint64_t LayerKind(const TfrmTCommonJornalFrame::TJournalKind &kind)
{
    return static_cast<std::uint64_t>(kind.Kind);
}

// The journal names and the password flag come from the current device of
// the global manager itself, not from a snapshot.
zvkTApplicationLayer *CurrentDeviceLayer()
{
    // Null when CurrentDevice indexes no device; callers then get no journal names and no password
    // support.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

bool CurrentDeviceSupportsJournalPassword()
{
    zvkTApplicationLayer *layer = CurrentDeviceLayer();
    // Both the password button's enabled state and ClearNeedsPassword go through this, so a device
    // without password support never leads to a password prompt.
    return layer != nullptr && layer->SupportsJournalPassword();
}

// What a port-locked exchange on the worker came to.
enum class LockedExchange { NotRun, NoPortAccess, Failed, Done };

// Runs the exchange inside the layer's port lock; an exception counts as a
// failure, and the lock is given back on every way out.
LockedExchange RunLocked(zvkTApplicationLayer &layer, std::uint32_t attempts, const std::function<bool()> &exchange)
{
    try {
        // The attempts value bounds how many tries PortLock makes for the port. A lock that is not
        // held maps to NoPortAccess, so callers can show the port message instead of the generic
        // failure.
        const PortLock lock(layer, attempts);
        if (!lock.Locked())
            return LockedExchange::NoPortAccess;
        // A false return from the exchange and a thrown exception both end as Failed; only a true
        // return gives Done.
        return exchange() ? LockedExchange::Done : LockedExchange::Failed;
    } catch (...) {
        return LockedExchange::Failed;
    }
}

} // namespace

TfrmTCommonJornalFrame::TfrmTCommonJornalFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmTCommonJornalFrame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    ReadJornalToolButton =
        AddToolButton(toolbar, "ReadJornalToolButton", "Читать журнал", MdiLargeImageList::kReadOnce);
    JornalInfoToolButton = AddToolButton(toolbar, "JornalInfoToolButton", "Читать информацию о журнале",
                                         MdiLargeImageList::kReadInfo);
    SelectJornalComboBox = new QComboBox(toolbar);
    SelectJornalComboBox->setObjectName(QStringLiteral("SelectJornalComboBox"));
    QFont comboFont = SelectJornalComboBox->font();
    comboFont.setBold(true);
    comboFont.setPixelSize(16);
    SelectJornalComboBox->setFont(comboFont);
    SelectJornalComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    toolbar->addWidget(SelectJornalComboBox);
    ClearJornalToolButton = AddToolButton(toolbar, "ClearJornalToolButton", "Очистить журнал", MdiLargeImageList::kEraseOnDevice);
    SetJornalClearPasswordToolButton = AddToolButton(toolbar, "SetJornalClearPasswordToolButton",
                                                     "Установить пароль журнала", MdiLargeImageList::kPassword);
    // The save button has no text, only its icon.
    SaveToFileButton = AddToolButton(toolbar, "SaveToFileButton", "", MdiLargeImageList::kSaveFile);
    PrintJornalToolButton =
        AddToolButton(toolbar, "PrintJornalToolButton", "Печать журнала", MdiLargeImageList::kPrint);
    layout->addWidget(toolbar);

    JornalGrid = new TStringGrid(this);
    JornalGrid->setObjectName(QStringLiteral("JornalGrid"));
    JornalGrid->SetRowSelect(true);
    JornalGrid->SetColSizing(true);
    QFont gridFont = JornalGrid->font();
    gridFont.setPixelSize(13);
    JornalGrid->setFont(gridFont);
    // The grid starts as one bare cell with no fixed row; ShowJournalColumns or
    // PrepareJournalInfoColumns give it a heading row later.
    JornalGrid->SetColCount(1);
    JornalGrid->SetRowCount(1);
    JornalGrid->SetFixedRows(0);
    JornalGrid->SetFixedCols(0);
    layout->addWidget(JornalGrid, 1);

    // The thread calls RunJob with this frame as user data; RunJob runs whatever job_ RunOnWorker
    // has stored.
    SelectThread.Callback = &TfrmTCommonJornalFrame::RunJob;
    SelectThread.UserData = this;

    // QComboBox::activated fires only on a choice by the user, so the refill and selection done in
    // code do not re-enter SelectJournal.
    ConnectHandler(SelectJornalComboBox, &QComboBox::activated, this, [this] { SelectJornalComboBoxSelect(); });
    ConnectHandler(ReadJornalToolButton, &QToolButton::clicked, this, [this] { ReadJornalToolButtonClick(); });
    ConnectHandler(JornalInfoToolButton, &QToolButton::clicked, this, [this] { JornalInfoToolButtonClick(); });
    ConnectHandler(ClearJornalToolButton, &QToolButton::clicked, this, [this] { ClearJornalToolButtonClick(); });
    ConnectHandler(SetJornalClearPasswordToolButton, &QToolButton::clicked, this,
                   [this] { SetJornalClearPasswordToolButtonClick(); });
    ConnectHandler(SaveToFileButton, &QToolButton::clicked, this, [this] { SaveToFileButtonClick(); });
    ConnectHandler(PrintJornalToolButton, &QToolButton::clicked, this, [this] { PrintJornalToolButtonClick(); });
}

TfrmTCommonJornalFrame::~TfrmTCommonJornalFrame()
{
    // The snapshot dies with the frame: a worker still inside it is made to
    // leave first.
    AskCopyToStop();
    // Order matters here: the copy device is asked to stop, the thread is stopped within
    // kStopTimeoutMs, and any run still alive is waited out. Only then is the snapshot cleared,
    // because the worker may still be using its devices.
    SelectThread.Stop(kStopTimeoutMs);
    WaitForWorker();
    DeviceCopies.Clear();
}

// ---- The worker ----

int TfrmTCommonJornalFrame::RunJob(void *user, std::atomic<std::uint8_t> *stopFlag)
{
    // With the stop flag set or no job stored, the job is skipped and jobFinished_ stays false, so
    // RunOnWorker reports failure.
    auto *frame = static_cast<TfrmTCommonJornalFrame *>(user);
    if (stopFlag->load() != 0 || !frame->job_)
        return 0;
    frame->job_();
    // Set only after the job has returned; a stop that ends the run earlier leaves it false.
    frame->jobFinished_ = true;
    return 0;
}

void TfrmTCommonJornalFrame::AskCopyToStop()
{
    // The stop request goes to the snapshot device, the one the worker talks to; with no snapshot
    // device nothing is asked.
    if (zvkTDevice *device = CopyDevice())
        device->RequestStop();
}

void TfrmTCommonJornalFrame::WaitForWorker()
{
    // The first lambda says whether a run is still inside the thread or left behind alive. The
    // second one is what WaitUntilReadersLeave is given to urge it out: a stop request to the copy
    // device and the thread's stop flag.
    WaitUntilReadersLeave([this] { return SelectThread.IsInsideRun() || SelectThread.IsAbandonedRunAlive(); },
                          [this] {
                              AskCopyToStop();
                              *SelectThread.StopFlag() = 1;
                          },
                          "TfrmTCommonJornalFrame");
}

bool TfrmTCommonJornalFrame::RunOnWorker(const char *busyText, std::function<void()> job)
{
    // A previous run must be gone before job_ and jobFinished_ are overwritten, since RunJob reads
    // and writes them from the worker.
    WaitForWorker();
    // A stop asked for an earlier exchange must not end this one.
    if (zvkTDevice *device = CopyDevice())
        device->ClearStop();
    job_ = std::move(job);
    jobFinished_ = false;
    // A null busyText becomes nullopt, which leaves the cancel form with its default text.
    const std::optional<std::string> text =
        busyText != nullptr ? std::optional<std::string>(busyText) : std::nullopt;
    // The last lambda is the cancel action, and it stops the device exchange of the copy device.
    const bool started =
        RunWorkerWithCancelForm(SelectThread, false, kStopTimeoutMs, 20, text, [this] { AskCopyToStop(); });
    // The job may use the caller's results: it has ended before they go.
    WaitForWorker();
    // Dropping the job also drops its captured references to the caller's locals.
    job_ = nullptr;
    // If the user stops and the run ends before the job returns, started is true but jobFinished_
    // is false, so the result is false.
    return started && jobFinished_;
}

// ---- Snapshot and lookups ----

void TfrmTCommonJornalFrame::RefreshDeviceCopies()
{
    // CopyTo overwrites the devices a running job may hold, so any worker must have left first.
    WaitForWorker();
    GlobalDeviceManager.CopyTo(DeviceCopies);
    // copyIndex_ is fixed at snapshot time: a later change of CurrentDevice does not redirect
    // CopyDevice until the next refresh.
    copyIndex_ = CurrentDevice;
}

zvkTDevice *TfrmTCommonJornalFrame::CopyDevice() const
{
    return DeviceCopies.GetDevice(copyIndex_);
}

zvkTApplicationLayer *TfrmTCommonJornalFrame::CopyLayer() const
{
    zvkTDevice *device = CopyDevice();
    return device ? device->GetApplicationLayer() : nullptr;
}

TfrmTCommonJornalFrame::TJournalKind TfrmTCommonJornalFrame::FindJournalKind() const
{
    // Kind stays -1 when there is no layer, no item is selected, or no name matches; SubId stays
    // 0.
    TJournalKind found;
    zvkTApplicationLayer *layer = CurrentDeviceLayer();
    if (layer == nullptr)
        return found;
    const std::string wanted = SelectJornalComboBox->currentText().toStdString();
    std::vector<std::uint64_t> kinds;
    layer->GetJournalKinds(kinds);
    for (const std::uint64_t kind : kinds) {
        std::string name;
        // Sub id 0 is the same argument FillJournalList uses, so the names compared are the ones
        // the combo box shows.
        layer->GetJournalName(kind, 0, name);
        // The first kind with the wanted name wins, so a duplicated name always resolves to the
        // earlier kind. Kinds above INT32_MAX are passed over because Kind is 32-bit.
        if (name == wanted && kind <= static_cast<std::uint64_t>(INT32_MAX)) {
            found.Kind = static_cast<std::int32_t>(kind);
            return found;
        }
    }
    return found;
}

// ---- The list and the selection ----

void TfrmTCommonJornalFrame::FillJournalList()
{
    // Blocks the combo box's signals for the whole refill, so the clear and addItem calls notify
    // no connected slot.
    const QSignalBlocker blocker(SelectJornalComboBox);
    SelectJornalComboBox->clear();
    zvkTApplicationLayer *layer = CurrentDeviceLayer();
    // Without a device the list stays empty, and FindJournalKind then finds nothing.
    if (layer == nullptr)
        return;
    std::vector<std::uint64_t> kinds;
    layer->GetJournalKinds(kinds);
    for (const std::uint64_t kind : kinds) {
        std::string name;
        layer->GetJournalName(kind, 0, name);
        SelectJornalComboBox->addItem(QString::fromStdString(name));
    }
}

void TfrmTCommonJornalFrame::ShowJournals()
{
    // The grid is blanked before the new list is filled, so rows of the previous device do not
    // stay under a new journal name.
    ClearJournalGrid();
    FillJournalList();
    // The first journal is picked only when the refill left nothing selected, with signals blocked
    // because SelectJournal is called directly below.
    if (SelectJornalComboBox->currentIndex() < 0 && SelectJornalComboBox->count() > 0) {
        const QSignalBlocker blocker(SelectJornalComboBox);
        SelectJornalComboBox->setCurrentIndex(0);
    }
    SetJornalClearPasswordToolButton->setEnabled(CurrentDeviceSupportsJournalPassword());
    SelectJournal();
}

void TfrmTCommonJornalFrame::SelectJornalComboBoxSelect()
{
    SelectJournal();
}

void TfrmTCommonJornalFrame::SelectJournal()
{
    // Commands stay off for the whole exchange, so no second exchange can start while the cancel
    // form runs.
    EnableCommands(false);
    JournalKind = FindJournalKind();
    RefreshDeviceCopies();
    // Reset before any exit, so a failed or skipped selection leaves the clear button disabled
    // when EnableCommands(true) runs.
    CanClear = false;
    ClearNeedsPassword = false;
    zvkTApplicationLayer *layer = CopyLayer();
    // Kind < 0 means the combo text matched no journal of the live device.
    if (layer == nullptr || JournalKind.Kind < 0) {
        ClearJournalGrid();
        EnableCommands(true);
        return;
    }
    TJournalColumns columns;
    bool canClear = false;
    bool needsPassword = false;
    // The worker writes only these locals and the layer; the grid and the flags are set below,
    // after RunOnWorker has waited for the run to end.
    const bool done = RunOnWorker(kReadingText, [&, layer] {
        columns = PrepareJournalColumns(*layer);
        canClear = layer->CanClearJournal(LayerKind(JournalKind));
        needsPassword = layer->JournalClearNeedsPassword(LayerKind(JournalKind));
    });
    if (done) {
        ShowJournalColumns(columns);
        CanClear = canClear;
        // Both must hold. For example, a journal that asks for a password on a device without
        // password support clears without a prompt.
        ClearNeedsPassword = needsPassword && CurrentDeviceSupportsJournalPassword();
    } else {
        // Also taken after a stop, so the grid never shows columns of a preparation that did not
        // finish.
        ClearJournalGrid();
    }
    EnableCommands(true);
}

TfrmTCommonJornalFrame::TJournalColumns TfrmTCommonJornalFrame::PrepareJournalColumns(
    zvkTApplicationLayer &layer) const
{
    TJournalColumns columns;
    // The result is kept rather than acted on, because a message box may only be shown later on
    // the user-interface thread.
    columns.PrepareResult = layer.PrepareJournal(LayerKind(JournalKind), JournalKind.SubId);
    // A count of zero or less leaves Captions empty, and ShowJournalColumns then blanks the grid.
    const std::int32_t count = layer.GetJournalColumnCount(LayerKind(JournalKind), JournalKind.SubId);
    for (std::int32_t c = 0; c < count; ++c) {
        std::string caption;
        layer.GetJournalColumnCaption(LayerKind(JournalKind), JournalKind.SubId, c, caption);
        columns.Captions.push_back(caption);
    }
    return columns;
}

void TfrmTCommonJornalFrame::ShowJournalColumns(const TJournalColumns &columns)
{
    // A failed preparation is reported but does not stop the captions it did deliver from being
    // shown.
    if (columns.PrepareResult != 0)
        ShowMessageBox(kPrepareFailed, kCaptionError);
    if (columns.Captions.empty()) {
        ClearJournalGrid();
        return;
    }
    // Column 0 is the record number. For example, three captions give four columns: "№" and the
    // three headings in fixed row 0, plus one blank data row.
    const int count = static_cast<int>(columns.Captions.size());
    // Cell texts are cleared before resizing, so shrinking and regrowing the grid does not bring
    // old texts back.
    JornalGrid->clearContents();
    JornalGrid->SetColCount(count + 1);
    JornalGrid->SetRowCount(2);
    JornalGrid->SetFixedRows(1);
    JornalGrid->SetFixedCols(0);
    JornalGrid->SetCell(0, 0, " № ");
    for (int c = 0; c < count; ++c)
        JornalGrid->SetCell(c + 1, 0, columns.Captions[static_cast<std::size_t>(c)]);
    // A width left from another journal or from the information view would
    // keep "№" wide while a value column is cut.
    FitGridColumnsToTexts(*JornalGrid);
}

void TfrmTCommonJornalFrame::ClearJournalGrid()
{
    // Keeps the current columns and their headings but truncates to one blank data row, dropping
    // any records.
    JornalGrid->SetRowCount(2);
    JornalGrid->SetFixedRows(1);
    JornalGrid->SetFixedCols(0);
    for (int c = 0; c < JornalGrid->ColCount(); ++c)
        JornalGrid->SetCell(c, 1, "");
}

void TfrmTCommonJornalFrame::EnableCommands(bool enabled)
{
    SelectJornalComboBox->setEnabled(enabled);
    ReadJornalToolButton->setEnabled(enabled);
    JornalInfoToolButton->setEnabled(enabled);
    // Clearing also needs CanClear from the last selection. The password, save and print buttons
    // are never changed here.
    ClearJornalToolButton->setEnabled(enabled && CanClear);
}

// ---- Reading ----

void TfrmTCommonJornalFrame::ReadJornalToolButtonClick()
{
    EnableCommands(false);
    // Each read takes a fresh snapshot, so it reaches the device that is current now, not the one
    // current at selection.
    RefreshDeviceCopies();
    zvkTApplicationLayer *layer = CopyLayer();
    zvkTDevice *device = CopyDevice();
    if (layer == nullptr || JournalKind.Kind < 0) {
        ClearJournalGrid();
        EnableCommands(true);
        return;
    }
    TJournalColumns columns;
    LockedExchange read = LockedExchange::NotRun;
    const bool finished = RunOnWorker(kReadingText, [&, layer, device] {
        columns = PrepareJournalColumns(*layer);
        const std::uint64_t kind = LayerKind(JournalKind);
        // The layout comes from the layer and goes into the journal request with the kind.
        const int journalLayout = layer->GetJournalLayout(kind, JournalKind.SubId);
        // The header read that queues the journal and the record reads
        // share one hold of the port.
        read = RunLocked(*layer, kLockAttempts, [&] {
            // ExecuteRequests runs only when AddJournalRequest managed to queue the request.
            return device->AddJournalRequest(static_cast<std::uint32_t>(kind), journalLayout) &&
                   device->ExecuteRequests();
        });
    });
    // Shown in every outcome. A run that never started leaves columns empty, which blanks the
    // grid.
    ShowJournalColumns(columns);
    // NoPortAccess gets a message box. Failed, a stop before the job ended, or a worker that never
    // started only get a status-pane error for kErrorStatusMs, after which the ready status is
    // restored.
    if (finished && read == LockedExchange::Done) {
        FillJournalGrid(*layer);
    } else if (finished && read == LockedExchange::NoPortAccess) {
        ShowMessageBox(kNoPortAccess, kCaptionError);
    } else {
        ShowMainErrorStatus(kReadFailed);
        WaitPumpingMessages(kErrorStatusMs, 1);
        ShowMainReadyStatus(true);
    }
    EnableCommands(true);
}

// Runs on the user-interface thread after the worker has ended, reading what the exchange left in
// the layer.
void TfrmTCommonJornalFrame::FillJournalGrid(zvkTApplicationLayer &layer)
{
    const std::uint64_t kind = LayerKind(JournalKind);
    const std::uint32_t records = layer.GetJournalRecordCount(kind);
    const std::int32_t columns = layer.GetJournalColumnCount(kind, JournalKind.SubId);
    // Zero records keep the header-only view that ShowJournalColumns set up.
    if (records == 0 || columns <= 0)
        return;
    JornalGrid->SetFixedRows(1);
    JornalGrid->SetFixedCols(0);
    JornalGrid->SetColCount(columns + 1);
    // For example, 5 records give 6 rows: the heading and records 1 to 5, numbered in column 0.
    // Each cell is asked for by column c and record r.
    JornalGrid->SetRowCount(static_cast<int>(records) + 1);
    for (std::uint32_t r = 0; r < records; ++r) {
        const int row = static_cast<int>(r) + 1;
        JornalGrid->SetCell(0, row, std::to_string(r + 1));
        for (std::int32_t c = 0; c < columns; ++c) {
            std::string text;
            layer.GetJournalCellText(kind, JournalKind.SubId, c, r, text);
            JornalGrid->SetCell(c + 1, row, text);
        }
    }
    // The values, not only the headings: a frequency is wider than its word.
    FitGridColumnsToTexts(*JornalGrid);
}

// ---- Header information ----

void TfrmTCommonJornalFrame::JornalInfoToolButtonClick()
{
    EnableCommands(false);
    RefreshDeviceCopies();
    zvkTApplicationLayer *layer = CopyLayer();
    if (layer == nullptr || JournalKind.Kind < 0) {
        ClearJournalGrid();
        EnableCommands(true);
        return;
    }
    // The headings are set on the user-interface thread before the exchange, so a failed read
    // still leaves them above an empty value row.
    PrepareJournalInfoColumns(*layer);
    // Built before the exchange so that it spans it; Told gives the text shown when the read
    // fails.
    const LinkFailureWatch watch(*layer);
    std::int64_t header = -1;
    // The header read opens and closes the connection by itself.
    const bool finished = RunOnWorker(kReadingText, [&, layer] {
        try {
            // -1 is the failure value, and an exception is folded into it; no port lock is taken
            // here.
            header = layer->ReadJournalHeader(LayerKind(JournalKind), nullptr);
        } catch (...) {
            header = -1;
        }
    });
    if (finished && header != -1) {
        FillJournalInfoGrid(*layer);
    } else {
        // The error stays in the status pane.
        ShowMainErrorStatus(watch.Told(kInfoReadFailed));
        WaitPumpingMessages(kErrorStatusMs, 1);
    }
    EnableCommands(true);
}

void TfrmTCommonJornalFrame::PrepareJournalInfoColumns(zvkTApplicationLayer &layer)
{
    // One column per information item and no "№" column, unlike the journal view; with no items
    // the grid is only blanked.
    const std::int32_t count = layer.GetJournalInfoCount();
    if (count <= 0) {
        ClearJournalGrid();
        return;
    }
    JornalGrid->clearContents();
    JornalGrid->SetColCount(count);
    JornalGrid->SetRowCount(2);
    JornalGrid->SetFixedRows(1);
    JornalGrid->SetFixedCols(0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string caption;
        layer.GetJournalInfoCaption(LayerKind(JournalKind), JournalKind.SubId, i, caption);
        JornalGrid->SetCell(i, 0, caption);
    }
    AutoSizeGridColumns(*JornalGrid, true, 0);
}

void TfrmTCommonJornalFrame::FillJournalInfoGrid(zvkTApplicationLayer &layer)
{
    // Values go into row 1 under the headings that PrepareJournalInfoColumns wrote, using the same
    // item indexes.
    const std::int32_t count = layer.GetJournalInfoCount();
    for (std::int32_t i = 0; i < count; ++i) {
        std::string value;
        layer.GetJournalInfoValue(LayerKind(JournalKind), JournalKind.SubId, i, value);
        JornalGrid->SetCell(i, 1, value);
    }
}

// ---- Clearing and the password ----

void TfrmTCommonJornalFrame::ClearJornalToolButtonClick()
{
    // Anything but Ok, including closing the box, leaves the journal alone.
    if (ShowMessageBox(kClearQuestion, kCaptionMessage, MessageBoxButtons::OkCancel) != MessageBoxResult::Ok)
        return;
    // The grid is blanked only when the device confirmed the clear.
    if (ClearDeviceJournal())
        ClearJournalGrid();
}

bool TfrmTCommonJornalFrame::ClearDeviceJournal()
{
    // Uses the snapshot from the last selection or read; no new snapshot is taken here.
    zvkTApplicationLayer *layer = CopyLayer();
    // A journal its header does not let us clear is never asked to.
    if (layer == nullptr || JournalKind.Kind < 0 || !CanClear) {
        ShowMessageBox(kClearFailed, kCaptionError);
        return false;
    }
    DevicePassword password;
    // Cancelling the password prompt returns false without an error message.
    if (ClearNeedsPassword && !AskDevicePassword(password))
        return false;
    EnableCommands(false);
    const LinkFailureWatch watch(*layer);
    LockedExchange cleared = LockedExchange::NotRun;
    const bool finished = RunOnWorker(nullptr, [&, layer] {
        cleared = RunLocked(*layer, kLockAttempts,
                            [&] { return layer->ClearJournal(LayerKind(JournalKind), password); });
    });
    // Reset only after RunOnWorker has waited for the worker, so the job no longer reads the
    // password.
    password.reset();
    EnableCommands(true);
    // A port that could not be locked gets its own message; any other failure gets the watch's
    // text.
    if (finished && cleared == LockedExchange::NoPortAccess) {
        ShowMessageBox(kNoPortAccess, kCaptionError);
        return false;
    }
    if (!finished || cleared != LockedExchange::Done) {
        ShowMessageBox(watch.Told(kClearFailed), kCaptionError);
        return false;
    }
    return true;
}

void TfrmTCommonJornalFrame::SetJornalClearPasswordToolButtonClick()
{
    // Filled only by the entry dialog; a cancelled entry returns before they are used.
    std::uint32_t oldPassword = 0;
    std::uint32_t newPassword = 0;
    const PasswordEntry entry = AskDevicePasswordChangeEntry(oldPassword, newPassword);
    if (entry == PasswordEntry::Cancelled)
        return;
    zvkTApplicationLayer *layer = CopyLayer();
    // An entry that is not a valid password, or a missing snapshot layer, fails before any
    // exchange starts.
    if (entry == PasswordEntry::NotAPassword || layer == nullptr) {
        ShowMessageBox(kPasswordChangeFailed, kCaptionError);
        return;
    }
    EnableCommands(false);
    const LinkFailureWatch watch(*layer);
    LockedExchange changed = LockedExchange::NotRun;
    const bool finished = RunOnWorker(nullptr, [&, layer] {
        changed = RunLocked(*layer, kLockAttempts,
                            [&] { return layer->ChangeJournalPassword(oldPassword, newPassword); });
    });
    // Zeroed once the worker has ended, so the passwords do not outlive the exchange in these
    // locals.
    oldPassword = newPassword = 0;
    EnableCommands(true);
    // The port failure gets its own message; any other unfinished or failed change gets the
    // watch's text.
    if (finished && changed == LockedExchange::NoPortAccess)
        ShowMessageBox(kNoPortAccess, kCaptionError);
    else if (!finished || changed != LockedExchange::Done)
        ShowMessageBox(watch.Told(kPasswordChangeFailed), kCaptionError);
}

// ---- Export ----

void TfrmTCommonJornalFrame::SaveToFileButtonClick()
{
    ExportJournal(0);
}

void TfrmTCommonJornalFrame::PrintJornalToolButtonClick()
{
    ExportJournal(1);
}

void TfrmTCommonJornalFrame::ExportJournal(int outputMode)
{
    TTools *tools = GlobalTools();
    // Without the global report tool there is nothing to write to, and the call does nothing.
    if (tools == nullptr)
        return;
    tools->Clear();
    std::string name;
    if (zvkTApplicationLayer *layer = CurrentDeviceLayer())
        layer->GetJournalName(LayerKind(JournalKind), 0, name);
    tools->AddLine(name);
    tools->AddLine(" ");
    // Every grid row is written, the heading row included, with each cell trimmed and followed by
    // ';'. For example, cells " 1 " and "ab" give "1;ab;".
    for (int r = 0; r < JornalGrid->RowCount(); ++r) {
        std::string line;
        for (int c = 0; c < JornalGrid->ColCount(); ++c)
            line += JornalGrid->CellText(c, r).trimmed().toStdString() + ";";
        tools->AddLine(line);
    }
    tools->AddLine(" ");
    tools->Output(outputMode);
}
