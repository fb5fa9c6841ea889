#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/ui_services.h"
#include "description/visual_types.h"
#include "kestrune_version.h"
#include "shell/exception_boundary.h"
#include "shell/glyph_status_pane.h"
#include "shell/mdi_child_window.h"
#include "shell/port_sharing_server.h"

namespace {

// Room the window manager's frame and the desktop's panels take besides the
// free area a screen reports.
constexpr QSize kWindowFrameRoom{16, 48};
constexpr int kStatusBarHeight = 25;
constexpr int kVersionPaneWidth = 111;
constexpr int kStatusFontPoints = 12;
const QColor kErrorColour(128, 0, 0); // maroon

QString ToQString(const std::string &text)
{
    return QString::fromStdString(text);
}

QColor WindowTextColour()
{
    return QPalette().color(QPalette::WindowText);
}

} // namespace

TMDIFrame::TMDIFrame(PortSharingServer *pipeServer, QWidget *parent)
    : QMainWindow(parent), MainRegistry(GetMainRegistry()), pipeServer_(pipeServer),
      helpFilePath_(DefaultHelpFilePath())
{
    setObjectName(QStringLiteral("MDIFrame"));
    setWindowTitle(QStringLiteral("Kestrune"));
    const QScreen *shown = screen();
    resize(InitialSize(shown != nullptr ? shown->availableGeometry().size() : kPreferredSize));

    MdiClient = new QMdiArea(this);
    MdiClient->setObjectName(QStringLiteral("MdiClient"));
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(158, 158, 158));
    gradient.setColorAt(1, QColor(192, 192, 192)); // silver
    MdiClient->setBackground(QBrush(gradient));
    setCentralWidget(MdiClient);
    connect(MdiClient, &QMdiArea::subWindowActivated, this,
            [this](QMdiSubWindow *window) { RunHandler([&] { SubWindowActivated(window); }); });

    BusyTimer = new QTimer(this);
    BusyTimer->setObjectName(QStringLiteral("BusyTimer"));
    BusyTimer->setInterval(kBusyFrameMs);
    ConnectHandler(BusyTimer, &QTimer::timeout, this, [this] { BusyAnimationStep(); });

    BuildMenu();
    BuildStatusBar();
    UpdateCommandStates();

    ShowReadyStatus(true, std::nullopt);
    FormCreate();
}

QSize TMDIFrame::InitialSize(const QSize &available)
{
    return kPreferredSize.boundedTo(available - kWindowFrameRoom).expandedTo(kSmallestSize);
}

TMDIFrame::~TMDIFrame()
{
    BusyTimer->stop();
    // The MDI area still reports activations while the base class destroys
    // it, when this window is no longer a TMDIFrame.
    disconnect(MdiClient, nullptr, this, nullptr);
}

void TMDIFrame::BuildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    FileMenu = MainMenu1->addMenu(QStringLiteral("Файл"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    DeviceMenu = FileMenu->addAction(MdiImageList::Icon(MdiImageList::kDevices), QStringLiteral("Устройства"));
    DeviceMenu->setObjectName(QStringLiteral("DeviceMenu"));
    DeviceDataMenuItem = FileMenu->addAction(QStringLiteral("Данные"));
    DeviceDataMenuItem->setObjectName(QStringLiteral("DeviceDataMenuItem"));
    COMHandSend = FileMenu->addAction(QStringLiteral("Запись в COM "));
    COMHandSend->setObjectName(QStringLiteral("COMHandSend"));
    COMHandSend->setToolTip(QStringLiteral("Посылка/прием команд модбус в ручном режиме"));
    COMHandSend->setStatusTip(COMHandSend->toolTip());
    N3 = FileMenu->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    // The Latin x after the ampersand makes Alt+X the accelerator.
    ExitMenu = FileMenu->addAction(QStringLiteral("Вы&xод"));
    ExitMenu->setObjectName(QStringLiteral("ExitMenu"));

    // A picture on a menu-bar entry would replace its caption.
    HelpMenu = MainMenu1->addMenu(QStringLiteral("Помощь"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    Help = HelpMenu->addAction(MdiImageList::Icon(MdiImageList::kHelp), QStringLiteral("Помощь"));
    Help->setObjectName(QStringLiteral("Help"));
    N4 = HelpMenu->addAction(QStringLiteral("Инфо"));
    N4->setObjectName(QStringLiteral("N4"));

    ConnectHandler(DeviceMenu, &QAction::triggered, this, [this] { DeviceMenuClick(); });
    ConnectHandler(DeviceDataMenuItem, &QAction::triggered, this, [this] { DeviceDataMenuItemClick(); });
    ConnectHandler(COMHandSend, &QAction::triggered, this, [this] { COMHandSendClick(); });
    ConnectHandler(ExitMenu, &QAction::triggered, this, [this] { ExitMenuClick(); });
    ConnectHandler(Help, &QAction::triggered, this, [this] { N2Click(); });
    ConnectHandler(N4, &QAction::triggered, this, [this] { InfoClick(); });
}

void TMDIFrame::BuildStatusBar()
{
    RzStatusBar1 = statusBar();
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    RzStatusBar1->setFixedHeight(kStatusBarHeight);
    RzStatusBar1->setSizeGripEnabled(false);
    RzStatusBar1->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));

    const QFont statusFont(QStringLiteral("Verdana"), kStatusFontPoints);
    MainGlyphStatus = new GlyphStatusPane(RzStatusBar1);
    MainGlyphStatus->setObjectName(QStringLiteral("MainGlyphStatus"));
    MainGlyphStatus->setFont(statusFont);
    // The program is still at work starting until the first ready status.
    MainGlyphStatus->SetImageIndex(MdiImageList::kProcess);
    RzStatusBar1->addWidget(MainGlyphStatus, 1);

    RzVersionInfoStatus1 = new QLabel(QStringLiteral(KESTRUNE_VERSION), RzStatusBar1);
    RzVersionInfoStatus1->setObjectName(QStringLiteral("RzVersionInfoStatus1"));
    RzVersionInfoStatus1->setFont(statusFont);
    RzVersionInfoStatus1->setAlignment(Qt::AlignCenter);
    RzVersionInfoStatus1->setFixedWidth(kVersionPaneWidth);
    RzStatusBar1->addPermanentWidget(RzVersionInfoStatus1);
}

void TMDIFrame::FormCreate()
{
    // Every later lookup of a visual type by id or by name uses these.
    BuildVisualTypeIdIndex();
    BuildVisualTypeNameIndex();

    const bool allow = Settings::AllowUseNetPort.Read() != 0;
    if (pipeServer_ == nullptr)
        return;
    pipeServer_->SetPipeName(std::string());
    const bool wanted = GetPipeServerState();
    if (allow && wanted && !pipeServer_->IsRunning())
        pipeServer_->Start();
}

QString TMDIFrame::DefaultHelpFilePath()
{
    // A program started from its build folder (as the start script does)
    // was never installed: it opens the guide built beside it.
    const QString installed = QStringLiteral(KESTRUNE_DOC_DIR "/kestrune.pdf");
    const QString built = QStringLiteral(KESTRUNE_BUILD_DOC_DIR "/kestrune.pdf");
    if (!QFileInfo::exists(installed) && QFileInfo::exists(built))
        return built;
    return installed;
}

void TMDIFrame::SetHelpFilePath(const QString &path)
{
    helpFilePath_ = path;
}

void TMDIFrame::SetChildFactory(int tag, ChildFactory factory)
{
    if (factory)
        factories_[tag] = std::move(factory);
    else
        factories_.erase(tag);
    UpdateCommandStates();
}

bool TMDIFrame::HasChildFactory(int tag) const
{
    return factories_.count(tag) != 0;
}

void TMDIFrame::SetAboutHandler(std::function<void()> handler)
{
    aboutHandler_ = std::move(handler);
    UpdateCommandStates();
}

void TMDIFrame::UpdateCommandStates()
{
    DeviceMenu->setEnabled(HasChildFactory(MdiChildTag::DeviceWindow));
    DeviceDataMenuItem->setEnabled(HasChildFactory(MdiChildTag::DataWindow));
    COMHandSend->setEnabled(HasChildFactory(MdiChildTag::ManualSendWindow));
    N4->setEnabled(static_cast<bool>(aboutHandler_));
}

namespace {

// Holds back the painting of the child-window area while a child is made
// and activated, so the user never sees one half built; the area is drawn
// again when the lock goes, on every path. Not the main window itself: the
// making and the switch handle events (the device window waits for its
// readers), and a top-level window that handles an update request with
// updates off never asks for one again, so it would keep its old picture.
class ChildAreaUpdateLock
{
public:
    explicit ChildAreaUpdateLock(QWidget *area) : area_(area) { area_->setUpdatesEnabled(false); }
    ~ChildAreaUpdateLock()
    {
        if (area_ != nullptr)
            area_->setUpdatesEnabled(true);
    }
    ChildAreaUpdateLock(const ChildAreaUpdateLock &) = delete;
    ChildAreaUpdateLock &operator=(const ChildAreaUpdateLock &) = delete;

private:
    QPointer<QWidget> area_;
};

} // namespace

MdiChildWindow *TMDIFrame::OpenOrActivateChild(int tag, bool reuse)
{
    MdiChildWindow *previous = GetActiveMDIChild();
    const ChildAreaUpdateLock lock(MdiClient);
    MdiChildWindow *child = reuse ? FindMDIChildByTag(tag) : nullptr;
    QMdiSubWindow *frame = nullptr;
    if (child != nullptr) {
        frame = qobject_cast<QMdiSubWindow *>(child->parentWidget());
        if (frame != nullptr) {
            frame->show();
            if (frame->isMinimized())
                frame->showMaximized();
        }
    } else {
        const auto factory = factories_.find(tag);
        if (factory != factories_.end())
            child = factory->second();
        if (child != nullptr) {
            child->SetTag(tag);
            frame = MdiClient->addSubWindow(child);
            frame->setAttribute(Qt::WA_DeleteOnClose);
            frame->setWindowIcon(child->windowIcon());
            // The first child opens maximised; later ones keep their own state.
            if (previous == nullptr)
                frame->showMaximized();
            else
                frame->show();
        }
    }
    if (frame != nullptr) {
        frame->raise();
        MdiClient->setActiveSubWindow(frame);
    }
    return child;
}

MdiChildWindow *TMDIFrame::GetActiveMDIChild() const
{
    if (currentChild_ != nullptr)
        return currentChild_;
    // While another top-level window (a message box, the cancel form) is
    // active, the MDI area still knows which child the user works in.
    if (QMdiSubWindow *frame = MdiClient->currentSubWindow())
        return qobject_cast<MdiChildWindow *>(frame->widget());
    return nullptr;
}

MdiChildWindow *TMDIFrame::FindMDIChildByTag(int tag) const
{
    for (QMdiSubWindow *frame : MdiClient->subWindowList(QMdiArea::CreationOrder)) {
        auto *child = qobject_cast<MdiChildWindow *>(frame->widget());
        if (child != nullptr && child->Tag() == tag)
            return child;
    }
    return nullptr;
}

bool TMDIFrame::HasMDIChildWithTag(int tag) const
{
    return FindMDIChildByTag(tag) != nullptr;
}

void TMDIFrame::SubWindowActivated(QMdiSubWindow *window)
{
    MdiChildWindow *child = window ? qobject_cast<MdiChildWindow *>(window->widget()) : nullptr;
    if (child == nullptr) {
        // No active child only because another top-level window is active:
        // the user has not left the child, so it keeps its menus and its work.
        if (currentChild_ != nullptr && window == nullptr &&
            MdiClient->subWindowList().contains(qobject_cast<QMdiSubWindow *>(currentChild_->parentWidget())))
            return;
        UnmergeMenus();
        currentChild_ = nullptr;
        return;
    }
    if (child == currentChild_)
        return;
    QPointer<MdiChildWindow> previous = currentChild_;
    const QPointer<MdiChildWindow> next = child;
    UnmergeMenus();
    currentChild_ = child;
    MergeMenus(child);
    // The child left stops its work before the new one starts; stopping may
    // pump events, in which the new child can close or lose its turn again.
    if (previous != nullptr)
        previous->FormDeactivate();
    if (next != nullptr && currentChild_ == next)
        next->FormActivate();
}

void TMDIFrame::MergeMenus(MdiChildWindow *child)
{
    for (QMenu *menu : child->MergedMenus()) {
        if (menu == nullptr)
            continue;
        MainMenu1->insertMenu(HelpMenu->menuAction(), menu);
        mergedMenuActions_.append(menu->menuAction());
    }
}

void TMDIFrame::UnmergeMenus()
{
    for (const QPointer<QAction> &action : mergedMenuActions_) {
        if (action != nullptr)
            MainMenu1->removeAction(action);
    }
    mergedMenuActions_.clear();
}

void TMDIFrame::SetBusy(bool start, const std::optional<std::string> &text)
{
    if (!start) {
        // The pane keeps its last picture and caption; callers set a new status.
        BusyTimer->stop();
        return;
    }
    MainGlyphStatus->SetCaption(ToQString(text.value_or(kBusyDefaultText)));
    BusyFrameIndex = MdiImageList::kBusyFirst;
    BusyAnimationStep();
    BusyTimer->start();
}

bool TMDIFrame::IsBusy() const
{
    return BusyTimer->isActive();
}

void TMDIFrame::BusyAnimationStep()
{
    if (BusyFrameIndex > MdiImageList::kBusyLast)
        BusyFrameIndex = MdiImageList::kBusyFirst;
    WMBusyFrame(BusyFrameIndex);
    ++BusyFrameIndex;
}

void TMDIFrame::WMBusyFrame(int imageIndex)
{
    MainGlyphStatus->SetFontColor(WindowTextColour());
    MainGlyphStatus->SetImageIndex(imageIndex);
}

void TMDIFrame::DisableForOperation(bool disable)
{
    if (disable) {
        // A nested operation keeps what the first one saw.
        if (isEnabled()) {
            QWidget *focus = QApplication::focusWidget();
            focusBeforeDisable_ = focus != nullptr && isAncestorOf(focus) ? focus : focusWidget();
            childBeforeDisable_ = GetActiveMDIChild();
        }
        setEnabled(false);
        return;
    }
    setEnabled(true);
    if (childBeforeDisable_ != nullptr) {
        auto *frame = qobject_cast<QMdiSubWindow *>(childBeforeDisable_->parentWidget());
        if (frame != nullptr && MdiClient->subWindowList().contains(frame) && MdiClient->activeSubWindow() != frame)
            MdiClient->setActiveSubWindow(frame);
    }
    // Focus given while another window (the cancel form) is active is kept
    // for the moment this window is active again.
    QWidget *focus = focusBeforeDisable_;
    if (focus != nullptr && focus->isVisible() && focus->isEnabled() &&
        (childBeforeDisable_ == nullptr || childBeforeDisable_->isAncestorOf(focus)))
        focus->setFocus(Qt::OtherFocusReason);
    else if (childBeforeDisable_ != nullptr && !childBeforeDisable_->isAncestorOf(focusWidget()))
        childBeforeDisable_->setFocus(Qt::OtherFocusReason);
    childBeforeDisable_ = nullptr;
    focusBeforeDisable_ = nullptr;
}

void TMDIFrame::WMStatusText(const std::string &text)
{
    MainGlyphStatus->SetCaption(ToQString(text));
}

void TMDIFrame::ShowReadyStatus(bool ready, const std::optional<std::string> &text)
{
    MainGlyphStatus->SetFontColor(WindowTextColour());
    MainGlyphStatus->SetImageIndex(ready ? MdiImageList::kReady : MdiImageList::kProcess);
    MainGlyphStatus->SetCaption(ToQString(text.value_or(ready ? kReadyDefaultText : kNotReadyDefaultText)));
}

void TMDIFrame::ShowErrorStatus(const std::string &text)
{
    MainGlyphStatus->SetFontColor(kErrorColour);
    MainGlyphStatus->SetImageIndex(MdiImageList::kError);
    MainGlyphStatus->SetCaption(ToQString(text));
}

void TMDIFrame::DeviceMenuClick()
{
    OpenOrActivateChild(MdiChildTag::DeviceWindow, true);
}

void TMDIFrame::DeviceDataMenuItemClick()
{
    OpenOrActivateChild(MdiChildTag::DataWindow, true);
}

void TMDIFrame::COMHandSendClick()
{
    OpenOrActivateChild(MdiChildTag::ManualSendWindow, true);
}

void TMDIFrame::ExitMenuClick()
{
    close();
}

void TMDIFrame::N2Click()
{
    // An absolute path into the installed documentation: a name relative to
    // the working directory would open whatever file of that name lies there.
    const QFileInfo file(helpFilePath_);
    if (!file.isFile()) {
        ShowMessageBox("Файл справки не найден: " + helpFilePath_.toStdString(), kCaptionError,
                       MessageBoxButtons::Ok, MessageBoxIcon::Error);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
        ShowMessageBox("Не удалось открыть файл справки: " + helpFilePath_.toStdString(), kCaptionError,
                       MessageBoxButtons::Ok, MessageBoxIcon::Error);
}

void TMDIFrame::InfoClick()
{
    if (aboutHandler_)
        aboutHandler_();
}

void TMDIFrame::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous() || shownOnce_)
        return;
    shownOnce_ = true;
    RunHandler([this] { DeviceMenuClick(); });
}

void TMDIFrame::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    RunHandler([&] {
        // Each child may refuse, or prepare (the device window stops its readers).
        MdiClient->closeAllSubWindows();
        for (QMdiSubWindow *frame : MdiClient->subWindowList()) {
            if (frame->isVisible())
                canClose = false;
        }
        if (!canClose)
            return;
        BusyTimer->stop();
        if (pipeServer_ != nullptr && pipeServer_->IsRunning())
            pipeServer_->Stop(kPipeServerStopMs);
    });
    if (canClose)
        event->accept();
    else
        event->ignore();
}
