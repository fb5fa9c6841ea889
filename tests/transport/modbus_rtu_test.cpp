#include "common/error_ids.h"
#include "devsim/com_registration.h"
#include "devsim/crc.h"
#include "devsim/reply_shaping.h"
#include "platform/pseudo_terminal.h"
#include "support/echoed_requests.h"
#include "support/late_read_watch.h"
#include "support/line_peer.h"
#include "support/replayed_rows.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_crc.h"
#include "transport/modbus_protocol.h"
#include "transport/port_lock_stop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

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

Bytes ReadHolding(std::uint16_t start, std::uint16_t count)
{
    return {0x03, std::uint8_t(start >> 8), std::uint8_t(start), std::uint8_t(count >> 8), std::uint8_t(count)};
}

Bytes WithCrc(Bytes frame)
{
    devsim::AppendCrc(frame);
    return frame;
}

class ModbusRtuTest : public TempSettingsTest
{
protected:
    ModbusRtuTest()
    {
        connection.SetPortNumber(1);
        protocol.SetConnection(&connection);
        protocol.SetAddress(1);
        protocol.SetBaudRate(9600);
        device().SetRegisters(0x10, {0x1234, 0x5678, 0x9ABC});
    }

    devsim::SimulatedDevice &device() { return com1.Device(); }

    // Reads count registers from start with the expected reply length.
    bool Read(std::uint16_t start, std::uint16_t count)
    {
        protocol.AppendPdu(ReadHolding(start, count));
        return protocol.Transaction(1 + 2 * count);
    }

    Bytes ReplyData()
    {
        Bytes data;
        protocol.GetReplyData(data);
        return data;
    }

    std::uint32_t Count(std::uint32_t id) { return protocol.GetTags()->GetCount(id, 0, kTagKindProgram); }

    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 7, .Firmware = 12, .Baud = 9600}}};
    zvkTCOMConnection connection;
    zvkTModbusProtocol protocol;
};

} // namespace

TEST(ModbusCrc, TablesAndKnownFrame)
{
    const Bytes frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(Crc16(frame, 0, 0), 0x840A);
    const std::uint8_t high[] = {0x00, 0xC1, 0x81, 0x40, 0x01, 0xC0, 0x80, 0x41};
    const std::uint8_t low[] = {0x00, 0xC0, 0xC1, 0x01, 0xC3, 0x03, 0x02, 0xC2};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(modbus_crc::kTables.High[i], high[i]);
        EXPECT_EQ(modbus_crc::kTables.Low[i], low[i]);
    }
}

// The table-driven CRC agrees with the simulator's bitwise one.
TEST(ModbusCrc, AgreesWithABitwiseCrc)
{
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Bytes data(random() % 300 + 1);
        for (auto &b : data)
            b = std::uint8_t(random());
        const std::uint16_t reg = devsim::ModbusCrc(data.data(), data.size());
        EXPECT_EQ(Crc16(data, 0, 0), std::uint16_t((reg & 0xFF) << 8 | reg >> 8));
    }
}

TEST_F(ModbusRtuTest, RequestFrameOnTheLine)
{
    protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 0x01});
    ASSERT_TRUE(protocol.Transaction(3));
    const auto frames = com1.Line().ReceivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Frame, (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_EQ(frames[0].Baud, 9600u);
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{0x03, 0x00, 0x00, 0x00, 0x01}}));
    EXPECT_TRUE(protocol.RequestPdu().empty()); // consumed by the exchange
    EXPECT_EQ(protocol.GetReplyAddress(), 1u);
    EXPECT_EQ(Count(StatFramesSent), 1u);
    EXPECT_EQ(Count(StatFramesReceived), 1u);
    EXPECT_EQ(connection.ErrorCount(StatFramesReceived, 0), 1u); // recorded in the connection too
}

TEST_F(ModbusRtuTest, ReadsAndWritesRegisters)
{
    ASSERT_TRUE(Read(0x10, 3));
    EXPECT_EQ(ReplyData(), (Bytes{6, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    Bytes swapped;
    protocol.GetReplyDataSwappedFrom(swapped, 1);
    EXPECT_EQ(swapped, (Bytes{0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}));

    protocol.AppendPdu({0x10, 0x00, 0x20, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD});
    ASSERT_TRUE(protocol.Transaction(4));
    EXPECT_EQ(device().Register(0x20), 0xAABB);
    EXPECT_EQ(device().Register(0x21), 0xCCDD);

    protocol.AppendPdu({0x06, 0x00, 0x22, 0x01, 0x02});
    ASSERT_TRUE(protocol.Transaction(4));
    EXPECT_EQ(device().Register(0x22), 0x0102);
}

// The request engine reads up to 126 registers, one more than the
// standard allows; the reply frame is then 257 bytes long.
TEST_F(ModbusRtuTest, ReadsMoreRegistersThanTheStandardLimit)
{
    std::vector<std::uint16_t> values(126);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint16_t(0x100 + i);
    device().SetRegisters(0x400, values);
    ASSERT_TRUE(Read(0x400, 126));
    const Bytes data = ReplyData();
    ASSERT_EQ(data.size(), 253u);
    EXPECT_EQ(data[0], 252);
    EXPECT_EQ(data[251], 0x01);
    EXPECT_EQ(data[252], 0x7D);
}

TEST_F(ModbusRtuTest, OversizedRequestIsNotSent)
{
    protocol.AppendPdu(Bytes(254, 0x10));
    EXPECT_FALSE(protocol.Transaction(-1));
    EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorFrameTooLarge));
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(com1.Line().ReceivedFrames().empty());
    EXPECT_EQ(protocol.RequestPdu().size(), 254u); // left for the caller
}

// A broadcast is acted on by every device and answered by none; the
// previous exchange's reply must not pass for its reply.
TEST_F(ModbusRtuTest, BroadcastIsWrittenAndNotAnswered)
{
    ASSERT_TRUE(Read(0x10, 1));
    ASSERT_TRUE(protocol.HasReply());
    protocol.SetAddress(0);
    protocol.AppendPdu({0x06, 0x00, 0x30, 0x00, 0x05});
    const auto start = Clock::now();
    EXPECT_TRUE(protocol.Transaction(4));
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(protocol.HasReply());
    EXPECT_FALSE(protocol.HasReplyData());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(device().Register(0x30), 5);
    EXPECT_EQ(com1.Line().RepliesSent(), 1u);
}

TEST_F(ModbusRtuTest, RepliesThatFail)
{
    struct Row
    {
        const char *name;
        Fault fault;
        std::int32_t expected; // reply-data length asked for
        std::uint32_t error;
    } rows[] = {
        {"exception 2", {FaultKind::Exception, 2}, 3, 4002},
        {"exception 4", {FaultKind::Exception, 4}, 3, 4004},
        {"exception 9 (no text)", {FaultKind::Exception, 9}, 3, 4009},
        {"reply from another address", {FaultKind::WrongAddress}, 3, ErrorReplyAddress},
        {"wrong CRC", {FaultKind::WrongCrc}, 3, ErrorCrc},
        {"another function", {FaultKind::WrongFunction}, 3, ErrorReplyFunction},
        {"one byte short", {FaultKind::ShortByOne}, 3, ErrorDataSizeMismatch},
        {"seven data bytes for five", {FaultKind::RawReply, 0, WithCrc({1, 3, 1, 2, 3, 4, 5, 6, 7})}, 5,
         ErrorDataSizeMismatch},
        {"three bytes", {FaultKind::RawReply, 0, {0x01, 0x03, 0x02}}, 3, ErrorNotModbus},
        {"garbage", {FaultKind::RawReply, 0, {0x55, 0x13, 0x77, 0x00, 0x91, 0xEE}}, 3, ErrorCrc},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        device().InjectFaultOnce(row.fault);
        protocol.AppendPdu(ReadHolding(0x10, 1));
        EXPECT_FALSE(protocol.Transaction(row.expected));
        EXPECT_EQ(protocol.LastErrorCode(), row.error);
        EXPECT_TRUE(protocol.RequestPdu().empty());
        EXPECT_FALSE(protocol.StopRequested());
        // The next exchange is not disturbed by what was left on the line.
        ASSERT_TRUE(Read(0x10, 1));
    }
}

// A correct reply followed by one 0xFF: accepted with the FF as one more
// data byte (28); 30 as well when the last two bytes also pass for a CRC.
TEST_F(ModbusRtuTest, TrailingFfAfterTheCrc)
{
    device().InjectFault({FaultKind::TrailingFF, 0, {}, 1});
    ASSERT_TRUE(Read(0x10, 1));
    // The frame is taken without its last two bytes: the FF and the CRC's
    // first byte, which stays in the data.
    const Bytes data = ReplyData();
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 3), (Bytes{2, 0x12, 0x34}));
    EXPECT_EQ(Count(28), 1u);
    EXPECT_EQ(Count(ErrorSuspiciousCrc), 0u);

}

// A valid frame plus FF can never also end in a CRC over all but its last
// two bytes (feeding a CRC its own first byte leaves 00 in the second), so
// the both-readings case does not occur on a good reply. A reply whose own
// CRC ends in FF is the case the rule meets: accepted, noted as 31.
TEST_F(ModbusRtuTest, ReplyWhoseCrcEndsInFf)
{
    Bytes frame;
    for (std::uint32_t v = 0; v < 0x10000; ++v) {
        frame = WithCrc({0x01, 0x03, 0x02, std::uint8_t(v >> 8), std::uint8_t(v)});
        if (frame.back() == 0xFF)
            break;
    }
    ASSERT_EQ(frame.back(), 0xFF);
    device().InjectFault({FaultKind::RawReply, 0, frame, 1});
    ASSERT_TRUE(Read(0x10, 1));
    EXPECT_EQ(ReplyData(), Bytes(frame.begin() + 2, frame.end() - 2));
    EXPECT_EQ(Count(31), 1u);
    EXPECT_EQ(Count(ErrorSuspiciousCrc), 0u);
    EXPECT_EQ(Count(28), 0u);
}

TEST_F(ModbusRtuTest, NoReplyFailsAfterTheResponseTime)
{
    device().InjectFault({FaultKind::Silence, 0, {}, 1});
    const auto start = Clock::now();
    EXPECT_FALSE(Read(0x10, 1));
    const long elapsed = MillisecondsSince(start);
    EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorReadFrame));
    // 8 bytes x 11 ms + 50 ms latency + 2 ms of the connection.
    EXPECT_GE(elapsed, 138);
    EXPECT_LE(elapsed, 2000);
}

TEST_F(ModbusRtuTest, LateAndOnceOnlyDevices)
{
    device().InjectFault({FaultKind::Delay, 60, {}, 1});
    EXPECT_TRUE(Read(0x10, 1)) << "within 8 x 11 + 50 ms";
    device().InjectFault({FaultKind::Delay, 250, {}, 1});
    EXPECT_FALSE(Read(0x10, 1));
    EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorReadFrame));
    std::this_thread::sleep_for(300ms);

    device().InjectFault({FaultKind::AnswerOnceThenSilent});
    EXPECT_TRUE(Read(0x10, 1));
    EXPECT_FALSE(Read(0x10, 1));
    device().ClearFaults();
    EXPECT_TRUE(Read(0x10, 1));
}

TEST_F(ModbusRtuTest, AnyLengthReadsUntilTheLineFallsQuiet)
{
    protocol.AppendPdu({0x2B, 0x0E, 0x01, 0x00});
    ASSERT_TRUE(protocol.Transaction(-1));
    const Bytes data = ReplyData();
    // MEI type, code, conformity, more, next, count, then the objects.
    ASSERT_GE(data.size(), 6u);
    EXPECT_EQ(data[5], 3);
    const Bytes expected{0x0E, 0x01, 0x82, 0x00, 0x00, 0x03, 0x00, 6,   'd', 'e', 'v', 's', 'i',
                         'm',  0x01, 1,    '7',  0x02, 2,    '1',  '2'};
    EXPECT_EQ(data, expected);
    Bytes whole;
    protocol.CopyWholeReply(whole);
    EXPECT_EQ(whole.size(), data.size() + 4);
}

TEST_F(ModbusRtuTest, DiagnosticsAndFileRecords)
{
    device().SetDiagnosticRegister(0xBEEF);
    protocol.AppendPdu({0x08, 0x00, 0x02, 0x00, 0x00});
    ASSERT_TRUE(protocol.Transaction(4));
    EXPECT_EQ(ReplyData(), (Bytes{0x00, 0x02, 0xBE, 0xEF}));

    device().SetFileRecords(4, {0x0102, 0x0304, 0x0506, 0x0708});
    protocol.AppendPdu({0x14, 0x07, 0x06, 0x00, 0x04, 0x00, 0x01, 0x00, 0x02});
    ASSERT_TRUE(protocol.Transaction(7));
    EXPECT_EQ(ReplyData(), (Bytes{0x06, 0x05, 0x06, 0x03, 0x04, 0x05, 0x06}));

    protocol.AppendPdu({0x14, 0x07, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01});
    EXPECT_FALSE(protocol.Transaction(-1));
    EXPECT_EQ(protocol.LastErrorCode(), 4002u);
}

TEST_F(ModbusRtuTest, DeviceAtAnotherSpeedStaysSilent)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 2, .Baud = 19200});
    fast.SetRegister(0, 0x4242);
    protocol.SetAddress(2);
    EXPECT_FALSE(Read(0, 1));
    EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorReadFrame));
    EXPECT_EQ(fast.RequestCount(), 0u);

    protocol.SetBaudRate(19200);
    ASSERT_TRUE(Read(0, 1));
    EXPECT_EQ(ReplyData(), (Bytes{2, 0x42, 0x42}));
    protocol.SetAddress(1);
    EXPECT_FALSE(Read(0x10, 1)) << "device 1 listens at 9600";
}

// A new address or speed is taken after the reply, which still comes from
// the old address at the old speed. Each is opened by its access mode.
TEST_F(ModbusRtuTest, DeviceTakesANewAddressAndSpeedAfterItsReply)
{
    protocol.AppendPdu({0x06, 0x80, 0x10, 0x00, 0x00});
    ASSERT_TRUE(protocol.Transaction(4));
    protocol.AppendPdu({0x06, 0x80, 0x11, 0x00, 0x05});
    ASSERT_TRUE(protocol.Transaction(4));
    EXPECT_EQ(protocol.GetReplyAddress(), 1u);
    EXPECT_FALSE(Read(0x10, 1));
    protocol.SetAddress(5);
    ASSERT_TRUE(Read(0x10, 1));

    protocol.AppendPdu({0x06, 0x80, 0x10, 0x00, 0x01});
    ASSERT_TRUE(protocol.Transaction(4));
    protocol.AppendPdu({0x06, 0x80, 0x12, 0x00, 18}); // 57600
    ASSERT_TRUE(protocol.Transaction(4));
    EXPECT_FALSE(Read(0x10, 1));
    protocol.SetBaudRate(57600);
    EXPECT_TRUE(Read(0x10, 1));
}

TEST_F(ModbusRtuTest, PortLockKeepsTheConnectionOpenAcrossExchanges)
{
    ASSERT_TRUE(protocol.OpenAndKeep(1));
    EXPECT_TRUE(protocol.IsPortLocked());
    ASSERT_TRUE(Read(0x10, 1));
    ASSERT_TRUE(Read(0x11, 1));
    EXPECT_FALSE(connection.Lock(0)) << "still held by the port lock";
    zvkTCOMConnection other;
    other.SetPortNumber(1);
    EXPECT_FALSE(other.OpenPort(1, nullptr)) << "still open";
    EXPECT_TRUE(protocol.CloseKept());
    EXPECT_FALSE(protocol.IsPortLocked());
    EXPECT_TRUE(other.OpenPort(1, nullptr));
}

TEST_F(ModbusRtuTest, ExchangeWaitsForAnotherHolderOfThePort)
{
    ASSERT_TRUE(connection.Lock(0));
    std::thread holder([&] {
        std::this_thread::sleep_for(120ms);
        connection.Unlock();
    });
    const auto start = Clock::now();
    EXPECT_TRUE(Read(0x10, 1));
    EXPECT_GE(MillisecondsSince(start), 100);
    holder.join();
}

TEST_F(ModbusRtuTest, StopRequestAbortsTheExchangeInProgressOnly)
{
    device().InjectFault({FaultKind::Silence, 0, {}, 1});
    std::thread stopper([&] {
        std::this_thread::sleep_for(40ms);
        protocol.RequestStop();
    });
    const auto start = Clock::now();
    EXPECT_FALSE(Read(0x10, 1));
    EXPECT_LT(MillisecondsSince(start), 1000);
    stopper.join();
    EXPECT_EQ(Count(ErrorReadFrame), 0u) << "a stop is no read error";
    EXPECT_TRUE(Read(0x10, 1));
}

TEST_F(ModbusRtuTest, TimingValues)
{
    struct Row
    {
        std::int32_t baud;
        double latency, gap;
        int charTime;
    } rows[] = {{1200, 180, 100, 19}, {2400, 90, 64, 14},  {4800, 80, 56, 12},  {9600, 50, 32, 11},
                {19200, 50, 30, 10},  {38400, 40, 24, 10}, {57600, 40, 22, 10}, {115200, 35, 12, 10},
                {14400, 0, 0, 10}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.baud);
        EXPECT_EQ(protocol.ResponseLatency(row.baud), row.latency);
        EXPECT_EQ(protocol.InterByteGap(row.baud), row.gap);
        EXPECT_EQ(int(protocol.CharTime(row.baud)), row.charTime);
    }
    EXPECT_EQ(protocol.InterFramePause(), 33u);
    EXPECT_EQ(protocol.BroadcastAddress(), 0u);
    EXPECT_EQ(protocol.MinAddress(), 1u);
    EXPECT_EQ(protocol.MaxAddress(), 255u);
}

namespace {

// Voluntary context switches of the calling thread: one per wait that
// sleeps, so a reader that wakes once per character shows one per character.
long WaitsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A device of the test's own on a bare pseudo-terminal: it reads one
// request and sends the reply a character at a time at the pace of the
// given speed, holding the line quiet for a while before one character.
class PausingDevice
{
public:
    PausingDevice(int master, std::uint32_t baud, Bytes reply, std::size_t pauseBefore,
                  std::chrono::milliseconds pause)
        : thread_([=] { Serve(master, baud, reply, pauseBefore, pause); })
    {
    }
    ~PausingDevice() { thread_.join(); }

private:
    static void Serve(int master, std::uint32_t baud, const Bytes &reply, std::size_t pauseBefore,
                      std::chrono::milliseconds pause)
    {
        (void)ReadRequestBytes(master, 8, Clock::now() + 20s); // answers even a request cut short
        auto due = Clock::now();
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (i == pauseBefore)
                due += pause;
            due += devsim::CharacterTime(baud);
            std::this_thread::sleep_until(due);
            if (::write(master, &reply[i], 1) != 1)
                return;
        }
    }

    std::thread thread_;
};

class ModbusRtuFastLineTest : public TempSettingsTest
{
protected:
    ModbusRtuFastLineTest()
    {
        protocol.SetConnection(&connection);
        protocol.SetAddress(1);
        protocol.SetBaudRate(115200);
        protocol.SetParityMode(3);
    }

    // Makes the connection port 2 on a bare pseudo-terminal, whose master
    // end the test plays itself.
    bool OnBareTerminal()
    {
        if (!terminal.Open())
            return false;
        devsim::RegisterComPort(settings.SettingsPath(), 2, terminal.SlavePath());
        connection.SetPortNumber(2);
        return true;
    }

    platform::PseudoTerminal terminal;
    // Numbered once its line is registered.
    zvkTCOMConnection connection;
    zvkTModbusProtocol protocol;
};

} // namespace

// Inside a reply of known length a pause of one character time plus the
// inter-byte gap ends the frame, and a shorter one does not, however the
// port collects the characters. At 1200 bit/s that silence is 119 ms, so
// the short pause (40 ms, more than one of the reader's waits) stays well
// inside it even when the device's thread wakes up late, and the long one
// (400 ms) well outside.
TEST_F(ModbusRtuFastLineTest, PauseInsideAReply)
{
    ASSERT_TRUE(OnBareTerminal());
    constexpr std::uint32_t kBaud = 1200;
    protocol.SetBaudRate(kBaud);
    ASSERT_EQ(static_cast<int>(protocol.CharTime(kBaud)) + protocol.InterByteGap(kBaud), 119.0);
    Bytes reply{0x01, 0x03, 20};
    for (std::uint8_t i = 0; i < 20; ++i)
        reply.push_back(i);
    devsim::AppendCrc(reply);

    struct Row
    {
        const char *name;
        std::chrono::milliseconds pause;
        bool accepted;
    } rows[] = {
        {"no pause", 0ms, true},
        {"a pause shorter than the gap", 40ms, true},
        {"a pause longer than the gap cuts the frame", 400ms, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        bool ok = false;
        long elapsed = 0;
        {
            PausingDevice device(terminal.Master(), kBaud, reply, 12, row.pause);
            protocol.AppendPdu(ReadHolding(0, 10));
            const auto start = Clock::now();
            ok = protocol.Transaction(21);
            elapsed = MillisecondsSince(start);
        }
        EXPECT_EQ(ok, row.accepted);
        // A frame cut by the pause is refused by its CRC: had the reading
        // gone on to the rest, the frame would be whole and its CRC good.
        EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(row.accepted ? StatFramesReceived : ErrorCrc));
        // Only against a hang: the exchange takes about 0.6 s at this speed.
        EXPECT_LT(elapsed, 10000);
        if (ok) {
            Bytes data;
            protocol.GetReplyData(data);
            EXPECT_EQ(data, Bytes(reply.begin() + 2, reply.end() - 2));
        }
    }
}

namespace {

// A station of the test's own on a bare pseudo-terminal that tells frames
// apart as a device does, only by the silence between them (three and a
// half characters at its speed): it keeps each frame with the silence that
// came before it, and answers a read of one holding register at address 1
// whose CRC holds. It ends once it heard two frames, or at its deadline.
// A pseudo-terminal keeps no time of its own: when this thread did not run
// while two frames came (a busy machine), it reads them at once and cannot
// tell the silence between them. It then keeps both, the second with that
// silence unobserved, rather than one frame the program never sent.
class SilenceTimingStation
{
public:
    struct Heard
    {
        Bytes Frame;
        std::chrono::microseconds SilenceBefore;
        bool SilenceObserved = true;
    };

    SilenceTimingStation(int master, std::uint32_t baud) : thread_([this, master, baud] { Serve(master, baud); }) {}
    ~SilenceTimingStation()
    {
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<Heard> Frames()
    {
        if (thread_.joinable())
            thread_.join();
        return heard_;
    }

private:
    void Serve(int master, std::uint32_t baud)
    {
        const auto gap = devsim::CharacterTime(baud) * 7 / 2;
        const auto deadline = Clock::now() + 5s;
        Bytes frame;
        Clock::time_point lastByte = Clock::now();
        Clock::duration silence{};
        while (heard_.size() < 2 && Clock::now() < deadline) {
            const auto quiet = Clock::now() - lastByte;
            if (!frame.empty() && quiet >= gap) {
                const auto before = std::chrono::duration_cast<std::chrono::microseconds>(silence);
                // Two whole frames of a request's length read at once.
                const bool two = frame.size() == 16 && devsim::HasValidCrc(Bytes(frame.begin(), frame.begin() + 8)) &&
                                 devsim::HasValidCrc(Bytes(frame.begin() + 8, frame.end()));
                if (two) {
                    heard_.push_back({Bytes(frame.begin(), frame.begin() + 8), before});
                    frame.erase(frame.begin(), frame.begin() + 8);
                    heard_.push_back({frame, {}, false});
                } else {
                    heard_.push_back({frame, before});
                }
                if (frame.size() == 8 && frame[0] == 1 && frame[1] == 0x03 && devsim::HasValidCrc(frame)) {
                    const Bytes reply = WithCrc({0x01, 0x03, 0x02, 0x12, 0x34});
                    if (::write(master, reply.data(), reply.size()) != ssize_t(reply.size()))
                        return;
                }
                frame.clear();
                continue;
            }
            const auto wait = frame.empty() ? 20ms : std::chrono::ceil<std::chrono::milliseconds>(gap - quiet);
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0)
                continue;
            if ((p.revents & POLLIN) == 0) {
                // The program closed its end between two exchanges.
                std::this_thread::sleep_for(1ms);
                continue;
            }
            std::uint8_t chunk[64];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            if (frame.empty())
                silence = Clock::now() - lastByte;
            frame.insert(frame.end(), chunk, chunk + n);
            lastByte = Clock::now();
        }
        if (!frame.empty())
            heard_.push_back({frame, std::chrono::duration_cast<std::chrono::microseconds>(silence)});
    }

    std::vector<Heard> heard_;
    std::thread thread_;
};

} // namespace

// A broadcast is answered by no device, so nothing paces the next request:
// the line must stay silent after it long enough for a device to end the
// broadcast's frame before the next begins, or the device hears one frame
// with a wrong CRC and acts on neither. On the port kept open and on one
// opened for each exchange (whose open purges the port).
TEST_F(ModbusRtuFastLineTest, TheLineFallsSilentAfterABroadcast)
{
    ASSERT_TRUE(OnBareTerminal());
    const Bytes broadcast = WithCrc({0x00, 0x06, 0x00, 0x30, 0x00, 0x05});
    const Bytes read = WithCrc({0x01, 0x03, 0x00, 0x10, 0x00, 0x01});
    struct Row
    {
        std::uint32_t baud;
        bool kept;
    } rows[] = {{9600, true}, {9600, false}, {19200, true}, {19200, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.baud) + (row.kept ? " bit/s, port kept open" : " bit/s, opened each time"));
        protocol.SetBaudRate(std::int32_t(row.baud));
        if (row.kept) {
            ASSERT_TRUE(protocol.OpenAndKeep(1));
        }
        // Tried again, a few times at most, only where the station could
        // not watch the silence: a program that leaves none fails every try.
        // A station that did not run in time may also answer the read too
        // late: only the last try's outcome counts.
        std::vector<SilenceTimingStation::Heard> heard;
        bool broadcastSent = false;
        bool readAnswered = false;
        std::uint32_t readError = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            SilenceTimingStation station(terminal.Master(), row.baud);
            protocol.SetAddress(0);
            protocol.ClearPdu();
            protocol.AppendPdu({0x06, 0x00, 0x30, 0x00, 0x05});
            broadcastSent = protocol.Transaction(4);
            protocol.SetAddress(1);
            protocol.ClearPdu(); // as the device layer starts every request
            protocol.AppendPdu(ReadHolding(0x10, 1));
            readAnswered = protocol.Transaction(3);
            readError = protocol.LastErrorCode();
            heard = station.Frames();
            if (heard.size() != 2 || heard[1].SilenceObserved)
                break;
        }
        if (row.kept)
            protocol.CloseKept();
        EXPECT_TRUE(broadcastSent);
        EXPECT_TRUE(readAnswered) << readError;
        EXPECT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard.empty() ? Bytes{} : heard[0].Frame);
        if (heard.size() == 2) {
            EXPECT_EQ(heard[0].Frame, broadcast);
            EXPECT_EQ(heard[1].Frame, read);
            EXPECT_TRUE(heard[1].SilenceObserved) << "the read came with the broadcast in every try";
            const auto least =
                std::chrono::duration_cast<std::chrono::microseconds>(devsim::CharacterTime(row.baud) * 7 / 2);
            EXPECT_GE(heard[1].SilenceBefore, least);
        }
    }
}

// The rest of a reply of known length is left to collect on the port
// rather than taken with one wake-up of the reader per character.
TEST_F(ModbusRtuFastLineTest, LongReplyWithoutAWakeUpPerCharacter)
{
    SimulatedComPort com2{2, {{.Address = 1, .Baud = 115200}}};
    com2.Line().SetPacing(true);
    std::vector<std::uint16_t> values(125);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint16_t(0x200 + i);
    com2.Device().SetRegisters(0, values);
    connection.SetPortNumber(2);
    ASSERT_TRUE(protocol.OpenAndKeep(1));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        protocol.AppendPdu(ReadHolding(0, 125));
        const long before = WaitsOfThisThread();
        ASSERT_TRUE(protocol.Transaction(1 + 2 * 125));
        const long waits = WaitsOfThisThread() - before;
        Bytes data;
        protocol.GetReplyData(data);
        ASSERT_EQ(data.size(), 251u);
        EXPECT_EQ(data[1], 0x02);
        EXPECT_EQ(data[250], 0x7C);
        // 255 characters take 24 ms on the line.
        EXPECT_LT(waits, 255 / 4);
    }
    protocol.CloseKept();
}

// A read reply's byte count must be the one its request asks for; only a
// reply whose count is right may carry one byte more (28).
TEST_F(ModbusRtuTest, ByteCountOfAReadReply)
{
    device().SetRegisters(2000, {2000, 2001, 2002});
    for (std::uint16_t coil = 0; coil < 10; ++coil)
        device().SetCoil(coil, coil % 3 == 0);
    const Bytes registers{0x03, 0x07, 0xD0, 0x00, 0x03};
    const Bytes coils{0x01, 0x00, 0x00, 0x00, 0x0A};
    struct Row
    {
        const char *name;
        Bytes request;
        std::int32_t expected;
        Fault fault;
        bool ok;
        std::uint32_t error;
    } rows[] = {
        {"registers: 2N+1 with the surplus byte in front", registers, 7,
         {FaultKind::SurplusByteInFront, 0x55}, false, ErrorDataSizeMismatch},
        {"registers: count 2N+2 over 2N data bytes", registers, 7, {FaultKind::ByteCountOff, 2}, false,
         ErrorDataSizeMismatch},
        {"registers: count 2N-2 over 2N data bytes", registers, 7, {FaultKind::ByteCountOff, -2}, false,
         ErrorDataSizeMismatch},
        {"coils: count one more with the surplus byte in front", coils, 3,
         {FaultKind::SurplusByteInFront, 0x55}, false, ErrorDataSizeMismatch},
        {"coils: count one more over ceil(N/8) data bytes", coils, 3, {FaultKind::ByteCountOff, 1}, false,
         ErrorDataSizeMismatch},
        {"registers: count 2N and a trailing byte", registers, 7, {FaultKind::LongByOne}, true, 28},
        {"coils: count ceil(N/8) and a trailing byte", coils, 3, {FaultKind::LongByOne}, true, 28},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        device().InjectFaultOnce(row.fault);
        protocol.ClearTags();
        protocol.AppendPdu(row.request);
        EXPECT_EQ(protocol.Transaction(row.expected), row.ok);
        EXPECT_EQ(Count(row.error), 1u);
        if (row.ok) {
            const Bytes data = ReplyData();
            ASSERT_GE(data.size(), std::size_t(row.expected));
            const Bytes wanted = row.request[0] == 0x03 ? Bytes{6, 0x07, 0xD0, 0x07, 0xD1, 0x07, 0xD2}
                                                        : Bytes{2, 0b0100'1001, 0b0000'0010};
            EXPECT_EQ(Bytes(data.begin(), data.begin() + row.expected), wanted);
        }
    }
}

// A device that answers after the time-out: its reply must not be read as
// the answer to the next request, which gets its own.
TEST_F(ModbusRtuTest, LateReplyNeverAnswersTheNextRequest)
{
    // 8 bytes x 11 ms + 50 ms: the program gives up after about 140 ms.
    for (const int delay : {160, 200}) {
        SCOPED_TRACE(delay);
        device().ClearFaults();
        device().InjectFault({FaultKind::Delay, delay, {}, 1});
        EXPECT_FALSE(Read(0x10, 1));
        EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorReadFrame));
        EXPECT_TRUE(Read(0x12, 1)) << protocol.LastErrorCode();
        EXPECT_EQ(ReplyData(), (Bytes{2, 0x9A, 0xBC}));
        EXPECT_TRUE(Read(0x11, 1)) << protocol.LastErrorCode();
        EXPECT_EQ(ReplyData(), (Bytes{2, 0x56, 0x78}));
    }
}

// A stop that ends the wait for the port lock ends that open only: the next
// exchange on the protocol goes out.
TEST_F(ModbusRtuTest, StopThatEndedAnOpenUnderThePortLockIsCleared)
{
    StopAnOpenWaitingForThePortLock(connection, protocol);
    EXPECT_TRUE(Read(0x10, 1));
    EXPECT_EQ(ReplyData(), (Bytes{2, 0x12, 0x34}));
}

// A station that answers after the wait, asked just before another where
// nothing drains the line in between (as a search does before it asks over
// another protocol): its reply comes while the next station is asked,
// before, against or after that station's own reply. The next station's
// reply is taken whatever came with it, and the line is left clean.
TEST_F(ModbusRtuTest, ALateReplyOfAnotherStationIsPassedOver)
{
    com1.Line().SetPacing(true);
    devsim::SimulatedDevice &late = com1.Line().AddDevice({.Address = 2, .DeviceCode = 7, .Baud = 9600});
    late.SetRegisters(0x10, {0x1610, 0x6801});
    LateReadWatch<zvkTCOMConnection> watched;
    watched.SetPortNumber(1);
    protocol.SetConnection(&watched);
    protocol.SetLateReply(zvkTProtocol::LateReply::LeaveToNextRequest);
    struct Reads
    {
        bool LateTaken = false;
        bool First = false;
        std::uint32_t FirstError = 0;
        Bytes FirstData;
        bool Second = false;
        std::uint32_t SecondError = 0;
        Bytes SecondData;
    };
    // 8 bytes x 11 ms + 50 ms: the program gives up after about 140 ms and
    // asks station 1 at once. The station counts the delay from the end of
    // the request's 9 ms on the line: its late reply comes at least 10 ms
    // after the program gave up.
    for (const int delay : {140, 145, 150, 160, 170, 185}) {
        SCOPED_TRACE(delay);
        Reads reads;
        // Only a read of station 2 that the loaded machine woke more than
        // 5 ms past its own time-out can take the late reply as in time.
        PlayUntilTheMachineKeepsTheRow([&] {
            late.InjectFault({FaultKind::LateReply, delay, {}, 1});
            protocol.SetAddress(2);
            (void)watched.TakeLongestLateRead();
            reads.LateTaken = Read(0x10, 2);
            const bool wokenLate = watched.TakeLongestLateRead() > 5ms;
            protocol.SetAddress(1);
            reads.First = Read(0x11, 1);
            reads.FirstError = protocol.LastErrorCode();
            reads.FirstData = ReplyData();
            std::this_thread::sleep_for(100ms);
            reads.Second = Read(0x12, 1);
            reads.SecondError = protocol.LastErrorCode();
            reads.SecondData = ReplyData();
            if (wokenLate)
                std::this_thread::sleep_for(100ms);
            return !wokenLate;
        });
        EXPECT_FALSE(reads.LateTaken);
        EXPECT_TRUE(reads.First) << reads.FirstError;
        EXPECT_EQ(reads.FirstData, (Bytes{2, 0x56, 0x78}));
        EXPECT_TRUE(reads.Second) << reads.SecondError;
        EXPECT_EQ(reads.SecondData, (Bytes{2, 0x9A, 0xBC}));
    }
}

// A station that answers in order, every other read after its wait: once
// the program gave up on it and drained the line, it asks the next read, and
// the station's late reply and its reply to that read come back to back in
// one burst. Both have the shape of the answer and nothing tells which is
// which, so that read fails; no read ever returns the values of another.
// Nor does it when the real reply behind the late one is damaged: a wrong
// CRC, cut short, a bit flipped, or a pause inside it that the burst ends
// at (a pause a reply alone on the line keeps whole); then the late reply
// is the one stretch whose CRC holds. A late reply of another shape (to a
// read of 3 registers or of 1) cannot be the reply to a read of 2: that
// reply is taken behind it whole, also behind the adapter's echo of the
// request, and fails damaged as above.
// The line is not paced: the simulator would take the next request's line
// time only once the late reply is out, a pause that a station which heard
// the request long before does not make.
TEST_F(ModbusRtuTest, ALateReplyOfTheSameStationNeverAnswersTheNextRead)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    constexpr std::uint16_t kFirst = 0x100;
    std::vector<std::uint16_t> values(256);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::uint16_t(0xA000 + 0x101 * i);
    device().SetRegisters(kFirst, values);
    fast.SetRegisters(kFirst, values);
    auto valuesAt = [&](std::uint16_t start) {
        const std::uint16_t first = values[start - kFirst], second = values[start - kFirst + 1];
        return Bytes{4, std::uint8_t(first >> 8), std::uint8_t(first), std::uint8_t(second >> 8), std::uint8_t(second)};
    };
    enum class Damage { None, WrongCrc, Cut, FlippedBit, Pause };
    // How the station's reply to the read after the late one goes out.
    auto damaged = [&](Damage damage, std::uint16_t start, int pauseMs) -> std::optional<Fault> {
        Bytes reply = valuesAt(start);
        reply.insert(reply.begin(), {0x01, 0x03});
        devsim::AppendCrc(reply);
        switch (damage) {
        case Damage::None: return std::nullopt;
        case Damage::WrongCrc: return Fault{FaultKind::WrongCrc, 0, {}, 1};
        case Damage::Cut: reply.resize(6); return Fault{FaultKind::RawReply, 0, reply, 1};
        case Damage::FlippedBit: reply[4] ^= 0x08; return Fault{FaultKind::RawReply, 0, reply, 1};
        case Damage::Pause: return Fault{FaultKind::PauseInReply, pauseMs, {}, 1};
        }
        return std::nullopt;
    };
    struct Row
    {
        std::int32_t baud;
        devsim::SimulatedDevice *station;
        // The program gives up after 138 ms at 9600 (115 ms at 115200) and
        // drains as long again: these replies come while it waits for the
        // next one.
        std::vector<int> delays;
        Damage damage;
        // After the fourth byte: longer than the one character the receive
        // watches for a trailing byte (11 ms at 9600, 10 ms at 115200),
        // shorter than the gap that ends a reply alone (43 ms, 22 ms).
        int pauseMs = 0;
        // Registers the late read asked for.
        std::uint16_t lateCount = 2;
        // The adapter hands the request back ahead of what comes.
        bool echo = false;
    } rows[] = {
        {9600, &device(), {280, 310, 340, 370}, Damage::None},
        {115200, &fast, {240, 260, 280, 300}, Damage::None},
        {9600, &device(), {300, 350}, Damage::WrongCrc},
        {9600, &device(), {300, 350}, Damage::Cut},
        {9600, &device(), {300, 350}, Damage::FlippedBit},
        {115200, &fast, {260, 290}, Damage::WrongCrc},
        {9600, &device(), {300, 340, 380}, Damage::Pause, 25},
        {115200, &fast, {260, 280, 300}, Damage::Pause, 16},
        {9600, &device(), {300}, Damage::None, 0, 2, true},
        {115200, &fast, {260}, Damage::None, 0, 2, true},
        {9600, &device(), {280, 340}, Damage::None, 0, 3},
        {9600, &device(), {310}, Damage::None, 0, 1},
        {115200, &fast, {260}, Damage::None, 0, 3},
        {115200, &fast, {240, 280}, Damage::None, 0, 1},
        {9600, &device(), {300}, Damage::None, 0, 3, true},
        {115200, &fast, {260}, Damage::None, 0, 1, true},
        {9600, &device(), {300}, Damage::WrongCrc, 0, 3},
        {9600, &device(), {300}, Damage::Cut, 0, 1},
        {115200, &fast, {260}, Damage::FlippedBit, 0, 3},
        {9600, &device(), {300}, Damage::Cut, 0, 3, true},
        {9600, &device(), {340}, Damage::Pause, 25, 3},
        {115200, &fast, {280}, Damage::Pause, 16, 1},
    };
    // Whether the line echoes is a fact of the port's device, learnt once an
    // echoed reply comes: the rows without echo go first.
    std::vector<const Row *> ordered;
    for (const bool echo : {false, true})
        for (const Row &row : rows)
            if (row.echo == echo)
                ordered.push_back(&row);
    std::uint16_t start = kFirst;
    for (const Row *const each : ordered) {
        const Row &row = *each;
        protocol.SetBaudRate(row.baud);
        com1.Line().SetEcho(row.echo);
        for (const int delay : row.delays) {
            const char *const damages[] = {"whole", "wrong CRC", "cut short", "a bit flipped", "paused"};
            SCOPED_TRACE(std::to_string(row.baud) + " bit/s, " + std::to_string(delay) + " ms late, of " +
                         std::to_string(row.lateCount) + " registers" + (row.echo ? ", echoed" : "") +
                         ", the real reply " + damages[int(row.damage)]);
            const std::uint16_t next = start + 2;
            row.station->InjectFault({FaultKind::Delay, delay, {}, 1});
            if (const auto fault = damaged(row.damage, next, row.pauseMs))
                row.station->InjectFault(*fault);
            EXPECT_FALSE(Read(start, row.lateCount));
            const bool otherShape = row.lateCount != 2;
            if (Read(next, 2)) {
                EXPECT_EQ(ReplyData(), valuesAt(next)) << "the values of another read";
            } else if (otherShape && row.damage == Damage::None) {
                // On a loaded machine the late reply may come in a burst of
                // its own, and its byte count refuses it; what must never
                // happen is that it makes the real reply behind it count as
                // a second claim.
                EXPECT_EQ(protocol.LastErrorCode(), ErrorDataSizeMismatch)
                    << "no reply taken behind one of another shape";
            } else {
                EXPECT_TRUE(protocol.LastErrorCode() == ErrorCrc || protocol.LastErrorCode() == ErrorReadFrame)
                    << protocol.LastErrorCode();
            }
            // Whatever the read before left, the line is clean for the next.
            const std::uint16_t after = start + 4;
            EXPECT_TRUE(Read(after, 2)) << protocol.LastErrorCode();
            EXPECT_EQ(ReplyData(), valuesAt(after));
            start += 6;
        }
    }
}

namespace {

// A random reply to the request whose CRC ends in 0x00, which a CRC check
// alone also finds one byte earlier.
struct ReplyCase
{
    Bytes Request;
    Bytes Reply;
};

ReplyCase RandomReplyEndingInZero(std::mt19937 &random, std::uint8_t function)
{
    auto byte = [&] { return std::uint8_t(random()); };
    for (;;) {
        ReplyCase c;
        switch (function) {
        case 1:
        case 2:
        case 3:
        case 4: {
            const bool bits = function <= 2;
            const auto quantity = std::uint8_t(random() % (bits ? 80 : 20) + 1);
            c.Request = {function, 0x00, byte(), 0x00, quantity};
            const auto count = std::uint8_t(bits ? (quantity + 7) / 8 : 2 * quantity);
            c.Reply = {1, function, count};
            for (int i = 0; i < count; ++i)
                c.Reply.push_back(byte());
            break;
        }
        case 6:
        case 16:
            c.Request = function == 6 ? Bytes{6, byte(), byte(), byte(), byte()}
                                      : Bytes{16, byte(), byte(), 0x00, 0x01, 0x02, byte(), byte()};
            c.Reply = {1, function, c.Request[1], c.Request[2], c.Request[3], c.Request[4]};
            break;
        case 0x80: {
            // Of each function's exception replies one code has a CRC that
            // ends in 0x00.
            const std::uint8_t functions[] = {1, 2, 3, 4, 5, 6, 15, 16};
            const std::uint8_t asked = functions[random() % std::size(functions)];
            c.Request = {asked, 0x00, byte(), 0x00, 0x01};
            c.Reply = {1, std::uint8_t(asked | 0x80), byte()};
            break;
        }
        default: // functions whose reply length nothing in it gives
            c.Request = {function, 0x0E, 0x01, 0x00};
            c.Reply = {1, function};
            for (std::uint32_t i = random() % 30 + 1; i > 0; --i)
                c.Reply.push_back(byte());
            break;
        }
        devsim::AppendCrc(c.Reply);
        if (c.Reply.back() == 0x00)
            return c;
    }
}

} // namespace

// With no expected length, a reply whose CRC ends in 0x00 is taken whole,
// alone on the line and after another station's frame in the same burst,
// for every kind of reply length: a byte count, a fixed length, an
// exception and a length nothing in the reply gives.
TEST_F(ModbusRtuTest, AReplyOfAnyLengthWhoseCrcEndsInZeroIsTakenWhole)
{
    com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    protocol.SetBaudRate(115200);
    ASSERT_TRUE(protocol.OpenAndKeep(1));
    std::mt19937 random(2024);
    // 0x80: an exception reply.
    const std::uint8_t functions[] = {1, 2, 3, 4, 6, 16, 0x80, 0x2B, 0x11};
    for (int round = 0; round < 45; ++round) {
        const std::uint8_t function = functions[round % std::size(functions)];
        const ReplyCase c = RandomReplyEndingInZero(random, function);
        Bytes otherStation = WithCrc({2, 3, 4, std::uint8_t(random()), std::uint8_t(random()), 0x00, 0x00});
        for (const bool afterAnother : {false, true}) {
            SCOPED_TRACE(::testing::PrintToString(c.Reply) + (afterAnother ? " after another station's" : " alone"));
            Bytes wire = afterAnother ? otherStation : Bytes{};
            wire.insert(wire.end(), c.Reply.begin(), c.Reply.end());
            com1.Line().Device(1).InjectFault({FaultKind::RawReply, 0, wire, 1});
            protocol.AppendPdu(c.Request);
            const bool exception = (function & 0x80) != 0;
            EXPECT_EQ(protocol.Transaction(-1), !exception) << protocol.LastErrorCode();
            if (exception) {
                EXPECT_EQ(protocol.LastErrorCode(), 4000u + c.Reply[2]);
            }
            Bytes whole;
            protocol.CopyWholeReply(whole);
            EXPECT_EQ(whole, c.Reply);
            EXPECT_EQ(protocol.ReceivedBytes(), wire);
        }
    }
    protocol.CloseKept();
}

// An adapter without echo suppression hands the request back ahead of every
// reply: the reply behind it is taken with its values, an exception with its
// code, at both speeds, also from a station slow enough to answer after the
// pause that ends a burst (the echo then comes alone). A reply that is a
// copy of the request (a write of one coil or register) is the second copy:
// the line showed it echoes at the first read. The reply behind the echo
// damaged or cut short fails the exchange, and the line is clean for the
// next read; one with a pause inside is kept whole, as alone on the line (the pause
// that ends a burst counts from the reply's start, not the echo's).
TEST_F(ModbusRtuTest, AReplyIsTakenBehindTheEchoOfItsRequest)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    PrepareEchoedStation(device());
    PrepareEchoedStation(fast);
    com1.Line().SetEcho(true);
    struct Speed
    {
        std::int32_t baud;
        devsim::SimulatedDevice *station;
        // Longer than the pause that ends a burst (43 ms, 22 ms), within
        // the wait for a reply's first byte (138 ms, 115 ms).
        int slowMs;
        // Longer than the one character watched for behind a burst of a
        // whole reply's length (11 ms, 10 ms), shorter than the pause that
        // ends a burst.
        int pauseMs;
    } speeds[] = {{9600, &device(), 70, 25}, {115200, &fast, 50, 16}};
    for (const Speed &speed : speeds) {
        protocol.SetBaudRate(speed.baud);
        for (const EchoedRequest &row : EchoedRequests()) {
            for (const bool slow : {false, true}) {
                SCOPED_TRACE(std::string(row.Name) + " at " + std::to_string(speed.baud) +
                             (slow ? " bit/s, a slow station" : " bit/s"));
                if (slow)
                    speed.station->InjectFault({FaultKind::Delay, speed.slowMs, {}, 1});
                protocol.AppendPdu(row.Pdu);
                EXPECT_EQ(protocol.Transaction(row.Expected), row.Error == 0) << protocol.LastErrorCode();
                if (row.Error != 0) {
                    EXPECT_EQ(protocol.LastErrorCode(), row.Error);
                }
                Bytes request;
                protocol.CopyWholeRequest(request);
                const Bytes &received = protocol.ReceivedBytes();
                ASSERT_GE(received.size(), request.size());
                EXPECT_EQ(Bytes(received.begin(), received.begin() + std::ptrdiff_t(request.size())), request)
                    << "the echo";
                if (!row.Reply.empty()) {
                    Bytes whole;
                    protocol.CopyWholeReply(whole);
                    EXPECT_EQ(whole, row.Reply);
                    const auto taken = protocol.TakenReply();
                    EXPECT_TRUE(taken.has_value());
                    if (taken) {
                        EXPECT_EQ(taken->Offset, request.size());
                    }
                }
            }
        }
        Bytes good = WithCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78});
        Bytes cut(good.begin(), good.begin() + 5);
        const struct
        {
            const char *name;
            Fault fault;
            bool taken;
        } damages[] = {{"with a wrong CRC", {FaultKind::WrongCrc, 0, {}, 1}, false},
                       {"cut short", {FaultKind::RawReply, 0, cut, 1}, false},
                       {"paused inside", {FaultKind::PauseInReply, speed.pauseMs, {}, 1}, true}};
        const auto gap = LongestPauseWaitedOut(protocol, speed.baud);
        for (const auto &[name, damage, taken] : damages) {
            SCOPED_TRACE(std::to_string(speed.baud) + " bit/s, the reply behind the echo " + name);
            bool read = false;
            std::uint32_t error = 0;
            Bytes data;
            // A reply whose pause the line, woken late, made longer than a
            // read waits out.
            PlayUntilTheMachineKeepsTheRow([&] {
                (void)com1.Line().TakePauses();
                speed.station->InjectFault(damage);
                read = Read(0x10, 2);
                error = protocol.LastErrorCode();
                data = ReplyData();
                if (TheLineKeptTheRow(com1.Line(), gap))
                    return true;
                // The rest of the reply the read gave up on ends before the
                // line is read again.
                std::this_thread::sleep_for(100ms);
                return false;
            });
            EXPECT_EQ(read, taken) << error;
            if (taken) {
                EXPECT_EQ(data, (Bytes{4, 0x12, 0x34, 0x56, 0x78}));
            } else {
                EXPECT_EQ(error, std::uint32_t(ErrorCrc));
            }
            EXPECT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
            EXPECT_EQ(ReplyData(), (Bytes{4, 0x12, 0x34, 0x56, 0x78}));
        }
    }
}

// What plays a row again: a pause the line made past what a read waits out
// (22 ms at 115200 bit/s) where the row shaped it within, or where the
// speed alone made it (between two paced characters); never a pause the
// row itself is made of, however much longer the line made it. Before the
// mend a row made of a 30 ms pause was played five times on an idle line.
TEST(ReplayedRows, ARowIsPlayedAgainOnlyForAPauseMadePastItsDesign)
{
    using devsim::SimulatedLine;
    constexpr auto kWaitedOut = 22ms;
    const struct
    {
        const char *name;
        std::vector<SimulatedLine::Pause> pauses;
        bool kept;
    } rows[] = {
        {"no pause", {}, true},
        {"characters on time", {{87us, 150us}}, true},
        {"a 30 ms pause the row is made of", {{87us, 150us}, {30ms, 31ms}}, true},
        {"the same pause made 60 ms long", {{87us, 150us}, {30ms, 60ms}}, true},
        {"a 16 ms pause made 21 ms long", {{16ms, 21ms}}, true},
        {"a 16 ms pause made 25 ms long", {{16ms, 25ms}}, false},
        {"a pause of just what a read waits out made 1 ms longer", {{22ms, 23ms}}, false},
        {"characters 25 ms apart beside a 30 ms pause", {{87us, 25ms}, {30ms, 31ms}}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PausesKeepTheRow(row.pauses, kWaitedOut), row.kept);
    }
}

// The line tells each pause it made inside a reply by the pause asked: the
// one the reply's shape asks, made at least as long, and those between
// paced characters by one character's time.
TEST_F(ModbusRtuTest, TheLineTellsEachPauseByItsDesign)
{
    com1.Line().AddDevice({.Address = 1, .Baud = 115200}).SetRegisters(0x10, {0x1234, 0x5678});
    com1.Line().SetPacing(true);
    protocol.SetBaudRate(115200);
    com1.Line().Device(1).InjectFault({FaultKind::PauseInReply, 30, {}, 1});
    (void)com1.Line().TakePauses();
    // Whether the read waits the pause out is no matter here.
    (void)Read(0x10, 2);
    const std::vector<devsim::SimulatedLine::Pause> pauses = com1.Line().TakePauses();
    const auto designed = [&](std::chrono::microseconds design) {
        return std::find_if(pauses.begin(), pauses.end(),
                            [&](const devsim::SimulatedLine::Pause &pause) { return pause.Designed == design; });
    };
    const auto shaped = designed(30ms);
    ASSERT_NE(shaped, pauses.end());
    EXPECT_GE(shaped->Made, 30ms);
    EXPECT_NE(designed(std::chrono::duration_cast<std::chrono::microseconds>(devsim::CharacterTime(115200))),
              pauses.end());
    EXPECT_EQ(pauses.size(), 2u);
}

// Beside the reply come frames that cannot be this request's reply: another
// station's request whose data hold this station's address and function,
// ahead of the reply or behind it, and the zero bytes that the idle line
// leaves at the turnaround (the CRC holds over a frame with its own CRC and
// zeros behind it too). The reply is taken with its values, an exception
// with its code, at both speeds, with the length the device layer expects
// and with none (as the manual send window asks). Damaged beside them, the
// reply fails the exchange.
TEST_F(ModbusRtuTest, FramesBesideTheReplyThatCannotBeItsOwn)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    fast.SetRegisters(0x10, {0x1234, 0x5678});
    device().SetRegisters(0x10, {0x1234, 0x5678});
    const Bytes read = ReadHolding(0x10, 2);
    const Bytes outOfRange = ReadHolding(0xFFFF, 2);
    const Bytes reply = WithCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78});
    const Bytes exception = WithCrc({0x01, 0x83, 0x02});
    // A request to station 2 for two registers from 0x0103.
    const Bytes foreign = WithCrc({0x02, 0x03, 0x01, 0x03, 0x00, 0x02});
    // The station's own late replies to reads of three registers and of one,
    // in the same burst as the reply to this read.
    const Bytes lateOfThree = WithCrc({0x01, 0x03, 0x06, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33});
    const Bytes lateOfOne = WithCrc({0x01, 0x03, 0x02, 0x44, 0x44});
    Bytes wrongCrc = reply;
    wrongCrc.back() ^= 0x5A;
    auto joined = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row
    {
        const char *name;
        Fault fault;
        Bytes pdu;
        Bytes taken; // empty: none
        std::uint32_t error;
    } rows[] = {
        {"another station's request ahead", {FaultKind::ForeignFrame, 0, foreign, 1}, read, reply, 0},
        {"another station's request behind", {FaultKind::ForeignFrame, 1, foreign, 1}, read, reply, 0},
        {"a late reply for three registers ahead", {FaultKind::ForeignFrame, 0, lateOfThree, 1}, read, reply, 0},
        {"a late reply for one register ahead", {FaultKind::ForeignFrame, 0, lateOfOne, 1}, read, reply, 0},
        {"a late reply for one register ahead of a wrong CRC", {FaultKind::RawReply, 0, joined(lateOfOne, wrongCrc), 1},
         read, {}, ErrorCrc},
        // The reply this read asked for comes first and a whole reply of
        // another count behind it: the first may be a late reply of an
        // earlier read of two, the second this read's own with a wrong count.
        {"a reply for two registers, one for three behind", {FaultKind::RawReply, 0, joined(reply, lateOfThree), 1},
         read, {}, ErrorCrc},
        {"one zero behind", {FaultKind::TrailingZeros, 1, {}, 1}, read, reply, 0},
        {"two zeros behind", {FaultKind::TrailingZeros, 2, {}, 1}, read, reply, 0},
        {"an exception, another station's request ahead", {FaultKind::ForeignFrame, 0, foreign, 1}, outOfRange,
         exception, ModbusExceptionErrorId(2)},
        {"an exception, one zero behind", {FaultKind::TrailingZeros, 1, {}, 1}, outOfRange, exception,
         ModbusExceptionErrorId(2)},
        {"an exception, two zeros behind", {FaultKind::TrailingZeros, 2, {}, 1}, outOfRange, exception,
         ModbusExceptionErrorId(2)},
        {"another station's request ahead of a wrong CRC", {FaultKind::RawReply, 0, joined(foreign, wrongCrc), 1},
         read, {}, ErrorCrc},
        {"a wrong CRC, another station's request behind", {FaultKind::RawReply, 0, joined(wrongCrc, foreign), 1},
         read, {}, ErrorCrc},
        {"a wrong CRC, one zero behind", {FaultKind::RawReply, 0, joined(wrongCrc, {0x00}), 1}, read, {}, ErrorCrc},
        {"cut short, two zeros behind",
         {FaultKind::RawReply, 0, joined(Bytes(reply.begin(), reply.begin() + 5), {0x00, 0x00}), 1}, read, {},
         ErrorCrc},
    };
    struct Speed
    {
        std::int32_t baud;
        devsim::SimulatedDevice *station;
    } speeds[] = {{9600, &device()}, {115200, &fast}};
    for (const Speed &speed : speeds) {
        protocol.SetBaudRate(speed.baud);
        for (const Row &row : rows) {
            for (const std::int32_t expected : {5, -1}) {
                SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(speed.baud) + " bit/s, " +
                             (expected < 0 ? "any length" : "its length expected"));
                speed.station->InjectFault(row.fault);
                protocol.AppendPdu(row.pdu);
                EXPECT_EQ(protocol.Transaction(expected), row.error == 0) << protocol.LastErrorCode();
                if (row.error != 0) {
                    EXPECT_EQ(protocol.LastErrorCode(), row.error);
                }
                if (!row.taken.empty()) {
                    Bytes whole;
                    protocol.CopyWholeReply(whole);
                    EXPECT_EQ(whole, row.taken);
                }
                EXPECT_EQ(protocol.TakenReply().has_value(), !row.taken.empty());
                EXPECT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
                EXPECT_EQ(ReplyData(), (Bytes{4, 0x12, 0x34, 0x56, 0x78}));
            }
        }
    }
}

// Behind an adapter without echo suppression the request's echo marks when
// the request went out: what came ahead of it (a late reply of the same
// shape that reached the port as the request began to go out), the echo
// itself and the bytes the bus leaves at the turnaround behind it (00, FF,
// 00 00) are none of them the reply. The reply is what follows, in the same
// burst or after a pause, and is taken as the same request takes it with no
// echo; damaged it fails the exchange. With nothing behind the echo the
// exchange fails as with a silent station, also where the echo alone would
// pass a reply's checks: a read of one register whose address's high byte
// is the byte count, of 17 to 24 coils, of two registers or 25 to 32 coils
// at an address whose high byte is 4 with turnaround bytes behind, writes of
// many and functions 17 and 43 with no length expected (as the manual send
// window asks them). The longest read fits behind the echo as it fits alone.
// A reply that happens to copy its request cannot be told from the echo.
TEST_F(ModbusRtuTest, TheEchoMarksWhenTheRequestWentOut)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    std::vector<std::uint16_t> longRead(126);
    for (std::size_t i = 0; i < longRead.size(); ++i)
        longRead[i] = std::uint16_t(0x3000 + i);
    for (devsim::SimulatedDevice *station : {&device(), &fast}) {
        PrepareEchoedStation(*station);
        station->SetRegisters(10, {1010, 1011});
        station->SetRegisters(20, {2020, 2021});
        station->SetRegisters(0x0200, {0x0B0C});
        station->SetRegisters(0x0405, {709, 710});
        station->SetRegisters(0x0600, longRead);
        // With 0x0325, 0x0333 and 0x0334 on, the reply to a read of 24
        // coils from 0x0320 copies the request byte for byte.
        for (const std::uint16_t coil : {0x0301, 0x0305, 0x0312, 0x0404, 0x0417, 0x0325, 0x0333, 0x0334})
            station->SetCoil(coil, true);
    }
    auto read = [](std::uint8_t function, std::uint16_t start, std::uint16_t count) {
        return Bytes{function, std::uint8_t(start >> 8), std::uint8_t(start), std::uint8_t(count >> 8),
                     std::uint8_t(count)};
    };
    // The station's late replies to the reads before, of the same shape.
    const Bytes lateOfRegisters = WithCrc({0x01, 0x03, 0x04, 1010 >> 8, 1010 & 0xFF, 1011 >> 8, 1011 & 0xFF});
    const Bytes lateOfInputs = WithCrc({0x01, 0x04, 0x04, 1010 >> 8, 1010 & 0xFF, 1011 >> 8, 1011 & 0xFF});
    const Bytes lateOfCoils = WithCrc({0x01, 0x01, 0x02, 0x00, 0x00});
    const Bytes writeCoils{0x0F, 0x00, 0x20, 0x00, 0x0A, 0x02, 0xFF, 0x01};
    const Bytes writeRegisters{0x10, 0x00, 0x30, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
    const Bytes serverId{0x11};
    const Bytes identification{0x2B, 0x0E, 0x01, 0x00};
    enum class Station { AtOnce, AfterAPause, Silent, WrongCrc };
    struct Row
    {
        const char *name;
        Bytes pdu;
        std::int32_t expected;
        Station station;
        Bytes ahead = {};
        Bytes turnaround = {};
    } rows[] = {
        {"registers 20-21, a late reply ahead", read(3, 20, 2), 5, Station::AfterAPause, lateOfRegisters},
        {"registers 20-21, a late reply ahead", read(3, 20, 2), 5, Station::AtOnce, lateOfRegisters},
        {"registers 20-21, a late reply ahead", read(3, 20, 2), 5, Station::Silent, lateOfRegisters},
        {"registers 20-21, a late reply ahead", read(3, 20, 2), 5, Station::WrongCrc, lateOfRegisters},
        {"registers 20-21, a late reply ahead, any length", read(3, 20, 2), -1, Station::AfterAPause, lateOfRegisters},
        {"inputs 20-21, a late reply ahead", read(4, 20, 2), 5, Station::AfterAPause, lateOfInputs},
        {"coils 0-9, a late reply ahead", read(1, 0, 10), 3, Station::AfterAPause, lateOfCoils},
        {"coils 0-9, a late reply ahead", read(1, 0, 10), 3, Station::Silent, lateOfCoils},
        {"registers 20-21, 00 behind", read(3, 20, 2), 5, Station::AtOnce, {}, {0x00}},
        {"registers 20-21, 00 behind", read(3, 20, 2), 5, Station::AfterAPause, {}, {0x00}},
        {"registers 0x405-0x406, 00 behind", read(3, 0x405, 2), 5, Station::AtOnce, {}, {0x00}},
        {"registers 0x405-0x406, 00 behind", read(3, 0x405, 2), 5, Station::AfterAPause, {}, {0x00}},
        {"registers 0x405-0x406, 00 behind", read(3, 0x405, 2), 5, Station::Silent, {}, {0x00}},
        {"registers 0x405-0x406, FF behind", read(3, 0x405, 2), 5, Station::AtOnce, {}, {0xFF}},
        {"registers 0x405-0x406, FF behind", read(3, 0x405, 2), 5, Station::AfterAPause, {}, {0xFF}},
        {"registers 0x405-0x406, FF behind", read(3, 0x405, 2), 5, Station::Silent, {}, {0xFF}},
        {"registers 0x405-0x406, 00 00 behind", read(3, 0x405, 2), 5, Station::AtOnce, {}, {0x00, 0x00}},
        {"registers 0x405-0x406, 00 00 behind", read(3, 0x405, 2), 5, Station::AfterAPause, {}, {0x00, 0x00}},
        {"registers 0x405-0x406, 00 00 behind", read(3, 0x405, 2), 5, Station::Silent, {}, {0x00, 0x00}},
        {"registers 0x405-0x406, 00 00 behind", read(3, 0x405, 2), 5, Station::WrongCrc, {}, {0x00, 0x00}},
        {"inputs 0x405-0x406, 00 00 behind", read(4, 0x405, 2), 5, Station::Silent, {}, {0x00, 0x00}},
        {"coils 0x404-0x41C, 00 00 behind", read(1, 0x404, 25), 5, Station::Silent, {}, {0x00, 0x00}},
        {"coils 0x404-0x41C, 00 behind", read(1, 0x404, 25), 5, Station::AfterAPause, {}, {0x00}},
        {"register 0x200 alone", read(3, 0x200, 1), 3, Station::Silent},
        {"register 0x200 alone", read(3, 0x200, 1), 3, Station::AfterAPause},
        {"input 0x200 alone", read(4, 0x200, 1), 3, Station::Silent},
        {"coils 0x301-0x314 alone", read(1, 0x301, 20), 4, Station::Silent},
        {"coils 0x301-0x314 alone", read(1, 0x301, 20), 4, Station::AfterAPause},
        {"write coils, any length, alone", writeCoils, -1, Station::Silent},
        {"write coils, any length, alone", writeCoils, -1, Station::AfterAPause},
        {"write registers, any length, alone", writeRegisters, -1, Station::Silent},
        {"write registers, any length, alone", writeRegisters, -1, Station::AfterAPause},
        {"server identifier (17) alone", serverId, -1, Station::Silent},
        {"server identifier (17) alone", serverId, -1, Station::AfterAPause},
        {"identification (43) alone", identification, -1, Station::Silent},
        {"identification (43) alone", identification, -1, Station::AfterAPause},
        {"126 registers", read(3, 0x600, 126), 253, Station::AtOnce},
        {"126 registers", read(3, 0x600, 126), 253, Station::AfterAPause},
        {"126 registers, any length", read(3, 0x600, 126), -1, Station::AtOnce},
    };
    struct Speed
    {
        std::int32_t baud;
        devsim::SimulatedDevice *station;
        // Longer than the pause that ends a burst (43 ms, 22 ms), within
        // the wait for a reply's first byte (138 ms, 115 ms).
        int slowMs;
    } speeds[] = {{9600, &device(), 70}, {115200, &fast, 50}};
    const char *const stations[] = {"at once", "after a pause", "silent", "with a wrong CRC"};
    // What each request brings with no echo on the line, first: once the
    // line has shown its echo, the port's device is known to echo.
    struct Plain
    {
        bool ok;
        std::uint32_t error;
        Bytes reply;
    };
    std::vector<Plain> plain;
    com1.Line().SetEcho(false);
    const Bytes copied = read(1, 0x0320, 24);
    for (const Speed &speed : speeds) {
        protocol.SetBaudRate(speed.baud);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", no echo, " + std::to_string(speed.baud) + " bit/s");
            protocol.AppendPdu(row.pdu);
            Plain result;
            result.ok = protocol.Transaction(row.expected);
            result.error = protocol.LastErrorCode();
            protocol.CopyWholeReply(result.reply);
            EXPECT_TRUE(result.ok || result.error >= 4000u) << result.error;
            plain.push_back(std::move(result));
        }
        // A reply that copies its request is taken for the echo: alone it
        // fails as no reply.
        SCOPED_TRACE("a reply that copies its request, alone, " + std::to_string(speed.baud) + " bit/s");
        protocol.AppendPdu(copied);
        EXPECT_FALSE(protocol.Transaction(4));
        EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
    }
    auto plainResult = plain.begin();
    for (const Speed &speed : speeds) {
        protocol.SetBaudRate(speed.baud);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", the station answering " + stations[int(row.station)] + ", " +
                         std::to_string(speed.baud) + " bit/s");
            const Plain &expected = *plainResult++;
            com1.Line().SetEcho(true, row.turnaround);
            com1.Line().SendAheadOfNextEcho(row.ahead);
            if (row.station == Station::AfterAPause)
                speed.station->InjectFault({FaultKind::Delay, speed.slowMs, {}, 1});
            else if (row.station == Station::Silent)
                speed.station->InjectFault({FaultKind::Silence, 0, {}, 1});
            else if (row.station == Station::WrongCrc)
                speed.station->InjectFault({FaultKind::WrongCrc, 0, {}, 1});
            protocol.AppendPdu(row.pdu);
            const bool ok = protocol.Transaction(row.expected);
            Bytes request;
            protocol.CopyWholeRequest(request);
            if (row.station == Station::Silent || row.station == Station::WrongCrc) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(protocol.LastErrorCode(),
                          std::uint32_t(row.station == Station::Silent ? ErrorReadFrame : ErrorCrc));
                EXPECT_FALSE(protocol.TakenReply().has_value());
            } else {
                EXPECT_EQ(ok, expected.ok) << protocol.LastErrorCode();
                EXPECT_EQ(protocol.LastErrorCode(), expected.error);
                Bytes whole;
                protocol.CopyWholeReply(whole);
                EXPECT_EQ(whole, expected.reply);
                const auto taken = protocol.TakenReply();
                EXPECT_TRUE(taken.has_value());
                if (taken) {
                    EXPECT_EQ(taken->Offset, row.ahead.size() + request.size() + row.turnaround.size());
                }
            }
            // A reply that comes after an exchange that gave up on it is
            // left for the next write's purge: each row stands alone.
            if (row.station == Station::AfterAPause)
                std::this_thread::sleep_for(std::chrono::milliseconds(speed.slowMs));
        }
        // A reply that copies its request behind an echo is taken.
        SCOPED_TRACE("a reply that copies its request, echoed, " + std::to_string(speed.baud) + " bit/s");
        com1.Line().SetEcho(true);
        protocol.AppendPdu(copied);
        EXPECT_TRUE(protocol.Transaction(4)) << protocol.LastErrorCode();
        Bytes request;
        protocol.CopyWholeRequest(request);
        EXPECT_EQ(ReplyData(), Bytes(request.begin() + 2, request.end() - 2));
    }
    com1.Line().SetEcho(false);
}

// Once the line has shown that it echoes (an intact echo ahead of a reply),
// only what follows this request's own intact echo is its reply, in any burst
// and after any pause: a late reply of the same shape, a pause (as a USB
// adapter's latency tick makes) and then the echo leave the late reply
// untaken; with the echo damaged, cut or split by a pause the exchange fails
// as with a silent station (or, where the split kept within a burst, the
// reply behind it is taken). Behind the rest of a late reply whose start went
// in the request's purge, the echo is still found. A write whose reply copies
// its request is confirmed only by the copy behind its echo, never by another
// write's late reply, and fails where only the echo came. No row returns the
// values of the earlier read.
TEST_F(ModbusRtuTest, OnAnEchoingLineOnlyWhatFollowsTheRequestsOwnEchoIsItsReply)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    for (devsim::SimulatedDevice *station : {&device(), &fast}) {
        station->SetRegisters(10, {1010, 1011});
        station->SetRegisters(20, {2020, 2021});
        station->SetRegister(0x40, 0x1234);
    }
    com1.Line().SetEcho(true);
    using Damage = devsim::SimulatedLine::EchoDamage;
    const Bytes read20 = ReadHolding(20, 2);
    const Bytes lateOfRead10 = WithCrc({0x01, 0x03, 0x04, 1010 >> 8, 1010 & 0xFF, 1011 >> 8, 1011 & 0xFF});
    const Bytes writeRegister = {0x06, 0x00, 0x50, 0x12, 0x34};
    const Bytes lateOfAnotherWrite = WithCrc({0x01, 0x06, 0x00, 0x51, 0x56, 0x78});
    const Bytes writeCoil{0x05, 0x00, 0x21, 0xFF, 0x00};
    const Bytes diagnostic{0x08, 0x00, 0x00, 0xA5, 0x37};
    const Bytes maskWrite{0x16, 0x00, 0x40, 0xF0, 0xF0, 0x00, 0x05};
    enum class Station { AtOnce, Late, Silent };
    enum class Outcome { Taken, Fails, TakenOrFails };
    struct Row
    {
        const char *name;
        Bytes pdu;
        std::int32_t expected;
        Bytes ahead;
        int pauseMs;
        Damage damage;
        Station station;
        Outcome outcome;
    } rows[] = {
        {"a late reply, 20 ms, the echo", read20, 5, lateOfRead10, 20, Damage::None, Station::Late, Outcome::Taken},
        {"a late reply, 20 ms, the echo", read20, 5, lateOfRead10, 20, Damage::None, Station::Silent, Outcome::Fails},
        {"a late reply, 40 ms, the echo", read20, 5, lateOfRead10, 40, Damage::None, Station::Late,
         Outcome::TakenOrFails},
        {"a late reply, 40 ms, the echo", read20, 5, lateOfRead10, 40, Damage::None, Station::Silent, Outcome::Fails},
        {"a late reply, 20 ms, the echo, any length", read20, -1, lateOfRead10, 20, Damage::None, Station::Silent,
         Outcome::Fails},
        {"a late reply, the echo's address damaged", read20, 5, lateOfRead10, 0, Damage::Address, Station::Late,
         Outcome::Fails},
        {"a late reply, the echo's address damaged", read20, 5, lateOfRead10, 0, Damage::Address, Station::Silent,
         Outcome::Fails},
        {"a late reply, the echo's function damaged", read20, 5, lateOfRead10, 0, Damage::Function, Station::Late,
         Outcome::Fails},
        {"a late reply, the echo's function damaged", read20, 5, lateOfRead10, 0, Damage::Function, Station::Silent,
         Outcome::Fails},
        {"a late reply, the echo without its first byte", read20, 5, lateOfRead10, 0, Damage::FirstByteLost,
         Station::Late, Outcome::Fails},
        {"a late reply, the echo without its first byte", read20, 5, lateOfRead10, 0, Damage::FirstByteLost,
         Station::Silent, Outcome::Fails},
        {"a late reply, the echo split after its first byte", read20, 5, lateOfRead10, 0,
         Damage::SplitAfterFirstByte, Station::Late, Outcome::TakenOrFails},
        {"a late reply, the echo split after its first byte", read20, 5, lateOfRead10, 0,
         Damage::SplitAfterFirstByte, Station::Silent, Outcome::Fails},
        {"the echo's address damaged, no late reply", read20, 5, {}, 0, Damage::Address, Station::AtOnce,
         Outcome::Fails},
        // The start of the late reply went in the request's purge.
        {"the rest of a late reply, the echo", read20, 5, Bytes(lateOfRead10.begin() + 3, lateOfRead10.end()), 0,
         Damage::None, Station::AtOnce, Outcome::Taken},
        {"the rest of a late reply, the echo", read20, 5, Bytes(lateOfRead10.begin() + 3, lateOfRead10.end()), 0,
         Damage::None, Station::Silent, Outcome::Fails},
        {"another write's reply ahead of a write's echo", writeRegister, 4, lateOfAnotherWrite, 0, Damage::None,
         Station::Silent, Outcome::Fails},
        {"another write's reply ahead of a write's echo", writeRegister, 4, lateOfAnotherWrite, 0, Damage::None,
         Station::AtOnce, Outcome::Taken},
        {"a write of one register, its echo", writeRegister, 4, {}, 0, Damage::None, Station::AtOnce,
         Outcome::Taken},
        {"a write of one register, its echo", writeRegister, 4, {}, 0, Damage::None, Station::Late, Outcome::Taken},
        {"a write of one register, its echo", writeRegister, 4, {}, 0, Damage::None, Station::Silent,
         Outcome::Fails},
        {"a write of one coil, its echo", writeCoil, 4, {}, 0, Damage::None, Station::AtOnce, Outcome::Taken},
        {"a write of one coil, its echo", writeCoil, 4, {}, 0, Damage::None, Station::Silent, Outcome::Fails},
        {"a diagnostic, its echo, any length", diagnostic, -1, {}, 0, Damage::None, Station::AtOnce, Outcome::Taken},
        {"a diagnostic, its echo, any length", diagnostic, -1, {}, 0, Damage::None, Station::Silent, Outcome::Fails},
        {"a mask write, its echo", maskWrite, 6, {}, 0, Damage::None, Station::AtOnce, Outcome::Taken},
        {"a mask write, its echo, any length", maskWrite, -1, {}, 0, Damage::None, Station::Late, Outcome::Taken},
        {"a mask write, its echo", maskWrite, 6, {}, 0, Damage::None, Station::Silent, Outcome::Fails},
    };
    struct Speed
    {
        std::int32_t baud;
        devsim::SimulatedDevice *station;
        // Longer than the burst ends after a reply's length (11 ms, 10 ms),
        // the echo's first byte split from the rest for longer than the
        // pause that ends a burst at 115200 bit/s (22 ms), shorter than at
        // 9600 (43 ms).
        int splitMs;
    } speeds[] = {{9600, &device(), 30}, {115200, &fast, 30}};
    const char *const stations[] = {"at once", "30 ms after the echo", "silent"};
    for (const Speed &speed : speeds) {
        protocol.SetBaudRate(speed.baud);
        // The line shows it echoes.
        ASSERT_TRUE(Read(10, 2)) << protocol.LastErrorCode();
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + ", the station answering " + stations[int(row.station)] + ", " +
                         std::to_string(speed.baud) + " bit/s");
            com1.Line().ShapeNextEcho({.Ahead = row.ahead,
                                       .PauseAfterAhead = std::chrono::milliseconds(row.pauseMs),
                                       .Damage = row.damage,
                                       .SplitPause = std::chrono::milliseconds(speed.splitMs)});
            if (row.station == Station::Late)
                speed.station->InjectFault({FaultKind::Delay, 30, {}, 1});
            else if (row.station == Station::Silent)
                speed.station->InjectFault({FaultKind::Silence, 0, {}, 1});
            protocol.AppendPdu(row.pdu);
            const bool ok = protocol.Transaction(row.expected);
            Bytes request;
            protocol.CopyWholeRequest(request);
            if (ok) {
                EXPECT_NE(row.outcome, Outcome::Fails);
                Bytes whole;
                protocol.CopyWholeReply(whole);
                // Every row's reply is its request's copy, but for a read.
                const Bytes own = row.pdu == read20 ? WithCrc({0x01, 0x03, 0x04, 2020 >> 8, 2020 & 0xFF, 2021 >> 8,
                                                               2021 & 0xFF})
                                                    : request;
                EXPECT_EQ(whole, own);
            } else {
                EXPECT_NE(row.outcome, Outcome::Taken);
                EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
            }
            // The line is clean for the next read, and still known to echo.
            EXPECT_TRUE(Read(10, 2)) << protocol.LastErrorCode();
            EXPECT_EQ(ReplyData(), (Bytes{4, 1010 >> 8, 1010 & 0xFF, 1011 >> 8, 1011 & 0xFF}));
        }
    }
    com1.Line().SetEcho(false);
}

// An adapter that stops echoing (its echo suppression switched on) costs a
// line that has shown it echoes as many failed exchanges as the
// connection allows, each failing as with a silent station and never with
// a value; then the line is one that does not echo, and learns again once
// an intact echo comes ahead of a reply. A station that stays silent behind
// its echo does not count against the echo.
TEST_F(ModbusRtuTest, AnAdapterThatStopsEchoingCostsAFewClearFailures)
{
    const Bytes values{4, 0x12, 0x34, 0x56, 0x78};
    com1.Line().SetEcho(true);
    ASSERT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
    EXPECT_TRUE(connection.LineEchoes());
    for (int i = 0; i < 5; ++i) {
        device().InjectFault({FaultKind::Silence, 0, {}, 1});
        EXPECT_FALSE(Read(0x10, 2));
    }
    EXPECT_TRUE(connection.LineEchoes()) << "a silent station behind its echo";
    com1.Line().SetEcho(false);
    for (int i = 0; i < zvkTConnection::kEchoMissesForgotten; ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i + 1) + " without an echo");
        EXPECT_FALSE(Read(0x10, 2));
        EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
    }
    EXPECT_FALSE(connection.LineEchoes());
    EXPECT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
    EXPECT_EQ(ReplyData(), values);
    // Echoing again, the line learns it at the first reply behind an echo:
    // then a late reply ahead of a pause and the echo is not taken.
    com1.Line().SetEcho(true);
    EXPECT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
    EXPECT_EQ(ReplyData(), values);
    EXPECT_TRUE(connection.LineEchoes());
    com1.Line().ShapeNextEcho({.Ahead = WithCrc({0x01, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D}),
                               .PauseAfterAhead = std::chrono::milliseconds(20)});
    device().InjectFault({FaultKind::Silence, 0, {}, 1});
    EXPECT_FALSE(Read(0x10, 2)) << "the late reply taken";
    com1.Line().SetEcho(false);
}

namespace {

// Writes whose reply is a copy of the request (functions 5, 6, 8, 21, 22),
// as a station that holds file 3 takes them.
struct CopiedWrite
{
    const char *Name;
    Bytes Pdu;
    std::int32_t Expected;
};

std::vector<CopiedWrite> CopiedWrites()
{
    return {
        {"a coil (5)", {0x05, 0x00, 0x03, 0xFF, 0x00}, 4},
        {"a register (6)", {0x06, 0x00, 0x40, 0x00, 0x64}, 4},
        {"return query data (8)", {0x08, 0x00, 0x00, 0x12, 0x34}, 4},
        {"file records (21)", {0x15, 0x0B, 0x06, 0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0xBE, 0xEF, 0xCA, 0xFE}, 12},
        {"a mask write (22)", {0x16, 0x00, 0x40, 0x0F, 0x0F, 0x50, 0xA0}, 6},
    };
}

// What the README says an adapter that stops echoing costs: three failed
// reads.
constexpr int kDocumentedFailedReads = 3;

} // namespace

// A write is confirmed only by its own confirmation: a reply that confirms
// another write (a late one, of another coil, register, value, quantity or
// sub-function) fails the exchange (34), on a plain line and behind an
// echo alike, and the line is clean for the next exchange; the bytes that
// came stay on the exchange's record.
TEST_F(ModbusRtuTest, AWriteConfirmedByAnotherWritesReplyFails)
{
    device().SetFileRecords(3, {0x0000, 0x0000, 0x0000});
    const Bytes fileWrite{0x15, 0x0B, 0x06, 0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0xBE, 0xEF, 0xCA, 0xFE};
    Bytes otherFileWrite = fileWrite;
    otherFileWrite.back() = 0x00;
    struct Row
    {
        const char *name;
        Bytes pdu;
        std::int32_t expected;
        Bytes inItsPlace; // another request's reply, without address and CRC
    } rows[] = {
        {"a coil (5), another coil's", {0x05, 0x00, 0x03, 0xFF, 0x00}, 4, {0x05, 0x00, 0x04, 0xFF, 0x00}},
        {"a coil (5), the other state's", {0x05, 0x00, 0x03, 0xFF, 0x00}, 4, {0x05, 0x00, 0x03, 0x00, 0x00}},
        {"a register (6), register 20's", {0x06, 0x00, 0x0A, 0x00, 0x64}, 4, {0x06, 0x00, 0x14, 0x00, 0xFF}},
        {"a register (6), another value's", {0x06, 0x00, 0x0A, 0x00, 0x64}, 4, {0x06, 0x00, 0x0A, 0x00, 0x65}},
        {"return query data (8), other data", {0x08, 0x00, 0x00, 0x12, 0x34}, 4, {0x08, 0x00, 0x00, 0x56, 0x78}},
        {"the diagnostic register (8), another sub-function's", {0x08, 0x00, 0x02, 0x00, 0x00}, 4,
         {0x08, 0x00, 0x0B, 0x00, 0x00}},
        {"coils (15), another address's", {0x0F, 0x00, 0x20, 0x00, 0x0A, 0x02, 0xFF, 0x01}, 4,
         {0x0F, 0x00, 0x30, 0x00, 0x0A}},
        {"registers (16), another quantity's", {0x10, 0x00, 0x30, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD}, 4,
         {0x10, 0x00, 0x30, 0x00, 0x03}},
        {"file records (21), other data", fileWrite, 12, otherFileWrite},
        {"a mask write (22), another register's", {0x16, 0x00, 0x40, 0x0F, 0x0F, 0x50, 0xA0}, 6,
         {0x16, 0x00, 0x41, 0x0F, 0x0F, 0x50, 0xA0}},
    };
    for (const bool echo : {false, true}) {
        com1.Line().SetEcho(echo);
        if (echo) {
            ASSERT_TRUE(Read(0x10, 2)) << "the port shows it echoes: " << protocol.LastErrorCode();
        }
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (echo ? ", behind an echo" : ", a plain line"));
            Bytes other{0x01};
            other.insert(other.end(), row.inItsPlace.begin(), row.inItsPlace.end());
            other = WithCrc(other);
            device().InjectFault({FaultKind::RawReply, 0, other, 1});
            protocol.AppendPdu(row.pdu);
            EXPECT_FALSE(protocol.Transaction(row.expected)) << "taken as the write's confirmation";
            EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReplyFunction));
            const Bytes &received = protocol.ReceivedBytes();
            EXPECT_TRUE(std::search(received.begin(), received.end(), other.begin(), other.end()) != received.end())
                << "the bytes that came are on the exchange's record";
            // The write's own confirmation is taken, and the line is clean.
            protocol.AppendPdu(row.pdu);
            EXPECT_TRUE(protocol.Transaction(row.expected)) << protocol.LastErrorCode();
            EXPECT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
            EXPECT_EQ(ReplyData(), (Bytes{4, 0x12, 0x34, 0x56, 0x78}));
        }
    }
    com1.Line().SetEcho(false);
}

// After the port has shown its echo and the adapter stops echoing (its
// echo switched off), reads count their misses whatever writes come
// between them: a lone copy of a write whose reply copies its request
// tells nothing either way and fails (23), never confirming the write.
// The documented three failed reads, then every exchange is done with the
// device's reply; the swap may come at any point of the sequence, writes
// may go to another device object at another address on the port, and the
// adapter that echoes again is learnt again.
TEST_F(ModbusRtuTest, AnAdapterThatStopsEchoingCostsThreeFailedReadsWhateverWritesComeBetween)
{
    devsim::SimulatedDevice *stations[] = {&device(), &com1.Line().AddDevice({.Address = 1, .Baud = 115200}),
                                           &com1.Line().AddDevice({.Address = 2, .Baud = 9600}),
                                           &com1.Line().AddDevice({.Address = 2, .Baud = 115200})};
    for (devsim::SimulatedDevice *station : stations) {
        station->SetRegisters(0x10, {0x1234, 0x5678});
        station->SetFileRecords(3, {0x0000, 0x0000, 0x0000});
    }
    const std::vector<CopiedWrite> writes = CopiedWrites();
    // Reads (-1) and writes (their index) in turn, two writes in a row in it.
    const std::vector<int> sequence{-1, 0, -1, 1, 2, -1, 3, -1, 4, -1, 1, 0, -1, 2, 3, -1, 4};
    for (const std::int32_t baud : {9600, 115200}) {
        protocol.SetBaudRate(baud);
        for (std::size_t swap = 0; swap < 5; ++swap) {
            const std::uint64_t writeAddress = swap % 2 == 0 ? 1 : 2;
            SCOPED_TRACE("the swap before exchange " + std::to_string(swap + 1) + ", writes to address " +
                         std::to_string(writeAddress) + ", " + std::to_string(baud) + " bit/s");
            com1.Line().SetEcho(true);
            ASSERT_TRUE(Read(0x10, 2)) << "the port shows it echoes: " << protocol.LastErrorCode();
            ASSERT_TRUE(connection.LineEchoes());
            int failedReads = 0;
            for (std::size_t i = 0; i < sequence.size(); ++i) {
                if (i == swap)
                    com1.Line().SetEcho(false);
                const bool isRead = sequence[i] < 0;
                SCOPED_TRACE("exchange " + std::to_string(i + 1) + ": " +
                             (isRead ? std::string("a read") : writes[std::size_t(sequence[i])].Name));
                const bool forgotten = failedReads >= kDocumentedFailedReads;
                bool ok = false;
                if (isRead) {
                    protocol.SetAddress(1);
                    ok = Read(0x10, 2);
                } else {
                    protocol.SetAddress(writeAddress);
                    const CopiedWrite &write = writes[std::size_t(sequence[i])];
                    protocol.AppendPdu(write.Pdu);
                    ok = protocol.Transaction(write.Expected);
                }
                protocol.SetAddress(1);
                if (i < swap || forgotten) {
                    EXPECT_TRUE(ok) << protocol.LastErrorCode();
                    if (ok && isRead) {
                        EXPECT_EQ(ReplyData(), (Bytes{4, 0x12, 0x34, 0x56, 0x78}));
                    } else if (ok) {
                        Bytes request;
                        Bytes reply;
                        protocol.CopyWholeRequest(request);
                        protocol.CopyWholeReply(reply);
                        EXPECT_EQ(reply, request) << "the device's confirmation";
                    }
                    continue;
                }
                // Before the reads have missed their echo the documented
                // number of times, the port is still known to echo.
                EXPECT_FALSE(ok) << "done while the port is still known to echo";
                EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
                EXPECT_FALSE(protocol.HasReplyData()) << "a value came of a failed exchange";
                if (isRead)
                    ++failedReads;
            }
            EXPECT_EQ(failedReads, kDocumentedFailedReads);
            EXPECT_FALSE(connection.LineEchoes());
        }
    }
}

// On a port that still echoes, a station that stays silent behind its echo
// fails every write whose reply copies its request (23), however many in a
// row: the lone copy is the echo, and the port stays known to echo; a read
// and a write behind their echoes then succeed.
TEST_F(ModbusRtuTest, ASilentStationBehindItsEchoFailsEveryWrite)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    for (devsim::SimulatedDevice *station : {&device(), &fast}) {
        station->SetRegisters(0x10, {0x1234, 0x5678});
        station->SetFileRecords(3, {0x0000, 0x0000, 0x0000});
    }
    com1.Line().SetEcho(true);
    for (const std::int32_t baud : {9600, 115200}) {
        protocol.SetBaudRate(baud);
        devsim::SimulatedDevice &station = baud == 9600 ? device() : fast;
        ASSERT_TRUE(Read(0x10, 2)) << "the port shows it echoes: " << protocol.LastErrorCode();
        for (const CopiedWrite &write : CopiedWrites()) {
            SCOPED_TRACE(std::string(write.Name) + ", " + std::to_string(baud) + " bit/s");
            station.InjectFault({FaultKind::Silence, 0, {}, 5});
            for (int i = 0; i < 5; ++i) {
                protocol.AppendPdu(write.Pdu);
                EXPECT_FALSE(protocol.Transaction(write.Expected)) << "write " << i + 1 << " taken as done";
                EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
            }
            EXPECT_TRUE(connection.LineEchoes());
            EXPECT_TRUE(Read(0x10, 2)) << protocol.LastErrorCode();
            EXPECT_EQ(ReplyData(), (Bytes{4, 0x12, 0x34, 0x56, 0x78}));
            protocol.AppendPdu(write.Pdu);
            EXPECT_TRUE(protocol.Transaction(write.Expected)) << protocol.LastErrorCode();
        }
    }
    com1.Line().SetEcho(false);
}

// Whether a port echoes is a fact of the device behind it: a port whose path
// comes to name another device (an adapter unplugged and another plugged
// in) starts as one not known to echo, and its first write is done; the
// first device named again keeps its echo; and two paths of one device
// share it, so that a connection through the other path never takes a
// lone echo for a write's confirmation.
TEST_F(ModbusRtuTest, AnotherDeviceUnderThePortsPathIsLearntAfresh)
{
    const std::string link = settings.Directory() + "/ttyRS485";
    ASSERT_EQ(::symlink(com1.Path().c_str(), link.c_str()), 0);
    devsim::RegisterComPort(settings.SettingsPath(), 1, link);
    connection.SetPortNumber(1);
    devsim::SimulatedLine replacement;
    devsim::SimulatedDevice *fresh[] = {&replacement.AddDevice({.Address = 1, .Baud = 9600}),
                                        &replacement.AddDevice({.Address = 1, .Baud = 115200})};
    ASSERT_TRUE(replacement.Start());
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    fast.SetRegisters(0x10, {0x1234, 0x5678});
    auto pointLinkAt = [&](const std::string &target) {
        ASSERT_EQ(::unlink(link.c_str()), 0);
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    };
    // Another path of the first device, as another port.
    devsim::RegisterComPort(settings.SettingsPath(), 2, com1.Path());
    zvkTCOMConnection otherPath;
    otherPath.SetPortNumber(2);
    zvkTModbusProtocol throughOtherPath;
    throughOtherPath.SetConnection(&otherPath);
    throughOtherPath.SetAddress(1);
    const Bytes write{0x06, 0x00, 0x40, 0x00, 0x2A};
    com1.Line().SetEcho(true);
    for (const std::int32_t baud : {9600, 115200}) {
        SCOPED_TRACE(std::to_string(baud) + " bit/s");
        protocol.SetBaudRate(baud);
        throughOtherPath.SetBaudRate(baud);
        devsim::SimulatedDevice &station = baud == 9600 ? device() : fast;
        ASSERT_TRUE(Read(0x10, 2)) << "the port shows it echoes: " << protocol.LastErrorCode();

        // The other path of the same device: the echo is known there too.
        station.InjectFault({FaultKind::Silence, 0, {}, 1});
        throughOtherPath.AppendPdu(write);
        EXPECT_FALSE(throughOtherPath.Transaction(4)) << "a lone echo taken for the write's confirmation";
        EXPECT_EQ(throughOtherPath.LastErrorCode(), std::uint32_t(ErrorReadFrame));
        throughOtherPath.AppendPdu(write);
        EXPECT_TRUE(throughOtherPath.Transaction(4)) << throughOtherPath.LastErrorCode();

        // Another device under the port's path: the first write is done.
        pointLinkAt(replacement.Path());
        devsim::SimulatedDevice &other = *fresh[baud == 9600 ? 0 : 1];
        other.SetRegister(0x40, 0);
        protocol.AppendPdu(write);
        EXPECT_TRUE(protocol.Transaction(4)) << protocol.LastErrorCode();
        EXPECT_EQ(other.Register(0x40), 0x2A);
        EXPECT_FALSE(connection.LineEchoes());

        // The first device again: still known to echo, its lone echo is no
        // confirmation, and a write behind its echo is done.
        pointLinkAt(com1.Path());
        station.InjectFault({FaultKind::Silence, 0, {}, 1});
        protocol.AppendPdu(write);
        EXPECT_FALSE(protocol.Transaction(4)) << "a lone echo taken for the write's confirmation";
        EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
        EXPECT_TRUE(connection.LineEchoes());
        protocol.AppendPdu(write);
        EXPECT_TRUE(protocol.Transaction(4)) << protocol.LastErrorCode();
    }
    com1.Line().SetEcho(false);
}

// On a line that has not echoed, a copy of the request is an echo only where
// it starts a burst or follows whole frames, never inside a reply's data:
// a read whose values hold the request's frame, and a server identifier
// reply whose data hold it, are taken whole; a server identifier reply
// whose data hold it and a short whole frame behind it fails the exchange
// (25), since that frame could as well be a reply of its own. A mask write
// and a write of file records, whose replies copy their requests, are done
// with their copy as the reply; on a line that echoes they are done behind
// their echo too, and the reads are taken whole.
TEST_F(ModbusRtuTest, OnAPlainLineACopyOfTheRequestInsideAReplyIsData)
{
    devsim::SimulatedDevice &fast = com1.Line().AddDevice({.Address = 1, .Baud = 115200});
    // The request's frame for a read of four registers from 10, and one for
    // eight registers from 0x30, whose values hold their own request.
    const Bytes readFour = WithCrc({0x01, 0x03, 0x00, 0x0A, 0x00, 0x04});
    const Bytes readEight = WithCrc({0x01, 0x03, 0x00, 0x30, 0x00, 0x08});
    auto words = [](const Bytes &bytes) {
        std::vector<std::uint16_t> w;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            w.push_back(std::uint16_t(bytes[i] << 8 | bytes[i + 1]));
        return w;
    };
    Bytes eight{0xAA, 0xBB, 0xCC, 0xDD};
    eight.insert(eight.end(), readEight.begin(), readEight.end());
    eight.insert(eight.end(), {0x11, 0x22, 0x33, 0x44});
    for (devsim::SimulatedDevice *station : {&device(), &fast}) {
        station->SetRegisters(10, words(readFour));
        station->SetRegisters(0x30, words(eight));
        station->SetFileRecords(3, {0x0000, 0x0000, 0x0000});
    }
    const Bytes serverId{0x11};
    // A server identifier reply whose data hold its request's frame, alone
    // and with a short whole frame behind it.
    auto idReply = [](const Bytes &behind) {
        Bytes data = WithCrc({0x01, 0x11});
        data.insert(data.end(), behind.begin(), behind.end());
        Bytes reply{0x01, 0x11, std::uint8_t(data.size())};
        reply.insert(reply.end(), data.begin(), data.end());
        return WithCrc(reply);
    };
    const Bytes idHoldingRequest = idReply({0xFF});
    const Bytes idHoldingRequestAndFrame = idReply(WithCrc({0x01, 0x11, 0x00}));
    const Bytes maskWrite{0x16, 0x00, 0x40, 0x0F, 0x0F, 0x50, 0xA0};
    const Bytes fileWrite{0x15, 0x0B, 0x06, 0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0xBE, 0xEF, 0xCA, 0xFE};
    struct Row
    {
        const char *name;
        Bytes pdu;
        std::int32_t expected;
        Bytes reply;
        std::optional<Fault> fault = std::nullopt;
        // 0 for the reply taken whole.
        std::uint32_t error = 0;
    } rows[] = {
        {"four registers holding the request", ReadHolding(10, 4), 9,
         WithCrc({0x01, 0x03, 0x08, 0x01, 0x03, 0x00, 0x0A, 0x00, 0x04, readFour[6], readFour[7]})},
        {"four registers holding the request, any length", ReadHolding(10, 4), -1,
         WithCrc({0x01, 0x03, 0x08, 0x01, 0x03, 0x00, 0x0A, 0x00, 0x04, readFour[6], readFour[7]})},
        {"eight registers holding the request", ReadHolding(0x30, 8), 17, [&] {
             Bytes r{0x01, 0x03, 0x10};
             r.insert(r.end(), eight.begin(), eight.end());
             return WithCrc(r);
         }()},
        {"a server identifier holding the request", serverId, -1, idHoldingRequest,
         Fault{FaultKind::RawReply, 0, idHoldingRequest, 1}},
        // The frame inside could as well be a reply of its own: the exchange
        // fails, and never returns it.
        {"a server identifier holding the request and a short frame", serverId, -1, {},
         Fault{FaultKind::RawReply, 0, idHoldingRequestAndFrame, 1}, ErrorCrc},
        {"a mask write", maskWrite, 6, WithCrc({0x01, 0x16, 0x00, 0x40, 0x0F, 0x0F, 0x50, 0xA0})},
        {"a mask write, any length", maskWrite, -1, WithCrc({0x01, 0x16, 0x00, 0x40, 0x0F, 0x0F, 0x50, 0xA0})},
        {"a write of file records", fileWrite, 12, [&] {
             Bytes r{0x01};
             r.insert(r.end(), fileWrite.begin(), fileWrite.end());
             return WithCrc(r);
         }()},
        {"a write of file records, any length", fileWrite, -1, [&] {
             Bytes r{0x01};
             r.insert(r.end(), fileWrite.begin(), fileWrite.end());
             return WithCrc(r);
         }()},
    };
    // The line that echoes goes second: once it has shown its echo, the
    // port's device is known to echo.
    for (const bool echo : {false, true}) {
        com1.Line().SetEcho(echo);
        for (const std::int32_t baud : {9600, 115200}) {
            protocol.SetBaudRate(baud);
            devsim::SimulatedDevice &station = baud == 9600 ? device() : fast;
            if (echo) {
                ASSERT_TRUE(Read(0x10, 2)) << "the line shows it echoes: " << protocol.LastErrorCode();
            }
            station.SetRegister(0x40, 0x1234);
            for (const Row &row : rows) {
                SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(baud) + (echo ? " bit/s, echoed" : " bit/s"));
                if (row.fault)
                    station.InjectFault(*row.fault);
                protocol.AppendPdu(row.pdu);
                EXPECT_EQ(protocol.Transaction(row.expected), row.error == 0) << protocol.LastErrorCode();
                if (row.error != 0) {
                    EXPECT_EQ(protocol.LastErrorCode(), row.error);
                    EXPECT_FALSE(protocol.TakenReply().has_value());
                } else {
                    Bytes whole;
                    protocol.CopyWholeReply(whole);
                    EXPECT_EQ(whole, row.reply);
                }
            }
            // 0x1234 kept under the AND mask 0x0F0F, 0x50A0 put under the
            // rest (twice over: the same).
            EXPECT_EQ(station.Register(0x40), 0x52A4) << "the mask written";
            EXPECT_EQ(station.FileBytes(3), (Bytes{0x00, 0x00, 0xBE, 0xEF, 0xCA, 0xFE})) << "the records written";
            station.SetFileRecords(3, {0x0000, 0x0000, 0x0000});
        }
    }
    com1.Line().SetEcho(false);
}
