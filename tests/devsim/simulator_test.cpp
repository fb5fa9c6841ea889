#include "devsim/crc.h"
#include "devsim/serial_line.h"
#include "devsim/tcp_server.h"
#include "platform/serial_port.h"
#include "platform/socket.h"
#include "support/child_process.h"
#include "support/event_waits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using devsim::Bytes;

// The simulator seen from a bare master: frames written and read on the
// device path, without the program's protocol code.

namespace {

class SimulatorLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = &line.AddDevice({.Address = 3, .DeviceCode = 41, .Firmware = 5, .Baud = 9600});
        line.SetFrameLogger([this](const devsim::LoggedFrame &frame) {
            std::lock_guard lock(logMutex);
            logged.push_back(frame);
        });
        ASSERT_TRUE(line.Start());
        ASSERT_TRUE(master.Open(line.Path()));
        ASSERT_TRUE(master.SetTimeouts({20, 0, 200, 0, 0}));
    }

    // Sends address + PDU + CRC; the reply frame, empty when none came.
    Bytes Exchange(std::uint8_t address, const Bytes &pdu)
    {
        Bytes frame = pdu;
        frame.insert(frame.begin(), address);
        devsim::AppendCrc(frame);
        std::size_t n = 0;
        EXPECT_TRUE(master.Purge());
        EXPECT_TRUE(master.Write(frame.data(), frame.size(), n));
        Bytes reply(300);
        // A short or missing reply shows in what is returned.
        (void)master.Read(reply.data(), reply.size(), n);
        reply.resize(n);
        return reply;
    }

    // The PDU of a reply with a good CRC.
    Bytes Pdu(const Bytes &reply)
    {
        EXPECT_TRUE(devsim::HasValidCrc(reply));
        if (reply.size() < 3)
            return {};
        return Bytes(reply.begin() + 1, reply.end() - 2);
    }

    std::vector<devsim::LoggedFrame> Logged()
    {
        std::lock_guard lock(logMutex);
        return logged;
    }

    std::mutex logMutex;
    std::vector<devsim::LoggedFrame> logged;
    devsim::SimulatedLine line;
    devsim::SimulatedDevice *device = nullptr;
    platform::SerialPort master;
};

} // namespace

// The log sees what crossed the line, a frame for no device and a broken one
// included, each stamped when it passed.
TEST_F(SimulatorLineTest, TheLogHoldsEveryFrameReceivedAndSent)
{
    const auto before = std::chrono::system_clock::now();
    const Bytes reply = Exchange(3, {0x03, 0, 0, 0, 1});
    ASSERT_FALSE(reply.empty());
    EXPECT_TRUE(Exchange(4, {0x03, 0, 0, 0, 1}).empty());
    const auto logged = Logged();
    ASSERT_EQ(logged.size(), 3u);
    Bytes request{3, 0x03, 0, 0, 0, 1};
    devsim::AppendCrc(request);
    EXPECT_EQ(logged[0].Bytes, request);
    EXPECT_FALSE(logged[0].Sent);
    EXPECT_EQ(logged[1].Bytes, reply);
    EXPECT_TRUE(logged[1].Sent);
    EXPECT_FALSE(logged[2].Sent) << "a frame for another address is logged too";
    EXPECT_EQ(logged[2].Bytes[0], 4);
    for (const auto &frame : logged) {
        EXPECT_EQ(frame.Where, "line");
        EXPECT_GE(frame.At, before);
        EXPECT_LE(frame.At, std::chrono::system_clock::now());
    }
    const devsim::LoggedFrame shown{std::chrono::system_clock::time_point(std::chrono::milliseconds(45296789)),
                                    "line", true, {0x01, 0xAB}};
    EXPECT_EQ(devsim::FormatLoggedFrame(shown), "12:34:56.789 line -> 01 AB");
}

TEST_F(SimulatorLineTest, RequestsAndTheirReplies)
{
    device->SetRegisters(0, {0x1111, 0x2222});
    device->SetCoil(9, true);
    struct Row
    {
        const char *name;
        Bytes request;
        Bytes reply;
    } rows[] = {
        {"read registers", {0x03, 0, 0, 0, 2}, {0x03, 4, 0x11, 0x11, 0x22, 0x22}},
        {"input registers share the space", {0x04, 0, 1, 0, 1}, {0x04, 2, 0x22, 0x22}},
        {"read coils", {0x01, 0, 8, 0, 3}, {0x01, 1, 0x02}},
        {"no registers", {0x03, 0, 0, 0, 0}, {0x83, 3}},
        {"more than a byte count can hold", {0x03, 0, 0, 0, 128}, {0x83, 3}},
        {"past the end", {0x03, 0xFF, 0xFF, 0, 2}, {0x83, 2}},
        {"write coil", {0x05, 0, 4, 0xFF, 0}, {0x05, 0, 4, 0xFF, 0}},
        {"bad coil value", {0x05, 0, 4, 0x12, 0x34}, {0x85, 3}},
        {"unknown function", {0x41}, {0xC1, 1}},
        {"diagnostic echo", {0x08, 0, 0, 0xA5, 0x5A}, {0x08, 0, 0, 0xA5, 0x5A}},
        {"identification, one object", {0x2B, 0x0E, 4, 1}, {0x2B, 0x0E, 4, 0x82, 0, 0, 1, 1, 2, '4', '1'}},
        {"identification, bad code", {0x2B, 0x0E, 7, 0}, {0xAB, 3}},
        {"file record of an absent file", {0x14, 7, 6, 0, 1, 0, 0, 0, 1}, {0x94, 2}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Pdu(Exchange(3, row.request)), row.reply);
    }
    EXPECT_TRUE(device->Coil(4));
    EXPECT_EQ(device->RequestCount(), std::size(rows));
}

TEST_F(SimulatorLineTest, AnswersOnlyItsOwnAddressAndActsOnBroadcasts)
{
    EXPECT_TRUE(Exchange(4, {0x03, 0, 0, 0, 1}).empty());
    EXPECT_TRUE(Exchange(0, {0x06, 0, 7, 0, 9}).empty());
    EXPECT_EQ(device->Register(7), 9);
    EXPECT_EQ(device->ReceivedPdus(), (std::vector<Bytes>{{0x06, 0, 7, 0, 9}}));
}

// A device set to its own parity mode takes a frame only in that mode, as a
// real one would find the others' characters garbled; one not set to it
// hears every mode. The mode is read from the settings the master put on
// the line, of which a pseudo-terminal keeps all but the parity bit.
TEST_F(SimulatorLineTest, ADeviceSetToItsParityModeHearsOnlyThatMode)
{
    line.AddDevice({.Address = 5, .Baud = 9600, .Parity = 1, .OwnParityOnly = true});
    struct Mode
    {
        const char *Name;
        std::uint8_t Parity;
        std::uint8_t StopBits;
        bool Heard;
    };
    const Mode modes[] = {
        {"even", platform::kEvenParity, platform::kOneStopBit, false},
        {"odd, its own", platform::kOddParity, platform::kOneStopBit, true},
        {"none, two stop bits", platform::kNoParity, platform::kTwoStopBits, false},
        {"none", platform::kNoParity, platform::kOneStopBit, false},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.Name);
        platform::Dcb dcb;
        ASSERT_TRUE(master.GetState(dcb));
        dcb.Parity = m.Parity;
        dcb.StopBits = m.StopBits;
        dcb.Flags |= platform::kDcbParity;
        ASSERT_TRUE(master.SetState(dcb));
        EXPECT_EQ(!Exchange(5, {0x03, 0, 0, 0, 1}).empty(), m.Heard);
        EXPECT_FALSE(Exchange(3, {0x03, 0, 0, 0, 1}).empty());
    }
}

TEST_F(SimulatorLineTest, IgnoresFramesWithABadCrc)
{
    const Bytes frame{3, 0x03, 0, 0, 0, 1, 0x00, 0x00};
    std::size_t n = 0;
    ASSERT_TRUE(master.Write(frame.data(), frame.size(), n));
    Bytes reply(16);
    (void)master.Read(reply.data(), reply.size(), n); // no reply: told by n below
    EXPECT_EQ(n, 0u);
    const auto received = line.ReceivedFrames();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].CrcValid);
    EXPECT_EQ(device->RequestCount(), 0u);
}

// Long identification texts do not fit one reply: the rest follows from
// the object the reply names.
TEST_F(SimulatorLineTest, IdentificationContinuesWhereAReplyEnds)
{
    device->SetIdentification(3, std::string(120, 'u'));
    device->SetIdentification(4, std::string(120, 'p'));
    const Bytes first = Pdu(Exchange(3, {0x2B, 0x0E, 2, 0}));
    ASSERT_GE(first.size(), 7u);
    EXPECT_EQ(first[4], 0xFF);
    EXPECT_EQ(first[5], 4);
    EXPECT_EQ(first[6], 4); // objects 0 to 3
    const Bytes rest = Pdu(Exchange(3, {0x2B, 0x0E, 2, first[5]}));
    ASSERT_GE(rest.size(), 7u);
    EXPECT_EQ(rest[4], 0x00);
    EXPECT_EQ(rest[6], 3); // objects 4 to 6
    EXPECT_EQ(rest[7], 4);
}

// A simulator thread that runs late reads the writes of several exchanges at
// once. Each write is still one frame: the line takes in each, acts on a
// broadcast among them and answers only the last, the one the program still
// waits for.
TEST_F(SimulatorLineTest, SeveralFramesReadAtOnceAreTakenOneByOne)
{
    auto frame = [](std::uint8_t address, Bytes pdu) {
        pdu.insert(pdu.begin(), address);
        devsim::AppendCrc(pdu);
        return pdu;
    };
    const Bytes stale = frame(3, {0x03, 0, 0x10, 0, 1});
    const Bytes broadcast = frame(0, {0x06, 0, 0x20, 0, 7});
    const Bytes last = frame(3, {0x03, 0, 0x20, 0, 1});
    Bytes all = stale;
    all.insert(all.end(), broadcast.begin(), broadcast.end());
    all.insert(all.end(), last.begin(), last.end());
    std::size_t n = 0;
    ASSERT_TRUE(master.Write(all.data(), all.size(), n));
    Bytes reply(300);
    (void)master.Read(reply.data(), reply.size(), n); // what came is checked below
    reply.resize(n);

    EXPECT_EQ(Pdu(reply), (Bytes{0x03, 2, 0, 7}));
    const auto received = line.ReceivedFrames();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].Frame, stale);
    EXPECT_EQ(received[1].Frame, broadcast);
    EXPECT_EQ(received[2].Frame, last);
    for (const auto &r : received)
        EXPECT_TRUE(r.CrcValid);
    EXPECT_EQ(line.RepliesSent(), 1u) << "the stale request is not answered";
}

namespace {

// Whether a delay of the design was made at least that long.
bool MadeAtLeast(const std::vector<devsim::SimulatedLine::Pause> &delays, std::chrono::microseconds designed,
                 std::chrono::microseconds least)
{
    return std::any_of(delays.begin(), delays.end(), [&](const devsim::SimulatedLine::Pause &delay) {
        return delay.Designed == designed && delay.Made >= least;
    });
}

} // namespace

// The line counts how long it took to answer from its last look at the line
// before the request came, and tells the delay a station's shape asks from
// the time the machine kept it from the request: the whole process stopped
// while the request waited to be read (another process stops it, writes the
// request, and lets it go on) shows as a delay of no design.
TEST_F(SimulatorLineTest, AnAnswerCountsFromTheLastLookBeforeItsRequest)
{
    device->InjectFault(devsim::Fault{devsim::FaultKind::Delay, 60, {}, 1});
    (void)line.TakeAnswerDelays();
    EXPECT_FALSE(Pdu(Exchange(3, {0x03, 0, 0, 0, 1})).empty());
    EXPECT_TRUE(MadeAtLeast(line.TakeAnswerDelays(), 60ms, 60ms)) << "the station's own delay";

    Bytes request{3, 0x03, 0, 0, 0, 1};
    devsim::AppendCrc(request);
    std::string escaped;
    for (const std::uint8_t byte : request) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        escaped += octal;
    }
    const char *const script = R"(kill -STOP "$1"
for task in /proc/"$1"/task/*; do
    until grep -q '^State:[[:space:]]*[tT]' "$task/status"; do :; done
done
printf "$3" > "$2"
sleep 0.15
kill -CONT "$1")";
    EXPECT_TRUE(master.Purge());
    const std::size_t before = line.ReceivedFrames().size();
    int exitCode = -1;
    (void)RunAndCapture({"/bin/sh", "-c", script, "sh", std::to_string(::getpid()), line.Path(), escaped}, exitCode);
    ASSERT_EQ(exitCode, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (line.ReceivedFrames().size() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(line.ReceivedFrames().size(), before);
    EXPECT_EQ(line.ReceivedFrames().back().Frame, request);
    EXPECT_TRUE(MadeAtLeast(line.TakeAnswerDelays(), 0us, 150ms)) << "the process stopped";
}

// The line is idle since a moment only once it looked and found nothing of
// the program's left: while the machine holds it up on a request (here its
// frame log, which runs on its thread) it is not, whatever time passes.
TEST(SimulatorLineIdle, NotWhileItIsHeldUpOnARequest)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    devsim::SimulatedLine line;
    line.AddDevice({.Address = 3, .Baud = 9600});
    line.SetFrameLogger([&](const devsim::LoggedFrame &frame) {
        if (frame.Sent)
            return;
        holding = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(line.Start());
    platform::SerialPort master;
    ASSERT_TRUE(master.Open(line.Path()));
    ASSERT_TRUE(master.SetTimeouts({20, 0, 2000, 0, 0}));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(SleepUntil([&] { return line.IdleSince(started); }));

    Bytes request{3, 0x03, 0, 0, 0, 1};
    devsim::AppendCrc(request);
    std::size_t n = 0;
    ASSERT_TRUE(master.Write(request.data(), request.size(), n));
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(SleepUntil([&] { return holding.load(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(line.IdleSince(written));
    release = true;
    EXPECT_TRUE(SleepUntil([&] { return line.IdleSince(written); }));
    Bytes reply(300);
    (void)master.Read(reply.data(), reply.size(), n); // what came is checked below
    EXPECT_GT(n, 0u) << "the request is answered once the line goes on";
}

TEST_F(SimulatorLineTest, PacedRepliesTakeTheirLineTime)
{
    line.SetPacing(true);
    device->SetRegisters(0, std::vector<std::uint16_t>(20, 7));
    const auto start = std::chrono::steady_clock::now();
    const Bytes reply = Exchange(3, {0x03, 0, 0, 0, 20});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reply.size(), 45u);
    // 8 request and 45 reply characters of 11 bits at 9600 bit/s.
    EXPECT_GE(elapsed, 60ms);
    EXPECT_LT(elapsed, 2s);
}

TEST(SimulatorTcp, EchoesTheTransactionAndServesLoopbackOnly)
{
    devsim::SimulatedTcpServer refused({}, "10.1.2.3", 0);
    EXPECT_FALSE(refused.Start());

    devsim::SimulatedTcpServer server({}, "127.0.0.2", 0);
    ASSERT_TRUE(server.Start());
    server.Device().SetRegister(1, 0xA1B2);
    platform::TcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.2", server.Port(), 1000ms));
    const Bytes request{0x12, 0x34, 0, 0, 0, 6, 9, 0x03, 0, 1, 0, 1};
    std::size_t n = 0;
    ASSERT_TRUE(client.Send(request.data(), request.size(), n, 500ms));
    Bytes reply(11);
    ASSERT_TRUE(client.Receive(reply.data(), reply.size(), n, 500ms));
    EXPECT_EQ(reply, (Bytes{0x12, 0x34, 0, 0, 0, 5, 9, 0x03, 2, 0xA1, 0xB2}));
}

TEST(SimulatorTcp, TheLogHoldsEveryFrameReceivedAndSent)
{
    devsim::SimulatedTcpServer server({}, "127.0.0.1", 0);
    std::mutex mutex;
    std::vector<devsim::LoggedFrame> logged;
    server.SetFrameLogger([&](const devsim::LoggedFrame &frame) {
        std::lock_guard lock(mutex);
        logged.push_back(frame);
    });
    ASSERT_TRUE(server.Start());
    platform::TcpSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port(), 1000ms));
    const Bytes request{0, 7, 0, 0, 0, 6, 1, 0x03, 0, 1, 0, 1};
    std::size_t n = 0;
    ASSERT_TRUE(client.Send(request.data(), request.size(), n, 500ms));
    Bytes reply(11);
    ASSERT_TRUE(client.Receive(reply.data(), reply.size(), n, 500ms));
    std::lock_guard lock(mutex);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].Where, "tcp");
    EXPECT_EQ(logged[0].Bytes, request);
    EXPECT_FALSE(logged[0].Sent);
    EXPECT_EQ(logged[1].Bytes, reply);
    EXPECT_TRUE(logged[1].Sent);
}
