#include "common/error_ids.h"
#include "common/settings_store.h"
#include "devsim/tcp_server.h"
#include "support/temp_settings.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/port_lock_stop.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using devsim::Fault;
using devsim::FaultKind;

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A loopback port on which nothing listens: bound, then closed again.
std::uint16_t UnusedPort()
{
    platform::TcpListener probe;
    EXPECT_TRUE(probe.Listen("127.0.0.1", 0));
    return probe.Port();
}

class ModbusTcpTest : public TempSettingsTest
{
protected:
    ModbusTcpTest()
    {
        if (!server.Start())
            ADD_FAILURE() << "simulated TCP device did not start";
        GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server.Port());
        protocol.SetConnection(&connection);
        protocol.SetAddressText("127.0.0.1");
        protocol.SetAddress(1);
        server.Device().SetRegisters(0, {0x0102, 0x0304, 0x0506});
    }

    bool Read(std::uint16_t start, std::uint16_t count)
    {
        protocol.AppendPdu({0x03, std::uint8_t(start >> 8), std::uint8_t(start), 0, std::uint8_t(count)});
        return protocol.Transaction(1 + 2 * count);
    }

    Bytes ReplyData()
    {
        Bytes data;
        protocol.GetReplyData(data);
        return data;
    }

    devsim::SimulatedTcpServer server{{.Address = 1}};
    zvkTTCPIPConnection connection;
    zvkTModbusTCPIPProtocol protocol;
};

} // namespace

TEST_F(ModbusTcpTest, FrameAndReply)
{
    protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 0x01});
    ASSERT_TRUE(protocol.Transaction(3));
    ASSERT_EQ(server.ReceivedFrames().size(), 1u);
    EXPECT_EQ(server.ReceivedFrames()[0], (Bytes{0, 1, 0, 0, 0, 6, 0, 0x03, 0, 0, 0, 1}));
    EXPECT_EQ(ReplyData(), (Bytes{2, 0x01, 0x02}));
    EXPECT_TRUE(protocol.RequestPdu().empty());
    EXPECT_TRUE(connection.Lock(0)) << "the lock is given back after the exchange";
    connection.Unlock();

    protocol.AppendPdu({0x10, 0x00, 0x05, 0x00, 0x01, 0x02, 0xAB, 0xCD});
    ASSERT_TRUE(protocol.Transaction(4));
    EXPECT_EQ(server.Device().Register(5), 0xABCD);
    EXPECT_EQ(server.ConnectionCount(), 2u) << "every exchange makes its own connection";
}

TEST_F(ModbusTcpTest, RepliesByFault)
{
    struct Row
    {
        const char *name;
        Fault fault;
        std::int32_t expected;
        bool ok;
        std::uint32_t error;
    } rows[] = {
        {"another unit identifier is accepted", {FaultKind::WrongAddress}, 3, true, StatFramesReceived},
        {"the reply to another transaction is refused",
         {FaultKind::RawReply, 0, {0x12, 0x34, 0, 0, 0, 5, 9, 0x03, 2, 0x01, 0x02}}, 3, false, ErrorReplyAddress},
        {"exception 2", {FaultKind::RawReply, 0, {0, 0, 0, 0, 0, 3, 0, 0x83, 0x02}}, 3, false, 4002},
        {"another function", {FaultKind::WrongFunction}, 3, false, ErrorReplyFunction},
        {"one byte more is no tolerance here", {FaultKind::LongByOne}, 3, false, ErrorDataSizeMismatch},
        {"silence", {FaultKind::Silence}, 3, false, ErrorReadFrame},
        {"length field 0", {FaultKind::RawReply, 0, {0, 0, 0, 0, 0, 0, 0}}, 3, false, ErrorNotModbus},
        {"length field 1", {FaultKind::RawReply, 0, {0, 0, 0, 0, 0, 1, 0}}, 3, false, ErrorNotModbus},
        {"length field 255", {FaultKind::RawReply, 0, {0, 0, 0, 0, 0, 0xFF, 0, 3}}, 3, false, ErrorNotModbus},
        {"length longer than sent", {FaultKind::RawReply, 0, {0, 0, 0, 0, 0, 9, 0, 3, 2, 1}}, 3, false,
         ErrorReadFrame},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.Device().InjectFaultOnce(row.fault);
        // A protocol of its own: its first request is transaction 1; the raw
        // replies carry 0, as from a station that does not echo it.
        zvkTModbusTCPIPProtocol fresh;
        fresh.SetConnection(&connection);
        fresh.SetAddressText("127.0.0.1");
        fresh.SetAddress(1);
        fresh.AppendPdu({0x03, 0, 0, 0, 1});
        EXPECT_EQ(fresh.Transaction(3), row.ok);
        EXPECT_EQ(fresh.LastErrorCode(), row.error);
    }
}

TEST_F(ModbusTcpTest, EveryRequestHasATransactionOfItsOwn)
{
    ASSERT_TRUE(Read(0, 1));
    ASSERT_TRUE(Read(0, 1));
    ASSERT_TRUE(protocol.OpenAndKeep(5));
    ASSERT_TRUE(Read(0, 1));
    protocol.CloseKept();
    const auto frames = server.ReceivedFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i][0] << 8 | frames[i][1], static_cast<int>(i + 1)) << "request " << i;
}

// On a kept connection, a reply given up on (late, or cut short) must not
// pass for the reply of the next request: that one reads its own values.
TEST_F(ModbusTcpTest, AReplyGivenUpOnNeverAnswersTheNextRequest)
{
    struct Row
    {
        const char *name;
        Fault fault;
    } rows[] = {
        {"the whole reply comes late", {FaultKind::Delay, 400}},
        {"the reply stops after its header", {FaultKind::CutReply, 7}},
        {"the reply stops inside its header", {FaultKind::CutReply, 3}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.Device().InjectFaultOnce(row.fault);
        ASSERT_TRUE(protocol.OpenAndKeep(5));
        EXPECT_FALSE(Read(0, 1));
        // The device finishes its late reply before the next command.
        std::this_thread::sleep_for(600ms);
        EXPECT_TRUE(Read(1, 2)) << protocol.LastErrorCode();
        EXPECT_EQ(ReplyData(), (Bytes{4, 0x03, 0x04, 0x05, 0x06}));
        EXPECT_TRUE(Read(0, 1));
        EXPECT_EQ(ReplyData(), (Bytes{2, 0x01, 0x02}));
        EXPECT_TRUE(protocol.CloseKept());
    }
}

// A failed exchange tells why as its last record, also right after one that
// was taken (whose last record is the count of its reply): the station
// silent, its reply cut short, its server gone from a kept connection or at
// the next connect.
TEST_F(ModbusTcpTest, AFailedExchangesReasonIsAnErrorNeverAPacketCount)
{
    struct Row
    {
        const char *name;
        bool keep;
        std::function<void()> before;
        // 0: whichever error the moment the server went decides (a write
        // into a connection closed, or a read of one).
        std::uint32_t error;
    };
    const auto fault = [this](Fault f) { return [this, f] { server.Device().InjectFaultOnce(f); }; };
    bool gone = false;
    const auto serverGone = [this, &gone] {
        server.Stop();
        gone = true;
    };
    const Row rows[] = {
        {"a silent station", false, fault({FaultKind::Silence}), ErrorReadFrame},
        {"a reply cut short after its header", true, fault({FaultKind::CutReply, 7}), ErrorReadFrame},
        {"the server gone from a kept connection", true, serverGone, 0},
        {"the server gone at the next connect", false, serverGone, ErrorTcpIpOpen},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.keep) {
            ASSERT_TRUE(protocol.OpenAndKeep(5));
        }
        ASSERT_TRUE(Read(0, 1)) << protocol.LastErrorCode();
        row.before();
        EXPECT_FALSE(Read(0, 1));
        // A request that never went out is left in the PDU.
        protocol.ClearPdu();
        const std::uint32_t reason = protocol.LastErrorCode();
        EXPECT_TRUE(reason != 0 && !IsPacketStatistic(reason)) << "reason " << reason;
        if (row.error != 0) {
            EXPECT_EQ(reason, row.error);
        }
        if (row.keep) {
            EXPECT_TRUE(protocol.CloseKept());
        }
        // A server gone comes back, on a port of its own.
        if (std::exchange(gone, false)) {
            ASSERT_TRUE(server.Start());
            GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server.Port());
        }
        // The rest of a reply cut short ends before the next row.
        std::this_thread::sleep_for(500ms);
    }
}

// A station that is not there: the connect under a port lock ends within a
// few seconds whatever the attempts the command gives, and at once on a stop.
TEST_F(ModbusTcpTest, ConnectUnderThePortLockIsBoundedAndStops)
{
    devsim::SilentTcpStation station;
    ASSERT_TRUE(station.Ready());
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, station.Port());
    struct Row
    {
        const char *name;
        std::uint32_t attempts;
        std::chrono::milliseconds stopAfter; // 0: no stop
        long ceilingMs;
    } rows[] = {
        // About 3 s (three connect time-outs) measured; ceilings ten times that.
        {"frames' 50 attempts", 50, 0ms, 30000},
        {"TU commands' 200 attempts", 200, 0ms, 30000},
        // Ends some 10 ms after the stop.
        {"a stop during the connect", 200, 300ms, 5000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::thread stopper;
        if (row.stopAfter.count() > 0)
            stopper = std::thread([&] {
                std::this_thread::sleep_for(row.stopAfter);
                protocol.RequestStop();
            });
        const auto start = Clock::now();
        EXPECT_FALSE(protocol.OpenAndKeep(row.attempts));
        const long elapsed = MillisecondsSince(start);
        if (stopper.joinable())
            stopper.join();
        EXPECT_LT(elapsed, row.ceilingMs);
        EXPECT_FALSE(protocol.IsPortLocked());
        EXPECT_TRUE(connection.Lock(0)) << "the failed open gave the lock back";
        connection.Unlock();
        protocol.ClearStop();
    }
}

TEST_F(ModbusTcpTest, DeviceAddressZeroStillWaitsForTheReply)
{
    protocol.SetAddress(0);
    ASSERT_TRUE(Read(1, 1));
    EXPECT_EQ(ReplyData(), (Bytes{2, 0x03, 0x04}));
    EXPECT_EQ(server.ReceivedFrames()[0][6], 0) << "the unit identifier is always 0";
}

TEST_F(ModbusTcpTest, PortLockUsesOneConnection)
{
    ASSERT_TRUE(protocol.OpenAndKeep(5));
    EXPECT_TRUE(Read(0, 1));
    EXPECT_TRUE(Read(1, 2));
    EXPECT_FALSE(connection.Lock(0));
    EXPECT_EQ(server.ConnectionCount(), 1u);
    EXPECT_TRUE(protocol.CloseKept());
    EXPECT_TRUE(connection.Lock(0));
    connection.Unlock();
}

TEST_F(ModbusTcpTest, RefusedConnectionFailsAtOnceAndGivesTheLockBack)
{
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, UnusedPort());
    const auto start = Clock::now();
    EXPECT_FALSE(Read(0, 1));
    EXPECT_LT(MillisecondsSince(start), 800);
    EXPECT_TRUE(connection.Lock(0));
    connection.Unlock();
    EXPECT_FALSE(protocol.StopRequested());
}

TEST_F(ModbusTcpTest, StopBeforeOpenRecordsNothing)
{
    ASSERT_TRUE(connection.LockWait(1, nullptr));
    zvkTConnection::StopFlag stop{1};
    connection.SetAddressText("127.0.0.1");
    EXPECT_FALSE(connection.Open(3, &stop));
    EXPECT_EQ(connection.TagCount(), 0u);
    EXPECT_TRUE(connection.Lock(0)) << "the failed open gave the lock back";
    connection.Unlock();
}

// A stop that ends the wait for the lock ends that exchange only.
TEST_F(ModbusTcpTest, StopDuringTheLockWaitDoesNotReachTheNextExchange)
{
    ASSERT_TRUE(connection.Lock(0));
    std::thread stopper([&] {
        std::this_thread::sleep_for(60ms);
        protocol.RequestStop();
    });
    EXPECT_FALSE(Read(0, 1));
    stopper.join();
    connection.Unlock();
    protocol.ClearPdu();
    EXPECT_TRUE(Read(0, 1));
}

TEST_F(ModbusTcpTest, ConnectionReadWaitsBoundedTime)
{
    server.Device().InjectFault({FaultKind::Silence});
    ASSERT_TRUE(connection.LockWait(1, nullptr));
    connection.SetAddressText("127.0.0.1");
    ASSERT_TRUE(connection.Open(1, nullptr));
    const std::vector<std::uint8_t> request{0, 0, 0, 0, 0, 6, 0, 3, 0, 0, 0, 1};
    EXPECT_TRUE(connection.WriteVector(request, nullptr));
    std::uint8_t header[7];
    const auto start = Clock::now();
    EXPECT_FALSE(connection.Read(header, 7, nullptr, nullptr));
    const long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 180);
    EXPECT_LE(elapsed, 3000);
    EXPECT_TRUE(connection.Close());
    EXPECT_TRUE(connection.Close()) << "a second close frees nothing and still unlocks";
    EXPECT_TRUE(connection.Lock(0));
    connection.Unlock();
    std::uint8_t byte = 0;
    EXPECT_FALSE(connection.Write(&byte, 1, nullptr, nullptr)) << "no socket";
    EXPECT_FALSE(connection.Read(&byte, 1, nullptr, nullptr));
}

TEST_F(ModbusTcpTest, FramingLimits)
{
    protocol.AppendPdu(Bytes(250, 0x10));
    EXPECT_FALSE(protocol.Transaction(-1));
    EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorFrameTooLarge));
    EXPECT_TRUE(server.ReceivedFrames().empty());
    std::string name;
    connection.GetClassName(name);
    EXPECT_EQ(name, "zvkTTCPIPConnection");
    EXPECT_FALSE(connection.IsSerialPort());
    EXPECT_EQ(connection.GetPortNumber(), 0u);
}

// A station that does not answer: a loopback listener whose queue is full
// drops further connection requests, as an absent address does. The open
// then fails with error 40 and the system's time-out beside it.
TEST_F(ModbusTcpTest, SilentStationFailsWithFortyAfterTheConnectTimeout)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size), 0);
    const std::uint16_t port = ntohs(at.sin_port);
    std::vector<platform::TcpSocket> fillers(3);
    for (auto &filler : fillers)
        // Fillers only take up the backlog; one that did not get in changes nothing.
        (void)filler.Connect("127.0.0.1", port, 200ms);
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, port);

    ASSERT_TRUE(connection.LockWait(1, nullptr));
    connection.SetAddressText("127.0.0.1");
    const auto start = Clock::now();
    EXPECT_FALSE(connection.Open(1, nullptr));
    const long elapsed = MillisecondsSince(start);
    ::close(listener);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, 10000);
    EXPECT_EQ(connection.LastErrorCode(), uint32_t(ErrorTcpIpOpen));
    EXPECT_EQ(connection.LastSystemError(), std::uint64_t(ETIMEDOUT));
    EXPECT_TRUE(connection.Lock(0)) << "the failed open gave the lock back";
    connection.Unlock();
}

// Which reply a request takes by its transaction identifier, on a kept
// connection: its own, or 0 from a station that does not echo it; a
// duplicate of an earlier reply is passed over; anything else is refused.
TEST_F(ModbusTcpTest, TransactionIdentifierOfTheReply)
{
    struct Row
    {
        const char *name;
        devsim::TransactionEcho echo;
        bool ok;
        std::uint32_t error;
    } rows[] = {
        {"echoed", devsim::TransactionEcho::Echo, true, StatFramesReceived},
        {"always 0", devsim::TransactionEcho::Zero, true, StatFramesReceived},
        {"each reply after a duplicate of the one before", devsim::TransactionEcho::RepeatPrevious, true,
         StatFramesReceived},
        {"foreign", devsim::TransactionEcho::Foreign, false, ErrorReplyAddress},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.SetTransactionEcho(row.echo);
        ASSERT_TRUE(protocol.OpenAndKeep(5));
        const struct
        {
            std::uint16_t start, count;
            Bytes data;
        } reads[] = {{0, 1, {2, 0x01, 0x02}}, {1, 2, {4, 0x03, 0x04, 0x05, 0x06}}, {2, 1, {2, 0x05, 0x06}}};
        for (const auto &read : reads) {
            EXPECT_EQ(Read(read.start, read.count), row.ok) << "register " << read.start;
            EXPECT_EQ(protocol.LastErrorCode(), row.error);
            if (row.ok) {
                EXPECT_EQ(ReplyData(), read.data);
            }
        }
        EXPECT_TRUE(protocol.CloseKept());
    }
}

// A station that repeats every other reply: the copy waits on the kept
// connection when the next request goes out. With identifiers echoed it is
// known for an earlier reply; with 0 in every reply nothing tells it from the
// next one, so it must be gone before the request is sent, or each read takes
// the value of the read before it.
TEST_F(ModbusTcpTest, ARepeatedReplyNeverAnswersTheNextRequest)
{
    const std::uint16_t registers[] = {10, 20, 30, 40, 50};
    for (const std::uint16_t reg : registers)
        server.Device().SetRegisters(reg, {static_cast<std::uint16_t>(1000 + reg)});
    server.SetRepeatOddReplies(true);
    for (const auto echo : {devsim::TransactionEcho::Zero, devsim::TransactionEcho::Echo}) {
        SCOPED_TRACE(echo == devsim::TransactionEcho::Zero ? "identifier 0" : "identifier echoed");
        server.SetTransactionEcho(echo);
        ASSERT_TRUE(protocol.OpenAndKeep(5));
        for (int round = 0; round < 2; ++round) {
            for (const std::uint16_t reg : registers) {
                ASSERT_TRUE(Read(reg, 1)) << "register " << reg << ": " << protocol.LastErrorCode();
                const int value = 1000 + reg;
                EXPECT_EQ(ReplyData(), (Bytes{2, std::uint8_t(value >> 8), std::uint8_t(value)})) << "register " << reg;
            }
        }
        EXPECT_TRUE(protocol.CloseKept());
    }
}

// A surplus byte in front of the data is refused by the data length here
// already (no one-byte tolerance); a byte count alone that is wrong is not.
TEST_F(ModbusTcpTest, ByteCountOfAReadReply)
{
    struct Row
    {
        const char *name;
        Fault fault;
        std::uint32_t error;
    } rows[] = {
        {"count 2N+2 over 2N data bytes", {FaultKind::ByteCountOff, 2}, ErrorDataSizeMismatch},
        {"count 2N-2 over 2N data bytes", {FaultKind::ByteCountOff, -2}, ErrorDataSizeMismatch},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.Device().InjectFaultOnce(row.fault);
        EXPECT_FALSE(Read(0, 2));
        EXPECT_EQ(protocol.LastErrorCode(), row.error);
    }
}

// A stop that ends the wait for the port lock ends that open only.
TEST_F(ModbusTcpTest, StopThatEndedAnOpenUnderThePortLockIsCleared)
{
    StopAnOpenWaitingForThePortLock(connection, protocol);
    EXPECT_TRUE(Read(0, 1));
    EXPECT_EQ(ReplyData(), (Bytes{2, 0x01, 0x02}));
}

// An open that fails leaves its reason on the device's protocol and, once,
// on the shared connection that the port's error page shows.
// A station that takes the connection and then stops reading: once its
// window is full a frame goes out only in part, and a frame sent in part is
// no frame sent.
TEST_F(ModbusTcpTest, AFrameSentOnlyInPartIsNotSent)
{
    platform::TcpListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, listener.Port());
    ASSERT_TRUE(connection.LockWait(1, nullptr));
    connection.SetAddressText("127.0.0.1");
    ASSERT_TRUE(connection.Open(1, nullptr));
    platform::TcpSocket station;
    ASSERT_TRUE(listener.Accept(station, 2000ms));

    // More than the kernel buffers of both ends hold.
    const std::vector<std::uint8_t> block(64u << 20, 0x55);
    std::size_t written = 0;
    EXPECT_FALSE(connection.Write(block.data(), block.size(), &written, nullptr));
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
    EXPECT_EQ(connection.ErrorCount(ErrorWrite, 0), 1u);
    EXPECT_TRUE(connection.Close());
}

TEST_F(ModbusTcpTest, FailedOpenLeavesItsReason)
{
    devsim::SilentTcpStation station;
    ASSERT_TRUE(station.Ready());
    const std::uint16_t refusing = UnusedPort();
    struct Row
    {
        const char *name;
        std::uint16_t port;
        bool keep; // OpenAndKeep, else a transaction of its own
        bool portHeld;
        std::uint32_t error;
    } rows[] = {
        {"connect refused, transaction", refusing, false, false, ErrorTcpIpOpen},
        {"connect refused, port lock", refusing, true, false, ErrorTcpIpOpen},
        {"connect timed out, transaction", station.Port(), false, false, ErrorTcpIpOpen},
        {"connect timed out, port lock", station.Port(), true, false, ErrorTcpIpOpen},
        {"port held by another, port lock", server.Port(), true, true, ErrorPortLocked},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, row.port);
        protocol.ClearTags();
        connection.ClearTags();
        if (row.portHeld) {
            ASSERT_TRUE(connection.Lock(0));
        }
        const bool opened = row.keep ? protocol.OpenAndKeep(1) : Read(0, 1);
        if (row.portHeld)
            connection.Unlock();
        protocol.ClearPdu();
        EXPECT_FALSE(opened);
        EXPECT_EQ(protocol.LastErrorCode(), row.error);
        EXPECT_EQ(protocol.GetTags()->GetCount(row.error, 0, kTagKindProgram), 1u);
        EXPECT_EQ(connection.ErrorCount(row.error, 0), 1u);
    }
}
