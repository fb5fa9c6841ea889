#pragma once

// A line with one simulated IEC 60870-5-101 station at address 5 and the
// program's link to it on COM1, as the link's tests set it up in one line:
// on the host's own connection, or on a program connected to a sharing
// server in the test. Rows run at either speed and on either side.

#include "common/tag_collection.h"
#include "devsim/iec101_secondary.h"
#include "platform/serial_port.h"
#include "platform/tls_socket.h"
#include "support/event_waits.h"
#include "support/loopback_port_server.h"
#include "support/replayed_rows.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace iec101_line {

// Where the program runs: on the computer the port is plugged into,
// through its own connection, or connected to that computer's sharing
// server.
enum class Side
{
    Host,
    Connected,
};

inline const char *NameOf(Side side)
{
    return side == Side::Host ? "the host" : "a connected program";
}

inline void PrintTo(Side side, std::ostream *out)
{
    *out << NameOf(side);
}

// The rows' parameters, and their names in the test's name.
using SpeedAndSide = std::tuple<std::int32_t, Side>;

inline std::string NameOfSpeedAndSide(const ::testing::TestParamInfo<SpeedAndSide> &info)
{
    return std::to_string(std::get<0>(info.param)) + (std::get<1>(info.param) == Side::Host ? "_Host" : "_Connected");
}

inline auto EverySpeedAndSide()
{
    return ::testing::Combine(::testing::Values(9600, 115200), ::testing::Values(Side::Host, Side::Connected));
}

// Whether the simulated line takes the time its bytes need, as a real one
// does, or hands every frame over at once. Paced, what a station sends late
// comes in among the later frames rather than all at once.
enum class Pace
{
    Instant,
    Real,
};

// A connection that counts the frames it writes, and the requests it
// writes while its port is known to echo, from the moment it is told to.
template <class Base>
class EchoCountingConnection : public Base
{
public:
    bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written,
               zvkTConnection::StopFlag *stop) override
    {
        ++writes_;
        if (counting_ && this->LineEchoes())
            ++writesWhileKnown_;
        return Base::Write(bytes, count, written, stop);
    }
    // Every frame the link wrote: what the program sent, whenever the
    // station gets to it.
    std::size_t Writes() const { return writes_; }

    void CountWritesWhileKnownToEcho()
    {
        counting_ = true;
        writesWhileKnown_ = 0;
    }
    int WritesWhileKnownToEcho() const { return writesWhileKnown_; }

private:
    bool counting_ = false;
    int writesWhileKnown_ = 0;
    std::size_t writes_ = 0;
};

// The station at address 5, 9600 baud unless told, and the program's
// protocol on COM1 on the given side.
struct Iec101Line
{
    using Bytes = std::vector<std::uint8_t>;

    explicit Iec101Line(std::int32_t baud = 9600, Side side = Side::Host, Pace pace = Pace::Instant)
    {
        using namespace std::chrono_literals;
        com1.Line().SetPacing(pace == Pace::Real);
        secondary = &com1.Line().AddIec101Device({.Address = 5, .Baud = static_cast<std::uint32_t>(baud)});
        connection.SetPortNumber(1);
        if (side == Side::Connected) {
            PipeServerOptions options;
            options.BindAddress = "127.0.0.1";
            options.Port = 0;
            options.Key = key;
            options.StepTimeout = LoopbackPortServer::kLoadedStepTimeout;
            server = std::make_unique<zvkTPipeServer>(std::move(options));
            EXPECT_TRUE(server->Start());
            EXPECT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
            pipe = std::make_unique<EchoCountingConnection<zvkTPipeConnection>>();
            pipe->SetServerName("127.0.0.1:" + std::to_string(server->BoundPort()));
            pipe->SetPortNumber(1);
            pipe->SetKey(key);
        }
        AttachIec101Link(protocol, Link(), rules, fcb, baud);
    }
    ~Iec101Line()
    {
        protocol.SetConnection(nullptr);
        pipe.reset();
        if (server)
            server->Stop();
    }
    Iec101Line(const Iec101Line &) = delete;
    Iec101Line &operator=(const Iec101Line &) = delete;

    // The connection the protocol uses.
    zvkTConnection &Link()
    {
        if (pipe)
            return *pipe;
        return connection;
    }
    // Teaches the port that it echoes, as an intact echo does.
    void KnowToEcho()
    {
        ASSERT_TRUE(Link().Open(1, nullptr));
        Link().NoteIntactEcho();
        Link().Close();
    }
    void CountWritesWhileKnownToEcho()
    {
        if (pipe)
            pipe->CountWritesWhileKnownToEcho();
        else
            connection.CountWritesWhileKnownToEcho();
    }
    int WritesWhileKnownToEcho() const
    {
        return pipe ? pipe->WritesWhileKnownToEcho() : connection.WritesWhileKnownToEcho();
    }

    std::size_t FramesWritten() const { return pipe ? pipe->Writes() : connection.Writes(); }
    std::uint32_t Count(std::uint32_t id) { return protocol.GetTags()->GetCount(id, 0, kTagKindProgram); }
    std::size_t Sends() { return secondary->ReceivedFrames().size(); }
    // Bytes of the replies the station began to send on the line: counted
    // before they go out, so that a reply already taken is never counted
    // after the exchange that took it.
    std::size_t ReplyBytes() { return com1.Line().ReplyBytesSent(); }
    // Whether the connection the protocol uses marks the station as one
    // that may hold replies, at the line's setting of the given speed: what
    // the link reads off by.
    bool Marked(std::int32_t baud = 9600)
    {
        return Link().Station(5, {baud, platform::kEvenParity}).MayHoldReplies;
    }
    // Whether the loaded machine kept the row the test means: the line
    // answered every request within a wait of the link for a reply to begin
    // (unless the station's shape made it late) and paused inside no frame
    // for longer than the link waits between characters. Judged once the
    // line has caught up with what the program wrote.
    bool LineKeptTheRow(std::int32_t baud)
    {
        using namespace std::chrono_literals;
        devsim::SimulatedLine &line = com1.Line();
        const auto ended = std::chrono::steady_clock::now();
        if (!SleepUntil([&] { return line.IdleSince(ended); }, 10s))
            return false;
        const auto between = std::chrono::milliseconds(static_cast<std::int64_t>(protocol.CharTime(baud)));
        const auto answerWait = std::chrono::milliseconds(static_cast<std::int64_t>(protocol.ResponseTimeout(baud))) + 40ms;
        return TheLineKeptTheRow(line, between) && PausesKeepTheRow(line.TakeAnswerDelays(), answerWait);
    }
    Bytes ReplyInfo()
    {
        Bytes info;
        protocol.GetReplyInfo(info);
        return info;
    }

    SimulatedComPort com1{1, {}};
    devsim::Iec101Secondary *secondary = nullptr;
    EchoCountingConnection<zvkTCOMConnection> connection;
    platform::PresharedKey key = platform::GeneratePresharedKey();
    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<EchoCountingConnection<zvkTPipeConnection>> pipe;
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
};

} // namespace iec101_line
