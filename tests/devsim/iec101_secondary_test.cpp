/*
 * Drives the simulated IEC 60870-5-101 secondary with FT1.2 frames and compares its replies byte
 * for byte. Cases cover the link answers, injected faults with their counts and reply filters, and
 * an outage that queues answers for afterwards. Others cover commands answered as class 2 data and
 * the station served on a simulated serial line, alone or beside a Modbus device, read through a
 * serial port object.
 */
#include "devsim/iec101_secondary.h"
#include "devsim/serial_line.h"
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

using devsim::Bytes;
using devsim::Iec101Confirmation;
using devsim::Iec101FaultKind;
using devsim::Iec101Secondary;
namespace ft12 = devsim::ft12;

// The simulated IEC 60870-5-101 secondary, frame in and frame out, without
// the program's link code.

namespace {

constexpr std::uint8_t kClass1 = 0x7A;   // PRM, FCB, FCV, function 10
constexpr std::uint8_t kClass2 = 0x7B;   // function 11
constexpr std::uint8_t kUserData = 0x73; // function 3
constexpr std::uint8_t kReset = 0x40;

// Type 11, one object, cause 3, common address 5, object address 0x4001 low byte first, then the
// bytes 34 12 00.
const Bytes kData = {11, 0x01, 3, 0x05, 0x00, 0x01, 0x40, 0x34, 0x12, 0x00};

Bytes Reply(Iec101Secondary &s, const Bytes &frame)
{
    return s.Process(frame).value_or(Bytes{});
}

} // namespace

TEST(Iec101Secondary, AnswersOfTheLink)
{
    struct Case
    {
        const char *Name;
        std::function<void(Iec101Secondary &)> Arrange;
        Bytes Request;
        Bytes Expected; // empty: no answer
    };
    // Fixed replies read 10 C A CS 16, with CS the sum of C and A: 00+05 = 05 for a confirmation,
    // 09+05 = 0E for no data, 29+05 = 2E once ACD (0x20) is added, and 09+FF = 108, kept as 08,
    // for the broadcast.
    const Case cases[] = {
        {"reset of remote link confirmed", nullptr, ft12::FixedFrame(kReset, 5), {0x10, 0x00, 0x05, 0x05, 0x16}},
        {"class 2 without data: no data", nullptr, ft12::FixedFrame(kClass2, 5), {0x10, 0x09, 0x05, 0x0E, 0x16}},
        {"class 2 with data", [](Iec101Secondary &s) { s.PushClass2(kData); }, ft12::FixedFrame(kClass2, 5),
         ft12::VariableFrame(0x08, 5, kData)},
        {"class 1 data pending: ACD in a class 2 reply", [](Iec101Secondary &s) { s.PushClass1(kData); },
         ft12::FixedFrame(kClass2, 5), {0x10, 0x29, 0x05, 0x2E, 0x16}},
        {"class 1 with more pending keeps ACD", [](Iec101Secondary &s) {
             s.PushClass1(kData);
             // A second queued class 1 ASDU keeps ACD set in the reply carrying the first: 0x08 |
             // 0x20 = 0x28.
             s.PushClass1(kData);
         },
         ft12::FixedFrame(kClass1, 5), ft12::VariableFrame(0x28, 5, kData)},
        {"user data confirmed", nullptr, ft12::VariableFrame(kUserData, 5, kData), {0x10, 0x00, 0x05, 0x05, 0x16}},
        {"user data confirmed with data in a variable frame", [](Iec101Secondary &s) {
             // In Variable mode, user data are confirmed by a variable frame with control byte
             // 0x00 that carries the waiting class 2 ASDU.
             s.SetConfirmation(Iec101Confirmation::Variable);
             s.PushClass2(kData);
         },
         ft12::VariableFrame(kUserData, 5, kData), ft12::VariableFrame(0x00, 5, kData)},
        {"broadcast address answered with A = 255", nullptr, ft12::FixedFrame(kClass2, 255),
         {0x10, 0x09, 0xFF, 0x08, 0x16}},
        {"another address is not heard", nullptr, ft12::FixedFrame(kClass2, 6), {}},
        {"a frame from a secondary is ignored", nullptr, ft12::FixedFrame(0x0B, 5), {}},
        {"a bad checksum is not heard", nullptr, {0x10, 0x7B, 0x05, 0x81, 0x16}, {}},
        {"noise before the reply", [](Iec101Secondary &s) { s.InjectFault({Iec101FaultKind::Noise, 3}); },
         ft12::FixedFrame(kClass2, 5), {0xA5, 0xA5, 0xA5, 0x10, 0x09, 0x05, 0x0E, 0x16}},
        {"checksum error", [](Iec101Secondary &s) { s.InjectFault({Iec101FaultKind::BadChecksum}); },
         ft12::FixedFrame(kClass2, 5), {0x10, 0x09, 0x05, 0x0F, 0x16}},
        {"L bytes differ", [](Iec101Secondary &s) {
             // The two L bytes come out as 04 and 05 though the frame holds four bytes; the
             // checksum 08+05+01+02 = 10 still matches them.
             s.PushClass2({1, 2});
             s.InjectFault({Iec101FaultKind::DifferingLength});
         },
         ft12::FixedFrame(kClass2, 5), {0x68, 0x04, 0x05, 0x68, 0x08, 0x05, 0x01, 0x02, 0x10, 0x16}},
        {"silence", [](Iec101Secondary &s) { s.InjectFault({Iec101FaultKind::Silence}); },
         ft12::FixedFrame(kClass2, 5), {}},
        {"E5 in place of a confirmation", [](Iec101Secondary &s) {
             // E5 replaces only a confirmation; the next case shows a no-data reply left as it is.
             s.InjectFault({Iec101FaultKind::SingleCharacter});
         },
         ft12::FixedFrame(kReset, 5), {0xE5}},
        {"E5 fault leaves data replies alone", [](Iec101Secondary &s) {
             s.InjectFault({Iec101FaultKind::SingleCharacter});
         },
         ft12::FixedFrame(kClass2, 5), {0x10, 0x09, 0x05, 0x0E, 0x16}},
        {"a lost confirmation leaves the data reply alone", [](Iec101Secondary &s) {
             // ConfirmationsOnly limits the silence to confirmations: the no-data reply still goes
             // out, while the user-data confirmation in the next case does not.
             s.InjectFault({.Kind = Iec101FaultKind::Silence, .ConfirmationsOnly = true});
         },
         ft12::FixedFrame(kClass2, 5), {0x10, 0x09, 0x05, 0x0E, 0x16}},
        {"a lost confirmation of user data", [](Iec101Secondary &s) {
             s.InjectFault({.Kind = Iec101FaultKind::Silence, .ConfirmationsOnly = true});
         },
         ft12::VariableFrame(kUserData, 5, kData), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh secondary per case, so no queue or fault carries into the next.
        Iec101Secondary s({.Address = 5, .Baud = 9600});
        if (c.Arrange)
            c.Arrange(s);
        EXPECT_EQ(Reply(s, c.Request), c.Expected);
    }
}

TEST(Iec101Secondary, FaultsApplyTheGivenNumberOfTimes)
{
    Iec101Secondary s({.Address = 5});
    // The third field sets the count: two replies are silent, the third is answered, and all three
    // frames are still recorded as received.
    s.InjectFault({Iec101FaultKind::Silence, 0, 2});
    EXPECT_FALSE(s.Process(ft12::FixedFrame(kClass2, 5)));
    EXPECT_FALSE(s.Process(ft12::FixedFrame(kClass2, 5)));
    EXPECT_TRUE(s.Process(ft12::FixedFrame(kClass2, 5)));
    EXPECT_EQ(s.ReceivedFrames().size(), 3u);
}

// A fault that picks out one kind of reply leaves every other reply alone,
// and hits the first of its kind after the ones it lets pass.
TEST(Iec101Secondary, FaultsPickOutTheRepliesOfTheirKind)
{
    using devsim::Iec101Reply;
    // Activation, type 100, with qualifier 20; the data below carry cause 20 to answer it.
    const Bytes activation = {100, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 20};
    Bytes data = kData;
    data[2] = 20; // interrogated by the general interrogation
    // The exchange of one interrogation with two data ASDUs, and a class 1
    // request at the end: which of its six replies is lost.
    struct Case
    {
        // The reply kind the fault hits, how many of that kind pass first, and the index of the
        // reply that should be lost.
        Iec101Reply Only;
        int After;
        std::size_t Lost;
    };
    // Replies in order: 0 confirms the user data, 1 is the activation confirmation, 2 and 3 are
    // the data ASDUs, 4 is the termination and 5 the class 1 answer. Any loses the first;
    // InterrogatedData with After 1 lets one data ASDU pass and loses the second.
    const Case cases[] = {
        {Iec101Reply::Any, 0, 0},
        {Iec101Reply::ActivationConfirmation, 0, 1},
        {Iec101Reply::InterrogatedData, 0, 2},
        {Iec101Reply::InterrogatedData, 1, 3},
        {Iec101Reply::Termination, 0, 4},
        {Iec101Reply::Class1Answer, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Only) * 10 + c.After);
        Iec101Secondary s({.Address = 5});
        s.SetInterrogationData(20, {data, data});
        s.InjectFault({.Kind = Iec101FaultKind::Silence, .Times = 1, .After = c.After, .Only = c.Only});
        std::vector<bool> answered;
        answered.push_back(s.Process(ft12::VariableFrame(kUserData, 5, activation)).has_value());
        for (int poll = 0; poll < 4; ++poll)
            answered.push_back(s.Process(ft12::FixedFrame(kClass2, 5)).has_value());
        answered.push_back(s.Process(ft12::FixedFrame(kClass1, 5)).has_value());
        for (std::size_t i = 0; i < answered.size(); ++i)
            EXPECT_EQ(answered[i], i != c.Lost) << "reply " << i;
    }
}

// Through an outage the station handles what it hears and sends nothing:
// an interrogation and a command queue their answers, and the polls meanwhile
// take none of them, so that all come in order once it answers again, from
// the frame after the outage's last. (A silent reply is one sent and lost: a
// poll then takes its answer away.)
TEST(Iec101Secondary, AnOutageQueuesEveryAnswerForAfterwards)
{
    const Bytes interrogation = {100, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 20};
    // A set-point ASDU, type 49, for object 0x6001; the handler below answers it with cause 7.
    const Bytes setPoint = {49, 0x01, 6, 0x05, 0x00, 0x01, 0x60, 0x42, 0x00, 0x00};
    auto withCause = [](Bytes asdu, std::uint8_t cause) {
        asdu[2] = cause;
        return asdu;
    };
    Bytes data = kData;
    data[2] = 20;
    Iec101Secondary s({.Address = 5});
    s.SetInterrogationData(20, {data});
    // Only type 49 gets an answer from the handler, queued as class 2 behind the interrogation's
    // answers.
    s.SetAsduHandler([&](const Bytes &asdu, Iec101Secondary &station) {
        if (asdu[0] == 49)
            station.PushClass2(withCause(asdu, 7));
    });
    // One class 1 ASDU waits from the start; the class 1 poll inside the outage must leave it
    // queued.
    s.PushClass1(kData);
    const Bytes heard[] = {
        ft12::FixedFrame(kReset, 5),        ft12::VariableFrame(kUserData, 5, interrogation),
        ft12::FixedFrame(kClass2, 5),       ft12::FixedFrame(kClass1, 5),
        ft12::FixedFrame(0x49, 5),          ft12::VariableFrame(kUserData, 5, setPoint),
        ft12::FixedFrame(kClass2, 5),
    };
    // The outage spans exactly the seven frames heard, so the first poll after them is answered.
    s.SetOutage(static_cast<int>(std::size(heard)));
    for (const Bytes &frame : heard)
        EXPECT_EQ(s.Process(frame), std::nullopt) << "answered while out";
    // While silent, the station still counts the link reset and records both ASDUs.
    EXPECT_EQ(s.LinkResets(), 1u);
    EXPECT_EQ(s.ReceivedAsdus(), (std::vector<Bytes>{interrogation, setPoint}));
    EXPECT_EQ(s.Class1Pending(), 1u);

    // Class 2 answers come in arrival order, each with control byte 0x28 because the class 1 ASDU
    // still waits; the class 1 reply itself, the last of its class, comes with 0x08.
    for (const Bytes &expected :
         {withCause(interrogation, 7), data, withCause(interrogation, 10), withCause(setPoint, 7)})
        EXPECT_EQ(Reply(s, ft12::FixedFrame(kClass2, 5)), ft12::VariableFrame(0x28, 5, expected));
    EXPECT_EQ(Reply(s, ft12::FixedFrame(kClass1, 5)), ft12::VariableFrame(0x08, 5, kData));
    EXPECT_EQ(Reply(s, ft12::FixedFrame(kClass2, 5)), (Bytes{0x10, 0x09, 0x05, 0x0E, 0x16}));
}

TEST(Iec101Secondary, CommandsAnsweredAsClassTwoData)
{
    // Group 21 data, a counter-group answer of type 15, and the value returned to a read of object
    // 0x4001.
    const Bytes group = {11, 0x01, 21, 0x05, 0x00, 0x01, 0x40, 0x34, 0x12, 0x00};
    const Bytes counters = {15, 0x01, 37, 0x05, 0x00, 0x01, 0x50, 0x01, 0x02, 0x03, 0x04, 0x00};
    const Bytes value = {11, 0x01, 5, 0x05, 0x00, 0x01, 0x40, 0x34, 0x12, 0x00};
    auto withCause = [](Bytes asdu, std::uint8_t cause) {
        asdu[2] = cause;
        return asdu;
    };
    const Bytes interrogation = {100, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 21};
    const Bytes counterRead = {101, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 0x01};
    // Qualifier 0x41 on counter group 1 brings no data, only the confirmation and the termination.
    const Bytes counterFreeze = {101, 0x01, 6, 0x05, 0x00, 0x00, 0x00, 0x41};
    const Bytes read = {102, 0x01, 5, 0x05, 0x00, 0x01, 0x40};
    // Object 0x4009 has no read answer, so the read is echoed with cause 47.
    const Bytes readUnknown = {102, 0x01, 5, 0x05, 0x00, 0x09, 0x40};
    struct Case
    {
        const char *Name;
        Bytes Command;
        std::vector<Bytes> Answers;
    };
    const Case cases[] = {
        {"group interrogation", interrogation,
         {withCause(interrogation, 7), group, withCause(interrogation, 10)}},
        {"counter read", counterRead, {withCause(counterRead, 7), counters, withCause(counterRead, 10)}},
        {"counter freeze", counterFreeze, {withCause(counterFreeze, 7), withCause(counterFreeze, 10)}},
        {"read command", read, {value}},
        {"read of an unknown address", readUnknown, {withCause(readUnknown, 47)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Iec101Secondary s({.Address = 5});
        s.SetInterrogationData(21, {group});
        s.SetCounterInterrogationData(0x01, {counters});
        s.SetReadAnswer(0x4001, value);
        // Each command is confirmed by the fixed frame 10 00 05 05 16; its answers then come one
        // per class 2 poll with control byte 0x08, and a no-data reply closes the list.
        EXPECT_EQ(Reply(s, ft12::VariableFrame(kUserData, 5, c.Command)), (Bytes{0x10, 0x00, 0x05, 0x05, 0x16}));
        for (const Bytes &expected : c.Answers)
            EXPECT_EQ(Reply(s, ft12::FixedFrame(kClass2, 5)), ft12::VariableFrame(0x08, 5, expected));
        EXPECT_EQ(Reply(s, ft12::FixedFrame(kClass2, 5)), (Bytes{0x10, 0x09, 0x05, 0x0E, 0x16}));
        EXPECT_EQ(s.ReceivedAsdus(), std::vector<Bytes>{c.Command});
    }
}

TEST(Iec101Secondary, ServedOnALineBesideModbusDevices)
{
    devsim::SimulatedLine line;
    // A Modbus device and the IEC device share address 5 on one line; the FT1.2 poll reaches only
    // the IEC device, and the Modbus device counts no request.
    line.AddDevice({.Address = 5, .Baud = 9600});
    auto &iec = line.AddIec101Device({.Address = 5, .Baud = 9600});
    iec.PushClass2(kData);
    ASSERT_TRUE(line.Start());
    platform::SerialPort master;
    ASSERT_TRUE(master.Open(line.Path()));
    ASSERT_TRUE(master.SetTimeouts({20, 0, 500, 0, 0}));
    const Bytes request = ft12::FixedFrame(kClass2, 5);
    std::size_t n = 0;
    ASSERT_TRUE(master.Write(request.data(), request.size(), n));
    Bytes reply(64);
    ASSERT_TRUE(master.Read(reply.data(), reply.size(), n));
    reply.resize(n);
    EXPECT_EQ(reply, ft12::VariableFrame(0x08, 5, kData));
    EXPECT_EQ(iec.ReceivedFrames(), std::vector<Bytes>{request});
    EXPECT_EQ(line.Device(0).RequestCount(), 0u);
}

// A device still busy with a late reply reads the frames sent meanwhile in
// one go, as a line thread that runs late does: each is heard and answered
// in turn, as each would be on a line.
TEST(Iec101Secondary, FramesReadAtOnceAreEachHeardAndAnswered)
{
    devsim::SimulatedLine line;
    auto &iec = line.AddIec101Device({.Address = 5, .Baud = 9600});
    ASSERT_TRUE(line.Start());
    platform::SerialPort master;
    ASSERT_TRUE(master.Open(line.Path()));
    ASSERT_TRUE(master.SetTimeouts({100, 0, 1000, 0, 0}));
    const Bytes poll = ft12::FixedFrame(kClass2, 5);
    const Bytes userData = ft12::VariableFrame(kUserData, 5, kData);
    // Poll and user data go out in one write, so the station reads both at once.
    Bytes both = poll;
    both.insert(both.end(), userData.begin(), userData.end());
    std::size_t n = 0;
    ASSERT_TRUE(master.Write(both.data(), both.size(), n));
    // Ten bytes hold exactly both fixed replies: no data (09) for the poll, then the confirmation
    // (00) of the user data.
    Bytes replies(10);
    ASSERT_TRUE(master.Read(replies.data(), replies.size(), n));
    replies.resize(n);
    EXPECT_EQ(replies, (Bytes{0x10, 0x09, 0x05, 0x0E, 0x16, 0x10, 0x00, 0x05, 0x05, 0x16}))
        << "no data, then the confirmation";
    EXPECT_EQ(iec.ReceivedFrames(), (std::vector<Bytes>{poll, userData}));
    EXPECT_EQ(iec.ReceivedAsdus(), std::vector<Bytes>{kData});
}
