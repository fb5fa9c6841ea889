#include "common/append_log.h"
#include "common/settings_keys.h"
#include "devsim/com_registration.h"
#include "devsim/connection_flood.h"
#include "platform/paths.h"
#include "platform/pseudo_terminal.h"
#include "support/event_waits.h"
#include "support/held_output_queue.h"
#include "support/loopback_port_server.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/connection_view.h"
#include "transport/global_connections.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_link.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"
#include "transport/pipe_link_manager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using netport::Bytes;
using netport::Command;

namespace {

using Clock = std::chrono::steady_clock;

// Ceilings far above what the operations take (tens of ms), so that they
// hold under the sanitizers on a loaded machine.
constexpr auto kStartCeiling = 10s;
constexpr auto kStopCeiling = 1400ms;

std::string ReadTextFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A client that speaks the commands by hand, to send what the program's
// own client never would.
class RawClient
{
public:
    bool Connect(std::uint16_t port, const platform::PresharedKey &key)
    {
        platform::TcpSocket socket;
        if (!socket.Connect("127.0.0.1", port, 5s))
            return false;
        return stream.Handshake(std::move(socket), false, key, 10s);
    }
    // Sends the request and reads the reply.
    std::optional<Bytes> Ask(const Bytes &request)
    {
        if (!Send(request))
            return std::nullopt;
        Bytes reply;
        if (!netport::ReceiveMessage(stream, reply, 10s, 10s, nullptr))
            return std::nullopt;
        return reply;
    }
    bool Send(const Bytes &request) { return netport::SendMessage(stream, request, 10s, nullptr); }
    std::uint32_t Open(std::uint8_t port)
    {
        const auto reply = Ask(netport::OpenRequest(port));
        return reply ? netport::ParseOpenReply(*reply).value_or(netport::kNoHandle) : netport::kNoHandle;
    }

    platform::TlsStream stream;
};

// Carries one connection to the server, the client's first bytes (its
// hello) in two pieces some time apart, as a network with a small segment
// size or a lost segment delivers them; then both ways as they come.
// Passes bytes both ways as they come, until either end goes or the
// relay's stop.
void RelayBothWays(int a, int b, const std::atomic<std::uint8_t> &stop)
{
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!stop.load()) {
        if (::poll(ends, 2, 20) <= 0)
            continue;
        for (int from = 0; from < 2; ++from) {
            if (ends[from].revents == 0)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t got = ::recv(ends[from].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0 || ::send(ends[1 - from].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                return;
        }
    }
}

class SplittingRelay
{
public:
    SplittingRelay(std::uint16_t serverPort, std::chrono::milliseconds gap)
    {
        EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
        thread_ = std::thread([this, serverPort, gap] { Run(serverPort, gap); });
    }
    ~SplittingRelay()
    {
        stop_.store(1);
        thread_.join();
    }
    SplittingRelay(const SplittingRelay &) = delete;
    SplittingRelay &operator=(const SplittingRelay &) = delete;
    std::uint16_t Port() const { return listener_.Port(); }

private:
    void Run(std::uint16_t serverPort, std::chrono::milliseconds gap)
    {
        platform::TcpSocket client;
        platform::TcpSocket server;
        if (!listener_.Accept(client, 5s) || !server.Connect("127.0.0.1", serverPort, 5s, &stop_) ||
            !client.WaitReadable(5s, &stop_))
            return;
        // The hello is written at once: what came within 20 ms is all of it
        // or most of it (the rest is carried on below).
        std::this_thread::sleep_for(20ms);
        std::uint8_t hello[4096];
        const ssize_t n = ::recv(client.Descriptor(), hello, sizeof hello, MSG_DONTWAIT);
        if (n <= 1)
            return;
        const std::size_t half = static_cast<std::size_t>(n) / 2;
        (void)::send(server.Descriptor(), hello, half, MSG_NOSIGNAL);
        std::this_thread::sleep_for(gap);
        (void)::send(server.Descriptor(), hello + half, static_cast<std::size_t>(n) - half, MSG_NOSIGNAL);
        // Bounded by the stop, which comes with the visit's end.
        RelayBothWays(client.Descriptor(), server.Descriptor(), stop_);
    }

    platform::TcpListener listener_;
    std::atomic<std::uint8_t> stop_{0};
    std::thread thread_;
};

// A plain TCP connection to 127.0.0.1:port from the loopback address
// source, as a peer without the key makes it; -1 when it failed.
int ConnectFrom(const std::string &source, std::uint16_t port)
{
    return devsim::ConnectFrom(source, port, true);
}

// Carries a key holder's connection to the server from the loopback
// address source and keeps the bytes of its hello. With a copy offset, it
// also sends a copy of that hello on a connection of its own opened just
// before the key holder's, offset from the key holder's own hello
// (negative: the copy goes first), as one who sees the network and races
// the key holder may; the copy's connection never answers back, and with
// closeCopy it is closed as soon as the copy went.
class HelloCopyingRelay
{
public:
    HelloCopyingRelay(std::uint16_t serverPort, std::string source,
                      std::optional<std::chrono::microseconds> copyOffset = std::nullopt, bool closeCopy = false)
    {
        EXPECT_TRUE(listener_.Listen("127.0.0.1", 0));
        thread_ = std::thread(
            [this, serverPort, source, copyOffset, closeCopy] { Run(serverPort, source, copyOffset, closeCopy); });
    }
    ~HelloCopyingRelay()
    {
        stop_.store(1);
        thread_.join();
        for (int fd : {copy_, upstream_})
            if (fd >= 0)
                ::close(fd);
    }
    HelloCopyingRelay(const HelloCopyingRelay &) = delete;
    HelloCopyingRelay &operator=(const HelloCopyingRelay &) = delete;
    std::uint16_t Port() const { return listener_.Port(); }
    // The key holder's hello as it went to the server; valid once the key
    // holder's handshake has ended.
    std::vector<std::uint8_t> Hello() const
    {
        std::lock_guard lock(mutex_);
        return hello_;
    }

private:
    static void SpinUntil(Clock::time_point when)
    {
        // Sleeping is far coarser than the offsets raced here.
        while (Clock::now() < when) {
        }
    }

    void Run(std::uint16_t serverPort, const std::string &source, std::optional<std::chrono::microseconds> copyOffset,
             bool closeCopy)
    {
        platform::TcpSocket client;
        std::uint8_t header[platform::kTlsRecordHeaderSize];
        std::size_t got = 0;
        if (!listener_.Accept(client, 5s) || !client.Receive(header, sizeof header, got, 5s, &stop_) ||
            platform::FirstRecordSize(header) == 0)
            return;
        std::vector<std::uint8_t> hello(header, header + sizeof header);
        hello.resize(platform::FirstRecordSize(header));
        if (!client.Receive(hello.data() + sizeof header, hello.size() - sizeof header, got, 5s, &stop_))
            return;
        {
            std::lock_guard lock(mutex_);
            hello_ = hello;
        }
        if (copyOffset)
            copy_ = ConnectFrom(source, serverPort);
        upstream_ = ConnectFrom(source, serverPort);
        if (upstream_ < 0 || (copyOffset && copy_ < 0))
            return;
        const auto send = [&](int fd) { (void)::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL); };
        const auto sendCopy = [&] {
            send(copy_);
            if (closeCopy) {
                ::close(copy_);
                copy_ = -1;
            }
        };
        const auto start = Clock::now();
        if (!copyOffset) {
            send(upstream_);
        } else if (copyOffset->count() < 0) {
            sendCopy();
            SpinUntil(start - *copyOffset);
            send(upstream_);
        } else {
            send(upstream_);
            SpinUntil(start + *copyOffset);
            sendCopy();
        }
        RelayBothWays(client.Descriptor(), upstream_, stop_);
    }

    platform::TcpListener listener_;
    std::atomic<std::uint8_t> stop_{0};
    int copy_ = -1;
    int upstream_ = -1;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> hello_;
    std::thread thread_;
};


// Bytes the server sent on the connection before its close or reset,
// waiting for the first of them up to 5 s; -1 when it neither sent nor
// closed.
ssize_t Answered(int fd)
{
    pollfd p{fd, POLLIN, 0};
    std::uint8_t buffer[4096];
    if (::poll(&p, 1, 5000) != 1)
        return -1;
    return std::max<ssize_t>(::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT), 0);
}

// A connection from source that sends a captured hello whole.
int SendHelloFrom(const std::string &source, std::uint16_t port, const std::vector<std::uint8_t> &hello)
{
    const int fd = ConnectFrom(source, port);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
    return fd;
}

// Both ends of a flood are in this process: its descriptors are raised as
// far as the system lets (up to 8192) while the object lives.
class RaisedFileLimit
{
public:
    RaisedFileLimit()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit files = saved_;
        files.rlim_cur = std::max(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
        if (::setrlimit(RLIMIT_NOFILE, &files) == 0)
            now_ = files.rlim_cur;
        else
            now_ = saved_.rlim_cur;
    }
    ~RaisedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    RaisedFileLimit(const RaisedFileLimit &) = delete;
    RaisedFileLimit &operator=(const RaisedFileLimit &) = delete;
    std::size_t Now() const { return static_cast<std::size_t>(now_); }

private:
    rlimit saved_{};
    rlim_t now_ = 0;
};

// The processor time the whole test process has used so far: an idle
// server's loop, which waits in the system, adds next to nothing to it.
Clock::duration ProcessCpuTime()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// The resident memory of the process, in MB.
double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The port of the connection's own end: the server's log names its peer by it.
unsigned LocalPortOf(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 ? ntohs(local.sin_port) : 0;
}

int CountOf(const std::string &text, const std::string &part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A line registered as COM n whose far end is the test's own: it never
// reads what the port writes, and sends only what the test writes to it.
class HandDrivenLine
{
public:
    explicit HandDrivenLine(int portNumber)
    {
        if (!terminal_.Open())
            ADD_FAILURE() << "no pseudo-terminal for the line";
        devsim::RegisterComPort(platform::SettingsFilePath(), portNumber, terminal_.SlavePath());
    }
    const std::string &Path() const { return terminal_.SlavePath(); }
    // The bytes arrive at the port, as from a device.
    bool Send(const Bytes &bytes) const
    {
        return ::write(terminal_.Master(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Bytes the port wrote that wait at the far end.
    int Waiting() const
    {
        int n = 0;
        return ::ioctl(terminal_.Master(), FIONREAD, &n) == 0 ? n : 0;
    }

private:
    platform::PseudoTerminal terminal_;
};

Bytes ReadHolding(std::uint16_t start, std::uint16_t count)
{
    return {0x03, std::uint8_t(start >> 8), std::uint8_t(start), std::uint8_t(count >> 8), std::uint8_t(count)};
}

class NetPortServerTest : public TempSettingsTest
{
protected:
    NetPortServerTest()
    {
        com3.Device().SetRegisters(0x10, {0x1234, 0x5678, 0x9ABC});
        key = platform::GeneratePresharedKey();
    }

    ~NetPortServerTest() override { StopServer(); }

    // The raw client connected to the server and holding the port, with
    // the time-outs set when given; no handle when any of it failed.
    std::uint32_t ConnectAndOpen(RawClient &raw, std::uint8_t portNumber,
                                 std::optional<platform::CommTimeouts> timeouts = std::nullopt)
    {
        const std::uint32_t handle = raw.Connect(port, key) ? raw.Open(portNumber) : netport::kNoHandle;
        if (handle == netport::kNoHandle || !timeouts)
            return handle;
        const auto set = raw.Ask(netport::SetTimeoutsRequest(handle, *timeouts));
        return set && netport::ParseOkReply(*set).value_or(false) ? handle : netport::kNoHandle;
    }

    // No test here judges how long the server waits for the rest of a
    // request once it began: a loaded machine's limit.
    PipeServerOptions Options() { return LoopbackPortServer::Options(key); }

    void StartServer(PipeServerOptions options)
    {
        server = std::make_unique<zvkTPipeServer>(std::move(options));
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, kStartCeiling));
        port = server->BoundPort();
    }

    // A server with the handshake time given that logs every refusal in
    // full, with its reason.
    void StartServerLoggingEveryRefusal(std::chrono::milliseconds handshakeTime)
    {
        auto options = Options();
        options.HandshakeTimeout = handshakeTime;
        options.RefusalLogInterval = 0ms;
        StartServer(options);
    }

    void StopServer()
    {
        if (server)
            server->Stop();
    }

    std::string ServerName() const { return "127.0.0.1:" + std::to_string(port); }

    std::unique_ptr<zvkTPipeConnection> Client(const platform::PresharedKey &clientKey)
    {
        auto client = std::make_unique<zvkTPipeConnection>();
        client->SetServerName(ServerName());
        client->SetPortNumber(3);
        client->SetKey(clientKey);
        return client;
    }

    // Reads three registers of the device through the connection.
    std::optional<Bytes> ModbusRead(zvkTConnection &connection)
    {
        zvkTModbusProtocol protocol;
        protocol.SetConnection(&connection);
        protocol.SetAddress(1);
        protocol.SetBaudRate(9600);
        protocol.AppendPdu(ReadHolding(0x10, 3));
        if (!protocol.Transaction(1 + 2 * 3))
            return std::nullopt;
        Bytes data;
        protocol.GetReplyData(data);
        return data;
    }

    // A key holder comes again and again during a flood, opens a port and
    // goes: it is served every time, and quickly. With splitHellos every
    // other visit comes through a relay that delivers its hello in two
    // pieces 100 ms apart.
    void ExpectKeyHolderServedEveryTime(bool splitHellos = false, int kVisits = 30,
                                        Clock::duration kServedCeiling = 1s)
    {
        // Its handshake and OPEN take milliseconds; the bound is the longest
        // a user should wait, and it holds under the sanitizers.
        int served = 0;
        std::string failures;
        Clock::duration worst{};
        for (int visit = 0; visit < kVisits; ++visit) {
            const auto start = Clock::now();
            std::optional<SplittingRelay> relay;
            if (splitHellos && visit % 2 == 1)
                relay.emplace(port, 100ms);
            RawClient holder;
            const bool connected = holder.Connect(relay ? relay->Port() : port, key);
            if (connected && holder.Open(3) != netport::kNoHandle)
                ++served;
            else
                failures += std::string(relay ? "split hello, " : "") + (connected ? "no port: " : "no handshake: ") +
                            holder.stream.LastError() + "; ";
            worst = std::max(worst, Clock::now() - start);
            holder.stream.Close();
            relay.reset();
            if (!SleepUntil([&] { return server->ActiveSessions() == 0; }, kStartCeiling)) {
                ADD_FAILURE() << "the key holder's session did not end";
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(served, kVisits) << failures;
        EXPECT_LT(worst, kServedCeiling)
            << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
    }

    SimulatedComPort com3{3, {{.Address = 1, .DeviceCode = 7, .Firmware = 12, .Baud = 9600}}};
    platform::PresharedKey key;
    std::unique_ptr<zvkTPipeServer> server;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(NetPortServerTest, RemoteModbusReadMatchesLocalRead)
{
    StartServer(Options());
    auto client = Client(key);
    const auto remote = ModbusRead(*client);
    ASSERT_TRUE(remote) << "the read through the shared port failed";

    zvkTCOMConnection local;
    local.SetPortNumber(3);
    const auto direct = ModbusRead(local);
    ASSERT_TRUE(direct);
    EXPECT_EQ(*remote, *direct);
    EXPECT_EQ(*remote, (Bytes{0x06, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));

    // The line settings travel too.
    ASSERT_TRUE(client->Open(1, nullptr));
    EXPECT_TRUE(client->SetBaudRate(19200));
    EXPECT_EQ(client->GetBaudRate(), 19200);
    EXPECT_FALSE(client->SetBaudRate(12345)) << "the server applies the speed table";
    platform::CommTimeouts timeouts;
    EXPECT_TRUE(client->SetTimeouts(0, 0, 0, 100, 0));
    ASSERT_TRUE(client->GetTimeouts(timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 40u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 102u);
    // A new session starts from the port's own state: what the last one
    // set is sent again, not taken as known.
    client->Close();
    ASSERT_TRUE(client->Open(1, nullptr));
    EXPECT_TRUE(client->SetTimeouts(0, 0, 0, 100, 0));
    ASSERT_TRUE(client->GetTimeouts(timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 102u);
    EXPECT_TRUE(client->SetBaudRate(19200));
    EXPECT_EQ(client->GetBaudRate(), 19200);
    std::string name;
    client->GetDisplayName(name);
    EXPECT_EQ(name, ServerName() + "\\COM3");
    client->Close();
    EXPECT_EQ(server->RefusedClients(), 0);
}

// The handles the server gives are numbered per device among every opening
// of it in the program, under one COM number or another that names the
// same adapter (a link to its device file), by a session or by the host's
// own connection: a session's handle follows the one before it only where
// nobody had the device in between, whatever name each opened it by.
TEST_F(NetPortServerTest, OpeningsAreNumberedPerDeviceUnderEveryName)
{
    const std::string link = settings.Directory() + "/adapter";
    std::filesystem::create_symlink(com3.Path(), link);
    devsim::RegisterComPort(platform::SettingsFilePath(), 4, link);
    StartServer(Options());
    const auto session = [&](std::uint8_t portNumber) {
        RawClient client;
        EXPECT_TRUE(client.Connect(port, key));
        const std::uint32_t handle = client.Open(portNumber);
        EXPECT_NE(handle, netport::kNoHandle) << "COM" << int(portNumber);
        client.stream.Close();
        EXPECT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStartCeiling));
        return handle;
    };
    const auto hostOpens = [](std::uint8_t portNumber) {
        zvkTCOMConnection host;
        host.SetPortNumber(portNumber);
        EXPECT_TRUE(host.Open(1, nullptr)) << "COM" << int(portNumber);
        host.Close();
    };
    struct Case
    {
        const char *Name;
        std::uint8_t First;
        std::function<void()> Between;
        std::uint8_t Then;
        bool Follows;
    };
    const Case cases[] = {
        {"a session under the other name next", 3, [] {}, 4, true},
        {"a session under the same name next", 4, [] {}, 4, true},
        {"the host under the other name between", 4, [&] { hostOpens(3); }, 4, false},
        {"the host under the link between", 3, [&] { hostOpens(4); }, 3, false},
        {"a session under the other name between", 4, [&] { (void)session(3); }, 4, false},
        {"the host under the same name between", 3, [&] { hostOpens(3); }, 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::uint32_t first = session(c.First);
        c.Between();
        EXPECT_EQ(netport::HandleFollows(first, session(c.Then)), c.Follows);
    }
}

TEST_F(NetPortServerTest, PeerWithoutTheKeyGetsNoSession)
{
    StartServer(Options());
    auto stranger = Client(platform::GeneratePresharedKey());
    EXPECT_FALSE(stranger->Open(3, nullptr));
    EXPECT_FALSE(stranger->TestServer(1, nullptr));
    EXPECT_TRUE(SleepUntil([&] { return server->RefusedClients() >= 2; }, kStartCeiling));
    EXPECT_NE(ReadTextFile(LogFilePath()).find("NetPortServer:Refused 127.0.0.1:"), std::string::npos);
    // The port stayed free for the one with the key.
    EXPECT_TRUE(Client(key)->TestServer(1, nullptr));
    EXPECT_TRUE(ModbusRead(*Client(key)));
}

TEST_F(NetPortServerTest, SessionActsOnlyOnItsOwnPort)
{
    StartServer(Options());
    RawClient a, b;
    ASSERT_TRUE(a.Connect(port, key));
    ASSERT_TRUE(b.Connect(port, key));
    EXPECT_EQ(a.stream.Version(), "TLSv1.3");
    const std::uint32_t handleA = a.Open(3);
    ASSERT_NE(handleA, netport::kNoHandle);
    // The same port for another session, and a second port for the first.
    EXPECT_EQ(b.Open(3), netport::kNoHandle);
    EXPECT_EQ(a.Open(3), netport::kNoHandle);
    EXPECT_EQ(a.Open(4), netport::kNoHandle);

    // B names A's port: refused, nothing happens to the port.
    EXPECT_EQ(b.Ask(netport::HandleRequest(Command::GetBaud, handleA)), netport::GetBaudReply(0));
    EXPECT_EQ(b.Ask(netport::SetBaudRequest(handleA, 1200)), netport::OkReply(false));
    EXPECT_EQ(b.Ask(netport::ReadRequest(handleA, 5)), (Bytes{0, 0, 0, 0, 0}));
    const auto baud = a.Ask(netport::HandleRequest(Command::GetBaud, handleA));
    ASSERT_TRUE(baud);
    EXPECT_NE(netport::ParseGetBaudReply(*baud).value_or(0), 1200u);
    EXPECT_NE(ReadTextFile(LogFilePath()).find("Session:ForeignHandle"), std::string::npos);

    // An unknown command gets no reply and the session goes on.
    ASSERT_TRUE(a.Send(Bytes{0x0D, 0x00}));
    EXPECT_TRUE(a.Ask(netport::HandleRequest(Command::GetBaud, handleA)));
    EXPECT_NE(ReadTextFile(LogFilePath()).find("Session:InvalidCMD"), std::string::npos);

    // A READ of 70000 ends the session that sent it, and only that one.
    EXPECT_FALSE(a.Ask(netport::ReadRequest(handleA, 70000)));
    EXPECT_TRUE(b.Ask(netport::HandleRequest(Command::GetBaud, handleA)));
    EXPECT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 1; }, kStartCeiling));
    // A's port went back with A's session.
    EXPECT_NE(b.Open(3), netport::kNoHandle);
}

TEST_F(NetPortServerTest, OnlyEnabledPortsAreOffered)
{
    // The last number that can be enabled is probed too.
    SimulatedComPort com20{20, {{.Address = 1, .Baud = 9600}}};
    StartServer(Options());
    zvkTPipeLinkManager manager;
    manager.SetKey(key);
    std::vector<std::uint32_t> ports;
    EXPECT_TRUE(manager.ProbeRemotePorts(ports, ServerName(), nullptr));
    EXPECT_EQ(ports, (std::vector<std::uint32_t>{3, 20}));
    SetComPortEnabled(3, false);
    SetComPortEnabled(20, false);
    EXPECT_FALSE(manager.ProbeRemotePorts(ports, ServerName(), nullptr));
    EXPECT_TRUE(ports.empty());
}

TEST_F(NetPortServerTest, ManagerFindsServersOfTheHostListAndRegistersPorts)
{
    StartServer(Options());
    Settings::NetPortHosts.Write(ServerName() + ", 127.0.0.2:1");
    zvkTPipeLinkManager &manager = PipeLinkManager;
    manager.Clear();
    manager.SetKey(key);
    manager.SetDiscoveryAddresses({});
    std::vector<std::string> servers;
    ASSERT_TRUE(manager.FindServers(servers, nullptr));
    EXPECT_EQ(servers, std::vector<std::string>{ServerName()});
    ASSERT_TRUE(manager.RefreshPorts());
    ASSERT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.AddPort(ServerName(), 3), -1);
    EXPECT_FALSE(manager.FindPort("\\\\" + ServerName(), 3));

    // The same server found by its answer to the discovery query.
    EXPECT_EQ(zvkTPipeLinkManager::DiscoverServers({"127.0.0.1"}, port, 1s, nullptr),
              std::vector<std::string>{ServerName()});
    EXPECT_TRUE(zvkTPipeLinkManager::DiscoverServers({"127.0.0.2"}, port, 200ms, nullptr).empty());
    // Without a host list, the search finds it by the query alone; a server
    // on the port of the settings is named by its address only.
    Settings::NetPortHosts.Write("");
    Settings::NetPortServerPort.Write(port);
    manager.SetDiscoveryAddresses({"127.0.0.1"});
    ASSERT_TRUE(manager.FindServers(servers, nullptr));
    EXPECT_EQ(servers, std::vector<std::string>{"127.0.0.1"});

    ConnectionView.SetFilter(2);
    EXPECT_EQ(ConnectionView.Count(), 1);
    ASSERT_EQ(ConnectionView.Item(0), manager.GetConnection(0));
    EXPECT_EQ(ConnectionView.Item(1), nullptr);
    const auto remote = ModbusRead(*ConnectionView.Item(0));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->size(), 7u);
    manager.Clear();
    ConnectionView.SetFilter(-1);
}

TEST_F(NetPortServerTest, SessionCapHoldsAndServerKeepsServing)
{
    constexpr int kClients = 50;
    auto options = Options();
    options.MaxSessions = 8;
    options.HandshakeTimeout = 30s;
    // The sessions wait for the slowest client's handshake before they are counted.
    options.IdleTimeout = 30s;
    // Every client here has the key: the handshake limits do not get in the way.
    options.MaxPendingPerAddress = kClients;
    options.MaxPending = kClients;
    StartServer(options);
    std::vector<RawClient> clients(kClients);
    std::vector<std::thread> threads;
    // A session is what answers a request: clients whose handshakes end
    // together may each have finished theirs when the last place is taken,
    // and the server then closes the connection before any reply.
    std::atomic<int> served{0};
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            if (clients[i].Connect(port, key) && clients[i].Ask(netport::OpenRequest(3)))
                ++served;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(served.load(), options.MaxSessions);
    EXPECT_EQ(server->ActiveSessions(), options.MaxSessions);
    EXPECT_EQ(server->RefusedClients(), kClients - options.MaxSessions);
    EXPECT_NE(ReadTextFile(LogFilePath()).find("too many sessions"), std::string::npos);
    clients.clear();
    ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStartCeiling));
    EXPECT_TRUE(ModbusRead(*Client(key)));
}

TEST_F(NetPortServerTest, AKeyHolderIsServedWhileOthersHoldConnectionsInTheHandshake)
{
    StartServer(Options());
    // The start of a TLS record, as a client that sends its hello slowly.
    const std::uint8_t hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};
    struct Case {
        const char *name;
        int addresses; // 127.0.0.10 and up
        int perAddress;
        bool slow;      // sends a byte of its hello every 50 ms
        bool reconnect; // closes and connects again, over and over
    };
    const Case cases[] = {
        {"20 idle from one address", 1, 20, false, false},
        {"24 idle from 24 addresses", 24, 1, false, false},
        {"40 slow from 40 addresses", 40, 1, true, false},
        {"16 reconnecting from 16 addresses", 16, 1, false, true},
    };
    // A key holder's handshake and OPEN take milliseconds; this only ends
    // a run in which it was kept waiting.
    constexpr auto kServedCeiling = 1s;
    for (const Case &c : cases) {
        std::atomic<bool> done{false};
        std::vector<std::thread> flood;
        for (int a = 0; a < c.addresses; ++a)
            flood.emplace_back([&, a] {
                const std::string source = "127.0.0." + std::to_string(10 + a);
                std::vector<int> fds;
                for (int i = 0; i < c.perAddress; ++i)
                    fds.push_back(ConnectFrom(source, port));
                // Bounded: ends with the case, or after 30 s whatever happens.
                for (int step = 0; step < 600 && !done.load(); ++step) {
                    std::this_thread::sleep_for(50ms);
                    for (int &fd : fds) {
                        if (c.slow && fd >= 0)
                            (void)::send(fd, &hello[static_cast<std::size_t>(step) % sizeof hello], 1, MSG_NOSIGNAL);
                        if (c.reconnect) {
                            if (fd >= 0)
                                ::close(fd);
                            fd = ConnectFrom(source, port);
                        }
                    }
                }
                for (int fd : fds)
                    if (fd >= 0)
                        ::close(fd);
            });
        // The flood is in place before the key holder comes.
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        RawClient holder;
        const bool connected = holder.Connect(port, key);
        const std::uint32_t handle = connected ? holder.Open(3) : netport::kNoHandle;
        const auto took = Clock::now() - start;
        done.store(true);
        for (auto &t : flood)
            t.join();
        EXPECT_TRUE(connected) << c.name;
        EXPECT_NE(handle, netport::kNoHandle) << c.name;
        EXPECT_LT(took, kServedCeiling) << c.name;
        holder.stream.Close();
        ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStartCeiling)) << c.name;
    }
}

// Connections that never say a word, from 2,000 addresses, each coming
// again when its 1.5 s are over: about 1,300 new ones a second, many times
// the places of the handshake. A key holder, who speaks at once, is served
// every time and quickly (its connection was pushed out by those arriving
// behind it before its hello was even read).
TEST_F(NetPortServerTest, AKeyHolderIsServedEveryTimeThroughAFloodFromThousandsOfAddresses)
{
    StartServer(Options());
    constexpr int kAddresses = 2000;
    // Where the descriptors are still short the flood holds fewer
    // connections at once.
    const RaisedFileLimit files;
    const std::size_t held = std::min<std::size_t>(kAddresses, files.Now() > 1000 ? files.Now() - 800 : 200);
    devsim::SilentConnectionFlood flood(port, kAddresses, 1500ms, held);
    // The flood is in full swing before the key holder comes.
    std::this_thread::sleep_for(1500ms);
    ExpectKeyHolderServedEveryTime();
    flood.Stop();
    EXPECT_GT(server->RefusedClients(), 1000) << "the flood did not reach the server";
}

// A connection from each of 2,000 addresses that begins a TLS hello and
// sends one more byte of it every second, connecting again as soon as it
// is dropped. These speak, unlike a silent flood, but the hello never ends:
// a key holder, whose hello comes whole (at once, or in two pieces as a
// network may split it), is served every time and quickly.
TEST_F(NetPortServerTest, AKeyHolderIsServedEveryTimeThroughAFloodOfDribbledHellos)
{
    const RaisedFileLimit files;
    StartServer(Options());
    // The flood's end and the server's each hold a descriptor per address;
    // where they are short the flood is smaller.
    const int addresses = static_cast<int>(std::min<std::size_t>(2000, files.Now() > 1000 ? (files.Now() - 600) / 2 : 200));
    devsim::DribblingHelloFlood flood(port, addresses, 1s);
    // Every address has connected and spoken, and the first are dropped.
    std::this_thread::sleep_for(1500ms);
    ExpectKeyHolderServedEveryTime(true);
    const long connects = flood.Connects();
    flood.Stop();
    EXPECT_GT(connects, 2 * addresses) << "the flood was not dropped and did not come again";
}

// Floods of other shapes, each against a key holder who comes 30 times:
// first records whose headers claim a hello's longest length or more than
// any hello may have, their bodies dribbled; first records of one byte,
// whole, that hold only the start of a hello, the rest dribbled or the
// connection closed at once; and a key holder's hello,
// captured on the network and sent again and again, from many addresses or
// from one. Such a hello passes the key's check, but its sender can never
// prove the key.
TEST_F(NetPortServerTest, AKeyHolderIsServedEveryTimeThroughFloodsOfLongRecordsAndReplayedHellos)
{
    const RaisedFileLimit files;
    StartServer(Options());
    // The flood's end and the server's each hold a descriptor per address.
    const int addresses = static_cast<int>(std::min<std::size_t>(2000, files.Now() > 1000 ? (files.Now() - 600) / 2 : 200));
    const auto hello = devsim::CaptureHello(key);
    ASSERT_FALSE(hello.empty()) << "no hello to replay";
    struct Case {
        const char *name;
        std::function<std::unique_ptr<devsim::FloodThreads>()> flood;
    };
    const Case cases[] = {
        {"records claiming 16,384 bytes",
         [&] { return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, 1s, 16384); }},
        {"records claiming 16,640 bytes",
         [&] { return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, 1s, 16640); }},
        {"records claiming 18,432 bytes",
         [&] { return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, 1s, 18432); }},
        {"whole records of one byte, the rest dribbled",
         [&] { return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, 1s, 1); }},
        {"whole records of one byte, closed at once, from 500 addresses every 100 ms",
         [&] { return std::make_unique<devsim::ClosingRecordFlood>(port, 500, 100ms); }},
        {"a hello replayed from 200 addresses",
         [&] { return std::make_unique<devsim::ReplayedHelloFlood>(port, 200, 1, hello); }},
        {"a hello replayed 48 times at once from one address",
         [&] { return std::make_unique<devsim::ReplayedHelloFlood>(port, 1, 48, hello); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int refusedBefore = server->RefusedClients();
        auto flood = c.flood();
        // Every address has connected and spoken, and the first are dropped.
        std::this_thread::sleep_for(1500ms);
        ExpectKeyHolderServedEveryTime();
        flood.reset();
        EXPECT_GT(server->RefusedClients() - refusedBefore, 100) << "the flood did not reach the server";
        ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStartCeiling));
    }
}

// Waves of whole hellos with another key, 1,000 at once from 1,000
// addresses, each wave following the last as soon as the server has refused
// it. Each hello costs the server a check of the key's binder and no worker:
// a key holder who comes 25 times meanwhile is served every time.
TEST_F(NetPortServerTest, AKeyHolderIsServedEveryTimeThroughWavesOfHellosWithAnotherKey)
{
    const RaisedFileLimit files;
    StartServer(Options());
    // The flood's end and the server's each hold a descriptor per address.
    const int addresses = static_cast<int>(std::min<std::size_t>(1000, files.Now() > 1000 ? (files.Now() - 600) / 2 : 200));
    std::vector<std::vector<std::uint8_t>> hellos;
    for (int i = 0; i < 4; ++i) {
        hellos.push_back(devsim::CaptureHello(platform::GeneratePresharedKey()));
        ASSERT_FALSE(hellos.back().empty()) << "no hello with another key";
    }
    const int refusedBefore = server->RefusedClients();
    devsim::HelloWaveFlood flood(port, addresses, hellos);
    // The first waves have come and gone before the key holder comes.
    std::this_thread::sleep_for(1500ms);
    // A key holder waited 0.35 s at the most in the bench, behind the part
    // of a wave that came before it; the ceiling holds under the sanitizers
    // on a loaded machine.
    ExpectKeyHolderServedEveryTime(false, 25, 5s);
    const long connects = flood.Connects();
    EXPECT_GT(connects, 2 * addresses) << "no second wave";
    EXPECT_GT(server->RefusedClients() - refusedBefore, addresses) << "the flood did not reach the server";
    // The hellos under way are checked in the server's own loop, which
    // sees the stop between two turns.
    const auto stopping = Clock::now();
    server->Stop();
    EXPECT_LT(Clock::now() - stopping, kStopCeiling);
    EXPECT_FALSE(server->IsRunning());
}

// One who sees the network sends a copy of a key holder's hello on a
// connection opened a moment before the key holder's, racing it from 1 ms
// before to 1 ms after, or 20 ms ahead on a connection closed as soon as
// the copy went, so that its handshake has ended before the original
// comes. The copy passes the key's check as the original does and may be
// answered first, but it can never prove the key: the key holder finishes
// every time.
TEST_F(NetPortServerTest, ACopyOfAKeyHoldersHelloRacingItNeverCostsTheKeyHolder)
{
    StartServer(Options());
    const struct
    {
        std::chrono::microseconds offset;
        bool closed;
    } rows[] = {{-1000us, false}, {-200us, false}, {0us, false}, {200us, false}, {1000us, false}, {-20000us, true}};
    constexpr int kTries = 20;
    int source = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE("the copy " + std::to_string(row.offset.count()) + " us after the key holder's hello" +
                     (row.closed ? ", its connection closed at once" : ""));
        int finished = 0;
        std::string failures;
        for (int i = 0; i < kTries; ++i) {
            // A source address a try, so that no connection of an earlier
            // try counts against the next one's address.
            HelloCopyingRelay relay(port, devsim::FloodAddress(source++), row.offset, row.closed);
            RawClient holder;
            const bool connected = holder.Connect(relay.Port(), key);
            if (connected && holder.Open(3) != netport::kNoHandle)
                ++finished;
            else
                failures += (connected ? "no port: " : "no handshake: ") + holder.stream.LastError() + "; ";
            holder.stream.Close();
            ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStartCeiling));
        }
        EXPECT_EQ(finished, kTries) << failures;
    }
}

// Hellos of key holders that never finished a handshake with this server,
// captured on the network and sent from an address each, held open: each
// passes the key's check and is answered, but none can prove the key, so
// none takes a session's place and a key holder who comes meanwhile is
// served. The hello of a session that finished is refused when it comes
// again: sent from other addresses, it is closed without a byte.
TEST_F(NetPortServerTest, ReplayedHellosTakeNoSessionPlaceAndAFinishedOneIsNotAnsweredAgain)
{
    StartServer(Options());
    constexpr int kReplays = 20;
    const auto replay = [&](const std::vector<std::uint8_t> &hello, const std::string &source) {
        return SendHelloFrom(source, port, hello);
    };
    std::vector<int> replays;
    for (int i = 0; i < kReplays; ++i) {
        const auto hello = devsim::CaptureHello(key);
        ASSERT_FALSE(hello.empty());
        replays.push_back(replay(hello, "127.0.0." + std::to_string(10 + i)));
    }
    // Each is answered as a key holder would be.
    for (int fd : replays)
        EXPECT_GT(Answered(fd), 0);
    EXPECT_EQ(server->ActiveSessions(), 0);
    HelloCopyingRelay relay(port, "127.0.0.9");
    RawClient holder;
    ASSERT_TRUE(holder.Connect(relay.Port(), key)) << holder.stream.LastError();
    EXPECT_NE(holder.Open(3), netport::kNoHandle);
    EXPECT_EQ(server->ActiveSessions(), 1);
    const auto finishedHello = relay.Hello();
    ASSERT_FALSE(finishedHello.empty());
    for (int i = 0; i < kReplays; ++i) {
        const int again = replay(finishedHello, "127.0.0." + std::to_string(100 + i));
        EXPECT_EQ(Answered(again), 0) << "replay " << i;
        ::close(again);
    }
    for (int fd : replays)
        ::close(fd);
}

// Copies of a hello captured on the network whose handshake never
// finished pass the key's check every time, and each answer is a key
// exchange in the server's loop: they get a few answers in all, whether
// they come at once or one after another, and the rest are closed without
// a byte. A key holder who comes meanwhile is served.
TEST_F(NetPortServerTest, CopiesOfAnUnfinishedHelloGetAFewAnswersInAll)
{
    // The share of one hello that the README gives.
    constexpr int kShare = 4;
    StartServer(Options());
    const auto hello = devsim::CaptureHello(key);
    ASSERT_FALSE(hello.empty()) << "no hello to copy";
    const auto countAnswered = [&](int copies, int firstSource, bool heldOpen) {
        std::vector<int> fds;
        int answered = 0;
        for (int i = 0; i < copies; ++i) {
            fds.push_back(SendHelloFrom(devsim::FloodAddress(firstSource + i), port, hello));
            if (!heldOpen) {
                answered += Answered(fds.back()) > 0 ? 1 : 0;
                ::close(fds.back());
                fds.pop_back();
            }
        }
        for (int fd : fds) {
            const ssize_t bytes = Answered(fd);
            EXPECT_GE(bytes, 0) << "neither answered nor closed";
            answered += bytes > 0 ? 1 : 0;
            ::close(fd);
        }
        return answered;
    };
    // 24 at once, each held open from an address of its own.
    const int atOnce = countAnswered(24, 0, true);
    EXPECT_GE(atOnce, 1);
    EXPECT_LE(atOnce, kShare);
    // Then one after another, each closed once it heard the server: the
    // share is not given again when the answered ones have ended.
    EXPECT_EQ(countAnswered(12, 100, false), 0);
    RawClient holder;
    ASSERT_TRUE(holder.Connect(port, key)) << holder.stream.LastError();
    EXPECT_NE(holder.Open(3), netport::kNoHandle);
}

// A first record is waited for as long as its header says, up to the
// longest a hello may be; a claim beyond that is refused at once, and a
// body that never ends is dropped at the handshake limit. A record that
// came whole but holds only the start of the hello (`16 03 01 00 01 01`)
// is no whole hello: it is watched, like one that is dribbled, until that
// limit. A peer that closes before its hello is whole is refused as closed
// at once, and the server's loop goes idle: it waits on no connection
// without seeing its close.
TEST_F(NetPortServerTest, AFirstRecordIsWaitedForOnlyAsLongAsAHelloMayBe)
{
    constexpr auto kHandshakeTime = 4s;
    // An idle server and the simulator used 17-18 ms of processor time in
    // a second; a loop that turned on one closed connection used 914 ms.
    constexpr auto kIdleWindow = 1s;
    constexpr auto kIdleCpuCeiling = 400ms;
    StartServerLoggingEveryRefusal(kHandshakeTime);
    struct Case {
        const char *name;
        std::uint16_t claimed;
        bool atOnce;
        // The peer closes right after the header and the record's one byte
        // (if it claims one), without a byte more.
        bool closes = false;
    };
    const Case cases[] = {
        {"a 512-byte hello", 512, false},
        {"a whole record of one byte", 1, false},
        {"the longest hello", 16384, false},
        {"a protected TLS 1.3 record's longest", 16640, true},
        {"a protected TLS 1.2 record's longest", 18432, true},
        {"the longest a header can claim", 65535, true},
        {"a header alone, then a close", 512, true, true},
        {"a whole record of one byte, then a close", 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ConnectFrom("127.0.0.20", port);
        ASSERT_GE(fd, 0);
        const std::uint8_t header[] = {0x16, 0x03, 0x01, std::uint8_t(c.claimed >> 8), std::uint8_t(c.claimed), 0x01};
        if (c.closes) {
            const unsigned localPort = LocalPortOf(fd);
            const std::string log = LogFilePath();
            const auto logged = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
            // In one segment, as a peer that writes it at once sends it.
            const std::size_t size = platform::kTlsRecordHeaderSize + (c.claimed == 1 ? 1 : 0);
            ASSERT_EQ(::send(fd, header, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
            ::close(fd);
            const auto cpuStart = ProcessCpuTime();
            std::this_thread::sleep_for(kIdleWindow);
            const auto cpu = ProcessCpuTime() - cpuStart;
            EXPECT_LT(cpu, kIdleCpuCeiling) << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()
                                            << " ms of processor time in " << kIdleWindow.count() << " s";
            // Refused long before its handshake time, and as closed.
            const std::string text = ReadTextFile(log).substr(logged);
            EXPECT_EQ(CountOf(text, "127.0.0.20:" + std::to_string(localPort) + " (connection closed by the peer)"), 1)
                << text;
            continue;
        }
        // The header, and then the body a byte every 200 ms, which never ends
        // within the handshake time.
        ASSERT_EQ(::send(fd, header, platform::kTlsRecordHeaderSize, MSG_NOSIGNAL),
                  static_cast<ssize_t>(platform::kTlsRecordHeaderSize));
        const auto start = Clock::now();
        bool closed = false;
        while (!closed && Clock::now() - start < kHandshakeTime + kStopCeiling) {
            const std::uint8_t body = 0x01;
            (void)::send(fd, &body, 1, MSG_NOSIGNAL);
            pollfd p{fd, POLLRDHUP, 0};
            closed = ::poll(&p, 1, 200) > 0;
        }
        const auto took = Clock::now() - start;
        ::close(fd);
        EXPECT_TRUE(closed);
        if (c.atOnce) {
            // Refused within a few milliseconds when measured; the ceiling
            // only has to tell a refusal from a wait for the handshake limit.
            EXPECT_LT(took, kHandshakeTime - 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        } else {
            EXPECT_GE(took, kHandshakeTime - 200ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        }
    }
}

// A whole first record of one byte (the start of a hello) with more bytes
// queued behind it than any first record may hold can never become a hello
// the server takes: it is refused at once, and the loop does not turn on it
// meanwhile. The system stops honouring the raised read threshold of a
// socket once the window left is about a segment (some 100 KB queued on
// loopback), and a wait on such a socket wakes on every turn. An urgent byte
// is refused at once too: the count of bytes waiting stopped at it while the
// threshold counted all, and the wait woke on every turn. A record dribbled
// a byte every 2 ms is watched until its handshake time without the loop
// turning on it: each tiny segment costs the receiver far more memory than
// its byte, and past 7/8 of the receive buffer the system wakes the wait
// whatever its threshold.
TEST_F(NetPortServerTest, AFirstRecordWithMoreQueuedBehindItThanAHelloMayHoldIsRefusedAtOnce)
{
    // Far longer than the window: a refusal within it is one at once.
    constexpr auto kHandshakeTime = 4s;
    // Measured: 1-10 ms of processor time in the second, under the
    // sanitizers too, the simulator's included, and 20-45 ms with four
    // connections paced a byte every 2 ms (their sender's own time); a
    // whole core (1,000 ms) while the loop woke on every turn for one with
    // 100 kB or more queued, for one with an urgent byte queued, or for the
    // four paced ones.
    constexpr auto kWindow = 1s;
    constexpr auto kCpuCeiling = 250ms;
    StartServerLoggingEveryRefusal(kHandshakeTime);
    enum class Shape { Held, Dribbled, HalfClosed, Reset, Paced };
    // What the peer sends first, before the queued bytes.
    enum class Start { OneByteRecord, HelloStart, Header16384, Nothing };
    struct Case {
        const char *name;
        std::size_t queued;
        Shape shape;
        // The reason of its refusal within the window; none: it is watched
        // until its handshake time, as a dribbled hello is.
        const char *refusal;
        Start start = Start::OneByteRecord;
        // An urgent byte (the first of a record header) behind the start.
        bool urgent = false;
        // Connections of the case from its address, sending alike.
        int connections = 1;
    };
    constexpr const char *kNoHello = "the first record is no TLS hello";
    constexpr const char *kClosed = "connection closed by the peer";
    const Case cases[] = {
        {"16 KB held", 16 << 10, Shape::Held, nullptr},
        {"the longest first record held", platform::kMaxFirstRecordSize, Shape::Held, nullptr},
        {"a byte more held", platform::kMaxFirstRecordSize + 1, Shape::Held, kNoHello},
        {"64 KB held", 64 << 10, Shape::Held, kNoHello},
        {"100 KB held", 100 << 10, Shape::Held, kNoHello},
        {"200 KB held", 200 << 10, Shape::Held, kNoHello},
        {"1 MB held", 1 << 20, Shape::Held, kNoHello},
        {"100 KB dribbled", 100 << 10, Shape::Dribbled, kNoHello},
        {"16 KB, half-closed", 16 << 10, Shape::HalfClosed, kClosed},
        {"100 KB, half-closed", 100 << 10, Shape::HalfClosed, kNoHello},
        {"16 KB, reset", 16 << 10, Shape::Reset, kClosed},
        {"100 KB, reset", 100 << 10, Shape::Reset, kNoHello},
        {"an urgent byte, 16 KB held", 16 << 10, Shape::Held, kNoHello, Start::OneByteRecord, true},
        {"an urgent byte, 100 KB held", 100 << 10, Shape::Held, kNoHello, Start::OneByteRecord, true},
        {"an urgent byte first, 100 KB held", 100 << 10, Shape::Held, kNoHello, Start::Nothing, true},
        {"a hello's first 20 bytes, an urgent byte, 100 KB held", 100 << 10, Shape::Held, kNoHello,
         Start::HelloStart, true},
        {"a header of 16,384, a byte every 2 ms", 0, Shape::Paced, nullptr, Start::Header16384, false, 4},
        {"a byte every 2 ms", 0, Shape::Paced, nullptr, Start::OneByteRecord, false, 4},
    };
    int source = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address = "127.0.0." + std::to_string(source++);
        const std::string log = LogFilePath();
        const auto logged = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        std::vector<int> fds;
        std::vector<std::string> peers;
        for (int n = 0; n < c.connections; ++n) {
            const int fd = ConnectFrom(address, port);
            ASSERT_GE(fd, 0);
            fds.push_back(fd);
            peers.push_back(address + ":" + std::to_string(LocalPortOf(fd)));
            const int nodelay = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        std::vector<std::uint8_t> first;
        switch (c.start) {
        case Start::OneByteRecord: first = {0x16, 0x03, 0x01, 0x00, 0x01, 0x01}; break;
        // A record that claims a 512-byte hello, and the start of it.
        case Start::HelloStart:
            first = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xFC, 0x03, 0x03};
            first.resize(20, 0x5A);
            break;
        case Start::Header16384: first = {0x16, 0x03, 0x01, 0x40, 0x00}; break;
        case Start::Nothing: break;
        }
        for (int fd : fds) {
            if (!first.empty()) {
                ASSERT_EQ(::send(fd, first.data(), first.size(), MSG_NOSIGNAL), static_cast<ssize_t>(first.size()));
            }
            const std::uint8_t urgent = 0x16;
            if (c.urgent) {
                ASSERT_EQ(::send(fd, &urgent, 1, MSG_NOSIGNAL | MSG_OOB), 1);
            }
        }
        const std::vector<std::uint8_t> bytes(c.queued, 0x01);
        // The peer queues the rest as fast as the server's window takes it
        // (or in small pieces, or a byte every 2 ms), until all went or the
        // server dropped it.
        std::atomic<std::uint8_t> stop{0};
        std::thread sender([&] {
            std::vector<std::size_t> sent(fds.size(), 0);
            std::vector<bool> gone(fds.size(), false);
            const std::size_t piece = c.shape == Shape::Dribbled ? 256 : c.shape == Shape::Paced ? 1 : bytes.size();
            const std::uint8_t body = 0x01;
            while (!stop.load() && std::count(gone.begin(), gone.end(), false) > 0) {
                bool blocked = false;
                for (std::size_t k = 0; k < fds.size(); ++k) {
                    if (gone[k] || (c.shape != Shape::Paced && sent[k] >= bytes.size()))
                        continue;
                    const std::uint8_t *from = c.shape == Shape::Paced ? &body : bytes.data() + sent[k];
                    const std::size_t size = c.shape == Shape::Paced ? 1 : std::min(piece, bytes.size() - sent[k]);
                    const ssize_t n = ::send(fds[k], from, size, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n > 0)
                        sent[k] += static_cast<std::size_t>(n);
                    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        blocked = true;
                    else
                        gone[k] = true;
                    if (c.shape == Shape::HalfClosed && sent[k] == bytes.size())
                        ::shutdown(fds[k], SHUT_WR);
                }
                if (c.shape == Shape::Paced)
                    std::this_thread::sleep_for(2ms);
                else if (c.shape == Shape::Dribbled)
                    std::this_thread::sleep_for(1ms);
                else if (blocked)
                    std::this_thread::sleep_for(1ms);
                else if (std::all_of(sent.begin(), sent.end(), [&](std::size_t n) { return n >= bytes.size(); }))
                    return;
            }
        });
        if (c.shape == Shape::Reset) {
            // Reset once the server has a good part of it.
            std::this_thread::sleep_for(50ms);
            stop.store(1);
            sender.join();
            const linger reset{1, 0};
            for (int fd : fds) {
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(fd);
            }
        }
        // A paced sender's segments fill the receive buffer for most of a
        // second before the system wakes the wait for them.
        if (c.shape == Shape::Paced)
            std::this_thread::sleep_for(1s);
        const auto cpuStart = ProcessCpuTime();
        std::this_thread::sleep_for(kWindow);
        const auto cpu = ProcessCpuTime() - cpuStart;
        const std::string text = ReadTextFile(log).substr(logged);
        stop.store(1);
        if (sender.joinable()) {
            sender.join();
            for (int fd : fds)
                ::close(fd);
        }
        EXPECT_LT(cpu, kCpuCeiling) << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()
                                    << " ms of processor time in " << kWindow.count() << " s";
        for (const std::string &peer : peers) {
            if (c.refusal)
                EXPECT_EQ(CountOf(text, peer + " (" + c.refusal + ")"), 1) << text;
            else
                EXPECT_EQ(CountOf(text, peer + " ("), 0) << text;
        }
    }
}

// A flood of handshakes, each holding some 70 kB of TLS state while it
// waits for a proof that never comes, leaves its memory with the allocator.
// The server gives it back to the system once the flood is over, though a
// client comes and goes all along, so that the server is never without a
// connection in the handshake.
TEST_F(NetPortServerTest, AFloodsMemoryIsGivenBackThoughAClientComesAndGoes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory its own way";
#endif
    StartServer(Options());
    // Captured hellos of the key whose sessions never finished: each is
    // answered a few times, and each answer waits until its handshake time.
    std::vector<std::vector<std::uint8_t>> hellos;
    for (int i = 0; i < 100; ++i) {
        hellos.push_back(devsim::CaptureHello(key));
        ASSERT_FALSE(hellos.back().empty()) << "no hello captured";
    }
    // The client connects every 500 ms and says nothing; the server drops
    // each connection at its handshake time (1 s).
    devsim::ComingAndGoingClient client(port, "127.0.0.50", 500ms, 1500ms);
    const double before = ResidentMegabytes();
    double peak = before;
    {
        devsim::ReplayedHelloFlood flood(port, 200, 1, hellos);
        for (const auto start = Clock::now(); Clock::now() - start < 2s; std::this_thread::sleep_for(50ms))
            peak = std::max(peak, ResidentMegabytes());
    }
    // The flood's handshakes end within their handshake time, and the
    // memory is given back at most a second after. Measured: 25.7 -> 37.6
    // -> 26.4 MB; 25.7 -> 38.2 -> 38.3 MB while only a server without a
    // connection gave it back.
    std::this_thread::sleep_for(3s);
    const double after = ResidentMegabytes();
    const std::string figures =
        std::to_string(before) + " -> " + std::to_string(peak) + " -> " + std::to_string(after) + " MB";
    ASSERT_GT(peak - before, 5.0) << "the flood held too little to tell: " << figures;
    EXPECT_LT(after - before, (peak - before) / 2) << figures;
}

TEST_F(NetPortServerTest, RefusalsAreSummedUpInTheLog)
{
    StartServer(Options());
    const std::string log = LogFilePath();
    const auto before = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    // Connections that go again at once, and peers with another key.
    constexpr int kPlain = 150;
    for (int i = 0; i < kPlain; ++i) {
        const int fd = ConnectFrom("127.0.0." + std::to_string(10 + i % 3), port);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    for (int i = 0; i < 10; ++i) {
        RawClient stranger;
        EXPECT_FALSE(stranger.Connect(port, platform::GeneratePresharedKey()));
    }
    ASSERT_TRUE(SleepUntil([&] { return server->RefusedClients() >= kPlain + 10; }, kStartCeiling));
    const std::string during = ReadTextFile(log).substr(before);
    EXPECT_EQ(CountOf(during, "NetPortServer:Refused"), 1) << during;
    EXPECT_LT(during.size(), 300u);
    // What was only counted is told in one line when the server stops.
    server->Stop();
    const std::string after = ReadTextFile(log).substr(before);
    EXPECT_EQ(CountOf(after, "NetPortServer:Refused"), 2) << after;
    EXPECT_NE(after.find("NetPortServer:Refused " + std::to_string(server->RefusedClients() - 1) + " more"),
              std::string::npos)
        << after;
}

// A flood that goes on for several intervals: each interval begins with
// one refusal in full, the rest of it is a count.
TEST_F(NetPortServerTest, EveryIntervalOfAFloodLogsItsFirstRefusalInFull)
{
    constexpr auto kInterval = 300ms;
    constexpr int kIntervals = 5;
    auto options = Options();
    options.RefusalLogInterval = kInterval;
    StartServer(options);
    const std::string log = LogFilePath();
    const auto before = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    const auto start = Clock::now();
    for (int i = 0; Clock::now() - start < kIntervals * kInterval; ++i) {
        const int fd = ConnectFrom("127.0.0." + std::to_string(10 + i % 3), port);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // A steady stream rather than bursts: the server's turns come in
        // between, as under a flood that lasts.
        std::this_thread::sleep_for(20ms);
    }
    const auto flood = Clock::now() - start;
    server->Stop();
    const std::string text = ReadTextFile(log).substr(before);
    const int counts = CountOf(text, " more, the last ");
    const int full = CountOf(text, "NetPortServer:Refused 127.");
    EXPECT_GE(full, kIntervals - 1) << text;
    // No more than one in full an interval however many came.
    EXPECT_LE(full, flood / kInterval + 2) << text;
    EXPECT_GE(counts, full - 1) << text;
    EXPECT_LT(full + counts, server->RefusedClients()) << text;
}

TEST_F(NetPortServerTest, ListingPortsIsQuickAndEndsOnStopOrASilentServer)
{
    auto options = Options();
    options.IsPortEnabled = [](int n) { return n == 3; };
    StartServer(options);
    zvkTPipeLinkManager manager;
    manager.SetKey(key);
    std::vector<std::uint32_t> ports;
    // Each number the server does not share is refused at once: about
    // 0.3 s for all twenty on a loaded machine, where retrying each took ten.
    auto start = Clock::now();
    EXPECT_TRUE(manager.ProbeRemotePorts(ports, ServerName(), nullptr));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(ports, std::vector<std::uint32_t>{3});
    // A busy port is still asked for again: it may be given back a moment later.
    RawClient holder;
    ASSERT_TRUE(holder.Connect(port, key));
    ASSERT_NE(holder.Open(3), netport::kNoHandle);
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        holder.stream.Close();
    });
    EXPECT_TRUE(manager.ProbeRemotePorts(ports, ServerName(), nullptr));
    release.join();
    EXPECT_EQ(ports, std::vector<std::uint32_t>{3});

    // A host that takes connections and then says nothing.
    platform::TcpListener silent;
    ASSERT_TRUE(silent.Listen("127.0.0.1", 0));
    const std::string silentName = "127.0.0.1:" + std::to_string(silent.Port());
    Settings::NetPortHosts.Write(silentName);
    manager.SetDiscoveryAddresses({});
    // "Стоп" ends the search and the listing within the waits.
    for (int which = 0; which < 2; ++which) {
        std::atomic<std::uint8_t> stop{0};
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            stop.store(1);
        });
        start = Clock::now();
        std::vector<std::string> servers;
        if (which == 0) {
            EXPECT_TRUE(manager.FindServers(servers, &stop));
        } else {
            // What it leaves in the list is checked below.
            (void)manager.ProbeRemotePorts(ports, silentName, &stop);
        }
        const auto took = Clock::now() - start;
        stopper.join();
        EXPECT_TRUE(which == 0 ? servers.empty() : ports.empty());
        EXPECT_LT(took, 2500ms) << (which == 0 ? "search" : "listing");
    }
    // Without a stop, the listing gives up on the first handshake that
    // fails rather than waiting for it for each of twenty numbers.
    start = Clock::now();
    EXPECT_FALSE(manager.ProbeRemotePorts(ports, silentName, nullptr));
    EXPECT_LT(Clock::now() - start, 20s);
}

TEST_F(NetPortServerTest, StopEndsARemoteReadPromptly)
{
    StartServer(Options());
    com3.Device().SetRegisters(0x10, {1});
    auto client = Client(key);
    client->SetPortNumber(3);
    ASSERT_TRUE(client->Open(1, nullptr));
    // A silent line and a long read time-out on the server.
    ASSERT_TRUE(client->SetTimeouts(0, 0, 0, 8000, 0));
    std::atomic<std::uint8_t> stop{0};
    std::atomic<bool> result{true};
    Clock::time_point stopped;
    std::thread reader([&] {
        std::uint8_t buffer[10];
        result = client->Read(buffer, sizeof buffer, nullptr, &stop);
    });
    std::this_thread::sleep_for(200ms);
    stopped = Clock::now();
    stop = 1;
    reader.join();
    EXPECT_LT(Clock::now() - stopped, kStopCeiling);
    EXPECT_FALSE(result.load());
    client->Close();
    // The session saw its client go and gave the port back without waiting
    // for the read's own time-out.
    EXPECT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStopCeiling));

    // Stopping the server ends a read that a session is in.
    RawClient raw;
    ASSERT_TRUE(raw.Connect(port, key));
    const auto handle = raw.Open(3);
    ASSERT_NE(handle, netport::kNoHandle);
    ASSERT_TRUE(raw.Ask(netport::SetTimeoutsRequest(handle, {40, 0, 8000, 0, 1})));
    ASSERT_TRUE(raw.Send(netport::ReadRequest(handle, 10)));
    std::this_thread::sleep_for(200ms);
    const auto before = Clock::now();
    server->Stop();
    EXPECT_LT(Clock::now() - before, kStopCeiling);
    EXPECT_FALSE(server->IsRunning());
}

// A write to a line that takes nothing holds the port no longer than its
// session, and at most as long as one read may: it ends when its client goes
// or the server stops, and a client that waits hears within that bound how
// many bytes went. The client asks the most a peer may (100 ms a byte and
// 10 s more: the largest write would wait some 1 h 49 min).
// A program holds its shared port for exchange after exchange (a reader
// that keeps its port) and loses its session in the middle of one: the
// server goes 40 ms into a read that the station leaves unanswered, and
// comes back at once on the same address. That read fails; every read
// after it opens a new session and is done, as after a session that idled
// out. Before, the held port never read again: each read failed at once.
TEST_F(NetPortServerTest, AHeldPortReadsAgainAfterItsSessionWasLost)
{
    StartServer(Options());
    const auto client = Client(key);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(client.get());
    protocol.SetAddress(1);
    protocol.SetBaudRate(9600);
    ASSERT_TRUE(protocol.OpenAndKeep(5));
    const auto read = [&] {
        protocol.ClearPdu();
        protocol.AppendPdu(ReadHolding(0x10, 3));
        return protocol.Transaction(1 + 2 * 3);
    };
    ASSERT_TRUE(read());
    com3.Device().InjectFault({devsim::FaultKind::Silence, 0, {}, 1});
    // 40 ms after the station heard the request: on a loaded machine 40 ms
    // after the read began may come before the request reached the line,
    // and the silence then fell on the first read after the restart.
    const std::size_t heard = com3.Device().RequestCount();
    std::thread goes([&] {
        EXPECT_TRUE(SleepUntil([&] { return com3.Device().RequestCount() > heard; }, kStartCeiling));
        std::this_thread::sleep_for(40ms);
        StopServer();
    });
    EXPECT_FALSE(read());
    goes.join();
    auto options = Options();
    options.Port = port;
    StartServer(std::move(options));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1) + " after the session was lost");
        ASSERT_TRUE(read()) << "error " << protocol.LastErrorCode();
        Bytes data;
        protocol.GetReplyData(data);
        EXPECT_EQ(data, (Bytes{0x06, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    }
    EXPECT_TRUE(protocol.CloseKept());
}

TEST_F(NetPortServerTest, AWriteToALineThatNeverDrainsHoldsNeitherThePortNorTheStop)
{
    // The bound of one operation is 10 s; these are ceilings above it.
    constexpr auto kBoundCeiling = 20s;
    enum class End { ClientGoes, ServerStops, ClientWaits };
    const struct
    {
        const char *name;
        End end;
    } rows[] = {
        {"the client goes", End::ClientGoes},
        {"the server stops", End::ServerStops},
        {"the client waits for the reply", End::ClientWaits},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HandDrivenLine line(4);
        StartServer(Options());
        RawClient raw;
        const auto handle = ConnectAndOpen(raw, 4, platform::CommTimeouts{0, 0, 0, 100, 10000});
        ASSERT_NE(handle, netport::kNoHandle);
        const Bytes bytes(netport::kMaxWriteCount, 0x55);
        ASSERT_TRUE(raw.Send(netport::WriteRequest(handle, bytes.data(), netport::kMaxWriteCount)));
        // The line took what it holds, and the write waits for the rest.
        ASSERT_TRUE(SleepUntil([&] { return line.Waiting() > 0; }, kStartCeiling));
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        switch (row.end) {
        case End::ClientGoes: {
            raw.stream.Close();
            EXPECT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStopCeiling));
            platform::SerialPort local;
            EXPECT_TRUE(SleepUntil([&] { return local.Open(line.Path()); }, kStopCeiling))
                << "the port was not given back";
            break;
        }
        case End::ServerStops:
            server->Stop();
            EXPECT_LT(Clock::now() - start, kStopCeiling);
            EXPECT_FALSE(server->IsRunning());
            break;
        case End::ClientWaits: {
            Bytes reply;
            ASSERT_TRUE(netport::ReceiveMessage(raw.stream, reply, kBoundCeiling, kBoundCeiling, nullptr))
                << "no reply within " << kBoundCeiling.count() << " s";
            const auto result = netport::ParseWriteReply(reply);
            ASSERT_TRUE(result);
            EXPECT_GT(result->Written, 0u);
            EXPECT_LT(result->Written, netport::kMaxWriteCount);
            // Ended by the bound, not earlier by anything else.
            EXPECT_GT(Clock::now() - start, 8s);
            break;
        }
        }
    }
}

// A shared write to a line that drains slowly is answered done only for the
// bytes that left the port within its time-out: the count says what went,
// and the program's own client hears that the write failed.
TEST_F(NetPortServerTest, ASharedWriteIsAnsweredDoneOnlyForTheBytesThatLeft)
{
    constexpr auto kNever = std::chrono::milliseconds::max();
    const Bytes frame(64, 0x5A);
    const struct
    {
        const char *name;
        std::chrono::milliseconds drainsAfter;
        std::uint32_t written;
    } rows[] = {
        {"drains within the time-out", 100ms, 64},
        {"held past the time-out", kNever, 40},
    };
    HandDrivenLine line(4);
    StartServer(Options());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        {
            HeldOutputQueue held(24, row.drainsAfter);
            RawClient raw;
            ASSERT_TRUE(raw.Connect(port, key));
            const auto handle = raw.Open(4);
            ASSERT_NE(handle, netport::kNoHandle);
            ASSERT_TRUE(raw.Ask(netport::SetTimeoutsRequest(handle, {0, 0, 0, 0, 400})));
            const auto reply = raw.Ask(netport::WriteRequest(handle, frame.data(), std::uint32_t(frame.size())));
            ASSERT_TRUE(reply);
            const auto result = netport::ParseWriteReply(*reply);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->Written, row.written);
            raw.stream.Close();
            ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStopCeiling));
        }
        HeldOutputQueue held(24, row.drainsAfter);
        auto client = Client(key);
        client->SetPortNumber(4);
        ASSERT_TRUE(client->Open(1, nullptr));
        ASSERT_TRUE(client->SetTimeouts(0, 10, 400, 5, 0));
        EXPECT_EQ(client->Write(frame.data(), frame.size(), nullptr, nullptr), row.written == frame.size());
        client->Close();
        ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStopCeiling));
    }
}

// Every read of a shared port ends by itself on a silent line: "return at
// once" at once, as on a local port, and a record with no total at all (a
// port whose client set none since it opened it) within the bound of one
// operation.
TEST_F(NetPortServerTest, EveryReadOfASharedPortEndsByItselfOnASilentLine)
{
    // The reply takes milliseconds.
    constexpr auto kAtOnceCeiling = kStopCeiling;
    // The bound of one operation is 10 s; a ceiling above it.
    constexpr auto kBoundCeiling = 20s;
    const struct
    {
        const char *name;
        std::optional<platform::CommTimeouts> timeouts;
        Clock::duration least, ceiling;
    } rows[] = {
        {"return at once", platform::CommTimeouts{platform::kReadReturnAtOnce, 0, 0, 0, 0}, {}, kAtOnceCeiling},
        {"no record set", std::nullopt, 8s, kBoundCeiling},
    };
    HandDrivenLine line(4);
    StartServer(Options());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RawClient raw;
        const auto handle = ConnectAndOpen(raw, 4);
        ASSERT_NE(handle, netport::kNoHandle);
        if (row.timeouts) {
            ASSERT_TRUE(raw.Ask(netport::SetTimeoutsRequest(handle, *row.timeouts)));
        }
        const auto start = Clock::now();
        ASSERT_TRUE(raw.Send(netport::ReadRequest(handle, 8)));
        Bytes reply;
        const bool replied = netport::ReceiveMessage(raw.stream, reply, kBoundCeiling + 5s, 10s, nullptr);
        const auto took = Clock::now() - start;
        ASSERT_TRUE(replied) << "the read did not end";
        const auto bytes = netport::ParseReadReply(reply, 8);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->empty()) << "nothing came, and a short read fails";
        EXPECT_GE(took, row.least);
        EXPECT_LT(took, row.ceiling) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        raw.stream.Close();
        ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, kStopCeiling));
    }
}

// A read of a shared port that ends short hands over the bytes that came,
// so that a client that asked for the rest of a frame cut short loses none
// of them; one that takes only the whole count sees a short count. Nothing
// at all is still a failed read, but for a read of no bytes, which got all
// it asked for and leaves what waits on the line to the next read.
TEST_F(NetPortServerTest, AReadThatEndsShortHandsOverWhatCame)
{
    const struct
    {
        const char *name;
        Bytes arriving;
        std::uint32_t asked;
        Bytes reply;
    } rows[] = {
        {"all 5 bytes", {1, 2, 3, 4, 5}, 5, {1, 5, 0, 0, 0, 1, 2, 3, 4, 5}},
        {"3 of 5 bytes", {1, 2, 3}, 5, {1, 3, 0, 0, 0, 1, 2, 3}},
        {"none", {}, 5, {0, 0, 0, 0, 0}},
        {"no bytes asked, none waiting", {}, 0, {1, 0, 0, 0, 0}},
        {"no bytes asked, 2 waiting", {6, 7}, 0, {1, 0, 0, 0, 0}},
        {"the 2 that waited", {}, 5, {1, 2, 0, 0, 0, 6, 7}},
    };
    HandDrivenLine line(4);
    StartServer(Options());
    RawClient raw;
    // A read ends 20 ms after a byte, or 300 ms after it began.
    const auto handle = ConnectAndOpen(raw, 4, platform::CommTimeouts{20, 0, 300, 0, 0});
    ASSERT_NE(handle, netport::kNoHandle);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(line.Send(row.arriving));
        EXPECT_EQ(raw.Ask(netport::ReadRequest(handle, row.asked)), row.reply);
    }
}

TEST_F(NetPortServerTest, SecondServerWaitsForThePortAndTakesOver)
{
    StartServer(Options());
    auto options = Options();
    options.Port = port;
    zvkTPipeServer second(options);
    const std::string log = LogFilePath();
    const auto logged = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
    ASSERT_TRUE(second.Start());
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(second.IsRunning());
    EXPECT_FALSE(second.IsPipeCreated());
    // The port taken is recorded as error 39 with its reason, once for
    // all the retries.
    const std::string text = ReadTextFile(log).substr(logged);
    EXPECT_EQ(CountOf(text, "NetPortServer:CannotListen"), 1) << text;
    EXPECT_EQ(CountOf(text, "error 39"), 1) << text;
    EXPECT_NE(text.find(std::strerror(EADDRINUSE)), std::string::npos) << text;
    server->Stop();
    EXPECT_TRUE(SleepUntil([&] { return second.IsPipeCreated(); }, kStartCeiling));
    EXPECT_TRUE(Client(key)->TestServer(1, nullptr));
    second.Stop();
}

TEST_F(NetPortServerTest, KeyFileIsMadeOnceForItsOwnerOnly)
{
    PipeServerOptions options;
    std::string error;
    ASSERT_TRUE(PipeServerOptionsFromSettings(options, error)) << error;
    EXPECT_EQ(options.Port, 20502);
    EXPECT_EQ(options.BindAddress, "0.0.0.0");
    EXPECT_EQ(options.Key.size(), platform::kPresharedKeySize);
    struct stat st{};
    ASSERT_EQ(::stat(platform::PresharedKeyFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PipeServerOptions again;
    ASSERT_TRUE(PipeServerOptionsFromSettings(again, error));
    EXPECT_EQ(again.Key, options.Key);

    Settings::NetPortBindAddress.Write("not an address");
    EXPECT_FALSE(PipeServerOptionsFromSettings(again, error));
}

// A FIFO where the key file belongs: the server does not start and a
// client's search finds nothing, both at once, without waiting for a
// writer that never comes.
TEST_F(NetPortServerTest, AFifoInTheKeyFilesPlaceHoldsNeitherSide)
{
    StartServer(Options());
    const std::string path = platform::PresharedKeyFilePath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Settings::NetPortHosts.Write(ServerName());
    bool serverReady = true;
    std::string error;
    std::vector<std::string> servers{"none yet"};
    std::atomic<bool> done{false};
    std::thread sides([&] {
        PipeServerOptions options;
        serverReady = PipeServerOptionsFromSettings(options, error);
        zvkTPipeLinkManager manager;
        manager.SetDiscoveryAddresses({});
        // Only that it returns counts here.
        (void)manager.FindServers(servers, nullptr);
        done.store(true);
    });
    // Either side that waits for the FIFO's writer is let go after the
    // ceiling, so that the failure shows instead of a hung test.
    const bool inTime = SleepUntil([&] { return done.load(); }, kStartCeiling);
    for (int i = 0; i < 50 && !inTime && !done.load(); ++i) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(100ms);
    }
    sides.join();
    EXPECT_TRUE(inTime) << "a key read waited for a writer";
    EXPECT_FALSE(serverReady);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(servers.empty());
}

TEST(NetPortTimeouts, RemoteTimeoutsAreClamped)
{
    const auto huge = ClampRemoteTimeouts({0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_LE(huge.ReadIntervalTimeout, 5000u);
    EXPECT_LE(huge.ReadTotalTimeoutMultiplier, 10000u);
    EXPECT_LE(huge.ReadTotalTimeoutConstant, 10000u);
    EXPECT_LE(huge.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_LE(huge.WriteTotalTimeoutConstant, 10000u);
    // No total limit at all would wait for ever on a silent line.
    const auto endless = ClampRemoteTimeouts({0, 0, 0, 0, 0});
    EXPECT_GT(endless.ReadTotalTimeoutConstant, 0u);
    EXPECT_GT(endless.WriteTotalTimeoutConstant, 0u);
    const auto usual = ClampRemoteTimeouts({40, 0, 102, 0, 1});
    EXPECT_EQ(usual.ReadIntervalTimeout, 40u);
    EXPECT_EQ(usual.ReadTotalTimeoutConstant, 102u);
    EXPECT_EQ(usual.WriteTotalTimeoutConstant, 1u);
    // A reply's first byte is asked alone, with the whole reply wait as its
    // multiplier: 332 ms at 1200 bit/s is kept as a local port keeps it.
    const auto firstByte = ClampRemoteTimeouts({40, 332, 2, 40, 1});
    EXPECT_EQ(firstByte.ReadTotalTimeoutMultiplier, 332u);
    EXPECT_EQ(RemoteReadTimeouts(firstByte, 1).ReadTotalTimeoutMultiplier, 332u);
    // What bounds the port's hold is each read's and each write's total,
    // whatever the record asks; also the record a port has before its
    // client sets one, which has no total at all.
    const auto total = [](std::uint32_t multiplier, std::uint32_t constant, std::uint32_t count) {
        return std::uint64_t(multiplier) * count + constant;
    };
    for (const auto &record : {huge, platform::CommTimeouts{}}) {
        for (const std::uint32_t count : {1u, 157u, 65524u}) {
            SCOPED_TRACE(std::to_string(count) + " bytes");
            const auto read = RemoteReadTimeouts(record, count);
            EXPECT_LE(total(read.ReadTotalTimeoutMultiplier, read.ReadTotalTimeoutConstant, count), 10000u);
            EXPECT_GT(total(read.ReadTotalTimeoutMultiplier, read.ReadTotalTimeoutConstant, count), 0u);
            EXPECT_EQ(read.ReadIntervalTimeout, record.ReadIntervalTimeout);
            const auto write = RemoteWriteTimeouts(record, count);
            EXPECT_LE(total(write.WriteTotalTimeoutMultiplier, write.WriteTotalTimeoutConstant, count), 10000u);
            EXPECT_GT(total(write.WriteTotalTimeoutMultiplier, write.WriteTotalTimeoutConstant, count), 0u);
        }
    }
    // "Return at once" never waits, and stays as it is.
    const platform::CommTimeouts atOnce{platform::kReadReturnAtOnce, 0, 0, 0, 1};
    EXPECT_EQ(ClampRemoteTimeouts(atOnce).ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(RemoteReadTimeouts(atOnce, 8).ReadTotalTimeoutConstant, 0u);
}
