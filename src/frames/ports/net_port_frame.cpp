#include "frames/ports/net_port_frame.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>

#include "common/class_thread.h"
#include "common/long_operation.h"
#include "common/settings_store.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window_commands.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/port_sharing_server.h"
#include "transport/global_connections.h"

namespace {

constexpr const char *kSearchText = "Поиск серверов в сети...";
constexpr const char *kPortExistsText = "Данный порт уже существует в системе";
constexpr const char *kPortsActiveText = "Есть активные сетевые порты запуск сервера невозможен";
constexpr const char *kServerNotStartedText = "Сервер сетевых портов не запущен: ";
constexpr int kServerImage = MdiImageList::kNetServer;
constexpr int kPortImage = MdiImageList::kTreeRoot;
// As long as the device window waits for readers before a COM rescan.
constexpr unsigned kPortUsersWaitMs = 9800;

// The search's worker and what it found live for the whole run (one search
// at a time: the main window is disabled meanwhile). A connection attempt
// that ignores the stop could keep the worker past its stop time-out; it
// then still writes here, never into a frame that was closed.
struct ServerSearch
{
    zvkTClassThread Thread;
    std::mutex Mutex;
    std::vector<TVisualNetPortViewDirector::FoundServer> Found;
};

ServerSearch &Search()
{
    static ServerSearch search;
    return search;
}

// The pass is complete: the worker is told so through its stop flag.
int Finish(std::atomic<std::uint8_t> *stop)
{
    if (stop != nullptr)
        stop->store(1);
    return 0;
}

PortSharingServer *LocalServer()
{
    return CurrentDeviceWindowCommands().PipeServer;
}

bool LocalServerRuns()
{
    PortSharingServer *server = LocalServer();
    return server != nullptr && server->IsRunning();
}

QToolButton *MakeButton(const char *name, const char *hint, int image, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    if (hint != nullptr)
        button->setToolTip(QString::fromUtf8(hint));
    button->setIconSize(QSize(MdiLargeImageList::kSize, MdiLargeImageList::kSize));
    if (image >= 0)
        button->setIcon(MdiImageList::Icon(image));
    button->setProperty("imageIndex", image);
    return button;
}

} // namespace

// ---- Director ----

int TVisualNetPortViewDirector::FillServers(std::atomic<std::uint8_t> *stop)
{
    return GatherServers(stop);
}

int TVisualNetPortViewDirector::GatherServers(std::atomic<std::uint8_t> *stop)
{
    if (stop != nullptr && stop->load() == 1)
        return 1;
    {
        // A pass that runs again starts from nothing.
        const std::lock_guard lock(Search().Mutex);
        Search().Found.clear();
    }
    // Each server is probed and kept as soon as it answers, before the next
    // host is asked: "Стоп" ends the search, not what it found, however
    // long the hosts after it stall.
    auto probeAndKeep = [stop](const std::string &name) {
        FoundServer server{name, {}};
        // A server that cannot be reached lists no ports: left out below.
        (void)PipeLinkManager.ProbeRemotePorts(server.Ports, name, stop);
        // A server whose ports are all taken (or that shares none) offers
        // nothing to attach; the servers after it still may.
        if (!server.Ports.empty()) {
            const std::lock_guard lock(Search().Mutex);
            Search().Found.push_back(std::move(server));
        }
        return true;
    };
    std::vector<std::string> servers;
    const bool listed = PipeLinkManager.FindServers(servers, stop, probeAndKeep);
    if (stop != nullptr && stop->load() == 1)
        return 1;
    // The network could not be enumerated: the pass runs again until the
    // user stops it.
    if (!listed)
        return 0;
    return Finish(stop);
}

void TVisualNetPortViewDirector::ShowFoundServers()
{
    std::vector<FoundServer> found;
    {
        const std::lock_guard lock(Search().Mutex);
        found = std::move(Search().Found);
        Search().Found.clear();
    }
    if (tree_ != nullptr)
        tree_->clear();
    for (const FoundServer &server : found) {
        TVisualServerPortTreeObject entry;
        entry.MarkServer();
        entry.ServerPath = "\\\\" + server.Name;
        entry.Index = static_cast<std::int32_t>(entries_.size());
        entries_.push_back(entry);
        AddServerNode(entries_.back());
        for (std::uint32_t port : server.Ports) {
            TVisualServerPortTreeObject portEntry;
            portEntry.MarkPort();
            portEntry.ServerPath = entry.ServerPath;
            portEntry.PortPath = entry.ServerPath + "\\COM" + std::to_string(port);
            portEntry.PortNumber = static_cast<std::int32_t>(port);
            portEntry.Index = static_cast<std::int32_t>(entries_.size());
            entries_.push_back(portEntry);
            AddPortNode(entries_.back());
        }
    }
}

void TVisualNetPortViewDirector::AddServerNode(const TVisualServerPortTreeObject &entry)
{
    if (tree_ == nullptr)
        return;
    auto *node = new QTreeWidgetItem(tree_, QStringList{QString::fromStdString(entry.ServerPath)});
    node->setIcon(0, MdiImageList::Icon(kServerImage));
    node->setData(0, kEntryRole, entry.Index);
}

void TVisualNetPortViewDirector::AddPortNode(const TVisualServerPortTreeObject &entry)
{
    if (tree_ == nullptr)
        return;
    const QString serverPath = QString::fromStdString(entry.ServerPath);
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *server = tree_->topLevelItem(i);
        if (server->text(0) != serverPath)
            continue;
        auto *node = new QTreeWidgetItem(server, QStringList{QString::fromStdString(entry.PortPath)});
        node->setIcon(0, MdiImageList::Icon(kPortImage));
        node->setData(0, kEntryRole, entry.Index);
        server->setExpanded(true);
        return;
    }
}

bool TVisualNetPortViewDirector::AddSelected()
{
    QTreeWidgetItem *node = tree_ != nullptr ? tree_->currentItem() : nullptr;
    if (node == nullptr)
        return false;
    bool valid = false;
    const int index = node->data(0, kEntryRole).toInt(&valid);
    if (!valid || index < 0 || index >= static_cast<int>(entries_.size()))
        return false;
    const TVisualServerPortTreeObject &entry = entries_[static_cast<std::size_t>(index)];
    if (entry.IsServer) {
        // Ports already attached are passed over silently.
        for (std::size_t i = static_cast<std::size_t>(index) + 1; i < entries_.size() && !entries_[i].IsServer; ++i) {
            const int c = PipeLinkManager.AddPort(entries_[i].ServerPath, static_cast<std::uint32_t>(entries_[i].PortNumber));
            if (c != -1)
                AddNetPortToDeviceTree(c);
        }
        return true;
    }
    if (!entry.IsPort)
        return false;
    const int c = PipeLinkManager.AddPort(entry.ServerPath, static_cast<std::uint32_t>(entry.PortNumber));
    if (c == -1) {
        ShowMessageBox(kPortExistsText, kCaptionError);
        return false;
    }
    AddNetPortToDeviceTree(c);
    return true;
}

void TVisualNetPortViewDirector::AddNetPortToDeviceTree(int connectionIndex)
{
    DeviceTreeFiller.AddNetPortNode(connectionIndex);
}

bool TVisualNetPortViewDirector::ClearDeviceTreeNetPorts()
{
    // A reader still alive on one of these ports keeps them all.
    if (!ReleasePortsForDeletion(kPortUsersWaitMs)) {
        ShowMessageBox(kPortsInUseText, kCaptionMessage);
        return false;
    }
    DeviceTreeFiller.ClearNetPorts();
    return true;
}

void TVisualNetPortViewDirector::Clear()
{
    if (tree_ != nullptr)
        tree_->clear();
    entries_.clear();
}

bool TVisualNetPortViewDirector::IsTreeEmpty() const
{
    return tree_ == nullptr || tree_->topLevelItemCount() == 0;
}

bool TVisualNetPortViewDirector::NoNetPortsInDeviceTree() const
{
    return DeviceTreeFiller.NoNetPorts();
}

// ---- Frame ----

TNetPortFrame::TNetPortFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NetPortFrame1"));
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RzPageControl1);

    ServersTabSheet = new QWidget;
    ServersTabSheet->setObjectName(QStringLiteral("ServersTabSheet"));
    auto *toolbar = new QToolBar(ServersTabSheet);
    FindServerButton = MakeButton("FindServerButton", kFindServersHint, MdiImageList::kSearch, toolbar);
    SelectNetPortToolButton =
        MakeButton("SelectNetPortToolButton", kAttachHint, MdiImageList::kAttachNetPorts, toolbar);
    ClearNetPortToolButton = MakeButton("ClearNetPortToolButton", kDetachHint, MdiImageList::kDetachNetPorts, toolbar);
    PipeServerStatToolButton = MakeButton("PipeServerStatToolButton", nullptr, -1, toolbar);
    PepeServerActualState = MakeButton("PepeServerActualState", nullptr, -1, toolbar);
    for (QToolButton *button : {FindServerButton, SelectNetPortToolButton, ClearNetPortToolButton,
                                PipeServerStatToolButton, PepeServerActualState})
        toolbar->addWidget(button);
    NetPortTreeView = new QTreeWidget(ServersTabSheet);
    NetPortTreeView->setObjectName(QStringLiteral("NetPortTreeView"));
    NetPortTreeView->setHeaderHidden(true);
    NetPortTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *pageLayout = new QVBoxLayout(ServersTabSheet);
    pageLayout->addWidget(toolbar);
    pageLayout->addWidget(NetPortTreeView);
    RzPageControl1->addTab(ServersTabSheet, QStringLiteral("Серверы"));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);

    director_.SetTreeView(NetPortTreeView);
    // The state buttons show the server's state from the start, not only
    // once the page's timer runs.
    ShowServerState();

    ConnectHandler(FindServerButton, &QToolButton::clicked, this, [this] { FindServerButton1Click(); });
    ConnectHandler(SelectNetPortToolButton, &QToolButton::clicked, this, [this] { SelectNetPortToolButton1Click(); });
    ConnectHandler(NetPortTreeView, &QTreeWidget::itemDoubleClicked, this,
                   [this](QTreeWidgetItem *, int) { NetPortTreeViewDblClick(); });
    ConnectHandler(ClearNetPortToolButton, &QToolButton::clicked, this, [this] { ClearNetPortToolButton1Click(); });
    ConnectHandler(PipeServerStatToolButton, &QToolButton::clicked, this,
                   [this] { PipeServerStatToolButton1Click(); });
    ConnectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

TNetPortFrame::~TNetPortFrame()
{
    Timer1->stop();
}

void TNetPortFrame::Activate()
{
    Timer1->start();
    director_.Clear();
    Timer1Timer();
}

void TNetPortFrame::StopTimer()
{
    Timer1->stop();
}

int TNetPortFrame::SearchServersBody(void *, std::atomic<std::uint8_t> *stop)
{
    return TVisualNetPortViewDirector::GatherServers(stop);
}

void TNetPortFrame::FindServerButton1Click()
{
    // The local server is stopped for the search and comes back only when
    // it ran before: nothing starts a server the user did not have running.
    const bool serverRan = LocalServerRuns();
    try {
        if (serverRan)
            LocalServer()->Stop(kServerStopMs);
        zvkTClassThread &worker = Search().Thread;
        {
            // What an earlier search found and nobody showed is not this one's.
            const std::lock_guard lock(Search().Mutex);
            Search().Found.clear();
        }
        director_.SetStopFlag(worker.StopFlag());
        worker.Callback = &TNetPortFrame::SearchServersBody;
        worker.UserData = nullptr;
        RunWorkerWithCancelForm(worker, true, kSearchStopMs, 20, std::string(kSearchText));
    } catch (...) {
        // The wait put the main window back; the search reports nothing.
    }
    director_.ShowFoundServers();
    Timer1->start();
    NetPortTreeView->setFocus();
    if (serverRan && GetPipeServerState() && PipeLinkManager.Count() == 0 && LocalServer() != nullptr)
        LocalServer()->Start();
    Timer1Timer();
}

void TNetPortFrame::StopServerWhenPortsAttached()
{
    if (PipeLinkManager.Count() > 0 && LocalServerRuns())
        LocalServer()->Stop(kServerStopMs);
    WaitPumpingMessages(kAfterAttachMs, 10);
}

void TNetPortFrame::SelectNetPortToolButton1Click()
{
    director_.AddSelected();
    StopServerWhenPortsAttached();
    Timer1Timer();
}

void TNetPortFrame::ClearNetPortToolButton1Click()
{
    if (!director_.ClearDeviceTreeNetPorts())
        return;
    // The server the user asked for (its last choice is stored) was only
    // held off while network ports existed.
    if (GetPipeServerState() && !LocalServerRuns() && LocalServer() != nullptr)
        LocalServer()->Start();
    Timer1Timer();
}

void TNetPortFrame::PipeServerStatToolButton1Click()
{
    PortSharingServer *server = LocalServer();
    if (server == nullptr)
        return;
    if (server->IsRunning()) {
        server->Stop(kServerStopMs);
        SetPipeServerState(false);
    } else if (PipeLinkManager.Count() > 0) {
        ShowMessageBox(kPortsActiveText, kCaptionMessage);
    } else {
        // A server that cannot start (a key file others may read, say) is
        // not silently left off: the user is told why.
        if (!server->Start() && !server->LastError().empty())
            ShowMessageBox(kServerNotStartedText + server->LastError(), kCaptionError);
        SetPipeServerState(true);
    }
    Timer1Timer();
}

void TNetPortFrame::SetImage(QToolButton *button, int image, const char *hint)
{
    button->setIcon(MdiImageList::Icon(image));
    button->setProperty("imageIndex", image);
    button->setToolTip(QString::fromUtf8(hint));
}

void TNetPortFrame::Timer1Timer()
{
    ClearNetPortToolButton->setEnabled(!director_.NoNetPortsInDeviceTree());
    SelectNetPortToolButton->setEnabled(!director_.IsTreeEmpty());
    ShowServerState();
}

void TNetPortFrame::ShowServerState()
{
    PortSharingServer *server = LocalServer();
    if (server != nullptr && server->IsRunning()) {
        SetImage(PipeServerStatToolButton, kServerOnImage, "Состояние сервера сетевых портов ВКЛ");
        if (server->IsPipeCreated())
            SetImage(PepeServerActualState, kServerActualImage, "Сервер сетевых портов актуален захватил сеть");
        else
            SetImage(PepeServerActualState, kServerNotActualImage, "Сервер сетевых портов не актуален в сети");
    } else {
        SetImage(PipeServerStatToolButton, kServerOffImage, "Состояние сервера сетевых портов ВЫКЛ");
        SetImage(PepeServerActualState, kServerNotActualImage, "Сервер сетевых портов не актуален в сети");
    }
}
