/*
 * Builds the data window's controls and wires them to the two shared directors, TypesDirector and
 * DevicesDirector, which keep the selections, fill the trees and grids and do all reading. The
 * constructor creates the directors if needed and lays out the trees, grids, menus and handlers;
 * FormCreate then binds each director to its tree and grids. The destructor stops any cyclic read
 * and unbinds them again. Device ticks are copied into TypesDirector's SelectedDevices, so the
 * director of the type tree reads from the devices picked in the other tree. The sporadic option
 * is kept in the main registry; it shows or hides the sporadic grid and its check box, and gives
 * that grid to both directors or takes it away.
 */
#include "frames/data/device_data_form.h"

#include "common/settings_store.h"
#include "common/ui_services.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/control_images.h"
#include "frames/widgets/string_grid.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

// Null until BuildDataWindowDirectors runs. The window's constructor calls it, so every handler
// below dereferences both without checking.
TVisualDeviceDataDirector *TypesDirector = nullptr;
TVisualDeviceDataDirector *DevicesDirector = nullptr;

void BuildDataWindowDirectors()
{
    // Only a null pointer is replaced, so a second call keeps the existing directors and whatever
    // they are bound to.
    if (!TypesDirector)
        TypesDirector = new TVisualDeviceDataDirector;
    if (!DevicesDirector)
        DevicesDirector = new TVisualDeviceDataDirector;
}

void FreeDataWindowDirectors()
{
    // Deleted in the reverse of build order and reset to null, so a second free deletes nothing
    // and a later build makes fresh directors.
    delete DevicesDirector;
    DevicesDirector = nullptr;
    delete TypesDirector;
    TypesDirector = nullptr;
}

namespace {


// A two-column grid with whole-row selection, no fixed column, resizable columns and two initial
// rows, in 13-pixel Verdana. The first column is 376 pixels; the second takes the width passed in,
// 144 for DataGrid and 188 for SporadicDataGrid.
TStringGrid *ValueGrid(QWidget *parent, const char *name, int secondWidth)
{
    auto *grid = new TStringGrid(parent);
    grid->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(13);
    grid->setFont(font);
    grid->SetFixedCols(0);
    grid->SetColCount(2);
    grid->SetRowCount(2);
    grid->SetColWidth(0, 376);
    grid->SetColWidth(1, secondWidth);
    grid->SetRowSelect(true);
    grid->SetColSizing(true);
    return grid;
}

// A tree's pop-up menu of two items that tick and clear the whole tree.
QMenu *CheckAllMenu(QWidget *parent, const char *name, const char *allName, const std::function<void()> &all,
                    const char *noneName, const std::function<void()> &none)
{
    // The menu is parented to the tree, so Qt destroys it together with the tree.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QString::fromLatin1(name));
    QAction *allItem = menu->addAction(QStringLiteral("Выбрать все"));
    allItem->setObjectName(QString::fromLatin1(allName));
    ConnectHandler(allItem, &QAction::triggered, parent, all);
    QAction *noneItem = menu->addAction(QStringLiteral("Очистить все"));
    noneItem->setObjectName(QString::fromLatin1(noneName));
    ConnectHandler(noneItem, &QAction::triggered, parent, none);
    return menu;
}

// Each processEvents call handles only the events pending at that moment, so events posted while
// handling them wait for the next pass; count sets the number of passes.
void HandleEvents(int count)
{
    for (int i = 0; i < count; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TDeviceDataForm::TDeviceDataForm(QWidget *parent) : MdiChildWindow(parent)
{
    // Creates the directors only if they do not exist yet, because FormCreate at the end of the
    // constructor uses both.
    BuildDataWindowDirectors();
    setObjectName(QStringLiteral("DeviceDataForm"));
    SetTag(MdiChildTag::DataWindow);
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(kInitialWidth, kInitialHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sToolBar1 = new QToolBar(this);
    sToolBar1->setObjectName(QStringLiteral("sToolBar1"));
    sToolBar1->setIconSize(QSize(32, 32));
    GetDataToolButton = new QToolButton(sToolBar1);
    GetDataToolButton->setObjectName(QStringLiteral("GetDataToolButton"));
    GetDataToolButton->setToolTip(QStringLiteral("Читать один раз"));
    SetControlImage(GetDataToolButton, MdiLargeImageList::kReadOnce);
    sToolBar1->addWidget(GetDataToolButton);
    ReadDataLoopButton = new QToolButton(sToolBar1);
    ReadDataLoopButton->setObjectName(QStringLiteral("ReadDataLoopButton"));
    ReadDataLoopButton->setToolTip(QString::fromUtf8(kReadInLoopText));
    ReadDataLoopButton->setText(QStringLiteral("Чтение данных"));
    SetControlImage(ReadDataLoopButton, MdiLargeImageList::kReadInLoop);
    sToolBar1->addWidget(ReadDataLoopButton);
    layout->addWidget(sToolBar1);

    // Trees go on the left and value grids on the right; extra width is shared 23:77 between them.
    RzSplitter1 = new QSplitter(Qt::Horizontal, this);
    RzSplitter1->setObjectName(QStringLiteral("RzSplitter1"));
    layout->addWidget(RzSplitter1);
    DeviceTypeSplitter = new QSplitter(Qt::Vertical, RzSplitter1);
    DeviceTypeSplitter->setObjectName(QStringLiteral("DeviceTypeSplitter"));
    auto *devicePane = new QWidget(DeviceTypeSplitter);
    auto *deviceLayout = new QVBoxLayout(devicePane);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    RzStatusPane1 = new QLabel(QStringLiteral("Устройства"), devicePane);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    deviceLayout->addWidget(RzStatusPane1);
    DeviceListCheckTree = new TCheckTree(devicePane);
    DeviceListCheckTree->setObjectName(QStringLiteral("DeviceListCheckTree"));
    deviceLayout->addWidget(DeviceListCheckTree);
    auto *typePane = new QWidget(DeviceTypeSplitter);
    auto *typeLayout = new QVBoxLayout(typePane);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    RzStatusPane2 = new QLabel(QStringLiteral("Типы Данных"), typePane);
    RzStatusPane2->setObjectName(QStringLiteral("RzStatusPane2"));
    typeLayout->addWidget(RzStatusPane2);
    TypeListCheckTree = new TCheckTree(typePane);
    TypeListCheckTree->setObjectName(QStringLiteral("TypeListCheckTree"));
    typeLayout->addWidget(TypeListCheckTree);
    SporadicCheckBox = new QCheckBox(QStringLiteral("Спорадические"), typePane);
    SporadicCheckBox->setObjectName(QStringLiteral("SporadicCheckBox"));
    typeLayout->addWidget(SporadicCheckBox);
    // In the left pane, extra height is shared 31:69 between the device pane and the type pane.
    DeviceTypeSplitter->setStretchFactor(0, 31);
    DeviceTypeSplitter->setStretchFactor(1, 69);

    DataSplitter = new QSplitter(Qt::Vertical, RzSplitter1);
    DataSplitter->setObjectName(QStringLiteral("DataSplitter"));
    // DataGrid sits above SporadicDataGrid, and the two differ only in the width of the second
    // column.
    DataGrid = ValueGrid(DataSplitter, "DataGrid", 144);
    SporadicDataGrid = ValueGrid(DataSplitter, "SporadicDataGrid", 188);
    RzSplitter1->setStretchFactor(0, 23);
    RzSplitter1->setStretchFactor(1, 77);

    // These two menus are not added to any widget here; MergedMenus returns them to the caller.
    OperationsMenu = new QMenu(QStringLiteral("Операции"), this);
    ReadDataAction = OperationsMenu->addAction(QStringLiteral("Прочитать  данные"));
    ReadDataAction->setObjectName(QStringLiteral("ReadDataAction"));
    ReadDataAction->setToolTip(QStringLiteral("Читать даннные один раз"));
    SetControlImage(ReadDataAction, MdiImageList::kReadOnce);
    ReadDataLoop = OperationsMenu->addAction(QStringLiteral("Чтение данных"));
    ReadDataLoop->setObjectName(QStringLiteral("ReadDataLoop"));
    ReadDataLoop->setToolTip(QString::fromUtf8(kReadInLoopText));
    SetControlImage(ReadDataLoop, MdiImageList::kReadInLoop);
    OptionsMenu = new QMenu(QStringLiteral("Опции"), this);
    SporadicDataAllowMenu = OptionsMenu->addAction(QStringLiteral("Доступны спорадические данные "));
    SporadicDataAllowMenu->setObjectName(QStringLiteral("SporadicDataAllowMenu"));
    SporadicDataAllowMenu->setCheckable(true);

    // Each tree gets its own pop-up menu whose two items tick or clear the whole tree through that
    // tree's director.
    TypePopupMenu = CheckAllMenu(TypeListCheckTree, "TypePopupMenu", "MenuItem1", [this] { MenuItem1Click(); },
                                 "MenuItem2", [this] { MenuItem2Click(); });
    DevicePopupMenu = CheckAllMenu(DeviceListCheckTree, "DevicePopupMenu", "MenuItem5", [this] { MenuItem5Click(); },
                                   "MenuItem6", [this] { MenuItem6Click(); });
    // The request position arrives in viewport coordinates, so it is mapped from the viewport to
    // global coordinates before popup.
    for (auto [tree, menu] : {std::pair{TypeListCheckTree, TypePopupMenu}, std::pair{DeviceListCheckTree, DevicePopupMenu}}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tree, &QWidget::customContextMenuRequested, this,
                [tree, menu](const QPoint &at) { menu->popup(tree->viewport()->mapToGlobal(at)); });
    }

    // The tool buttons and the menu actions share one handler per command, so both paths run the
    // same checks before reading.
    ConnectHandler(GetDataToolButton, &QToolButton::clicked, this, [this] { ReadDataActionExecute(); });
    ConnectHandler(ReadDataAction, &QAction::triggered, this, [this] { ReadDataActionExecute(); });
    ConnectHandler(ReadDataLoopButton, &QToolButton::clicked, this, [this] { ReadDataLoopExecute(); });
    ConnectHandler(ReadDataLoop, &QAction::triggered, this, [this] { ReadDataLoopExecute(); });
    ConnectHandler(SporadicDataAllowMenu, &QAction::triggered, this, [this] { SporadicDataAllowMenuClick(); });
    ConnectHandler(DeviceListCheckTree, &TCheckTree::StateChange, this,
                   [this](int index) { DeviceListCheckTreeStateChange(index); });
    ConnectHandler(TypeListCheckTree, &TCheckTree::StateChange, this,
                   [this](int index) { TypeListCheckTreeStateChange(index); });

    // Runs last, once every control exists, because it binds the directors to the trees and grids
    // and fills them.
    FormCreate();
}

TDeviceDataForm::~TDeviceDataForm()
{
    // The directors outlive the window: nothing of it may stay bound to them.
    for (TVisualDeviceDataDirector *director : {TypesDirector, DevicesDirector}) {
        if (!director)
            continue;
        // The read is stopped first, then the selection timer, and only then are the grids and
        // tree detached. In this order, nothing still running writes into controls that are being
        // destroyed. As in ReadDataLoopExecute, passing true while reading stops the loop.
        if (director->IsReading())
            director->StartStopCyclicRead(true);
        director->SelectionTimer.Stop(TVisualDeviceDataDirector::kStopTimeoutMs);
        director->SetSporadicGrid(nullptr);
        director->SetDataGrid(nullptr);
        director->BindTree(nullptr);
        // Cleared only while it still points at this window, so a window that has since taken over
        // LoopView keeps it.
        if (director->LoopView == this)
            director->LoopView = nullptr;
    }
}

void TDeviceDataForm::FormCreate()
{
    // The option is on only when the stored value is exactly 1; the default of 0 leaves it off.
    const bool allow = GetMainRegistry()->ReadInteger("", kAllowSporadicKey, 0) == 1;
    SporadicDataAllowMenu->setVisible(true);
    SporadicDataAllowMenu->setChecked(allow);
    // The sporadic box always starts unticked, so the first type ticks go to the ordinary
    // selection.
    SporadicCheckBox->setChecked(false);
    ShowSporadicPane(allow);

    // Only TypesDirector gets this window as its LoopView, since it alone runs the cyclic read.
    TypesDirector->LoopView = this;
    TypesDirector->SetSporadicGrid(allow ? SporadicDataGrid : nullptr);
    // The directors outlive every window, so selections are cleared before the trees are bound and
    // refilled; ticks from an earlier window would otherwise carry over.
    TypesDirector->ClearSelection();
    TypesDirector->BindTree(TypeListCheckTree);
    TypesDirector->SetDataGrid(DataGrid);
    TypesDirector->FillTypeTree();

    DevicesDirector->ClearSelection();
    DevicesDirector->SetDataGrid(DataGrid);
    DevicesDirector->SetSporadicGrid(allow ? SporadicDataGrid : nullptr);
    DevicesDirector->BindTree(DeviceListCheckTree);
    DevicesDirector->FillDeviceTree();
    // Three passes of the event loop let the filled trees and grids be handled before the
    // constructor returns.
    HandleEvents(3);
}

void TDeviceDataForm::FormActivate()
{
    // Each activation drops both selections, blanks both grids and rebuilds both trees, so the
    // trees list the devices and types as they are at that moment.
    TypesDirector->ClearSelection();
    TypesDirector->ResetDataGrid();
    TypesDirector->ResetSporadicGrid();
    TypesDirector->FillTypeTree();
    DevicesDirector->ClearSelection();
    DevicesDirector->FillDeviceTree();
    HandleEvents(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    HandleEvents(2);
}

void TDeviceDataForm::FormDeactivate()
{
    // Leaving the window stops a running cyclic read, and activation does not restart it.
    if (TypesDirector->IsReading())
        TypesDirector->StartStopCyclicRead(true);
}

bool TDeviceDataForm::FormCloseQuery()
{
    // Closing is never refused; the only effect is that a running cyclic read is stopped.
    if (TypesDirector->IsReading())
        TypesDirector->StartStopCyclicRead(true);
    return true;
}

void TDeviceDataForm::DeviceListCheckTreeStateChange(int absoluteIndex)
{
    // DevicesDirector first updates its selection from the changed node; then the whole device
    // selection is copied to TypesDirector, which does the reading.
    DevicesDirector->OnNodeChange(absoluteIndex);
    TypesDirector->SelectedDevices = DevicesDirector->SelectedDevices;
}

void TDeviceDataForm::TypeListCheckTreeStateChange(int absoluteIndex)
{
    // A hidden box counts as unticked even if its check mark is still set. Ticks then go to the
    // ordinary selection once the sporadic option is turned off.
    if (SporadicCheckBox->isVisible() && SporadicCheckBox->isChecked())
        TypesDirector->OnSporadicNodeChange(absoluteIndex);
    else
        TypesDirector->OnNodeChange(absoluteIndex);
}

bool TDeviceDataForm::EnsureSomethingToRead()
{
    // With no device ticked, every device is ticked. If the selection is still empty after that,
    // the read is refused with a message.
    if (DevicesDirector->NoSelectedDevices()) {
        DevicesDirector->CheckAll(true);
        if (DevicesDirector->NoSelectedDevices()) {
            ShowMessageBox(kNoDevicesToReadText, kCaptionMessage);
            return false;
        }
    }
    if (TypesDirector->NoSelectedTypes()) {
        // The ticks go to the ordinary selection, whatever the box says.
        const bool sporadic = SporadicCheckBox->isChecked();
        // The box is cleared only for the CheckAll call and then restored, so the user's setting
        // survives the automatic ticking.
        SporadicCheckBox->setChecked(false);
        TypesDirector->CheckAll(true);
        SporadicCheckBox->setChecked(sporadic);
        if (TypesDirector->NoSelectedTypes()) {
            ShowMessageBox(kNoTypesToReadText, kCaptionMessage);
            return false;
        }
    }
    return true;
}

void TDeviceDataForm::ReadDataActionExecute()
{
    if (!EnsureSomethingToRead())
        return;
    // The pause blocks the user-interface thread for the whole kReadOnceSettleMs, and no events
    // are handled meanwhile.
    TypesDirector->ReadOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(kReadOnceSettleMs));
}

void TDeviceDataForm::ReadDataLoopExecute()
{
    if (!EnsureSomethingToRead())
        return;
    // Passing the current state makes the call a toggle: true while reading stops the loop, false
    // starts it.
    TypesDirector->StartStopCyclicRead(TypesDirector->IsReading());
}

// MenuItem1 and MenuItem2 serve the type tree's pop-up, and MenuItem5 and MenuItem6 the device
// tree's; true ticks every node, false clears them.
void TDeviceDataForm::MenuItem1Click()
{
    TypesDirector->CheckAll(true);
}

void TDeviceDataForm::MenuItem2Click()
{
    TypesDirector->CheckAll(false);
}

void TDeviceDataForm::MenuItem5Click()
{
    DevicesDirector->CheckAll(true);
}

void TDeviceDataForm::MenuItem6Click()
{
    DevicesDirector->CheckAll(false);
}

// The grid and its check box always change visibility together. Hiding the box also switches
// TypeListCheckTreeStateChange back to ordinary ticks.
void TDeviceDataForm::ShowSporadicPane(bool shown)
{
    SporadicDataGrid->setVisible(shown);
    SporadicCheckBox->setVisible(shown);
}

void TDeviceDataForm::SporadicDataAllowMenuClick()
{
    // The action has already toggled its check mark.
    const bool allow = SporadicDataAllowMenu->isChecked();
    // Stored as 1 or 0 so that the next window's FormCreate starts with this choice. Passing null
    // makes both directors drop the sporadic grid.
    GetMainRegistry()->WriteInteger("", kAllowSporadicKey, allow ? 1 : 0);
    ShowSporadicPane(allow);
    TypesDirector->SetSporadicGrid(allow ? SporadicDataGrid : nullptr);
    DevicesDirector->SetSporadicGrid(allow ? SporadicDataGrid : nullptr);
}

// Returns 1 when TypesDirector's FillDataGridValues reports true, otherwise 0.
int TDeviceDataForm::WMDataReady()
{
    return TypesDirector->FillDataGridValues() ? 1 : 0;
}

void TDeviceDataForm::ShowReadLoop(bool running)
{
    // While the loop runs, the loop controls show the stop image and text. Both trees and the
    // one-shot menu action are disabled, so the selection cannot change during the loop.
    SetControlImage(ReadDataLoopButton, running ? MdiLargeImageList::kStopReading : MdiLargeImageList::kReadInLoop);
    ReadDataLoopButton->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    SetControlImage(ReadDataLoop, running ? MdiImageList::kStopReading : MdiImageList::kReadInLoop);
    ReadDataLoop->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    ReadDataLoop->setText(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    DeviceListCheckTree->setEnabled(!running);
    TypeListCheckTree->setEnabled(!running);
    ReadDataAction->setEnabled(!running);
}

QList<QMenu *> TDeviceDataForm::MergedMenus() const
{
    // Operations first, then Options.
    return {OperationsMenu, OptionsMenu};
}
