// The device window's searches in the real main window, against simulated
// lines on pseudo-terminals and simulated TCP devices on loopback addresses:
// nodes appear while a search runs, "Стоп" ends it at once, the searches by
// address and for one device, the TCP/IP search, and the search over all
// ports of the COM root.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "devices/core/device_manager.h"
#include "devsim/crc.h"
#include "devsim/tcp_server.h"
#include "shell/application.h"
#include "shell/cancel_form.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_parts.h"
#include "shell/glyph_status_pane.h"
#include "shell/input_parameters_dialog.h"
#include "shell/main_window.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"
#include "transport/tcpip_connection.h"

namespace {

// The Modbus frames a line received: the search also asks every silent
// address over IEC 60870-5-101, whose FT1.2 frames carry no Modbus checksum.
std::vector<devsim::ReceivedFrame> ModbusFrames(devsim::SimulatedLine &line)
{
    std::vector<devsim::ReceivedFrame> frames;
    for (const auto &frame : line.ReceivedFrames())
        if (devsim::HasValidCrc(frame.Frame))
            frames.push_back(frame);
    return frames;
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Texts(const QTreeWidgetItem *parent)
{
    std::vector<std::string> texts;
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
        texts.push_back(parent->child(i)->text(0).toStdString());
    return texts;
}

// Runs the callable every few milliseconds while the user-interface thread
// waits for a search, as a user watching the window would.
class Watcher
{
public:
    explicit Watcher(std::function<void()> look)
    {
        QObject::connect(&timer_, &QTimer::timeout, std::move(look));
        timer_.start(5);
    }

private:
    QTimer timer_;
};

class SearchCommandsTest : public TempSettingsTest
{
protected:
    SearchCommandsTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        CurrentDevice = -1;
        // Two speeds keep the searches short; every other rule is the program's.
        GlobalDeviceManager.SetSearchSpeeds({9600, 19200});
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(3);
    }
    ~SearchCommandsTest() override
    {
        app.reset();
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
        CurrentDevice = -1;
    }

    void Start()
    {
        ApplicationParts parts;
        AddDeviceWindowParts(parts);
        app = std::make_unique<Application>(std::move(parts));
        app->Show();
        window = static_cast<TDeviceForm *>(app->MainWindow().FindMDIChildByTag(MdiChildTag::DeviceWindow));
        ASSERT_NE(window, nullptr);
        tree = window->DeviceTreeView;
    }

    // A KX4107 at 127.0.0.3 and an RV7702-A at 127.0.0.6 on the one Modbus
    // TCP port of the settings; the IP range of the settings.
    void StartTcpDevices(const char *min, const char *max)
    {
        kx4107 = std::make_unique<devsim::SimulatedTcpServer>(devsim::DeviceConfig{.DeviceCode = 4107}, "127.0.0.3");
        ASSERT_TRUE(kx4107->Start());
        rv7702 = std::make_unique<devsim::SimulatedTcpServer>(devsim::DeviceConfig{.DeviceCode = 6}, "127.0.0.6",
                                                              kx4107->Port());
        ASSERT_TRUE(rv7702->Start());
        GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, kx4107->Port());
        Settings::MinFindTcpIpAddress.Write(min);
        Settings::MaxFindTcpIpAddress.Write(max);
    }

    QTreeWidgetItem *Root(int i) { return tree->topLevelItem(i); }
    QTreeWidgetItem *Port(int i) { return Root(0)->child(i); }
    void Select(QTreeWidgetItem *node)
    {
        tree->setCurrentItem(node);
        PumpEventsFor(10ms);
    }
    // The window is back after a search: enabled, ready, no cancel form.
    void ExpectIdle()
    {
        PumpEventsFor(10ms);
        EXPECT_TRUE(app->MainWindow().isEnabled());
        EXPECT_FALSE(app->CancelForm().isVisible());
        EXPECT_FALSE(app->MainWindow().IsBusy());
        EXPECT_EQ(app->MainWindow().MainGlyphStatus->Caption(), "Готов");
        EXPECT_FALSE(window->Searches.SearchThread.IsInsideRun());
    }
    // Answers the input dialog once it is shown: the text into the field of
    // the request, then OK; or Cancel when the text is empty.
    std::unique_ptr<Watcher> AnswerDialog(QLineEdit *field, const QString &text)
    {
        return std::make_unique<Watcher>([this, field, text, done = false]() mutable {
            TfmTInputParameters &dialog = app->InputParameters();
            if (done || !dialog.isVisible())
                return;
            done = true;
            if (text.isEmpty()) {
                QTest::mouseClick(dialog.CancelButton, Qt::LeftButton);
                return;
            }
            field->setText(text);
            QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        });
    }

    // The texts of the message boxes shown while the action runs, each
    // answered with OK.
    std::vector<std::string> MessagesWhile(const std::function<void()> &action)
    {
        std::vector<std::string> told;
        Watcher answer([&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                told.push_back(box->text().toStdString());
                box->done(QMessageBox::Ok);
            }
        });
        action();
        return told;
    }

    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
    std::unique_ptr<devsim::SimulatedTcpServer> kx4107;
    std::unique_ptr<devsim::SimulatedTcpServer> rv7702;
    std::unique_ptr<Application> app;
    TDeviceForm *window = nullptr;
    QTreeWidget *tree = nullptr;
};

} // namespace

// A device found at the first speed is in the tree while the search still
// asks the second; the window is disabled with the cancel form up meanwhile
// and comes back ready.
TEST_F(SearchCommandsTest, NodesAppearWhileTheSearchRuns)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = 9600},
                              {.Address = 3, .DeviceCode = 4105, .Baud = 19200}}};
    Start();
    Select(Port(0));

    bool nodeSeenWhileRunning = false;
    bool disabledWithCancelForm = false;
    Watcher watch([&] {
        if (Port(0)->childCount() > 0 && window->Searches.SearchThread.IsInsideRun())
            nodeSeenWhileRunning = true;
        if (!app->MainWindow().isEnabled() && app->CancelForm().isVisible() && app->MainWindow().IsBusy())
            disabledWithCancelForm = true;
    });
    window->N1->trigger();

    EXPECT_TRUE(nodeSeenWhileRunning);
    EXPECT_TRUE(disabledWithCancelForm);
    EXPECT_EQ(Texts(Port(0)), (std::vector<std::string>{"RV7702-A_1", "KX4105_3"}));
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 2);
    ExpectIdle();
    // The range of the settings, at the speeds searched.
    for (const auto &frame : ModbusFrames(com1.Line())) {
        EXPECT_GE(frame.Frame[0], 1);
        EXPECT_LE(frame.Frame[0], 3);
    }
    EXPECT_EQ(ModbusFrames(com1.Line()).size(), 2u * 3u);

    // The new node is a device node like any other: its frame area follows.
    Select(Port(0)->child(1));
    EXPECT_EQ(CurrentDevice, 1);
}

// "Стоп" during a long search ends it within a fraction of its timeout;
// the device found before stays with its node.
TEST_F(SearchCommandsTest, StopEndsTheSearch)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = 9600}}};
    Settings::MaxFindComAddress.Write(255);
    GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
    Start();
    Select(Port(0));

    Clock::time_point pressed{};
    Watcher watch([&] {
        if (pressed == Clock::time_point{} && Port(0)->childCount() > 0 && app->CancelForm().isVisible()) {
            pressed = Clock::now();
            QTest::mouseClick(app->CancelForm().LMDButton1, Qt::LeftButton);
        }
    });
    window->N1->trigger();
    const auto stopped = Clock::now() - pressed;

    ASSERT_NE(pressed, Clock::time_point{});
    EXPECT_LT(stopped, 10s);
    EXPECT_FALSE(window->Searches.SearchThread.IsAbandonedRunAlive());
    EXPECT_EQ(Texts(Port(0)), (std::vector<std::string>{"RV7702-A_1"}));
    ExpectIdle();
    const std::size_t asked = com1.Line().ReceivedFrames().size();
    PumpEventsFor(200ms);
    EXPECT_EQ(com1.Line().ReceivedFrames().size(), asked);
    EXPECT_LT(asked, 255u);
}

// The search by address asks the typed address only and remembers it;
// Cancel ends the command with nothing sent. The fast search finds the
// single device on a line.
TEST_F(SearchCommandsTest, ByAddressAndFastSearch)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = 9600},
                              {.Address = 3, .DeviceCode = 4107, .Baud = 19200}}};
    SimulatedComPort com2{2, {{.Address = 2, .DeviceCode = 4109, .Baud = 19200}}};
    Start();
    Select(Port(0));

    {
        auto answer = AnswerDialog(app->InputParameters().ValueEdit, "3");
        window->FindDeviceByAddressToolButton->click();
    }
    EXPECT_EQ(Texts(Port(0)), (std::vector<std::string>{"KX4107_3"}));
    for (const auto &frame : ModbusFrames(com1.Line()))
        EXPECT_EQ(frame.Frame[0], 3);
    EXPECT_EQ(Settings::FindOneDeviceAddress.Read(), 3);
    ExpectIdle();

    com1.Line().ClearReceived();
    bool cancelFormShown = false;
    {
        auto answer = AnswerDialog(app->InputParameters().ValueEdit, QString());
        Watcher watch([&] { cancelFormShown = cancelFormShown || app->CancelForm().isVisible(); });
        window->N2->trigger();
    }
    EXPECT_FALSE(cancelFormShown);
    EXPECT_TRUE(com1.Line().ReceivedFrames().empty());

    // The fast search on COM2, whose one device is not at address 1.
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(4);
    Select(Port(1));
    window->SpeedFindOnlyOneDeviceAction->trigger();
    EXPECT_EQ(Texts(Port(1)), (std::vector<std::string>{"KX4109_2"}));
    ExpectIdle();
}

// With "Ethernet TCP/IP" selected the menu's search walks the IP range of
// the settings over loopback; the search by address asks the typed address.
TEST_F(SearchCommandsTest, TcpIpSearchOverLoopback)
{
    ASSERT_NO_FATAL_FAILURE(StartTcpDevices("127.0.0.2", "127.0.0.4"));
    Start();
    Select(Root(1));

    window->N1->trigger();
    EXPECT_EQ(Texts(Root(1)), (std::vector<std::string>{"KX4107_127.0.0.3"}));
    EXPECT_EQ(rv7702->ConnectionCount(), 0u);
    ExpectIdle();

    {
        auto answer = AnswerDialog(app->InputParameters().MaskEdit1, "127.0.0.6");
        window->N2->trigger();
    }
    EXPECT_EQ(Texts(Root(1)), (std::vector<std::string>{"KX4107_127.0.0.3", "RV7702-A_127.0.0.6"}));
    EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), "127.0.0.6");

    // The device nodes under the TCP/IP root are device nodes.
    Select(Root(1)->child(1));
    EXPECT_EQ(CurrentDevice, 1);
    ExpectIdle();
}

// A stored bound that is no address (a settings file edited by hand): the
// search says why and walks nothing, not the range of the search before.
TEST_F(SearchCommandsTest, ATcpIpBoundThatIsNoAddressSearchesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartTcpDevices("127.0.0.2", "127.0.0.4"));
    Start();
    Select(Root(1));
    window->N1->trigger();
    ASSERT_EQ(Texts(Root(1)), (std::vector<std::string>{"KX4107_127.0.0.3"}));
    DeviceTreeFiller.DropTCPIPDevices();

    Settings::MinFindTcpIpAddress.Write("127.0.0");
    const std::vector<std::string> told = MessagesWhile([&] { window->N1->trigger(); });
    EXPECT_EQ(told, std::vector<std::string>{TDeviceSearchCommands::kTcpIpRangeRefusedText});
    EXPECT_TRUE(Texts(Root(1)).empty());
    ExpectIdle();
}

// A stored range the fields would refuse (a settings file from before they
// did): a range in 0.x.x.x, where a connection to 0.0.0.0 reaches this
// computer, whose own server would be listed as a device at that address;
// a range whose first address lies above its last, from which the search
// would walk upward through addresses outside both bounds until stopped.
// The search refuses each with the reason the fields give, and asks nobody.
TEST_F(SearchCommandsTest, AStoredTcpIpRangeTheFieldsRefuseSearchesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartTcpDevices("127.0.0.2", "127.0.0.4"));
    devsim::SimulatedTcpServer local(devsim::DeviceConfig{.DeviceCode = 6}, "127.0.0.1", kx4107->Port());
    ASSERT_TRUE(local.Start());
    // A walk that starts at a device stops there rather than run on.
    Settings::TcpIpBreakFindOnFirstDevice.Write(1);
    Start();
    Select(Root(1));
    struct Case
    {
        const char *min;
        const char *max;
        const char *told;
    };
    const Case cases[] = {
        {"0.0.0.0", "0.0.0.2",
         "Адрес для поиска не принят. Адреса 0.x.x.x означают «эта сеть» и не бывают адресом устройства"},
        {"127.0.0.3", "127.0.0.1",
         "Диапазон поиска TCP/IP задан неверно: Min адрес 127.0.0.3 выше Max адреса 127.0.0.1. Введите адрес от "
         "1.0.0.0 до 127.0.0.1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.min) + " .. " + c.max);
        Settings::MinFindTcpIpAddress.Write(c.min);
        Settings::MaxFindTcpIpAddress.Write(c.max);
        const std::vector<std::string> told = MessagesWhile([&] { window->N1->trigger(); });
        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_TRUE(Texts(Root(1)).empty()) << ::testing::PrintToString(Texts(Root(1)));
        EXPECT_EQ(local.ConnectionCount(), 0u);
        EXPECT_EQ(kx4107->ConnectionCount(), 0u);
        ExpectIdle();
    }
}

// Under "Ethernet TCP/IP" the menu's search stops after the first device
// by the TCP/IP setting; the toolbar's search sets the COM range and the COM
// setting, and then walks the IP range last given to the manager.
TEST_F(SearchCommandsTest, TcpIpStopOnFirstDeviceFollowsTheCommand)
{
    ASSERT_NO_FATAL_FAILURE(StartTcpDevices("127.0.0.2", "127.0.0.7"));
    Start();
    Select(Root(1));

    const std::vector<std::string> first{"KX4107_127.0.0.3"};
    const std::vector<std::string> both{"KX4107_127.0.0.3", "RV7702-A_127.0.0.6"};
    struct Case
    {
        const char *name;
        bool toolbar;
        int tcpIpBreak;
        int comBreak;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"menu, TCP/IP setting off", false, 0, 1, both},
        {"menu, TCP/IP setting on", false, 1, 0, first},
        {"toolbar, COM setting on", true, 0, 1, first},
        {"toolbar, COM setting off", true, 1, 0, both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTreeFiller.DropTCPIPDevices();
        Settings::TcpIpBreakFindOnFirstDevice.Write(c.tcpIpBreak);
        Settings::BreakFindOnFirstDevice.Write(c.comBreak);
        if (c.toolbar)
            window->FindDeviceToolButton->click();
        else
            window->N1->trigger();
        EXPECT_EQ(Texts(Root(1)), c.found);
        ExpectIdle();
    }
}

// With the COM root selected every port is searched in turn; the rescan
// then drops the devices and their nodes.
TEST_F(SearchCommandsTest, AllPortsOfTheRootThenRescan)
{
    SimulatedComPort com1{1, {{.Address = 2, .DeviceCode = 6, .Baud = 19200}}};
    SimulatedComPort com4{4, {{.Address = 1, .DeviceCode = 4136, .Firmware = 2, .Baud = 9600}}};
    Start();
    ASSERT_EQ(Texts(Root(0)), (std::vector<std::string>{"COM1", "COM4"}));
    Select(Root(0));

    window->FindDeviceToolButton->click();
    EXPECT_EQ(Texts(Port(0)), (std::vector<std::string>{"RV7702-A_2"}));
    EXPECT_EQ(Texts(Port(1)), (std::vector<std::string>{"KX4136_1"}));
    ExpectIdle();

    Select(Port(1)->child(0));
    window->FindCOMToolButton->click();
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 0);
    EXPECT_EQ(CurrentDevice, -1);
    EXPECT_EQ(tree->currentItem(), Root(0));
    EXPECT_EQ(Texts(Root(0)), (std::vector<std::string>{"COM1", "COM4"}));
    EXPECT_EQ(Port(0)->childCount() + Port(1)->childCount(), 0);
    EXPECT_TRUE(app->MainWindow().isEnabled());
}
