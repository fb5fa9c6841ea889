// Two copies of the program in one process, on loopback: one shares the
// simulated serial line of its COM3, the other attaches it as a network
// port, searches it and reads the device found there. What it reads is what
// a search and read on the local port give.

#include "common/parity_modes.h"
#include "common/settings_keys.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "description/description_table.h"
#include "platform/tls_socket.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/netport_server.h"
#include "transport/pipe_link_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One address serves both as the simulated device's address and as both ends of the search range,
// so each search asks only that address.
constexpr std::uint8_t kAddress = 2;

// The whole result of one search and read. The test compares code, speed, types and values between
// the remote and the local run, and checks the address only on the remote one.
struct ReadResult
{
    std::uint64_t Code = 0;
    std::uint64_t Address = 0;
    std::uint64_t Speed = 0;
    std::vector<TDescriptionPair> Types;
    std::vector<std::string> Values;
};

// Searches the connection for the device and reads every data type it has.
ReadResult SearchAndRead(zvkTConnection &connection)
{
    ReadResult result;
    zvkTDeviceManager manager;
    manager.SkipProbe = 1;
    // Limiting the range to kAddress keeps the search to one address, which makes a count of
    // exactly one the expected outcome.
    manager.SetCOMAddressRange(kAddress, kAddress);
    EXPECT_EQ(manager.SearchCOM(&connection), zvkTDeviceManager::kSearchCompleted);
    // Any other count leaves a zeroed result with empty vectors, so the code and value checks in
    // the test fail as well.
    if (manager.GetCount() != 1) {
        ADD_FAILURE() << "devices found: " << manager.GetCount();
        return result;
    }
    zvkTDevice &device = *manager.DeviceAt(0);
    result.Code = device.GetDeviceCode();
    result.Address = device.GetAddress();
    result.Speed = device.GetBaudRate();
    EXPECT_TRUE(device.GetDataTypeList(result.Types));
    const zvkTDescriptionTable *table = device.GetApplicationLayer()->GetDescriptionTable();
    std::vector<TDescriptionPair> readable;
    // Types keeps every listed type, but only those with a nonzero size in the description table
    // that AddDataType also accepts are read.
    for (const TDescriptionPair &type : result.Types)
        if (table->GetTypeSizeInBits(type.TypeId, type.SubId) != 0 && device.AddDataType(type.TypeId, type.SubId))
            readable.push_back(type);
    EXPECT_FALSE(readable.empty());
    EXPECT_TRUE(device.ExecuteRequests());
    for (const TDescriptionPair &type : readable) {
        std::string text;
        device.FormatValueAsText(type.TypeId, type.SubId, text);
        // Each value carries its "TypeId.SubId: " prefix, for example "4.0: " followed by the
        // text. A mismatch between remote and local then names the type.
        result.Values.push_back(std::to_string(type.TypeId) + "." + std::to_string(type.SubId) + ": " + text);
    }
    return result;
}

} // namespace

TEST(SharedPort, RemoteSearchAndReadMatchTheLocalOnes)
{
    TempSettings settings;
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    // The parity flags form an array outside this test. Every mode is cleared and only Even1 is
    // left on, and the same clearing at the end keeps that choice from reaching later tests.
    for (auto &flag : ParityModeEnabled)
        flag = 0;
    ParityModeEnabled[ParityModeEven1] = 1;

    SimulatedComPort com3{3, {{.Address = kAddress, .DeviceCode = 6, .Firmware = 3, .Baud = 19200}}};
    // Distinct register values (3, 10, 17 … up to 511×7+3 = 3580) make a value read from the wrong
    // register visible in Values.
    std::vector<std::uint16_t> input(512);
    for (std::size_t r = 0; r < input.size(); ++r)
        input[r] = static_cast<std::uint16_t>(r * 7 + 3);
    com3.Device().SetRegisters(0, input);

    // The serving copy.
    platform::PresharedKey key;
    std::string error;
    ASSERT_TRUE(platform::LoadPresharedKey(platform::PresharedKeyFilePath(), true, key, error)) << error;
    PipeServerOptions options;
    options.BindAddress = "127.0.0.1";
    // Port 0 lets the system choose a free port, and BoundPort then reports which port that was.
    options.Port = 0;
    options.Key = key;
    // Only port 3 is shared, which is why the probe below must return exactly {3}.
    options.IsPortEnabled = [](int n) { return n == 3; };
    zvkTPipeServer server(std::move(options));
    ASSERT_TRUE(server.Start());
    // Waits up to 10 s for the pipe, so the client steps do not start before the server is ready.
    ASSERT_TRUE(SleepUntil([&] { return server.IsPipeCreated(); }, 10s));
    const std::string name = "127.0.0.1:" + std::to_string(server.BoundPort());

    // The using copy finds the server and its port, attaches it, searches.
    Settings::NetPortHosts.Write(name);
    zvkTPipeLinkManager links;
    links.SetKey(key);
    // With no discovery addresses, the only server expected is the host just written to the
    // settings.
    links.SetDiscoveryAddresses({});
    std::vector<std::string> servers;
    ASSERT_TRUE(links.FindServers(servers, nullptr));
    ASSERT_EQ(servers, std::vector<std::string>{name});
    std::vector<std::uint32_t> ports;
    ASSERT_TRUE(links.ProbeRemotePorts(ports, name, nullptr));
    ASSERT_EQ(ports, std::vector<std::uint32_t>{3});
    // The string literal gives two backslashes followed by the host and port. A return of 0 is the
    // expected success.
    ASSERT_EQ(links.AddPort("\\\\" + name, 3), 0);
    const ReadResult remote = SearchAndRead(*links.GetConnection(0));
    // The remote link and the server are closed before the local connection opens the same COM3.
    links.Clear();
    server.Stop();

    zvkTCOMConnection local;
    local.SetPortNumber(3);
    const ReadResult direct = SearchAndRead(local);

    EXPECT_EQ(remote.Code, 6u);
    EXPECT_EQ(remote.Address, kAddress);
    EXPECT_EQ(remote.Speed, 19200u);
    EXPECT_EQ(remote.Code, direct.Code);
    EXPECT_EQ(remote.Speed, direct.Speed);
    EXPECT_EQ(remote.Types, direct.Types);
    EXPECT_EQ(remote.Values, direct.Values);
    EXPECT_FALSE(remote.Values.empty());
    for (auto &flag : ParityModeEnabled)
        flag = 0;
}
