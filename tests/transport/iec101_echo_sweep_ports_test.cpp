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
#include <vector>

using namespace std::chrono_literals;
using echo_lines::Bytes;
using echo_lines::Line;

namespace {

using echo_lines::Decision;
using echo_lines::Judgement;

constexpr int kPort = 3;
constexpr std::int32_t kBaud = 115200;

// How far the receive has read the line: the bytes its reads handed over,
// and whether a read is under way.
struct ReadProgress
{
    std::atomic<std::size_t> Taken{0};
    std::atomic<bool> Reading{false};
};

// The connection's bytes as the receive reads them, its progress told.
class WatchedSource : public iec101::Ft12ByteSource
{
public:
    WatchedSource(iec101::Ft12ByteSource &line, ReadProgress &progress) : line_(line), progress_(progress) {}

    std::size_t Read(std::uint8_t *buffer, std::size_t count, iec101::Ft12Wait wait) override
    {
        progress_.Reading = true;
        const std::size_t n = line_.Read(buffer, count, wait);
        progress_.Taken += n;
        progress_.Reading = false;
        return n;
    }
    bool StopPending() override { return line_.StopPending(); }
    void ExpectBytes(std::size_t count) override { line_.ExpectBytes(count); }

private:
    iec101::Ft12ByteSource &line_;
    ReadProgress &progress_;
};

// Once the request came, the line's bytes go out. Where the line ends a
// read, it pauses until the read that took the byte ahead has ended and
// the next one waits with every byte taken: a read that would run on ends
// there, once the port's read waited out its quiet behind that byte (on
// the host's port, or on the sharing server's), and the next byte comes as
// soon as a read waits for it, so that the pause is never a reply time of
// silence; and so on a loaded machine too, whichever thread runs late.
// What the peer reads of the request is the request's length, whatever it
// is.
class ScriptedPeer
{
public:
    ScriptedPeer(int master, const Line &line, const ReadProgress &progress)
        : thread_([this, master, &line, &progress] {
              const auto giveUp = std::chrono::steady_clock::now() + 5s;
              if (!ReadRequestBytes(master, line.Request.size(), giveUp, [this] { return !stop_; }))
                  return;
              std::size_t from = 0;
              for (std::size_t end : line.ReadEnds) {
                  (void)!::write(master, line.Wire.data() + from, end - from);
                  from = end;
                  while (!(progress.Reading && progress.Taken == end)) {
                      if (stop_ || std::chrono::steady_clock::now() > giveUp)
                          return;
                      std::this_thread::sleep_for(500us);
                  }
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
    // what each receive made of its line, in order. Lines from judgedApart
    // on are judged by the second judgement.
    std::vector<Decision> Sweep(zvkTConnection &connection, const std::vector<Line> &lines, Judgement &judgement,
                                Judgement &apart, std::size_t judgedApart)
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
        for (const Line &line : lines) {
            // Whatever trailed the last line is gone before the request.
            std::this_thread::sleep_for(5ms);
            (void)connection.Purge();
            ReadProgress progress;
            ScriptedPeer peer(terminal.Master(), line, progress);
            if (!connection.WriteVector(line.Request, &stop)) {
                ADD_FAILURE() << "the request did not go out";
                break;
            }
            iec101::ConnectionSource port(connection, stop, firstByteMs);
            WatchedSource source(port, progress);
            const iec101::Ft12Reception r =
                iec101::ReceiveFt12Frame(source, line.Station, -1, line.Request, true);
            Decision d;
            d.Taken = r.Result == iec101::LinkAccepted || r.Result == iec101::LinkFixedNack ||
                      r.Result == iec101::LinkFixedNoData;
            d.Frame = r.Frame;
            d.EchoMissed = r.EchoMissed;
            d.ReadTo = progress.Taken.load();
            (decisions.size() < judgedApart ? judgement : apart).Add(line, d);
            decisions.push_back(std::move(d));
        }
        (void)link.CloseKept();
        return decisions;
    }

    platform::PseudoTerminal terminal;
    LoopbackPortServer server;
};

} // namespace

// The same lines for both; where a line ends a read, it pauses until the
// port's read ended there (a read that would run on waits out the port's
// quiet behind the last byte), and no longer than that: the host's reads
// and the sharing server's end there, in the echo as well. An exchange's
// line is decided before either reads it.
TEST_F(Iec101EchoSweepPortsTest, AConnectedProgramTakesNoFrameButTheAnswerAsTheHostDoes)
{
    // Lines at random, and as many again among those whose last bytes
    // begin a frame that never ends: its header or its rest is read in one
    // read, which the line's silence cuts short, as an echo cut to its
    // first bytes is; then lines whose echo's last byte is spoilt into a
    // start byte, the answer glued to it; last lines whose request holds
    // the station's ACK, which no receive takes from inside the copy.
    constexpr int kLines = 100;
    constexpr int kSpoiltLastByteLines = 24;
    constexpr int kAckHoldingLines = 24;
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
    for (int i = 0; i < kSpoiltLastByteLines; ++i)
        lines.push_back(echo_lines::SpoiltLastByteLine(random));
    const std::size_t ackHoldingFrom = lines.size();
    for (int i = 0; i < kAckHoldingLines; ++i)
        lines.push_back(echo_lines::AckHoldingLine(random));

    zvkTCOMConnection host;
    host.SetPortNumber(kPort);
    Judgement hosts("the host");
    // A due answer behind a paused copy of a request holding the ACK may be
    // lost (the frame sweep bounds how many), never taken from the copy.
    Judgement hostsHoldingTheAck("the host, requests holding the ACK", false);
    const std::vector<Decision> hostDecisions = Sweep(host, lines, hosts, hostsHoldingTheAck, ackHoldingFrom);

    const auto connected = server.Client(kPort);
    Judgement connecteds("the connected program");
    Judgement connectedsHoldingTheAck("the connected program, requests holding the ACK", false);
    const std::vector<Decision> connectedDecisions =
        Sweep(*connected, lines, connecteds, connectedsHoldingTheAck, ackHoldingFrom);

    echo_lines::ExpectSound(hosts);
    echo_lines::ExpectSound(connecteds);
    echo_lines::ExpectNoTakeFromTheCopy(hostsHoldingTheAck);
    echo_lines::ExpectNoTakeFromTheCopy(connectedsHoldingTheAck);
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
