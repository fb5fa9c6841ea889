// A station whose replies arrive damaged (a broken checksum in the device,
// a line that spoils every answer) is asked at most three times per
// request: every operation, the reading off of a station marked by the one
// before included, sends each frame three times at most and fails with the
// checksum error, quickly, rather than filling the line with polls. A
// station that spoils a few replies and then answers whole is served as
// before. On the host's own connection and on a connected program, at two
// speeds.

#include "common/error_ids.h"
#include "support/temp_settings.h"
#include "transport/iec101_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using devsim::Iec101FaultKind;
using devsim::Iec101Secondary;
using iec101_line::Iec101Line;
using iec101_line::Pace;
using iec101_line::Side;

namespace {

constexpr std::uint8_t kInterrogation = 100;
constexpr std::uint16_t kReadObject = 0x4001;

// The station confirms every activation but an interrogation's (which the
// simulator answers itself) with its copy, answers a read of kReadObject and
// an interrogation of group 20 with a datum.
void AnswerEveryOperation(Iec101Line &l)
{
    l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x0280, {0x01, 0x00, 0x00})});
    l.secondary->SetReadAnswer(kReadObject, Asdu(11, 5, kReadObject, {0x07, 0x00, 0x00}));
    l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
        if (asdu.size() < 3 || asdu[0] == kInterrogation || asdu[2] != iec101::kCauseActivation)
            return;
        Bytes confirmation = asdu;
        confirmation[2] = iec101::kCauseActivationConfirm;
        s.PushClass2(confirmation);
    });
}

// A poll is done when the station answered it, data or not.
bool Poll(Iec101Line &l, bool classOne)
{
    const bool data = classOne ? l.protocol.RunRequestClass1Data() : l.protocol.RunRequestClass2Data();
    return data || l.protocol.LastLinkResult() == iec101::LinkFixedNoData;
}

bool Interrogate(Iec101Line &l)
{
    l.protocol.ClearRequestInfo();
    l.protocol.SetRequestInfo({20});
    return l.protocol.SetRequestType(kInterrogation) && l.protocol.ActivateAndWaitTermination();
}

// As the application sets the clock: what the station holds is read off
// first, in an operation of its own, so that the time goes out at once.
bool SetClock(Iec101Line &l)
{
    return l.protocol.ReadOffBeforeTimedRequest() &&
           ExchangeActivation(l.protocol, 103, 0, {0x10, 0x27, 30, 12, 13, 12, 26}).has_value();
}

bool Read(Iec101Line &l)
{
    l.protocol.ClearRequestInfo();
    return l.protocol.SetRequestType(102) && l.protocol.SetRequestObjectAddress(kReadObject) &&
           l.protocol.ReadRequest();
}

bool FileStep(Iec101Line &l)
{
    return l.protocol.ReadFileSegments(1, 0, 6, &l.fcb) != 1;
}

struct Operation
{
    const char *Name;
    std::function<bool(Iec101Line &)> Run;
    // The station in the test answers it as it asks.
    bool Answered = true;
};

const std::vector<Operation> &EveryOperation()
{
    static const std::vector<Operation> operations = {
        {"class 1 poll", [](Iec101Line &l) { return Poll(l, true); }},
        {"class 2 poll", [](Iec101Line &l) { return Poll(l, false); }},
        {"interrogation", Interrogate},
        {"clock set", SetClock},
        {"set-point", [](Iec101Line &l) { return ExchangeSetPoint(l.protocol, 0x21).has_value(); }},
        {"single command", [](Iec101Line &l) { return ExchangeActivation(l.protocol, 45, 0x6101, {1}).has_value(); }},
        {"double command", [](Iec101Line &l) { return ExchangeActivation(l.protocol, 46, 0x6201, {2}).has_value(); }},
        {"read", Read},
        // The station in the test has no files.
        {"file step", FileStep, false},
    };
    return operations;
}

class Iec101DamagedRepliesTest : public TempSettingsTest,
                                 public ::testing::WithParamInterface<iec101_line::SpeedAndSide>
{
};

// How every reply comes damaged.
struct Damage
{
    const char *Name;
    std::function<void(Iec101Line &)> Arrange;
};

const Damage kDamages[] = {
    {"the station's checksum broken",
     [](Iec101Line &l) { l.secondary->InjectFault({.Kind = Iec101FaultKind::BadChecksum}); }},
    // A variable frame's start, with a length and a checksum that nothing
    // of it holds, in front of every reply.
    {"an echoing adapter adding 150 bytes of 68 behind each echo",
     [](Iec101Line &l) { l.com1.Line().SetEcho(true, Bytes(150, 0x68)); }},
};

} // namespace

// What one operation did.
struct OperationEnd
{
    bool Done = false;
    std::size_t Frames = 0;
    std::uint32_t Reason = 0;
};

// An operation three times in a row on a fresh line damaged so.
struct DamagedPlay
{
    bool Kept = false;
    std::vector<OperationEnd> Ends;
    bool MarkedAfter = false;
};

DamagedPlay PlayDamaged(std::int32_t baud, Side side, const Damage &damage, const Operation &operation)
{
    DamagedPlay play;
    Iec101Line l(baud, side, Pace::Real);
    AnswerEveryOperation(l);
    damage.Arrange(l);
    for (int n = 0; n < 3; ++n) {
        OperationEnd end;
        const std::size_t before = l.FramesWritten();
        end.Done = operation.Run(l);
        end.Frames = l.FramesWritten() - before;
        end.Reason = l.protocol.LastErrorCode();
        play.Ends.push_back(end);
    }
    play.MarkedAfter = l.Marked(baud);
    play.Kept = l.LineKeptTheRow(baud);
    return play;
}

// Every reply of the station arrives damaged. Each operation, three in a
// row, sends three frames and fails with the checksum error: its request
// three times, or the poll of the reading off before it (of what the
// station may hold, or others may have left on a new connection), the
// request then unsent.
TEST_P(Iec101DamagedRepliesTest, EveryOperationSendsThreeTimesAtMostAndTellsTheDamage)
{
    const auto [baud, side] = GetParam();
    for (const Damage &damage : kDamages) {
        for (const Operation &operation : EveryOperation()) {
            SCOPED_TRACE(std::string(operation.Name) + ", " + damage.Name);
            DamagedPlay play;
            PlayUntilTheMachineKeepsTheRow([&, baud = baud, side = side] {
                play = PlayDamaged(baud, side, damage, operation);
                return play.Kept;
            });
            for (std::size_t n = 0; n < play.Ends.size(); ++n) {
                SCOPED_TRACE("operation " + std::to_string(n + 1));
                const OperationEnd &end = play.Ends[n];
                EXPECT_FALSE(end.Done);
                // The request, or the reading off's poll, three times.
                EXPECT_EQ(end.Frames, 3u) << "frames sent";
                EXPECT_EQ(end.Reason, static_cast<std::uint32_t>(ErrorCrc));
            }
            EXPECT_TRUE(play.MarkedAfter) << "what the station holds is still unknown";
        }
    }
}

// Two damaged replies, then whole ones: every operation is done, on a
// station not marked (its request meets the two) and on one marked by an
// operation whose replies were all damaged (its reading off meets them).
TEST_P(Iec101DamagedRepliesTest, TwoDamagedRepliesThenWholeOnesServeTheOperation)
{
    const auto [baud, side] = GetParam();
    for (const Operation &operation : EveryOperation()) {
        if (!operation.Answered)
            continue;
        for (const bool marked : {false, true}) {
            SCOPED_TRACE(std::string(operation.Name) + (marked ? ", the station marked" : ""));
            std::vector<OperationEnd> ends;
            bool markedBefore = false;
            PlayUntilTheMachineKeepsTheRow([&, baud = baud, side = side] {
                ends.clear();
                Iec101Line l(baud, side, Pace::Real);
                AnswerEveryOperation(l);
                // A poll first: a new connection reads off what others may
                // have left, which would meet the damage in place of the
                // operation's own request. Its three replies damaged, the
                // station stays marked.
                if (marked)
                    l.secondary->InjectFault({.Kind = Iec101FaultKind::BadChecksum, .Times = 3});
                (void)Poll(l, false);
                markedBefore = l.Marked(baud);
                l.secondary->InjectFault({.Kind = Iec101FaultKind::BadChecksum, .Times = 2});
                // The station heard the requests three times and queued
                // what it answered them: the next operation reads it off
                // and is done all the same.
                for (int n = 0; n < 2; ++n) {
                    const bool done = operation.Run(l);
                    ends.push_back({done, 0, l.protocol.LastErrorCode()});
                }
                return l.LineKeptTheRow(baud);
            });
            EXPECT_EQ(markedBefore, marked);
            for (std::size_t n = 0; n < ends.size(); ++n)
                EXPECT_TRUE(ends[n].Done) << "operation " << n + 1 << ", error " << ends[n].Reason;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndSides, Iec101DamagedRepliesTest, iec101_line::EverySpeedAndSide(),
                         iec101_line::NameOfSpeedAndSide);
