// A program connected through the port-sharing server reads a line whose
// adapter echoes every request (a two-wire RS-485 adapter without echo
// suppression) as the host's own connection reads it: the same data for a
// reply of any length, the device's exception as its exception, a silent
// station as no reply. A plain line is read beside it. The same holds
// through a network that delays every byte (a relay in the test), and for
// a reply or an echo that pauses inside.

#include "common/error_ids.h"
#include "support/delaying_relay.h"
#include "support/event_waits.h"
#include "support/loopback_port_server.h"
#include "support/replayed_rows.h"
#include "platform/tls_socket.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kRegisters = 130;
constexpr std::uint16_t kBits = 2000;

// What the station holds: every register and bit differs from its
// neighbours, so that a byte lost or moved shows in the data.
std::uint16_t RegisterValue(unsigned address)
{
    return static_cast<std::uint16_t>(0x1000 + address * 0x0101);
}
bool CoilValue(unsigned address)
{
    return address % 3 == 0;
}
bool InputValue(unsigned address)
{
    return address % 5 == 1 || address % 7 == 0;
}

void PrepareStation(devsim::SimulatedDevice &station)
{
    std::vector<std::uint16_t> values;
    for (unsigned i = 0; i < kRegisters; ++i)
        values.push_back(RegisterValue(i));
    station.SetRegisters(0, values);
    for (unsigned i = 0; i < kBits; ++i) {
        station.SetCoil(static_cast<std::uint16_t>(i), CoilValue(i));
        station.SetDiscreteInput(static_cast<std::uint16_t>(i), InputValue(i));
    }
}

// The reply data (byte count first) a read of the station brings.
Bytes RegisterData(unsigned start, unsigned count)
{
    Bytes data{static_cast<std::uint8_t>(2 * count)};
    for (unsigned i = start; i < start + count; ++i) {
        data.push_back(static_cast<std::uint8_t>(RegisterValue(i) >> 8));
        data.push_back(static_cast<std::uint8_t>(RegisterValue(i)));
    }
    return data;
}
Bytes BitData(bool (*value)(unsigned), unsigned count)
{
    Bytes data{static_cast<std::uint8_t>((count + 7) / 8)};
    data.resize(1 + (count + 7) / 8, 0);
    for (unsigned i = 0; i < count; ++i)
        if (value(i))
            data[1 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return data;
}

Bytes Read(std::uint8_t function, unsigned start, unsigned count)
{
    return {function, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

struct ReadRow
{
    std::string Name;
    std::uint8_t Address;
    Bytes Pdu;
    std::int32_t Expected;
    // The data taken, or the error the read fails with.
    Bytes Data;
    std::uint32_t Error;
    // What the line is told ahead of the exchange (a fault, an echo's
    // shape); none when nothing.
    std::function<void(devsim::SimulatedLine &)> Before = {};
};

// The failures come first, while a new connection does not know yet that
// the line echoes, and again once the reads taught it.
std::vector<ReadRow> ReadRows()
{
    const ReadRow exception{"an exception (2) to a read of 125 registers", 1, Read(3, 0xFFF0, 125), 1 + 2 * 125, {},
                            ModbusExceptionErrorId(2)};
    const ReadRow silent{"a silent station", 2, Read(3, 0x02, 125), 1 + 2 * 125, {}, ErrorReadFrame};
    std::vector<ReadRow> rows{silent, exception};
    for (const unsigned count : {2u, 5u, 18u, 77u, 125u})
        rows.push_back({std::to_string(count) + " holding registers", 1, Read(3, 0x02, count),
                        static_cast<std::int32_t>(1 + 2 * count), RegisterData(0x02, count), 0});
    rows.push_back({"2000 coils", 1, Read(1, 0, kBits), 1 + (kBits + 7) / 8, BitData(CoilValue, kBits), 0});
    rows.push_back(
        {"2000 discrete inputs", 1, Read(2, 0, kBits), 1 + (kBits + 7) / 8, BitData(InputValue, kBits), 0});
    rows.push_back({"125 input registers", 1, Read(4, 0, 125), 1 + 2 * 125, RegisterData(0, 125), 0});
    rows.push_back(exception);
    rows.push_back(silent);
    return rows;
}

struct Outcome
{
    bool Ok = false;
    std::uint32_t Error = 0;
    Bytes Data;
    bool operator==(const Outcome &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Outcome &outcome)
{
    out << (outcome.Ok ? "taken, " : "failed with ") << (outcome.Ok ? outcome.Data.size() : outcome.Error);
    return out << (outcome.Ok ? " bytes of data" : "");
}

// Every row once, in order, on one connection held open; or, not held,
// each row a transaction of its own, which opens the port and closes it as
// the frames' reads do: on a port not kept open every row is then a
// session of its own, on one kept open the session lasts. received, when
// given, gets every byte each exchange read from the line.
std::vector<Outcome> ReadTable(zvkTConnection &connection, std::int32_t baud, const std::vector<ReadRow> &rows,
                               devsim::SimulatedLine *line = nullptr, std::vector<Bytes> *received = nullptr,
                               bool held = true)
{
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetBaudRate(baud);
    if (held && !protocol.OpenAndKeep(5)) {
        ADD_FAILURE() << "the port did not open";
        return {};
    }
    const auto gap = LongestPauseWaitedOut(protocol, baud);
    std::vector<Outcome> outcomes;
    for (const ReadRow &row : rows) {
        Outcome outcome;
        // A row whose echo or reply the line, woken late, paused for longer
        // than a read waits out where the row shapes a shorter pause.
        PlayUntilTheMachineKeepsTheRow([&] {
            if (line)
                (void)line->TakePauses();
            if (row.Before && line)
                row.Before(*line);
            protocol.SetAddress(row.Address);
            protocol.ClearPdu();
            protocol.AppendPdu(row.Pdu);
            outcome = Outcome{};
            outcome.Ok = protocol.Transaction(row.Expected);
            if (outcome.Ok)
                protocol.GetReplyData(outcome.Data);
            else
                outcome.Error = protocol.LastErrorCode();
            if (!line)
                return true;
            // A read that gave up may have ended before the late line went on.
            if (!outcome.Ok)
                std::this_thread::sleep_for(100ms);
            return TheLineKeptTheRow(*line, gap);
        });
        outcomes.push_back(std::move(outcome));
        if (received)
            received->push_back(protocol.ReceivedBytes());
    }
    if (held)
        protocol.CloseKept();
    return outcomes;
}

// A line per speed, each at COM n with its station at address 1 and no
// device at address 2, shared by a server in the test.
class NetPortEchoReadsTest : public TempSettingsTest
{
protected:
    struct Cell
    {
        int Port;
        std::int32_t Baud;
        bool Paced;
    };
    // The paced line at the higher speed: a long reply paced at 9600 bit/s
    // lasts a quarter of a second, long enough for a loaded machine to hold
    // the simulator past the gap a reply may have, which fails the host's
    // own read too. The loss did not depend on the pacing.
    static constexpr Cell kCells[] = {{3, 9600, false}, {4, 115200, true}};

    NetPortEchoReadsTest()
    {
        for (const Cell &cell : kCells) {
            lines.push_back(std::make_unique<SimulatedComPort>(
                cell.Port, std::initializer_list<devsim::DeviceConfig>{
                               {.Address = 1, .Baud = static_cast<std::uint32_t>(cell.Baud)}}));
            PrepareStation(lines.back()->Device());
            lines.back()->Line().SetPacing(cell.Paced);
        }
    }

    std::vector<std::unique_ptr<SimulatedComPort>> lines;
    LoopbackPortServer server;
};

} // namespace

// Each cell's line is read plain first, then echoing (so that what the
// echoing half teaches the host of the line is not carried into the plain
// one), by the host's own connection and then by a connected program, each
// on a connection of its own as a program starts with. Before the mend
// every reply of 11 bytes or more behind the echo failed for the connected
// program with a CRC error, and the exception and the silent station were
// told as "not Modbus".
TEST_F(NetPortEchoReadsTest, AConnectedProgramTakesWhatTheHostTakesOnAPlainAndAnEchoingLine)
{
    ASSERT_TRUE(server.Start());
    const std::vector<ReadRow> rows = ReadRows();
    for (std::size_t c = 0; c < std::size(kCells); ++c) {
        const Cell &cell = kCells[c];
        for (const bool echo : {false, true}) {
            const std::string where = std::to_string(cell.Baud) + " bit/s" + (cell.Paced ? ", paced" : ", unpaced") +
                                      (echo ? ", an echoing line" : ", a plain line");
            SCOPED_TRACE(where);
            lines[c]->Line().SetEcho(echo);
            zvkTCOMConnection host;
            host.SetPortNumber(static_cast<std::uint64_t>(cell.Port));
            const std::vector<Outcome> hosts = ReadTable(host, cell.Baud, rows);
            const auto client = server.Client(cell.Port);
            const std::vector<Outcome> connected = ReadTable(*client, cell.Baud, rows);
            ASSERT_EQ(hosts.size(), rows.size());
            ASSERT_EQ(connected.size(), rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                SCOPED_TRACE(rows[r].Name + (r < 2 ? ", first" : ""));
                const Outcome wanted{rows[r].Error == 0, rows[r].Error, rows[r].Data};
                EXPECT_EQ(hosts[r], wanted) << "the host's own connection";
                EXPECT_EQ(connected[r], hosts[r]) << "the connected program against the host";
            }
        }
    }
}

namespace {

Bytes WriteOne(unsigned address, std::uint16_t value)
{
    return {6, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}
Bytes WriteMany(unsigned start, unsigned count)
{
    Bytes pdu{16, static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start),
              static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
              static_cast<std::uint8_t>(2 * count)};
    for (unsigned i = start; i < start + count; ++i) {
        pdu.push_back(static_cast<std::uint8_t>(RegisterValue(i) >> 8));
        pdu.push_back(static_cast<std::uint8_t>(RegisterValue(i)));
    }
    return pdu;
}

// The reply replaced by 600 bytes that start no frame of the station, more
// than twice the longest reply: over before the drain behind the failed
// exchange ends, so the next exchange finds the line quiet.
void KeepsSending(devsim::SimulatedLine &line)
{
    line.Device(0).InjectFaultOnce({devsim::FaultKind::RawReply, 0, Bytes(600, 0x55), 1});
}

// The reads, the exception, the silent station and the writes of a
// connected program through a network, and a line that keeps sending,
// which is cut off at the reply's time limit; the writes put back what the
// station holds.
std::vector<ReadRow> NetworkRows()
{
    const Bytes one = WriteOne(0x05, RegisterValue(0x05));
    const Bytes many = WriteMany(0x02, 10);
    return {
        {"2 holding registers", 1, Read(3, 0x02, 2), 1 + 2 * 2, RegisterData(0x02, 2), 0},
        {"125 holding registers", 1, Read(3, 0x02, 125), 1 + 2 * 125, RegisterData(0x02, 125), 0},
        {"an exception (2)", 1, Read(3, 0xFFF0, 125), 1 + 2 * 125, {}, ModbusExceptionErrorId(2)},
        {"a silent station", 2, Read(3, 0x02, 2), 1 + 2 * 2, {}, ErrorReadFrame},
        {"a write of one register (6)", 1, one, 4, Bytes(one.begin() + 1, one.end()), 0},
        {"a write of 10 registers (16)", 1, many, 4, Bytes(many.begin() + 1, many.begin() + 5), 0},
        {"a line that keeps sending", 1, Read(3, 0x02, 2), 1 + 2 * 2, {}, ErrorNotModbus, KeepsSending},
    };
}

struct NetworkCell
{
    std::chrono::milliseconds EachWay;
    std::int32_t Baud;
    bool Echo;
};

std::ostream &operator<<(std::ostream &out, const NetworkCell &cell)
{
    return out << cell.EachWay.count() << " ms each way, " << cell.Baud << " bit/s, "
               << (cell.Echo ? "an echoing line" : "a plain line");
}

// One paced line at the cell's speed, shared by a server in the test; the
// connected program reaches the server through a relay that delays each
// way by the cell's time (none: straight).
class NetPortDelayTest : public TempSettingsTest
{
protected:
    static constexpr int kPort = 5;

    void SetUpLine(std::int32_t baud, bool echo)
    {
        line = std::make_unique<SimulatedComPort>(
            kPort, std::initializer_list<devsim::DeviceConfig>{{.Address = 1, .Baud = static_cast<std::uint32_t>(baud)}});
        PrepareStation(line->Device());
        line->Line().SetPacing(true);
        line->Line().SetEcho(echo);
        StartServer(0);
    }

    // A server on the TCP port (any free one for 0). Its limit for the rest
    // of a request is a loaded machine's: a network's pieces that come
    // within it are the line's to judge, not the server's.
    void StartServer(std::uint16_t port)
    {
        server.reset();
        server = std::make_unique<zvkTPipeServer>(LoopbackPortServer::Options(key, port));
        ASSERT_TRUE(server->Start());
        for (int i = 0; i < 1000 && !server->IsPipeCreated(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(server->IsPipeCreated());
    }

    ~NetPortDelayTest() override
    {
        relay.reset();
        if (server)
            server->Stop();
    }

    std::unique_ptr<zvkTPipeConnection> Client(std::chrono::milliseconds eachWay)
    {
        std::uint16_t port = server->BoundPort();
        if (eachWay.count() > 0) {
            relay = std::make_unique<DelayingRelay>(port, eachWay);
            EXPECT_TRUE(relay->Listening());
            port = relay->Port();
        }
        auto client = std::make_unique<zvkTPipeConnection>();
        client->SetServerName("127.0.0.1:" + std::to_string(port));
        client->SetPortNumber(kPort);
        client->SetKey(key);
        return client;
    }

    // How the rows use the port: held open over them all, kept open
    // ("Открыть") with each row a transaction of its own, or each row a
    // transaction, and for a connected program a session, of its own.
    enum class PortUse
    {
        Held,
        KeptOpen,
        SessionPerRow,
    };

    // Each row by the host's own connection and by a connected program,
    // each on a connection of its own; every row's outcome is the one the
    // table gives, for both. With sameBytes, the connected program's
    // exchanges also read every byte the host's read.
    void ExpectSameOutcomes(const std::vector<ReadRow> &rows, std::int32_t baud, std::chrono::milliseconds eachWay,
                            PortUse use = PortUse::Held, bool sameBytes = false)
    {
        const bool held = use == PortUse::Held;
        zvkTCOMConnection host;
        host.SetPortNumber(kPort);
        std::vector<Bytes> hostBytes;
        const std::vector<Outcome> hosts = ReadTable(host, baud, rows, &line->Line(), &hostBytes, held);
        const auto client = Client(eachWay);
        if (use == PortUse::KeptOpen) {
            ASSERT_TRUE(client->OpenGlobal(1, nullptr));
        }
        std::vector<Bytes> connectedBytes;
        const std::vector<Outcome> connected = ReadTable(*client, baud, rows, &line->Line(), &connectedBytes, held);
        client->ForceClose();
        ASSERT_EQ(hosts.size(), rows.size());
        ASSERT_EQ(connected.size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(rows[r].Name);
            const Outcome wanted{rows[r].Error == 0, rows[r].Error, rows[r].Data};
            EXPECT_EQ(hosts[r], wanted) << "the host's own connection";
            EXPECT_EQ(connected[r], hosts[r]) << "the connected program against the host";
            if (sameBytes) {
                EXPECT_EQ(connectedBytes[r], hostBytes[r]) << "the bytes read, against the host's";
            }
        }
    }

    platform::PresharedKey key = platform::GeneratePresharedKey();
    std::unique_ptr<SimulatedComPort> line;
    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<DelayingRelay> relay;
};

class NetPortNetworkDelayTest : public NetPortDelayTest, public ::testing::WithParamInterface<NetworkCell>
{
};

} // namespace

// Before the mend, at 115200 bit/s every row of a connected program failed
// with 33 through 25 ms each way and the reads through 10 ms: its requests'
// round trips to the server were counted as the line's time.
TEST_P(NetPortNetworkDelayTest, AConnectedProgramTakesWhatTheHostTakesThroughANetwork)
{
    const NetworkCell cell = GetParam();
    SetUpLine(cell.Baud, cell.Echo);
    ExpectSameOutcomes(NetworkRows(), cell.Baud, cell.EachWay);
}

// 9600 bit/s failed nothing before the mend; its rows hold the bounds that
// a slow line's longer limits could hide.
INSTANTIATE_TEST_SUITE_P(Cells, NetPortNetworkDelayTest,
                         ::testing::Values(NetworkCell{25ms, 115200, false}, NetworkCell{25ms, 115200, true},
                                           NetworkCell{10ms, 115200, false}, NetworkCell{10ms, 115200, true},
                                           NetworkCell{25ms, 9600, false}, NetworkCell{25ms, 9600, true}));

// A pause inside the device's exception (before its last byte) and inside
// the request's echo, at 115200 bit/s with no network between: the host
// waits each out, and so must the server's read of the announced rest.
// Before the mend the server gave a rest of three bytes 17 ms in all, and
// the connected program lost the exception at 20 and 30 ms.
TEST_F(NetPortDelayTest, APauseInsideAReplyOrAnEchoIsWaitedOutAsTheHostWaitsItOut)
{
    SetUpLine(115200, true);
    std::vector<ReadRow> rows;
    for (const int pause : {16, 20, 30})
        rows.push_back({"the exception with " + std::to_string(pause) + " ms before its last byte", 1,
                        Read(3, 0xFFF0, 125), 1 + 2 * 125, {}, ModbusExceptionErrorId(2),
                        [pause](devsim::SimulatedLine &line) {
                            line.Device(0).InjectFaultOnce({devsim::FaultKind::PauseInReply, pause, {}, 1});
                        }});
    rows.push_back({"2 registers behind an echo with 15 ms inside it", 1, Read(3, 0x02, 2), 1 + 2 * 2,
                    RegisterData(0x02, 2), 0, [](devsim::SimulatedLine &line) {
                        devsim::SimulatedLine::EchoShape shape;
                        shape.Damage = devsim::SimulatedLine::EchoDamage::SplitAfterFirstByte;
                        shape.SplitPause = 15ms;
                        line.ShapeNextEcho(shape);
                    }});
    // A line that keeps sending is still cut off.
    rows.push_back({"a line that keeps sending", 1, Read(3, 0x02, 2), 1 + 2 * 2, {}, ErrorNotModbus, KeepsSending});
    ExpectSameOutcomes(rows, 115200, 0ms);
}

namespace {

// How the adapter hands the request's echo over: in pieces of 16 bytes 16 ms
// apart (a USB adapter whose latency timer ticks at its default), or whole
// but for one pause of 16 ms after the given byte.
void EchoInPieces(devsim::SimulatedLine &line)
{
    devsim::SimulatedLine::EchoShape shape;
    shape.PieceBytes = 16;
    shape.PieceGap = 16ms;
    line.ShapeNextEcho(shape);
}
std::function<void(devsim::SimulatedLine &)> EchoPausedAfter(std::size_t byte)
{
    return [byte](devsim::SimulatedLine &line) {
        devsim::SimulatedLine::EchoShape shape;
        shape.SplitPause = 16ms;
        shape.PauseAfter = byte;
        line.ShapeNextEcho(shape);
    };
}

// Writes of 2, 60 and 120 registers (echoes of 13, 129 and 249 bytes, each
// longer than its reply), a read of one register and one of 4 coils (echoes
// of 8 bytes, one longer and two longer than their replies): each with its
// echo whole, in pieces, and paused inside where the echo already holds as
// many bytes as the reply has. On a plain line the same requests, with no
// echo at all.
std::vector<ReadRow> EchoPieceRows(bool echo)
{
    struct Request
    {
        std::string Name;
        Bytes Pdu;
        std::int32_t Expected;
        Bytes Data;
        std::vector<std::size_t> PausesAfter;
    };
    std::vector<Request> requests;
    for (const unsigned count : {2u, 60u, 120u}) {
        const Bytes pdu = WriteMany(0x02, count);
        requests.push_back({"a write of " + std::to_string(count) + " registers", pdu, 4,
                            Bytes(pdu.begin() + 1, pdu.begin() + 5),
                            count == 2 ? std::vector<std::size_t>{4, 8, 9, 12} : std::vector<std::size_t>{}});
    }
    requests.push_back({"a read of one register", Read(3, 0x02, 1), 3, RegisterData(0x02, 1), {3, 6, 7}});
    requests.push_back({"a read of 4 coils", Read(1, 0, 4), 2, BitData(CoilValue, 4), {2, 6, 7}});
    std::vector<ReadRow> rows;
    for (const Request &request : requests) {
        auto row = [&](const std::string &how, std::function<void(devsim::SimulatedLine &)> before) {
            rows.push_back({request.Name + how, 1, request.Pdu, request.Expected, request.Data, 0,
                            echo ? std::move(before) : nullptr});
        };
        row(echo ? ", its echo in pieces" : "", EchoInPieces);
        if (!echo)
            continue;
        row(", its echo whole", nullptr);
        for (const std::size_t after : request.PausesAfter)
            row(", its echo paused after byte " + std::to_string(after), EchoPausedAfter(after));
    }
    return rows;
}

class NetPortEchoPiecesTest : public NetPortDelayTest, public ::testing::WithParamInterface<std::int32_t>
{
};

std::vector<Outcome> ReadEach(zvkTConnection &connection, std::int32_t baud, const std::vector<ReadRow> &rows,
                              devsim::SimulatedLine &line)
{
    return ReadTable(connection, baud, rows, &line, nullptr, false);
}

bool IsReason(std::uint32_t code)
{
    return code != 0 && !IsPacketStatistic(code);
}

} // namespace

// A port kept open whose session ended: the server went away during a
// read and came back, the network held one piece of a request longer than
// the server waits for the rest of a message, or the session
// went idle and its resume was refused while the host's own program held
// the port. The read that failed tells why; the next ones open a session
// anew and are done. Before the mend every later read failed at once,
// with nothing sent, until the port was closed by hand.
TEST_F(NetPortDelayTest, AKeptPortWhoseSessionEndedOpensItAnew)
{
    SetUpLine(115200, false);
    enum class Cause
    {
        ServerAway,
        Hiccup,
        ResumeRefused,
    };
    const std::pair<Cause, const char *> causes[] = {
        {Cause::ServerAway, "the server away during a read, then started again"},
        {Cause::Hiccup, "a piece of a request held past the server's limit"},
        {Cause::ResumeRefused, "an idle session's resume refused while the host holds the port"},
    };
    const ReadRow read{"2 holding registers", 1, Read(3, 0x02, 2), 1 + 2 * 2, RegisterData(0x02, 2), 0};
    const Outcome done{true, 0, read.Data};
    for (const auto &[cause, name] : causes) {
        SCOPED_TRACE(name);
        const auto client = Client(1ms);
        ASSERT_TRUE(client->OpenGlobal(1, nullptr));
        ASSERT_EQ(ReadEach(*client, 115200, {read}, line->Line()), std::vector<Outcome>{done});
        const std::uint16_t serverPort = server->BoundPort();
        zvkTCOMConnection host;
        host.SetPortNumber(kPort);
        switch (cause) {
        case Cause::ServerAway:
            server->Stop();
            break;
        case Cause::Hiccup:
            // The announce of the next request, then its message.
            relay->HoldPiece(DelayingRelay::Way::ToServer, 1, LoopbackPortServer::kLoadedStepTimeout + 250ms);
            break;
        case Cause::ResumeRefused:
            // The server ends the idle session and gives the port back.
            ASSERT_TRUE(SleepUntil([&] { return server->ActiveSessions() == 0; }, 10s));
            ASSERT_TRUE(host.Open(20, nullptr));
            break;
        }
        client->ClearErrors();
        const std::vector<Outcome> failed = ReadEach(*client, 115200, {read}, line->Line());
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_FALSE(failed[0].Ok);
        EXPECT_TRUE(IsReason(client->LastErrorCode())) << "error " << client->LastErrorCode();
        if (cause == Cause::ServerAway)
            StartServer(serverPort);
        host.Close();
        EXPECT_TRUE(client->IsKeptOpen());
        const std::vector<Outcome> after = ReadEach(*client, 115200, {read, read, read}, line->Line());
        EXPECT_EQ(after, std::vector<Outcome>(3, done));
        client->ForceClose();
    }
}

namespace {

// A way a read fails, played after a read that was taken (its last record
// the count of the reply it took), on the host's own port and for a
// connected program.
struct FailureShape
{
    std::string Name;
    // Only a connected program has a server to lose.
    bool ConnectedOnly = false;
    // The protocol holds the port open over both reads; otherwise each read
    // opens it (for a connected program, a session) of its own.
    bool Held = false;
    std::uint8_t Address = 1;
    // Done ahead of the failing read, while it goes on, and after it.
    std::function<void()> Before = {};
    std::function<void()> During = {};
    std::function<void()> After = {};
    // The reason the read fails with; 0 where the moment the failure hits
    // (or the machine's load) decides which error it is.
    std::uint32_t Reason = 0;
};

} // namespace

// A read that fails tells why as its last record, whatever failed: the
// station, the line, the port or the server that shares it, on the host's
// own port and for a connected program alike. Never a packet count: before
// the mend a port that would not open, or a server away at a held port's
// next read, left the count of the reply the read before took (24), and a
// session lost while bytes that start no reply came left the count of the
// request sent (22).
TEST_F(NetPortDelayTest, AFailedReadsReasonIsAnErrorNeverAPacketCount)
{
    constexpr std::int32_t kBaud = 9600;
    SetUpLine(kBaud, false);
    const std::uint16_t serverPort = server->BoundPort();
    zvkTCOMConnection other;
    other.SetPortNumber(kPort);
    // The station's reply to the read of 2 registers without its last four
    // bytes.
    const Bytes cut{1, 3, 4, 0x12, 0x02};
    const auto serverAway = [&] { server->Stop(); };
    const auto serverBack = [&] { StartServer(serverPort); };
    // 600 bytes at 9600 bit/s last over half a second; the read would cut
    // them off once a longest reply's count of them came (33).
    const auto noise = [&] {
        line->Device().InjectFaultOnce({devsim::FaultKind::RawReply, 0, Bytes(600, 0x55), 1});
    };
    const std::vector<FailureShape> shapes{
        {.Name = "a silent station", .Address = 2, .Reason = ErrorReadFrame},
        // 25, or 33 where a loaded machine paused the line inside the bytes.
        {.Name = "a reply cut short",
         .Before = [&] { line->Device().InjectFaultOnce({devsim::FaultKind::RawReply, 0, cut, 1}); }},
        {.Name = "the port held by another program",
         .Before = [&] { ASSERT_TRUE(other.Open(20, nullptr)); },
         .After = [&] { other.Close(); },
         .Reason = ErrorOpenComPort},
        {.Name = "the server away, a session per read",
         .ConnectedOnly = true,
         .Before = serverAway,
         .After = serverBack,
         .Reason = ErrorOpenComPort},
        {.Name = "the server away at a held port's next read",
         .ConnectedOnly = true,
         .Held = true,
         .Before = serverAway,
         .After = serverBack,
         .Reason = ErrorOpenComPort},
        {.Name = "the session lost while bytes that start no reply come",
         .ConnectedOnly = true,
         .Held = true,
         .Before = noise,
         .During =
             [&] {
                 std::this_thread::sleep_for(100ms);
                 server->Stop();
             },
         // The rest of the bytes ends before the next read.
         .After =
             [&] {
                 std::this_thread::sleep_for(700ms);
                 serverBack();
             }},
    };
    for (const FailureShape &shape : shapes) {
        for (const bool connected : {false, true}) {
            if (shape.ConnectedOnly && !connected)
                continue;
            SCOPED_TRACE(shape.Name + (connected ? ", a connected program" : ", the host"));
            zvkTCOMConnection host;
            host.SetPortNumber(kPort);
            const auto client = Client(0ms);
            zvkTConnection &connection = connected ? static_cast<zvkTConnection &>(*client) : host;
            zvkTModbusProtocol protocol;
            protocol.SetConnection(&connection);
            protocol.SetBaudRate(kBaud);
            if (shape.Held) {
                ASSERT_TRUE(protocol.OpenAndKeep(5));
            }
            const auto read = [&](std::uint8_t address) {
                protocol.SetAddress(address);
                protocol.ClearPdu();
                protocol.AppendPdu(Read(3, 0x02, 2));
                return protocol.Transaction(1 + 2 * 2);
            };
            // The read ahead, asked again where a loaded machine spoilt it.
            bool ahead = false;
            PlayUntilTheMachineKeepsTheRow([&] { return ahead = read(1); });
            ASSERT_TRUE(ahead) << protocol.LastErrorCode();
            if (shape.Before)
                shape.Before();
            std::thread during;
            if (shape.During)
                during = std::thread(shape.During);
            const bool taken = read(shape.Address);
            if (during.joinable())
                during.join();
            const std::uint32_t reason = protocol.LastErrorCode();
            if (shape.After)
                shape.After();
            if (shape.Held)
                protocol.CloseKept();
            client->ForceClose();
            EXPECT_FALSE(taken);
            EXPECT_TRUE(IsReason(reason)) << "reason " << reason;
            if (shape.Reason != 0) {
                EXPECT_EQ(reason, shape.Reason);
            }
        }
    }
}

// A connected program's read whose session the host's server cuts while
// the station's reply is awaited or comes in tells that loss (39), on a
// port held open and on one opened for the read: no reply came, or the
// bytes it got fail their CRC, by the loss's doing, not the station's or
// the line's. Before the mend the read told no reply (23) or their CRC
// (25). A reply damaged on the line, whole or cut short there, still tells
// the CRC where the session is cut behind it, while the read drains the
// line.
TEST_F(NetPortDelayTest, ASessionLostWhileTheReplyComesIsTheReadsReason)
{
    // 60 registers at 1200 bit/s: a reply of 125 bytes that the line takes
    // about a second to send.
    constexpr std::int32_t kBaud = 1200;
    constexpr unsigned kCount = 60;
    Bytes reply{1, 3};
    const Bytes data = RegisterData(0x02, kCount);
    reply.insert(reply.end(), data.begin(), data.end());
    const Bytes cutOnTheLine(reply.begin(), reply.begin() + 20);
    enum class Cut
    {
        // 100 ms after the line took the request, the station answering
        // 200 ms after it (well within the read's wait for a reply).
        WhileTheReplyIsAwaited,
        // A quarter of a second into the reply.
        WhileTheReplyComes,
        // As soon as the read recorded its judgement of the reply.
        BehindTheJudgedReply,
    };
    struct Row
    {
        std::string Name;
        bool Held;
        Cut When;
        std::function<void(devsim::SimulatedDevice &)> Before;
        std::uint32_t Reason;
    };
    const std::vector<Row> rows{
        {"the session cut while the reply is awaited", false, Cut::WhileTheReplyIsAwaited,
         [](devsim::SimulatedDevice &station) { station.InjectFaultOnce({devsim::FaultKind::Delay, 200, {}, 1}); },
         ErrorPipeConnect},
        {"the session cut while the reply comes, a session per read", false, Cut::WhileTheReplyComes, nullptr,
         ErrorPipeConnect},
        {"the session cut while the reply comes, the port held", true, Cut::WhileTheReplyComes, nullptr,
         ErrorPipeConnect},
        {"a whole reply with its CRC spoilt on the line, the session cut behind it", false,
         Cut::BehindTheJudgedReply,
         [](devsim::SimulatedDevice &station) { station.InjectFaultOnce({devsim::FaultKind::WrongCrc, 0, {}, 1}); },
         ErrorCrc},
        {"a reply cut short on the line, the session cut behind it", false, Cut::BehindTheJudgedReply,
         [&](devsim::SimulatedDevice &station) {
             station.InjectFaultOnce({devsim::FaultKind::RawReply, 0, cutOnTheLine, 1});
         },
         ErrorCrc},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        bool taken = true;
        std::uint32_t reason = 0;
        PlayUntilTheMachineKeepsTheRow([&] {
            // A line and server of the play's own: the rest of a reply the
            // cut left on the line goes with the line.
            line.reset();
            SetUpLine(kBaud, false);
            const auto client = Client(0ms);
            zvkTModbusProtocol protocol;
            protocol.SetConnection(client.get());
            protocol.SetBaudRate(kBaud);
            protocol.SetAddress(1);
            if (row.Held && !protocol.OpenAndKeep(5)) {
                ADD_FAILURE() << "the port did not open";
                return true;
            }
            if (row.Before)
                row.Before(line->Device());
            const std::size_t requests = line->Line().ReceivedFrames().size();
            const std::size_t replyBytes = line->Line().ReplyBytesSent();
            const std::uint64_t errors = client->GetTags()->ErrorsRecorded();
            std::thread cutter([&] {
                switch (row.When) {
                case Cut::WhileTheReplyIsAwaited:
                    (void)SleepUntil([&] { return line->Line().ReceivedFrames().size() > requests; }, 10s);
                    std::this_thread::sleep_for(100ms);
                    break;
                case Cut::WhileTheReplyComes:
                    (void)SleepUntil([&] { return line->Line().ReplyBytesSent() > replyBytes; }, 10s);
                    std::this_thread::sleep_for(250ms);
                    break;
                case Cut::BehindTheJudgedReply:
                    (void)SleepUntil([&] { return client->GetTags()->ErrorsRecorded() > errors; }, 10s);
                    break;
                }
                server->Stop();
            });
            protocol.ClearPdu();
            protocol.AppendPdu(Read(3, 0x02, kCount));
            taken = protocol.Transaction(static_cast<std::int32_t>(1 + 2 * kCount));
            reason = protocol.LastErrorCode();
            cutter.join();
            if (row.Held)
                protocol.CloseKept();
            client->ForceClose();
            // The row the test means: the connection lost the session in the
            // read ahead of anything else it recorded there, or, where the
            // row cuts it behind the judged reply, the read judged a reply
            // that came in its time and lost the session behind that; and
            // the line made no pause inside the reply that a read gives up
            // at. A loaded machine may hold a cut back until the reply was
            // taken or judged, or the station's reply past the read's wait.
            const std::vector<zvkTTagItem> recorded = client->GetTags()->ErrorsSince(errors);
            const auto isLoss = [](const zvkTTagItem &error) { return error.Code == ErrorPipeConnect; };
            const bool lossWhere =
                row.When == Cut::BehindTheJudgedReply
                    ? recorded.size() > 1 && !isLoss(recorded.front()) && recorded.front().Code != ErrorReadFrame &&
                          std::any_of(recorded.begin() + 1, recorded.end(), isLoss)
                    : !recorded.empty() && isLoss(recorded.front());
            return !taken && lossWhere && TheLineKeptTheRow(line->Line(), LongestPauseWaitedOut(protocol, kBaud));
        });
        EXPECT_FALSE(taken);
        EXPECT_EQ(reason, row.Reason);
    }
}

namespace {

struct ChangingNetworkCell
{
    std::int32_t Baud;
    bool Echo;
    // A port kept open; otherwise every read is a session of its own.
    bool Kept;
};

std::ostream &operator<<(std::ostream &out, const ChangingNetworkCell &cell)
{
    return out << cell.Baud << " bit/s, " << (cell.Echo ? "an echoing line, " : "a plain line, ")
               << (cell.Kept ? "a port kept open" : "a session per read");
}

class NetPortChangingNetworkTest : public NetPortDelayTest, public ::testing::WithParamInterface<ChangingNetworkCell>
{
};

} // namespace

// An adapter that hands the request's echo over in pieces, or with a pause
// inside, as long as a reply's own pauses may be: the host and a connected
// program each wait it out, as they wait out a reply's, and take the reply
// behind it, on a line not yet known to echo (a connected program's first
// exchange) and on one known to; a plain line beside it. Before the mend
// the writes of 60 and 120 registers behind an echo in pieces failed (23)
// on both, and so did the rows whose pause fell where the echo held as
// many bytes as the reply (27 for the read of one register).
TEST_P(NetPortEchoPiecesTest, AnEchoInPiecesIsWaitedOutAsAReplysPausesAre)
{
    const std::int32_t baud = GetParam();
    SetUpLine(baud, false);
    {
        SCOPED_TRACE("a plain line");
        ExpectSameOutcomes(EchoPieceRows(false), baud, 0ms, PortUse::Held, true);
    }
    SCOPED_TRACE("an echoing line");
    line->Line().SetEcho(true);
    ExpectSameOutcomes(EchoPieceRows(true), baud, 0ms, PortUse::Held, true);
}

INSTANTIATE_TEST_SUITE_P(Speeds, NetPortEchoPiecesTest, ::testing::Values(9600, 115200));

namespace {

// A reply whose byte count announces more data than the reply carries, its
// CRC whole over what it does carry: for reads of 2 and of 125 registers,
// then a read whose reply is whole (the line is clean behind the short one).
std::vector<ReadRow> ShortReplyRows()
{
    auto shortOnce = [](devsim::SimulatedLine &line) {
        line.Device(0).InjectFaultOnce({devsim::FaultKind::ShortByOne, 0, {}, 1});
    };
    return {
        {"a read of 2 registers, one byte short", 1, Read(3, 0x02, 2), 1 + 2 * 2, {}, ErrorDataSizeMismatch, shortOnce},
        {"a read of 125 registers, one byte short", 1, Read(3, 0x02, 125), 1 + 2 * 125, {}, ErrorDataSizeMismatch,
         shortOnce},
        {"a read of 2 registers", 1, Read(3, 0x02, 2), 1 + 2 * 2, RegisterData(0x02, 2), 0},
    };
}

class NetPortShortReplyTest : public NetPortDelayTest, public ::testing::WithParamInterface<NetworkCell>
{
};

} // namespace

// A reply shorter than its byte count says fails for a connected program as
// for the host (27), with every byte the line brought read. Before the mend
// the connected program asked its server for the bytes the byte count
// announced, lost those that came with the read that ended short, and
// failed with 25 on the first five bytes.
TEST_P(NetPortShortReplyTest, AReplyShorterThanItsCountFailsAsOnTheHostWithItsBytesRead)
{
    const NetworkCell cell = GetParam();
    SetUpLine(cell.Baud, cell.Echo);
    ExpectSameOutcomes(ShortReplyRows(), cell.Baud, cell.EachWay, PortUse::Held, true);
}

INSTANTIATE_TEST_SUITE_P(Cells, NetPortShortReplyTest,
                         ::testing::Values(NetworkCell{0ms, 115200, false}, NetworkCell{25ms, 115200, false},
                                           NetworkCell{0ms, 9600, true}));

// Reads through a network that is quick at first and then slows to 10 and
// 25 ms each way, then varies between 20 and 50 ms each way for every
// piece. Before the mend the connection kept the quickest answer it ever
// had as the network's time, across sessions too: once the network
// slowed, the network's time counted as the line's and the reads at
// 115200 bit/s failed with 33, and with jitter some failed where the
// host's took them all.
TEST_P(NetPortChangingNetworkTest, ReadsTakeWhatTheHostTakesAsTheNetworkChanges)
{
    const ChangingNetworkCell cell = GetParam();
    SetUpLine(cell.Baud, cell.Echo);
    const auto steady = [this](std::chrono::milliseconds eachWay) {
        return [this, eachWay](devsim::SimulatedLine &) {
            if (relay)
                relay->SetDelays(eachWay);
        };
    };
    const auto jitter = [this](devsim::SimulatedLine &) {
        if (relay)
            relay->SetJitter(20ms, 50ms);
    };
    const auto row = [](unsigned count, std::function<void(devsim::SimulatedLine &)> before, const char *network) {
        return ReadRow{std::to_string(count) + " holding registers, " + network, 1, Read(3, 0x02, count),
                       static_cast<std::int32_t>(1 + 2 * count), RegisterData(0x02, count), 0, std::move(before)};
    };
    const std::vector<ReadRow> rows{
        row(2, steady(1ms), "1 ms"),     row(125, steady(1ms), "1 ms"),  row(2, steady(1ms), "1 ms"),
        row(2, steady(10ms), "10 ms"),   row(125, steady(10ms), "10 ms"), row(2, steady(25ms), "25 ms"),
        row(125, steady(25ms), "25 ms"), row(2, jitter, "20 to 50 ms"),   row(125, jitter, "20 to 50 ms"),
        row(2, jitter, "20 to 50 ms"),
    };
    ExpectSameOutcomes(rows, cell.Baud, 1ms, cell.Kept ? PortUse::KeptOpen : PortUse::SessionPerRow);
}

// 115200 bit/s is where the network's time outgrows a reply's limits; one
// cell at 9600 bit/s of each kind holds the slower line's.
INSTANTIATE_TEST_SUITE_P(Cells, NetPortChangingNetworkTest,
                         ::testing::Values(ChangingNetworkCell{115200, false, true},
                                           ChangingNetworkCell{115200, true, true},
                                           ChangingNetworkCell{115200, false, false},
                                           ChangingNetworkCell{115200, true, false},
                                           ChangingNetworkCell{9600, true, true},
                                           ChangingNetworkCell{9600, false, false}));
