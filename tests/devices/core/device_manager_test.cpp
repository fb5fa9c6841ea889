// The device list of zvkTDeviceManager: snapshots, look-ups with range
// checks, removal by connection kind, the progress texts, and a search
// thread appending while another thread reads.

#include "devices/core/device_manager.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

namespace {

class DeviceManagerTest : public TempSettingsTest
{
protected:
    DeviceManagerTest()
    {
        com.SetPortNumber(3);
        tcp.SetDisplayName("Ethernet TCP/IP");
    }

    // A device of the model on the connection, built as the search builds
    // the devices it lists.
    std::unique_ptr<zvkTDevice> Device(zvkTConnection &connection, std::uint32_t code, std::uint64_t address,
                                       const std::string &ip = {})
    {
        auto device = std::make_unique<zvkTDevice>();
        device->SetDeviceCode(code);
        device->SetVersion(2);
        device->SetAddress(address);
        device->SetBaudRate(9600);
        device->SetIPAddressText(ip);
        EXPECT_TRUE(device->CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS));
        EXPECT_TRUE(device->InitApplicationLayer());
        return device;
    }

    std::vector<platform::Identifier> Guids(const zvkTDeviceManager &manager)
    {
        std::vector<platform::Identifier> guids;
        for (int i = 0; i < manager.GetCount(); ++i)
            guids.push_back(*manager.DeviceAt(i)->GetGUID());
        return guids;
    }

    zvkTCOMConnection com;
    zvkTTCPIPConnection tcp;
    zvkTDeviceManager manager;
};

} // namespace

// A snapshot replaces what the other manager held with copies that keep the
// identifiers and names at the same indexes, each with a layer of its own.
TEST_F(DeviceManagerTest, CopyToMakesSnapshotsThatKeepIdentifiers)
{
    manager.Append(Device(com, 6, 1));
    manager.Append(Device(com, 4105, 2));
    manager.Append(Device(tcp, 18, 1, "10.0.0.7"));
    manager.DeviceAt(1)->SetName("Щит 1");
    manager.UseModbusOnly();

    zvkTDeviceManager snapshot;
    snapshot.Append(Device(com, 23, 9));
    const platform::Identifier stale = *snapshot.DeviceAt(0)->GetGUID();

    EXPECT_TRUE(manager.CopyTo(snapshot));
    ASSERT_EQ(snapshot.GetCount(), 3);
    EXPECT_EQ(Guids(snapshot), Guids(manager));
    EXPECT_EQ(snapshot.IndexOfGUID(&stale), -1);
    EXPECT_EQ(snapshot.GetProtocolList(), (std::vector<std::uint32_t>{PROTOCOL_KIND_MODBUS}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const zvkTDevice *source = manager.DeviceAt(i);
        const zvkTDevice *copy = snapshot.DeviceAt(i);
        EXPECT_NE(copy, source);
        EXPECT_NE(copy->GetApplicationLayer(), source->GetApplicationLayer());
        EXPECT_EQ(snapshot.IndexOfGUID(source->GetGUID()), i);
        EXPECT_EQ(manager.FindByGUID(copy->GetGUID()), source);
        std::string a, b;
        source->GetDisplayName(a);
        copy->GetDisplayName(b);
        EXPECT_EQ(a, b);
        EXPECT_TRUE(copy->IsSameDevice(*source));
    }
    // Into itself: nothing is lost.
    EXPECT_TRUE(manager.CopyTo(manager));
    EXPECT_EQ(Guids(manager), Guids(snapshot));
}

// Look-ups outside the list give nothing and change nothing; deleting
// closes the gap.
TEST_F(DeviceManagerTest, LookUpsCheckTheirRange)
{
    manager.Append(Device(com, 6, 1));
    manager.Append(Device(com, 6, 2));
    manager.Append(Device(com, 6, 3));
    const auto guids = Guids(manager);

    for (int index : {-1, 3, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(manager.DeviceAt(index), nullptr);
        EXPECT_EQ(manager.GetDevice(index), nullptr);
        EXPECT_FALSE(manager.DeleteDevice(index));
    }
    const platform::Identifier unknown = platform::Identifier::New();
    EXPECT_EQ(manager.FindByGUID(&unknown), nullptr);
    EXPECT_EQ(manager.IndexOfGUID(&unknown), -1);
    EXPECT_EQ(manager.FindByGUID(nullptr), nullptr);
    EXPECT_EQ(manager.IndexOfGUID(nullptr), -1);
    EXPECT_EQ(Guids(manager), guids);

    EXPECT_TRUE(manager.DeleteDevice(1));
    EXPECT_EQ(Guids(manager), (std::vector<platform::Identifier>{guids[0], guids[2]}));
    EXPECT_EQ(manager.IndexOfGUID(&guids[2]), 1);
    manager.Clear();
    EXPECT_EQ(manager.GetCount(), 0);
}

// Removing the devices of one kind of connection keeps the others in order.
TEST_F(DeviceManagerTest, RemoveByConnectionKindKeepsTheOthersInOrder)
{
    manager.Append(Device(com, 6, 1));
    manager.Append(Device(tcp, 6, 1, "10.0.0.1"));
    manager.Append(Device(com, 6, 2));
    manager.Append(Device(tcp, 6, 1, "10.0.0.2"));
    manager.Append(std::make_unique<zvkTDevice>()); // no layer: no connection kind
    const auto guids = Guids(manager);

    EXPECT_EQ(manager.RemoveByConnectionKind(ConnectionKind::Pipe), 5);
    EXPECT_EQ(manager.RemoveByConnectionKind(ConnectionKind::TcpIp), 3);
    EXPECT_EQ(Guids(manager), (std::vector<platform::Identifier>{guids[0], guids[2], guids[4]}));
    EXPECT_EQ(manager.RemoveByConnectionKind(ConnectionKind::Com), 1);
}

// Equality through the list: parity takes no part, the speed and (on
// TCP/IP) the IP address do.
TEST_F(DeviceManagerTest, ContainsUsesDeviceEquality)
{
    manager.Append(Device(com, 6, 1));
    manager.Append(Device(tcp, 6, 1, "10.0.0.1"));

    auto otherParity = Device(com, 6, 1);
    otherParity->SetParityMode(2);
    auto otherSpeed = Device(com, 6, 1);
    otherSpeed->SetBaudRate(19200);
    EXPECT_TRUE(manager.Contains(*otherParity));
    EXPECT_FALSE(manager.Contains(*otherSpeed));
    EXPECT_TRUE(manager.Contains(*Device(tcp, 6, 1, "10.0.0.1")));
    EXPECT_FALSE(manager.Contains(*Device(tcp, 6, 1, "10.0.0.2")));
}

// The status-line texts of the search, character for character.
TEST_F(DeviceManagerTest, ProgressTexts)
{
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    manager.ShowCOMProgress(&com, 9600, 3, zvkTDeviceManager::kNoAddress);
    manager.ShowCOMProgress(&com, 115200, 0, 17);
    manager.ShowCOMProgress(&com, 1200, 7, 255);
    manager.ShowTCPIPProgress(&tcp, "10.0.0.7");
    manager.ShowSubnetProgress(&tcp, "10.0.0.0", 5);
    EXPECT_EQ(ui.ArgumentsOf("SetMainStatusText"),
              (std::vector<std::string>{"Ждите... COM3 скорость:9600 паритет:1-8-NoParity-1",
                                        "Ждите... COM3 скорость:115200 паритет:1-8-Even-1  адрес:17",
                                        "Ждите... COM3 скорость:1200 паритет:неизвестный паритет  адрес:255",
                                        "Ждите... Ethernet TCP/IP  адрес:10.0.0.7",
                                        "Ждите... Ethernet TCP/IPсубнет :10.0.0.0  адрес:5"}));
}

// A search appends from its thread while another thread reads the list and
// takes snapshots: every index below the count it saw holds a device that
// its identifier finds again.
TEST_F(DeviceManagerTest, ReadersSeeAConsistentListWhileASearchAppends)
{
    constexpr int kDevices = 400;
    std::atomic<bool> done{false};
    std::thread search([&] {
        for (int i = 0; i < kDevices; ++i)
            manager.Append(std::make_unique<zvkTDevice>());
        done = true;
    });
    int checks = 0;
    zvkTDeviceManager snapshot;
    while (!done || checks == 0) {
        const int count = manager.GetCount();
        for (int i = 0; i < count; ++i) {
            const zvkTDevice *device = manager.DeviceAt(i);
            ASSERT_NE(device, nullptr);
            ASSERT_EQ(manager.IndexOfGUID(device->GetGUID()), i);
        }
        manager.CopyTo(snapshot);
        EXPECT_GE(snapshot.GetCount(), count);
        ++checks;
    }
    search.join();
    EXPECT_EQ(manager.GetCount(), kDevices);
}
