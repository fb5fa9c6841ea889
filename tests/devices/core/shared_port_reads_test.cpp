// Cyclic reads of a meter through a shared serial port, the way the data
// window reads it: replies as long as the holding block of a meter gives, and
// the meter's clock, each through the port-sharing server. Between client
// and server lies a relay that delays each piece by half a millisecond, as a
// local network does; loopback alone answers faster than any real one. A
// shared port must read as reliably as a local one: not one of them may
// fail.

#include "common/time_routines.h"
#include "description/description_table.h"
#include "devices/core/device.h"
#include "devices/core/port_lock.h"
#include "devsim/com_registration.h"
#include "devsim/crc.h"
#include "devsim/personalities.h"
#include "platform/pseudo_terminal.h"
#include "platform/socket.h"
#include "platform/tls_socket.h"
#include "support/delaying_relay.h"
#include "support/event_waits.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A reply frame of 159 bytes: address, function, byte count, 77 registers
// and the CRC.
constexpr std::uint16_t kLongRead = 77;
constexpr std::size_t kLongReplyFrame = 5 + 2 * kLongRead;
static_assert(kLongReplyFrame == 159);

// A device on a pseudo-terminal that answers every request of ten holding
// registers only after the delay: a slow device, or one busy with its own
// measuring, late but within the reply wait the protocol allows.
class LateDevice
{
public:
    LateDevice(int master, std::chrono::milliseconds delay) : thread_([this, master, delay] { Serve(master, delay); })
    {
    }
    ~LateDevice()
    {
        stop_.store(true);
        thread_.join();
    }
    static std::vector<std::uint8_t> Reply()
    {
        std::vector<std::uint8_t> frame{0x01, 0x03, 20};
        for (std::uint8_t i = 0; i < 20; ++i)
            frame.push_back(static_cast<std::uint8_t>(0x40 + i));
        devsim::AppendCrc(frame);
        return frame;
    }

private:
    void Serve(int master, std::chrono::milliseconds delay)
    {
        const std::vector<std::uint8_t> reply = Reply();
        std::size_t received = 0;
        while (!stop_.load()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            std::uint8_t chunk[64];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            // A whole request (8 bytes) is answered once.
            received += static_cast<std::size_t>(n);
            if (received < 8)
                continue;
            received = 0;
            std::this_thread::sleep_for(delay);
            (void)!::write(master, reply.data(), reply.size());
        }
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Counts
{
    int Reads = 0;
    int Failures = 0;
};

class SharedPortReads : public TempSettingsTest
{
protected:
    void StartServer()
    {
        key = platform::GeneratePresharedKey();
        PipeServerOptions options;
        options.BindAddress = "127.0.0.1";
        options.Port = 0;
        options.Key = key;
        options.IsPortEnabled = [this](int n) { return n == 3 && shared3.load(); };
        server = std::make_unique<zvkTPipeServer>(std::move(options));
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
    }

    std::unique_ptr<zvkTPipeConnection> Client()
    {
        relay = std::make_unique<DelayingRelay>(server->BoundPort(), 500us);
        auto pipe = std::make_unique<zvkTPipeConnection>();
        pipe->SetServerName("127.0.0.1:" + std::to_string(relay->Port()));
        pipe->SetPortNumber(3);
        pipe->SetKey(key);
        return pipe;
    }

    // Reads the long block and the clock in turn, rounds times, through the
    // connection; the failures of each kind.
    void ReadInTurn(zvkTConnection &connection, std::uint32_t baud, int rounds, Counts &longReads, Counts &clock)
    {
        zvkTDevice device;
        device.SetDeviceCode(personality.DeviceCode);
        device.SetVersion(personality.Firmware);
        device.SetAddress(1);
        device.SetBaudRate(baud);
        ASSERT_TRUE(device.CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS));
        ASSERT_TRUE(device.InitApplicationLayer());
        zvkTApplicationLayer &layer = *device.GetApplicationLayer();
        // The meter's clock, where the description keeps the device time.
        const std::uint64_t bit = layer.GetDescriptionTable()->GetStructTypeBitOffset(
            STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0, 92, 0, 0);
        ASSERT_NE(bit, kNoBitOffset);
        const SYSTEMTIME set{.wYear = 2026, .wMonth = 3, .wDayOfWeek = 6, .wDay = 14, .wHour = 15,
                             .wMinute = 9, .wSecond = 26, .wMilliseconds = 535};
        std::array<std::uint8_t, kCp56Time2aSize + 1> cp56{};
        ASSERT_TRUE(SystemTimeToCp56Time2a(Cp56Time2aOut(cp56.data(), kCp56Time2aSize), set));
        std::vector<std::uint16_t> words;
        for (std::size_t k = 0; k < 4; ++k)
            words.push_back(static_cast<std::uint16_t>(cp56[2 * k] | cp56[2 * k + 1] << 8));
        simulated->Device().SetRegisters(static_cast<std::uint16_t>(bit / 16), words);
        zvkTModbusProtocol protocol;
        protocol.SetConnection(&connection);
        protocol.SetAddress(1);
        protocol.SetBaudRate(static_cast<std::int32_t>(baud));
        for (int i = 0; i < rounds; ++i) {
            protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, kLongRead});
            ++longReads.Reads;
            std::vector<std::uint8_t> data;
            if (!protocol.Transaction(1 + 2 * kLongRead) || (protocol.GetReplyData(data), data != expected))
                ++longReads.Failures;
            // The time page holds the port and waits for the computer's next
            // second before it asks, longer than a server keeps an idle
            // session; the data window reads without holding it.
            const bool asThePageDoes = i % 10 == 0;
            std::optional<PortLock> lock;
            if (asThePageDoes) {
                lock.emplace(layer, 50);
                ASSERT_TRUE(lock->Locked());
                std::this_thread::sleep_for(400ms);
            }
            SYSTEMTIME time{};
            ++clock.Reads;
            if (!layer.ReadTime(time, layer.GetTimeLayout()) || time.wYear != set.wYear || time.wDay != set.wDay ||
                time.wSecond != set.wSecond)
                ++clock.Failures;
        }
    }

    void PrepareDevice(SimulatedComPort &com)
    {
        devsim::ApplyPersonality(com.Device(), personality);
        std::vector<std::uint16_t> registers(kLongRead);
        // The reply data: the byte count, then the registers high byte first.
        expected.push_back(static_cast<std::uint8_t>(2 * kLongRead));
        for (std::size_t r = 0; r < registers.size(); ++r) {
            registers[r] = static_cast<std::uint16_t>(0x0101 * r + 7);
            expected.push_back(static_cast<std::uint8_t>(registers[r] >> 8));
            expected.push_back(static_cast<std::uint8_t>(registers[r]));
        }
        com.Device().SetHoldingRegisters(0, registers);
        simulated = &com;
    }

    const devsim::Personality personality = *devsim::FindPersonality(5, 31);
    platform::PresharedKey key;
    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<DelayingRelay> relay;
    // Whether the server shares the port at the moment.
    std::atomic<bool> shared3{true};
    std::vector<std::uint8_t> expected;
    SimulatedComPort *simulated = nullptr;
};

} // namespace

TEST_F(SharedPortReads, LongRepliesAndTheClockNeverFail)
{
    struct Case
    {
        const char *Line;
        std::uint32_t Baud;
        int Rounds;
    };
    // The local line is the reference the shared one must match.
    const Case cases[] = {{"local", 115200, 20}, {"shared", 115200, 120}, {"shared", 9600, 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Line) + " at " + std::to_string(c.Baud) + " bit/s");
        SimulatedComPort com3{3, {devsim::ConfigOf(personality, 1, c.Baud)}};
        expected.clear();
        PrepareDevice(com3);
        StartServer();
        std::unique_ptr<zvkTCOMConnection> connection;
        if (std::string(c.Line) == "local") {
            connection = std::make_unique<zvkTCOMConnection>();
            connection->SetPortNumber(3);
        } else {
            connection = Client();
        }
        Counts longReads;
        Counts clock;
        const auto start = std::chrono::steady_clock::now();
        ReadInTurn(*connection, c.Baud, c.Rounds, longReads, clock);
        const auto took = std::chrono::steady_clock::now() - start;
        connection.reset();
        relay.reset();
        server->Stop();
        EXPECT_EQ(longReads.Failures, 0) << "of " << longReads.Reads << " long reads";
        EXPECT_EQ(clock.Failures, 0) << "of " << clock.Reads << " clock reads";
        // Each round is tens of ms on the line and the relay.
        EXPECT_LT(took, c.Rounds * 1s);
    }
}

// A device may begin its reply as late as the protocol's reply wait allows,
// which at slow speeds is some hundreds of ms; a shared port must wait for it
// as long as a local one does.
TEST_F(SharedPortReads, ALateReplyWithinTheWaitIsReadAsOnALocalPort)
{
    // At 1200 bit/s the protocol waits 334 ms for the first byte of a reply
    // to its 8-byte request.
    constexpr std::uint32_t kBaud = 1200;
    constexpr auto kDelay = 180ms;
    platform::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    devsim::RegisterComPort(settings.SettingsPath(), 3, terminal.SlavePath());
    StartServer();
    LateDevice device(terminal.Master(), kDelay);
    const auto reply = LateDevice::Reply();
    const std::vector<std::uint8_t> data(reply.begin() + 2, reply.end() - 2);
    for (const char *line : {"local", "shared"}) {
        SCOPED_TRACE(line);
        std::unique_ptr<zvkTCOMConnection> connection;
        if (std::string(line) == "local") {
            connection = std::make_unique<zvkTCOMConnection>();
            connection->SetPortNumber(3);
        } else {
            connection = Client();
        }
        zvkTModbusProtocol protocol;
        protocol.SetConnection(connection.get());
        protocol.SetAddress(1);
        protocol.SetBaudRate(kBaud);
        for (int i = 0; i < 3; ++i) {
            protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 10});
            EXPECT_TRUE(protocol.Transaction(21)) << "read " << i << ", error " << protocol.LastErrorCode();
            std::vector<std::uint8_t> got;
            protocol.GetReplyData(got);
            EXPECT_EQ(got, data) << "read " << i;
        }
        connection.reset();
        relay.reset();
    }
    server->Stop();
}

// A port held open between reads (as the time page holds it) whose session
// cannot be opened again after its pause (the server no longer shares the
// port, or cannot be reached for a moment) fails that read; once the holder
// lets the port go, the next read opens it as usual.
TEST_F(SharedPortReads, AHeldPortWhoseSessionIsLostIsGivenBack)
{
    SimulatedComPort com3{3, {devsim::ConfigOf(personality, 1, 115200)}};
    PrepareDevice(com3);
    StartServer();
    auto pipe = Client();
    zvkTModbusProtocol protocol;
    protocol.SetConnection(pipe.get());
    protocol.SetAddress(1);
    protocol.SetBaudRate(115200);
    auto readOnce = [&] {
        protocol.ClearPdu();
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, kLongRead});
        std::vector<std::uint8_t> data;
        return protocol.Transaction(1 + 2 * kLongRead) && (protocol.GetReplyData(data), data == expected);
    };
    ASSERT_TRUE(protocol.OpenAndKeep(50));
    EXPECT_TRUE(readOnce());
    // Longer than a session is kept idle: the next read needs a new one.
    shared3.store(false);
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(readOnce());
    protocol.CloseKept();
    shared3.store(true);
    // An open that waited for a port lock never given back would fail after
    // its 50 attempts with error 35.
    EXPECT_TRUE(readOnce()) << "error " << pipe->LastErrorCode();
    pipe.reset();
    relay.reset();
    server->Stop();
}
