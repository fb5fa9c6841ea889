#include "common/error_ids.h"
#include "devsim/crc.h"
#include "transport/iec101_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <string>

using namespace iec101;

// The FT1.2 frames and the receive state machine on scripted bytes: what
// the builders write and what the machine makes of a reply, byte for byte.

namespace {


class ScriptedSource : public Ft12ByteSource
{
public:
    ScriptedSource(Bytes bytes, std::size_t silentReads = 0, int stopAfterReads = -1)
        : bytes_(bytes.begin(), bytes.end()), silentReads_(silentReads), stopAfterReads_(stopAfterReads)
    {
    }

    std::size_t Read(std::uint8_t *buffer, std::size_t count, Ft12Wait) override
    {
        ++reads_;
        if (silentReads_ > 0) {
            --silentReads_;
            ++waitsRunOut_;
            return 0;
        }
        // A pause in the middle of the bytes, as long as the reads it
        // silences.
        if (const auto pause = pauses_.find(delivered_); pause != pauses_.end() && pause->second > 0) {
            --pause->second;
            ++waitsRunOut_;
            return 0;
        }
        std::size_t n = 0;
        while (n < count && !bytes_.empty()) {
            buffer[n++] = bytes_.front();
            bytes_.pop_front();
            ++delivered_;
            if (pauses_.count(delivered_) != 0)
                break;
        }
        if (n == 0)
            ++waitsRunOut_;
        return n;
    }

    // The line falls silent for reads reads once at bytes delivered.
    void PauseAt(std::size_t delivered, int reads) { pauses_[delivered] = reads; }

    bool StopPending() override { return stopAfterReads_ >= 0 && reads_ >= stopAfterReads_; }

    // A connection asks its server for an announced frame's rest in one
    // read: the most an announcement ever exceeded what the line still had.
    void ExpectBytes(std::size_t count) override
    {
        if (count > bytes_.size())
            overAnnounced_ = std::max(overAnnounced_, count - bytes_.size());
    }
    std::size_t OverAnnounced() const { return overAnnounced_; }

    std::size_t Left() const { return bytes_.size(); }
    std::size_t Delivered() const { return delivered_; }
    int Reads() const { return reads_; }
    // Reads that brought nothing: waits that ran out.
    int WaitsRunOut() const { return waitsRunOut_; }

private:
    std::deque<std::uint8_t> bytes_;
    std::map<std::size_t, int> pauses_;
    std::size_t delivered_ = 0;
    std::size_t silentReads_;
    int stopAfterReads_;
    int reads_ = 0;
    int waitsRunOut_ = 0;
    std::size_t overAnnounced_ = 0;
};

Bytes Concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Variable(std::uint8_t control, std::uint8_t address, const Bytes &asdu)
{
    Bytes frame;
    EXPECT_TRUE(BuildVariableFrame(control, address, asdu, frame));
    return frame;
}

// A Modbus station's reply to a read of two registers, as it comes late on
// a line shared with this link: its address byte may be a start byte here.
Bytes LateModbusReply(std::uint8_t station)
{
    Bytes frame{station, 0x03, 0x04, 0x68, 0x10, 0x00, 0x16};
    devsim::AppendCrc(frame);
    return frame;
}

} // namespace

TEST(Iec101Frame, BuildersWriteTheFramesOfTheLink)
{
    struct Case
    {
        const char *Name;
        Bytes Built;
        Bytes Expected;
    };
    const Case cases[] = {
        // PRM, FCB 1, FCV, function 11; CS = 7B + 05.
        {"class 2 request to address 5", BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5),
         {0x10, 0x7B, 0x05, 0x80, 0x16}},
        {"class 1 request to address 5", BuildFixedFrame(RequestControl(0, kFunctionClass1, 0), 5),
         {0x10, 0x7A, 0x05, 0x7F, 0x16}},
        {"reset of remote link", BuildFixedFrame(ResetControl(0x7B), 5), {0x10, 0x40, 0x05, 0x45, 0x16}},
        {"reset keeps bit 7", BuildFixedFrame(ResetControl(0x80), 1), {0x10, 0xC0, 0x01, 0xC1, 0x16}},
        {"user data with a 2-byte ASDU", Variable(RequestControl(0, kFunctionUserData, 0), 5, {0x64, 0x01}),
         {0x68, 0x04, 0x04, 0x68, 0x73, 0x05, 0x64, 0x01, 0xDD, 0x16}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.Built, c.Expected) << c.Name;
}

TEST(Iec101Frame, FcbIsOneWhateverTheControlByteHeldBefore)
{
    for (std::uint8_t previous : {0x00, 0x08, 0x28, 0x7B, 0x5A}) {
        for (std::uint8_t function : {kFunctionUserData, kFunctionClass1, kFunctionClass2}) {
            const std::uint8_t c = RequestControl(previous, function, 0);
            EXPECT_EQ(c & 0x7F, 0x70 | function) << int(previous) << " " << int(function);
        }
    }
    // An odd frame-count state is the only way to a clear FCB.
    EXPECT_EQ(RequestControl(0, kFunctionClass2, 1), 0x5B);
}

TEST(Iec101Frame, VariableFrameCarriesAt253AsduBytes)
{
    Bytes frame;
    ASSERT_TRUE(BuildVariableFrame(0x73, 1, Bytes(253, 0x11), frame));
    EXPECT_EQ(frame[1], 0xFF);
    EXPECT_EQ(frame[2], 0xFF);
    EXPECT_EQ(frame.size(), 253u + 8);
    Bytes untouched{1, 2, 3};
    EXPECT_FALSE(BuildVariableFrame(0x73, 1, Bytes(254, 0x11), untouched));
    EXPECT_EQ(untouched, (Bytes{1, 2, 3}));
}

TEST(Iec101Frame, ReceiveStateMachine)
{
    const Bytes userData = Variable(0x08, 5, {0x64, 0x01, 0x07, 0x05, 0x00, 0x00, 0x00, 0x14});
    const Bytes withAcd = Variable(0x28, 5, {0x01, 0x01, 0x03, 0x05, 0x00, 0x01, 0x00, 0x01});
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    const Bytes noData = {0x10, 0x09, 0x05, 0x0E, 0x16};
    const Bytes nack = {0x10, 0x01, 0x05, 0x06, 0x16};
    Bytes badSum = userData;
    badSum[badSum.size() - 2] ^= 0x01;
    Bytes lengths = userData;
    lengths[2] = static_cast<std::uint8_t>(lengths[2] + 1);
    Bytes noEnd = userData;
    noEnd.back() = 0x17;
    const Bytes shortLength = {0x68, 0x01, 0x01, 0x68, 0x08, 0x08, 0x16};

    struct Case
    {
        const char *Name;
        Bytes Wire;
        std::uint64_t Address;
        std::int32_t Result;
        std::vector<std::uint32_t> Ids;
        std::size_t LeftUnread = 0;
    };
    const Case cases[] = {
        {"user data", userData, 5, LinkAccepted, {}},
        {"five noise bytes, then the frame", Concat(Bytes(5, 0xA5), userData), 5, LinkAccepted, {}},
        {"noise as long as a frame, then the frame", Concat(Bytes(kMostBytesPassedOver - 1, 0xA5), userData), 5,
         LinkAccepted, {}},
        {"more noise than a frame holds: no frame", Concat(Bytes(kMostBytesPassedOver, 0xA5), userData), 5,
         LinkNoFrame, {ErrorReadFrame}, userData.size()},
        {"a late Modbus reply, then the frame", Concat(LateModbusReply(0x01), userData), 5, LinkAccepted, {}},
        {"a late Modbus reply from station 16, then the frame", Concat(LateModbusReply(0x10), userData), 5,
         LinkAccepted, {}},
        {"a late Modbus reply from station 104, then the frame", Concat(LateModbusReply(0x68), userData), 5,
         LinkAccepted, {}},
        {"a late Modbus reply from station 16, then an acknowledgement", Concat(LateModbusReply(0x10), ack), 5,
         LinkAccepted, {StatFixedFramesReceived}},
        {"a start byte whose header does not hold, then the frame", Concat({0x68, 0x10, 0x68}, userData), 5,
         LinkAccepted, {}},
        {"E5 is noise, not a confirmation", {0xE5}, 5, LinkNoFrame, {ErrorReadFrame}},
        {"L bytes differ: refused", lengths, 5, LinkNoFrame, {ErrorLengthCopyDiffers}},
        {"checksum error", badSum, 5, LinkChecksum, {ErrorCrc}},
        {"end byte missing", noEnd, 5, LinkRefused, {ErrorReadFrame}},
        {"other link address", userData, 6, LinkRefused, {ErrorReplyAddress}},
        {"address above 255 never matches", userData, 256 + 5, LinkRefused, {ErrorReplyAddress}},
        {"L too short for C and A", shortLength, 8, LinkNoFrame, {ErrorReadFrame}},
        {"ACD set in user data", withAcd, 5, LinkAccepted, {}},
        {"fixed acknowledgement", ack, 5, LinkAccepted, {StatFixedFramesReceived}},
        {"fixed no data", noData, 5, LinkFixedNoData, {ErrorRequestNack, StatFixedFramesReceived}},
        {"fixed negative acknowledgement", nack, 5, LinkFixedNack, {ErrorSendNack, StatFixedFramesReceived}},
        {"fixed frame cut short", {0x10, 0x00, 0x05}, 5, LinkRefused, {ErrorReadFrame}},
        {"fixed frame with a bad checksum", {0x10, 0x00, 0x05, 0x06, 0x16}, 5, LinkChecksum, {ErrorCrc}},
        {"variable header cut short", {0x68, 0x04}, 5, LinkNoFrame, {ErrorReadFrame}},
        {"body cut short", Bytes(userData.begin(), userData.end() - 3), 5, LinkNoFrame, {ErrorReadFrame}},
    };
    for (const auto &c : cases) {
        ScriptedSource source(c.Wire);
        Ft12Reception r = ReceiveFt12Frame(source, c.Address, -1);
        EXPECT_EQ(r.Result, c.Result) << c.Name;
        EXPECT_EQ(r.Ids, c.Ids) << c.Name;
        EXPECT_EQ(source.Left(), c.LeftUnread) << c.Name;
        if (c.Result == LinkAccepted && r.Result == LinkAccepted && !r.IsFixed()) {
            EXPECT_EQ(r.Frame, c.Wire.size() > userData.size() ? userData : c.Wire) << c.Name;
            EXPECT_EQ(r.Asdu(), Bytes(r.Frame.begin() + 6, r.Frame.end() - 2)) << c.Name;
        }
    }
}

TEST(Iec101Frame, SilenceUsesUpTheSixAttempts)
{
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    ScriptedSource five(ack, 5);
    EXPECT_EQ(ReceiveFt12Frame(five, 5, -1).Result, LinkAccepted);
    ScriptedSource six(ack, 6);
    const Ft12Reception r = ReceiveFt12Frame(six, 5, -1);
    EXPECT_EQ(r.Result, LinkNoFrame);
    EXPECT_EQ(six.Reads(), kStartByteAttempts);
}

TEST(Iec101Frame, DifferingAsduLengthIsRecordedButAccepted)
{
    ScriptedSource source(Variable(0x08, 5, {1, 2, 3}));
    const Ft12Reception r = ReceiveFt12Frame(source, 5, 4);
    EXPECT_EQ(r.Result, LinkAccepted);
    EXPECT_EQ(r.Ids, (std::vector<std::uint32_t>{ErrorDataSizeMismatch}));
}

TEST(Iec101Frame, StopEndsTheReceiveWithoutRecordingAnError)
{
    const Bytes frame = Variable(0x08, 5, Bytes(20, 0x33));
    for (int after : {0, 1, 2, 10}) {
        ScriptedSource source(frame, 0, after);
        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1);
        EXPECT_EQ(r.Result, LinkNoFrame) << after;
        EXPECT_TRUE(r.Ids.empty()) << after;
        EXPECT_LE(source.Reads(), after) << after;
    }
}

TEST(Iec101Frame, ReplyChecks)
{
    struct Case
    {
        const char *Name;
        Bytes Wire;
        bool DataExpected; // else a confirmation
        std::int32_t Result;
        std::uint32_t LastId;
    };
    const Case cases[] = {
        {"user data to a request", Variable(0x08, 5, {1, 1, 5}), true, LinkAccepted, StatFramesReceived},
        {"function 11 to a request", Variable(0x0B, 5, {1, 1, 5}), true, LinkAccepted, StatFramesReceived},
        {"fixed frame where data were expected", {0x10, 0x00, 0x05, 0x05, 0x16}, true, LinkWrongFrame,
         ErrorExpectedVariableFrame},
        {"PRM set in user data", Variable(0x48, 5, {1}), true, LinkPrmOrFunction, ErrorPrmBit},
        {"variable no data", Variable(0x09, 5, {1}), true, LinkRefused, ErrorRequestNack},
        {"unexpected function to a request", Variable(0x03, 5, {1}), true, LinkWrongFrame, ErrorControlFunction},
        {"fixed confirmation", {0x10, 0x00, 0x05, 0x05, 0x16}, false, LinkAccepted, StatFramesReceived},
        {"variable confirmation", Variable(0x00, 5, {0x64, 1, 7}), false, LinkAccepted, StatFramesReceived},
        {"variable negative confirmation", Variable(0x01, 5, {1}), false, LinkRefused, ErrorSendNack},
        {"confirmation with another function", {0x10, 0x08, 0x05, 0x0D, 0x16}, false, LinkPrmOrFunction,
         ErrorControlFunction},
        {"PRM set in a confirmation", {0x10, 0x40, 0x05, 0x45, 0x16}, false, LinkPrmOrFunction, ErrorPrmBit},
    };
    for (const auto &c : cases) {
        ScriptedSource source(c.Wire);
        Ft12Reception r = ReceiveFt12Frame(source, 5, -1);
        const std::int32_t result = c.DataExpected ? CheckDataReply(r) : CheckConfirmReply(r);
        EXPECT_EQ(result, c.Result) << c.Name;
        ASSERT_FALSE(r.Ids.empty()) << c.Name;
        EXPECT_EQ(r.Ids.back(), c.LastId) << c.Name;
    }
}

namespace {

// What a reception tells of the request's echo.
enum class Came
{
    NoEcho,
    Echo,        // intact
    DamagedEcho, // like the request, damaged or cut short, on a line known to echo
};

} // namespace

// A request handed back by the line (a two-wire adapter that does not
// suppress its echo) ahead of the reply: the copy is passed over and the
// reply behind it taken, its wait counted from the echo. On a line known to
// echo, a frame ahead of the echo came before the request went out and is
// never the reply; a damaged echo (one byte spoilt, cut short at either
// end), with or without a frame ahead of it, leaves the reply behind it to
// be judged as on a plain line and tells that the echo came; a reply with
// no echo at all is taken, and tells that none came.
TEST(Iec101Frame, TheRequestsEchoIsPassedOver)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    const Bytes late = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x99, 0x99, 0x00});
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    Bytes userData;
    ASSERT_TRUE(BuildVariableFrame(RequestControl(0, kFunctionUserData, 0), 5, {100, 1, 6, 5, 0, 0, 0, 20},
                                   userData));
    Bytes checksumDamaged = poll;
    checksumDamaged[1] ^= kControlPrm; // PRM gone, the checksum no longer holds
    const Bytes firstByteLost(poll.begin() + 1, poll.end());
    Bytes lateDamaged = late;
    lateDamaged[lateDamaged.size() - 3] ^= 0x01;
    Bytes otherRequest = BuildFixedFrame(ResetControl(0), 5); // PRM set, a good checksum

    struct Case
    {
        const char *Name;
        Bytes Request;
        Bytes Wire;
        bool LineEchoes;
        std::int32_t Result;
        Bytes Frame; // what the reception holds
        Came Echo;
        // Pauses of the line: silent reads once at so many bytes delivered.
        std::vector<std::pair<std::size_t, int>> Pauses = {};
    };
    // Five silent waits ahead of the echo, then as many behind it.
    const auto pausedAround = [&](int behind) {
        return std::vector<std::pair<std::size_t, int>>{{0, kStartByteAttempts - 1}, {poll.size(), behind}};
    };
    const Bytes cutAtItsEnd(poll.begin(), poll.end() - 2);
    const Case cases[] = {
        {"echo, then the reply", poll, Concat(poll, reply), false, LinkAccepted, reply, Came::Echo},
        {"echo, then the reply, on a line known to echo", poll, Concat(poll, reply), true, LinkAccepted, reply,
         Came::Echo},
        {"echo, the reply, then the bus turnaround, on a line known to echo", poll,
         Concat(Concat(poll, reply), Bytes{0x00}), true, LinkAccepted, reply, Came::Echo},
        {"echo of user data, then the acknowledgement", userData, Concat(userData, ack), false, LinkAccepted, ack,
         Came::Echo},
        {"echo, five silent waits, the reply", poll, Concat(poll, reply), false, LinkAccepted, reply, Came::Echo,
         pausedAround(kStartByteAttempts - 1)},
        {"echo, six silent waits: no frame", poll, Concat(poll, reply), false, LinkNoFrame, {}, Came::Echo,
         pausedAround(kStartByteAttempts)},
        {"echo twice (the turnaround repeated it), then the reply", poll, Concat(Concat(poll, poll), reply), true,
         LinkAccepted, reply, Came::Echo},
        {"a late reply ahead of the echo on a line known to echo", poll, Concat(Concat(late, poll), reply), true,
         LinkAccepted, reply, Came::Echo},
        {"a late reply ahead of the echo, the line not known to echo: as on a plain line", poll,
         Concat(Concat(late, poll), reply), false, LinkAccepted, late, Came::NoEcho},
        {"an echo with its checksum damaged, then the reply", poll, Concat(checksumDamaged, reply), true,
         LinkAccepted, reply, Came::DamagedEcho},
        {"an echo with its checksum damaged, the line not known to echo: as on a plain line", poll,
         Concat(checksumDamaged, reply), false, LinkChecksum, checksumDamaged, Came::NoEcho},
        {"an echo without its first byte, then the reply", poll, Concat(firstByteLost, reply), true, LinkAccepted,
         reply, Came::DamagedEcho},
        {"an echo cut short at its end, then the reply", poll, Concat(cutAtItsEnd, reply), true, LinkAccepted, reply,
         Came::DamagedEcho},
        {"an echo split after its first byte, then the reply", poll, Concat(poll, reply), true, LinkAccepted, reply,
         Came::DamagedEcho, {{1, 1}}},
        {"the bus turnaround, an echo without its first byte, then the reply", poll,
         Concat(Concat(Bytes{0xFF}, firstByteLost), reply), true, LinkAccepted, reply, Came::DamagedEcho},
        {"an echo without its first byte, then silence", poll, firstByteLost, true, LinkNoFrame, {},
         Came::DamagedEcho},
        {"a late reply damaged on the line, a late reply, the echo, then the reply", poll,
         Concat(Concat(Concat(lateDamaged, late), poll), reply), true, LinkAccepted, reply, Came::Echo},
        {"a late reply damaged on the line, then the reply, the echo lost", poll, Concat(lateDamaged, reply), true,
         LinkAccepted, reply, Came::NoEcho},
        {"the echo missing on a line known to echo", poll, reply, true, LinkAccepted, reply, Came::NoEcho},
        {"another request is no echo", poll, Concat(otherRequest, reply), false, LinkAccepted, otherRequest,
         Came::NoEcho},
        {"another request is no echo on a line known to echo either", poll, Concat(otherRequest, reply), true,
         LinkAccepted, reply, Came::NoEcho},
        {"no request sent: a copy of one is a frame", {}, Concat(poll, reply), true, LinkAccepted, poll,
         Came::NoEcho},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedSource source(c.Wire);
        for (const auto &[at, reads] : c.Pauses)
            source.PauseAt(at, reads);
        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, c.Request, c.LineEchoes);
        EXPECT_EQ(r.Result, c.Result);
        if (c.Result != LinkNoFrame) {
            EXPECT_EQ(r.Frame, c.Frame);
        }
        EXPECT_EQ(r.EchoPassed, c.Echo == Came::Echo);
        EXPECT_EQ(r.DamagedEchoPassed, c.Echo == Came::DamagedEcho);
        if (c.Result == LinkAccepted) {
            EXPECT_TRUE(std::find(r.Ids.begin(), r.Ids.end(), static_cast<std::uint32_t>(ErrorReadFrame)) ==
                        r.Ids.end());
        }
    }
}

// Copies of the request that keep coming hold the receive no longer than
// noise does.
TEST(Iec101Frame, EndlessEchoesEndTheReceive)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    Bytes wire;
    for (int i = 0; i < 200; ++i)
        wire = Concat(wire, poll);
    ScriptedSource source(wire);
    const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, poll, true);
    EXPECT_EQ(r.Result, LinkNoFrame);
    EXPECT_GT(source.Left(), 0u);
    EXPECT_LE(static_cast<std::size_t>(source.Reads()), 2 * (kMostBytesPassedOver + 1) + kStartByteAttempts);
}

namespace {

// The request's echo as the line may hand it back.
enum class EchoArrives
{
    Intact,
    AddressDamaged,
    FunctionDamaged,
    ChecksumDamaged,
    FirstByteLost,
    PrmSetCopyOfAnotherRequest,
    Lost,
};

Bytes EchoAsItArrives(const Bytes &request, EchoArrives how)
{
    Bytes echo = request;
    const bool fixed = request[0] == kFixedStart;
    switch (how) {
    case EchoArrives::Intact: break;
    case EchoArrives::AddressDamaged: echo[fixed ? 2 : 5] ^= 0x01; break;
    case EchoArrives::FunctionDamaged: echo[fixed ? 1 : 4] ^= 0x01; break;
    case EchoArrives::ChecksumDamaged: echo[echo.size() - 2] ^= 0x01; break;
    case EchoArrives::FirstByteLost: echo.erase(echo.begin()); break;
    case EchoArrives::PrmSetCopyOfAnotherRequest: echo = BuildFixedFrame(ResetControl(0), 5); break;
    case EchoArrives::Lost: echo.clear(); break;
    }
    return echo;
}

} // namespace

// On a line known to echo, a late reply of the same request (an old value)
// reaches the port just as the request goes out, ahead of its echo. Behind
// an intact echo, or one that comes damaged or cut, the reply that follows
// is taken, however many late frames came ahead of the echo; bytes that
// are no echo (the bus turnaround, a single character, a late frame
// damaged on the line) neither end the wait for the echo nor part two
// frames a secondary may send. With no echo behind two such frames they
// cannot be told apart and the receive fails, the line drained; an echo
// behind them counts whether a reply follows or not. No late frame is ever
// the result.
TEST(Iec101Frame, ALateReplyAheadOfTheEchoIsNeverTaken)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    Bytes userData;
    ASSERT_TRUE(BuildVariableFrame(RequestControl(0, kFunctionUserData, 0), 5, {102, 1, 5, 5, 0, 3, 0x40},
                                   userData));
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    const Bytes late = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x99, 0x99, 0x00});
    const Bytes lateConfirmation = Variable(0x08, 5, {0x31, 0x01, 0x07, 0x05, 0x00, 0x02, 0x60, 0x99, 0x99, 0x00});
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};

    const Bytes secondLate = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x77, 0x77, 0x00});
    // Acknowledgements of earlier user data, told apart by ACD and DFC.
    const Bytes lateAck = {0x10, 0x20, 0x05, 0x25, 0x16};
    const Bytes secondLateAck = {0x10, 0x10, 0x05, 0x15, 0x16};

    struct Exchange
    {
        const char *Name;
        Bytes Request;
        Bytes Late;
        Bytes SecondLate;
        Bytes Reply;
    };
    const Exchange exchanges[] = {
        {"a read polled in class 2", poll, late, secondLate, reply},
        {"a setting's confirmation polled in class 2", poll, lateConfirmation, secondLate, reply},
        {"user data and their acknowledgement", userData, lateConfirmation, secondLateAck, ack},
        {"user data, late acknowledgements", userData, lateAck, secondLateAck, ack},
    };
    // What lies between the late frame and the echo.
    enum class Between
    {
        Nothing,
        Byte,              // the Stray byte
        SecondLate,        // the Stray byte, then a second late frame
        SpoiltThenSecond,  // the late frame again with its checksum spoilt, then a second late frame
    };
    struct Case
    {
        const char *Name;
        EchoArrives Echo;
        bool ReplyTaken; // else no frame
        bool EchoPassed = false;
        Between Ahead = Between::Nothing;
        std::uint8_t Stray = 0;
        bool DeviceSilent = false;
    };
    const Case cases[] = {
        {"the echo intact", EchoArrives::Intact, true, true},
        {"the echo's address damaged", EchoArrives::AddressDamaged, true},
        {"the echo's function damaged", EchoArrives::FunctionDamaged, true},
        {"the echo's checksum damaged", EchoArrives::ChecksumDamaged, true},
        {"the echo without its first byte", EchoArrives::FirstByteLost, true},
        // Another request is not like this one: no echo, and the reply is
        // a second frame behind the late one.
        {"a frame with PRM set in the echo's place", EchoArrives::PrmSetCopyOfAnotherRequest, false},
        {"the echo lost", EchoArrives::Lost, false},
        {"the bus turnaround 00, then the echo intact", EchoArrives::Intact, true, true, Between::Byte, 0x00},
        {"FF, then the echo without its first byte", EchoArrives::FirstByteLost, true, false, Between::Byte, 0xFF},
        {"00, a second late frame, the echo intact", EchoArrives::Intact, true, true, Between::SecondLate, 0x00},
        {"FF, a second late frame, the echo intact", EchoArrives::Intact, true, true, Between::SecondLate, 0xFF},
        {"a single character, a second late frame, the echo intact", EchoArrives::Intact, true, true,
         Between::SecondLate, kSingleCharacter},
        {"the late frame spoilt, a second late frame, the echo intact", EchoArrives::Intact, true, true,
         Between::SpoiltThenSecond},
        {"00, a second late frame, the echo's checksum damaged", EchoArrives::ChecksumDamaged, true, false,
         Between::SecondLate, 0x00},
        {"00, a second late frame, the echo without its first byte", EchoArrives::FirstByteLost, true, false,
         Between::SecondLate, 0x00},
        {"00, a second late frame, then silence", EchoArrives::Lost, false, false, Between::SecondLate, 0x00, true},
        {"00, a second late frame, the echo intact, then silence", EchoArrives::Intact, false, true,
         Between::SecondLate, 0x00, true},
    };
    for (const Exchange &e : exchanges) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(e.Name) + ": " + c.Name);
            Bytes wire = e.Late;
            if (c.Ahead == Between::Byte || c.Ahead == Between::SecondLate)
                wire.push_back(c.Stray);
            if (c.Ahead == Between::SpoiltThenSecond) {
                Bytes spoilt = e.Late;
                spoilt[spoilt.size() - 2] ^= 0x01;
                wire = Concat(wire, spoilt);
            }
            if (c.Ahead == Between::SecondLate || c.Ahead == Between::SpoiltThenSecond)
                wire = Concat(wire, e.SecondLate);
            wire = Concat(wire, EchoAsItArrives(e.Request, c.Echo));
            if (!c.DeviceSilent)
                wire = Concat(wire, e.Reply);
            ScriptedSource source(wire);
            const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, e.Request, true);
            EXPECT_NE(r.Frame, e.Late);
            EXPECT_NE(r.Frame, e.SecondLate);
            EXPECT_EQ(r.EchoPassed, c.EchoPassed);
            if (c.ReplyTaken) {
                EXPECT_EQ(r.Result, LinkAccepted);
                EXPECT_EQ(r.Frame, e.Reply);
                EXPECT_EQ(source.Left(), 0u);
            } else {
                EXPECT_EQ(r.Result, LinkNoFrame);
                EXPECT_EQ(r.Ids, std::vector<std::uint32_t>{ErrorReadFrame});
                // Drained: nothing of the exchange is left to the next.
                EXPECT_EQ(source.Left(), 0u);
            }
        }
    }
}

// On a line known to echo, every byte that came while the echo was due is
// judged by its likeness to the request, those of a frame that failed its
// checks too: an echo cut short at its end with the answer glued to it is
// the echo, and the answer behind it is found. Behind a frame held ahead
// of the echo, bytes that no copy of the request explains (no more than a
// couple of stray bytes) let it be the reply after one reply time; a piece
// of the request that is no echo, a frame with PRM set or a second frame
// leave it untaken. Only an exchange in which the station's frame came with
// nothing beside it that may have been the echo tells that the echo is
// missing.
TEST(Iec101Frame, EveryByteWhileTheEchoIsDueIsJudged)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    const Bytes late = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x99, 0x99, 0x00});
    // A command of 16 bytes and its answers; a late acknowledgement of
    // earlier user data, told apart by ACD.
    const Bytes command = Variable(RequestControl(0, kFunctionUserData, 0), 5,
                                   {0x2D, 0x01, 0x06, 0x05, 0x00, 0x01, 0x60, 0x81});
    ASSERT_EQ(command.size(), 16u);
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    const Bytes nack = {0x10, 0x01, 0x05, 0x06, 0x16};
    const Bytes lateAck = {0x10, 0x20, 0x05, 0x25, 0x16};
    const auto first = [](const Bytes &frame, std::size_t n) { return Bytes(frame.begin(), frame.begin() + n); };
    const auto last = [](const Bytes &frame, std::size_t n) { return Bytes(frame.end() - n, frame.end()); };
    // A clock set: 00 00 in its object address, a 10 among its bytes.
    const Bytes clockSet = Variable(RequestControl(0, kFunctionUserData, 0), 5,
                                    {0x67, 0x01, 0x06, 0x05, 0x00, 0x00, 0x00, 0x00, 0x10, 0x68, 0x2E, 0x10, 0x03,
                                     0x19});
    ASSERT_EQ(clockSet[17], kFixedStart);
    const Bytes holdingAck = Variable(RequestControl(0, kFunctionUserData, 0), 5,
                                      {0x2D, 0x01, 0x06, 0x05, 0x00, 0x10, 0x00, 0x05, 0x05, 0x16, 0x81});
    ASSERT_EQ(Bytes(holdingAck.begin() + 11, holdingAck.begin() + 16), ack);
    const auto spoiltInto = [](Bytes frame, std::size_t at, std::uint8_t byte) {
        frame[at] = byte;
        return frame;
    };
    Bytes twoSpoilt = command;
    twoSpoilt[5] ^= 0x01;
    twoSpoilt[10] ^= 0x01;
    Bytes checksumSpoilt = command;
    checksumSpoilt[checksumSpoilt.size() - 2] ^= 0x01;
    const Bytes prmFrame = BuildFixedFrame(ResetControl(0), 5);

    struct Case
    {
        const char *Name;
        Bytes Request;
        Bytes Wire;
        std::int32_t Result;
        Bytes Frame; // the frame taken, for a result other than no frame
        Came Echo;
        bool EchoMissed = false;
    };
    const Case cases[] = {
        // The echo cut short at its end, the answer glued to it.
        {"late ACK, the echo cut 3 bytes short, ACK glued", command,
         Concat(Concat(lateAck, first(command, 13)), ack), LinkAccepted, ack, Came::DamagedEcho},
        {"late ACK, the echo cut 3 bytes short, NACK glued", command,
         Concat(Concat(lateAck, first(command, 13)), nack), LinkFixedNack, nack, Came::DamagedEcho},
        {"late ACK, the echo cut 5 bytes short, ACK glued", command,
         Concat(Concat(lateAck, first(command, 11)), ack), LinkAccepted, ack, Came::DamagedEcho},
        {"late ACK, the echo cut 5 bytes short, NACK glued", command,
         Concat(Concat(lateAck, first(command, 11)), nack), LinkFixedNack, nack, Came::DamagedEcho},
        {"the echo cut 3 bytes short, ACK glued, nothing ahead", command, Concat(first(command, 13), ack),
         LinkAccepted, ack, Came::DamagedEcho},
        {"late reply, the poll's echo without its last byte, the reply", poll,
         Concat(Concat(late, first(poll, 4)), reply), LinkAccepted, reply, Came::DamagedEcho},
        // Bytes behind a held frame that carry a piece of the request, or
        // a frame no secondary sends: nothing is taken.
        {"late ACK, the request's first 7 of 16 bytes, silence", command, Concat(lateAck, first(command, 7)),
         LinkNoFrame, {}, Came::NoEcho},
        {"late ACK, the request's last 7 of 16 bytes, silence", command, Concat(lateAck, last(command, 7)),
         LinkNoFrame, {}, Came::NoEcho},
        {"late ACK, the request with two bytes spoilt, silence", command, Concat(lateAck, twoSpoilt), LinkNoFrame,
         {}, Came::NoEcho},
        {"late ACK, a frame with PRM set, silence", command, Concat(lateAck, prmFrame), LinkNoFrame, {},
         Came::NoEcho, true},
        {"late ACK, the request's first 7 of 16 bytes, ACK", command,
         Concat(Concat(lateAck, first(command, 7)), ack), LinkNoFrame, {}, Came::NoEcho},
        {"late reply, the poll's first 3 bytes, silence", poll, Concat(late, first(poll, 3)), LinkNoFrame, {},
         Came::DamagedEcho},
        {"late reply, the poll's first 2 bytes, silence", poll, Concat(late, first(poll, 2)), LinkNoFrame, {},
         Came::NoEcho},
        {"late ACK, the request's last 2 bytes, silence", command, Concat(lateAck, last(command, 2)), LinkNoFrame,
         {}, Came::NoEcho},
        // Bytes that no copy of the request explains.
        {"late ACK, 00, silence", command, Concat(lateAck, {0x00}), LinkAccepted, lateAck, Came::NoEcho, true},
        {"late ACK, E5 A2, silence", command, Concat(lateAck, {kSingleCharacter, 0xA2}), LinkAccepted, lateAck,
         Came::NoEcho, true},
        {"late ACK, a stray start byte, silence", command, Concat(lateAck, {kFixedStart}), LinkAccepted, lateAck,
         Came::NoEcho, true},
        {"00, the reply, 00", poll, Concat(Concat({0x00}, reply), {0x00}), LinkAccepted, reply, Came::NoEcho,
         true},
        {"the reply alone", poll, reply, LinkAccepted, reply, Came::NoEcho, true},
        // An echo cut to its first or last byte behind a held frame, the
        // turnaround beside it or not: what such a cut leaves, so nothing is
        // taken, and nothing beside the frame holds what an echo leaves.
        {"late ACK, the request's first byte, silence", command, Concat(lateAck, first(command, 1)), LinkNoFrame,
         {}, Came::NoEcho, true},
        {"late ACK, the request's last byte, 00, silence", command, Concat(Concat(lateAck, last(command, 1)), {0x00}),
         LinkNoFrame, {}, Came::NoEcho, true},
        {"late reply, 00, the poll's first byte, silence", poll, Concat(Concat(late, {0x00}), first(poll, 1)),
         LinkNoFrame, {}, Came::NoEcho, true},
        // An adapter that stopped echoing: the reply with bytes behind it
        // that cannot be told from a piece of the request fails, and the
        // exchange counts as a miss all the same.
        {"the reply, 00 00 00", poll, Concat(reply, {0x00, 0x00, 0x00}), LinkNoFrame, {}, Came::NoEcho, true},
        {"ACK, FF FF 10", command, Concat(ack, {0xFF, 0xFF, 0x10}), LinkNoFrame, {}, Came::NoEcho, true},
        {"ACK, 00 00, the request holding 00 00", clockSet, Concat(ack, {0x00, 0x00}), LinkNoFrame, {},
         Came::NoEcho, true},
        // A copy's bytes are its own: a byte of it spoilt into a start
        // byte starts no frame of the copy's tail, whether the copy came in
        // one read or in two, and the answer behind it is taken.
        {"the echo's 12th byte spoilt into 10, NACK", command, Concat(spoiltInto(command, 11, 0x10), nack),
         LinkFixedNack, nack, Came::DamagedEcho},
        {"the echo's 12th byte spoilt into 68, NACK", command, Concat(spoiltInto(command, 11, 0x68), nack),
         LinkFixedNack, nack, Came::DamagedEcho},
        {"late ACK, the echo's 12th byte spoilt into 10, NACK", command,
         Concat(Concat(lateAck, spoiltInto(command, 11, 0x10)), nack), LinkFixedNack, nack, Came::DamagedEcho},
        {"the clock set's echo with its 17th byte spoilt into 10, NACK", clockSet,
         Concat(spoiltInto(clockSet, 16, 0x10), nack), LinkFixedNack, nack, Came::DamagedEcho},
        // An echo cut by one with the answer glued: the answer's start byte
        // is no spoilt last byte of the copy.
        {"the poll's echo without its last byte, ACK glued", poll, Concat(first(poll, 4), ack), LinkAccepted, ack,
         Came::DamagedEcho},
        // An echo cut short whose next byte happens to be the answer's
        // first: the copy ends where the answer begins.
        {"the clock set's echo cut to 17 bytes, ACK glued", clockSet, Concat(first(clockSet, 17), ack),
         LinkAccepted, ack, Came::DamagedEcho},
        // Cut to 15 bytes, the long answer glued begins as the request's
        // 16th byte: its frame runs past the bytes the copy's header asked
        // for, and is told whole by its own checks.
        {"the clock set's echo cut to 15 bytes, user data glued", clockSet, Concat(first(clockSet, 15), reply),
         LinkAccepted, reply, Came::DamagedEcho},
        // A request whose data hold a whole acknowledgement: cut right
        // behind it, the echo's own bytes are no answer; the answer glued
        // behind the cut is.
        {"a command holding an ACK, its echo cut behind it, silence", holdingAck,
         first(holdingAck, 16), LinkNoFrame, {}, Came::DamagedEcho},
        {"a command holding an ACK, its echo cut behind it, ACK glued", holdingAck,
         Concat(first(holdingAck, 16), ack), LinkAccepted, ack, Came::DamagedEcho},
        // Neighbours: copies of the request behind the echo, and bytes that
        // may have been the echo ahead of the frame.
        {"two damaged copies of the echo, ACK", command, Concat(Concat(checksumSpoilt, checksumSpoilt), ack),
         LinkAccepted, ack, Came::DamagedEcho},
        {"the echo intact, a damaged copy, ACK", command, Concat(Concat(command, checksumSpoilt), ack),
         LinkAccepted, ack, Came::Echo},
        {"a frame with PRM set, ACK: a miss", command, Concat(prmFrame, ack), LinkAccepted, ack, Came::NoEcho,
         true},
        {"the request's first 7 of 16 bytes, ACK: no evidence", command, Concat(first(command, 7), ack),
         LinkAccepted, ack, Came::NoEcho},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedSource source(c.Wire);
        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, c.Request, true);
        EXPECT_EQ(r.Result, c.Result);
        if (c.Result != LinkNoFrame) {
            EXPECT_EQ(r.Frame, c.Frame);
        }
        // A late frame only where nothing beside it may be the echo.
        if (c.Frame != lateAck) {
            EXPECT_NE(r.Frame, lateAck);
        }
        EXPECT_NE(r.Frame, late);
        EXPECT_EQ(r.EchoPassed, c.Echo == Came::Echo);
        EXPECT_EQ(r.DamagedEchoPassed, c.Echo == Came::DamagedEcho);
        EXPECT_EQ(r.EchoMissed, c.EchoMissed);
        EXPECT_EQ(source.Left(), 0u);
    }
}

// An adapter that hands the echo over without its last byte and pauses
// inside it, for less than a reply time, with the station's answer glued
// to the echo's rest: the pause costs no answer that the same bytes back to
// back give. The answer's start byte stands where the copy's last byte
// would, and is no spoilt byte of it.
TEST(Iec101Frame, APauseInsideAnEchoCutByOneCostsNoAnswer)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    const Bytes command = Variable(RequestControl(0, kFunctionUserData, 0), 5,
                                   {0x2D, 0x01, 0x06, 0x05, 0x00, 0x01, 0x60, 0x81});
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    const Bytes nack = {0x10, 0x01, 0x05, 0x06, 0x16};
    const auto cutByOne = [](const Bytes &frame) { return Bytes(frame.begin(), frame.end() - 1); };
    struct Answered
    {
        const char *Name;
        Bytes Request;
        Bytes Answer;
        std::int32_t Result;
    };
    const Answered answered[] = {
        {"a command, ACK", command, ack, LinkAccepted},
        {"a command, NACK", command, nack, LinkFixedNack},
        {"a poll, user data", poll, reply, LinkAccepted},
    };
    struct Shape
    {
        const char *Name;
        bool Whole;
        std::size_t PauseAfter; // 0: none
    };
    const Shape shapes[] = {
        {"cut by one, a pause after 2 bytes", false, 2},
        {"cut by one, a pause after 3 bytes", false, 3},
        {"cut by one, back to back", false, 0},
        {"whole, a pause after 2 bytes", true, 2},
        {"whole, a pause after 3 bytes", true, 3},
    };
    for (const Answered &a : answered) {
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(a.Name) + ", the echo " + shape.Name);
            ScriptedSource source(Concat(shape.Whole ? a.Request : cutByOne(a.Request), a.Answer));
            if (shape.PauseAfter > 0)
                source.PauseAt(shape.PauseAfter, 0);
            const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, a.Request, true);
            EXPECT_EQ(r.Result, a.Result);
            EXPECT_EQ(r.Frame, a.Answer);
            // An echo in pieces is told by its likeness, as a damaged one.
            EXPECT_TRUE(r.EchoPassed || r.DamagedEchoPassed);
            EXPECT_FALSE(r.EchoMissed);
        }
    }
}

// An adapter that hands the echo over whole but for its last byte, spoilt
// into a start byte (10 or 68), with the station's answer glued to it: the
// frame the spoilt byte begins fails its checks, and the answer behind it
// is found, with or without a pause inside the echo. The answers are those
// with which that frame takes shape: a checksum of 16 (a NACK with DFC at
// station 5, an ACK of station 22), an address of 16, a length byte of 16,
// or the bus turnaround between echo and answer.
TEST(Iec101Frame, AnAnswerBehindAnEchoWhoseLastByteIsSpoiltIsFound)
{
    const auto command = [](std::uint8_t station) {
        return Variable(RequestControl(0, kFunctionUserData, 0), station,
                        {0x2D, 0x01, 0x06, station, 0x00, 0x01, 0x60, 0x81});
    };
    // A clock set to station 22: its address, and a byte of its ASDU, are
    // 16, and its time holds 10 68.
    const Bytes clockSet = Variable(RequestControl(0, kFunctionUserData, 0), 0x16,
                                    {0x67, 0x01, 0x06, 0x16, 0x00, 0x00, 0x00, 0x00, 0x10, 0x68, 0x2E, 0x0C, 0x03, 0x19});
    const Bytes pollOfClass2 = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    const Bytes longReply = Variable(0x08, 5, {0x0B, 0x03, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00, 0x04, 0x40,
                                               0x33, 0x22, 0x00, 0x05, 0x40, 0x44, 0x33, 0x00});
    ASSERT_EQ(longReply[1], kFrameEnd);
    struct Answered
    {
        const char *Name;
        std::uint8_t Station;
        Bytes Request;
        Bytes Answer;
        std::int32_t Result;
    };
    const Answered answered[] = {
        {"a command, NACK with DFC (checksum 16)", 5, command(5), {0x10, 0x11, 0x05, 0x16, 0x16}, LinkFixedNack},
        {"a command to station 22, ACK (checksum 16)", 0x16, command(0x16), {0x10, 0x00, 0x16, 0x16, 0x16},
         LinkAccepted},
        {"a command to station 22, NACK with DFC (address 16)", 0x16, command(0x16), {0x10, 0x11, 0x16, 0x27, 0x16},
         LinkFixedNack},
        {"a clock set to station 22, ACK", 0x16, clockSet, {0x10, 0x00, 0x16, 0x16, 0x16}, LinkAccepted},
        {"a poll, user data 16 long", 5, pollOfClass2, longReply, LinkAccepted},
        {"a poll, ACK", 5, pollOfClass2, {0x10, 0x00, 0x05, 0x05, 0x16}, LinkAccepted},
    };
    struct Shape
    {
        const char *Name;
        std::size_t PauseAfter; // 0: none
        bool Turnaround;        // 00 between the echo and the answer
    };
    const Shape shapes[] = {
        {"back to back", 0, false},
        {"a pause after 2 bytes", 2, false},
        {"a pause after 3 bytes", 3, false},
        {"a pause after 14 bytes", 14, false},
        {"back to back, the turnaround behind it", 0, true},
        {"a pause after 2 bytes, the turnaround behind it", 2, true},
    };
    for (const Answered &a : answered) {
        for (const std::uint8_t spoilt : {kFixedStart, kVariableStart}) {
            for (const Shape &shape : shapes) {
                if (shape.PauseAfter >= a.Request.size())
                    continue;
                SCOPED_TRACE(std::string(a.Name) + ", the last byte spoilt into " + (spoilt == kFixedStart ? "10" : "68") +
                             ", " + shape.Name);
                Bytes echo = a.Request;
                echo.back() = spoilt;
                if (shape.Turnaround)
                    echo.push_back(0x00);
                ScriptedSource source(Concat(echo, a.Answer));
                if (shape.PauseAfter > 0)
                    source.PauseAt(shape.PauseAfter, 0);
                const Ft12Reception r = ReceiveFt12Frame(source, a.Station, -1, a.Request, true);
                EXPECT_EQ(r.Result, a.Result);
                EXPECT_EQ(r.Frame, a.Answer);
                EXPECT_TRUE(r.DamagedEchoPassed);
                EXPECT_FALSE(r.EchoMissed);
                EXPECT_EQ(source.Left(), 0u);
            }
        }
    }

    // Another byte of a copy's rest behind a pause is no different: the
    // checksum of a poll to station 22 spoilt into 10 begins 10 16 10 00 16
    // with the ACK behind it.
    {
        const Bytes pollOf22 = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 0x16);
        Bytes checksumSpoilt = pollOf22;
        checksumSpoilt[3] = kFixedStart;
        const Bytes ackOf22 = {0x10, 0x00, 0x16, 0x16, 0x16};
        ScriptedSource source(Concat(checksumSpoilt, ackOf22));
        source.PauseAt(3, 0);
        const Ft12Reception r = ReceiveFt12Frame(source, 0x16, -1, pollOf22, true);
        EXPECT_EQ(r.Result, LinkAccepted);
        EXPECT_EQ(r.Frame, ackOf22);
        EXPECT_TRUE(r.DamagedEchoPassed);
    }

    // A frame that a start byte where the copy's last byte stands begins,
    // and that holds with nothing behind it, is the answer (the echo was
    // cut by one); one that fails its checks with no answer behind it is
    // the receive's failure, as it was.
    const Bytes cutByOne(pollOfClass2.begin(), pollOfClass2.end() - 1);
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    Bytes spoilt = pollOfClass2;
    spoilt.back() = kFixedStart;
    // 10 spoilt, then 10 11 05 16 with the NACK's end byte lost.
    const Bytes failing = {0x10, 0x11, 0x05, 0x16};
    for (const std::size_t pauseAfter : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(pauseAfter == 0 ? "back to back" : "a pause after 2 bytes");
        {
            ScriptedSource source(Concat(cutByOne, ack));
            if (pauseAfter > 0)
                source.PauseAt(pauseAfter, 0);
            const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, pollOfClass2, true);
            EXPECT_EQ(r.Result, LinkAccepted);
            EXPECT_EQ(r.Frame, ack);
        }
        {
            ScriptedSource source(Concat(spoilt, failing));
            if (pauseAfter > 0)
                source.PauseAt(pauseAfter, 0);
            const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, pollOfClass2, true);
            EXPECT_EQ(r.Result, LinkChecksum);
            EXPECT_EQ(r.Frame, Concat(Bytes{kFixedStart}, failing));
            EXPECT_TRUE(r.DamagedEchoPassed);
        }
    }
}

// On a line known to echo, a reply with no echo ahead of it (the echo lost,
// or an adapter that no longer echoes) is taken once one reply time has
// passed behind it with nothing more than bytes that are no echo (the bus
// turnaround, a single character): a missing echo costs one wait. A frame
// that was late, with its echo later than that, is taken as well: on the
// line the two look alike.
TEST(Iec101Frame, AMissingEchoCostsOneReplyTime)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    struct Case
    {
        const char *Name;
        Bytes Wire;
        std::vector<std::pair<std::size_t, int>> Pauses;
        Bytes Taken;
        int WaitsRunOut;
    };
    const Case cases[] = {
        {"a reply alone", reply, {}, reply, 1},
        {"an acknowledgement alone", ack, {}, ack, 1},
        {"a reply after five waits", reply, {{0, kStartByteAttempts - 1}}, reply, kStartByteAttempts},
        {"a frame, then the echo after a reply time", Concat(Concat(reply, poll), ack), {{reply.size(), 1}}, reply,
         1},
        // What the line leaves behind the reply is no echo.
        {"a reply, then the bus turnaround 00", Concat(reply, {0x00}), {}, reply, 1},
        {"a reply, then the bus turnaround FF", Concat(reply, {0xFF}), {}, reply, 1},
        {"a reply, then 00 00", Concat(reply, {0x00, 0x00}), {}, reply, 1},
        {"a reply, then a single character", Concat(reply, {kSingleCharacter}), {}, reply, 1},
        {"an acknowledgement, then the bus turnaround 00", Concat(ack, {0x00}), {}, ack, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedSource source(c.Wire);
        for (const auto &[at, reads] : c.Pauses)
            source.PauseAt(at, reads);
        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, poll, true);
        EXPECT_EQ(r.Result, LinkAccepted);
        EXPECT_EQ(r.Frame, c.Taken);
        // No echo came, and nothing beside the frame could have been one:
        // the exchange counts as a miss.
        EXPECT_FALSE(r.EchoPassed);
        EXPECT_FALSE(r.DamagedEchoPassed);
        EXPECT_TRUE(r.EchoMissed);
        EXPECT_EQ(source.WaitsRunOut(), c.WaitsRunOut);
    }
}

// Whatever comes ahead of the echo on a line known to echo, one receive
// reads no more than its bound of bytes and the rest of a frame begun
// within it, as on a line not known to echo, and one byte behind a frame
// held there: whole frames of another station, frames that no secondary
// sends, noise; every byte counts, a frame held as well. Behind them the
// echo and the reply are never reached.
TEST(Iec101Frame, WhatComesAheadOfTheEchoIsBounded)
{
    const Bytes poll = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 5);
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    Bytes interrogationData = {0x0B, 0x14, 0x14, 0x07, 0x00};
    for (std::uint8_t i = 0; i < 20; ++i)
        interrogationData.insert(interrogationData.end(), {static_cast<std::uint8_t>(i + 1), 0x40, 0x34, 0x12, 0x00});
    const Bytes otherStations = Variable(0x08, 7, interrogationData);
    Bytes otherStationsBadSum = otherStations;
    otherStationsBadSum[otherStationsBadSum.size() - 2] ^= 0x01;
    const Bytes otherRequest = BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), 7);
    // The longest frame of the link.
    constexpr std::size_t kLongestFrame = 4 + 255 + 2;

    const Bytes longestOfAnotherStation = Variable(0x08, 7, Bytes(kMaxAsduLength, 0x11));
    struct Case
    {
        const char *Name;
        Bytes Frame;
        int Times;
        bool LineEchoes;
        std::int32_t Result;
        Bytes Before = {};
    };
    const Case cases[] = {
        {"260 bytes of noise, then two longest frames of another station", longestOfAnotherStation, 2, true,
         LinkNoFrame, Bytes(kMostBytesPassedOver - 1, 0xA5)},
        {"260 bytes of noise, then a longest frame of another station and noise", Concat(longestOfAnotherStation,
         Bytes(300, 0xA5)), 1, true, LinkNoFrame, Bytes(kMostBytesPassedOver - 1, 0xA5)},
        {"a longest frame of another station, then noise", Concat(longestOfAnotherStation, Bytes(600, 0xA5)), 1,
         true, LinkNoFrame},
        {"50 frames of another station", otherStations, 50, true, LinkNoFrame},
        {"300 frames of another station", otherStations, 300, true, LinkNoFrame},
        {"300 frames of another station, the line not known to echo", otherStations, 300, false, LinkRefused},
        {"300 frames of another station with a checksum error", otherStationsBadSum, 300, true, LinkNoFrame},
        {"300 requests to another station", otherRequest, 300, true, LinkNoFrame},
        {"300 frames of another station behind noise", Concat(Bytes(3, 0xA5), otherStations), 300, true,
         LinkNoFrame},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes wire = c.Before;
        for (int i = 0; i < c.Times; ++i)
            wire = Concat(wire, c.Frame);
        wire = Concat(Concat(wire, poll), reply);
        ScriptedSource source(wire);
        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, poll, c.LineEchoes);
        EXPECT_EQ(r.Result, c.Result);
        EXPECT_LE(source.Delivered(), kMostBytesPassedOver + kLongestFrame);
        EXPECT_GT(source.Left(), poll.size() + reply.size());
    }
}

// A frame found again among the bytes of a start that took no shape is
// announced only for what the line still owes of it: its bytes read again
// are not on their way any more. The line ends with the frame here, so no
// announcement may reach past its end.
TEST(Iec101Frame, AFrameReadAgainIsAnnouncedOnlyForWhatTheLineOwes)
{
    const Bytes ack = {0x68, 0x02, 0x02, 0x68, 0x00, 0x05, 0x05, 0x16};
    const Bytes reply = Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    // A variable start whose body holds the station's whole frame and whose
    // end byte is wrong: the frame inside is read again from what was read.
    auto Around = [](const Bytes &inner) {
        const auto length = static_cast<std::uint8_t>(inner.size() + 2);
        return Concat(Concat(Bytes{0x68, length, length, 0x68}, inner), Bytes{0x00, 0x00, 0x00, 0x00});
    };
    struct Case
    {
        const char *Name;
        Bytes Wire;
    };
    const Case cases[] = {
        {"a confirmation inside a frame cut short", Around(ack)},
        {"a reply inside a frame cut short", Around(reply)},
        {"a reply half inside a frame cut short, half on the line",
         Concat(Bytes{0x68, 0x06, 0x06, 0x68, 0x01, 0x02}, reply)},
        {"the reply alone", reply},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedSource source(c.Wire);
        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1);
        EXPECT_EQ(r.Result, LinkAccepted);
        EXPECT_EQ(source.OverAnnounced(), 0u);
    }
}

// A request whose data hold the station's own ACK (a set-point's value and
// qualifier, a file segment's bytes): its copy, whole or with a byte of its
// data spoilt, paused anywhere or back to back, never hands the ACK inside
// it over as the answer. The answer glued behind is taken, and with none
// behind nothing is.
TEST(Iec101Frame, NoFrameInsideTheCopyOfTheRequestIsTheAnswer)
{
    const Bytes ack = {0x10, 0x00, 0x05, 0x05, 0x16};
    const std::uint8_t control = RequestControl(0, kFunctionUserData, 0);
    struct Request
    {
        const char *Name;
        Bytes Frame;
    };
    const Request requests[] = {
        // Object 00 40 16, value 10 00 05 05, qualifier 16.
        {"a set-point", Variable(control, 5, {0x32, 0x01, 0x06, 0x05, 0x00, 0x16, 0x40, 0x00, 0x10, 0x00, 0x05, 0x05,
                                              0x16})},
        {"a file segment", Variable(control, 5, {0x7D, 0x01, 0x0D, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                                 0x07, 0x16, 0x10, 0x00, 0x05, 0x05, 0x16, 0x68})},
    };
    struct Answered
    {
        const char *Name;
        Bytes Frame;
        std::int32_t Result;
    };
    const Answered answers[] = {
        {"NACK", {0x10, 0x01, 0x05, 0x06, 0x16}, LinkFixedNack},
        {"ACK", ack, LinkAccepted},
        {"user data", Variable(0x08, 5, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00}), LinkAccepted},
        {"nothing", {}, LinkNoFrame},
    };
    int failedRows = 0;
    int rows = 0;
    for (const Request &request : requests) {
        const Bytes &sent = request.Frame;
        const std::size_t ackAt = static_cast<std::size_t>(
            std::search(sent.begin(), sent.end(), ack.begin(), ack.end()) - sent.begin());
        ASSERT_LT(ackAt, sent.size());
        // Every byte of the data spoilt into a start byte, and none.
        for (std::size_t spoilt = 5; spoilt <= sent.size() - 2; ++spoilt) {
            for (const std::uint8_t into : {kFixedStart, kVariableStart}) {
                if (spoilt == 5 && into == kVariableStart)
                    continue;
                Bytes echo = sent;
                if (spoilt > 5)
                    echo[spoilt] = into;
                if (echo == sent && spoilt > 5)
                    continue;
                for (const std::size_t pauseAfter : {std::size_t{0}, std::size_t{2}, std::size_t{3}, ackAt, ackAt + 5}) {
                    for (const Answered &a : answers) {
                        const std::string name = std::string(request.Name) + ", " +
                                                 (spoilt > 5 ? "byte " + std::to_string(spoilt) + " spoilt into " +
                                                                   (into == kFixedStart ? "10" : "68")
                                                             : std::string("whole")) +
                                                 ", " +
                                                 (pauseAfter == 0 ? std::string("back to back")
                                                                  : "a pause after " + std::to_string(pauseAfter)) +
                                                 ", " + a.Name + " behind";
                        SCOPED_TRACE(name);
                        ScriptedSource source(Concat(echo, a.Frame));
                        if (pauseAfter > 0)
                            source.PauseAt(pauseAfter, 0);
                        const Ft12Reception r = ReceiveFt12Frame(source, 5, -1, sent, true);
                        ++rows;
                        const bool taken = r.Result == LinkAccepted || r.Result == LinkFixedNack ||
                                           r.Result == LinkFixedNoData;
                        const bool ok = a.Frame.empty() ? !taken : r.Result == a.Result && r.Frame == a.Frame;
                        EXPECT_TRUE(ok) << "result " << r.Result << ", frame of " << r.Frame.size() << " bytes";
                        EXPECT_EQ(source.Left(), 0u);
                        EXPECT_FALSE(r.EchoMissed);
                        if (!ok || source.Left() != 0 || r.EchoMissed)
                            ++failedRows;
                    }
                }
            }
        }
    }
    std::cout << failedRows << " of " << rows << " rows failed\n";
}
