#include "common/error_ids.h"
#include "devsim/com_registration.h"
#include "platform/pseudo_terminal.h"
#include "support/event_waits.h"
#include "support/line_peer.h"
#include "support/loopback_port_server.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_line.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using devsim::Iec101Fault;
using devsim::Iec101FaultKind;
using devsim::Iec101Secondary;

// The link services and procedures against the simulator's secondary on a
// pseudo-terminal: what goes on the wire, what comes back, and how faults of
// the line end an exchange.

namespace {

using Clock = std::chrono::steady_clock;

using namespace iec101_line;

// Asks four times for segments of the file the line's station serves: the
// results of the link, and the segments that came.
std::pair<std::vector<std::int32_t>, Bytes> ReadFileSegmentsFourTimes(Iec101Line &l)
{
    std::vector<std::int32_t> results;
    Bytes segments;
    for (int i = 0; i < 4; ++i) {
        results.push_back(l.protocol.ReadFileSegments(0x0102, 1, 6, &l.fcb));
        if (results.back() == 0)
            l.protocol.GetReplyInfo(segments);
    }
    return {results, segments};
}

// A read of the object 0x4003 on the line's device.
bool ReadOfObject4003(Iec101Line &l)
{
    return l.protocol.SetRequestType(102) && l.protocol.SetRequestObjectAddress(0x4003) && l.protocol.ReadRequest();
}

// The device confirms every ASDU it is sent with its copy, of cause 7, as
// a command or a clock set is confirmed.
void AnswerCopy(Iec101Line &l)
{
    l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
        Bytes reply = asdu;
        reply[2] = 7;
        s.PushClass2(reply);
    });
}

class Iec101ProtocolTest : public TempSettingsTest
{
protected:
    Iec101Line line;
};

} // namespace

TEST_F(Iec101ProtocolTest, LinkServicesOnTheWire)
{
    const Bytes data = Asdu(11, 3, 0x4001, {0x34, 0x12, 0x00});
    struct Case
    {
        const char *Name;
        std::function<void(Iec101Line &)> Arrange;
        std::function<bool(Iec101Line &)> Act;
        std::int32_t Result;
        std::size_t Sends;
        Bytes FirstFrame; // empty: not checked
        std::uint32_t Error = 0;
    };
    auto userData = [](std::size_t length) {
        return [length](Iec101Line &l) {
            l.protocol.ClearPdu();
            l.protocol.AppendPdu(length == 2 ? Bytes{0x64, 0x01} : Bytes(length, 0x11));
            return l.protocol.RunSendUserData();
        };
    };
    auto poll = [](Iec101Line &l) { return l.protocol.RunPollClass2Data(-1); };
    auto withData = [data](Iec101Line &l) { l.secondary->PushClass2(data); };
    auto fault = [data](Iec101FaultKind kind, int value = 0, int times = -1) {
        return [=](Iec101Line &l) {
            l.secondary->PushClass2(data);
            l.secondary->InjectFault({kind, value, times});
        };
    };
    const Case cases[] = {
        {"class 2 request to address 5, no data", nullptr, poll, iec101::LinkFixedNoData, 1,
         {0x10, 0x7B, 0x05, 0x80, 0x16}, ErrorRequestNack},
        {"class 2 request answered with data", withData, poll, iec101::LinkAccepted, 1, {}},
        {"user data with a 2-byte ASDU", nullptr, userData(2), iec101::LinkAccepted, 1,
         {0x68, 0x04, 0x04, 0x68, 0x73, 0x05, 0x64, 0x01, 0xDD, 0x16}},
        {"user data with a 253-byte ASDU", nullptr, userData(253), iec101::LinkAccepted, 1, {}},
        {"user data with a 254-byte ASDU: nothing sent", nullptr, userData(254), iec101::LinkNoFrame, 0, {},
         ErrorFrameTooLarge},
        {"reset of remote link", nullptr, [](Iec101Line &l) { return l.protocol.RunResetRemoteLink(); },
         iec101::LinkAccepted, 1, {0x10, 0x40, 0x05, 0x45, 0x16}},
        {"five noise bytes before the reply", fault(Iec101FaultKind::Noise, 5), poll, iec101::LinkAccepted, 1, {}},
        {"a late reply's worth of noise before the reply", fault(Iec101FaultKind::Noise, 60), poll,
         iec101::LinkAccepted, 1, {}},
        {"E5 in place of the confirmation", fault(Iec101FaultKind::SingleCharacter), userData(2),
         iec101::LinkNoFrame, 1, {}, ErrorReadFrame},
        {"L bytes differ", fault(Iec101FaultKind::DifferingLength), poll, iec101::LinkNoFrame, 1, {},
         ErrorLengthCopyDiffers},
        {"checksum error every time: three sends", fault(Iec101FaultKind::BadChecksum), poll, iec101::LinkChecksum, 3,
         {}, ErrorCrc},
        // The device takes a reply off its queue with every send.
        {"checksum error twice: the third send passes", [data](Iec101Line &l) {
             for (int i = 0; i < 3; ++i)
                 l.secondary->PushClass2(data);
             l.secondary->InjectFault({Iec101FaultKind::BadChecksum, 0, 2});
         },
         poll, iec101::LinkAccepted, 3, {}},
        {"silence is not repeated", fault(Iec101FaultKind::Silence), poll, iec101::LinkNoFrame, 1, {},
         ErrorReadFrame},
        {"device address above 255", [data](Iec101Line &l) {
             l.secondary->PushClass2(data);
             l.protocol.SetAddress(256 + 5);
         },
         poll, iec101::LinkRefused, 1, {0x10, 0x7B, 0x05, 0x80, 0x16}, ErrorReplyAddress},
        {"broadcast address 255 answered with A = 255", [data](Iec101Line &l) {
             l.secondary->PushClass2(data);
             l.protocol.SetAddress(255);
         },
         poll, iec101::LinkAccepted, 1, {0x10, 0x7B, 0xFF, 0x7A, 0x16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Line l;
        if (c.Arrange)
            c.Arrange(l);
        const bool ok = c.Act(l);
        EXPECT_EQ(ok, c.Result == iec101::LinkAccepted);
        EXPECT_EQ(l.protocol.LastLinkResult(), c.Result);
        EXPECT_EQ(l.Sends(), c.Sends);
        if (!c.FirstFrame.empty() && l.Sends() > 0) {
            EXPECT_EQ(l.secondary->ReceivedFrames()[0], c.FirstFrame);
        }
        if (c.Error != 0) {
            EXPECT_GE(l.Count(c.Error), 1u);
        }
        if (ok && c.Result == iec101::LinkAccepted && l.protocol.HasReplyData()) {
            Bytes reply;
            l.protocol.GetReplyData(reply);
            EXPECT_EQ(reply, data);
        }
    }
}

TEST_F(Iec101ProtocolTest, ResetOfTheLinkClearsTheFrameCountState)
{
    line.fcb = 1;
    ASSERT_TRUE(line.protocol.RunResetRemoteLink());
    EXPECT_EQ(line.fcb, 0);
    EXPECT_EQ(line.secondary->LinkResets(), 1u);
}

TEST_F(Iec101ProtocolTest, FcbIsOneInEveryRequestTheDeviceReceives)
{
    line.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {1, 0, 0})});
    line.secondary->PushClass1(Asdu(1, 3, 0x0001, {1}));
    ASSERT_TRUE(line.protocol.RunResetRemoteLink());
    ASSERT_TRUE(line.protocol.RunRequestClass1Data());
    // Each request is checked by the frame the device receives, not by its result.
    (void)line.protocol.RunRequestClass2Data();
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({20});
    ASSERT_TRUE(line.protocol.SetRequestType(100));
    ASSERT_TRUE(line.protocol.ActivateAndWaitTermination());
    ASSERT_TRUE(line.protocol.SetRequestType(102));
    (void)line.protocol.ReadRequest();
    ASSERT_TRUE(line.protocol.SetRequestType(45));
    (void)line.protocol.ExchangeAsdu(6, 7, -1);

    const auto frames = line.secondary->ReceivedFrames();
    ASSERT_GE(frames.size(), 8u);
    std::size_t requests = 0;
    for (const Bytes &frame : frames) {
        const std::uint8_t c = frame[0] == 0x10 ? frame[1] : frame[4];
        if ((c & 0x0F) == 0)
            continue; // the reset carries neither FCB nor FCV
        ++requests;
        EXPECT_EQ(c & 0x30, 0x30) << "control field " << int(c);
    }
    EXPECT_GE(requests, 7u);
}

TEST_F(Iec101ProtocolTest, ClassOneDataWithAcd)
{
    const Bytes first = Asdu(1, 3, 0x0001, {1});
    const Bytes second = Asdu(1, 3, 0x0002, {0});
    line.secondary->PushClass1(first);
    line.secondary->PushClass1(second);

    struct Step
    {
        bool Result;
        bool Acd;
        Bytes Reply;
    };
    const Step steps[] = {{true, true, first}, {true, false, second}, {false, false, {}}};
    for (const auto &s : steps) {
        EXPECT_EQ(line.protocol.RunRequestClass1Data(), s.Result);
        EXPECT_EQ(line.protocol.GetAcd(), s.Acd);
        Bytes reply;
        line.protocol.GetReplyData(reply);
        EXPECT_EQ(reply, s.Reply);
    }
    EXPECT_EQ(line.protocol.LastLinkResult(), iec101::LinkFixedNoData);
}

TEST_F(Iec101ProtocolTest, RequestsThatCannotBeSentFail)
{
    // COM9 is no port at all: nothing can be sent.
    zvkTCOMConnection nowhere;
    nowhere.SetPortNumber(9);
    line.protocol.SetConnection(&nowhere);
    EXPECT_FALSE(line.protocol.RunRequestClass1Data());
    EXPECT_FALSE(line.protocol.RunRequestClass2Data());
    EXPECT_EQ(line.protocol.LastLinkResult(), iec101::LinkNoFrame);
    EXPECT_EQ(line.Sends(), 0u);
}

TEST_F(Iec101ProtocolTest, InterrogationCollectsTheDataBetweenConfirmationAndTermination)
{
    line.secondary->SetInterrogationData(21, {Asdu(11, 21, 0x4001, {0x34, 0x12, 0x00}),
                                              Asdu(11, 21, 0x4002, {0x78, 0x56, 0x00})});
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({21});
    ASSERT_TRUE(line.protocol.SetRequestType(100));
    ASSERT_TRUE(line.protocol.SetRequestObjectAddress(0));
    ASSERT_TRUE(line.protocol.ActivateAndWaitTermination());
    EXPECT_EQ(line.ReplyInfo(), (Bytes{0x34, 0x12, 0x78, 0x56}));
    // The activation went out with the qualifier and the common address.
    const auto asdus = line.secondary->ReceivedAsdus();
    ASSERT_FALSE(asdus.empty());
    EXPECT_EQ(asdus[0], (Bytes{100, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 21}));
}

// Data a device sends of its own (periodic, background, spontaneous) that
// come between the interrogation's confirmation and termination are none of
// its answer, even of an object the group holds.
TEST_F(Iec101ProtocolTest, InterrogationTakesNoneOfTheDevicesOwnData)
{
    line.secondary->SetInterrogationData(21, {Asdu(11, 1, 0x4001, {0x77, 0x77, 0x00}),
                                              Asdu(11, 21, 0x4001, {0x34, 0x12, 0x00}),
                                              Asdu(11, 3, 0x4002, {0x66, 0x66, 0x00}),
                                              Asdu(11, 21, 0x4002, {0x78, 0x56, 0x00}),
                                              Asdu(11, 2, 0x4002, {0x55, 0x55, 0x00})});
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({21});
    ASSERT_TRUE(line.protocol.SetRequestType(100));
    ASSERT_TRUE(line.protocol.ActivateAndWaitTermination());
    EXPECT_EQ(line.ReplyInfo(), (Bytes{0x34, 0x12, 0x78, 0x56}));
    EXPECT_EQ(line.protocol.CollectedAsdus().size(), 2u);
}

// An interrogation one of whose replies is lost or damaged leaves the device
// holding what it queued, and the station marked so: the next interrogation
// reads that off first and takes its own answer (a changed value shows at
// once), and the one after it sends no frame beside its own. A late
// termination of an earlier interrogation in front of the confirmation is
// passed over, and leaves no mark.
TEST_F(Iec101ProtocolTest, AnInterrogationAfterALostReplyTakesItsOwnAnswer)
{
    using devsim::Iec101Reply;
    struct Case
    {
        const char *Name;
        Iec101Fault Fault;
        bool FirstResult;
        Bytes Late; // queued before the first interrogation
    };
    const auto lost = [](Iec101Reply only) {
        return Iec101Fault{.Kind = Iec101FaultKind::Silence, .Times = 1, .Only = only};
    };
    const Bytes termination = {100, 0x01, 10, 0x05, 0x00, 0x00, 0x00, 20};
    const Case cases[] = {
        {"confirmation lost", {.Kind = Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true}, false, {}},
        {"confirmation damaged: the activation goes out twice",
         {.Kind = Iec101FaultKind::BadChecksum, .Times = 1, .ConfirmationsOnly = true},
         true,
         {}},
        {"activation confirmation lost", lost(Iec101Reply::ActivationConfirmation), false, {}},
        {"a data reply lost", lost(Iec101Reply::InterrogatedData), false, {}},
        {"termination lost", lost(Iec101Reply::Termination), false, {}},
        {"a late termination in front", {.Times = 0}, true, termination},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Line l;
        l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x34, 0x12, 0x00}),
                                               Asdu(11, 20, 0x4002, {0x78, 0x56, 0x00})});
        if (!c.Late.empty())
            l.secondary->PushClass2(c.Late);
        if (c.Fault.Times != 0)
            l.secondary->InjectFault(c.Fault);
        const auto interrogate = [&l] {
            l.protocol.ClearRequestInfo();
            l.protocol.SetRequestInfo({20});
            return l.protocol.SetRequestType(100) && l.protocol.ActivateAndWaitTermination();
        };
        EXPECT_EQ(interrogate(), c.FirstResult);
        if (c.FirstResult) {
            EXPECT_EQ(l.ReplyInfo(), (Bytes{0x34, 0x12, 0x78, 0x56}));
        } else if (c.Fault.Kind == Iec101FaultKind::Silence) {
            EXPECT_EQ(l.protocol.LastErrorCode(), ErrorReadFrame) << "the loss is the reason told";
        }
        EXPECT_EQ(l.Marked(), c.Fault.Times != 0);

        l.secondary->SetInterrogatedValue(0x4001, {0x99, 0x00});
        EXPECT_TRUE(interrogate());
        EXPECT_EQ(l.ReplyInfo(), (Bytes{0x99, 0x00, 0x78, 0x56}));
        EXPECT_EQ(l.secondary->Class2Pending(), 0u) << "left queued at the device";
        EXPECT_FALSE(l.Marked());

        l.secondary->SetInterrogatedValue(0x4001, {0x98, 0x00});
        l.secondary->ClearReceived();
        EXPECT_TRUE(interrogate());
        EXPECT_EQ(l.ReplyInfo(), (Bytes{0x98, 0x00, 0x78, 0x56}));
        // The activation and a poll for each of its confirmation, two data
        // and termination: no poll more.
        EXPECT_EQ(l.Sends(), 5u);
    }
}

// A single exchange (an activation answered by its confirmation, which
// echoes the value as a clock setting does) whose confirmation was lost or
// went out twice leaves its answer queued: the next exchange reads it off
// and takes its own answer, and the one after sends the frames of a healthy
// exchange. A station left holding at another address costs nothing.
TEST_F(Iec101ProtocolTest, ASingleExchangeAfterALostConfirmationTakesItsOwnAnswer)
{
    using devsim::Iec101Reply;
    struct Case
    {
        const char *Name;
        Iec101Fault Fault;
        bool FaultedResult;
    };
    const Case cases[] = {
        {"link confirmation lost", {.Kind = Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true}, false},
        {"link confirmation damaged: the request goes out twice",
         {.Kind = Iec101FaultKind::BadChecksum, .Times = 1, .ConfirmationsOnly = true},
         true},
        {"activation confirmation lost",
         {.Kind = Iec101FaultKind::Silence, .Times = 1, .Only = Iec101Reply::ActivationConfirmation},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Line l;
        l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
            Bytes reply = asdu;
            reply[2] = 7;
            s.PushClass2(reply);
        });
        const auto exchange = [&l](std::uint8_t value) {
            l.protocol.ClearRequestInfo();
            l.protocol.SetRequestInfo({value, 0x00});
            return l.protocol.SetRequestType(49) && l.protocol.SetRequestObjectAddress(0x6001) &&
                   l.protocol.ExchangeAsdu(6, 7, -1);
        };
        l.connection.SetStationMayHoldReplies(6, true, {});
        EXPECT_TRUE(exchange(1));
        EXPECT_EQ(l.Sends(), 2u) << "the user data and one poll";

        l.secondary->InjectFault(c.Fault);
        EXPECT_EQ(exchange(2), c.FaultedResult);
        EXPECT_TRUE(l.Marked());
        l.secondary->ClearFaults();

        EXPECT_TRUE(exchange(3));
        EXPECT_EQ(l.ReplyInfo(), (Bytes{3, 0x00})) << "the answer to this request";
        EXPECT_EQ(l.secondary->Class2Pending(), 0u);
        EXPECT_FALSE(l.Marked());

        l.secondary->ClearReceived();
        EXPECT_TRUE(exchange(4));
        EXPECT_EQ(l.ReplyInfo(), (Bytes{4, 0x00}));
        EXPECT_EQ(l.Sends(), 2u);
    }
}

// An interrogation stopped at any moment on a line that takes the bytes'
// time stops promptly and leaves the device holding what it queued: the
// interrogations after it, the device's value changed before each, never
// show the value of another one as their own.
TEST_F(Iec101ProtocolTest, InterrogationsAfterAStopAtAnyMomentTakeTheirOwnAnswers)
{
    for (const int stopAfterMs : {2, 5, 8, 12, 17, 25, 35, 50, 70, 95}) {
        SCOPED_TRACE(stopAfterMs);
        Iec101Line l;
        l.com1.Line().SetPacing(true);
        l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x00, 0x00, 0x00}),
                                               Asdu(11, 20, 0x4002, {0x78, 0x56, 0x00})});
        const auto interrogate = [&l] {
            l.protocol.ClearRequestInfo();
            l.protocol.SetRequestInfo({20});
            return l.protocol.SetRequestType(100) && l.protocol.ActivateAndWaitTermination();
        };
        Clock::time_point endedAt;
        std::thread worker([&] {
            (void)interrogate();
            endedAt = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        const Clock::time_point stoppedAt = Clock::now();
        l.protocol.RequestStop();
        worker.join();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - stoppedAt).count(), 1000);
        // A stop that came after the end would stop the next operation.
        l.protocol.ClearStop();

        bool last = false;
        for (std::uint8_t value = 1; value <= 4; ++value) {
            l.secondary->SetInterrogatedValue(0x4001, {value, 0x00});
            last = interrogate();
            if (last) {
                EXPECT_EQ(l.ReplyInfo(), (Bytes{value, 0x00, 0x78, 0x56})) << int(value);
            }
        }
        EXPECT_TRUE(last);
        EXPECT_EQ(l.secondary->Class2Pending(), 0u);
    }
}

// What is read off before the next exchange is bounded: a device that never
// runs out of data is left after a bounded number of polls, and no longer
// marked (it is read off again only after another abandoned exchange), and
// a stop ends the reading off as promptly as any exchange, the station still
// marked.
TEST_F(Iec101ProtocolTest, ReadingOffEndsOnEndlessDataAndOnAStop)
{
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "endless data");
        Iec101Line l;
        // A stop needs a line that takes the time the bytes need.
        l.com1.Line().SetPacing(stop);
        l.secondary->SetEndlessData(true);
        l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x34, 0x12, 0x00})});
        l.secondary->InjectFault({.Kind = Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        l.protocol.ClearRequestInfo();
        l.protocol.SetRequestInfo({20});
        ASSERT_TRUE(l.protocol.SetRequestType(100));
        ASSERT_FALSE(l.protocol.ActivateAndWaitTermination());
        ASSERT_TRUE(l.Marked());
        l.secondary->ClearReceived();
        std::atomic<bool> ended{false};
        Clock::time_point endedAt;
        std::thread worker([&] {
            (void)l.protocol.RunRequestClass2Data();
            endedAt = Clock::now();
            ended = true;
        });
        Clock::time_point stoppedAt;
        if (stop) {
            std::this_thread::sleep_for(300ms);
            EXPECT_FALSE(ended.load()) << "read off before the stop";
            stoppedAt = Clock::now();
            l.protocol.RequestStop();
        }
        worker.join();
        EXPECT_EQ(l.Marked(), stop);
        // The polls of the reading off, then the request's own.
        EXPECT_LE(l.Sends(), zvkTProtocol101::kMaxGroupAsdus + 2u + 1u);
        if (stop) {
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - stoppedAt).count(), 1400);
            EXPECT_LT(l.Sends(), zvkTProtocol101::kMaxGroupAsdus + 0u);
        } else {
            EXPECT_GT(l.Sends(), zvkTProtocol101::kMaxGroupAsdus + 0u) << "read off until the bound";
        }
    }
}

namespace {

// An interrogation of group 20 that has the object 0x4001 as its one datum.
bool Interrogate(Iec101Line &l)
{
    l.protocol.ClearRequestInfo();
    l.protocol.SetRequestInfo({20});
    return l.protocol.SetRequestType(100) && l.protocol.ActivateAndWaitTermination();
}

// The device's group 20 and a lost link confirmation of an interrogation:
// the device holds its confirmation, datum and termination, marked.
void MarkByALostConfirmation(Iec101Line &l)
{
    l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x00, 0x00, 0x00})});
    l.secondary->InjectFault({.Kind = Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
    EXPECT_FALSE(Interrogate(l));
    EXPECT_TRUE(l.Marked());
    l.secondary->ClearReceived();
}

} // namespace

// Five interrogations after the device was marked, its value changed before
// each: what each sends ahead of its own four frames (the activation and
// the polls of its confirmation, datum and termination) is what reading off
// costs it. A device that answers every class 2 poll with data of its own
// (cyclic data) is read off once, to the bound, and never again; the values
// shown are the device's answers to each interrogation, never its cyclic
// data. A device that has fallen silent stays marked and costs one poll per
// operation, and is sent no request: it may be slow to answer what it
// heard. After the port was closed and opened again the device is read
// off once, as it still holds its replies.
TEST_F(Iec101ProtocolTest, ReadingOffIsPaidOnceUnlessTheDeviceStaysSilent)
{
    constexpr std::size_t kOwnFrames = 4;
    constexpr std::size_t kBound = zvkTProtocol101::kMaxGroupAsdus + 2;
    struct Case
    {
        const char *Name;
        std::function<void(Iec101Line &)> AfterTheMark;
        // Frames each operation sends before its own (the silent device is
        // sent none of its own).
        std::vector<std::size_t> ReadOff;
        bool Answers;
    };
    const Case cases[] = {
        {"always has data",
         [](Iec101Line &l) { l.secondary->SetCyclicData(Asdu(11, 1, 0x4001, {0x77, 0x77, 0x00})); },
         {kBound, 0, 0, 0, 0},
         true},
        {"gone silent", [](Iec101Line &l) { l.secondary->InjectFault({.Kind = Iec101FaultKind::Silence}); },
         {1, 1, 1, 1, 1},
         false},
        {"the port closed and opened again", [](Iec101Line &l) { l.connection.ForceClose(); }, {4, 0, 0, 0, 0},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Line l;
        ASSERT_NO_FATAL_FAILURE(MarkByALostConfirmation(l));
        c.AfterTheMark(l);
        for (std::size_t op = 0; op < c.ReadOff.size(); ++op) {
            SCOPED_TRACE(op);
            const auto value = static_cast<std::uint8_t>(op + 1);
            l.secondary->SetInterrogatedValue(0x4001, {value, 0x00});
            l.secondary->ClearReceived();
            EXPECT_EQ(Interrogate(l), c.Answers);
            if (c.Answers) {
                EXPECT_EQ(l.ReplyInfo(), (Bytes{value, 0x00}));
            }
            EXPECT_EQ(l.Sends(), c.ReadOff[op] + (c.Answers ? kOwnFrames : 0));
        }
        EXPECT_EQ(l.Marked(), !c.Answers);
    }
}

// Two devices at one address on one line, at two speeds: each hears only
// its own speed, so a device marked at one speed is read off there and
// nowhere else, and the other one's exchanges send no frame more.
TEST_F(Iec101ProtocolTest, AMarkBelongsToTheSpeedItWasSetAt)
{
    Iec101Line l;
    Iec101Secondary &fast = l.com1.Line().AddIec101Device({.Address = 5, .Baud = 19200});
    fast.SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x55, 0x00, 0x00})});
    ASSERT_NO_FATAL_FAILURE(MarkByALostConfirmation(l));

    ASSERT_TRUE(l.protocol.SetBaudRate(19200));
    EXPECT_FALSE(l.Marked(19200));
    for (int op = 0; op < 2; ++op) {
        EXPECT_TRUE(Interrogate(l));
        EXPECT_EQ(l.ReplyInfo(), (Bytes{0x55, 0x00}));
        EXPECT_EQ(fast.ReceivedFrames().size(), 4u * (op + 1)) << "no poll before its own frames";
    }
    EXPECT_TRUE(l.secondary->ReceivedFrames().empty());

    ASSERT_TRUE(l.protocol.SetBaudRate(9600));
    EXPECT_TRUE(l.Marked());
    l.secondary->SetInterrogatedValue(0x4001, {0x09, 0x00});
    EXPECT_TRUE(Interrogate(l));
    EXPECT_EQ(l.ReplyInfo(), (Bytes{0x09, 0x00}));
    EXPECT_EQ(l.Sends(), 4u + 4u) << "the confirmation, datum, termination and 'no data' read off first";
    EXPECT_FALSE(l.Marked());
}

// A reading off that meets errors (a poll's reply damaged, the "no data"
// that ends it) records none of them: what the user is told after it, and
// the link's counters, are what the exchange alone gives.
TEST_F(Iec101ProtocolTest, ReadingOffLeavesNoRecord)
{
    const auto counters = [](Iec101Line &l) {
        std::vector<std::pair<std::uint32_t, std::int64_t>> counts;
        for (std::size_t i = 0; i < l.connection.TagCount(); ++i) {
            zvkTTagItem item;
            if (l.connection.GetTag(i, item))
                counts.emplace_back(item.Code, item.Count);
        }
        return counts;
    };
    // The same refused exchange, once on a device that holds nothing and
    // once after a mark with a damaged reply among those read off.
    std::vector<std::vector<std::pair<std::uint32_t, std::int64_t>>> recorded;
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "after a mark" : "unmarked");
        Iec101Line l;
        if (marked) {
            ASSERT_NO_FATAL_FAILURE(MarkByALostConfirmation(l));
            l.secondary->InjectFault({.Kind = Iec101FaultKind::BadChecksum, .Times = 1});
        }
        l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
            Bytes reply = asdu;
            reply[2] = 0x47;
            s.PushClass2(reply);
        });
        l.protocol.ClearTags();
        l.connection.ClearTags();
        const std::uint64_t before = l.protocol.GetTags()->ErrorsRecorded();
        l.protocol.ClearRequestInfo();
        l.protocol.SetRequestInfo({0x01});
        ASSERT_TRUE(l.protocol.SetRequestType(45));
        EXPECT_FALSE(l.protocol.ExchangeAsdu(6, 7, -1));
        EXPECT_FALSE(l.Marked());
        EXPECT_EQ(l.protocol.LastErrorCode(), ErrorSendNack);
        std::vector<std::uint32_t> errors;
        for (const zvkTTagItem &e : l.protocol.GetTags()->ErrorsSince(before))
            errors.push_back(e.Code);
        EXPECT_EQ(errors, std::vector<std::uint32_t>{ErrorSendNack});
        recorded.push_back(counters(l));
    }
    EXPECT_EQ(recorded[1], recorded[0]) << "the connection's counters";
}

// A stop that ends the reading off while a poll's reply is still on its way
// leaves that reply to come in front of the next operation's own. From a
// device slow to answer (as on a loaded machine) every reply after it then
// comes behind the program's next request, and the last poll of the next
// reading off is answered behind the request that follows it: that
// exchange passes the "no data" over in place of its confirmation and
// takes its own answer, at whichever reply the stop came.
TEST_F(Iec101ProtocolTest, AReplyLeftOnItsWayByAStopCostsNoFailedExchange)
{
    // The reading off polls for the confirmation, the datum, the
    // termination and the "no data"; the stop comes at the poll of one.
    for (const int stopped : {1, 2, 3, 4}) {
        SCOPED_TRACE(stopped);
        Iec101Line l;
        ASSERT_NO_FATAL_FAILURE(MarkByALostConfirmation(l));
        l.secondary->InjectFault({.Kind = Iec101FaultKind::Late, .Value = 100, .After = stopped - 1});
        std::thread worker([&] { EXPECT_FALSE(Interrogate(l)); });
        const auto deadline = Clock::now() + 10s;
        while (l.Sends() < static_cast<std::size_t>(stopped) && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        l.protocol.RequestStop();
        worker.join();
        l.protocol.ClearStop();
        EXPECT_TRUE(l.Marked());

        for (std::uint8_t value = 1; value <= 2; ++value) {
            l.secondary->SetInterrogatedValue(0x4001, {value, 0x00});
            EXPECT_TRUE(Interrogate(l)) << int(value);
            EXPECT_EQ(l.ReplyInfo(), (Bytes{value, 0x00}));
        }
        EXPECT_FALSE(l.Marked());
    }
}

TEST_F(Iec101ProtocolTest, ExchangeChecksTypeAndCauseOfTheReply)
{
    struct Case
    {
        const char *Name;
        std::uint8_t ReplyType;
        std::uint8_t ReplyCause;
        bool Result;
    };
    const Case cases[] = {
        {"activation confirmed", 45, 7, true},
        {"negative confirmation (P/N set)", 45, 0x47, false},
        {"another type", 46, 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Line l;
        l.secondary->SetAsduHandler([&c](const Bytes &asdu, Iec101Secondary &s) {
            Bytes reply = asdu;
            reply[0] = c.ReplyType;
            reply[2] = c.ReplyCause;
            s.PushClass2(reply);
        });
        l.protocol.ClearRequestInfo();
        l.protocol.SetRequestInfo({0x81});
        ASSERT_TRUE(l.protocol.SetRequestType(45));
        ASSERT_TRUE(l.protocol.SetRequestObjectAddress(0x6001));
        EXPECT_EQ(l.protocol.ExchangeAsdu(6, 7, -1), c.Result);
        EXPECT_EQ(l.ReplyInfo(), c.Result ? Bytes{0x81} : Bytes{});
        EXPECT_EQ(l.protocol.ReplyAsdu()[2], c.ReplyCause);
    }
}

TEST_F(Iec101ProtocolTest, InformationLongerThanTheValueFailsWithNothingSent)
{
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({0x01, 0x02, 0x03}); // a setpoint value holds two
    ASSERT_TRUE(line.protocol.SetRequestType(49));
    EXPECT_FALSE(line.protocol.ExchangeAsdu(6, 7, -1));
    EXPECT_EQ(line.Sends(), 0u);
    EXPECT_EQ(line.Count(ErrorFrameTooLarge), 1u);

    // Information that fits goes out as the value, the qualifier after it.
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({0x01});
    line.protocol.SetRequestInfo({0x02});
    ASSERT_TRUE(line.protocol.SetRequestType(49));
    ASSERT_TRUE(line.protocol.SetRequestQualifier(0x80));
    // Only what reaches the device counts here.
    (void)line.protocol.ExchangeAsdu(6, 7, -1);
    const auto asdus = line.secondary->ReceivedAsdus();
    ASSERT_EQ(asdus.size(), 1u);
    EXPECT_EQ(asdus[0], (Bytes{49, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 0x01, 0x02, 0x80}));
}

TEST_F(Iec101ProtocolTest, ReadRequestTravelsInAClassTwoRequest)
{
    line.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x22, 0x11, 0x00}));
    ASSERT_TRUE(line.protocol.SetRequestType(102));
    ASSERT_TRUE(line.protocol.SetRequestObjectAddress(0x4003));
    ASSERT_TRUE(line.protocol.ReadRequest());
    EXPECT_EQ(line.ReplyInfo(), (Bytes{0x22, 0x11}));
    const auto frames = line.secondary->ReceivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][4], 0x7B); // function 11 in a variable frame

    // An address the device does not know comes back with cause 47.
    ASSERT_TRUE(line.protocol.SetRequestType(102));
    ASSERT_TRUE(line.protocol.SetRequestObjectAddress(0x4004));
    EXPECT_FALSE(line.protocol.ReadRequest());
    EXPECT_TRUE(line.ReplyInfo().empty());
}

namespace {

// A device with a file of three segments: each call for the file gives the
// next segment, then the last-segment ASDU; both acknowledgements are
// answered.
void ServeFile(Iec101Secondary &secondary, std::shared_ptr<int> sent)
{
    secondary.SetAsduHandler([sent](const Bytes &asdu, Iec101Secondary &s) {
        const Bytes name(asdu.begin() + 7, asdu.begin() + 10);
        if (asdu[0] == 122) {
            if (*sent < 3) {
                Bytes segment = {125, 0x01, 13, 0x05, 0x00, 0x00, 0x00};
                segment.insert(segment.end(), name.begin(), name.end());
                segment.push_back(2);
                segment.push_back(static_cast<std::uint8_t>(0xA0 + *sent));
                segment.push_back(static_cast<std::uint8_t>(0xB0 + *sent));
                s.PushClass2(segment);
                ++*sent;
            } else {
                Bytes last = {123, 0x01, 13, 0x05, 0x00, 0x00, 0x00};
                last.insert(last.end(), name.begin(), name.end());
                last.push_back(0x03); // LSQ
                last.push_back(0x00); // checksum
                s.PushClass2(last);
            }
        } else if (asdu[0] == 124) {
            Bytes reply = asdu;
            if (asdu[10] == 3)
                reply[0] = 123; // the section acknowledged: the device repeats its last segment
            s.PushClass2(reply);
        }
    });
}

} // namespace

TEST_F(Iec101ProtocolTest, FileSegmentsWithAndWithoutThePortLock)
{
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "port locked" : "port not locked");
        Iec101Line l;
        auto sent = std::make_shared<int>(0);
        ServeFile(*l.secondary, sent);
        if (locked) {
            ASSERT_TRUE(l.protocol.OpenAndKeep(50));
        }
        const auto [results, segments] = ReadFileSegmentsFourTimes(l);
        if (locked)
            l.protocol.CloseKept();
        EXPECT_EQ(results, (std::vector<std::int32_t>{0, 0, 0, 100}));
        EXPECT_EQ(segments, (Bytes{0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2}));
        EXPECT_EQ(l.connection.ErrorCount(ErrorPortLocked, 0), 0u);
        // The call for the file and both acknowledgements carry the file's name.
        const auto asdus = l.secondary->ReceivedAsdus();
        ASSERT_EQ(asdus.size(), 6u);
        EXPECT_EQ(asdus[0], (Bytes{122, 0x01, 13, 0x05, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 6}));
        EXPECT_EQ(asdus[4], (Bytes{124, 0x01, 13, 0x05, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 3}));
        EXPECT_EQ(asdus[5], (Bytes{124, 0x01, 13, 0x05, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 1}));
    }
}

TEST_F(Iec101ProtocolTest, PendingStopFailsTheNextOperationOnceAndNothingIsSent)
{
    line.protocol.RequestStop();
    EXPECT_FALSE(line.protocol.RunPollClass2Data(-1));
    EXPECT_EQ(line.Sends(), 0u);
    line.secondary->PushClass2(Asdu(11, 3, 0x4001, {1, 0, 0}));
    EXPECT_TRUE(line.protocol.RunPollClass2Data(-1));
    EXPECT_EQ(line.Sends(), 1u);
}

TEST_F(Iec101ProtocolTest, StopDuringAnExchangeEndsItPromptly)
{
    // An interrogation whose data take far longer than the stop: the line
    // takes the time the bytes need, so the bound on a group's ASDUs comes
    // only after some seconds.
    line.com1.Line().SetPacing(true);
    std::vector<Bytes> endless(20000, Asdu(11, 20, 0x4001, {1, 0, 0}));
    line.secondary->SetInterrogationData(20, endless);
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({20});
    ASSERT_TRUE(line.protocol.SetRequestType(100));

    std::atomic<bool> ended{false};
    std::atomic<bool> result{true};
    Clock::time_point endedAt;
    std::thread worker([&] {
        result = line.protocol.ActivateAndWaitTermination();
        endedAt = Clock::now();
        ended = true;
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(ended.load()) << "the interrogation ended before the stop";
    const auto stoppedAt = Clock::now();
    line.protocol.RequestStop();
    worker.join();
    EXPECT_FALSE(result.load());
    // Well above one read of the receive (about 70 ms at 9600 baud), so that
    // it holds on a loaded machine under the sanitizers.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - stoppedAt).count(), 1400);
    // The stop ended with the operation: the next one runs, once the rest
    // of the reply the stop cut short has left the line.
    std::this_thread::sleep_for(200ms);
    line.secondary->ClearReceived();
    EXPECT_TRUE(line.protocol.RunPollClass2Data(-1));
}

namespace {

// A connection on which a stop is asked for while the request is written,
// and whose device would answer at once: the moment a stop used to be lost.
class StopWhileWritingConnection : public zvkTConnection
{
public:
    explicit StopWhileWritingConnection(Bytes reply) : reply_(std::move(reply)) {}

    zvkTProtocol *Protocol = nullptr;
    int Writes = 0;

    bool Write(const std::uint8_t *, std::size_t count, std::size_t *written, StopFlag *) override
    {
        ++Writes;
        Protocol->RequestStop();
        if (written)
            *written = count;
        return true;
    }

    bool Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *) override
    {
        std::size_t n = 0;
        while (n < count && at_ < reply_.size())
            buffer[n++] = reply_[at_++];
        *read = n;
        return true;
    }

    std::int32_t GetBaudRate() override { return 9600; }

private:
    Bytes reply_;
    std::size_t at_ = 0;
};

} // namespace

TEST(Iec101Stop, StopDuringTheWriteIsNotLost)
{
    TestAsduRules rules;
    struct Case
    {
        const char *Name;
        std::function<bool(zvkTProtocol101 &)> Act;
    };
    const Case cases[] = {
        {"class 2 poll", [](zvkTProtocol101 &p) { return p.RunPollClass2Data(-1); }},
        {"class 1 request", [](zvkTProtocol101 &p) { return p.RunRequestClass1Data(); }},
        {"interrogation", [](zvkTProtocol101 &p) {
             p.SetRequestInfo({20});
             return p.SetRequestType(100) && p.ActivateAndWaitTermination();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // User data that would pass for the reply of every request.
        Bytes reply;
        ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, {100, 0x01, 7, 0x05, 0x00, 0x00, 0x00, 20}, reply));
        StopWhileWritingConnection connection(reply);
        zvkTProtocol101 protocol;
        connection.Protocol = &protocol;
        protocol.SetConnection(&connection);
        protocol.SetAddress(5);
        protocol.SetAsduRules(&rules);
        EXPECT_FALSE(c.Act(protocol));
        EXPECT_EQ(connection.Writes, 1);
        // Ended with the operation: the next one is not hit by it.
        EXPECT_FALSE(protocol.StopRequested());
    }
}

TEST_F(Iec101ProtocolTest, ActivationAnsweredInTheConfirmationItself)
{
    struct Case
    {
        const char *Name;
        devsim::Iec101Confirmation Confirmation;
        bool Result;
        // Data the device had queued before: it goes out in the confirmation.
        Bytes Waiting;
    };
    const Case cases[] = {
        {"variable confirmation with the activation confirmed", devsim::Iec101Confirmation::Variable, true, {}},
        {"fixed confirmation carries no answer", devsim::Iec101Confirmation::Fixed, false, {}},
        {"variable confirmation with another object's confirmation", devsim::Iec101Confirmation::Variable, false,
         {100, 0x01, 7, 0x05, 0x00, 0x01, 0x00, 20}},
        {"variable confirmation with another group's confirmation", devsim::Iec101Confirmation::Variable, false,
         {100, 0x01, 7, 0x05, 0x00, 0x00, 0x00, 21}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Line l;
        l.secondary->SetConfirmation(c.Confirmation);
        if (!c.Waiting.empty())
            l.secondary->PushClass2(c.Waiting);
        l.protocol.ClearRequestInfo();
        l.protocol.SetRequestInfo({20});
        ASSERT_TRUE(l.protocol.SetRequestType(100));
        EXPECT_EQ(l.protocol.Activate(), c.Result);
        EXPECT_EQ(l.Sends(), 1u);
    }
}

TEST_F(Iec101ProtocolTest, ActivateThenDeactivateSendsBothWithTheValue)
{
    line.protocol.ClearRequestInfo();
    line.protocol.SetRequestInfo({0x81});
    ASSERT_TRUE(line.protocol.SetRequestType(45));
    ASSERT_TRUE(line.protocol.SetRequestObjectAddress(0x6001));
    ASSERT_TRUE(line.protocol.ActivateThenDeactivate());
    const auto asdus = line.secondary->ReceivedAsdus();
    ASSERT_EQ(asdus.size(), 2u);
    EXPECT_EQ(asdus[0], (Bytes{45, 0x01, 6, 0x05, 0x00, 0x01, 0x60, 0x81}));
    // The deactivation is a fresh object of the same type at the same address.
    EXPECT_EQ(asdus[1], (Bytes{45, 0x01, 8, 0x05, 0x00, 0x01, 0x60, 0x81}));
}

TEST(Iec101Port, LinkRunsEightEvenOneAtTheProtocolsSpeedWhateverTheDeviceParity)
{
    TempSettings settings;
    SimulatedComPort com1{1, {}};
    auto &secondary = com1.Line().AddIec101Device({.Address = 7, .Baud = 115200});
    secondary.PushClass2(Asdu(11, 3, 0x4001, {1, 0, 0}));
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTProtocol101 protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddress(7);
    protocol.SetBaudRate(115200);
    protocol.SetParityMode(3); // the device's setting: no parity, one stop bit
    ASSERT_TRUE(connection.Open(50, nullptr));
    // A pseudo-terminal carries no parity and may refuse a change of it
    // alone; the port is prepared all the same.
    EXPECT_TRUE(protocol.PreparePort());
    platform::Dcb dcb;
    ASSERT_TRUE(connection.GetCommState(dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    connection.Close();
    EXPECT_TRUE(protocol.RunPollClass2Data(-1));
    // The secondary hears only frames sent at its own speed; the port itself
    // is back at its former settings once closed.
    EXPECT_FALSE(secondary.ReceivedFrames().empty());
    EXPECT_EQ(connection.ErrorCount(ErrorOpenComPort, 0), 0u);
}

namespace {

// The program's COM connection, watching after every call that can set the
// line which speed the pseudo-terminal has in force, and counting the
// changes: each one is a control request on a USB serial adapter.
class SpeedWatchingConnection : public zvkTCOMConnection
{
public:
    explicit SpeedWatchingConnection(devsim::SimulatedLine &line) : line_(line) {}

    bool SetCommState(const platform::Dcb &dcb) override { return Watch(zvkTCOMConnection::SetCommState(dcb)); }
    bool ApplyLineSettings() override { return Watch(zvkTCOMConnection::ApplyLineSettings()); }
    bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop) override
    {
        return Watch(zvkTCOMConnection::Write(bytes, count, written, stop));
    }

    int SpeedChanges() const { return changes_; }
    void ResetCount() { changes_ = 0; }

private:
    bool Watch(bool result)
    {
        const std::uint32_t speed = line_.LineSpeed();
        if (speed != speed_)
            ++changes_;
        speed_ = speed;
        return result;
    }

    devsim::SimulatedLine &line_;
    std::uint32_t speed_ = 0;
    int changes_ = 0;
};

class Iec101HeldLineTest : public TempSettingsTest
{
};

} // namespace

// A port held over many polls at a speed other than the link's preparation
// speed keeps its line settings: they are set once, not changed to 9600 and
// back for every frame.
TEST_F(Iec101HeldLineTest, AHeldPortIsSetOnceForAllItsPolls)
{
    SimulatedComPort com1{1, {}};
    Iec101Secondary &secondary = com1.Line().AddIec101Device({.Address = 5, .Baud = 19200});
    SpeedWatchingConnection connection(com1.Line());
    connection.SetPortNumber(1);
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
    AttachIec101Link(protocol, connection, rules, fcb, 19200);
    ASSERT_TRUE(protocol.OpenAndKeep(50));
    EXPECT_FALSE(protocol.RunRequestClass2Data());
    ASSERT_EQ(protocol.LastLinkResult(), iec101::LinkFixedNoData);

    connection.ResetCount();
    constexpr std::size_t kPolls = 5;
    for (std::size_t i = 0; i < kPolls; ++i) {
        EXPECT_FALSE(protocol.RunRequestClass2Data());
        EXPECT_EQ(protocol.LastLinkResult(), iec101::LinkFixedNoData);
    }
    EXPECT_EQ(connection.SpeedChanges(), 0);
    EXPECT_EQ(secondary.ReceivedFrames().size(), kPolls + 1);
    for (const devsim::ReceivedFrame &frame : com1.Line().ReceivedFrames())
        EXPECT_EQ(frame.Baud, 19200u);
    EXPECT_TRUE(protocol.CloseKept());
}

// On a line that hands every request back ahead of its reply (a two-wire
// RS-485 adapter without echo suppression), every kind of exchange works as
// on a plain line: the echo is passed over and teaches the port that it
// echoes. A damaged echo, or one missing where the port is known to echo,
// leaves the reply to be judged as on a plain line, and a reply that came
// ahead of the echo on a port known to echo (a late one, with an old value
// of the object read) is never taken for the request's.
TEST_F(Iec101ProtocolTest, ExchangesBehindAnEcho)
{
    using Echo = devsim::SimulatedLine;
    // Each exchange on a fresh device; what it shows when it worked.
    struct Exchange
    {
        const char *Name;
        std::function<bool(Iec101Line &)> Run;
        Bytes Shown;
    };
    const Exchange exchanges[] = {
        {"interrogation",
         [](Iec101Line &l) {
             l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x34, 0x12, 0x00}),
                                                    Asdu(11, 20, 0x4002, {0x78, 0x56, 0x00})});
             return Interrogate(l);
         },
         {0x34, 0x12, 0x78, 0x56}},
        {"command",
         [](Iec101Line &l) {
             AnswerCopy(l);
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo({0x81});
             return l.protocol.SetRequestType(45) && l.protocol.SetRequestObjectAddress(0x6001) &&
                    l.protocol.ExchangeAsdu(6, 7, -1);
         },
         {0x81}},
        {"a setting confirmed with its value, as the clock set is",
         [](Iec101Line &l) {
             AnswerCopy(l);
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo({0x12, 0x34});
             return l.protocol.SetRequestType(49) && l.protocol.SetRequestObjectAddress(0x6002) &&
                    l.protocol.ExchangeAsdu(6, 7, -1);
         },
         {0x12, 0x34}},
        {"read",
         [](Iec101Line &l) {
             l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x22, 0x11, 0x00}));
             return l.protocol.SetRequestType(102) && l.protocol.SetRequestObjectAddress(0x4003) &&
                    l.protocol.ReadRequest();
         },
         {0x22, 0x11}},
        {"file",
         [](Iec101Line &l) {
             ServeFile(*l.secondary, std::make_shared<int>(0));
             const auto [results, segments] = ReadFileSegmentsFourTimes(l);
             EXPECT_EQ(segments, (Bytes{0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2}));
             return results == std::vector<std::int32_t>{0, 0, 0, 100};
         },
         {}},
    };
    // The old value of the object read, from a station that answered an
    // earlier read late, just as the request began to go out.
    Bytes late;
    ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, Asdu(11, 5, 0x4003, {0x99, 0x99, 0x00}), late));
    struct Line
    {
        const char *Name;
        bool Echoes;
        bool KnownToEcho; // before the exchange
        Echo::EchoShape First; // how the first request's echo comes
        Bytes Turnaround = {};
        // Whether the port is known to echo after the exchange; -1 where
        // that depends on how many requests the exchange sends (a port is
        // taught by an intact echo, and forgets after three exchanges in a
        // row without one).
        int EchoesAfter = 1;
    };
    const Line lines[] = {
        {"a plain line", false, false, {}, {}, 0},
        {"a line that echoes every request", true, false, {}},
        {"an echo with the bus turnaround behind it", true, false, {}, {0x00}},
        {"the first echo's address damaged", true, true, {.Ahead = {}, .Damage = Echo::EchoDamage::Address}},
        {"the first echo's function damaged", true, true, {.Ahead = {}, .Damage = Echo::EchoDamage::Function}},
        {"the first echo's function damaged, the port not yet known to echo", true, false,
         {.Ahead = {}, .Damage = Echo::EchoDamage::Function}, {}, -1},
        {"the first echo without its first byte", true, true, {.Ahead = {}, .Damage = Echo::EchoDamage::FirstByteLost}},
        {"the first echo split after its first byte", true, true,
         {.Ahead = {}, .Damage = Echo::EchoDamage::SplitAfterFirstByte, .SplitPause = 20ms}},
        {"a late reply ahead of the first echo", true, true, {.Ahead = late, .Damage = Echo::EchoDamage::None}},
        {"known to echo, the adapter no longer echoes", false, true, {}, {}, -1},
    };
    for (const Line &line : lines) {
        for (const Exchange &exchange : exchanges) {
            SCOPED_TRACE(std::string(line.Name) + ": " + exchange.Name);
            Iec101Line l;
            l.com1.Line().SetEcho(line.Echoes, line.Turnaround);
            l.com1.Line().ShapeNextEcho(line.First);
            if (line.KnownToEcho) {
                // What is learnt of the echo belongs to the device the port
                // opens.
                ASSERT_TRUE(l.connection.Open(1, nullptr));
                l.connection.NoteIntactEcho();
                l.connection.Close();
            }
            EXPECT_TRUE(exchange.Run(l));
            if (!exchange.Shown.empty()) {
                EXPECT_EQ(l.ReplyInfo(), exchange.Shown);
            }
            if (line.EchoesAfter >= 0) {
                EXPECT_EQ(l.connection.LineEchoes(), line.EchoesAfter == 1);
            }
        }
    }
}

namespace {

// The exchanges whose replies a station may send late: a read, a setting
// confirmed with its value, a command.
struct LateReplyExchange
{
    const char *Name;
    // Sets the device up; the echo of the request whose reply is
    // copied late comes as shaped.
    std::function<void(Iec101Line &, const devsim::SimulatedLine::EchoShape &)> Prepare;
    std::function<bool(Iec101Line &)> Run;
    // The request shaped: a variable frame (the read, the command's user
    // data) or a fixed one (the class 2 poll for the setting's
    // confirmation).
    bool FixedRequest;
    Bytes Late;
    Bytes SecondLate;
    Bytes Shown;
    // How the device stays silent to the request shaped, and how it
    // answers it late (by the case's time).
    devsim::Iec101Fault Silence = {};
    devsim::Iec101Fault Lateness = {.Kind = Iec101FaultKind::Late};
};

std::vector<LateReplyExchange> LateReplyExchanges()
{
    const auto lateFrame = [](const Bytes &asdu) {
        Bytes frame;
        EXPECT_TRUE(iec101::BuildVariableFrame(0x08, 5, asdu, frame));
        return frame;
    };
    return {
        {"read",
         [](Iec101Line &l, const devsim::SimulatedLine::EchoShape &echo) {
             l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00}));
             l.com1.Line().ShapeNextEcho(echo);
         },
         [](Iec101Line &l) {
             return l.protocol.SetRequestType(102) && l.protocol.SetRequestObjectAddress(0x4003) &&
                    l.protocol.ReadRequest();
         },
         false, lateFrame(Asdu(11, 5, 0x4003, {0x99, 0x99, 0x00})),
         lateFrame(Asdu(11, 5, 0x4003, {0x77, 0x77, 0x00})), {0x89, 0x13}},
        {"a setting confirmed with its value, as the clock set is",
         [](Iec101Line &l, const devsim::SimulatedLine::EchoShape &echo) {
             // The confirmation is polled for once the user data are
             // acknowledged: the poll's echo is the one shaped.
             l.secondary->SetAsduHandler([&l, echo](const Bytes &asdu, Iec101Secondary &s) {
                 Bytes reply = asdu;
                 reply[2] = 7;
                 s.PushClass2(reply);
                 l.com1.Line().ShapeNextEcho(echo);
             });
         },
         [](Iec101Line &l) {
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo({0x12, 0x34});
             return l.protocol.SetRequestType(49) && l.protocol.SetRequestObjectAddress(0x6002) &&
                    l.protocol.ExchangeAsdu(6, 7, -1);
         },
         true, lateFrame(Asdu(49, 7, 0x6002, {0x99, 0x99, 0x00})),
         lateFrame(Asdu(49, 7, 0x6002, {0x77, 0x77, 0x00})), {0x12, 0x34},
         // The user data are acknowledged, the poll is not answered, or
         // late.
         {.Kind = Iec101FaultKind::Silence, .After = 1}, {.Kind = Iec101FaultKind::Late, .After = 1}},
        {"a command, late acknowledgements of earlier user data",
         [](Iec101Line &l, const devsim::SimulatedLine::EchoShape &echo) {
             AnswerCopy(l);
             l.com1.Line().ShapeNextEcho(echo);
         },
         [](Iec101Line &l) {
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo({0x81});
             return l.protocol.SetRequestType(45) && l.protocol.SetRequestObjectAddress(0x6001) &&
                    l.protocol.ExchangeAsdu(6, 7, -1);
         },
         // Told apart from the device's own by ACD and DFC.
         false, {0x10, 0x20, 0x05, 0x25, 0x16}, {0x10, 0x10, 0x05, 0x15, 0x16}, {0x81},
         // The command is carried out, its acknowledgement not sent, or
         // sent late.
         {.Kind = Iec101FaultKind::Silence, .ConfirmationsOnly = true},
         {.Kind = Iec101FaultKind::Late, .ConfirmationsOnly = true}},
    };
}

} // namespace

// On a port known to echo, a late reply of the same read (the old value
// 99 99), of a setting confirmed with its value as the clock set is, or a
// late acknowledgement of a command, reaches the port just as the request
// whose reply it copies goes out, ahead of that request's echo. Whether the
// echo comes intact, damaged in its address, function or checksum, without
// its first byte or a little after the late reply (an adapter's latency
// tick), the exchange shows the device's own value; with the echo lost it
// fails, and it never shows a late value. Bytes that are no echo (the bus
// turnaround, a single character, a late reply damaged on the line) do not
// part the late reply from a second one (77 77): neither is taken, and the
// device's value is shown behind an echo that comes behind them both. A
// device that answers later than one reply time (150 ms) behind a late
// reply and an echo cut short at its end is heard, the bytes of the cut
// echo judged even when a read of them came short; an echo cut to two
// bytes is no echo, and nothing is taken.
TEST_F(Iec101ProtocolTest, ALateReplyAheadOfTheEchoIsNeverTaken)
{
    using Echo = devsim::SimulatedLine;
    const auto concat = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<LateReplyExchange> exchanges = LateReplyExchanges();
    struct Case
    {
        const char *Name;
        Echo::EchoDamage Damage;
        // The byte whose lowest bit is flipped, from the end when negative.
        std::ptrdiff_t FixedFrameByte = 0;
        std::ptrdiff_t VariableFrameByte = 0;
        bool Shown = true; // else the exchange fails
        std::chrono::milliseconds PauseAfterLate{0};
        // Behind the late reply, ahead of the echo: a stray byte, the late
        // reply again with its checksum spoilt, and a second late reply.
        Bytes Stray = {};
        bool SpoiltLate = false;
        bool SecondLate = false;
        // The device does not answer the request shaped.
        bool DeviceSilent = false;
        // The bytes the shaped echo lost at its end (kept, for the first
        // bytes only), of a fixed and of a variable request; the device
        // answering it so many ms late.
        std::size_t FixedCut = 0;
        std::size_t VariableCut = 0;
        int DeviceLateMs = 0;
    };
    const Case cases[] = {
        {"the echo intact", Echo::EchoDamage::None},
        // Far below the reply time (some 65 ms at the least), so that a
        // loaded machine keeps it below too.
        {"the echo intact, a little after the late reply", Echo::EchoDamage::None, 0, 0, true, 5ms},
        {"the echo's address damaged", Echo::EchoDamage::BitFlipped, 2, 5},
        {"the echo's function damaged", Echo::EchoDamage::BitFlipped, 1, 4},
        {"the echo's checksum damaged", Echo::EchoDamage::BitFlipped, -2, -2},
        {"the echo without its first byte", Echo::EchoDamage::FirstByteLost},
        {"the echo lost", Echo::EchoDamage::Lost, 0, 0, false},
        {"00, then the echo intact", Echo::EchoDamage::None, 0, 0, true, 0ms, {0x00}},
        {"00, a second late reply, the echo intact", Echo::EchoDamage::None, 0, 0, true, 0ms, {0x00}, false, true},
        {"FF, a second late reply, the echo intact", Echo::EchoDamage::None, 0, 0, true, 0ms, {0xFF}, false, true},
        {"a single character, a second late reply, the echo intact", Echo::EchoDamage::None, 0, 0, true, 0ms,
         {0xE5}, false, true},
        {"the late reply spoilt, a second late reply, the echo intact", Echo::EchoDamage::None, 0, 0, true, 0ms, {},
         true, true},
        {"00, a second late reply, then silence", Echo::EchoDamage::Lost, 0, 0, false, 0ms, {0x00}, false, true,
         true},
        {"00, a second late reply, the echo intact, then silence", Echo::EchoDamage::None, 0, 0, false, 0ms, {0x00},
         false, true, true},
        {"the device 150 ms late, the echo intact", Echo::EchoDamage::None, 0, 0, true, 0ms, {}, false, false,
         false, 0, 0, 150},
        {"the device 150 ms late, the echo without its last byte", Echo::EchoDamage::LastBytesLost, 0, 0, true, 0ms,
         {}, false, false, false, 1, 1, 150},
        {"the device 150 ms late, the echo cut 2 or 3 bytes short", Echo::EchoDamage::LastBytesLost, 0, 0, true,
         0ms, {}, false, false, false, 2, 3, 150},
        {"the device 150 ms late, the echo cut 5 bytes short", Echo::EchoDamage::LastBytesLost, 0, 0, true, 0ms,
         {}, false, false, false, 2, 5, 150},
        {"the device 150 ms late, the echo cut to two bytes", Echo::EchoDamage::FirstBytesOnly, 0, 0, false, 0ms, {},
         false, false, false, 2, 2, 150},
    };
    for (const std::int32_t baud : {9600, 115200}) {
        for (const LateReplyExchange &exchange : exchanges) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::to_string(baud) + ", " + exchange.Name + ": " + c.Name);
                Iec101Line l(baud);
                l.com1.Line().SetEcho(true);
                ASSERT_TRUE(l.connection.Open(1, nullptr));
                l.connection.NoteIntactEcho();
                l.connection.Close();
                Bytes ahead = concat(exchange.Late, c.Stray);
                if (c.SpoiltLate) {
                    Bytes spoilt = exchange.Late;
                    spoilt[spoilt.size() - 2] ^= 0x01;
                    ahead = concat(ahead, spoilt);
                }
                if (c.SecondLate)
                    ahead = concat(ahead, exchange.SecondLate);
                if (c.DeviceSilent)
                    l.secondary->InjectFault(exchange.Silence);
                if (c.DeviceLateMs > 0) {
                    devsim::Iec101Fault lateness = exchange.Lateness;
                    lateness.Value = c.DeviceLateMs;
                    l.secondary->InjectFault(lateness);
                }
                exchange.Prepare(l, {.Ahead = ahead,
                                     .PauseAfterAhead = c.PauseAfterLate,
                                     .Damage = c.Damage,
                                     .FlippedByte = exchange.FixedRequest ? c.FixedFrameByte : c.VariableFrameByte,
                                     .CutBytes = exchange.FixedRequest ? c.FixedCut : c.VariableCut});
                const bool done = exchange.Run(l);
                EXPECT_EQ(done, c.Shown);
                const Bytes shown = l.ReplyInfo();
                if (done) {
                    EXPECT_EQ(shown, exchange.Shown);
                }
                EXPECT_EQ(std::find(shown.begin(), shown.end(), 0x99), shown.end());
                EXPECT_EQ(std::find(shown.begin(), shown.end(), 0x77), shown.end());
            }
        }
    }
}

// A damaged echo (one byte spoilt, cut short), with a late reply ahead of
// it or nothing, says that the adapter still echoes, though no intact copy
// came: exchanges that meet one, however many in a row, leave the port
// known to echo, so that the late reply ahead of the next echo is still
// never taken. An exchange in which no echo came at all is a miss, whatever
// the line leaves behind the device's answer (the bus turnaround, a single
// character), and three of them make the port one that does not echo: each
// answer is taken meanwhile.
TEST_F(Iec101ProtocolTest, DamagedEchoesKeepThePortKnownToEchoAndMissingOnesForgetIt)
{
    using Echo = devsim::SimulatedLine;
    struct Case
    {
        const char *Name;
        bool LateAhead;
        Echo::EchoDamage Damage;
        std::ptrdiff_t FlippedByte;
        bool StillEchoes;
        // What the line leaves behind each answer (each acknowledgement of
        // a command).
        Bytes Behind = {};
        bool Command = false;
    };
    const Case cases[] = {
        {"a late reply, then the echo's address damaged", true, Echo::EchoDamage::BitFlipped, 5, true},
        {"a late reply, then the echo's checksum damaged", true, Echo::EchoDamage::BitFlipped, -2, true},
        {"a late reply, then the echo without its first byte", true, Echo::EchoDamage::FirstByteLost, 0, true},
        {"the echo's checksum damaged, nothing ahead", false, Echo::EchoDamage::BitFlipped, -2, true},
        {"the echo without its first byte, nothing ahead", false, Echo::EchoDamage::FirstByteLost, 0, true},
        {"the echo intact", false, Echo::EchoDamage::None, 0, true},
        {"the echo intact, the bus turnaround behind the reply", false, Echo::EchoDamage::None, 0, true, {0x00}},
        {"no echo: the adapter stopped echoing", false, Echo::EchoDamage::Lost, 0, false},
        {"no echo, 00 behind each reply", false, Echo::EchoDamage::Lost, 0, false, {0x00}},
        {"no echo, FF behind each reply", false, Echo::EchoDamage::Lost, 0, false, {0xFF}},
        {"no echo, 00 00 behind each reply", false, Echo::EchoDamage::Lost, 0, false, {0x00, 0x00}},
        {"no echo, a single character behind each reply", false, Echo::EchoDamage::Lost, 0, false, {0xE5}},
        {"no echo, commands, 00 behind each acknowledgement", false, Echo::EchoDamage::Lost, 0, false, {0x00},
         true},
    };
    Bytes late;
    ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, Asdu(11, 5, 0x4003, {0x99, 0x99, 0x00}), late));
    const auto read = ReadOfObject4003;
    for (const std::int32_t baud : {9600, 115200}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(baud) + ", " + c.Name);
            Iec101Line l(baud);
            // An adapter that stopped echoing hands back nothing at all.
            l.com1.Line().SetEcho(c.Damage != Echo::EchoDamage::Lost);
            ASSERT_TRUE(l.connection.Open(1, nullptr));
            l.connection.NoteIntactEcho();
            l.connection.Close();
            l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00}));
            l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
                Bytes reply = asdu;
                reply[2] = 7;
                s.PushClass2(reply);
            });
            if (!c.Behind.empty()) {
                l.secondary->InjectFault(
                    {.Kind = Iec101FaultKind::Trailing, .ConfirmationsOnly = c.Command, .Behind = c.Behind});
            }
            for (int exchange = 0; exchange <= zvkTConnection::kEchoMissesForgotten; ++exchange) {
                SCOPED_TRACE("exchange " + std::to_string(exchange + 1));
                // Each echo of the exchange damaged alike, the first one
                // alone behind a late reply.
                l.com1.Line().ShapeNextEcho({.Ahead = c.LateAhead ? late : Bytes{},
                                             .Damage = c.Damage,
                                             .FlippedByte = c.FlippedByte,
                                             .Every = !c.LateAhead});
                if (c.Command) {
                    l.protocol.ClearRequestInfo();
                    l.protocol.SetRequestInfo({0x81});
                    EXPECT_TRUE(l.protocol.SetRequestType(45) && l.protocol.SetRequestObjectAddress(0x6001) &&
                                l.protocol.ExchangeAsdu(6, 7, -1));
                    EXPECT_EQ(l.ReplyInfo(), (Bytes{0x81}));
                } else {
                    EXPECT_TRUE(read(l));
                    EXPECT_EQ(l.ReplyInfo(), (Bytes{0x89, 0x13}));
                }
            }
            EXPECT_EQ(l.connection.LineEchoes(), c.StillEchoes);
            if (c.StillEchoes) {
                // Still known to echo: a late reply ahead of an intact echo
                // is passed over.
                l.com1.Line().ShapeNextEcho({.Ahead = late});
                EXPECT_TRUE(read(l));
                EXPECT_EQ(l.ReplyInfo(), (Bytes{0x89, 0x13}));
            }
        }
    }
}

// A port known to echo forgets its echo only on evidence: an exchange in
// which the device's answer came with nothing beside it that could have
// been the request's copy. Reads with two late replies ahead of an intact
// echo show the device's value and keep the port known, and so do reads
// that fail because the device stays silent, with the echo lost or cut
// short. Known still, the port passes a late reply ahead of the next echo
// over and shows the device's value.
TEST_F(Iec101ProtocolTest, APortForgetsItsEchoOnlyOnEvidence)
{
    using Echo = devsim::SimulatedLine;
    Bytes late;
    Bytes secondLate;
    ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, Asdu(11, 5, 0x4003, {0x99, 0x99, 0x00}), late));
    ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, Asdu(11, 5, 0x4003, {0x77, 0x77, 0x00}), secondLate));
    Bytes twoLate = late;
    twoLate.push_back(0x00);
    twoLate.insert(twoLate.end(), secondLate.begin(), secondLate.end());
    struct Case
    {
        const char *Name;
        Echo::EchoShape Shape;
        bool DeviceSilent;
    };
    const Case cases[] = {
        {"two late replies ahead of an intact echo", {.Ahead = twoLate, .Every = true}, false},
        {"the echo lost, the device silent", {.Ahead = {}, .Damage = Echo::EchoDamage::Lost, .Every = true}, true},
        {"a late reply ahead of an echo cut to its first 2 bytes, the device silent",
         {.Ahead = late, .Damage = Echo::EchoDamage::FirstBytesOnly, .CutBytes = 2, .Every = true}, true},
        {"a late reply ahead of an echo cut to its first 7 bytes, the device silent",
         {.Ahead = late, .Damage = Echo::EchoDamage::FirstBytesOnly, .CutBytes = 7, .Every = true}, true},
    };
    const auto read = ReadOfObject4003;
    for (const std::int32_t baud : {9600, 115200}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(baud) + ", " + c.Name);
            Iec101Line l(baud);
            l.com1.Line().SetEcho(true);
            ASSERT_TRUE(l.connection.Open(1, nullptr));
            l.connection.NoteIntactEcho();
            l.connection.Close();
            l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00}));
            if (c.DeviceSilent)
                l.secondary->InjectFault({.Kind = Iec101FaultKind::Silence});
            l.com1.Line().ShapeNextEcho(c.Shape);
            for (int exchange = 0; exchange <= zvkTConnection::kEchoMissesForgotten; ++exchange) {
                SCOPED_TRACE("exchange " + std::to_string(exchange + 1));
                EXPECT_EQ(read(l), !c.DeviceSilent);
                const Bytes shown = l.ReplyInfo();
                if (!c.DeviceSilent) {
                    EXPECT_EQ(shown, (Bytes{0x89, 0x13}));
                }
                EXPECT_EQ(std::find(shown.begin(), shown.end(), 0x99), shown.end());
                EXPECT_EQ(std::find(shown.begin(), shown.end(), 0x77), shown.end());
            }
            EXPECT_TRUE(l.connection.LineEchoes());
            l.secondary->ClearFaults();
            for (int exchange = 0; exchange < 2; ++exchange) {
                l.com1.Line().ShapeNextEcho({.Ahead = late});
                EXPECT_TRUE(read(l));
                EXPECT_EQ(l.ReplyInfo(), (Bytes{0x89, 0x13}));
            }
            EXPECT_TRUE(l.connection.LineEchoes());
        }
    }
}

namespace {

class Iec101SidesTest : public TempSettingsTest
{
};

// A pseudo-terminal on COM3 with an echoing station at its far end, and the
// program's protocol for that station at the speed: on the host's own
// connection, or connected through a sharing server in the test.
struct EchoingStationLine
{
    EchoingStationLine(const std::string &settingsPath, std::uint8_t address, std::int32_t baud, Side side)
        : station(terminal.Master(), address)
    {
        devsim::RegisterComPort(settingsPath, kPort, terminal.SlavePath());
        started = server.Start();
        host.SetPortNumber(kPort);
        connected = server.Client(kPort);
        link = side == Side::Host ? static_cast<zvkTConnection *>(&host) : connected.get();
        AttachIec101Link(protocol, *link, rules, fcb, baud);
        protocol.SetAddress(address);
    }
    ~EchoingStationLine() { protocol.SetConnection(nullptr); }
    EchoingStationLine(const EchoingStationLine &) = delete;
    EchoingStationLine &operator=(const EchoingStationLine &) = delete;

    static constexpr int kPort = 3;
    platform::PseudoTerminal terminal;
    bool opened = terminal.Open();
    EchoingIec101Station station;
    LoopbackPortServer server;
    bool started = false;
    zvkTCOMConnection host;
    std::unique_ptr<zvkTPipeConnection> connected;
    zvkTConnection *link = nullptr;
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
};

// Plays the body on a line of station 5 at either speed, on the host and on a
// program connected through the sharing server.
void OnEverySideOfStation5(const std::string &settingsPath, const std::function<void(EchoingStationLine &)> &body)
{
    for (const std::int32_t baud : {9600, 115200}) {
        for (const Side side : {Side::Host, Side::Connected}) {
            SCOPED_TRACE(std::to_string(baud) + " bit/s, " + NameOf(side));
            EchoingStationLine line(settingsPath, 5, baud, side);
            ASSERT_TRUE(line.opened && line.started);
            body(line);
        }
    }
}

} // namespace

// On a port known to echo, a station's late reply to the poll for a
// setting's confirmation reaches the port just ahead of the poll's echo, of
// which the adapter hands over only the first 2 to 4 bytes, and the device
// stays silent, or answers 150 ms late: the host and a program connected
// through the sharing server alike never show the late value, nor forget
// the echo. Before the mend the connected program's read of the cut echo
// came short and handed over none of its bytes, so that the late reply
// stood alone: it was taken every time the device stayed silent.
TEST_F(Iec101SidesTest, ALateReplyAheadOfACutEchoIsJudgedAsOnTheHost)
{
    const LateReplyExchange setting = [] {
        for (const LateReplyExchange &exchange : LateReplyExchanges())
            if (exchange.FixedRequest)
                return exchange;
        ADD_FAILURE() << "no exchange whose poll's echo is shaped";
        return LateReplyExchange{};
    }();
    for (const std::int32_t baud : {9600, 115200}) {
        for (const std::size_t kept : {2u, 3u, 4u}) {
            // The device answers the poll for the confirmation not at all,
            // or 150 ms late.
            for (const int lateMs : {0, 150}) {
                for (const Side side : {Side::Host, Side::Connected}) {
                    SCOPED_TRACE(std::to_string(baud) + " bit/s, the echo cut to " + std::to_string(kept) +
                                 " bytes, " + (lateMs == 0 ? "the device silent, " : "the device 150 ms late, ") +
                                 NameOf(side));
                    Iec101Line l(baud, side);
                    l.com1.Line().SetEcho(true);
                    l.KnowToEcho();
                    devsim::Iec101Fault fault{.Kind = Iec101FaultKind::Silence,
                                              .Only = devsim::Iec101Reply::ActivationConfirmation};
                    if (lateMs > 0) {
                        fault = setting.Lateness;
                        fault.Value = lateMs;
                    }
                    l.secondary->InjectFault(fault);
                    setting.Prepare(l, {.Ahead = setting.Late,
                                        .Damage = devsim::SimulatedLine::EchoDamage::FirstBytesOnly,
                                        .CutBytes = kept});
                    const bool done = setting.Run(l);
                    const Bytes shown = l.ReplyInfo();
                    if (lateMs == 0) {
                        EXPECT_FALSE(done);
                    }
                    if (done) {
                        EXPECT_EQ(shown, setting.Shown);
                    }
                    EXPECT_EQ(std::find(shown.begin(), shown.end(), 0x99), shown.end());
                    EXPECT_TRUE(l.Link().LineEchoes());
                }
            }
        }
    }
}

namespace {

// One pause inside an echo: its length after so many of the echo's bytes
// (none at 0).
struct EchoPause
{
    const char *Name;
    std::size_t PauseAfter;
    std::chrono::milliseconds Pause;
};

// Whether the echo's pause was made as shaped, or the row has been played
// often enough: a loaded machine that woke the station more than 10 ms late
// made another row (a pause as long as a reply time), which is played
// again, five times at most.
bool PausedAsShaped(EchoingIec101Station &station, const EchoPause &shape, int attempt)
{
    const std::chrono::milliseconds made = station.TakeLastPause();
    return shape.PauseAfter == 0 || made <= shape.Pause + 10ms || attempt + 1 >= 5;
}

// A single command (select) as user data: the station's fixed answer
// confirms or refuses it.
bool SingleCommand(zvkTProtocol101 &p)
{
    p.ClearPdu();
    p.AppendPdu(Asdu(45, 6, 0x6001, {0x81}));
    return p.RunSendUserData();
}

} // namespace

// On a port known to echo, the adapter hands the request back without its
// last byte and pauses 60 to 100 ms after the echo's first 2 or 3 bytes:
// longer than a read of the port waits for its next byte, shorter than a
// reply time. The station's answer follows the rest of the echo at once. A
// command answered with ACK is confirmed, one answered with NACK is refused
// with the station's NACK (not failed as a broken link), and a class 2 poll
// answered with user data hands them over, on the host as on a program
// connected through the sharing server, at either speed; and so on the same
// lines back to back and with the echo whole. Before the mend each answer
// behind the cut echo in two pieces was lost (no frame, link result 1).
TEST_F(Iec101SidesTest, AnAnswerBehindAnEchoCutByOneIsTakenAcrossAPauseInTheEcho)
{
    const Bytes values = Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00});
    Bytes userData;
    ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, values, userData));
    struct Operation
    {
        const char *Name;
        std::function<bool(zvkTProtocol101 &)> Run;
        Bytes Answer;
        std::int32_t Result;
        Bytes Data = {}; // what the answer hands over, where it has data
    };
    const Operation operations[] = {
        {"a command answered with ACK", SingleCommand, EchoingIec101Station::FixedFrame(0x00, 5),
         iec101::LinkAccepted},
        {"a command answered with NACK", SingleCommand, EchoingIec101Station::FixedFrame(0x01, 5),
         iec101::LinkFixedNack},
        {"a class 2 poll answered with user data", [](zvkTProtocol101 &p) { return p.RunPollClass2Data(-1); },
         userData, iec101::LinkAccepted, values},
    };
    // How the adapter hands the echo over; the station's answer follows.
    const std::pair<const char *, EchoingIec101Station::Exchange> shapes[] = {
        {"the echo without its last byte, 60 ms after its first 2 bytes",
         {.EchoCut = 1, .PauseAfter = 2, .Pause = 60ms}},
        {"the echo without its last byte, 100 ms after its first 2 bytes",
         {.EchoCut = 1, .PauseAfter = 2, .Pause = 100ms}},
        {"the echo without its last byte, 60 ms after its first 3 bytes",
         {.EchoCut = 1, .PauseAfter = 3, .Pause = 60ms}},
        {"the echo without its last byte, 100 ms after its first 3 bytes",
         {.EchoCut = 1, .PauseAfter = 3, .Pause = 100ms}},
        {"the echo without its last byte, back to back", {.EchoCut = 1}},
        {"the echo whole, 100 ms after its first 3 bytes", {.PauseAfter = 3, .Pause = 100ms}},
        {"the echo whole, back to back", {}},
    };
    OnEverySideOfStation5(settings.SettingsPath(), [&](EchoingStationLine &line) {
        zvkTProtocol101 &protocol = line.protocol;
        zvkTConnection &link = *line.link;
        EchoingIec101Station &station = line.station;
        for (const Operation &operation : operations) {
            for (const auto &[name, shape] : shapes) {
                SCOPED_TRACE(std::string(operation.Name) + ", " + name);
                // An exchange with the echo whole ahead of each: the port
                // is known to echo, whatever the one before left.
                ASSERT_TRUE(protocol.RunResetRemoteLink());
                ASSERT_TRUE(link.LineEchoes());
                EchoingIec101Station::Exchange exchange = shape;
                exchange.Answer = operation.Answer;
                station.Next(exchange);
                const bool done = operation.Run(protocol);
                EXPECT_EQ(protocol.LastLinkResult(), operation.Result);
                EXPECT_EQ(done, operation.Result == iec101::LinkAccepted);
                Bytes data;
                protocol.GetReplyData(data);
                if (done) {
                    EXPECT_EQ(data, operation.Data);
                }
            }
        }
    });
}

// On a port known to echo, the adapter hands the request back whole but for
// its last byte, spoilt into a start byte (10 or 68), and the station's
// answer follows glued to it: a NACK with DFC (10 11 05 16 16), an ACK of
// station 22 (10 00 16 16 16), or user data whose length byte is 16, each
// with the end byte 16 where the frame begun by the spoilt byte wants its
// own. With a pause of 60 or 100 ms after the echo's first 2 bytes, and
// back to back, the NACK refuses the command (not failed as a broken link),
// the ACK confirms it and the user data are handed over, on the host as on
// a program connected through the sharing server, at either speed. Before
// the mend the frame begun by the spoilt byte was the result: a checksum
// error after three sends.
TEST_F(Iec101SidesTest, AnAnswerBehindAnEchoWhoseLastByteIsSpoiltIsTakenAcrossAPauseInTheEcho)
{
    // Three values: the ASDU is 20 bytes long.
    Bytes values = Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00, 0x04, 0x40, 0x22, 0x11, 0x00, 0x05, 0x40, 0x44, 0x33, 0x00});
    values[1] = 0x03;
    Bytes userData;
    ASSERT_TRUE(iec101::BuildVariableFrame(0x08, 5, values, userData));
    ASSERT_EQ(userData[1], 0x16);
    struct Operation
    {
        const char *Name;
        std::uint8_t Station;
        std::function<bool(zvkTProtocol101 &)> Run;
        Bytes Answer;
        std::int32_t Result;
        Bytes Data = {}; // what the answer hands over, where it has data
    };
    const Operation operations[] = {
        {"a command answered with NACK and DFC", 5, SingleCommand, EchoingIec101Station::FixedFrame(0x11, 5),
         iec101::LinkFixedNack},
        {"a class 2 poll answered with user data 16 long", 5,
         [](zvkTProtocol101 &p) { return p.RunPollClass2Data(-1); }, userData, iec101::LinkAccepted, values},
        {"a command to station 22 answered with ACK", 0x16, SingleCommand,
         EchoingIec101Station::FixedFrame(0x00, 0x16), iec101::LinkAccepted},
    };
    const EchoPause shapes[] = {
        {"60 ms after its first 2 bytes", 2, 60ms},
        {"100 ms after its first 2 bytes", 2, 100ms},
        {"back to back", 0, 0ms},
    };
    for (const std::int32_t baud : {9600, 115200}) {
        for (const Side side : {Side::Host, Side::Connected}) {
            for (const Operation &operation : operations) {
                SCOPED_TRACE(std::to_string(baud) + " bit/s, " + NameOf(side) + ", " + operation.Name);
                EchoingStationLine line(settings.SettingsPath(), operation.Station, baud, side);
                ASSERT_TRUE(line.opened && line.started);
                zvkTProtocol101 &protocol = line.protocol;
                zvkTConnection &link = *line.link;
                for (const std::uint8_t spoilt : {std::uint8_t{0x10}, std::uint8_t{0x68}}) {
                    for (const EchoPause &shape : shapes) {
                        SCOPED_TRACE(std::string("the last byte spoilt into ") + (spoilt == 0x10 ? "10, " : "68, ") +
                                     shape.Name);
                        // An exchange with the echo whole ahead of each: the
                        // port is known to echo, whatever the one before left.
                        ASSERT_TRUE(protocol.RunResetRemoteLink());
                        ASSERT_TRUE(link.LineEchoes());
                        // The echo without its last byte, then the spoilt
                        // byte and the answer in the same piece.
                        Bytes answer = {spoilt};
                        answer.insert(answer.end(), operation.Answer.begin(), operation.Answer.end());
                        const auto checksumErrors = [&] {
                            return protocol.GetTags()->GetCount(ErrorCrc, 0, kTagKindProgram);
                        };
                        auto checksumErrorsBefore = checksumErrors();
                        bool done = false;
                        for (int attempt = 0;; ++attempt) {
                            if (attempt > 0) {
                                ASSERT_TRUE(protocol.RunResetRemoteLink());
                                checksumErrorsBefore = checksumErrors();
                            }
                            line.station.Next({.EchoCut = 1, .PauseAfter = shape.PauseAfter, .Pause = shape.Pause,
                                               .Answer = answer});
                            done = operation.Run(protocol);
                            if (PausedAsShaped(line.station, shape, attempt))
                                break;
                        }
                        EXPECT_EQ(protocol.LastLinkResult(), operation.Result);
                        EXPECT_EQ(done, operation.Result == iec101::LinkAccepted);
                        // Taken at the first send: a send again would meet
                        // the station's plain ACK.
                        EXPECT_EQ(checksumErrors(), checksumErrorsBefore);
                        Bytes data;
                        protocol.GetReplyData(data);
                        if (done) {
                            EXPECT_EQ(data, operation.Data);
                        }
                    }
                }
            }
        }
    }
}

// Requests whose data hold the station's own ACK: a set-point of two
// objects, the second at object 0x0010 with value 0x0505 and qualifier 16,
// and a file segment whose bytes are 16 10 00 05 05 16 68. Their echo comes
// in two pieces 60 ms apart or back to back, whole or with a byte of its
// data spoilt into 10 (the set-point's first object address 0x6016, the
// segment's count of files), the station's answer glued behind. The NACK
// refuses the request and the ACK confirms it, on the host as on a program
// connected through the sharing server, at either speed: the ACK among the
// echo's bytes is never the answer. Before the mend the paused, spoilt echo
// of the set-point failed with no frame, and that of the segment had the
// ACK inside it taken: the refused segment was confirmed.
TEST_F(Iec101SidesTest, NoFrameInsideTheEchoOfARequestIsTakenAsItsAnswer)
{
    struct Request
    {
        const char *Name;
        Bytes Asdu;
        // The echo's byte spoilt into 10.
        std::size_t Spoilt;
    };
    const Request requests[] = {
        {"a set-point", {0x31, 0x02, 0x06, 0x05, 0x00, 0x16, 0x60, 0x01, 0x00, 0x00, 0x10, 0x00, 0x05, 0x05, 0x16}, 11},
        {"a file segment",
         {0x7D, 0x01, 0x0D, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x07, 0x16, 0x10, 0x00, 0x05, 0x05, 0x16,
          0x68},
         14},
    };
    struct Answered
    {
        const char *Name;
        Bytes Answer;
        std::int32_t Result;
    };
    const Answered answers[] = {
        {"NACK", EchoingIec101Station::FixedFrame(0x01, 5), iec101::LinkFixedNack},
        {"ACK", EchoingIec101Station::FixedFrame(0x00, 5), iec101::LinkAccepted},
    };
    const EchoPause shapes[] = {
        {"60 ms after its first 2 bytes", 2, 60ms},
        {"back to back", 0, 0ms},
    };
    OnEverySideOfStation5(settings.SettingsPath(), [&](EchoingStationLine &line) {
        zvkTProtocol101 &protocol = line.protocol;
        zvkTConnection &link = *line.link;
        for (const Request &request : requests) {
            for (const bool spoilt : {true, false}) {
                for (const EchoPause &shape : shapes) {
                    for (const Answered &a : answers) {
                        SCOPED_TRACE(std::string(request.Name) + (spoilt ? ", a byte spoilt, " : ", whole, ") +
                                     shape.Name + ", " + a.Name + " behind");
                        const std::size_t at = request.Spoilt;
                        bool done = false;
                        for (int attempt = 0;; ++attempt) {
                            ASSERT_TRUE(protocol.RunResetRemoteLink());
                            ASSERT_TRUE(link.LineEchoes());
                            line.station.Next({.PauseAfter = shape.PauseAfter,
                                               .Pause = shape.Pause,
                                               .Answer = a.Answer,
                                               .Spoil = spoilt ? [at](Bytes &echo) { echo.at(at) = 0x10; }
                                                               : std::function<void(Bytes &)>()});
                            protocol.ClearPdu();
                            protocol.AppendPdu(request.Asdu);
                            done = protocol.RunSendUserData();
                            if (PausedAsShaped(line.station, shape, attempt))
                                break;
                        }
                        EXPECT_EQ(protocol.LastLinkResult(), a.Result);
                        EXPECT_EQ(done, a.Result == iec101::LinkAccepted);
                    }
                }
            }
        }
    });
}

namespace {

// A service of the link, on a device set up for it: what it shows when it
// is done.
struct Iec101Service
{
    const char *Name;
    std::function<void(Iec101Line &)> Prepare;
    std::function<bool(Iec101Line &)> Run;
    Bytes Shown;
};

std::vector<Iec101Service> EveryService()
{
    // A time of day (CP56Time2a): 10.000 s past 12:30, the 15th of June 2026.
    const Bytes time = {0x10, 0x27, 0x1E, 0x0C, 0x0F, 0x06, 0x1A};
    auto sent = std::make_shared<int>(0);
    return {
        {"reading values in a class 2 request",
         [](Iec101Line &l) { l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00})); },
         ReadOfObject4003, {0x89, 0x13}},
        {"a clock set", AnswerCopy,
         [time](Iec101Line &l) {
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo(time);
             return l.protocol.SetRequestType(103) && l.protocol.SetRequestObjectAddress(0) &&
                    l.protocol.ExchangeAsdu(6, 7, -1);
         },
         time},
        {"a general interrogation",
         [](Iec101Line &l) {
             l.secondary->SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x34, 0x12, 0x00}),
                                                    Asdu(11, 20, 0x4002, {0x78, 0x56, 0x00})});
         },
         Interrogate, {0x34, 0x12, 0x78, 0x56}},
        {"a file's first segment", [sent](Iec101Line &l) { ServeFile(*l.secondary, sent); },
         [sent](Iec101Line &l) {
             *sent = 0;
             return l.protocol.ReadFileSegments(0x0102, 1, 6, &l.fcb) == 0;
         },
         {0xA0, 0xB0}},
        {"a command", AnswerCopy,
         [](Iec101Line &l) {
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo({0x81});
             return l.protocol.SetRequestType(45) && l.protocol.SetRequestObjectAddress(0x6001) &&
                    l.protocol.ExchangeAsdu(6, 7, -1);
         },
         {0x81}},
    };
}

class Iec101EchoStopsTest : public TempSettingsTest, public ::testing::WithParamInterface<SpeedAndSide>
{
};

} // namespace

// A port that learnt from intact echoes that its adapter echoes; then the
// adapter's echo is switched off, and every reply of the device has 00 00
// (the idle bus as the device turns back to listening) or 00 00 00 behind
// it. Whatever service the program asks for, the port forgets its echo
// within three exchanges; what fails meanwhile fails with a reason and
// shows no value, and every operation after is done, on the host as on a
// connected program. Before the mend, with 00 00 00 behind every reply
// every operation failed and the port stayed known to echo; with 00 00 the
// requests that hold 00 00 themselves (the clock set, the interrogation,
// the file's segment) failed.
TEST_P(Iec101EchoStopsTest, AnAdapterThatStopsEchoingIsForgottenAndEveryServiceIsDone)
{
    const auto [baud, side] = GetParam();
    // Operations after the echo stopped: at least two of them, even of a
    // service of one exchange each, come after the port forgot it.
    constexpr int kOperations = zvkTConnection::kEchoMissesForgotten + 2;
    for (const Bytes &behind : {Bytes{0x00, 0x00}, Bytes{0x00, 0x00, 0x00}}) {
        for (const Iec101Service &service : EveryService()) {
            SCOPED_TRACE(std::string(service.Name) + ", " + std::to_string(behind.size()) + " bytes 00 behind");
            Iec101Line l(baud, side);
            service.Prepare(l);
            l.com1.Line().SetEcho(true);
            ASSERT_TRUE(service.Run(l));
            ASSERT_EQ(l.ReplyInfo(), service.Shown);
            ASSERT_TRUE(l.Link().LineEchoes()) << "not learnt from the intact echoes";

            l.com1.Line().SetEcho(false);
            l.secondary->InjectFault({.Kind = Iec101FaultKind::Trailing, .Behind = behind});
            l.CountWritesWhileKnownToEcho();
            for (int operation = 0; operation < kOperations; ++operation) {
                SCOPED_TRACE("operation " + std::to_string(operation + 1));
                const bool known = l.Link().LineEchoes();
                const bool done = service.Run(l);
                const Bytes shown = l.ReplyInfo();
                if (!known || done) {
                    EXPECT_TRUE(done) << "error " << l.protocol.LastErrorCode();
                    EXPECT_EQ(shown, service.Shown);
                } else {
                    EXPECT_TRUE(shown.empty());
                    const std::uint32_t reason = l.protocol.LastErrorCode();
                    EXPECT_TRUE(reason != 0 && !IsPacketStatistic(reason)) << "error " << reason;
                }
                // Known still past its bound: the rest would only repeat
                // the failure.
                if (l.Link().LineEchoes() && l.WritesWhileKnownToEcho() > zvkTConnection::kEchoMissesForgotten)
                    break;
            }
            EXPECT_FALSE(l.Link().LineEchoes());
            EXPECT_LE(l.WritesWhileKnownToEcho(), zvkTConnection::kEchoMissesForgotten);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndSides, Iec101EchoStopsTest,
                         EverySpeedAndSide(), NameOfSpeedAndSide);

namespace {

class Iec101LateStationTest : public TempSettingsTest,
                              public ::testing::WithParamInterface<SpeedAndSide>
{
};

} // namespace

// An exchange whose answer never came (a command, a read, a poll of either
// class, a deactivation) marks the station as one that may answer late, so
// that the next operation reads it off before it sends. Stations whose
// answers to that reading off cannot be read (E5 for "no data", which the
// link takes for noise, or "no data" trailed by bytes on an adapter that
// stopped echoing) answer nonetheless: the next operation is sent, and done
// unless the port still takes its adapter for one that echoes. Only a
// station still silent with a late answer has one operation refused
// unsent. Before the mend every operation after the loss at the E5 station
// was refused unsent, and the lost polls and deactivation left no mark.
TEST_P(Iec101LateStationTest, AStationWhoseAnswerWasLostIsMarkedAndReadAgainAtOnce)
{
    using devsim::Iec101Reply;
    const auto [baud, side] = GetParam();
    const zvkTConnection::LineSetting setting{baud, platform::kEvenParity};
    // Stations of every row confirm commands and set-points with their copy.
    const auto confirmCopies = [](Iec101Line &l) {
        l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
            if (asdu.size() < 3 || (asdu[0] != 45 && asdu[0] != 49) || asdu[2] != 6)
                return;
            Bytes reply = asdu;
            reply[2] = 7;
            s.PushClass2(reply);
        });
    };
    // The port learns from intact echoes that its adapter echoes, and the
    // exchange is lost on that line; then the echo is switched off, and
    // every reply has the bytes behind it.
    const auto echoing = [](Iec101Line &l) {
        l.com1.Line().SetEcho(true);
        ASSERT_TRUE(ReadOfObject4003(l));
        ASSERT_TRUE(l.Link().LineEchoes());
    };
    const auto echoStopsWith = [](Bytes behind) {
        return [behind](Iec101Line &l) {
            l.com1.Line().SetEcho(false);
            l.secondary->InjectFault({.Kind = Iec101FaultKind::Trailing, .Behind = behind});
        };
    };
    struct Station
    {
        const char *Name;
        std::function<void(Iec101Line &)> Before;
        // What changes once the exchange was lost.
        std::function<void(Iec101Line &)> After;
    };
    const Station stations[] = {
        {"a station that answers \"no data\" with E5",
         [](Iec101Line &l) { l.secondary->SetNoDataAsSingleCharacter(true); }, [](Iec101Line &) {}},
        {"00 00 00 behind every answer, the adapter no longer echoing", echoing, echoStopsWith({0x00, 0x00, 0x00})},
        {"FF FF 10 behind every answer, the adapter no longer echoing", echoing, echoStopsWith({0xFF, 0xFF, 0x10})},
    };
    const auto command = [](Iec101Line &l) {
        l.protocol.ClearRequestInfo();
        l.protocol.SetRequestInfo({0x81});
        return l.protocol.SetRequestType(45) && l.protocol.SetRequestObjectAddress(0x6001) &&
               l.protocol.ExchangeAsdu(6, 7, -1);
    };
    const auto data = Asdu(11, 3, 0x4001, {0x34, 0x12, 0x00});
    struct Loss
    {
        const char *Name;
        Iec101Fault Fault;
        std::function<bool(Iec101Line &)> Run;
        // The answer comes 0.7 s late: the station may still be at work
        // when the next operation begins.
        bool Late = false;
    };
    const Loss losses[] = {
        {"a command whose link confirmation was lost",
         {.Kind = Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true}, command},
        {"a command whose confirmation came late",
         {.Kind = Iec101FaultKind::Late, .Value = 700, .Times = 1, .Only = Iec101Reply::ActivationConfirmation},
         command, true},
        {"a read whose answer was lost", {.Kind = Iec101FaultKind::Silence, .Times = 1}, ReadOfObject4003},
        {"a poll of class 2 whose answer was lost", {.Kind = Iec101FaultKind::Silence, .Times = 1},
         [data](Iec101Line &l) {
             l.secondary->PushClass2(data);
             return l.protocol.RunRequestClass2Data();
         }},
        {"a poll of class 2 whose answer came late", {.Kind = Iec101FaultKind::Late, .Value = 700, .Times = 1},
         [data](Iec101Line &l) {
             l.secondary->PushClass2(data);
             return l.protocol.RunRequestClass2Data();
         },
         true},
        {"a poll of class 1 whose answer was lost", {.Kind = Iec101FaultKind::Silence, .Times = 1},
         [data](Iec101Line &l) {
             l.secondary->PushClass1(data);
             return l.protocol.RunRequestClass1Data();
         }},
        {"a deactivation whose link confirmation was lost",
         {.Kind = Iec101FaultKind::Silence, .Times = 1, .After = 1, .ConfirmationsOnly = true},
         [](Iec101Line &l) {
             l.protocol.ClearRequestInfo();
             l.protocol.SetRequestInfo({0x81});
             return l.protocol.SetRequestType(45) && l.protocol.SetRequestObjectAddress(0x6001) &&
                    l.protocol.ActivateThenDeactivate();
         }},
    };
    for (const Station &station : stations) {
        for (const Loss &loss : losses) {
            SCOPED_TRACE(std::string(station.Name) + ", " + loss.Name);
            Iec101Line l(baud, side);
            confirmCopies(l);
            l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00}));
            station.Before(l);
            l.secondary->InjectFault(loss.Fault);
            // A deactivation is not answered beyond its link confirmation:
            // it is done once it went out.
            (void)loss.Run(l);
            EXPECT_TRUE(l.Link().Station(5, setting).MayAnswerLate) << "the lost answer left no mark";
            station.After(l);

            // The operations after: a read, a set-point, a read.
            int unsent = 0;
            bool done = false;
            for (int operation = 0; operation < 3; ++operation) {
                SCOPED_TRACE("operation " + std::to_string(operation + 1));
                const bool knownToEcho = l.Link().LineEchoes();
                const std::size_t heard = l.Sends();
                Bytes expected;
                if (operation == 1) {
                    const std::optional<Bytes> confirmed = ExchangeSetPoint(l.protocol, 0x42);
                    done = confirmed.has_value();
                    expected = {0x42, 0x00};
                } else {
                    done = ReadOfObject4003(l);
                    expected = {0x89, 0x13};
                }
                const std::uint32_t reason = l.protocol.LastErrorCode();
                // The station heard the operation's request (user data or
                // a request with data), not only the reading off's polls.
                const std::vector<Bytes> frames = l.secondary->ReceivedFrames();
                const bool sent = std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(heard), frames.end(),
                                              [](const Bytes &f) { return f.size() > 6 && f[0] == 0x68; });
                unsent += sent ? 0 : 1;
                if (done) {
                    EXPECT_EQ(l.ReplyInfo(), expected);
                } else {
                    EXPECT_TRUE(reason != 0 && !IsPacketStatistic(reason)) << "told reason " << reason;
                }
                EXPECT_TRUE(sent || loss.Late) << "refused unsent, error " << reason;
                EXPECT_TRUE(done || !sent || knownToEcho) << "error " << reason;
            }
            EXPECT_LE(unsent, 1) << "operations refused unsent";
            EXPECT_TRUE(done) << "the last operation";
        }
    }
}

// A poll whose answer ("no data") comes after the program gave up on it:
// the next set-point, sent at once, met that answer where its link
// confirmation was due and failed with 47 as its reason, a count of frames
// (before the mend, in every row). The lost poll marks the station now: the
// set-point reads it off first, and is done, or fails with an error while
// the station is still at work; the one after is done.
TEST_P(Iec101LateStationTest, ALatePollAnswerIsNotTakenByTheNextSetPoint)
{
    const auto [baud, side] = GetParam();
    for (const bool classOne : {false, true}) {
        SCOPED_TRACE(classOne ? "class 1" : "class 2");
        Iec101Line l(baud, side);
        l.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &s) {
            if (asdu.size() < 3 || asdu[0] != 49)
                return;
            Bytes reply = asdu;
            reply[2] = 7;
            s.PushClass2(reply);
        });
        const auto poll = [&l, classOne] {
            return classOne ? l.protocol.RunRequestClass1Data() : l.protocol.RunRequestClass2Data();
        };
        // How long this machine waits out a silent poll: the late answer
        // comes half that wait after the program gave up, within the wait
        // of the next request's link confirmation.
        l.secondary->InjectFault({.Kind = Iec101FaultKind::Silence, .Times = 1});
        const auto begun = Clock::now();
        ASSERT_FALSE(poll());
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        ASSERT_TRUE(poll() || l.protocol.LastLinkResult() == iec101::LinkFixedNoData) << "the station is there";

        l.secondary->InjectFault(
            {.Kind = Iec101FaultKind::Late, .Value = static_cast<int>(wait.count() * 3 / 2), .Times = 1});
        ASSERT_FALSE(poll());
        const std::optional<Bytes> first = ExchangeSetPoint(l.protocol, 0x42);
        const std::uint32_t reason = l.protocol.LastErrorCode();
        if (first) {
            EXPECT_EQ(*first, (Bytes{0x42, 0x00}));
        } else {
            EXPECT_TRUE(reason != 0 && !IsPacketStatistic(reason)) << "told reason " << reason;
        }
        EXPECT_EQ(ExchangeSetPoint(l.protocol, 0x43), std::optional<Bytes>(Bytes{0x43, 0x00}))
            << "error " << l.protocol.LastErrorCode();
    }
}

// A station switched off after its answer was lost: it hears every frame
// and answers none. Every operation after the lost one reads it off with
// one poll, sends no request of its own and fails unanswered (23), on a
// plain line, an echoing one, and behind adapters that put a turnaround
// byte behind every echo (bytes the adapter adds are no answer of the
// station); once it answers a poll again, that operation is done with its
// own answer. Before the mend every other operation sent its request as
// well, and behind the adapters that add a byte every operation did.
TEST_P(Iec101LateStationTest, AStationThatAnswersNoPollIsSentNoRequest)
{
    const auto [baud, side] = GetParam();
    struct Adapter
    {
        const char *Name;
        bool Echo;
        Bytes Turnaround;
    };
    const Adapter adapters[] = {
        {"a plain line", false, {}},
        {"an echoing adapter", true, {}},
        {"an echoing adapter that adds 00 behind every echo", true, {0x00}},
        {"an echoing adapter that adds FF behind every echo", true, {0xFF}},
    };
    for (const Adapter &adapter : adapters) {
        SCOPED_TRACE(adapter.Name);
        Iec101Line l(baud, side);
        AnswerCopy(l);
        if (adapter.Echo)
            l.com1.Line().SetEcho(true, adapter.Turnaround);
        ASSERT_EQ(ExchangeSetPoint(l.protocol, 0x40), std::optional<Bytes>(Bytes{0x40, 0x00}));
        l.secondary->InjectFault({.Kind = Iec101FaultKind::Silence});
        EXPECT_FALSE(ExchangeSetPoint(l.protocol, 0x41));
        for (std::uint8_t value = 0x50; value < 0x54; ++value) {
            SCOPED_TRACE("set-point " + std::to_string(value));
            const std::size_t heard = l.Sends();
            EXPECT_FALSE(ExchangeSetPoint(l.protocol, value));
            EXPECT_EQ(l.protocol.LastErrorCode(), std::uint32_t(ErrorReadFrame));
            EXPECT_EQ(l.Sends() - heard, 1u) << "frames beside the reading off's poll";
        }
        l.secondary->ClearFaults();
        EXPECT_EQ(ExchangeSetPoint(l.protocol, 0x60), std::optional<Bytes>(Bytes{0x60, 0x00}))
            << "error " << l.protocol.LastErrorCode();
    }
}

// A poll of data answered with E5, the "no data" some stations give as a
// single character, was answered: it leaves no mark, and the set-point
// after it sends its own two frames and nothing more. Before the mend the
// E5 marked the station and the set-point read it off first.
TEST_P(Iec101LateStationTest, APollAnsweredWithASingleCharacterLeavesNoMark)
{
    const auto [baud, side] = GetParam();
    for (const bool classOne : {false, true}) {
        SCOPED_TRACE(classOne ? "class 1" : "class 2");
        Iec101Line l(baud, side);
        AnswerCopy(l);
        l.secondary->SetNoDataAsSingleCharacter(true);
        EXPECT_FALSE(classOne ? l.protocol.RunRequestClass1Data() : l.protocol.RunRequestClass2Data());
        EXPECT_FALSE(l.Link().Station(5, {baud, platform::kEvenParity}).MayHoldReplies);
        const std::size_t heard = l.Sends();
        EXPECT_EQ(ExchangeSetPoint(l.protocol, 0x42), std::optional<Bytes>(Bytes{0x42, 0x00}));
        EXPECT_EQ(l.Sends() - heard, 2u);
    }
}

// An operation that fails before a frame could go out (the port held by
// another program, the sharing server away) tells why as its last record,
// after a read that was taken: never the count of that read's reply.
TEST_P(Iec101LateStationTest, AnOperationThatCannotReachThePortTellsWhy)
{
    const auto [baud, side] = GetParam();
    struct Shape
    {
        const char *Name;
        bool ConnectedOnly;
        bool Held;
    };
    const Shape shapes[] = {
        {"the port held by another program", false, false},
        {"the server away", true, false},
        {"the server away at a held port's next read", true, true},
    };
    for (const Shape &shape : shapes) {
        if (shape.ConnectedOnly && side != Side::Connected)
            continue;
        SCOPED_TRACE(shape.Name);
        Iec101Line l(baud, side);
        l.secondary->SetReadAnswer(0x4003, Asdu(11, 5, 0x4003, {0x89, 0x13, 0x00}));
        if (shape.Held) {
            ASSERT_TRUE(l.protocol.OpenAndKeep(5));
        }
        ASSERT_TRUE(ReadOfObject4003(l)) << l.protocol.LastErrorCode();
        zvkTCOMConnection other;
        other.SetPortNumber(1);
        if (shape.ConnectedOnly) {
            l.server->Stop();
        } else {
            ASSERT_TRUE(other.Open(20, nullptr));
        }
        EXPECT_FALSE(ReadOfObject4003(l));
        const std::uint32_t reason = l.protocol.LastErrorCode();
        EXPECT_TRUE(reason != 0 && !IsPacketStatistic(reason)) << "told reason " << reason;
        other.Close();
        if (shape.Held)
            (void)l.protocol.CloseKept();
    }
}

INSTANTIATE_TEST_SUITE_P(SpeedsAndSides, Iec101LateStationTest,
                         EverySpeedAndSide(), NameOfSpeedAndSide);
