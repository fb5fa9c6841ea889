// Whether a port echoes is a fact of its adapter: what one connection learnt
// stays known to the next while the adapter's device node stays the same,
// though every connection object of the port went meanwhile (the port list
// made anew makes new ones); a new device under an old one's identity (the
// next pseudo-terminal gets a closed one's number and file) starts anew,
// though a connection that knew the old one still lives.

#include "common/error_ids.h"
#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "platform/device_identity.h"
#include "platform/pseudo_terminal.h"
#include "support/event_waits.h"
#include "support/open_descriptors.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/com_manager.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"
#include "transport/pipe_link_manager.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A connection object to COM 1 and the exchange over it, as each port list
// makes them anew: the host's own, or a connected program's through a
// sharing server.
struct PortUser
{
    explicit PortUser(std::int32_t baud, std::unique_ptr<zvkTCOMConnection> own = std::make_unique<zvkTCOMConnection>())
        : owned(std::move(own)), connection(owned.get())
    {
        connection->SetPortNumber(1);
        Bind(baud);
    }
    // A device on a port of the program's list, which keeps the connection.
    PortUser(std::int32_t baud, zvkTCOMConnection *listed) : connection(listed) { Bind(baud); }
    void Bind(std::int32_t baud)
    {
        protocol.SetConnection(connection);
        protocol.SetAddress(1);
        protocol.SetBaudRate(baud);
    }
    bool Read()
    {
        protocol.AppendPdu({0x03, 0x00, 0x10, 0x00, 0x02});
        return protocol.Transaction(5);
    }
    // A write whose reply is a copy of its request.
    bool Write(std::uint8_t value)
    {
        protocol.AppendPdu({0x06, 0x00, 0x40, 0x00, value});
        return protocol.Transaction(4);
    }
    std::uint32_t Error() const { return protocol.LastErrorCode(); }

    std::unique_ptr<zvkTCOMConnection> owned;
    zvkTCOMConnection *connection;
    zvkTModbusProtocol protocol;
};

std::unique_ptr<devsim::SimulatedLine> StartedLine(std::int32_t baud)
{
    auto line = std::make_unique<devsim::SimulatedLine>();
    line->AddDevice({.Address = 1, .Baud = static_cast<std::uint32_t>(baud)}).SetRegisters(0x10, {0x1234, 0x5678});
    if (!line->Start())
        ADD_FAILURE() << "no pseudo-terminal for the simulated line";
    return line;
}

// The number of a pseudo-terminal's path (/dev/pts/7).
int TerminalNumber(const std::string &path)
{
    return std::atoi(path.substr(path.rfind('/') + 1).c_str());
}

class DeviceEchoTest : public TempSettingsTest
{
};

} // namespace

TEST_F(DeviceEchoTest, APortsEchoLastsWhileItsDeviceNodeDoesWhateverConnectionsComeAndGo)
{
    // Another program that opens a pseudo-terminal just as a line ends may
    // get its number and keep it for as long as it likes; the whole scene
    // is then played again on a new line, whose number it does not hold.
    constexpr int kScenes = 20;
    for (const std::int32_t baud : {9600, 115200}) {
        SCOPED_TRACE(std::to_string(baud) + " bit/s");
        bool replaced = false;
        for (int scene = 0; scene < kScenes && !replaced; ++scene) {
            SCOPED_TRACE("scene " + std::to_string(scene + 1));
            std::unique_ptr<devsim::SimulatedLine> line = StartedLine(baud);
            devsim::RegisterComPort(settings.SettingsPath(), 1, line->Path());
            line->SetEcho(true);
            auto first = std::make_unique<PortUser>(baud);
            ASSERT_TRUE(first->Read()) << "the port shows it echoes: " << first->Error();
            EXPECT_TRUE(first->connection->LineEchoes());
            first.reset();

            // Every connection object of the port went; a new one's first
            // write behind the echo is done.
            PortUser second(baud);
            devsim::SimulatedDevice &device = line->Device(0);
            device.SetRegister(0x40, 0);
            EXPECT_TRUE(second.Write(0x2A)) << second.Error();
            EXPECT_EQ(device.Register(0x40), 0x2A);
            EXPECT_TRUE(second.connection->LineEchoes());
            ASSERT_TRUE(second.Read()) << second.Error();
            ASSERT_TRUE(second.connection->LineEchoes());

            // The line ends, and the next pseudo-terminal gets its number
            // and file: a plain line, whose reply to the write (a copy of
            // the request) is no echo, though the connection that knew the
            // old one lives on.
            const std::optional<platform::DeviceIdentity> identity = platform::IdentityOfPath(line->Path());
            ASSERT_TRUE(identity.has_value());
            const int number = TerminalNumber(line->Path());
            line.reset();
            std::vector<std::unique_ptr<devsim::SimulatedLine>> lines;
            devsim::SimulatedLine *next = nullptr;
            // The kernel gives the lowest free number. Another program may
            // take a lower one meanwhile, which is kept from it here, or the
            // old one, which is waited for a while.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (next == nullptr && std::chrono::steady_clock::now() < deadline) {
                std::unique_ptr<devsim::SimulatedLine> started = StartedLine(baud);
                if (platform::IdentityOfPath(started->Path()) == identity)
                    next = started.get();
                if (next != nullptr || TerminalNumber(started->Path()) < number)
                    lines.push_back(std::move(started));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (next == nullptr)
                continue;
            replaced = true;
            devsim::RegisterComPort(settings.SettingsPath(), 1, next->Path());
            next->Device(0).SetRegister(0x40, 0);
            EXPECT_TRUE(second.Write(0x2B)) << second.Error();
            EXPECT_EQ(next->Device(0).Register(0x40), 0x2B);
            EXPECT_FALSE(second.connection->LineEchoes());
        }
        ASSERT_TRUE(replaced) << "in " << kScenes << " scenes no new pseudo-terminal got the old one's number";
    }
}

// A connected program learns the echo in its own connection to the port,
// and the wire tells it nothing of the adapter behind the server. That
// connection is the network port of its list: attaching the port again
// adds none and the COM ports searched anew leave it, so what it learnt
// stays; only the network ports removed from the list and attached again
// start anew, and then its first write behind the echo fails (25) though
// the device did it, where the host's own connection knows the echo. An
// echoing adapter replaced there by one that does not echo costs it what
// an echo that stops costs (writes fail, 23, though done, until three
// reads have missed the echo), where the host's own connection does its
// first write.
TEST_F(DeviceEchoTest, AConnectedProgramKnowsTheEchoUntilItsNetworkPortIsAttachedAnew)
{
    const platform::PresharedKey key = platform::GeneratePresharedKey();
    PipeServerOptions options;
    options.BindAddress = "127.0.0.1";
    options.Port = 0;
    options.Key = key;
    zvkTPipeServer server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(SleepUntil([&] { return server.IsPipeCreated(); }, std::chrono::seconds(30)));
    const std::string serverName = "127.0.0.1:" + std::to_string(server.BoundPort());
    zvkTPipeLinkManager networkPorts;
    networkPorts.SetKey(key);
    zvkTCOMManager comPorts;
    const std::string link = settings.Directory() + "/ttyRS485";
    for (const std::int32_t baud : {9600, 115200}) {
        SCOPED_TRACE(std::to_string(baud) + " bit/s");
        std::unique_ptr<devsim::SimulatedLine> echoing = StartedLine(baud);
        std::unique_ptr<devsim::SimulatedLine> plain = StartedLine(baud);
        echoing->SetEcho(true);
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(echoing->Path().c_str(), link.c_str()), 0);
        devsim::RegisterComPort(settings.SettingsPath(), 1, link);
        networkPorts.Clear();
        ASSERT_EQ(networkPorts.AddPort(serverName, 1), 0);
        // Each has seen the echo: the network port, and a host's connection
        // object now gone.
        ASSERT_TRUE(PortUser(baud, networkPorts.GetConnection(0)).Read()) << "the port shows it echoes";
        ASSERT_TRUE(PortUser(baud).Read()) << "the port shows it echoes";
        PortUser host(baud);
        devsim::SimulatedDevice &device = echoing->Device(0);
        EXPECT_TRUE(host.Write(0x29)) << host.Error();
        EXPECT_EQ(device.Register(0x40), 0x29);

        // The port attached again, the COM ports searched anew: the network
        // port is the one that learnt the echo, and a new device on it does
        // its first write.
        EXPECT_EQ(networkPorts.AddPort(serverName, 1), -1);
        ASSERT_TRUE(comPorts.Clear());
        ASSERT_TRUE(comPorts.RefreshPorts());
        ASSERT_EQ(networkPorts.Count(), 1);
        PortUser kept(baud, networkPorts.GetConnection(0));
        EXPECT_TRUE(kept.Write(0x2A)) << kept.Error();
        EXPECT_EQ(device.Register(0x40), 0x2A);

        // The network ports removed and the port attached anew.
        networkPorts.Clear();
        ASSERT_EQ(networkPorts.AddPort(serverName, 1), 0);
        PortUser connected(baud, networkPorts.GetConnection(0));
        EXPECT_FALSE(connected.Write(0x2B));
        EXPECT_EQ(connected.Error(), std::uint32_t(ErrorCrc));
        EXPECT_EQ(device.Register(0x40), 0x2B) << "the device did the write";
        ASSERT_TRUE(connected.Read()) << connected.Error();
        EXPECT_TRUE(connected.Write(0x2C)) << connected.Error();

        // The adapter behind the server replaced by one that does not echo.
        ASSERT_EQ(::unlink(link.c_str()), 0);
        ASSERT_EQ(::symlink(plain->Path().c_str(), link.c_str()), 0);
        devsim::SimulatedDevice &other = plain->Device(0);
        EXPECT_FALSE(connected.Write(0x2D));
        EXPECT_EQ(connected.Error(), std::uint32_t(ErrorReadFrame));
        EXPECT_EQ(other.Register(0x40), 0x2D) << "the device did the write";
        for (int miss = 0; miss < zvkTConnection::kEchoMissesForgotten; ++miss) {
            EXPECT_FALSE(connected.Read()) << "miss " << miss;
            EXPECT_EQ(connected.Error(), std::uint32_t(ErrorReadFrame));
        }
        EXPECT_TRUE(connected.Read()) << connected.Error();
        EXPECT_TRUE(connected.Write(0x2E)) << connected.Error();
        EXPECT_TRUE(host.Write(0x2F)) << host.Error();
        EXPECT_EQ(other.Register(0x40), 0x2F);
    }
    networkPorts.Clear();
    server.Stop();
}

namespace {

// Opens the port and closes it again, as a search of the ports does.
bool OpenedAndClosed(zvkTCOMConnection &connection, const std::string &path)
{
    connection.SetName(path);
    const bool opened = connection.Open(1, nullptr);
    connection.Close();
    return opened;
}

} // namespace

// The record's hold on a device's node ends once the node goes: the next
// opening of a port, of a device known or not, or the closing of one lets
// go of the holds whose device ended, whether the port was closed before
// its device ended or after.
TEST_F(DeviceEchoTest, AHoldOnADeviceNodeEndsWhenTheNodeGoes)
{
    constexpr int kDevices = 200;
    platform::PseudoTerminal known;
    ASSERT_TRUE(known.Open());
    zvkTCOMConnection user;
    ASSERT_TRUE(OpenedAndClosed(user, known.SlavePath()));
    const std::size_t before = OpenDescriptors().size();

    {
        std::vector<std::unique_ptr<platform::PseudoTerminal>> terminals;
        for (int i = 0; i < kDevices; ++i) {
            terminals.push_back(std::make_unique<platform::PseudoTerminal>());
            ASSERT_TRUE(terminals.back()->Open());
            zvkTCOMConnection scan;
            ASSERT_TRUE(OpenedAndClosed(scan, terminals.back()->SlavePath())) << i;
        }
    }
    // The devices ended with their ports closed; a device the program knew
    // opened again.
    ASSERT_TRUE(OpenedAndClosed(user, known.SlavePath()));
    EXPECT_LE(OpenDescriptors().size(), before) << "the devices closed before the ports";

    {
        std::vector<std::unique_ptr<platform::PseudoTerminal>> terminals;
        std::vector<std::unique_ptr<zvkTCOMConnection>> connections;
        for (int i = 0; i < kDevices; ++i) {
            terminals.push_back(std::make_unique<platform::PseudoTerminal>());
            ASSERT_TRUE(terminals.back()->Open());
            connections.push_back(std::make_unique<zvkTCOMConnection>());
            connections.back()->SetName(terminals.back()->SlavePath());
            ASSERT_TRUE(connections.back()->Open(1, nullptr)) << i;
        }
        // The devices end while their ports are open, and then the ports
        // close.
        terminals.clear();
        for (auto &connection : connections)
            connection->Close();
    }
    EXPECT_LE(OpenDescriptors().size(), before) << "the devices closed while the ports were open";
}

// A connection that opens one device after another (pseudo-terminals made
// and ended in turn, the kernel giving their numbers again) keeps one
// record per device identity, not one per device: a long-lived connection
// stays bounded.
TEST_F(DeviceEchoTest, AConnectionKeepsOneEchoRecordPerDeviceIdentity)
{
    constexpr int kRounds = 10;
    constexpr int kDevices = 64;
    zvkTCOMConnection connection;
    std::set<platform::DeviceIdentity> identities;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<platform::PseudoTerminal>> terminals;
        for (int i = 0; i < kDevices; ++i) {
            terminals.push_back(std::make_unique<platform::PseudoTerminal>());
            ASSERT_TRUE(terminals.back()->Open());
            const std::optional<platform::DeviceIdentity> identity =
                platform::IdentityOfPath(terminals.back()->SlavePath());
            ASSERT_TRUE(identity.has_value());
            identities.insert(*identity);
            ASSERT_TRUE(OpenedAndClosed(connection, terminals.back()->SlavePath()));
        }
    }
    ASSERT_LT(identities.size(), std::size_t{kRounds * kDevices}) << "the kernel gave no number again";
    EXPECT_EQ(connection.DeviceEchoesKept(), identities.size());
}

// With few descriptors allowed (a limit of 64), holds never take those the
// program needs: a search opens every port in turn, then every port is open
// at once, and a socket still opens.
TEST_F(DeviceEchoTest, HoldsNeverCostAProgramShortOfDescriptorsAPortOrASocket)
{
    constexpr int kLimit = 64;
    // The devices' own ends lie above the limit, as another program's would
    // lie outside this one.
    constexpr int kMastersFrom = 2 * kLimit;
    constexpr int kMostDevices = 60;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_GE(saved.rlim_cur, rlim_t{kMastersFrom + kMostDevices}) << "the test needs room for the devices' ends";
    const std::vector<int> open = OpenDescriptors();
    const auto below = static_cast<int>(
        std::count_if(open.begin(), open.end(), [](int descriptor) { return descriptor < kLimit; }));
    // Every descriptor left but one for the socket.
    ASSERT_LT(below + 1, kLimit);
    const int devices = std::min(kMostDevices, kLimit - below - 1);
    SCOPED_TRACE(std::to_string(devices) + " ports");

    std::vector<int> masters;
    std::vector<std::string> paths;
    for (int i = 0; i < devices; ++i) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        const int high = ::fcntl(master, F_DUPFD_CLOEXEC, kMastersFrom);
        ::close(master);
        ASSERT_GE(high, kMastersFrom);
        masters.push_back(high);
        char name[64] = {};
        ASSERT_EQ(::grantpt(high), 0);
        ASSERT_EQ(::unlockpt(high), 0);
        ASSERT_EQ(::ptsname_r(high, name, sizeof name), 0);
        paths.emplace_back(name);
    }

    struct rlimit low = saved;
    low.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    int searched = 0;
    int openAtOnce = 0;
    bool socketOpened = false;
    {
        for (const std::string &path : paths) {
            zvkTCOMConnection scan;
            searched += OpenedAndClosed(scan, path) ? 1 : 0;
        }
        std::vector<std::unique_ptr<zvkTCOMConnection>> connections;
        for (const std::string &path : paths) {
            connections.push_back(std::make_unique<zvkTCOMConnection>());
            connections.back()->SetName(path);
            openAtOnce += connections.back()->Open(1, nullptr) ? 1 : 0;
        }
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socketOpened = socket >= 0;
        if (socketOpened)
            ::close(socket);
    }
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (const int master : masters)
        ::close(master);
    EXPECT_EQ(searched, devices);
    EXPECT_EQ(openAtOnce, devices);
    EXPECT_TRUE(socketOpened);
}
