// The page of the "Ethernet TCP/IP" root: the stored search settings, the
// card list, and the route commands that choosing a card or typing a range
// runs (recorded here, never run on the machine).

#include "common/net_interfaces_info.h"
#include "common/route_plan.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "frames/rv7702/common_tcpip_frame.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Two cards, and the kernel's routes as the recorded commands left them.
class FakeNetwork
{
public:
    FakeNetwork()
    {
        TNetInterfacesInfo::System system;
        system.ListInterfaces = [this](std::vector<platform::Ipv4Interface> &out, std::string &) {
            out = interfaces;
            return true;
        };
        system.ListRoutes = [this](std::vector<platform::Ipv4Route> &out, std::string &) {
            out = routes;
            return true;
        };
        // Recorded as "ip ..."; the program itself must come by its path.
        system.Run = [this](const std::vector<std::string> &arguments) {
            std::string line;
            for (const auto &argument : arguments)
                line += line.empty() ? (argument.starts_with('/') ? std::string("ip") : "NOT-A-PATH:" + argument)
                                     : " " + argument;
            commands.push_back(line);
            return result;
        };
        previous_ = TNetInterfacesInfo::SetSystem(std::move(system));
    }
    ~FakeNetwork() { TNetInterfacesInfo::SetSystem(previous_); }

    std::vector<platform::Ipv4Interface> interfaces = {{"lo", "127.0.0.1", "255.0.0.0", true},
                                                       {"eth0", "192.168.0.5", "255.255.255.0", false},
                                                       {"eth1", "169.254.7.20", "255.255.0.0", false}};
    std::vector<platform::Ipv4Route> routes;
    std::vector<std::string> commands;
    platform::ProcessResult result{true, 0, ""};

private:
    TNetInterfacesInfo::System previous_;
};

class TcpIpFrameTest : public TempSettingsTest
{
protected:
    TcpIpFrameTest() { install_.emplace(ui); }
    ~TcpIpFrameTest() override { install_.reset(); }

    void Choose(int index)
    {
        frame.TCPIPInterfaceComboBox->setCurrentIndex(index);
        emit frame.TCPIPInterfaceComboBox->activated(index);
    }
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < frame.TCPIPInterfaceComboBox->count(); ++i)
            items << frame.TCPIPInterfaceComboBox->itemText(i);
        return items;
    }

    FakeNetwork network;
    ScriptedUiServices ui;
    std::optional<ScopedUiServices> install_;
    TCommonTCPIPFrame frame;
};

} // namespace

TEST_F(TcpIpFrameTest, FreshSettingsShowTheDefaultsAndStoreNoCard)
{
    EXPECT_EQ(frame.LoadSettings(), 1);
    // The range the search walks when nothing is stored.
    std::string searched;
    GetMinFindTcpIpAddress(searched);
    EXPECT_EQ(frame.MinTCPIPAddressEdit->text().toStdString(), searched);
    EXPECT_EQ(frame.MinTCPIPAddressEdit->text(), "169.254.1.0");
    EXPECT_EQ(frame.MaxTCPIPAddressEdit->text(), "169.254.1.10");
    EXPECT_EQ(Items(), (QStringList{"Нет", "192.168.0.5", "169.254.7.20"}));
    EXPECT_EQ(frame.TCPIPInterfaceComboBox->currentText(), "Нет");
    EXPECT_EQ(Settings::NetInterfaceIp.Read(), "Нет");
    EXPECT_FALSE(GetMainRegistry()->ValueExists("", "MIN_FIND_TCPIP_ADDRESS_STRING"));
    EXPECT_TRUE(network.commands.empty()) << "no route anywhere, none to set";
    EXPECT_EQ(frame.RzPageControl1->currentWidget(), frame.ComRootSettingTabSheet);
}

TEST_F(TcpIpFrameTest, ACardThatWentAwayFallsBackToNone)
{
    Settings::NetInterfaceIp.Write("10.99.99.99");
    frame.LoadSettings();
    EXPECT_EQ(frame.TCPIPInterfaceComboBox->currentText(), "Нет");
    EXPECT_EQ(Settings::NetInterfaceIp.Read(), "Нет");
}

TEST_F(TcpIpFrameTest, ChoosingACardRoutesTheSearchNetworkThroughIt)
{
    network.routes = {{"eth0", 0xA9FE0000, 0xFFFF0000, kOwnRouteProtocol}};
    frame.LoadSettings();
    network.commands.clear();
    Choose(2);
    EXPECT_EQ(Settings::NetInterfaceIp.Read(), "169.254.7.20");
    EXPECT_EQ(network.commands, (std::vector<std::string>{"ip route del 169.254.0.0/16 dev eth0 proto 177",
                                                          "ip route add 169.254.0.0/16 dev eth1 proto 177"}));
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty());

    // Back on the page: the stored card is selected, its route kept as it is.
    network.routes = {{"eth1", 0xA9FE0000, 0xFFFF0000, kOwnRouteProtocol}};
    network.commands.clear();
    frame.LoadSettings();
    EXPECT_EQ(frame.TCPIPInterfaceComboBox->currentText(), "169.254.7.20");
    EXPECT_TRUE(network.commands.empty());

    // Back to no card: the program's route goes with the card, and nothing
    // else is touched while none is chosen.
    Choose(0);
    EXPECT_EQ(network.commands, (std::vector<std::string>{"ip route del 169.254.0.0/16 dev eth1 proto 177"}));
}

TEST_F(TcpIpFrameTest, ABoundIsStoredAndRoutedOnlyWhenTheEditIsConfirmed)
{
    Settings::NetInterfaceIp.Write("169.254.7.20");
    network.routes = {{"eth1", 0xA9FE0000, 0xFFFF0000, kOwnRouteProtocol}};
    frame.LoadSettings();
    network.commands.clear();

    frame.MinTCPIPAddressEdit->clear();
    QTest::keyClicks(frame.MinTCPIPAddressEdit, "10.1.0.1");
    EXPECT_EQ(Settings::MinFindTcpIpAddress.Read(), "169.254.1.0") << "nothing stored at a keystroke";
    EXPECT_TRUE(network.commands.empty()) << "no command at a keystroke";
    // The range 10.1.0.1 - 169.254.1.10 would be the default route: the old
    // route goes, none comes.
    QTest::keyClick(frame.MinTCPIPAddressEdit, Qt::Key_Return);
    EXPECT_EQ(Settings::MinFindTcpIpAddress.Read(), "10.1.0.1");
    EXPECT_EQ(network.commands, (std::vector<std::string>{"ip route del 169.254.0.0/16 dev eth1 proto 177"}));

    // Leaving the edit confirms it as Enter does.
    frame.MaxTCPIPAddressEdit->clear();
    QTest::keyClicks(frame.MaxTCPIPAddressEdit, "10.3.0.1");
    EXPECT_EQ(Settings::MaxFindTcpIpAddress.Read(), "169.254.1.10");
    EXPECT_EQ(network.commands.size(), 1u) << "no command at a keystroke";
    emit frame.MaxTCPIPAddressEdit->editingFinished();
    EXPECT_EQ(Settings::MaxFindTcpIpAddress.Read(), "10.3.0.1");
    // A confirmed edit that changed nothing runs nothing again.
    QTest::keyClick(frame.MaxTCPIPAddressEdit, Qt::Key_Return);
    EXPECT_EQ(network.commands, (std::vector<std::string>{"ip route del 169.254.0.0/16 dev eth1 proto 177",
                                                          "ip route add 10.0.0.0/14 dev eth1 proto 177"}));
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty());
}

// A text that is no address, or an address of "this network" (where a
// search finds this computer), is refused where it was typed with the reason
// the search by address gives; the edit, the settings file and the search
// keep the bound from before the edit, even where a whole address lay on
// the way to it.
TEST_F(TcpIpFrameTest, ATextThatIsNoAddressIsRefusedWhereTyped)
{
    settings.WriteSettingsFile("[General]\nMIN_FIND_TCPIP_ADDRESS_STRING=10.1.0.1\n"
                               "MAX_FIND_TCPIP_ADDRESS_STRING=169.254.1.10\n");
    frame.LoadSettings();
    const std::string refused =
        "Ошибка: Адрес для поиска не принят: нужны четыре числа от 0 до 255, разделённые точками";
    const std::string thisNetwork =
        "Ошибка: Адрес для поиска не принят. Адреса 0.x.x.x означают «эта сеть» и не бывают адресом устройства";
    struct Case
    {
        const char *typed;
        QLineEdit *edit;
        const char *kept;
        const std::string &told;
    };
    const Case cases[] = {
        {"169.254.1.300", frame.MaxTCPIPAddressEdit, "169.254.1.10", refused}, // ".30" on the way
        {"10.1.0", frame.MinTCPIPAddressEdit, "10.1.0.1", refused},
        {"10.1.0.", frame.MinTCPIPAddressEdit, "10.1.0.1", refused},
        {"300.1.1.1", frame.MinTCPIPAddressEdit, "10.1.0.1", refused},
        {"10..0.1", frame.MinTCPIPAddressEdit, "10.1.0.1", refused},
        {"", frame.MinTCPIPAddressEdit, "10.1.0.1", refused},
        {"0.0.0.0", frame.MinTCPIPAddressEdit, "10.1.0.1", thisNetwork},
        {"0.0.0.2", frame.MaxTCPIPAddressEdit, "169.254.1.10", thisNetwork},
        {"0.255.255.255", frame.MaxTCPIPAddressEdit, "169.254.1.10", thisNetwork},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ui.ClearCalls();
        c.edit->selectAll();
        QTest::keyClick(c.edit, Qt::Key_Delete);
        QTest::keyClicks(c.edit, c.typed);
        QTest::keyClick(c.edit, Qt::Key_Return);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{c.told});
        EXPECT_EQ(c.edit->text().toStdString(), c.kept);
        const std::string file = settings.ReadSettingsFile();
        EXPECT_NE(file.find("MIN_FIND_TCPIP_ADDRESS_STRING=10.1.0.1\n"), std::string::npos) << file;
        EXPECT_NE(file.find("MAX_FIND_TCPIP_ADDRESS_STRING=169.254.1.10\n"), std::string::npos) << file;
    }
    std::string searched;
    GetMinFindTcpIpAddress(searched);
    EXPECT_EQ(searched, "10.1.0.1");

    // Leaving the edit refuses as Enter does.
    ui.ClearCalls();
    frame.MaxTCPIPAddressEdit->clear();
    QTest::keyClicks(frame.MaxTCPIPAddressEdit, "10.3");
    emit frame.MaxTCPIPAddressEdit->editingFinished();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{refused});
    EXPECT_EQ(frame.MaxTCPIPAddressEdit->text(), "169.254.1.10");
    EXPECT_EQ(Settings::MaxFindTcpIpAddress.Read(), "169.254.1.10");
}

// A bound beyond the other one (a first address above the last) is refused
// where it was typed, with the addresses it may take, as the line's range
// refuses its numbers; the edit and the settings keep the bound from before.
// Addresses compare as numbers, not as texts.
TEST_F(TcpIpFrameTest, ABoundBeyondTheOtherIsRefusedWhereTyped)
{
    settings.WriteSettingsFile("[General]\nMIN_FIND_TCPIP_ADDRESS_STRING=127.0.0.1\n"
                               "MAX_FIND_TCPIP_ADDRESS_STRING=127.0.0.3\n");
    frame.LoadSettings();
    struct Case
    {
        const char *typed;
        QLineEdit *edit;
        const char *min; // the range stored after it
        const char *max;
        std::string told; // empty: taken
    };
    const Case cases[] = {
        {"127.0.0.4", frame.MinTCPIPAddressEdit, "127.0.0.1", "127.0.0.3",
         "Ошибка: Введите адрес от 1.0.0.0 до 127.0.0.3"},
        {"127.0.0.0", frame.MaxTCPIPAddressEdit, "127.0.0.1", "127.0.0.3",
         "Ошибка: Введите адрес от 127.0.0.1 до 255.255.255.255"},
        {"20.0.0.1", frame.MaxTCPIPAddressEdit, "127.0.0.1", "127.0.0.3",
         "Ошибка: Введите адрес от 127.0.0.1 до 255.255.255.255"},
        {"127.0.0.3", frame.MinTCPIPAddressEdit, "127.0.0.3", "127.0.0.3", ""},
        {"127.0.0.20", frame.MaxTCPIPAddressEdit, "127.0.0.3", "127.0.0.20", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.edit == frame.MinTCPIPAddressEdit ? " as Min" : " as Max"));
        ui.ClearCalls();
        c.edit->selectAll();
        QTest::keyClick(c.edit, Qt::Key_Delete);
        QTest::keyClicks(c.edit, c.typed);
        QTest::keyClick(c.edit, Qt::Key_Return);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
                  c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
        EXPECT_EQ(frame.MinTCPIPAddressEdit->text().toStdString(), c.min);
        EXPECT_EQ(frame.MaxTCPIPAddressEdit->text().toStdString(), c.max);
        EXPECT_EQ(Settings::MinFindTcpIpAddress.Read(), c.min);
        EXPECT_EQ(Settings::MaxFindTcpIpAddress.Read(), c.max);
    }
}

TEST_F(TcpIpFrameTest, WithNoCardChosenNothingIsChanged)
{
    // The program's route left by an earlier choice, and a card's own
    // link-local route from the kernel.
    network.routes = {{"eth0", 0xA9FE0000, 0xFFFF0000, kOwnRouteProtocol},
                      {"eth1", 0xA9FE0000, 0xFFFF0000, platform::kKernelRouteProtocol}};
    frame.LoadSettings();
    frame.MinTCPIPAddressEdit->clear();
    QTest::keyClicks(frame.MinTCPIPAddressEdit, "169.254.2.1");
    QTest::keyClick(frame.MinTCPIPAddressEdit, Qt::Key_Return);
    frame.LoadSettings();
    EXPECT_TRUE(network.commands.empty());
}

TEST_F(TcpIpFrameTest, ARefusedRouteShowsTheSystemsTextOnceNotAtEveryShowing)
{
    frame.LoadSettings();
    network.result = {true, 2, "RTNETLINK answers: Operation not permitted"};
    Choose(2);
    const std::vector<std::string> refusal = {"Ошибка: " + platform::IpProgramPath() +
                                              " route add 169.254.0.0/16 dev eth1 proto 177: RTNETLINK answers: "
                                              "Operation not permitted"};
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), refusal);
    frame.LoadSettings();
    frame.LoadSettings();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), refusal);
    EXPECT_EQ(network.commands.size(), 1u);
}

TEST_F(TcpIpFrameTest, StopOnFirstDeviceIsStoredOnClick)
{
    frame.LoadSettings();
    EXPECT_FALSE(frame.BreakFindOnFirstDeviceCheckBox->isChecked());
    QTest::mouseClick(frame.BreakFindOnFirstDeviceCheckBox, Qt::LeftButton);
    EXPECT_EQ(Settings::TcpIpBreakFindOnFirstDevice.Read(), 1);
    frame.LoadSettings();
    EXPECT_TRUE(frame.BreakFindOnFirstDeviceCheckBox->isChecked());
}
