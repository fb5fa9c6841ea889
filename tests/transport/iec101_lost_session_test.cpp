// Set-points with values of their own sent to a station that answers one of
// them late, while that exchange loses its way to the port: the sharing
// server started again, or the connection to it reset, in the middle of
// it. The station confirms each set-point with its value, so a set-point
// confirmed by another's confirmation shows the other's value. No set-point
// may be, on a port held open or one opened for every exchange, and once
// the station's late answer is over the port serves again within a few
// exchanges. The host's own connection, where no session can be lost, meets
// the late answer alone.

#include "common/error_ids.h"
#include "support/event_waits.h"
#include "support/loopback_port_server.h"
#include "support/replayed_rows.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_line.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kPort = 3;
constexpr std::uint8_t kStation = 5;

// A loopback relay to the sharing server whose connections can be reset at
// once, as a network that drops them does.
class ResettableRelay
{
public:
    explicit ResettableRelay(std::uint16_t serverPort) : serverPort_(serverPort)
    {
        listening_ = listener_.Listen("127.0.0.1", 0);
        if (listening_)
            acceptor_ = std::thread([this] { Accept(); });
    }
    ~ResettableRelay()
    {
        stop_.store(true);
        if (acceptor_.joinable())
            acceptor_.join();
        std::lock_guard lock(mutex_);
        for (Pair &pair : pairs_)
            pair.Pump.join();
    }
    ResettableRelay(const ResettableRelay &) = delete;
    ResettableRelay &operator=(const ResettableRelay &) = delete;

    bool Listening() const { return listening_; }
    std::uint16_t Port() const { return listener_.Port(); }

    // Resets every connection passed on so far, both ways.
    void Reset()
    {
        std::lock_guard lock(mutex_);
        for (Pair &pair : pairs_)
            pair.Reset->store(true);
    }

private:
    struct Pair
    {
        std::shared_ptr<std::atomic<bool>> Reset;
        std::thread Pump;
    };

    void Accept()
    {
        while (!stop_.load()) {
            auto client = std::make_shared<platform::TcpSocket>();
            if (!listener_.Accept(*client, 20ms))
                continue;
            auto server = std::make_shared<platform::TcpSocket>();
            if (!server->Connect("127.0.0.1", serverPort_, 5s))
                continue;
            auto reset = std::make_shared<std::atomic<bool>>(false);
            std::lock_guard lock(mutex_);
            pairs_.push_back({reset, std::thread([this, client, server, reset] { Pump(*client, *server, *reset); })});
        }
    }

    void Pump(platform::TcpSocket &client, platform::TcpSocket &server, const std::atomic<bool> &reset)
    {
        const int ends[2] = {client.Descriptor(), server.Descriptor()};
        std::uint8_t buffer[4096];
        while (!stop_.load() && !reset.load()) {
            pollfd fds[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
            if (::poll(fds, 2, 5) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const ssize_t n = ::recv(ends[i], buffer, sizeof buffer, 0);
                closed = n <= 0 || ::send(ends[1 - i], buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
            }
            if (closed)
                break;
        }
        // Closed with nothing lingering: each end sees the connection reset.
        const linger abort{1, 0};
        for (const int fd : ends)
            (void)::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        client.Close();
        server.Close();
    }

    std::uint16_t serverPort_;
    platform::TcpListener listener_;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<Pair> pairs_;
};

// How the exchange that the station answers late loses its way to the port.
enum class Loss
{
    // The host's own connection: nothing to lose.
    None,
    ServerRestarted,
    ConnectionReset,
};

// One station on COM3 that confirms every set-point (type 49) with its value,
// and the program's link to it: through a sharing server (and the relay,
// when the connection is to be reset) or the host's own connection.
struct SetPointLine
{
    explicit SetPointLine(Loss loss) : loss(loss)
    {
        // The line takes the time the bytes need, as a real one does: what
        // the station answers late comes in among the later frames.
        com.Line().SetPacing(true);
        station = &com.Line().AddIec101Device({.Address = kStation, .Baud = 9600});
        station->SetAsduHandler([](const Bytes &asdu, devsim::Iec101Secondary &s) {
            if (asdu.size() < 3 || asdu[0] != 49)
                return;
            Bytes confirmation = asdu;
            confirmation[2] = 7;
            s.PushClass2(confirmation);
        });
        if (loss == Loss::None) {
            auto local = std::make_unique<zvkTCOMConnection>();
            local->SetPortNumber(kPort);
            connection = std::move(local);
        } else {
            StartServer(0);
            std::uint16_t port = server->BoundPort();
            if (loss == Loss::ConnectionReset) {
                relay = std::make_unique<ResettableRelay>(port);
                EXPECT_TRUE(relay->Listening());
                port = relay->Port();
            }
            auto pipe = std::make_unique<zvkTPipeConnection>();
            pipe->SetServerName("127.0.0.1:" + std::to_string(port));
            pipe->SetKey(key);
            pipe->SetPortNumber(kPort);
            connection = std::move(pipe);
        }
        AttachIec101Link(protocol, *connection, rules, fcb, 9600);
    }
    ~SetPointLine()
    {
        protocol.SetConnection(nullptr);
        connection.reset();
        relay.reset();
        if (server)
            server->Stop();
    }
    SetPointLine(const SetPointLine &) = delete;
    SetPointLine &operator=(const SetPointLine &) = delete;

    void StartServer(std::uint16_t port)
    {
        server.reset();
        // What is judged is the station's answers, not the server's own
        // limit on a request's pieces, which a loaded machine may exceed.
        PipeServerOptions options = LoopbackPortServer::Options(key, port);
        options.IsPortEnabled = [](int n) { return n == kPort; };
        server = std::make_unique<zvkTPipeServer>(std::move(options));
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
    }

    // A set-point of the value at object 0x6001, select and execute in one;
    // the value its confirmation carries, none when it failed.
    std::optional<std::uint8_t> Set(std::uint8_t value)
    {
        const std::optional<Bytes> confirmed = ExchangeSetPoint(protocol, value);
        if (!confirmed)
            return std::nullopt;
        const Bytes &info = *confirmed;
        if (info.size() != 2 || info[1] != 0)
            return 0xFF;
        return info[0];
    }

    // The exchange's way to the port is lost 40 ms into it.
    void LoseTheWay(std::uint16_t serverPort)
    {
        std::this_thread::sleep_for(40ms);
        if (loss == Loss::ServerRestarted) {
            server->Stop();
            StartServer(serverPort);
        } else if (loss == Loss::ConnectionReset) {
            relay->Reset();
        }
    }

    Loss loss;
    SimulatedComPort com{kPort, {}};
    devsim::Iec101Secondary *station = nullptr;
    platform::PresharedKey key = platform::GeneratePresharedKey();
    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<ResettableRelay> relay;
    std::unique_ptr<zvkTConnection> connection;
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
};

class Iec101LostSessionTest : public TempSettingsTest
{
};

} // namespace

TEST_F(Iec101LostSessionTest, NoSetPointIsConfirmedWithAnothersValue)
{
    // The station answers the lost exchange 1.5 s late: its link
    // confirmation of the set-point, or the set-point's confirmation.
    const devsim::Iec101Fault lateLinkConfirmation{
        .Kind = devsim::Iec101FaultKind::Late, .Value = 1500, .Times = 1, .ConfirmationsOnly = true};
    const devsim::Iec101Fault lateConfirmation{.Kind = devsim::Iec101FaultKind::Late,
                                               .Value = 1500,
                                               .Times = 1,
                                               .Only = devsim::Iec101Reply::ActivationConfirmation};
    // Set-points after the lost one: a failed exchange with a silent
    // station takes some 0.4 s at 9600 bit/s, so the station's late answer
    // is over well before the last three.
    constexpr int kAfter = 8;
    constexpr int kLastConfirmed = 3;
    const struct
    {
        const char *Name;
        Loss Way;
        bool Held;
        devsim::Iec101Fault Late;
    } cases[] = {
        {"the server started again, the port held, the link confirmation late", Loss::ServerRestarted, true,
         lateLinkConfirmation},
        {"the server started again, the port held, the confirmation late", Loss::ServerRestarted, true,
         lateConfirmation},
        {"the server started again, a port opened per exchange, the link confirmation late",
         Loss::ServerRestarted, false, lateLinkConfirmation},
        {"the connection reset, the port held, the link confirmation late", Loss::ConnectionReset, true,
         lateLinkConfirmation},
        {"the connection reset, a port opened per exchange, the link confirmation late", Loss::ConnectionReset,
         false, lateLinkConfirmation},
        {"the connection reset, a port opened per exchange, the confirmation late", Loss::ConnectionReset, false,
         lateConfirmation},
        {"the host's own connection, the port held, the confirmation late", Loss::None, true, lateConfirmation},
        {"the host's own connection, a port opened per exchange, the confirmation late", Loss::None, false,
         lateConfirmation},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        SetPointLine l(c.Way);
        if (c.Held) {
            ASSERT_TRUE(l.protocol.OpenAndKeep(50));
        }
        ASSERT_EQ(l.Set(1), std::optional<std::uint8_t>(1));
        ASSERT_EQ(l.Set(2), std::optional<std::uint8_t>(2));

        l.station->InjectFault(c.Late);
        const std::uint16_t serverPort = l.server ? l.server->BoundPort() : 0;
        std::thread loses([&] { l.LoseTheWay(serverPort); });
        EXPECT_EQ(l.Set(3), std::nullopt) << "the lost exchange";
        loses.join();

        int wrong = 0;
        std::vector<bool> confirmed;
        for (int i = 0; i < kAfter; ++i) {
            const auto value = static_cast<std::uint8_t>(4 + i);
            const std::optional<std::uint8_t> shown = l.Set(value);
            confirmed.push_back(shown.has_value());
            if (shown && *shown != value) {
                ++wrong;
                ADD_FAILURE() << "set-point " << int(value) << " confirmed with the value " << int(*shown);
            }
        }
        EXPECT_EQ(wrong, 0) << "set-points confirmed with another's value";
        for (int i = kAfter - kLastConfirmed; i < kAfter; ++i)
            EXPECT_TRUE(confirmed[static_cast<std::size_t>(i)]) << "set-point " << 4 + i << " failed";
        if (c.Held) {
            EXPECT_TRUE(l.protocol.CloseKept());
        }
    }
}

// A connected program's poll of class 2 data whose session the host's
// server cuts while the station's reply is awaited or comes in tells that
// loss (39), on a port held open and on one opened for the poll: no frame
// came whole by the loss's doing, not the station's or the line's. Before
// the mend the poll told no frame (23). A reply damaged on the line, whole,
// still tells its checksum (25).
TEST_F(Iec101LostSessionTest, APollWhoseSessionIsLostWhileTheReplyComesTellsTheLoss)
{
    using iec101_line::Iec101Line;
    // 120 bytes of data at 1200 bit/s: a frame of 135 bytes that the line
    // takes over a second to send. No byte of it starts a frame.
    constexpr std::int32_t kBaud = 1200;
    const Bytes data = Asdu(11, 3, 0x4001, Bytes(120, 0x22));
    enum class Cut
    {
        None,
        // 100 ms after the station took the poll, the station answering
        // 200 ms after it (well within the link's wait for a reply).
        WhileTheReplyIsAwaited,
        // A quarter of a second into the reply.
        WhileTheReplyComes,
    };
    const struct
    {
        const char *Name;
        bool Held;
        Cut When;
        std::optional<devsim::Iec101Fault> Fault;
        std::uint32_t Reason;
    } rows[] = {
        {"the session cut while the data are awaited", false, Cut::WhileTheReplyIsAwaited,
         devsim::Iec101Fault{.Kind = devsim::Iec101FaultKind::Late, .Value = 200, .Times = 1}, ErrorPipeConnect},
        {"the session cut while the data come, a session per poll", false, Cut::WhileTheReplyComes, std::nullopt,
         ErrorPipeConnect},
        {"the session cut while the data come, the port held", true, Cut::WhileTheReplyComes, std::nullopt,
         ErrorPipeConnect},
        {"the data damaged on the line at every send, whole", false, Cut::None,
         devsim::Iec101Fault{.Kind = devsim::Iec101FaultKind::BadChecksum}, ErrorCrc},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        bool taken = true;
        std::uint32_t reason = 0;
        PlayUntilTheMachineKeepsTheRow([&] {
            Iec101Line l(kBaud, iec101_line::Side::Connected, iec101_line::Pace::Real);
            if (row.Held && !l.protocol.OpenAndKeep(5)) {
                ADD_FAILURE() << "the port did not open";
                return true;
            }
            // What a new session may find queued is read off ahead; the
            // station has nothing yet.
            (void)l.protocol.RunPollClass2Data(-1);
            l.secondary->PushClass2(data);
            if (row.Fault)
                l.secondary->InjectFault(*row.Fault);
            const std::size_t polls = l.Sends();
            const std::size_t replyBytes = l.ReplyBytes();
            const std::uint64_t errors = l.pipe->GetTags()->ErrorsRecorded();
            std::thread cutter([&] {
                if (row.When == Cut::None)
                    return;
                if (row.When == Cut::WhileTheReplyIsAwaited) {
                    (void)SleepUntil([&] { return l.Sends() > polls; }, 10s);
                    std::this_thread::sleep_for(100ms);
                } else {
                    (void)SleepUntil([&] { return l.ReplyBytes() > replyBytes; }, 10s);
                    std::this_thread::sleep_for(250ms);
                }
                l.server->Stop();
            });
            taken = l.protocol.RunPollClass2Data(-1);
            reason = l.protocol.LastErrorCode();
            cutter.join();
            if (row.Held)
                (void)l.protocol.CloseKept();
            // The row the test means: the connection lost the session in the
            // poll ahead of anything else it recorded there, or, where the
            // row cuts nothing, the station answered every send in its time;
            // and the line made no pause between two characters of the reply
            // longer than the link waits out. A loaded machine may hold a cut
            // back until the data were taken, or the station's reply past
            // the link's wait.
            const std::vector<zvkTTagItem> recorded = l.pipe->GetTags()->ErrorsSince(errors);
            const bool where =
                row.When == Cut::None
                    ? std::none_of(recorded.begin(), recorded.end(),
                                   [](const zvkTTagItem &error) { return error.Code == ErrorReadFrame; })
                    : !recorded.empty() && recorded.front().Code == ErrorPipeConnect;
            const auto between = std::chrono::milliseconds(static_cast<std::int64_t>(l.protocol.CharTime(kBaud)));
            return !taken && where && TheLineKeptTheRow(l.com1.Line(), between);
        });
        EXPECT_FALSE(taken);
        EXPECT_EQ(reason, row.Reason);
    }
}
