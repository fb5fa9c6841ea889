// What a port known to echo learns from an exchange: the request's copy that
// came in pieces behind a station's late reply, or whole behind bytes that
// start as the station's reply (also where those bytes, the echo and the
// reply's first bytes end in a CRC by chance), is still its echo, and the
// port stays known to echo; a port whose adapter stopped echoing is still
// forgotten after the documented failed reads, whatever bytes trail the
// station's replies, and whatever its replies' data hold. Both for the
// host's own connection and for a program connected through the
// port-sharing server.

#include "common/error_ids.h"
#include "devsim/crc.h"
#include "support/loopback_port_server.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kFirstRegister = 0x10;
// What the station holds, and what its late reply to an earlier read of the
// same shape carries.
constexpr std::uint16_t kHeld[] = {1040, 1041};
constexpr std::uint16_t kLate[] = {1080, 1081};

constexpr std::uint8_t kReadHolding = 0x03;
constexpr std::uint8_t kReadInput = 0x04;

// A read's reply data (byte count first) for the registers.
Bytes RegisterData(std::span<const std::uint16_t> values)
{
    Bytes data{std::uint8_t(2 * values.size())};
    for (const std::uint16_t value : values) {
        data.push_back(std::uint8_t(value >> 8));
        data.push_back(std::uint8_t(value));
    }
    return data;
}

// The whole reply frame of station 1 to a read of the registers with the
// function.
Bytes RegisterReply(std::span<const std::uint16_t> values, std::uint8_t function = kReadHolding)
{
    Bytes frame{0x01, function};
    const Bytes data = RegisterData(values);
    frame.insert(frame.end(), data.begin(), data.end());
    devsim::AppendCrc(frame);
    return frame;
}

// The PDU of a read of count registers from first with the function.
Bytes ReadPdu(std::uint16_t first, std::uint8_t count, std::uint8_t function = kReadHolding)
{
    return {function, std::uint8_t(first >> 8), std::uint8_t(first), 0x00, count};
}

// The whole request frame to station 1 of that read.
Bytes ReadRequest(std::uint16_t first, std::uint8_t count, std::uint8_t function = kReadHolding)
{
    Bytes frame{0x01};
    const Bytes pdu = ReadPdu(first, count, function);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    devsim::AppendCrc(frame);
    return frame;
}

struct ReadOutcome
{
    bool Ok = false;
    std::uint32_t Error = 0;
    Bytes Data;
    // The stretch of the bytes the exchange read that it took as its reply.
    Bytes Taken;
    // Every byte the exchange read, to show with a failure.
    Bytes Received;
};

std::string Hex(const Bytes &bytes)
{
    std::string text;
    char byte[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

// A read of the two registers on a connection held open for the whole test.
class Reader
{
public:
    Reader(zvkTConnection &connection, std::int32_t baud) : connection_(connection)
    {
        protocol_.SetConnection(&connection);
        protocol_.SetAddress(1);
        protocol_.SetBaudRate(baud);
        opened_ = protocol_.OpenAndKeep(5);
    }
    ~Reader()
    {
        if (opened_)
            protocol_.CloseKept();
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool Opened() const { return opened_; }
    bool LineEchoes() const { return connection_.LineEchoes(); }

    // A read behind the echo of a line that echoes, which shows the port
    // echoes.
    ::testing::AssertionResult ShowsItsEcho()
    {
        const ReadOutcome outcome = Read();
        if (!outcome.Ok)
            return ::testing::AssertionFailure() << "the read behind the echo failed: " << outcome.Error
                                                 << ", the bytes that came: " << Hex(outcome.Received);
        if (!LineEchoes())
            return ::testing::AssertionFailure() << "the port is not known to echo";
        return ::testing::AssertionSuccess();
    }

    // A read of count registers from first (by default the two the
    // station holds) with the function.
    ReadOutcome Read(std::uint16_t first = kFirstRegister, std::uint8_t count = 2,
                     std::uint8_t function = kReadHolding)
    {
        return Exchange(ReadPdu(first, count, function), 2 * count + 1);
    }

    // A write of one register (function 6), whose reply is a copy of the
    // request.
    ReadOutcome WriteRegister(std::uint16_t address, std::uint16_t value)
    {
        return Exchange({0x06, std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(value >> 8),
                         std::uint8_t(value)},
                        4);
    }

private:
    ReadOutcome Exchange(const Bytes &pdu, std::int32_t expected)
    {
        protocol_.ClearPdu();
        protocol_.AppendPdu(pdu);
        ReadOutcome outcome;
        outcome.Ok = protocol_.Transaction(expected);
        outcome.Error = protocol_.LastErrorCode();
        protocol_.GetReplyData(outcome.Data);
        outcome.Received = protocol_.ReceivedBytes();
        if (const auto taken = protocol_.TakenReply()) {
            const Bytes &received = protocol_.ReceivedBytes();
            const std::size_t end = std::min(received.size(), taken->Offset + taken->Length);
            outcome.Taken.assign(received.begin() + std::ptrdiff_t(std::min(taken->Offset, end)),
                                 received.begin() + std::ptrdiff_t(end));
        }
        return outcome;
    }

    zvkTConnection &connection_;
    zvkTModbusProtocol protocol_;
    bool opened_ = false;
};

// How many exchanges in a row that show a missed echo make a port no
// longer known to echo.
constexpr int kDocumentedFailedReads = 3;

// On a port still known to echo whose adapter stopped echoing: each read
// fails with no value, and after the documented failed reads the port is
// no longer known to echo.
template <class ReadOnce>
void ExpectForgottenAfterTheDocumentedFailedReads(const Reader &reader, ReadOnce read)
{
    int failed = 0;
    while (reader.LineEchoes() && failed <= kDocumentedFailedReads) {
        const ReadOutcome outcome = read();
        EXPECT_FALSE(outcome.Ok) << "done while the port is known to echo";
        EXPECT_EQ(outcome.Error, std::uint32_t(ErrorReadFrame));
        EXPECT_TRUE(outcome.Data.empty()) << "a value came of a failed read";
        ++failed;
    }
    EXPECT_EQ(failed, kDocumentedFailedReads);
    EXPECT_FALSE(reader.LineEchoes());
}

// On a port known to echo, the bytes ahead of the echo of each read of the
// held registers from the first with the function, the station's reply
// right behind the echo: each read of the documented failed reads and one
// more takes the station's values, never others, and the port stays known
// to echo; then a write of one register that the station leaves unanswered
// fails instead of taking its own echo for the confirmation, and the next
// write the station answers is done.
void ExpectEachReadTakesTheReplyBehindTheEcho(SimulatedComPort &port, Reader &reader, std::uint8_t function,
                                              const std::vector<std::uint16_t> &held, const Bytes &ahead)
{
    constexpr std::uint16_t kWritten = 0x20;
    devsim::SimulatedDevice &station = port.Device();
    station.SetRegisters(kFirstRegister, held);
    const Bytes reply = RegisterReply(held, function);
    ASSERT_TRUE(reader.ShowsItsEcho());
    for (int i = 0; i < kDocumentedFailedReads + 1; ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        port.Line().ShapeNextEcho({.Ahead = ahead});
        const ReadOutcome outcome = reader.Read(kFirstRegister, std::uint8_t(held.size()), function);
        EXPECT_TRUE(outcome.Ok) << outcome.Error << ", the bytes that came: " << Hex(outcome.Received);
        EXPECT_EQ(outcome.Data, RegisterData(held));
        EXPECT_EQ(outcome.Taken, reply) << "where the reply lies in what came";
        EXPECT_TRUE(reader.LineEchoes());
    }
    station.InjectFault({devsim::FaultKind::Silence, 0, {}, 1});
    const ReadOutcome unanswered = reader.WriteRegister(kWritten, 0x1234);
    EXPECT_FALSE(unanswered.Ok) << "a write the station did not answer reported done";
    EXPECT_EQ(unanswered.Error, std::uint32_t(ErrorReadFrame));
    EXPECT_TRUE(reader.LineEchoes());
    const ReadOutcome answered = reader.WriteRegister(kWritten, 0x1235);
    EXPECT_TRUE(answered.Ok) << answered.Error << ", the bytes that came: " << Hex(answered.Received);
    EXPECT_EQ(station.Register(kWritten), 0x1235);
    EXPECT_TRUE(reader.LineEchoes());
}

// The host's own connection, or a connected program's through the sharing
// server.
enum class User
{
    Host,
    Connected,
};

const char *NameOf(User user)
{
    return user == User::Host ? "the host's own connection" : "a connected program";
}

// A paced line per speed, at COM n with station 1 on it, shared by a
// server in the test.
class ModbusEchoEvidenceTest : public TempSettingsTest
{
protected:
    struct Cell
    {
        int Port;
        std::int32_t Baud;
    };
    static constexpr Cell kCells[] = {{3, 9600}, {4, 115200}};

    ModbusEchoEvidenceTest()
    {
        for (const Cell &cell : kCells) {
            lines.push_back(std::make_unique<SimulatedComPort>(
                cell.Port, std::initializer_list<devsim::DeviceConfig>{
                               {.Address = 1, .Baud = static_cast<std::uint32_t>(cell.Baud)}}));
            lines.back()->Device().SetRegisters(kFirstRegister, {kHeld[0], kHeld[1]});
            lines.back()->Line().SetPacing(true);
        }
    }

    // A new connection of the user to the cell's port, as a program starts
    // with.
    std::unique_ptr<zvkTConnection> Connection(User user, const Cell &cell) const
    {
        if (user == User::Connected)
            return server.Client(cell.Port);
        auto host = std::make_unique<zvkTCOMConnection>();
        host->SetPortNumber(static_cast<std::uint64_t>(cell.Port));
        return host;
    }

    // Runs body(line, reader, where) for each cell and user, the reader on
    // a new connection held open.
    template <class Body>
    void ForEachReader(Body body)
    {
        for (std::size_t c = 0; c < std::size(kCells) && !HasFatalFailure(); ++c) {
            for (const User user : {User::Host, User::Connected}) {
                const std::unique_ptr<zvkTConnection> connection = Connection(user, kCells[c]);
                Reader reader(*connection, kCells[c].Baud);
                ASSERT_TRUE(reader.Opened());
                body(*lines[c], reader, std::string(NameOf(user)) + ", " + std::to_string(kCells[c].Baud) + " bit/s");
                if (HasFatalFailure())
                    return;
            }
        }
    }

    std::vector<std::unique_ptr<SimulatedComPort>> lines;
    LoopbackPortServer server;
};

} // namespace

// The station answers later than the reply time, so that its late reply
// comes as the next request goes out, and the adapter hands that request's
// echo over with a pause (a USB adapter's tick) inside it: the line brings
// the late reply, the echo's first bytes, the rest of the echo, then the
// station's reply. Six such reads in a row take the station's own values
// (a read held past its wait on a loaded machine fails clearly, 23), never
// the late reply's, and the port stays known to echo; so do those behind a
// late reply cut short (a stretch that starts as the station's reply and
// ends before its length, which cannot hold the copy that follows). Before
// the mend each read failed (23) and counted as a missed echo: after three
// the port was taken for one that does not echo, and the fourth read took
// the late reply's values; behind a late reply cut short each read failed.
TEST_F(ModbusEchoEvidenceTest, AnEchoInPiecesBehindALateReplyIsStillTheEcho)
{
    ASSERT_TRUE(server.Start());
    const Bytes late = RegisterReply(kLate);
    struct Row
    {
        const char *Name;
        Bytes Ahead;
        // The echo's bytes ahead of the pause, and the pause.
        std::size_t PauseAfter;
        std::chrono::milliseconds Pause;
    } rows[] = {
        {"a late reply, the echo's first byte, 16 ms, the rest", late, 1, 16ms},
        {"a late reply, the echo's first three bytes, 16 ms, the rest", late, 3, 16ms},
        // Longer than the pause that ends a burst at 115200 bit/s.
        {"a late reply, the echo's first byte, 30 ms, the rest", late, 1, 30ms},
        // The late reply's start went in the request's purge; the pause
        // longer than the one that ends a burst at either speed.
        {"the rest of a late reply, the echo's first byte, 60 ms, the rest", Bytes(late.begin() + 3, late.end()), 1,
         60ms},
        {"a late reply cut short, the echo's first byte, 16 ms, the rest", Bytes(late.begin(), late.begin() + 5), 1,
         16ms},
        // The echo's last byte a tick of the adapter's timer behind the
        // rest, the station's reply glued to it: behind a late reply the
        // burst ends before that byte, and the next one starts with the
        // echo's carried start and ends it with its first byte.
        {"the echo's first seven bytes, 16 ms, its last byte and the reply", {}, 7, 16ms},
        {"a late reply, the echo's first seven bytes, 16 ms, its last byte and the reply", late, 7, 16ms},
    };
    ForEachReader([&](SimulatedComPort &port, Reader &reader, const std::string &where) {
        devsim::SimulatedLine &line = port.Line();
        line.SetEcho(true);
        for (const Row &row : rows) {
            SCOPED_TRACE(where + ", " + row.Name);
            ASSERT_TRUE(reader.ShowsItsEcho());
            int done = 0;
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE("read " + std::to_string(i + 1));
                devsim::SimulatedLine::EchoShape shape;
                shape.Ahead = row.Ahead;
                shape.PauseAfter = row.PauseAfter;
                shape.SplitPause = row.Pause;
                line.ShapeNextEcho(shape);
                const ReadOutcome outcome = reader.Read();
                EXPECT_NE(outcome.Data, RegisterData(kLate)) << "the late reply taken";
                if (outcome.Ok) {
                    ++done;
                    EXPECT_EQ(outcome.Data, RegisterData(kHeld));
                    EXPECT_EQ(outcome.Taken, RegisterReply(kHeld)) << "where the reply lies in what came";
                } else {
                    EXPECT_EQ(outcome.Error, std::uint32_t(ErrorReadFrame))
                        << "the bytes that came: " << Hex(outcome.Received);
                    EXPECT_TRUE(outcome.Data.empty()) << "a value came of a failed read";
                }
                EXPECT_TRUE(reader.LineEchoes());
            }
            // At least one read takes them; any other fails clearly (a
            // loaded machine may hold a read past its wait).
            EXPECT_GT(done, 0) << "no read took the station's values";
            // The line is clean behind them.
            const ReadOutcome after = reader.Read();
            EXPECT_TRUE(after.Ok) << after.Error;
            EXPECT_EQ(after.Data, RegisterData(kHeld));
        }
    });
}

// An adapter whose echo was switched off, with bytes trailing each of the
// station's replies (none, the idle line's zeros at the turnaround, other
// bytes, the station's address): within the documented three failed reads
// the port is no longer known to echo, and then every read brings what the
// same line brings a connection that never knew it to echo, the station's
// values wherever that takes them.
TEST_F(ModbusEchoEvidenceTest, AnAdapterThatStoppedEchoingIsForgottenWhateverTrailsTheReplies)
{
    ASSERT_TRUE(server.Start());
    struct Trailer
    {
        const char *Name;
        Bytes Trailing;
    };
    const Trailer trailers[] = {
        {"nothing", {}},
        {"00", {0x00}},
        {"00 00", {0x00, 0x00}},
        {"00 00 00", {0x00, 0x00, 0x00}},
        {"FF", {0xFF}},
        {"FF FF 10", {0xFF, 0xFF, 0x10}},
        {"01", {0x01}},
    };
    ForEachReader([&](SimulatedComPort &port, Reader &reader, const std::string &where) {
        devsim::SimulatedLine &line = port.Line();
        devsim::SimulatedDevice &station = port.Device();
        for (const Trailer &trailer : trailers) {
            SCOPED_TRACE(where + ", " + trailer.Name + " behind each reply");
            Bytes reply = RegisterReply(kHeld);
            reply.insert(reply.end(), trailer.Trailing.begin(), trailer.Trailing.end());
            const devsim::Fault trailing{devsim::FaultKind::RawReply, 0, reply, -1};
            // What the plain line brings before the port is known to echo.
            ASSERT_FALSE(reader.LineEchoes());
            station.InjectFault(trailing);
            const ReadOutcome plain = reader.Read();
            station.ClearFaults();
            if (plain.Ok) {
                EXPECT_EQ(Bytes(plain.Data.begin(),
                                plain.Data.begin() + std::ptrdiff_t(std::min<std::size_t>(plain.Data.size(), 5))),
                          RegisterData(kHeld));
            }
            line.SetEcho(true);
            ASSERT_TRUE(reader.ShowsItsEcho());
            line.SetEcho(false);
            station.InjectFault(trailing);
            ExpectForgottenAfterTheDocumentedFailedReads(reader, [&] { return reader.Read(); });
            for (int i = 0; i < 3; ++i) {
                const ReadOutcome outcome = reader.Read();
                EXPECT_EQ(outcome.Ok, plain.Ok) << "read " << i + 1 << " after the port was forgotten";
                EXPECT_EQ(outcome.Error, plain.Error);
                EXPECT_EQ(outcome.Data, plain.Data);
            }
            station.ClearFaults();
        }
    });
}

// An adapter whose echo was switched off, and a read whose registers happen
// to hold the request's own eight bytes: the copy lies inside the station's
// reply and is that reply's data, no echo. Each such read on the port still
// known to echo fails with no value and counts as a missed echo; after the
// documented three the port is no longer known to echo, and then every
// read is done, that one and one of other registers alike. The copy sits
// at the data's start, at an odd byte, and right ahead of the CRC. Before
// the mend each copy counted as an intact echo: the port was never
// forgotten and every read of it failed.
TEST_F(ModbusEchoEvidenceTest, ACopyOfTheRequestInsideTheStationsReplyIsNoEcho)
{
    ASSERT_TRUE(server.Start());
    constexpr std::uint16_t kCopyRegister = 0x40;
    struct Row
    {
        const char *Name;
        std::uint8_t Count;
        // Where the copy starts in the reply's register bytes.
        std::size_t At;
    } rows[] = {
        {"the copy in the reply's first bytes", 4, 0},
        {"the copy from the reply's second byte", 5, 1},
        {"the copy right ahead of the reply's CRC", 6, 4},
    };
    ForEachReader([&](SimulatedComPort &port, Reader &reader, const std::string &where) {
        devsim::SimulatedLine &line = port.Line();
        for (const Row &row : rows) {
            SCOPED_TRACE(where + ", " + row.Name);
            const Bytes request = ReadRequest(kCopyRegister, row.Count);
            Bytes data(2 * std::size_t(row.Count), 0x20);
            ASSERT_LE(row.At + request.size(), data.size());
            std::copy(request.begin(), request.end(), data.begin() + std::ptrdiff_t(row.At));
            std::vector<std::uint16_t> registers;
            for (std::size_t i = 0; i < data.size(); i += 2)
                registers.push_back(std::uint16_t(data[i] << 8 | data[i + 1]));
            port.Device().SetRegisters(kCopyRegister, registers);
            Bytes expected{std::uint8_t(data.size())};
            expected.insert(expected.end(), data.begin(), data.end());

            line.SetEcho(true);
            ASSERT_TRUE(reader.ShowsItsEcho());
            line.SetEcho(false);
            ExpectForgottenAfterTheDocumentedFailedReads(reader,
                                                         [&] { return reader.Read(kCopyRegister, row.Count); });
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE("read " + std::to_string(i + 1) + " after the port was forgotten");
                const ReadOutcome copy = reader.Read(kCopyRegister, row.Count);
                EXPECT_TRUE(copy.Ok) << copy.Error << ", the bytes that came: " << Hex(copy.Received);
                EXPECT_EQ(copy.Data, expected);
                const ReadOutcome other = reader.Read();
                EXPECT_TRUE(other.Ok) << other.Error << ", the bytes that came: " << Hex(other.Received);
                EXPECT_EQ(other.Data, RegisterData(kHeld));
            }
        }
    });
}

// Exchanges on a port known to echo whose bytes neither hold the request's
// copy nor a reply of the station, with the station silent: an echo damaged
// (a bit flipped, its first byte lost, its last bytes lost) may be the echo,
// and tells nothing either way, however many come in a row; the port stays
// known to echo. An exchange in which nothing at all came counts as a missed
// echo, since an echoing adapter hands back every request whether a station
// answers or not: after the documented three the port is no longer known to
// echo. Before the mend every one of these exchanges counted as a missed
// echo.
TEST_F(ModbusEchoEvidenceTest, AnExchangeThatCannotTellTheEchoLeavesThePortAsItWas)
{
    ASSERT_TRUE(server.Start());
    using Damage = devsim::SimulatedLine::EchoDamage;
    struct Row
    {
        const char *Name;
        devsim::SimulatedLine::EchoShape Shape;
        bool Forgotten;
    } rows[] = {
        {"the echo with a bit flipped", {.Ahead = {}, .Damage = Damage::BitFlipped, .FlippedByte = 3}, false},
        {"the echo without its first byte", {.Ahead = {}, .Damage = Damage::FirstByteLost}, false},
        {"the echo without its last two bytes", {.Ahead = {}, .Damage = Damage::LastBytesLost, .CutBytes = 2}, false},
        {"nothing at all", {.Ahead = {}, .Damage = Damage::Lost}, true},
    };
    ForEachReader([&](SimulatedComPort &port, Reader &reader, const std::string &where) {
        port.Line().SetEcho(true);
        for (const Row &row : rows) {
            SCOPED_TRACE(where + ", " + row.Name + ", the station silent");
            ASSERT_TRUE(reader.ShowsItsEcho());
            for (int i = 0; i < kDocumentedFailedReads + 1; ++i) {
                port.Line().ShapeNextEcho(row.Shape);
                port.Device().InjectFault({devsim::FaultKind::Silence, 0, {}, 1});
                const ReadOutcome outcome = reader.Read();
                EXPECT_FALSE(outcome.Ok);
                EXPECT_EQ(outcome.Error, std::uint32_t(ErrorReadFrame));
            }
            EXPECT_EQ(reader.LineEchoes(), !row.Forgotten);
        }
    });
}

// On a port known to echo, bytes that start as the station's reply come
// ahead of an intact echo (its address and function alone, or the first
// five bytes of a late reply to the same read), the station's reply right
// behind the echo. With 0x50F6 in the first register, the echo and the
// reply's first five bytes make a frame of the reply's length whose CRC
// holds: a frame that begins where the copy does holds no copy, which is
// the echo there. Each read takes the station's values, never the late
// ones, and the port stays known to echo; then a write of one register
// that the station leaves unanswered fails instead of taking its own echo
// for the confirmation, and the next write the station answers is done.
// Before the mend every such read failed; with 0x50F6 each counted as a
// missed echo, the port was forgotten at the third, the unanswered write
// was reported done and the answered one failed (25).
TEST_F(ModbusEchoEvidenceTest, ACopyOfTheRequestWhereAFrameOfTheStationWouldStartIsTheEcho)
{
    ASSERT_TRUE(server.Start());
    constexpr std::uint8_t kCount = 4;
    const std::uint16_t late[kCount] = {1080, 1081, 1082, 1083};
    const Bytes lateReply = RegisterReply(late);
    struct Value
    {
        const char *Name;
        std::vector<std::uint16_t> Held;
        bool CrcHolds;
    } values[] = {
        {"0x50F6 in the first register", {0x50F6, 1041, 1042, 1043}, true},
        {"0x0410 in the first register", {0x0410, 1041, 1042, 1043}, false},
    };
    struct Ahead
    {
        const char *Name;
        Bytes Sent;
    } aheads[] = {
        {"the station's address and function ahead", {0x01, 0x03}},
        {"a late reply's first five bytes ahead", Bytes(lateReply.begin(), lateReply.begin() + 5)},
    };
    ForEachReader([&](SimulatedComPort &port, Reader &reader, const std::string &where) {
        port.Line().SetEcho(true);
        for (const Value &value : values) {
            for (const Ahead &ahead : aheads) {
                SCOPED_TRACE(where + ", " + value.Name + ", " + ahead.Name);
                // The echo of the read and the reply's first five bytes.
                Bytes echoAndStart = ReadRequest(kFirstRegister, kCount);
                const Bytes reply = RegisterReply(value.Held);
                echoAndStart.insert(echoAndStart.end(), reply.begin(), reply.begin() + 5);
                ASSERT_EQ(devsim::HasValidCrc(echoAndStart), value.CrcHolds);
                ExpectEachReadTakesTheReplyBehindTheEcho(port, reader, kReadHolding, value.Held, ahead.Sent);
            }
        }
    });
}

// On a port known to echo, bytes that start as the station's reply come
// ahead of an intact echo (its address and function alone, or a late
// reply's first four bytes), the station's reply right behind the echo,
// such that from the first byte ahead the bytes ahead, the echo and the
// reply's first bytes make a frame of the reply's length whose CRC holds.
// Its byte count (the echo's address, or the late reply's own) gives it
// another length: it is no frame of the station, holds no copy, and the
// copy is the echo. The value that makes the CRC hold (a register the
// station holds, or the late reply's byte count and first byte) is the
// one of the 65,536 that does. Reads of holding and input registers: each
// takes the station's values, the port stays known to echo, a write that
// the station leaves unanswered fails and the next answered one is done.
// Before the mend every such read failed, the port was forgotten at the
// third, and the unanswered write was reported done.
TEST_F(ModbusEchoEvidenceTest, AFrameThatHoldsTheCopyHasAByteCountThatFitsItsLength)
{
    ASSERT_TRUE(server.Start());
    enum class Ahead
    {
        // The station's address and function; the value sought is the
        // register whose bytes end the frame as its CRC.
        AddressAndFunction,
        // A late reply's first four bytes; the value sought is its byte
        // count and first data byte.
        LateReplysStart,
    };
    struct Row
    {
        const char *Name;
        std::uint8_t Function;
        std::uint8_t Count;
        Ahead Shape;
    } rows[] = {
        {"function 3, five registers, address and function ahead (0xD2BD in the first register)", kReadHolding, 5,
         Ahead::AddressAndFunction},
        {"function 4, five registers, address and function ahead (0x2546 in the first register)", kReadInput, 5,
         Ahead::AddressAndFunction},
        {"function 3, six registers, address and function ahead", kReadHolding, 6, Ahead::AddressAndFunction},
        {"function 4, seven registers, address and function ahead", kReadInput, 7, Ahead::AddressAndFunction},
        {"function 3, four registers, a late reply's start ahead (01 03 5C 03)", kReadHolding, 4,
         Ahead::LateReplysStart},
        {"function 4, four registers, a late reply's start ahead", kReadInput, 4, Ahead::LateReplysStart},
        {"function 3, five registers, a late reply's start ahead", kReadHolding, 5, Ahead::LateReplysStart},
    };
    struct Staged
    {
        std::string Name;
        std::uint8_t Function;
        std::vector<std::uint16_t> Held;
        Bytes Ahead;
    };
    std::vector<Staged> staged;
    for (const Row &row : rows) {
        Staged stage{row.Name, row.Function, {}, {0x01, row.Function}};
        for (std::uint16_t i = 0; i < row.Count; ++i)
            stage.Held.push_back(std::uint16_t(1040 + i));
        if (row.Shape == Ahead::LateReplysStart)
            stage.Ahead.resize(4);
        const Bytes echo = ReadRequest(kFirstRegister, row.Count, row.Function);
        const std::size_t length = 2 * std::size_t(row.Count) + 5;
        // The bytes ahead, the echo and the reply, up to the reply's length.
        auto frame = [&] {
            Bytes bytes = stage.Ahead;
            bytes.insert(bytes.end(), echo.begin(), echo.end());
            const Bytes reply = RegisterReply(stage.Held, row.Function);
            bytes.insert(bytes.end(), reply.begin(), reply.end());
            bytes.resize(length);
            return bytes;
        };
        bool found = false;
        for (std::uint32_t value = 0; value <= 0xFFFF && !found; ++value) {
            if (row.Shape == Ahead::AddressAndFunction) {
                // The CRC's two bytes are those of register count - 5.
                stage.Held[row.Count - 5u] = std::uint16_t(value);
            } else {
                stage.Ahead[2] = std::uint8_t(value >> 8);
                stage.Ahead[3] = std::uint8_t(value);
            }
            found = devsim::HasValidCrc(frame());
        }
        ASSERT_TRUE(found) << row.Name;
        const Bytes made = frame();
        ASSERT_NE(std::size_t(made[2]) + 5, made.size()) << row.Name << ": its byte count fits its length";
        staged.push_back(std::move(stage));
    }
    ForEachReader([&](SimulatedComPort &port, Reader &reader, const std::string &where) {
        port.Line().SetEcho(true);
        for (const Staged &stage : staged) {
            SCOPED_TRACE(where + ", " + stage.Name);
            ExpectEachReadTakesTheReplyBehindTheEcho(port, reader, stage.Function, stage.Held, stage.Ahead);
        }
    });
}
