// A station that still hears the program while its answers do not come
// back (its transmitter or the way back failed, or its application is
// late) queues the answers to every request it heard and sends them once
// it answers again: an exchange that took the first frames then would take
// the answers to the request before its own. No operation may be reported
// done with another's answer; while the station answers nothing it is sent
// no request it would queue answers for, and the first operation after it
// answers again reads off what it queued and is done with its own answer.
// On the host's own connection and on a connected program, at two speeds.

#include "common/error_ids.h"
#include "support/replayed_rows.h"
#include "support/temp_settings.h"
#include "transport/iec101_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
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
constexpr std::uint8_t kSetPoint = 49;
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kActivationConfirm = 7;
// The object whose value is the count of interrogations the station heard.
constexpr std::uint16_t kCountObject = 0x0280;

bool IsError(std::uint32_t reason)
{
    return reason != 0 && !IsPacketStatistic(reason);
}

// Interrogations (activations of type 100) the station heard.
int InterrogationsHeard(const Iec101Secondary &station)
{
    const std::vector<Bytes> asdus = station.ReceivedAsdus();
    return static_cast<int>(std::count_if(asdus.begin(), asdus.end(), [](const Bytes &asdu) {
        return asdu.size() > 2 && asdu[0] == kInterrogation && asdu[2] == kActivation;
    }));
}

// The station answers every general interrogation with its confirmation,
// one datum and its termination, the datum being the count of
// interrogations it heard, this one included: an answer tells which
// request it answers.
void CountInterrogations(Iec101Line &l)
{
    l.secondary->SetInterrogationData(20, {Asdu(11, 20, kCountObject, {0x01, 0x00, 0x00})});
    l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
        if (asdu.size() < 3 || asdu[0] != kInterrogation || asdu[2] != kActivation)
            return;
        // This one's answers are queued already: the next carries one more.
        const int next = InterrogationsHeard(s) + 1;
        s.SetInterrogatedValue(kCountObject, {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8)});
    });
}

// What one general interrogation did.
struct Interrogation
{
    bool Done = false;
    // The count its datum carried, when done.
    int Count = 0;
    std::uint32_t Reason = 0;
    // Interrogations the station heard before it and after it.
    int HeardBefore = 0;
    int HeardAfter = 0;
    // The station sent a frame while it ran.
    bool Answered = false;

    bool Sent() const { return HeardAfter > HeardBefore; }
    // Its own answer counts its own request, which the station heard while
    // it ran.
    bool Own() const { return Count > HeardBefore && Count <= HeardAfter; }
};

Interrogation Interrogate(Iec101Line &l)
{
    Interrogation i;
    const std::size_t replies = l.ReplyBytes();
    i.HeardBefore = InterrogationsHeard(*l.secondary);
    l.protocol.ClearRequestInfo();
    l.protocol.SetRequestInfo({20});
    i.Done = l.protocol.SetRequestType(kInterrogation) && l.protocol.ActivateAndWaitTermination();
    i.Reason = l.protocol.LastErrorCode();
    const Bytes shown = l.ReplyInfo();
    if (shown.size() == 2)
        i.Count = shown[0] | shown[1] << 8;
    i.HeardAfter = InterrogationsHeard(*l.secondary);
    i.Answered = l.ReplyBytes() > replies;
    return i;
}

std::string Told(const Interrogation &i)
{
    return (i.Done ? "done, count " + std::to_string(i.Count) : "error " + std::to_string(i.Reason)) +
           ", interrogations heard " + std::to_string(i.HeardBefore) + " to " + std::to_string(i.HeardAfter);
}

// How a station answers a set-point (type 49): with a copy of it, cause 7,
// or with a copy whose first value byte is inverted, so that the program
// cannot compare what it confirms with what was sent.
enum class Confirms
{
    Copy,
    FirstByteInverted,
};

void ConfirmSetPoints(Iec101Line &l, Confirms confirms)
{
    l.secondary->SetAsduHandler([confirms](const Bytes &asdu, Iec101Secondary &s) {
        if (asdu.size() < 8 || asdu[0] != kSetPoint || asdu[2] != kActivation)
            return;
        Bytes confirmation = asdu;
        confirmation[2] = kActivationConfirm;
        if (confirms == Confirms::FirstByteInverted)
            confirmation[7] = static_cast<std::uint8_t>(~confirmation[7]);
        s.PushClass2(confirmation);
    });
}

// The information the set-point of the value is confirmed with.
Bytes OwnConfirmation(std::uint8_t value, Confirms confirms)
{
    return {confirms == Confirms::Copy ? value : static_cast<std::uint8_t>(~value), 0x00};
}

// Whether the loaded machine kept the row the test means: the station
// answered the exchanges before the fault in time, so that the program
// holds no mark of its own from them, and the line kept the row.
bool MachineKept(Iec101Line &l, std::int32_t baud, bool markedBefore)
{
    return !markedBefore && l.LineKeptTheRow(baud);
}

class Iec101OutageTest : public TempSettingsTest, public ::testing::WithParamInterface<iec101_line::SpeedAndSide>
{
};

// The interrogations of one play of the outage row.
struct OutagePlay
{
    bool Kept = false;
    std::vector<Interrogation> Before;
    std::vector<Interrogation> During;
    std::vector<Interrogation> After;
};

// Two interrogations; the station out for the given frames; interrogations
// until one of them hears the station again (each sends one frame at
// least, so the one after its last frame out does), and two after.
OutagePlay PlayOutage(std::int32_t baud, Side side, int out)
{
    OutagePlay play;
    Iec101Line l(baud, side, Pace::Real);
    CountInterrogations(l);
    for (int n = 0; n < 2; ++n)
        play.Before.push_back(Interrogate(l));
    const bool markedBefore = l.Marked(baud);
    l.secondary->SetOutage(out);
    for (int n = 0; n < out + 1 && (play.During.empty() || !play.During.back().Answered); ++n)
        play.During.push_back(Interrogate(l));
    for (int n = 0; n < 2; ++n)
        play.After.push_back(Interrogate(l));
    play.Kept = MachineKept(l, baud, markedBefore);
    return play;
}

} // namespace

// Interrogations back to back; the station's answers are lost for a while
// (the frames it hears first, whichever operation sends them) while it
// still hears and handles every request, then it answers again. The first
// operation of the outage sends its request and fails; the others fail
// unsent while the station answers nothing, for what it would answer could
// not be told from what it queued. Every failure tells an error. The
// operation in which the station answers again is done with its own
// answer, and so is every one after.
TEST_P(Iec101OutageTest, NoInterrogationTakesTheAnswerOfTheOneBefore)
{
    const auto [baud, side] = GetParam();
    for (const int out : {1, 2, 3}) {
        SCOPED_TRACE("out for " + std::to_string(out) + " frames");
        OutagePlay play;
        PlayUntilTheMachineKeepsTheRow([&, baud = baud, side = side] {
            play = PlayOutage(baud, side, out);
            return play.Kept;
        });
        for (const Interrogation &i : play.Before)
            EXPECT_TRUE(i.Done && i.Own()) << "before the outage: " << Told(i);
        bool failed = false;
        for (std::size_t n = 0; n < play.During.size(); ++n) {
            SCOPED_TRACE("operation " + std::to_string(n + 1) + " of the outage");
            const Interrogation &i = play.During[n];
            if (i.Done) {
                EXPECT_TRUE(i.Own()) << Told(i);
            } else {
                EXPECT_TRUE(IsError(i.Reason)) << Told(i);
                EXPECT_FALSE(i.Answered) << "the station answered: " << Told(i);
                EXPECT_FALSE(failed && i.Sent()) << "sent to the silent station: " << Told(i);
            }
            failed = !i.Done;
        }
        EXPECT_TRUE(play.During.back().Answered) << "the station answered no operation";
        for (const Interrogation &i : play.After)
            EXPECT_TRUE(i.Done && i.Own()) << "after the outage: " << Told(i);
    }
}

namespace {

// Faults that spoil the checksum of one reply in oneIn, picked at random
// from the seed, over the station's next replies.
void SpoilRepliesAtRandom(Iec101Secondary &station, int oneIn, unsigned seed, int replies)
{
    std::mt19937 random(seed);
    // A fault counts the replies that no fault before it spoilt: those that
    // went out whole.
    int whole = 0;
    for (int n = 0; n < replies; ++n) {
        if (random() % static_cast<unsigned>(oneIn) != 0) {
            ++whole;
            continue;
        }
        station.InjectFault({.Kind = Iec101FaultKind::BadChecksum, .Times = 1, .After = whole});
    }
}

// Interrogations while the station holds what it queued through an outage
// and spoils replies at random; then, the faults cleared, two more.
struct SpoiledPlay
{
    bool Kept = false;
    std::vector<Interrogation> Spoiled;
    std::vector<Interrogation> After;
};

SpoiledPlay PlaySpoiledOutage(std::int32_t baud, Side side, int oneIn, unsigned seed)
{
    constexpr int kInterrogations = 12;
    SpoiledPlay play;
    Iec101Line l(baud, side, Pace::Real);
    CountInterrogations(l);
    const bool markedBefore = !Interrogate(l).Done || l.Marked(baud);
    l.secondary->SetOutage(2);
    SpoilRepliesAtRandom(*l.secondary, oneIn, seed, 200);
    for (int n = 0; n < kInterrogations; ++n)
        play.Spoiled.push_back(Interrogate(l));
    l.secondary->ClearFaults();
    for (int n = 0; n < 2; ++n)
        play.After.push_back(Interrogate(l));
    play.Kept = MachineKept(l, baud, markedBefore);
    return play;
}

} // namespace

// A station that answers again after an outage, with what it queued for the
// requests it heard, while one of its replies in two or three arrives
// damaged: the polls repeated after a damaged reply take the station's
// queue on, the reading off may stop short of its end. No interrogation is
// done with another's answer, every failure tells an error, and once the
// replies come whole the station is served again.
TEST_P(Iec101OutageTest, NoInterrogationTakesAnothersAnswerWhileRepliesAreSpoiltAtRandom)
{
    const auto [baud, side] = GetParam();
    for (const int oneIn : {2, 3}) {
        for (const unsigned seed : {1u, 2u}) {
            SCOPED_TRACE("one reply in " + std::to_string(oneIn) + " damaged, seed " + std::to_string(seed));
            SpoiledPlay play;
            PlayUntilTheMachineKeepsTheRow([&, baud = baud, side = side] {
                play = PlaySpoiledOutage(baud, side, oneIn, seed);
                return play.Kept;
            });
            for (std::size_t n = 0; n < play.Spoiled.size(); ++n) {
                const Interrogation &i = play.Spoiled[n];
                SCOPED_TRACE("interrogation " + std::to_string(n + 1));
                // A datum whose reply came damaged is gone (the station
                // takes a reply off its queue with every poll): the
                // interrogation ends with its own termination and shows no
                // value there, never another's.
                if (i.Done) {
                    EXPECT_TRUE(i.Count == 0 || i.Own()) << Told(i);
                } else {
                    EXPECT_TRUE(IsError(i.Reason)) << Told(i);
                }
            }
            for (const Interrogation &i : play.After)
                EXPECT_TRUE(i.Done && i.Own()) << "once the replies come whole: " << Told(i);
        }
    }
}

namespace {

// What the set-points after the late one showed.
struct SetPointsAfter
{
    bool Kept = false;
    std::optional<Bytes> Before;
    std::optional<Bytes> Late;
    // Each set-point's value, what it showed (none when it failed), its
    // reason, and whether the station had answered again when it began.
    struct SetPoint
    {
        std::uint8_t Value = 0;
        std::optional<Bytes> Shown;
        std::uint32_t Reason = 0;
        bool AnsweredAgain = false;
    };
    std::vector<SetPoint> SetPoints;
    // The values of the set-points after the late one that the station
    // heard, in order.
    std::vector<std::uint8_t> Heard;
};

// One set-point's link confirmation comes the given ms late, as from a
// station whose application held up its link for a while; then 12
// set-points go out back to back, each of a value of its own.
SetPointsAfter PlayLateLinkConfirmation(std::int32_t baud, Side side, Confirms confirms, int late)
{
    constexpr int kSetPoints = 12;
    SetPointsAfter play;
    Iec101Line l(baud, side, Pace::Real);
    ConfirmSetPoints(l, confirms);
    play.Before = ExchangeSetPoint(l.protocol, 0x01);
    const bool markedBefore = l.Marked(baud);
    l.secondary->InjectFault({.Kind = Iec101FaultKind::Late, .Value = late, .Times = 1, .ConfirmationsOnly = true});
    play.Late = ExchangeSetPoint(l.protocol, 0x02);
    const std::size_t silent = l.ReplyBytes();
    for (int n = 0; n < kSetPoints; ++n) {
        SetPointsAfter::SetPoint setPoint;
        setPoint.Value = static_cast<std::uint8_t>(0x10 + n);
        setPoint.AnsweredAgain = l.ReplyBytes() > silent;
        setPoint.Shown = ExchangeSetPoint(l.protocol, setPoint.Value);
        setPoint.Reason = l.protocol.LastErrorCode();
        play.SetPoints.push_back(setPoint);
    }
    // Once the last is over the station has handled every frame it was sent.
    for (const Bytes &asdu : l.secondary->ReceivedAsdus())
        if (asdu.size() > 7 && asdu[0] == kSetPoint && asdu[2] == kActivation && asdu[7] >= 0x10)
            play.Heard.push_back(asdu[7]);
    play.Kept = MachineKept(l, baud, markedBefore);
    return play;
}

// Plays the row until the machine keeps it and checks it: any set-point
// that fails tells an error and was never sent (the station hears exactly
// the ones done), none is done with another's confirmation, and every one
// that begins once the station answers again is done: the program reads
// off what the station sent meanwhile, then sends it. The set-points done.
int CheckLateLinkConfirmation(std::int32_t baud, Side side, Confirms confirms, int late)
{
    SetPointsAfter play;
    PlayUntilTheMachineKeepsTheRow([&] {
        play = PlayLateLinkConfirmation(baud, side, confirms, late);
        return play.Kept;
    });
    EXPECT_EQ(play.Before, OwnConfirmation(0x01, confirms)) << "before";
    EXPECT_TRUE(!play.Late || *play.Late == OwnConfirmation(0x02, confirms)) << "the late one";
    int done = 0;
    int wrong = 0;
    std::vector<std::uint8_t> doneValues;
    for (const SetPointsAfter::SetPoint &setPoint : play.SetPoints) {
        SCOPED_TRACE("set-point " + std::to_string(setPoint.Value - 0x10 + 1) + " after the late one");
        if (!setPoint.Shown) {
            EXPECT_TRUE(IsError(setPoint.Reason)) << "reason " << setPoint.Reason;
            EXPECT_FALSE(setPoint.AnsweredAgain) << "failed after the station answered again, error "
                                                 << setPoint.Reason;
            continue;
        }
        ++done;
        doneValues.push_back(setPoint.Value);
        if (*setPoint.Shown != OwnConfirmation(setPoint.Value, confirms)) {
            ++wrong;
            ADD_FAILURE() << "confirmed with the first byte " << int((*setPoint.Shown)[0]);
        }
    }
    EXPECT_EQ(wrong, 0) << "set-points confirmed with another's confirmation";
    EXPECT_EQ(play.Heard, doneValues) << "the set-points the station heard, and those done";
    return done;
}

} // namespace

// A station that confirms a set-point with its copy tells whose
// confirmation it is. With the link confirmation 1.5 s late, at least 10
// of the 12 set-points after are done; 3 s late, the ones that begin while
// the station is still silent fail, and only those.
TEST_P(Iec101OutageTest, SetPointsAfterALateLinkConfirmationAreDoneWithTheirOwnValue)
{
    const auto [baud, side] = GetParam();
    for (const int late : {1500, 3000}) {
        SCOPED_TRACE("link confirmation " + std::to_string(late) + " ms late");
        const int done = CheckLateLinkConfirmation(baud, side, Confirms::Copy, late);
        if (late == 1500) {
            EXPECT_GE(done, 10) << "set-points done of 12";
        }
    }
}

// A station that inverts the first value byte in its confirmation: the
// program cannot compare, and no set-point may be reported confirmed with
// another's confirmation all the same.
TEST_P(Iec101OutageTest, NoSetPointIsConfirmedWithAnothersConfirmation)
{
    const auto [baud, side] = GetParam();
    for (const int late : {1500, 3000}) {
        SCOPED_TRACE("link confirmation " + std::to_string(late) + " ms late");
        (void)CheckLateLinkConfirmation(baud, side, Confirms::FirstByteInverted, late);
    }
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndSides, Iec101OutageTest, iec101_line::EverySpeedAndSide(),
                         iec101_line::NameOfSpeedAndSide);
