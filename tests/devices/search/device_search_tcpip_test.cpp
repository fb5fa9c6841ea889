// The TCP/IP device search against simulated devices on loopback addresses:
// one address, a range, the carry between octets, and a single address that
// must not outlive its search.

#include "common/settings_store.h"
#include "devices/core/device_manager.h"
#include "devsim/tcp_server.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class DeviceSearchTcpIpTest : public TempSettingsTest
{
protected:
    DeviceSearchTcpIpTest()
    {
        connection.SetDisplayName("Ethernet TCP/IP");
        manager.SetOnDeviceFound(&DeviceFoundCallback);
    }

    // A simulated device at the address, all on one port (the port the
    // program connects to is a setting).
    devsim::SimulatedTcpServer &Serve(const std::string &address, std::uint16_t code)
    {
        auto &server = servers.emplace_back(
            std::make_unique<devsim::SimulatedTcpServer>(devsim::DeviceConfig{.DeviceCode = code}, address, port));
        if (!server->Start())
            ADD_FAILURE() << "no simulated device at " << address;
        if (port == 0) {
            port = server->Port();
            GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, port);
        }
        return *server;
    }

    std::vector<std::string> ListedAddresses() const
    {
        std::vector<std::string> list;
        for (int i = 0; i < manager.GetCount(); ++i) {
            std::string text;
            manager.DeviceAt(i)->GetIPAddressText(text);
            list.push_back(text);
        }
        return list;
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<devsim::SimulatedTcpServer>> servers;
    zvkTTCPIPConnection connection;
    zvkTDeviceManager manager;
};

} // namespace

// A range walks every address once, lists the devices on some of them with
// their model layer, and a second walk adds nothing.
TEST_F(DeviceSearchTcpIpTest, RangeListsTheDevicesOnIt)
{
    Serve("127.0.0.3", 6);
    Serve("127.0.0.5", 4107);
    manager.SetTCPIPRange("127.0.0.2", "127.0.0.6");

    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListedAddresses(), (std::vector<std::string>{"127.0.0.3", "127.0.0.5"}));
    EXPECT_EQ(manager.DeviceAt(0)->GetDeviceCode(), 6u);
    EXPECT_EQ(manager.DeviceAt(1)->GetDeviceCode(), 4107u);
    EXPECT_TRUE(manager.DeviceAt(1)->IsTCPIP());
    std::string name;
    manager.DeviceAt(1)->GetDisplayName(name);
    EXPECT_EQ(name, "KX4107_127.0.0.5");
    EXPECT_EQ(manager.GetProtocolList(), (std::vector<std::uint32_t>{PROTOCOL_KIND_MODBUS}));
    EXPECT_EQ(ui.ArgumentsOf("NotifyDeviceFound"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ui.ArgumentsOf("SetMainStatusText"),
              (std::vector<std::string>{"Ждите... Ethernet TCP/IP  адрес:127.0.0.2",
                                        "Ждите... Ethernet TCP/IP  адрес:127.0.0.3",
                                        "Ждите... Ethernet TCP/IP  адрес:127.0.0.4",
                                        "Ждите... Ethernet TCP/IP  адрес:127.0.0.5",
                                        "Ждите... Ethernet TCP/IP  адрес:127.0.0.6"}));

    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(manager.GetCount(), 2);
    EXPECT_TRUE(connection.Lock(0));
    connection.Unlock();
}

// The last octet carries into the one before it: 127.0.0.255 is followed by
// 127.0.1.0, and devices on both sides of the carry are found.
TEST_F(DeviceSearchTcpIpTest, RangeCarriesIntoTheNextOctet)
{
    Serve("127.0.0.255", 18);
    Serve("127.0.1.0", 23);
    manager.SetTCPIPRange("127.0.0.254", "127.0.1.1");

    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListedAddresses(), (std::vector<std::string>{"127.0.0.255", "127.0.1.0"}));
    EXPECT_EQ(ui.CountOf("SetMainStatusText"), 4u);
}

// "Stop on first device" ends the walk at the first device: the next one is
// never contacted.
TEST_F(DeviceSearchTcpIpTest, BreakOnFirstEndsTheWalk)
{
    Serve("127.0.0.2", 6);
    devsim::SimulatedTcpServer &second = Serve("127.0.0.3", 6);
    manager.SetTCPIPRange("127.0.0.1", "127.0.0.4");
    manager.BreakOnFirst = 1;

    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchStopped);
    EXPECT_EQ(ListedAddresses(), (std::vector<std::string>{"127.0.0.2"}));
    EXPECT_EQ(second.ConnectionCount(), 0u);
}

// A search by one address asks that address only; a range set afterwards
// is walked in full instead of the old single address.
TEST_F(DeviceSearchTcpIpTest, SingleAddressDoesNotOutliveItsSearch)
{
    devsim::SimulatedTcpServer &first = Serve("127.0.0.2", 6);
    Serve("127.0.0.4", 33);

    manager.SetTCPIPAddress("127.0.0.4");
    std::string text;
    ASSERT_TRUE(manager.GetTCPIPAddress(text));
    EXPECT_EQ(text, "127.0.0.4");
    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListedAddresses(), (std::vector<std::string>{"127.0.0.4"}));
    EXPECT_EQ(first.ConnectionCount(), 0u);
    // Found already: a single-address search that adds nothing reports 2.
    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchStopped);

    manager.SetTCPIPRange("127.0.0.1", "127.0.0.4");
    EXPECT_FALSE(manager.GetTCPIPAddress(text));
    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListedAddresses(), (std::vector<std::string>{"127.0.0.4", "127.0.0.2"}));
}

// Texts that are no IPv4 address leave the range as it was; a range never
// given searches nothing.
TEST_F(DeviceSearchTcpIpTest, InvalidTextsLeaveTheRange)
{
    Serve("127.0.0.2", 6);
    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ui.CountOf("SetMainStatusText"), 0u);

    manager.SetTCPIPRange("127.0.0.2", "127.0.0.2");
    manager.SetTCPIPRange("127.0.0", "127.0.0.300");
    manager.SetTCPIPAddress("no address");
    EXPECT_EQ(manager.SearchTCPIP(&connection), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListedAddresses(), (std::vector<std::string>{"127.0.0.2"}));
}
