// The link's receive on a port known to echo, on lines built at random and
// played by a peer on a pseudo-terminal: through the host's own connection
// and through a connected program's, whose port-sharing server reads the
// same terminal. On either no frame but the answer is taken, and the
// connected program decides as the host does on the same line.

#include "devsim/com_registration.h"
#include "iec101_echo_lines.h"
#include "platform/pseudo_terminal.h"
#include "support/line_peer.h"
#include "support/loopback_port_server.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/iec101_connection_source.h"
#include "transport/iec101_protocol.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using echo_lines::Bytes;
using echo_lines::Line;

namespace {

using echo_lines::Decision;
using echo_lines::Judgement;

constexpr int kPort = 3;
constexpr std::int32_t kBaud = 115200;

// Once the request came, the line's bytes go out; where the line ends a
// read, pause later. What the peer reads of the request is the request's
// length, whatever it is.
class ScriptedPeer
{
public:
    ScriptedPeer(int master, const Line &line, std::chrono::milliseconds pause)
        : thread_([this, master, &line, pause] {
              if (!ReadRequestBytes(master, line.Request.size(), std::chrono::steady_clock::now() + 5s,
                                    [this] { return !stop_; }))
                  return;
              std::size_t from = 0;
              for (std::size_t end : line.ReadEnds) {
                  (void)!::write(master, line.Wire.data() + from, end - from);
                  from = end;
                  std::this_thread::sleep_for(pause);
              }
              (void)!::write(master, line.Wire.data() + from, line.Wire.size() - from);
          })
    {
    }
    ~ScriptedPeer()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Iec101EchoSweepPortsTest : public TempSettingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.Open());
        devsim::RegisterComPort(settings.SettingsPath(), kPort, terminal.SlavePath());
        ASSERT_TRUE(server.Start());
    }

    // Every line on the connection, one exchange each, the port kept open:
    // what each receive made of its line, in order.
    std::vector<Decision> Sweep(zvkTConnection &connection, const std::vector<Line> &lines, Judgement &judgement)
    {
        std::vector<Decision> decisions;
        zvkTProtocol101 link;
        link.SetConnection(&connection);
        if (!link.OpenAndKeep(5) || !link.PreparePort() || !connection.SetBaudRate(kBaud)) {
            ADD_FAILURE() << "the port did not open";
            return decisions;
        }
        const auto firstByteMs = static_cast<std::uint32_t>(link.ResponseTimeout(kBaud)) + 40;
        zvkTConnection::StopFlag stop{0};
        const std::chrono::milliseconds pause = PauseEndingARead(connection, stop, firstByteMs);
        for (const Line &line : lines) {
            // Whatever trailed the last line is gone before the request.
            std::this_thread::sleep_for(5ms);
            (void)connection.Purge();
            ScriptedPeer peer(terminal.Master(), line, pause);
            if (!connection.WriteVector(line.Request, &stop)) {
                ADD_FAILURE() << "the request did not go out";
                break;
            }
            iec101::ConnectionSource source(connection, stop, firstByteMs);
            const iec101::Ft12Reception r =
                iec101::ReceiveFt12Frame(source, echo_lines::kStation, -1, line.Request, true);
            Decision d;
            d.Taken = r.Result == iec101::LinkAccepted || r.Result == iec101::LinkFixedNack ||
                      r.Result == iec101::LinkFixedNoData;
            d.Frame = r.Frame;
            d.EchoMissed = r.EchoMissed;
            judgement.Add(line, d);
            decisions.push_back(std::move(d));
        }
        (void)link.CloseKept();
        return decisions;
    }

    // How long the line pauses where it ends a read: longer than the quiet
    // behind a byte that ends a read of the port, shorter than the wait for
    // a frame's next byte and for a reply's first byte (a reply time), so
    // that the pause is no silence. The waits are the port's own, as the
    // link's receive sets them for a frame's byte on an empty line.
    std::chrono::milliseconds PauseEndingARead(zvkTConnection &connection, zvkTConnection::StopFlag &stop,
                                               std::uint32_t firstByteMs)
    {
        iec101::ConnectionSource source(connection, stop, firstByteMs);
        std::uint8_t byte = 0;
        EXPECT_EQ(source.Read(&byte, 1, iec101::Ft12Wait::FrameByte), 0u);
        platform::CommTimeouts timeouts;
        EXPECT_TRUE(connection.GetTimeouts(timeouts));
        const std::uint32_t quiet = timeouts.ReadIntervalTimeout;
        const std::uint32_t frameByte = timeouts.ReadTotalTimeoutMultiplier + timeouts.ReadTotalTimeoutConstant;
        const std::uint32_t shortest = std::min(frameByte, firstByteMs);
        EXPECT_GT(quiet, 0u);
        EXPECT_LT(quiet, shortest);
        // Half way between, so that a thread late by a scheduler's slice on
        // a loaded machine keeps it on its side of either.
        return std::chrono::milliseconds(quiet + (shortest - quiet) / 2);
    }

    platform::PseudoTerminal terminal;
    LoopbackPortServer server;
};

} // namespace

// The same lines for both; where a line ends a read, it pauses longer than
// a read of the port waits for the next byte, and shorter than a reply
// time: the host's reads and the sharing server's end there, in the echo as
// well. An exchange's line is decided before either reads it.
TEST_F(Iec101EchoSweepPortsTest, AConnectedProgramTakesNoFrameButTheAnswerAsTheHostDoes)
{
    // Lines at random, and as many again among those whose last bytes
    // begin a frame that never ends: its header or its rest is read in one
    // read, which the line's silence cuts short, as an echo cut to its
    // first bytes is.
    constexpr int kLines = 100;
    std::mt19937 random(951216);
    std::vector<Line> lines;
    for (int i = 0; i < kLines / 2; ++i)
        lines.push_back(echo_lines::RandomLine(random));
    const auto endsInAShortRead = [](const Line &line) {
        const Bytes &wire = line.Wire;
        for (std::size_t back = 1; back <= 4 && back <= wire.size(); ++back) {
            const std::uint8_t b = wire[wire.size() - back];
            if ((b == 0x10 && back > 1) || (b == 0x68 && back > 1 && back < 4))
                return true;
        }
        return false;
    };
    while (lines.size() < std::size_t{kLines}) {
        Line line = echo_lines::RandomLine(random);
        if (endsInAShortRead(line))
            lines.push_back(std::move(line));
    }

    zvkTCOMConnection host;
    host.SetPortNumber(kPort);
    Judgement hosts("the host");
    const std::vector<Decision> hostDecisions = Sweep(host, lines, hosts);

    const auto connected = server.Client(kPort);
    Judgement connecteds("the connected program");
    const std::vector<Decision> connectedDecisions = Sweep(*connected, lines, connecteds);

    for (const Judgement *judgement : {&hosts, &connecteds}) {
        std::cout << judgement->Summary() << "\n";
        for (const std::string &fault : judgement->Faults)
            ADD_FAILURE() << fault;
        EXPECT_TRUE(judgement->WrongTakes == 0 && judgement->DueAnswersLost == 0 && judgement->MissesWrong == 0);
    }
    ASSERT_EQ(hostDecisions.size(), lines.size());
    ASSERT_EQ(connectedDecisions.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Decision &h = hostDecisions[i];
        const Decision &c = connectedDecisions[i];
        const auto told = [](const Decision &d) {
            return (d.Taken ? "took " + echo_lines::Hex(d.Frame) : std::string("took nothing")) +
                   (d.EchoMissed ? " (a miss)" : "");
        };
        EXPECT_TRUE(h.Taken == c.Taken && (!h.Taken || h.Frame == c.Frame) && h.EchoMissed == c.EchoMissed)
            << "the host " << told(h) << ", the connected program " << told(c) << ": " << lines[i].Description;
    }
    EXPECT_GT(hosts.AnswersDue, kLines / 8);
}
