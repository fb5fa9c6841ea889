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

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using echo_lines::Bytes;
using echo_lines::Line;

namespace {

constexpr int kPort = 3;
constexpr std::int32_t kBaud = 115200;

// Once the request came, the line's bytes go out; where the line paused,
// a little later. What the peer reads of the request is the request's
// length, whatever it is.
class ScriptedPeer
{
public:
    ScriptedPeer(int master, const Line &line)
        : thread_([this, master, &line] {
              if (!ReadRequestBytes(master, line.Request.size(), std::chrono::steady_clock::now() + 5s,
                                    [this] { return !stop_; }))
                  return;
              std::size_t from = 0;
              for (std::size_t end : line.ReadEnds) {
                  (void)!::write(master, line.Wire.data() + from, end - from);
                  from = end;
                  std::this_thread::sleep_for(2ms);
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

struct Tally
{
    int WrongTakes = 0;
    int AnswersDue = 0;
    int AnswersLost = 0;
    // Per line: what was taken (-1 for nothing) and whether the exchange
    // told that the echo is missing.
    std::vector<std::pair<std::int32_t, bool>> Decisions;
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

    // Every line on the connection, one exchange each, the port kept open.
    Tally Sweep(zvkTConnection &connection, const std::vector<Line> &lines, const char *who)
    {
        Tally tally;
        zvkTProtocol101 link;
        link.SetConnection(&connection);
        if (!link.OpenAndKeep(5) || !link.PreparePort() || !connection.SetBaudRate(kBaud)) {
            ADD_FAILURE() << who << ": the port did not open";
            return tally;
        }
        const auto firstByteMs = static_cast<std::uint32_t>(link.ResponseTimeout(kBaud)) + 40;
        zvkTConnection::StopFlag stop{0};
        for (const Line &line : lines) {
            // Whatever trailed the last line is gone before the request.
            std::this_thread::sleep_for(5ms);
            (void)connection.Purge();
            ScriptedPeer peer(terminal.Master(), line);
            if (!connection.WriteVector(line.Request, &stop)) {
                ADD_FAILURE() << who << ": the request did not go out";
                break;
            }
            iec101::ConnectionSource source(connection, stop, firstByteMs);
            const iec101::Ft12Reception r =
                iec101::ReceiveFt12Frame(source, echo_lines::kStation, -1, line.Request, true);
            const bool taken = r.Result == iec101::LinkAccepted || r.Result == iec101::LinkFixedNack ||
                               r.Result == iec101::LinkFixedNoData;
            tally.Decisions.emplace_back(taken ? r.Result : -1, r.EchoMissed);
            if (taken && line.WrongTake(r.Frame)) {
                ++tally.WrongTakes;
                ADD_FAILURE() << who << " took " << echo_lines::Hex(r.Frame) << " from " << line.Description;
            }
            if (line.AnswerDue()) {
                ++tally.AnswersDue;
                if (!taken || r.Frame != line.AnswerBytes) {
                    ++tally.AnswersLost;
                    std::cout << who << " lost the answer: " << line.Description << "\n";
                }
            }
        }
        (void)link.CloseKept();
        return tally;
    }

    platform::PseudoTerminal terminal;
    LoopbackPortServer server;
};

} // namespace

// The same lines for both, in reads that may come short where the line
// paused; an exchange's line is decided before either reads it.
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
    const Tally hosts = Sweep(host, lines, "the host");

    const auto connected = server.Client(kPort);
    const Tally connecteds = Sweep(*connected, lines, "the connected program");

    std::cout << kLines << " lines: host " << hosts.WrongTakes << " wrong takes, " << hosts.AnswersLost << " of "
              << hosts.AnswersDue << " due answers lost; connected program " << connecteds.WrongTakes
              << " wrong takes, " << connecteds.AnswersLost << " of " << connecteds.AnswersDue << " lost\n";
    EXPECT_EQ(hosts.WrongTakes, 0);
    EXPECT_EQ(connecteds.WrongTakes, 0);
    EXPECT_EQ(hosts.AnswersLost, 0);
    EXPECT_EQ(connecteds.AnswersLost, 0);
    ASSERT_EQ(hosts.Decisions.size(), lines.size());
    ASSERT_EQ(connecteds.Decisions.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto &[hostTook, hostMissed] = hosts.Decisions[i];
        const auto &[connectedTook, connectedMissed] = connecteds.Decisions[i];
        EXPECT_TRUE(hostTook == connectedTook && hostMissed == connectedMissed)
            << "host " << hostTook << (hostMissed ? " (a miss)" : "") << ", connected program " << connectedTook
            << (connectedMissed ? " (a miss)" : "") << ": " << lines[i].Description;
    }
    EXPECT_GT(hosts.AnswersDue, kLines / 8);
}
