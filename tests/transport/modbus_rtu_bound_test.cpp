// A Modbus RTU reply is bounded in size and in time: a line that keeps
// sending cannot hold an exchange open or fill the memory.

#include "common/error_ids.h"
#include "devsim/com_registration.h"
#include "devsim/crc.h"
#include "platform/pseudo_terminal.h"
#include "support/line_peer.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the peer on the line does once it has read a request.
enum class Answer {
    Endless,  // sends as fast as the line takes it until it is stopped
    Burst,    // sends 2 KiB at once, then falls quiet
    Dribble,  // sends one byte every 10 ms until it is stopped
    Reply,    // sends the given frame once
};

class LinePeer
{
public:
    // ahead, when given, goes out first, as the echo of the request that an
    // adapter without echo suppression hands back.
    LinePeer(int master, Answer answer, Bytes reply = {}, Bytes ahead = {})
        : thread_([this, master, answer, reply, ahead] {
              if (ReadRequestBytes(master, 8, std::chrono::steady_clock::time_point::max(), [this] { return !stop_; }) &&
                  !ahead.empty())
                  (void)!::write(master, ahead.data(), ahead.size());
              Serve(master, answer, reply);
          })
    {
    }
    ~LinePeer() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Serve(int master, Answer answer, const Bytes &reply)
    {
        Bytes noise(4000);
        for (std::size_t i = 0; i < noise.size(); ++i)
            noise[i] = std::uint8_t(0x55 + i * 7);
        switch (answer) {
        case Answer::Reply:
            (void)!::write(master, reply.data(), reply.size());
            return;
        case Answer::Burst:
            // One write the terminal takes whole (it splits larger ones
            // into 2 KiB pieces, and a piece arriving after the reader's
            // purge would look like a purge that missed it).
            (void)!::write(master, noise.data(), 2048);
            return;
        case Answer::Endless:
            while (!stop_) {
                if (::write(master, noise.data(), 256) < 0) {
                    pollfd p{master, POLLOUT, 0};
                    ::poll(&p, 1, 5);
                }
            }
            return;
        case Answer::Dribble:
            for (std::size_t i = 0; !stop_; ++i) {
                (void)!::write(master, &noise[i % noise.size()], 1);
                std::this_thread::sleep_for(10ms);
            }
            return;
        }
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Bytes ReadHolding(std::uint16_t start, std::uint16_t count)
{
    return {0x03, std::uint8_t(start >> 8), std::uint8_t(start), std::uint8_t(count >> 8), std::uint8_t(count)};
}

class ModbusRtuBoundTest : public TempSettingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.Open());
        devsim::RegisterComPort(settings.SettingsPath(), 3, terminal.SlavePath());
        connection.SetPortNumber(3);
        protocol.SetConnection(&connection);
        protocol.SetAddress(1);
    }

    // A good reply of ten registers still comes through after the noise.
    void ExpectAGoodExchange()
    {
        Bytes reply{0x01, 0x03, 20};
        for (std::uint8_t i = 0; i < 20; ++i)
            reply.push_back(i);
        devsim::AppendCrc(reply);
        LinePeer peer(terminal.Master(), Answer::Reply, reply);
        protocol.AppendPdu(ReadHolding(0, 10));
        EXPECT_TRUE(protocol.Transaction(21));
        Bytes data;
        protocol.GetReplyData(data);
        EXPECT_EQ(data, Bytes(reply.begin() + 2, reply.end() - 2));
    }

    platform::PseudoTerminal terminal;
    zvkTCOMConnection connection;
    zvkTModbusProtocol protocol;
};

} // namespace

// A line that keeps sending ends the exchange as soon as the reply passes
// the longest Modbus reply (257 bytes, or the expected length when longer)
// and one trailing byte, with or without a known length; behind the
// request's echo, counted from the echo's end.
TEST_F(ModbusRtuBoundTest, ReplyThatNeverEndsIsCutAtTheLongestFrame)
{
    Bytes echo{0x01};
    const Bytes pdu = ReadHolding(0, 10);
    echo.insert(echo.end(), pdu.begin(), pdu.end());
    devsim::AppendCrc(echo);
    struct Row
    {
        const char *name;
        std::int32_t baud;
        std::int32_t expected;
        std::size_t longest;
        bool echoed = false;
    } rows[] = {
        {"ten registers at 115200", 115200, 21, 258},
        {"any length at 115200", 115200, -1, 258},
        {"ten registers at 9600", 9600, 21, 258},
        {"any length at 9600", 9600, -1, 258},
        {"a reply expected longer than the standard's", 115200, 300, 305},
        {"ten registers at 115200 behind the echo", 115200, 21, 8 + 258, true},
        {"any length at 9600 behind the echo", 9600, -1, 8 + 258, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        protocol.SetBaudRate(row.baud);
        long elapsed = 0;
        {
            LinePeer peer(terminal.Master(), Answer::Endless, {}, row.echoed ? echo : Bytes{});
            protocol.AppendPdu(pdu);
            const auto start = Clock::now();
            EXPECT_FALSE(protocol.Transaction(row.expected));
            elapsed = MillisecondsSince(start);
        }
        EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorNotModbus));
        EXPECT_EQ(protocol.ReplyLength(), row.longest);
        // Measured: a few ms; the sender never stops by itself, so only the
        // bound ended the exchange.
        EXPECT_LT(elapsed, 5000);
        ExpectAGoodExchange();
    }
}

// Past the bound, what is left of the burst is dropped with the failed
// exchange instead of waiting for the next reader.
TEST_F(ModbusRtuBoundTest, TheRestOfTheBurstIsPurged)
{
    protocol.SetBaudRate(115200);
    ASSERT_TRUE(protocol.OpenAndKeep(1));
    {
        LinePeer peer(terminal.Master(), Answer::Burst);
        protocol.AppendPdu(ReadHolding(0, 10));
        EXPECT_FALSE(protocol.Transaction(21));
    }
    EXPECT_EQ(protocol.LastErrorCode(), std::uint32_t(ErrorNotModbus));
    EXPECT_EQ(protocol.ReplyLength(), 258u);
    ASSERT_TRUE(connection.SetTimeouts(0, 0, 0, 50, 0));
    std::uint8_t buffer[64];
    std::size_t read = 0;
    EXPECT_FALSE(connection.Read(buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    protocol.CloseKept();
}

namespace {

// A device family whose replies may pause longer: a stall of a loaded
// machine must not end the trickle below by the gap.
class PatientProtocol : public zvkTModbusProtocol
{
public:
    double InterByteGap(std::int32_t) const override { return 150; }
};

} // namespace

// A peer that sends slowly enough for every byte to keep the frame together
// is cut by time, before it reaches the longest frame (at 9600 with a 161 ms
// gap: a byte every 10 ms; the limit is about 2.2 s, the longest frame would
// take 2.6 s).
TEST_F(ModbusRtuBoundTest, ReplyThatTricklesOnIsCutByTime)
{
    PatientProtocol patient;
    patient.SetConnection(&connection);
    patient.SetAddress(1);
    patient.SetBaudRate(9600);
    long elapsed = 0;
    {
        LinePeer peer(terminal.Master(), Answer::Dribble);
        patient.AppendPdu(ReadHolding(0, 10));
        const auto start = Clock::now();
        EXPECT_FALSE(patient.Transaction(-1));
        elapsed = MillisecondsSince(start);
    }
    EXPECT_EQ(patient.LastErrorCode(), std::uint32_t(ErrorNotModbus));
    EXPECT_GT(patient.ReplyLength(), 4u);
    EXPECT_LT(patient.ReplyLength(), 258u);
    EXPECT_LT(elapsed, 20000);
    protocol.SetBaudRate(9600);
    ExpectAGoodExchange();
}
