// The page of the "Сетевые порты" root against two real port-sharing
// servers on loopback: the server tree a search gives, attaching ports to
// the device tree, and the local server held off while ports are attached.

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "devices/core/device_manager.h"
#include "frames/ports/net_port_frame.h"
#include "platform/socket.h"
#include "platform/tls_socket.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window_commands.h"
#include "shell/mdi_image_list.h"
#include "shell/port_sharing_server.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"
#include "transport/netport_server.h"

#include <gtest/gtest.h>

#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Stands in for the program's own port-sharing server, so the tests can watch it being started and
// stopped without opening a real pipe; the fixture puts it in the device-window commands as
// PipeServer.
class FakeLocalServer : public PortSharingServer
{
public:
    // The pipe name is ignored; nothing here opens a pipe.
    void SetPipeName(const std::string &) override {}
    bool IsRunning() const override { return running; }
    // Start succeeds only while startError is empty: a test that sets startError makes the next
    // Start fail and leave running false, and LastError then returns that text for the message
    // box.
    bool Start() override
    {
        calls.push_back("Start");
        running = startError.empty();
        return running;
    }
    std::string LastError() const override { return startError; }
    // The argument is ignored; Stop only records the call and clears running.
    void Stop(unsigned) override
    {
        calls.push_back("Stop");
        running = false;
    }
    // Every Start and Stop is appended in call order, so a test can clear it and then see which of
    // the two the frame asked for.
    std::vector<std::string> calls;
    bool running = false;
    std::string startError;
};

// Tree texts, a child indented under its parent.
std::vector<std::string> Texts(const QTreeWidget &tree)
{
    // Only two levels are read: a server node and its port nodes. A server sharing COM1 and COM3
    // gives three strings, the last two starting with two spaces; any deeper nodes are not listed.
    std::vector<std::string> texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *top = tree.topLevelItem(i);
        texts.push_back(top->text(0).toStdString());
        for (int j = 0; j < top->childCount(); ++j)
            texts.push_back("  " + top->child(j)->text(0).toStdString());
    }
    return texts;
}

// Two real servers on loopback, each on a port the system picks, are written into the host list; a
// device tree with the COM, TCP/IP and network-ports roots is built; the fake local server and the
// scripted UI are put in place; the frame is built last.
class NetPortFrameTest : public TempSettingsTest
{
protected:
    NetPortFrameTest()
    {
        std::string error;
        // The same preshared key is given to every server below and to the TLS handshake in the
        // stall test, so client and servers agree on it. EXPECT is used because a constructor
        // cannot ASSERT.
        EXPECT_TRUE(platform::LoadPresharedKey(platform::PresharedKeyFilePath(), true, key, error)) << error;
        // Each name is built only after its server has started, because Port = 0 lets the system
        // choose and BoundPort is known only then.
        serverA = StartServer("127.0.0.1", sharedByA);
        serverB = StartServer("127.0.0.2", sharedByB);
        nameA = "127.0.0.1:" + std::to_string(serverA->BoundPort());
        nameB = "127.0.0.2:" + std::to_string(serverB->BoundPort());
        // The hosts are written comma-separated, A first, which is the order the search lists them
        // in.
        Settings::NetPortHosts.Write(nameA + ", " + nameB);
        PipeLinkManager.Clear();
        // Only the host list: no discovery query leaves the loopback net.
        PipeLinkManager.SetDiscoveryAddresses({});

        GlobalDeviceManager.Clear();
        ComManager.Clear();
        DeviceTreeFiller.SetTreeView(&deviceTree);
        DeviceTreeFiller.AddRoot(kComRootText, 7, 18);
        DeviceTreeFiller.AddRoot(kTcpIpRootText, 7, 18);
        DeviceTreeFiller.AddNetPortsRoot();

        // The current commands are copied and kept, so the destructor can restore them after
        // PipeServer has been pointed at the fake.
        DeviceWindowCommands commands = CurrentDeviceWindowCommands();
        savedCommands = commands;
        commands.PipeServer = &local;
        SetDeviceWindowCommands(commands);
        install.emplace(ui);
        frame = std::make_unique<TNetPortFrame>();
    }
    ~NetPortFrameTest() override
    {
        // The frame is torn down before the UI services and the commands it uses, and the servers
        // are stopped last.
        frame.reset();
        install.reset();
        SetDeviceWindowCommands(savedCommands);
        DeviceTreeFiller.SetTreeView(nullptr);
        PipeLinkManager.Clear();
        GlobalDeviceManager.Clear();
        serverA->Stop();
        serverB->Stop();
    }

    // Port n is shared only while bit n of the mask is set. The lambda holds the atomic by
    // reference, so a test that changes the mask after the server has started changes what it
    // offers from then on.
    std::unique_ptr<zvkTPipeServer> StartServer(const char *address, std::atomic<std::uint32_t> &shared)
    {
        PipeServerOptions options;
        options.BindAddress = address;
        options.Port = 0;
        options.Key = key;
        // For sharedByA = 0b1010, (10 >> 1) & 1 is 1, so COM1 opens, and (10 >> 2) & 1 is 0, so
        // COM2 does not.
        options.IsPortEnabled = [&shared](int n) { return (shared.load() >> n & 1u) != 0; };
        auto server = std::make_unique<zvkTPipeServer>(std::move(options));
        EXPECT_TRUE(server->Start());
        // Searching before the pipe exists would find nothing, so this waits up to 10 s for it.
        EXPECT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
        return server;
    }

    void Search()
    {
        frame->Activate();
        frame->FindServerButton1Click();
    }
    // Selects the server-tree node with the text and attaches it.
    void Attach(const std::string &text)
    {
        // MatchRecursive lets the same helper find a server node or one of its port nodes; the
        // exact text must match exactly one node.
        const auto found = frame->NetPortTreeView->findItems(QString::fromStdString(text),
                                                             Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << text;
        frame->NetPortTreeView->setCurrentItem(found.front());
        frame->SelectNetPortToolButton1Click();
    }
    std::vector<std::string> NetPortNodes()
    {
        std::vector<std::string> texts;
        // With no network-ports root, the result is an empty list.
        QTreeWidgetItem *root = DeviceTreeFiller.GetNetPortsRoot();
        for (int i = 0; root != nullptr && i < root->childCount(); ++i)
            texts.push_back(root->child(i)->text(0).toStdString());
        return texts;
    }

    SimulatedComPort com1{1};
    SimulatedComPort com2{2};
    SimulatedComPort com3{3};
    platform::PresharedKey key;
    // 0b1010 offers COM1 and COM3 from A, and 0b100 offers COM2 from B, matching the three
    // simulated ports.
    std::atomic<std::uint32_t> sharedByA{1u << 1 | 1u << 3};
    std::atomic<std::uint32_t> sharedByB{1u << 2};
    std::unique_ptr<zvkTPipeServer> serverA;
    std::unique_ptr<zvkTPipeServer> serverB;
    std::string nameA;
    std::string nameB;
    QTreeWidget deviceTree;
    FakeLocalServer local;
    DeviceWindowCommands savedCommands;
    ScriptedUiServices ui;
    std::optional<ScopedUiServices> install;
    std::unique_ptr<TNetPortFrame> frame;
};

} // namespace

TEST_F(NetPortFrameTest, SearchListsEachServerWithItsPorts)
{
    Search();
    // The literal "\\\\" is two backslashes, so a node reads \\host:port, and a port node adds one
    // backslash and the COM name.
    const std::string a = "\\\\" + nameA;
    const std::string b = "\\\\" + nameB;
    EXPECT_EQ(Texts(*frame->NetPortTreeView),
              (std::vector<std::string>{a, "  " + a + "\\COM1", "  " + a + "\\COM3", b, "  " + b + "\\COM2"}));
    // The search ended by itself behind the cancel form.
    EXPECT_FALSE(ui.IsCancelFormShown());
    EXPECT_TRUE(frame->SelectNetPortToolButton->isEnabled());

    // Selecting the root again starts with an empty tree.
    frame->Activate();
    EXPECT_TRUE(Texts(*frame->NetPortTreeView).empty());
    EXPECT_FALSE(frame->SelectNetPortToolButton->isEnabled());
}

// A server none of whose ports opens (all taken by other computers) has
// nothing to attach; the search goes on to the next server and lists it.
TEST_F(NetPortFrameTest, AServerWithoutAFreePortIsPassedOver)
{
    // The mask is atomic and read on each request, so clearing it here makes A offer no port at
    // all.
    sharedByA = 0;
    Search();
    const std::string b = "\\\\" + nameB;
    EXPECT_EQ(Texts(*frame->NetPortTreeView), (std::vector<std::string>{b, "  " + b + "\\COM2"}));
    EXPECT_FALSE(ui.IsCancelFormShown()) << "the search ended by itself";
}

// Every button of the toolbar shows a picture and says what it does, from
// the moment the page is built; no two commands share a picture.
TEST_F(NetPortFrameTest, EveryToolbarButtonHasItsPictureAndHint)
{
    // All five toolbar buttons are checked. Both a non-null icon and a 16×16 pixmap are required,
    // and the imageIndex property must name an image in the shared list.
    for (QToolButton *button : {frame->FindServerButton, frame->SelectNetPortToolButton,
                                frame->ClearNetPortToolButton, frame->PipeServerStatToolButton,
                                frame->PepeServerActualState}) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->icon().pixmap(16, 16).isNull());
        EXPECT_FALSE(button->toolTip().isEmpty());
        const int index = button->property("imageIndex").toInt();
        EXPECT_FALSE(MdiImageList::Icon(index).isNull()) << index;
    }
    std::vector<int> indexes;
    for (QToolButton *button : {frame->FindServerButton, frame->SelectNetPortToolButton,
                                frame->ClearNetPortToolButton, frame->PipeServerStatToolButton,
                                frame->PepeServerActualState})
        indexes.push_back(button->property("imageIndex").toInt());
    // After sorting, any two buttons with the same index sit side by side, which adjacent_find
    // reports.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(std::adjacent_find(indexes.begin(), indexes.end()), indexes.end())
        << "each button its own picture";
    EXPECT_EQ(frame->FindServerButton->toolTip(), TNetPortFrame::kFindServersHint);
}

TEST_F(NetPortFrameTest, StopKeepsTheServersAlreadyProbed)
{
    // The second server is asked for its first port just as "Стоп" comes.
    std::atomic<std::uint8_t> stop{0};
    // B is replaced by serverC at the same address. Its first port query sets the stop flag and
    // answers that the port is closed, so the pass is stopped exactly while C is being asked.
    serverB->Stop();
    PipeServerOptions options;
    options.BindAddress = "127.0.0.2";
    options.Port = 0;
    options.Key = key;
    options.IsPortEnabled = [&stop](int) {
        stop.store(1);
        return false;
    };
    zvkTPipeServer serverC(std::move(options));
    ASSERT_TRUE(serverC.Start());
    ASSERT_TRUE(SleepUntil([&] { return serverC.IsPipeCreated(); }, 10s));
    // C's port is known only after it has started, so the host list is rewritten here.
    Settings::NetPortHosts.Write(nameA + ", 127.0.0.2:" + std::to_string(serverC.BoundPort()));

    frame->Activate();
    EXPECT_EQ(TVisualNetPortViewDirector::GatherServers(&stop), 1) << "the pass was stopped";
    frame->Director().ShowFoundServers();
    const std::string a = "\\\\" + nameA;
    EXPECT_EQ(Texts(*frame->NetPortTreeView), (std::vector<std::string>{a, "  " + a + "\\COM1", "  " + a + "\\COM3"}));
    serverC.Stop();
}

// "Стоп" while later hosts stall: a key holder that completes the handshake
// and then never answers, and hosts that never speak TLS. The server that
// answered first stays in the list, and the stop is not held up by the
// closing request to the silent one.
TEST_F(NetPortFrameTest, StopWhileLaterHostsStallKeepsTheServerFound)
{
    platform::TcpListener silent;
    ASSERT_TRUE(silent.Listen("127.0.0.3", 0));
    std::vector<std::unique_ptr<platform::TcpListener>> stalling;
    std::string hosts = nameA + ", 127.0.0.3:" + std::to_string(silent.Port());
    for (int i = 0; i < 6; ++i) {
        stalling.push_back(std::make_unique<platform::TcpListener>());
        ASSERT_TRUE(stalling.back()->Listen("127.0.0.4", 0));
        hosts += ", 127.0.0.4:" + std::to_string(stalling.back()->Port());
    }
    Settings::NetPortHosts.Write(hosts);

    std::atomic<std::uint8_t> stop{0};
    std::atomic<bool> done{false};
    // stoppedAt is written by the holder and read only after join, which orders the write before
    // the read.
    std::chrono::steady_clock::time_point stoppedAt{};
    std::thread holder([&] {
        platform::TcpSocket socket;
        if (!silent.Accept(socket, 10s))
            return;
        platform::TlsStream stream;
        // The holder takes the server side of the handshake with the shared key; if it fails or
        // times out, stop stays 0 and the ASSERT below reports it.
        if (!stream.Handshake(std::move(socket), true, key, 10s))
            return;
        // Handshake done, then silence: "Стоп" comes while the client waits.
        std::this_thread::sleep_for(100ms);
        stoppedAt = std::chrono::steady_clock::now();
        stop.store(1);
        // The holder keeps its open connection until the test has timed GatherServers, so the
        // client is stopped while that connection is still silent.
        while (!done.load())
            std::this_thread::sleep_for(10ms);
    });
    frame->Activate();
    const int result = TVisualNetPortViewDirector::GatherServers(&stop);
    const auto returned = std::chrono::steady_clock::now();
    // done is set after returned has been taken, so the measured time covers only GatherServers.
    done.store(true);
    holder.join();
    EXPECT_EQ(result, 1) << "the pass was stopped";
    ASSERT_EQ(stop.load(), 1) << "the silent key holder was never reached";
    // Tens of ms are enough; the closing request used to wait out its 3 s.
    EXPECT_LT(returned - stoppedAt, 1500ms);
    frame->Director().ShowFoundServers();
    const std::string a = "\\\\" + nameA;
    EXPECT_EQ(Texts(*frame->NetPortTreeView), (std::vector<std::string>{a, "  " + a + "\\COM1", "  " + a + "\\COM3"}));
}

TEST_F(NetPortFrameTest, AttachingTwiceReportsTheDuplicateAndTheLocalServerWaits)
{
    // The fake is running before the attach, and its record is cleared, so what follows shows
    // whether attaching stops it.
    local.Start();
    local.calls.clear();
    Search();
    const std::string a = "\\\\" + nameA;

    // Attaching a server node attaches each of its listed ports, here COM1 and COM3.
    Attach(a);
    EXPECT_EQ(NetPortNodes(), (std::vector<std::string>{a + "\\COM1", a + "\\COM3"}));
    EXPECT_FALSE(local.running) << "a computer that uses remote ports does not serve its own";
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty());

    Attach(a + "\\COM1");
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Ошибка: Данный порт уже существует в системе"}));
    ui.ClearCalls();
    Attach(a);
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty()) << "a whole server passes over what is attached";
    EXPECT_EQ(NetPortNodes().size(), 2u);

    // The timer handler is called directly to refresh the status button; with network ports
    // attached it shows the off picture.
    frame->Timer1Timer();
    EXPECT_EQ(frame->PipeServerStatToolButton->property("imageIndex").toInt(), TNetPortFrame::kServerOffImage);
    frame->PipeServerStatToolButton1Click();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Сообщение: Есть активные сетевые порты запуск сервера невозможен"}));
    EXPECT_FALSE(local.running);

    // Removing the network ports lets the wanted server run again.
    EXPECT_TRUE(frame->ClearNetPortToolButton->isEnabled());
    // Clearing removes both the nodes and the links, and starts the local server again.
    frame->ClearNetPortToolButton1Click();
    EXPECT_TRUE(NetPortNodes().empty());
    EXPECT_EQ(PipeLinkManager.Count(), 0);
    EXPECT_TRUE(local.running);
    EXPECT_FALSE(frame->ClearNetPortToolButton->isEnabled());
}

TEST_F(NetPortFrameTest, ServerButtonSwitchesAndRemembersTheChoice)
{
    // Each click toggles the server and stores the choice, which GetPipeServerState reads back.
    frame->PipeServerStatToolButton1Click();
    EXPECT_TRUE(local.running);
    EXPECT_TRUE(GetPipeServerState());
    EXPECT_EQ(frame->PipeServerStatToolButton->property("imageIndex").toInt(), TNetPortFrame::kServerOnImage);
    frame->PipeServerStatToolButton1Click();
    EXPECT_FALSE(local.running);
    EXPECT_FALSE(GetPipeServerState());

    // A server that cannot start says why.
    local.startError = "netport.key: the key file is open to other users (mode 0644)";
    // With startError set, Start fails, and the message carries LastError's text after the fixed
    // prefix.
    frame->PipeServerStatToolButton1Click();
    EXPECT_FALSE(local.running);
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Ошибка: Сервер сетевых портов не запущен: " + local.startError}));
}
