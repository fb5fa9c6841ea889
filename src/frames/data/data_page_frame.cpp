/*
 * Holds the shared part of the data-page frames. It connects the data page's buttons, pop-up
 * entries and types tree to handlers, forwards page handling to the tagged-pages helper pages_,
 * and turns each command into a call on the data director the derived frame supplies. pages_ is
 * dereferenced without a check, so the derived frame must create it before any page method runs.
 * DataPopupMeny must exist before the grid's context menu is requested.
 */
#include "frames/data/data_page_frame.h"

#include "frames/widgets/check_tree.h"
#include "frames/data/data_page_controls.h"
#include "frames/pages/set_tu_form.h"
#include "frames/widgets/string_grid.h"
#include "frames/widgets/tagged_pages.h"
#include "shell/exception_boundary.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The mask of the data-fixation command: every group of values.
constexpr std::uint64_t kFixDataMask = 15;

} // namespace

// dataDirector_ is a reference, so the director must outlive this frame.
TDataPageFrame::TDataPageFrame(QWidget *parent, TVisualDeviceDataDirector &dataDirector)
    : QWidget(parent), dataDirector_(dataDirector)
{
}

TDataPageFrame::~TDataPageFrame() = default;

// Each command's tool button and pop-up entry reach the same handler. The fixation entry goes
// through FixDataToolButtonClick, which forwards to FixDataButtonClick.
void TDataPageFrame::ConnectDataPage()
{
    ConnectHandler(GetDataToolButton, &QToolButton::clicked, this, [this] { GetDataToolButtonClick(); });
    ConnectHandler(ReadDataLoopButton, &QToolButton::clicked, this, [this] { GetDataByThreadButtonClick(); });
    ConnectHandler(ReadDataByLoop, &QAction::triggered, this, [this] { GetDataByThreadButtonClick(); });
    ConnectHandler(ToolButton3, &QToolButton::clicked, this, [this] { SetTUMenuClick(); });
    ConnectHandler(SetTUMenu, &QAction::triggered, this, [this] { SetTUMenuClick(); });
    ConnectHandler(FixDataToolButton, &QToolButton::clicked, this, [this] { FixDataButtonClick(); });
    ConnectHandler(FixData, &QAction::triggered, this, [this] { FixDataToolButtonClick(); });
    ConnectHandler(N1, &QAction::triggered, this, [this] { N1Click(); });
    ConnectHandler(N2, &QAction::triggered, this, [this] { N2Click(); });
    // The tree reports the absolute index of the changed node, and the director receives it
    // unchanged.
    ConnectHandler(DataSelectionCheckTree, &TCheckTree::StateChange, this,
                   [this](int index) { DataSelectionCheckTreeStateChange(index); });
}

void TDataPageFrame::OfferDataGridMenu(TStringGrid *grid)
{
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // DataPopupMeny is read through this when the request arrives, not when the connection is
    // made.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &at) { DataPopupMeny->popup(grid->viewport()->mapToGlobal(at)); });
}

// ---- Pages ----

void TDataPageFrame::AddMainPage(int tag, QWidget *page, const QString &caption)
{
    // Visibility is reapplied after every added page, so the new one follows the current device's
    // rules at once.
    pages_->AddMainPage(tag, page, caption);
    ApplyVisibility();
}

void TDataPageFrame::SetPageLoader(int tag, std::function<void()> loader)
{
    pages_->SetPageLoader(tag, std::move(loader));
}

void TDataPageFrame::ShowPageByTag(int tag, bool flag)
{
    pages_->ShowPageByTag(tag, flag);
}

void TDataPageFrame::DevicePageControlChanging()
{
    // Any reading is stopped before the main page changes.
    StopReading();
}

void TDataPageFrame::DevicePageControlChange()
{
    pages_->MainPageChanged(isVisible());
}

void TDataPageFrame::OptionTabControlChange()
{
    pages_->OptionPageChanged(isVisible());
}

// ---- Data reader ----

int TDataPageFrame::WMDataReady()
{
    // Returns 1 when the director filled the grid and 0 otherwise. The reader's NotifyDataReady
    // calls this on the user-interface thread through the active child window.
    return dataDirector_.FillDataGridValues() ? 1 : 0;
}

void TDataPageFrame::ShowDataLoop(bool running)
{
    // ReadData (the pop-up entry) and GetDataToolButton are the read-once controls that the loop
    // disables.
    ShowDataLoopState(running, ReadDataLoopButton, ReadDataByLoop, ReadData, GetDataToolButton);
}

// ---- Handlers ----

void TDataPageFrame::GetDataByThreadButtonClick()
{
    // Acts as a toggle: a running loop (IsReading true) is stopped and an idle one is started.
    // Either way it happens only after ReadyToRead passes.
    if (ReadyToRead())
        dataDirector_.StartStopCyclicRead(dataDirector_.IsReading());
}

void TDataPageFrame::SetTUMenuClick()
{
    // -1 means no device has been selected yet, and then nothing opens.
    if (deviceIndex_ < 0)
        return;
    // Uses the shared TU window when GlobalSetTUForm returns one. Otherwise a local form is shown
    // and lives only for the duration of ShowForDevice.
    if (TSetTUForm *form = GlobalSetTUForm()) {
        form->ShowForDevice(deviceIndex_);
        return;
    }
    TSetTUForm form(this);
    form.ShowForDevice(deviceIndex_);
}

void TDataPageFrame::FixDataButtonClick()
{
    // The fixation command is sent only once a device has been selected.
    if (deviceIndex_ >= 0)
        dataDirector_.FixData(kFixDataMask);
}

void TDataPageFrame::FixDataToolButtonClick()
{
    FixDataButtonClick();
}

void TDataPageFrame::DataSelectionCheckTreeStateChange(int absoluteIndex)
{
    dataDirector_.OnNodeChange(absoluteIndex);
}

void TDataPageFrame::N1Click()
{
    // N1 and PlusButtonClick make the same call, as N2 and MinusButtonClick do with false.
    dataDirector_.CheckAll(true);
}

void TDataPageFrame::N2Click()
{
    dataDirector_.CheckAll(false);
}

void TDataPageFrame::PlusButtonClick()
{
    dataDirector_.CheckAll(true);
}

void TDataPageFrame::MinusButtonClick()
{
    dataDirector_.CheckAll(false);
}
