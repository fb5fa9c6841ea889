// The device window inside the real main window: what it opens on, which
// frame comes forward for which node, when the frames are stopped, and its
// commands' refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "common/class_thread.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "shell/application.h"
#include "shell/com_port_root_option_frame.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_commands.h"
#include "shell/device_window_parts.h"
#include "shell/glyph_status_pane.h"
#include "shell/main_window.h"
#include "shell/port_sharing_server.h"
#include "support/event_waits.h"
#include "support/window_snapshot.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"

namespace {

using namespace std::chrono_literals;

// What the frames were told, in order.
struct FrameLog
{
    std::vector<std::string> lines;
    std::vector<std::string> WithoutStops() const
    {
        std::vector<std::string> kept;
        for (const auto &line : lines)
            if (line.find("StopReading") == std::string::npos)
                kept.push_back(line);
        return kept;
    }
    std::size_t Stops() const { return lines.size() - WithoutStops().size(); }
};

class FakeFrame : public QWidget
{
public:
    FakeFrame(QWidget *parent, std::string name, FrameLog &log) : QWidget(parent), name_(std::move(name)), log_(log) {}
    void SelectDevice(int index)
    {
        log_.lines.push_back(name_ + " SelectDevice " + std::to_string(index));
        CurrentDevice = index;
    }
    void ShowPageByTag(int tag, bool flag)
    {
        log_.lines.push_back(name_ + " ShowPageByTag " + std::to_string(tag) + (flag ? " true" : " false"));
    }
    void StopReading()
    {
        log_.lines.push_back(name_ + " StopReading");
        if (auto action = std::exchange(OnNextStop, {}))
            action();
    }
    void ShowForNode(zvkTConnection *connection)
    {
        std::string port = "none";
        if (connection)
            connection->GetDisplayName(port);
        log_.lines.push_back(name_ + " ShowForNode " + port);
    }
    // Runs once inside the next stop, as a user's click handled while the
    // window waits for the frame's workers.
    std::function<void()> OnNextStop;

private:
    std::string name_;
    FrameLog &log_;
};

// Every frame kind registered below has a stop hook.
constexpr std::size_t kFrameCount = 9;

void RegisterFakeFrames(FrameLog &log)
{
    struct Entry
    {
        const char *name;
        DeviceWindowNode node;
        std::vector<std::uint64_t> codes;
        std::optional<int> tag;
    };
    const Entry entries[] = {
        {"KX4123Frame1", DeviceWindowNode::Device, {4123}, 5},
        {"Common7702DeviceFrame1", DeviceWindowNode::Device, {}, 0},
        {"TComPortOptionFrame1", DeviceWindowNode::PortNode, {}, std::nullopt},
        {"kx4136Frame1", DeviceWindowNode::Device, {4136}, std::nullopt},
        {"KX4107Frame1", DeviceWindowNode::Device, {4107}, 5},
        {"KX4109Frame1", DeviceWindowNode::Device, {4109}, 5},
        {"kx4105Frame1", DeviceWindowNode::Device, {4105}, 5},
        {"CommonTCPIPFrame1", DeviceWindowNode::TcpIpRoot, {}, std::nullopt},
        {"NetPortFrame1", DeviceWindowNode::NetPortsRoot, {}, std::nullopt},
    };
    for (const Entry &e : entries) {
        const std::string name = e.name;
        RegisterDeviceWindowFrame({name, e.node, e.codes, e.tag, [name, &log, node = e.node](QWidget *pane) {
                                       auto *frame = new FakeFrame(pane, name, log);
                                       DeviceWindowFrame bound = BindDeviceFrame(frame);
                                       if (node != DeviceWindowNode::Device) {
                                           bound.SelectDevice = nullptr;
                                           bound.ShowPageByTag = nullptr;
                                           bound.ShowForNode = [frame](zvkTConnection *c) { frame->ShowForNode(c); };
                                       }
                                       return bound;
                                   }});
    }
}

void UnregisterAllFrames()
{
    for (const auto &kind : RegisteredDeviceWindowFrames())
        UnregisterDeviceWindowFrame(kind.InstanceName);
}

int AppendDevice(zvkTConnection *connection, std::uint32_t code, std::uint64_t address)
{
    auto device = std::make_unique<zvkTDevice>();
    device->SetDeviceCode(code);
    device->SetAddress(address);
    EXPECT_TRUE(device->CreateApplicationLayer(connection, PROTOCOL_KIND_MODBUS));
    device->InitApplicationLayer();
    return GlobalDeviceManager.Append(std::move(device));
}

class FakePortSharingServer : public PortSharingServer
{
public:
    void SetPipeName(const std::string &) override {}
    bool IsRunning() const override { return running; }
    bool Start() override
    {
        calls.push_back("Start");
        running = true;
        return true;
    }
    void Stop(unsigned timeoutMs) override
    {
        calls.push_back("Stop " + std::to_string(timeoutMs));
        running = false;
    }
    std::vector<std::string> calls;
    bool running = false;
};

// Cleans the program-wide state the device window works on.
struct CleanGlobals
{
    CleanGlobals() { Reset(); }
    ~CleanGlobals()
    {
        Reset();
        UnregisterAllFrames();
        SetDeviceWindowCommands({});
    }
    static void Reset()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        PipeLinkManager.Clear();
        CurrentDevice = -1;
    }
};

// The program's main window with the device window, on COM2 and COM4 of
// simulated lines (COM3 is on a line but switched off).
class DeviceWindowTest : public TempSettingsTest
{
protected:
    void Start(bool withFrames = true)
    {
        if (withFrames)
            RegisterFakeFrames(log);
        ApplicationParts parts;
        parts.PipeServer = &server;
        AddDeviceWindowParts(parts);
        app = std::make_unique<Application>(std::move(parts));
        app->Show();
        window = static_cast<TDeviceForm *>(app->MainWindow().FindMDIChildByTag(MdiChildTag::DeviceWindow));
        ASSERT_NE(window, nullptr);
        tree = window->DeviceTreeView;
    }
    ~DeviceWindowTest() override { app.reset(); }

    QTreeWidgetItem *Root(int i) { return tree->topLevelItem(i); }
    QTreeWidgetItem *Port(int i) { return Root(0)->child(i); }
    FakeFrame *FrameNamed(const char *name) { return static_cast<FakeFrame *>(window->Frame(name)); }
    // Frames are built when first shown; this builds them all at once.
    void BuildEveryFrame()
    {
        for (const auto &kind : RegisteredDeviceWindowFrames())
            ASSERT_NE(window->Frame(kind.InstanceName), nullptr) << kind.InstanceName;
    }
    // The registered frames that exist in the window so far.
    std::vector<std::string> BuiltFrames() const
    {
        std::vector<std::string> built;
        for (const auto &kind : RegisteredDeviceWindowFrames())
            if (window->findChild<QWidget *>(QString::fromStdString(kind.InstanceName)) != nullptr)
                built.push_back(kind.InstanceName);
        return built;
    }
    std::string Front() const
    {
        QWidget *front = window->FrontFrame();
        return front ? front->objectName().toStdString() : "none";
    }
    // Selects the node as the user would and lets the window finish.
    void Select(QTreeWidgetItem *node)
    {
        tree->setCurrentItem(node);
        PumpEventsFor(20ms);
    }
    int AddDevice(int port, std::uint32_t code, std::uint64_t address)
    {
        const int index = AppendDevice(ComManager.GetConnection(port), code, address);
        window->WMAddDeviceNode(index);
        return index;
    }

    CleanGlobals clean;
    SimulatedComPort com2{2};
    SimulatedComPort com3{3};
    SimulatedComPort com4{4};
    FrameLog log;
    FakePortSharingServer server;
    std::unique_ptr<Application> app;
    TDeviceForm *window = nullptr;
    QTreeWidget *tree = nullptr;
};

QStringList MenuTitles(const TMDIFrame &main)
{
    QStringList titles;
    for (QAction *action : main.MainMenu1->actions())
        if (action->isVisible())
            titles << action->text();
    return titles;
}

} // namespace

// At the size the program opens with, and at the main window's default
// size, the tree pane shows every root caption whole: no horizontal scroll.
TEST_F(DeviceWindowTest, TheTreePaneShowsTheRootsWhole)
{
    Start();
    for (const QSize size : {QSize(TDeviceForm::kInitialWidth, TDeviceForm::kInitialHeight), QSize(1380, 860)}) {
        app->MainWindow().resize(size);
        PumpEventsFor(20ms);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QRect caption = tree->visualItemRect(Root(i));
            EXPECT_LE(caption.right(), tree->viewport()->width()) << Root(i)->text(0).toStdString();
        }
        EXPECT_EQ(tree->horizontalScrollBar()->maximum(), 0) << size.width();
        // The frames keep most of the width.
        EXPECT_GT(window->FramePane->width(), tree->width()) << size.width();
    }
    SaveWindowPng(app->MainWindow(), "device_window_tree_pane");
}

TEST_F(DeviceWindowTest, OpensWithTheEnabledPortsAndTheStoredOptions)
{
    SetComPortEnabled(3, false);
    Settings::AllowUseNetPort.Write(1);
    Settings::UseJournalFromMemoryTable.Write(5);
    Start();

    EXPECT_EQ(window->windowTitle(), "Устройства");
    EXPECT_EQ(DeviceForm, window);
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(Root(0)->text(0), "COM Порты");
    EXPECT_EQ(Root(1)->text(0), "Ethernet TCP/IP");
    EXPECT_EQ(Root(2)->text(0), "Сетевые порты");
    ASSERT_EQ(Root(0)->childCount(), 2);
    EXPECT_EQ(Port(0)->text(0), "COM2");
    EXPECT_EQ(Port(1)->text(0), "COM4");
    EXPECT_EQ(Front(), "ComPortRootOptionFrame");
    for (const char *name : {"Common7702DeviceFrame1", "KX4109Frame1", "CommonTCPIPFrame1", "TComPortOptionFrame1"})
        EXPECT_TRUE(window->Frame(name)->isHidden()) << name;

    // The stored options are shown; showing them runs no handler (which
    // would have written 1 over the stored 5).
    EXPECT_TRUE(window->AllowUseNetPortAction->isChecked());
    EXPECT_TRUE(window->JornalWindowOptionMenuItem->isChecked());
    EXPECT_EQ(Settings::UseJournalFromMemoryTable.Read(), 5);
    EXPECT_TRUE(window->N3->isChecked());

    // Its menus join the main menu before "Помощь"; the hidden entries stay hidden.
    EXPECT_EQ(MenuTitles(app->MainWindow()), (QStringList{"Файл", "Операции", "Опции", "Помощь"}));
    EXPECT_FALSE(window->MODBAS1->isVisible());
    EXPECT_FALSE(window->SinkAddress->isVisible());
    EXPECT_EQ(window->N4->text(), "Широковещательная фиксация данных");
    EXPECT_EQ(app->MainWindow().MainGlyphStatus->Caption(), "Готов");
}

// Which frame comes forward for which node, what it is told, and that
// every change stops every frame first.
TEST_F(DeviceWindowTest, FrameForEachNode)
{
    Start();
    const int d4109 = AddDevice(0, 4109, 1);
    const int d18 = AddDevice(0, 18, 2);
    const int d4136 = AddDevice(1, 4136, 3);
    const int d4105 = AddDevice(1, 4105, 4);
    const std::string i4109 = std::to_string(d4109), i18 = std::to_string(d18), i4136 = std::to_string(d4136),
                      i4105 = std::to_string(d4105);

    struct Case
    {
        const char *name;
        QTreeWidgetItem *node;
        std::string front;
        std::vector<std::string> told;
        int currentDevice;
    };
    const Case cases[] = {
        {"KX4109 device", Port(0)->child(0), "KX4109Frame1",
         {"KX4109Frame1 SelectDevice " + i4109, "KX4109Frame1 ShowPageByTag 5 false"}, d4109},
        {"its port", Port(0), "TComPortOptionFrame1", {"TComPortOptionFrame1 ShowForNode COM2"}, d4109},
        {"code without a frame of its own", Port(0)->child(1), "Common7702DeviceFrame1",
         {"Common7702DeviceFrame1 SelectDevice " + i18, "Common7702DeviceFrame1 ShowPageByTag 0 false"}, d18},
        {"KX4136 device", Port(1)->child(0), "kx4136Frame1", {"kx4136Frame1 SelectDevice " + i4136}, d4136},
        {"TCP/IP root", Root(1), "CommonTCPIPFrame1", {"CommonTCPIPFrame1 ShowForNode none"}, d4136},
        {"KX4105 device", Port(1)->child(1), "kx4105Frame1",
         {"kx4105Frame1 SelectDevice " + i4105, "kx4105Frame1 ShowPageByTag 5 false"}, d4105},
        {"COM root", Root(0), "ComPortRootOptionFrame", {}, d4105},
    };
    BuildEveryFrame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        Select(c.node);
        EXPECT_EQ(Front(), c.front);
        EXPECT_EQ(log.WithoutStops(), c.told);
        // The stops come first: every frame once.
        EXPECT_EQ(log.Stops(), kFrameCount);
        EXPECT_EQ(log.lines.front(), "KX4123Frame1 StopReading");
        EXPECT_EQ(CurrentDevice, c.currentDevice);
    }
}

// The window opens with no frame built; a frame is built the first time its
// node is shown, once, and only built frames are stopped.
TEST_F(DeviceWindowTest, FramesAreBuiltWhenTheirNodeIsFirstShown)
{
    Start();
    EXPECT_EQ(BuiltFrames(), std::vector<std::string>{});
    const int d4109 = AddDevice(0, 4109, 1);
    AddDevice(0, 4109, 2);
    const int d18 = AddDevice(0, 18, 3);

    Select(Port(0)->child(0));
    EXPECT_EQ(Front(), "KX4109Frame1");
    EXPECT_EQ(BuiltFrames(), std::vector<std::string>{"KX4109Frame1"});
    QWidget *first = window->FrontFrame();

    log.lines.clear();
    Select(Port(0)->child(1));
    EXPECT_EQ(window->FrontFrame(), first) << "the same frame for a second device of the model";
    EXPECT_EQ(log.lines.front(), "KX4109Frame1 StopReading");
    EXPECT_EQ(log.Stops(), 1u) << "frames not built have nothing to stop";

    Select(Port(0));
    Select(Port(0)->child(2));
    EXPECT_EQ(Front(), "Common7702DeviceFrame1");
    EXPECT_EQ(CurrentDevice, d18);
    EXPECT_EQ(BuiltFrames(),
              (std::vector<std::string>{"Common7702DeviceFrame1", "TComPortOptionFrame1", "KX4109Frame1"}));
    static_cast<void>(d4109);
}

TEST_F(DeviceWindowTest, WithoutFramesADeviceShowsAnEmptyPane)
{
    Start(false);
    const int index = AddDevice(0, 6, 1);
    Select(Port(0)->child(0));
    EXPECT_EQ(Front(), "none");
    EXPECT_EQ(CurrentDevice, index);
    Select(Port(0));
    EXPECT_EQ(Front(), "none");
    Select(Root(0));
    EXPECT_EQ(Front(), "ComPortRootOptionFrame");
}

// A selection that arrives while the window waits for the frames' workers
// takes over; a device frame is set up once the selection change is over,
// and only for the selection that is current by then.
TEST_F(DeviceWindowTest, SelectionsDuringAChangeTakeOver)
{
    Start();
    const int d4109 = AddDevice(0, 4109, 1);
    const int d4105 = AddDevice(0, 4105, 2);
    Select(Port(0)->child(0));

    FrameNamed("KX4123Frame1")->OnNextStop = [&] { tree->setCurrentItem(Port(0)->child(1)); };
    log.lines.clear();
    Select(Port(0));
    EXPECT_EQ(Front(), "kx4105Frame1");
    EXPECT_EQ(log.WithoutStops(), (std::vector<std::string>{"kx4105Frame1 SelectDevice " + std::to_string(d4105),
                                                             "kx4105Frame1 ShowPageByTag 5 false"}));
    EXPECT_EQ(tree->currentItem(), Port(0)->child(1));

    // Two quick selections before the window gets to show the first.
    log.lines.clear();
    tree->setCurrentItem(Port(0)->child(0));
    tree->setCurrentItem(Root(1));
    PumpEventsFor(20ms);
    EXPECT_EQ(Front(), "CommonTCPIPFrame1");
    EXPECT_EQ(log.WithoutStops(), (std::vector<std::string>{"CommonTCPIPFrame1 ShowForNode none"}));
    static_cast<void>(d4109);
}

// Removing the current device (a data view found it gone): root 0 comes
// forward, no other device's frame is set up on the way, CurrentDevice is 0.
TEST_F(DeviceWindowTest, RemovingTheCurrentDevice)
{
    Start();
    AddDevice(0, 4109, 1);
    const int d4105 = AddDevice(0, 4105, 2);
    Select(Port(0)->child(1));
    ASSERT_EQ(CurrentDevice, d4105);

    log.lines.clear();
    DeleteCurrentDeviceNode();
    PumpEventsFor(20ms);
    EXPECT_EQ(log.WithoutStops(), std::vector<std::string>{});
    EXPECT_EQ(Front(), "ComPortRootOptionFrame");
    EXPECT_EQ(tree->currentItem(), Root(0));
    EXPECT_EQ(CurrentDevice, 0);
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 1);
    EXPECT_EQ(Port(0)->childCount(), 1);
}

// Another child window becoming current, or closing the window, stops the
// frames; a message box becoming active does not.
TEST_F(DeviceWindowTest, LeavingTheWindowStopsTheFrames)
{
    Start();
    BuildEveryFrame();
    app->MainWindow().SetChildFactory(MdiChildTag::ManualSendWindow, [] { return new MdiChildWindow(); });

    log.lines.clear();
    QMessageBox box(QMessageBox::Information, "Сообщение", "Текст", QMessageBox::Ok);
    box.show();
    box.activateWindow();
    PumpEventsFor(20ms);
    EXPECT_EQ(QApplication::activeWindow(), &box);
    box.close();
    PumpEventsFor(20ms);
    EXPECT_EQ(log.Stops(), 0u);

    app->MainWindow().OpenOrActivateChild(MdiChildTag::ManualSendWindow, true);
    PumpEventsFor(20ms);
    EXPECT_EQ(log.Stops(), kFrameCount);

    log.lines.clear();
    window->CloseWindow();
    PumpEventsFor(20ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_GE(log.Stops(), kFrameCount);
    EXPECT_EQ(app->MainWindow().FindMDIChildByTag(MdiChildTag::DeviceWindow), nullptr);
    EXPECT_EQ(DeviceForm, nullptr);
}

// The commands that work on the selected port, per selection, with a
// scripted user interface.
TEST_F(DeviceWindowTest, PortCommandsPerSelection)
{
    std::vector<std::string> done;
    DeviceWindowCommands commands;
    auto named = [&done](const char *what) {
        return [&done, what](zvkTConnection *port) {
            std::string name = "none";
            if (port)
                port->GetDisplayName(name);
            done.push_back(std::string(what) + " " + name);
        };
    };
    commands.CircularFixData = named("fix");
    commands.SyncTime = named("sync");
    commands.SetCircularAddress = named("address");
    SetDeviceWindowCommands(commands);
    Start();
    AddDevice(0, 4105, 1);
    ScriptedUiServices ui;
    ScopedUiServices install(ui);

    struct Case
    {
        const char *name;
        QTreeWidgetItem *node;
        std::vector<std::string> work;
        std::vector<std::string> messages; // "caption: text"
    };
    const std::string tcp = "Сообщение: Для TCPIP соединения функция не поддерживается";
    const std::string choosePort = "Сообщение: Выбирите Сом порт";
    const Case cases[] = {
        {"no selection", nullptr, {}, {choosePort}},
        {"COM root", Root(0), {}, {"Ошибка: Не найдено соединение", choosePort}},
        {"port", Port(0), {"fix COM2", "sync COM2"}, {}},
        {"device on the port", Port(0)->child(0), {"fix COM2", "sync COM2"}, {}},
        {"TCP/IP root", Root(1), {}, {tcp, tcp}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.node);
        if (!c.node)
            tree->clearSelection();
        done.clear();
        ui.ClearCalls();
        window->CircularFixDataAction->trigger();
        window->SyncTimeAction->trigger();
        EXPECT_EQ(done, c.work);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), c.messages);
        // The main window is never left disabled.
        EXPECT_FALSE(ui.IsMainWindowDisabled());
    }

    // The address item is never offered, even with its dialog installed;
    // asked for all the same, it works on a serial port only.
    EXPECT_FALSE(window->SinkAddress->isEnabled());
    EXPECT_FALSE(window->SinkAddress->isVisible());
    window->SinkAddress->trigger();
    EXPECT_TRUE(done.empty());
    const int onTcp = AppendDevice(&SharedTcpIpConnection, 4105, 7);
    window->WMAddDeviceNode(onTcp);
    ASSERT_EQ(Root(1)->childCount(), 1);
    const Case addressCases[] = {
        {"device on the port", Port(0)->child(0), {"address COM2"}, {}},
        {"COM root", Root(0), {}, {choosePort}},
        {"TCP/IP root", Root(1), {}, {tcp}},
        {"TCP/IP device", Root(1)->child(0), {}, {tcp}},
    };
    for (const Case &c : addressCases) {
        SCOPED_TRACE(c.name);
        Select(c.node);
        done.clear();
        ui.ClearCalls();
        window->SinkAddressClick();
        EXPECT_EQ(done, c.work);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), c.messages);
    }

    // The message comes after the main window is enabled again.
    Select(Root(0));
    ui.ClearCalls();
    window->CircularFixDataAction->trigger();
    const auto calls = ui.Calls();
    const auto box = std::find_if(calls.begin(), calls.end(), [](const auto &c) { return c.Name == "ShowMessageBox"; });
    const auto enable = std::find_if(calls.begin(), calls.end(),
                                     [](const auto &c) { return c.Name == "DisableMainWindow" && c.Argument == "0"; });
    ASSERT_NE(box, calls.end());
    EXPECT_LT(enable, box);

    // Profile charts want a device node, and a device with profiles.
    ui.ClearCalls();
    Select(Port(0));
    window->N6->trigger();
    Select(Port(0)->child(0));
    window->N6->trigger();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Сообщение: Выбирите устройство",
                                        "Сообщение: Устройство не поддерживает журнал профилей"}));

    // With no profile chart window in the program the item is off once the
    // menu opens, so a click cannot silently do nothing.
    ASSERT_NE(window->OperationsMenu, nullptr);
    emit window->OperationsMenu->aboutToShow();
    EXPECT_FALSE(window->N6->isEnabled());
}

// The options: network ports on and off (root 2, the server), journals
// from the memory window.
TEST_F(DeviceWindowTest, Options)
{
    Start();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    window->N3->trigger();
    EXPECT_EQ(Settings::AllowUseNetPort.Read(), 1);
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    Select(Root(2));
    EXPECT_EQ(Front(), "NetPortFrame1");
    window->AllowUseNetPortAction->trigger();
    EXPECT_EQ(Settings::AllowUseNetPort.Read(), 0);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Start", "Stop 3500"}));
    PumpEventsFor(20ms);
    EXPECT_EQ(Front(), "ComPortRootOptionFrame");

    window->JornalWindowOptionMenuItem->trigger();
    EXPECT_EQ(Settings::UseJournalFromMemoryTable.Read(), 1);
    window->JornalWindowOptionMenuItem->trigger();
    EXPECT_EQ(Settings::UseJournalFromMemoryTable.Read(), 0);
}

// Switching network ports off deletes the devices on them and their
// connections: the frames that read through them stop first, and the
// selection and the current device leave them before anything goes.
TEST_F(DeviceWindowTest, NetworkPortsOffStopsFramesBeforeRemovingTheirDevices)
{
    Settings::AllowUseNetPort.Write(1);
    Start();
    AddDevice(0, 4105, 1);
    ASSERT_EQ(PipeLinkManager.AddPort("\\\\HOST", 7), 0);
    DeviceTreeFiller.AddNetPortNode(0);
    const int remote = AppendDevice(PipeLinkManager.GetConnection(0), 4123, 5);
    window->WMAddDeviceNode(remote);
    QTreeWidgetItem *netPort = Root(2)->child(0);
    ASSERT_NE(netPort, nullptr);
    ASSERT_EQ(netPort->childCount(), 1);
    Select(netPort->child(0));
    ASSERT_EQ(Front(), "KX4123Frame1");
    ASSERT_EQ(CurrentDevice, remote);

    int devicesAtStop = -1;
    int linksAtStop = -1;
    FrameNamed("KX4123Frame1")->OnNextStop = [&] {
        devicesAtStop = GlobalDeviceManager.GetCount();
        linksAtStop = PipeLinkManager.Count();
    };
    window->AllowUseNetPortAction->trigger();
    PumpEventsFor(20ms);

    EXPECT_EQ(devicesAtStop, 2) << "the reading frame stopped while its device still existed";
    EXPECT_EQ(linksAtStop, 1);
    EXPECT_EQ(tree->currentItem(), Root(0));
    EXPECT_EQ(CurrentDevice, -1);
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 1) << "the device of the COM port stays";
    EXPECT_EQ(PipeLinkManager.Count(), 0);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(Front(), "ComPortRootOptionFrame");
}

// A worker that uses a port (a reader that outlived its stop) keeps every
// port and device: a COM rescan and switching the network ports off are
// refused with a word to the user while it lives, and go ahead once it has
// ended. A worker that touches no port holds nothing back.
TEST_F(DeviceWindowTest, PortsStayWhileAWorkerUsesThem)
{
    Settings::AllowUseNetPort.Write(1);
    Start();
    window->PortUsersWaitMs = 200;
    AddDevice(0, 4105, 1);
    ASSERT_EQ(PipeLinkManager.AddPort("\\\\HOST", 7), 0);
    DeviceTreeFiller.AddNetPortNode(0);
    ScriptedUiServices ui;
    ScopedUiServices install(ui);

    struct PortUser
    {
        zvkTConnection *Com = nullptr;
        zvkTConnection *Net = nullptr;
        std::atomic<bool> Release{false};
        std::atomic<std::uint64_t> Seen{0};
    };
    const auto body = [](void *user, std::atomic<std::uint8_t> *) {
        auto &use = *static_cast<PortUser *>(user);
        while (!use.Release.load()) {
            // What a reader does with its port's object all along.
            use.Seen = use.Com->GetPortNumber() + use.Net->GetPortNumber();
            std::this_thread::sleep_for(1ms);
        }
        return 0;
    };
    PortUser use;
    use.Com = ComManager.GetConnection(0);
    use.Net = PipeLinkManager.GetConnection(0);
    const std::string refused = std::string("Сообщение: ") + kPortsInUseText;

    // A countdown like the frames' selection timer uses no port.
    zvkTClassThread timer;
    timer.UsesConnections = false;
    timer.Callback = body;
    PortUser idle;
    idle.Com = use.Com;
    idle.Net = use.Net;
    idle.Release = true;
    timer.UserData = &idle;
    ASSERT_TRUE(timer.StartOnce());

    zvkTClassThread reader;
    reader.Callback = body;
    reader.UserData = &use;
    ASSERT_TRUE(reader.StartOnce());
    timer.Stop(1000);
    EXPECT_EQ(zvkTClassThread::ConnectionRunsAlive(), 1);

    window->RescanComPortsMenuClick();
    EXPECT_EQ(ComManager.GetConnection(0), use.Com);
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 1);
    window->AllowUseNetPortAction->trigger();
    EXPECT_TRUE(window->AllowUseNetPortAction->isChecked()) << "the network ports stay on";
    EXPECT_EQ(Settings::AllowUseNetPort.Read(), 1);
    EXPECT_EQ(PipeLinkManager.GetConnection(0), use.Net);
    EXPECT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), (std::vector<std::string>{refused, refused}));
    EXPECT_FALSE(ui.IsMainWindowDisabled());
    EXPECT_NE(use.Seen.load(), 0u);

    use.Release = true;
    reader.Stop(1000);
    ASSERT_EQ(zvkTClassThread::ConnectionRunsAlive(), 0);
    ui.ClearCalls();
    window->RescanComPortsMenuClick();
    window->AllowUseNetPortAction->trigger();
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty());
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 0);
    EXPECT_EQ(PipeLinkManager.Count(), 0);
    EXPECT_EQ(tree->topLevelItemCount(), 2);
}
