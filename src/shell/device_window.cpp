#include "shell/device_window.h"

#include <algorithm>

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/device_manager.h"
#include "shell/com_port_root_option_frame.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window_commands.h"
#include "shell/exception_boundary.h"
#include "shell/main_window.h"
#include "shell/mdi_image_list.h"
#include "shell/port_sharing_server.h"

TDeviceForm *DeviceForm = nullptr;

namespace {

constexpr int kToolBarHeight = 43;
constexpr int kToolButtonWidth = 39;
constexpr int kToolButtonHeight = 38;
constexpr int kTreeIndent = 19;
constexpr int kSplitterHandleWidth = 7;

QAction *NewAction(QObject *parent, const char *name, const QString &caption, const QString &hint, int image)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    if (image >= 0)
        action->setIcon(MdiImageList::Icon(image));
    return action;
}

// A menu item that stands for an action: it shows the action's caption,
// picture, visibility, enabled state and check mark, and runs the action.
QAction *AddBoundItem(QMenu *menu, const char *name, QAction *action)
{
    auto *item = menu->addAction(action->icon(), action->text());
    item->setObjectName(QString::fromLatin1(name));
    auto follow = [item, action] {
        item->setText(action->text());
        item->setIcon(action->icon());
        item->setToolTip(action->toolTip());
        item->setStatusTip(action->statusTip());
        item->setVisible(action->isVisible());
        item->setEnabled(action->isEnabled());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
    };
    follow();
    QObject::connect(action, &QAction::changed, item, follow);
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    return item;
}

// A button of the window's toolbar shows the picture of the menu's command
// it repeats: one command, one picture, wherever it is given.
QToolButton *AddToolButton(QToolBar *bar, const char *name, const QString &hint, int image)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setIcon(MdiImageList::Icon(image));
    button->setFixedSize(kToolButtonWidth, kToolButtonHeight);
    button->setIconSize(QSize(24, 24));
    bar->addWidget(button);
    return button;
}

void ShowMessage(const char *text, const char *caption)
{
    ShowMessageBox(text, caption, MessageBoxButtons::Ok, MessageBoxIcon::None);
}

// The serial port a broadcast dialog works on: the selected one. Null, the
// user told, under the TCP/IP root or without any port to send on.
zvkTConnection *BroadcastPort()
{
    if (DeviceTreeFiller.IsUnderTCPIPRoot()) {
        ShowMessage(TDeviceForm::kTcpIpRefusedText, kCaptionMessage);
        return nullptr;
    }
    zvkTConnection *port = DeviceTreeFiller.GetSelectionConnection();
    if (DeviceTreeFiller.IsPortRootSelected() || port == nullptr) {
        ShowMessage(TDeviceForm::kChooseComPortText, kCaptionMessage);
        return nullptr;
    }
    return port;
}

} // namespace

TDeviceForm::TDeviceForm(QWidget *parent) : MdiChildWindow(parent), Searches(GlobalDeviceManager, DeviceTreeFiller)
{
    setObjectName(QStringLiteral("DeviceForm"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setWindowIcon(MdiImageList::Icon(MdiImageList::kDevices));
    resize(kInitialWidth, kInitialHeight);
    setCursor(Qt::CrossCursor);

    framePaneFit_.setSingleShot(true);
    framePaneFit_.setInterval(0);
    connect(&framePaneFit_, &QTimer::timeout, &framePaneFit_, [this] { FitFramePaneToFrame(); });

    BuildActions();
    BuildMenus();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildToolBar();
    layout->addWidget(sToolBar1);

    RzSplitter1 = new QSplitter(Qt::Horizontal, this);
    RzSplitter1->setObjectName(QStringLiteral("RzSplitter1"));
    RzSplitter1->setHandleWidth(kSplitterHandleWidth);
    RzSplitter1->setCursor(Qt::ArrowCursor);
    // A window smaller than the tree and the page need (a small screen)
    // scrolls to the rest of the page rather than cutting it off.
    SplitterScroll = new QScrollArea(this);
    SplitterScroll->setObjectName(QStringLiteral("SplitterScroll"));
    SplitterScroll->setFrameShape(QFrame::NoFrame);
    SplitterScroll->setWidgetResizable(true);
    SplitterScroll->setWidget(RzSplitter1);
    layout->addWidget(SplitterScroll, 1);

    DeviceTreeView = new QTreeWidget(RzSplitter1);
    DeviceTreeView->setObjectName(QStringLiteral("DeviceTreeView"));
    DeviceTreeView->setHeaderHidden(true);
    DeviceTreeView->setColumnCount(1);
    DeviceTreeView->setIndentation(kTreeIndent);
    DeviceTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DeviceTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    DeviceTreeView->setIconSize(QSize(MdiImageList::kSize, MdiImageList::kSize));
    // Long device names scroll rather than being cut short.
    DeviceTreeView->header()->setStretchLastSection(false);
    DeviceTreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    FramePane = new QWidget(RzSplitter1);
    FramePane->setObjectName(QStringLiteral("FramePane"));
    auto *paneLayout = new QGridLayout(FramePane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    RzSplitter1->addWidget(DeviceTreeView);
    RzSplitter1->addWidget(FramePane);
    RzSplitter1->setStretchFactor(0, kTreePercent);
    RzSplitter1->setStretchFactor(1, 100 - kTreePercent);
    RzSplitter1->setSizes({kInitialWidth * kTreePercent / 100, kInitialWidth * (100 - kTreePercent) / 100});

    BuildFrames();

    // The two roots that every device window starts with.
    DeviceTreeFiller.SetTreeView(DeviceTreeView);
    DeviceTreeFiller.AddRoot(kComRootText, TDeviceTreeViewFiller::kRootImage,
                             TDeviceTreeViewFiller::kRootSelectedImage);
    DeviceTreeFiller.AddRoot(kTcpIpRootText, TDeviceTreeViewFiller::kRootImage,
                             TDeviceTreeViewFiller::kRootSelectedImage);
    FitTreePaneToRoots();
    connect(DeviceTreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { RunHandler([&] { DeviceTreeViewChanging(current); }); });

    DeviceForm = this;
    FormCreate();
}

void TDeviceForm::FitTreePaneToRoots()
{
    // The pane never cuts a root's caption: its roots' width, their branch
    // marks, the frame and room for a vertical scroll bar of a long list.
    const int scrollBar = DeviceTreeView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, DeviceTreeView);
    const QAbstractItemView *view = DeviceTreeView;
    const int rootsWidth = view->sizeHintForColumn(0) + DeviceTreeView->indentation() +
                           2 * DeviceTreeView->frameWidth() + scrollBar;
    DeviceTreeView->setMinimumWidth(rootsWidth);
    const int tree = std::max(kInitialWidth * kTreePercent / 100, rootsWidth);
    RzSplitter1->setSizes({tree, std::max(kInitialWidth - tree, 1)});
}

TDeviceForm::~TDeviceForm()
{
    // Frames may still read; they go with this window.
    RunHandler([this] { StopAllFrames(); });
    if (DeviceTreeFiller.TreeView() == DeviceTreeView)
        DeviceTreeFiller.SetTreeView(nullptr);
    disconnect(DeviceTreeView, nullptr, this, nullptr);
    if (DeviceForm == this)
        DeviceForm = nullptr;
}

void TDeviceForm::BuildActions()
{
    FindDevicesAction = NewAction(this, "FindDevicesAction", QStringLiteral("Поиск устройств"),
                                  QStringLiteral("Поиск устройств"), MdiImageList::kSearch);
    FindCOMAction = NewAction(this, "FindCOMAction", QStringLiteral("Поиск COM портов"),
                              QStringLiteral("Поиск COM портов"), MdiImageList::kPortScan);
    FindOneDeviceAction = NewAction(this, "FindOneDeviceAction", QStringLiteral("Найти устройство по адресу"),
                                    QStringLiteral("Найти устройство по адресу "), MdiImageList::kFindByAddress);
    FindNetPortAction = NewAction(this, "FindNetPortAction", QStringLiteral("Поиск сетевых портов"),
                                  QStringLiteral("Поиск активных портов в сети"), MdiImageList::kPortScan);
    FindNetDeviceAction = NewAction(this, "FindNetDeviceAction", QStringLiteral("Искать сетевые устройства"),
                                    QString(), MdiImageList::kSearch);
    AllowUseNetPortAction =
        NewAction(this, "AllowUseNetPortAction", QStringLiteral("Сетевые порты доступны"),
                  QStringLiteral("Разрешение/Запрещение использования сетевых портов"), -1);
    AllowUseNetPortAction->setCheckable(true);
    SpeedFindOnlyOneDeviceAction =
        NewAction(this, "SpeedFindOnlyOneDeviceAction", QStringLiteral("Быстрый поиск одного устройства"),
                  QStringLiteral("Быстрый поиск.В канале должно быть только одно устройство."),
                  MdiImageList::kFastSearch);
    SpeedFindOnlyOneDeviceAction->setVisible(false);
    CircularFixDataAction = NewAction(
        this, "CircularFixDataAction", QStringLiteral("Фиксация данных"),
        QStringLiteral("Широковещательная фиксация данных по всем com портам(если не выбрано) скороcтям и протоколам "),
        MdiImageList::kFixData);
    SyncTimeAction = NewAction(this, "SyncTimeAction", QStringLiteral("Синхронизация времени"),
                               QStringLiteral("Синхронизация времени"), MdiImageList::kTimeSync);

    // Handlers run on the user's trigger only; a check mark set by code
    // runs nothing.
    ConnectHandler(FindDevicesAction, &QAction::triggered, this, [this] { FindDevicesActionExecute(); });
    ConnectHandler(FindCOMAction, &QAction::triggered, this, [this] { RescanComPortsMenuClick(); });
    ConnectHandler(FindOneDeviceAction, &QAction::triggered, this, [this] { FindOneDeviceActionExecute(); });
    ConnectHandler(FindNetPortAction, &QAction::triggered, this, [this] { FindNetPortActionExecute(); });
    ConnectHandler(FindNetDeviceAction, &QAction::triggered, this, [this] { FindNetDeviceActionExecute(); });
    ConnectHandler(AllowUseNetPortAction, &QAction::triggered, this, [this] { AllowUseNetPortActionExecute(); });
    ConnectHandler(SpeedFindOnlyOneDeviceAction, &QAction::triggered, this, [this] { Action1Execute(); });
    ConnectHandler(CircularFixDataAction, &QAction::triggered, this, [this] { RzToolButton1Click(); });
    ConnectHandler(SyncTimeAction, &QAction::triggered, this, [this] { SyncTimeActionExecute(); });

    // Commands whose work is installed from outside the shell.
    const DeviceWindowCommands &commands = CurrentDeviceWindowCommands();
    CircularFixDataAction->setEnabled(static_cast<bool>(commands.CircularFixData));
    SyncTimeAction->setEnabled(static_cast<bool>(commands.SyncTime));
}

void TDeviceForm::BuildMenus()
{
    OperationsMenu = new QMenu(QStringLiteral("Операции"), this);
    OperationsMenu->setObjectName(QStringLiteral("OperationsMenu"));
    RescanComPortsMenu = AddBoundItem(OperationsMenu, "RescanComPortsMenu", FindCOMAction);
    N1 = AddBoundItem(OperationsMenu, "N1", FindDevicesAction);
    N2 = AddBoundItem(OperationsMenu, "N2", FindOneDeviceAction);
    MODBAS1 = AddBoundItem(OperationsMenu, "MODBAS1", SpeedFindOnlyOneDeviceAction);
    N4 = AddBoundItem(OperationsMenu, "N4", CircularFixDataAction);
    N4->setText(QStringLiteral("Широковещательная фиксация данных"));
    disconnect(CircularFixDataAction, &QAction::changed, N4, nullptr);
    connect(CircularFixDataAction, &QAction::changed, N4,
            [this] { N4->setEnabled(CircularFixDataAction->isEnabled()); });
    N5 = AddBoundItem(OperationsMenu, "N5", SyncTimeAction);
    SinkAddress = OperationsMenu->addAction(QStringLiteral("Установка адреса "));
    SinkAddress->setObjectName(QStringLiteral("SinkAddress"));
    SinkAddress->setToolTip(QStringLiteral("Адрес устанавливается при помощи циркулярного адреса"));
    SinkAddress->setStatusTip(SinkAddress->toolTip());
    // The broadcast address write reaches every device on the line at once,
    // so the item is not offered; its command and dialog stay for callers
    // that ask for them on purpose.
    SinkAddress->setEnabled(false);
    SinkAddress->setVisible(false);
    N6 = OperationsMenu->addAction(QStringLiteral("Графики профилей"));
    N6->setObjectName(QStringLiteral("N6"));
    ConnectHandler(SinkAddress, &QAction::triggered, this, [this] { SinkAddressClick(); });
    ConnectHandler(N6, &QAction::triggered, this, [this] { N6Click(); });
    // The profile charts open in a window of their own; while the program has
    // none, the item stays off rather than doing nothing.
    connect(OperationsMenu, &QMenu::aboutToShow, this, [this] {
        const TMDIFrame *main = MainFrame();
        N6->setEnabled(main != nullptr && main->HasChildFactory(MdiChildTag::ProfileChartWindow));
    });

    OptionsMenu = new QMenu(QStringLiteral("Опции"), this);
    OptionsMenu->setObjectName(QStringLiteral("OptionsMenu"));
    OptionsMenu->menuAction()->setVisible(false);
    N3 = AddBoundItem(OptionsMenu, "N3", AllowUseNetPortAction);
    JornalWindowOptionMenuItem = OptionsMenu->addAction(QStringLiteral("Журналы читать из окна памяти"));
    JornalWindowOptionMenuItem->setObjectName(QStringLiteral("JornalWindowOptionMenuItem"));
    JornalWindowOptionMenuItem->setToolTip(
        QStringLiteral("В некоторых протоколах например MODBYS реализована возможность читать журналы из окна памяти"));
    JornalWindowOptionMenuItem->setStatusTip(JornalWindowOptionMenuItem->toolTip());
    JornalWindowOptionMenuItem->setCheckable(true);
    ConnectHandler(JornalWindowOptionMenuItem, &QAction::triggered, this, [this] { JornalWindowOptionMenuItemClick(); });
}

void TDeviceForm::BuildToolBar()
{
    sToolBar1 = new QToolBar(this);
    sToolBar1->setObjectName(QStringLiteral("sToolBar1"));
    sToolBar1->setFixedHeight(kToolBarHeight);
    sToolBar1->setCursor(Qt::ArrowCursor);
    FindCOMToolButton = AddToolButton(sToolBar1, "FindCOMToolButton", QStringLiteral("Рескан COM портов"),
                                      MdiImageList::kPortScan);
    ToolButton1 = sToolBar1->addSeparator();
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    FindDeviceToolButton = AddToolButton(sToolBar1, "FindDeviceToolButton", QStringLiteral("Поиск устройств"),
                                         MdiImageList::kSearch);
    FindDeviceByAddressToolButton = AddToolButton(sToolBar1, "FindDeviceByAddressToolButton",
                                                  QStringLiteral("Найти устройство по адресу"),
                                                  MdiImageList::kFindByAddress);
    ConnectHandler(FindCOMToolButton, &QToolButton::clicked, this, [this] { RescanComPortsMenuClick(); });
    ConnectHandler(FindDeviceToolButton, &QToolButton::clicked, this, [this] { FindNetDeviceActionExecute(); });
    ConnectHandler(FindDeviceByAddressToolButton, &QToolButton::clicked, this,
                   [this] { FindOneDeviceActionExecute(); });
}

void TDeviceForm::BuildFrames()
{
    auto *paneLayout = static_cast<QGridLayout *>(FramePane->layout());
    ComPortRootOptionFrame = new TTComPortRootOptionFrame(FramePane);
    ComPortRootOptionFrame->setObjectName(QStringLiteral("ComPortRootOptionFrame"));
    paneLayout->addWidget(ComPortRootOptionFrame, 0, 0);

    // Only the kinds are taken here: a frame is built the first time its
    // node is shown. Most sessions see a few of the models, and building
    // every model's pages took half of the start-up.
    for (DeviceWindowFrameKind &kind : RegisteredDeviceWindowFrames()) {
        if (kind.Create)
            frames_.push_back({std::move(kind), {}});
    }
}

TDeviceForm::BuiltFrame *TDeviceForm::Built(BuiltFrame &slot)
{
    if (slot.Frame.Widget != nullptr || slot.Failed)
        return slot.Frame.Widget != nullptr ? &slot : nullptr;
    DeviceWindowFrame frame = slot.Kind.Create(FramePane);
    if (frame.Widget == nullptr) {
        // Not asked again at every showing of its node.
        slot.Failed = true;
        return nullptr;
    }
    frame.Widget->setObjectName(QString::fromStdString(slot.Kind.InstanceName));
    frame.Widget->setParent(FramePane);
    frame.Widget->hide();
    static_cast<QGridLayout *>(FramePane->layout())->addWidget(frame.Widget, 0, 0);
    slot.Frame = std::move(frame);
    return &slot;
}

// ---- Frames ----

QWidget *TDeviceForm::Frame(const std::string &instanceName)
{
    if (instanceName == "ComPortRootOptionFrame")
        return ComPortRootOptionFrame;
    for (BuiltFrame &slot : frames_) {
        if (slot.Kind.InstanceName == instanceName) {
            const BuiltFrame *built = Built(slot);
            return built != nullptr ? built->Frame.Widget : nullptr;
        }
    }
    return nullptr;
}

QWidget *TDeviceForm::FrontFrame() const
{
    if (!ComPortRootOptionFrame->isHidden())
        return ComPortRootOptionFrame;
    for (const BuiltFrame &built : frames_) {
        if (built.Frame.Widget != nullptr && !built.Frame.Widget->isHidden())
            return built.Frame.Widget;
    }
    return nullptr;
}

void TDeviceForm::HideAllFrames()
{
    ComPortRootOptionFrame->hide();
    for (const BuiltFrame &built : frames_) {
        if (built.Frame.Widget != nullptr)
            built.Frame.Widget->hide();
    }
}

void TDeviceForm::ShowFrame(QWidget *frame)
{
    frame->setEnabled(true);
    frame->show();
    frame->raise();
    WatchFrameLayout(frame);
    FitFramePaneToFrame();
}

void TDeviceForm::WatchFrameLayout(QWidget *frame)
{
    // Every widget of the frame: a page that comes forward or fills asks
    // its own parents for room, and the request can stop at a page control
    // before it reaches the frame. Installing a filter twice keeps one.
    frame->installEventFilter(this);
    for (QWidget *widget : frame->findChildren<QWidget *>())
        widget->installEventFilter(this);
    // A page brought forward is often filled by its frame right then.
    static const char *const kWatched = "kestruneFramePaneWatch";
    for (QTabWidget *pages : frame->findChildren<QTabWidget *>()) {
        if (pages->property(kWatched).toBool())
            continue;
        pages->setProperty(kWatched, true);
        connect(pages, &QTabWidget::currentChanged, &framePaneFit_, [this] { ScheduleFramePaneFit(); });
    }
}

void TDeviceForm::FitFramePaneToFrame()
{
    const QWidget *frame = FrontFrame();
    int needed = frame != nullptr ? std::max(frame->minimumSizeHint().width(), frame->minimumWidth()) : 0;
    // A page control's own need is up to date even where the layout that
    // holds it still keeps an older one (a page filled after it came
    // forward): it counts with the room the frame gives it beside it.
    if (frame != nullptr) {
        for (const QTabWidget *pages : frame->findChildren<QTabWidget *>()) {
            if (pages->isVisible())
                needed = std::max(needed, pages->minimumSizeHint().width() + frame->width() - pages->width());
        }
    }
    if (FramePane->minimumWidth() == needed)
        return;
    FramePane->setMinimumWidth(needed);
    // The pane takes its new width at once; the tree gives way now, not at
    // the next resize of the window.
    RzSplitter1->refresh();
}

void TDeviceForm::ScheduleFramePaneFit()
{
    // Measured once the change has been handled, and once for a burst.
    if (!framePaneFit_.isActive())
        framePaneFit_.start();
}

bool TDeviceForm::eventFilter(QObject *watched, QEvent *event)
{
    // Pages a frame builds once it is shown are watched as well.
    if (event->type() == QEvent::ChildPolished) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            WatchFrameLayout(child);
    }
    if (event->type() == QEvent::LayoutRequest)
        ScheduleFramePaneFit();
    return MdiChildWindow::eventFilter(watched, event);
}

bool TDeviceForm::StopAllFrames()
{
    // A frame not built yet has nothing running. A stop hook may handle
    // events, and a selection made meanwhile may build a frame: the list is
    // walked by position.
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const DeviceWindowFrame &frame = frames_[i].Frame;
        if (frame.Widget != nullptr && frame.StopReading) {
            const auto stop = frame.StopReading;
            stop();
        }
    }
    return true;
}

TDeviceForm::BuiltFrame *TDeviceForm::FrameFor(DeviceWindowNode node)
{
    for (BuiltFrame &slot : frames_) {
        if (slot.Kind.ShownFor == node)
            return Built(slot);
    }
    return nullptr;
}

TDeviceForm::BuiltFrame *TDeviceForm::DeviceFrameFor(std::uint64_t deviceCode)
{
    BuiltFrame *fallback = nullptr;
    for (BuiltFrame &slot : frames_) {
        if (slot.Kind.ShownFor != DeviceWindowNode::Device)
            continue;
        const auto &codes = slot.Kind.DeviceCodes;
        const auto holds = [deviceCode](const std::vector<std::uint64_t> &list) {
            return std::find(list.begin(), list.end(), deviceCode) != list.end();
        };
        if (codes.empty()) {
            if (fallback == nullptr && !holds(slot.Kind.NotForCodes))
                fallback = &slot;
        } else if (holds(codes)) {
            return Built(slot);
        }
    }
    return fallback != nullptr ? Built(*fallback) : nullptr;
}

void TDeviceForm::ShowDeviceFrame(int deviceIndex)
{
    CurrentDevice = deviceIndex;
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex);
    if (device == nullptr)
        return;
    const BuiltFrame *built = DeviceFrameFor(device->GetDeviceCode());
    if (built == nullptr)
        return;
    ShowFrame(built->Frame.Widget);
    if (built->Frame.SelectDevice)
        built->Frame.SelectDevice(deviceIndex);
    if (built->Kind.PageTag && built->Frame.ShowPageByTag)
        built->Frame.ShowPageByTag(*built->Kind.PageTag, false);
}

void TDeviceForm::WMShowDeviceFrame(QTreeWidgetItem *node)
{
    const int index = DeviceTreeFiller.GetDeviceIndex(node);
    if (index < 0)
        return;
    ShowDeviceFrame(index);
}

// ---- Handlers ----

void TDeviceForm::FormCreate()
{
    DeviceTreeFiller.SetTreeView(DeviceTreeView);
    DeviceTreeFiller.FillInitial();

    OptionsMenu->menuAction()->setVisible(true);
    AllowUseNetPortAction->setVisible(true);

    const bool allow = Settings::AllowUseNetPort.Read() != 0;
    AllowUseNetPortAction->setChecked(allow);
    if (allow)
        DeviceTreeFiller.AddNetPortsRoot();

    JornalWindowOptionMenuItem->setChecked(Settings::UseJournalFromMemoryTable.Read() != 0);

    ShowMainReadyStatus(true);
}

void TDeviceForm::DeviceTreeViewChanging(QTreeWidgetItem *node)
{
    const std::uint64_t generation = ++selectionGeneration_;
    // The frames' workers are waited for with events handled: a newer
    // selection may arrive meanwhile and takes over.
    StopAllFrames();
    if (generation != selectionGeneration_)
        return;
    HideAllFrames();
    if (node == nullptr)
        return;
    if (node == DeviceTreeFiller.GetRoot(0)) {
        ShowFrame(ComPortRootOptionFrame);
    } else if (node == DeviceTreeFiller.GetRoot(1)) {
        if (const BuiltFrame *built = FrameFor(DeviceWindowNode::TcpIpRoot)) {
            ShowFrame(built->Frame.Widget);
            if (built->Frame.ShowForNode)
                built->Frame.ShowForNode(nullptr);
        }
    } else if (node == DeviceTreeFiller.GetRoot(2)) {
        if (const BuiltFrame *built = FrameFor(DeviceWindowNode::NetPortsRoot)) {
            ShowFrame(built->Frame.Widget);
            if (built->Frame.ShowForNode)
                built->Frame.ShowForNode(nullptr);
        }
    } else if (DeviceTreeFiller.IsDeviceNode(node)) {
        // Shown once the selection change is complete, not inside it: a
        // frame's set-up handles events, and a selection made meanwhile
        // must not run inside this one. A newer selection cancels it.
        QTimer::singleShot(0, this, [this, generation] {
            RunHandler([&] {
                if (generation == selectionGeneration_)
                    WMShowDeviceFrame(DeviceTreeView->currentItem());
            });
        });
    } else if (DeviceTreeFiller.IsPortNode(node)) {
        if (const BuiltFrame *built = FrameFor(DeviceWindowNode::PortNode)) {
            ShowFrame(built->Frame.Widget);
            if (built->Frame.ShowForNode)
                built->Frame.ShowForNode(TDeviceTreeViewFiller::ConnectionOf(node));
        }
    }
}

void TDeviceForm::RescanComPortsMenuClick()
{
    DisableMainWindow(true);
    ShowMainReadyStatus(false);
    bool portsInUse = false;
    try {
        StopAllFrames();
        // The ports and devices go with the rescan: a search or a reader
        // still using one keeps them all.
        portsInUse = !ReleasePortsForDeletion(PortUsersWaitMs);
        if (!portsInUse)
            DeviceTreeFiller.RescanCOMPorts();
    } catch (...) {
        // The rescan reports nothing more; the window comes back as it is.
    }
    ShowMainReadyStatus(true);
    DisableMainWindow(false);
    if (portsInUse)
        ShowMessage(kPortsInUseText, kCaptionMessage);
}

void TDeviceForm::FindNetPortActionExecute()
{
    DisableMainWindow(true);
    ShowMainReadyStatus(false);
    try {
        StopAllFrames();
    } catch (...) {
    }
    ShowMainReadyStatus(true);
    DisableMainWindow(false);
}

void TDeviceForm::RzToolButton1Click()
{
    if (DeviceTreeFiller.IsUnderTCPIPRoot()) {
        ShowMessage(kTcpIpRefusedText, kCaptionMessage);
        return;
    }
    ShowMainReadyStatus(false);
    WaitPumpingMessages(20, 2);
    DisableMainWindow(true);
    const auto restore = [] {
        DisableMainWindow(false);
        ShowMainReadyStatus(true);
    };
    if (!DeviceTreeFiller.IsUnderCOMRoot() && !DeviceTreeFiller.IsUnderNetPortsRoot()) {
        restore();
        return;
    }
    zvkTConnection *port = DeviceTreeFiller.GetSelectionConnection();
    if (port == nullptr) {
        restore();
        ShowMessage(kNoConnectionText, kCaptionError);
        return;
    }
    try {
        if (const auto &fix = CurrentDeviceWindowCommands().CircularFixData)
            fix(port);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TDeviceForm::SyncTimeActionExecute()
{
    StopAllFrames();
    zvkTConnection *port = BroadcastPort();
    if (port == nullptr)
        return;
    if (const auto &sync = CurrentDeviceWindowCommands().SyncTime)
        sync(port);
}

void TDeviceForm::SinkAddressClick()
{
    StopAllFrames();
    zvkTConnection *port = BroadcastPort();
    if (port == nullptr)
        return;
    if (const auto &setAddress = CurrentDeviceWindowCommands().SetCircularAddress)
        setAddress(port);
}

void TDeviceForm::N6Click()
{
    if (!DeviceTreeFiller.IsDeviceNode()) {
        ShowMessage(kChooseDeviceText, kCaptionMessage);
        return;
    }
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    const zvkTApplicationLayer *layer = device != nullptr ? device->GetApplicationLayer() : nullptr;
    if (layer == nullptr || !layer->SupportsProfiles()) {
        ShowMessage(kNoProfilesText, kCaptionMessage);
        return;
    }
    if (TMDIFrame *main = MainFrame())
        main->OpenOrActivateChild(MdiChildTag::ProfileChartWindow, true);
}

void TDeviceForm::AllowUseNetPortActionExecute()
{
    const bool allow = AllowUseNetPortAction->isChecked();
    Settings::AllowUseNetPort.Write(allow ? 1 : 0);
    PortSharingServer *server = CurrentDeviceWindowCommands().PipeServer;
    if (allow) {
        if (DeviceTreeFiller.GetNetPortsRoot() == nullptr)
            DeviceTreeFiller.AddNetPortsRoot();
        if (server != nullptr)
            server->Start();
        return;
    }
    // The frames read through the network ports about to go: they stop
    // first, and nothing stays selected on or bound to those ports while
    // their devices and connections are deleted. A reader still alive keeps
    // them: the option stays on.
    StopAllFrames();
    if (!ReleasePortsForDeletion(PortUsersWaitMs)) {
        AllowUseNetPortAction->setChecked(true);
        Settings::AllowUseNetPort.Write(1);
        ShowMessage(kPortsInUseText, kCaptionMessage);
        return;
    }
    if (QTreeWidgetItem *comRoot = DeviceTreeFiller.GetRoot(0))
        DeviceTreeView->setCurrentItem(comRoot);
    CurrentDevice = -1;
    DeviceTreeFiller.RemoveNetPortsRoot();
    if (server != nullptr)
        server->Stop(kPipeServerStopMs);
}

void TDeviceForm::JornalWindowOptionMenuItemClick()
{
    Settings::UseJournalFromMemoryTable.Write(JornalWindowOptionMenuItem->isChecked() ? 1 : 0);
}

void TDeviceForm::FindDevicesActionExecute()
{
    StopAllFrames();
    Searches.FindDevices();
}

void TDeviceForm::FindOneDeviceActionExecute()
{
    StopAllFrames();
    Searches.FindDeviceByAddress();
}

void TDeviceForm::Action1Execute()
{
    StopAllFrames();
    Searches.FindOneDeviceFast();
}

void TDeviceForm::FindNetDeviceActionExecute()
{
    Searches.FindNetDevices();
}

// ---- Notices ----

void TDeviceForm::WMDeleteCurrentDevice()
{
    DeviceTreeFiller.DeleteDeviceNode(CurrentDevice);
}

int TDeviceForm::WMAddDeviceNode(int deviceIndex)
{
    return DeviceTreeFiller.AddDeviceNode(deviceIndex) ? 1 : 0;
}

int TDeviceForm::NotifyDeviceFound(int deviceIndex)
{
    return DeviceFoundCallback(deviceIndex);
}

// ---- MDI child ----

QList<QMenu *> TDeviceForm::MergedMenus() const
{
    return {OperationsMenu, OptionsMenu};
}

bool TDeviceForm::FormCloseQuery()
{
    StopAllFrames();
    return true;
}

void TDeviceForm::FormDeactivate()
{
    StopAllFrames();
}

TMDIFrame *TDeviceForm::MainFrame() const
{
    for (QWidget *w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto *main = qobject_cast<TMDIFrame *>(w))
            return main;
    }
    return nullptr;
}
