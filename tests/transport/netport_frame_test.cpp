/*
 * Tests the netport framing and message codec. Frames are built as a 05 64 marker, a little-endian
 * length counting the whole frame, the payload, and a CRC16 appended low byte first. An announce
 * is such a frame whose two-byte payload gives the length of the data frame that follows. The
 * tests check requests (a 16-bit command, an 8-byte handle, then fields), replies, the discovery
 * exchange and numbered handles byte for byte, and check that any field disagreeing with the bytes
 * present is refused. The helpers here build expected bytes independently, so a codec error shows
 * up as a mismatch.
 */
#include "transport/modbus_crc.h"
#include "transport/netport_frame.h"

#include <gtest/gtest.h>

#include <cstring>

using netport::Bytes;
using netport::Command;
using netport::ParseResult;

namespace {

// Goes through the codec's own builder, so it is used only where framing itself is not what is
// under test.
Bytes Frame(const Bytes &payload)
{
    return netport::BuildFrame(payload);
}

// A frame with its length field and CRC as given, whatever the payload.
Bytes RawFrame(const Bytes &payload, std::uint16_t length)
{
    // The length is written little-endian as given, and the CRC is computed over the header and
    // payload as they stand. A frame whose length field lies still passes the CRC, so only the
    // length check can refuse it.
    Bytes f{0x05, 0x64, std::uint8_t(length), std::uint8_t(length >> 8)};
    f.insert(f.end(), payload.begin(), payload.end());
    const std::uint16_t crc = Crc16(f.data(), f.size());
    f.push_back(std::uint8_t(crc));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
}

// Takes a by value so it can be appended to and returned without touching the caller's bytes.
Bytes Concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Handle 7 as the 8-byte little-endian field that follows the command in every handle request.
const Bytes kHandle7{0x07, 0, 0, 0, 0, 0, 0, 0};

} // namespace

TEST(NetPortFrame, FramesAreBuiltByteForByte)
{
    // The CRC bytes come in the reverse of the Modbus RTU order: for
    // 01 03 00 00 00 01 an RTU frame ends 84 0A.
    ASSERT_EQ(Crc16(Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0, 0), 0x840A);
    // Length 8 counts the whole announce: four header bytes, the two payload bytes 0C 00
    // announcing 12, and two CRC bytes.
    const Bytes head{0x05, 0x64, 0x08, 0x00, 0x0C, 0x00};
    const std::uint16_t crc = Crc16(head.data(), head.size());
    Bytes announce = head;
    announce.push_back(std::uint8_t(crc & 0xFF));
    announce.push_back(std::uint8_t(crc >> 8));
    EXPECT_EQ(netport::BuildAnnounce(12), announce);
    EXPECT_EQ(netport::ParseAnnounce(announce.data(), announce.size()), 12);

    const Bytes payload{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    const Bytes frame = Frame(payload);
    // Four header bytes, six payload bytes and two CRC bytes make 12, which is also the value the
    // length field must carry.
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x05, 0x64, 0x0C, 0x00}));
    EXPECT_TRUE(netport::CheckFrame(frame));
    EXPECT_EQ(netport::FramePayload(frame), payload);

    // One byte over kMaxPayload makes BuildFrame return an empty frame rather than one longer than
    // kMaxFrameSize.
    EXPECT_EQ(Frame(Bytes(netport::kMaxPayload)).size(), netport::kMaxFrameSize);
    EXPECT_TRUE(Frame(Bytes(netport::kMaxPayload + 1)).empty());
}

TEST(NetPortFrame, BadFramesAreRejected)
{
    // The payload 0C 00 makes this a valid announce of 12, so each variant below tests both
    // CheckFrame and ParseAnnounce.
    const Bytes good = Frame({0x0C, 0x00});
    struct Case {
        const char *name;
        Bytes frame;
    };
    Bytes wrongFirst = good, wrongSecond = good, badCrc = good;
    wrongFirst[0] = 0x06;  // second byte alone right
    wrongSecond[1] = 0x65; // first byte alone right
    badCrc.back() ^= 0x01;
    const Case cases[] = {
        {"first marker byte", wrongFirst},
        {"second marker byte", wrongSecond},
        {"CRC", badCrc},
        {"length one more than read, CRC right", RawFrame({0x0C, 0x00}, 9)},
        {"length one less than read, CRC right", RawFrame({0x0C, 0x00}, 7)},
        {"shorter than a frame", Bytes{0x05, 0x64, 0x05, 0x00, 0x00}},
        {"empty", Bytes{}},
        {"cut off", Bytes(good.begin(), good.end() - 1)},
    };
    // Every bad frame must be refused both as a frame and as an announce.
    for (const auto &c : cases) {
        EXPECT_FALSE(netport::CheckFrame(c.frame)) << c.name;
        EXPECT_FALSE(netport::ParseAnnounce(c.frame.data(), c.frame.size())) << c.name;
    }
    // An announce whose length no data frame could carry.
    const Bytes tooLong = Frame({0xFA, 0xFF});
    // The announced value 0xFFFA is 65530, and only ParseAnnounce's limit on the announced length
    // refuses it.
    EXPECT_TRUE(netport::CheckFrame(tooLong));
    EXPECT_FALSE(netport::ParseAnnounce(tooLong.data(), tooLong.size()));
}

TEST(NetPortFrame, RequestsAreBuiltByteForByte)
{
    const std::uint8_t data[] = {0xAA, 0xBB};
    // The five values are distinct, so the expected bytes show which position each field takes in
    // the record.
    platform::CommTimeouts timeouts{41, 2, 3, 4, 5};
    platform::Dcb dcb;
    dcb.BaudRate = 9600;
    // The SET_DCB payload is the struct's raw in-memory image, so the expectation is built with
    // memcpy instead of field by field.
    Bytes dcbBytes(sizeof dcb);
    std::memcpy(dcbBytes.data(), &dcb, sizeof dcb);
    struct Case {
        const char *name;
        Bytes built;
        Bytes expected;
    };
    const Case cases[] = {
        {"OPEN", netport::OpenRequest(3), {0x01, 0x00, 0x03}},
        {"CLOSE", netport::HandleRequest(Command::Close, 7), Concat({0x02, 0x00}, kHandle7)},
        {"WRITE", netport::WriteRequest(7, data, 2),
         Concat(Concat({0x03, 0x00}, kHandle7), {0x02, 0, 0, 0, 0xAA, 0xBB})},
        {"READ", netport::ReadRequest(7, 5), Concat(Concat({0x04, 0x00}, kHandle7), {0x05, 0, 0, 0})},
        {"SET_BAUD", netport::SetBaudRequest(7, 9600), Concat(Concat({0x05, 0x00}, kHandle7), {0x80, 0x25, 0, 0})},
        {"GET_BAUD", netport::HandleRequest(Command::GetBaud, 7), Concat({0x06, 0x00}, kHandle7)},
        {"SET_TIMEOUTS", netport::SetTimeoutsRequest(7, timeouts),
         Concat(Concat({0x07, 0x00}, kHandle7), {41, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0})},
        {"GET_TIMEOUTS", netport::HandleRequest(Command::GetTimeouts, 7), Concat({0x08, 0x00}, kHandle7)},
        {"PURGE", netport::HandleRequest(Command::Purge, 7), Concat({0x09, 0x00}, kHandle7)},
        {"SET_DCB", netport::SetDcbRequest(7, dcb), Concat(Concat({0x0A, 0x00}, kHandle7), dcbBytes)},
        {"GET_DCB", netport::HandleRequest(Command::GetDcb, 7), Concat({0x0B, 0x00}, kHandle7)},
        {"BYE", netport::ByeRequest(), {0x0C, 0x00}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.built, c.expected) << c.name;
        netport::Request parsed;
        ASSERT_EQ(netport::ParseRequest(c.built, parsed), ParseResult::Ok) << c.name;
        // Comparing only the first byte works because every command here is below 256, so its high
        // byte is zero.
        EXPECT_EQ(std::uint16_t(parsed.Cmd), c.expected[0]) << c.name;
    }
    netport::Request r;
    ASSERT_EQ(netport::ParseRequest(netport::WriteRequest(7, data, 2), r), ParseResult::Ok);
    EXPECT_EQ(r.Handle, 7u);
    EXPECT_EQ(r.Data, (Bytes{0xAA, 0xBB}));
    ASSERT_EQ(netport::ParseRequest(netport::SetTimeoutsRequest(7, timeouts), r), ParseResult::Ok);
    EXPECT_EQ(r.Timeouts.ReadIntervalTimeout, 41u);
    EXPECT_EQ(r.Timeouts.WriteTotalTimeoutConstant, 5u);
}

TEST(NetPortFrame, RequestsWithLyingLengthsAreRefused)
{
    const std::uint8_t data[] = {1, 2, 3, 4};
    Bytes writeCountTooBig = netport::WriteRequest(7, data, 4);
    // Byte 10 is the low byte of the WRITE count, right after the two command bytes and the eight
    // handle bytes.
    writeCountTooBig[10] = 5; // claims one byte more than follows
    Bytes writeCountTooSmall = netport::WriteRequest(7, data, 4);
    writeCountTooSmall[10] = 3;
    Bytes highHandle = netport::HandleRequest(Command::GetBaud, 7);
    // Byte 6 is the fifth handle byte, the first of the upper 32 bits, which must be zero.
    highHandle[6] = 1;
    Bytes hugeWriteCount = netport::WriteRequest(7, data, 4);
    // Byte 13 is the top byte of the count, giving 0xFF000004 while only four bytes follow.
    hugeWriteCount[13] = 0xFF; // 0xFF000004 bytes claimed
    struct Case {
        const char *name;
        Bytes payload;
        ParseResult expected;
    };
    // The READ cases bracket the cap: kMaxReadCount itself parses, and one more is refused. A
    // SET_TIMEOUTS record of 19 bytes is one short of five 32-bit fields. Command 0 with a
    // trailing byte still reports UnknownCommand, so the command is judged before the length.
    const Case cases[] = {
        {"READ of 70000", netport::ReadRequest(7, 70000), ParseResult::Malformed},
        {"READ of 65525 (would wrap)", netport::ReadRequest(7, netport::kMaxReadCount + 1), ParseResult::Malformed},
        {"READ of the cap", netport::ReadRequest(7, netport::kMaxReadCount), ParseResult::Ok},
        {"WRITE count above the bytes", writeCountTooBig, ParseResult::Malformed},
        {"WRITE count below the bytes", writeCountTooSmall, ParseResult::Malformed},
        {"WRITE count of 4 GB", hugeWriteCount, ParseResult::Malformed},
        {"handle with a high half", highHandle, ParseResult::Malformed},
        {"OPEN without port", Bytes{0x01, 0x00}, ParseResult::Malformed},
        {"OPEN too long", Bytes{0x01, 0x00, 0x03, 0x00}, ParseResult::Malformed},
        {"CLOSE cut short", Bytes{0x02, 0x00, 0x07, 0, 0}, ParseResult::Malformed},
        {"READ without count", netport::HandleRequest(Command::Read, 7), ParseResult::Malformed},
        {"SET_TIMEOUTS short record", Concat(netport::HandleRequest(Command::SetTimeouts, 7), Bytes(19)),
         ParseResult::Malformed},
        {"SET_DCB long record", Concat(netport::HandleRequest(Command::SetDcb, 7), Bytes(29)), ParseResult::Malformed},
        {"BYE with bytes", Bytes{0x0C, 0x00, 0x00}, ParseResult::Malformed},
        {"one byte", Bytes{0x04}, ParseResult::Malformed},
        {"command 13", Bytes{0x0D, 0x00}, ParseResult::UnknownCommand},
        {"command 0", Bytes{0x00, 0x00, 0x01}, ParseResult::UnknownCommand},
    };
    for (const auto &c : cases) {
        netport::Request r;
        EXPECT_EQ(netport::ParseRequest(c.payload, r), c.expected) << c.name;
    }
}

TEST(NetPortFrame, RepliesAreCheckedAgainstTheirLength)
{
    // A reply is a status byte, a 32-bit count and the bytes. On failure the count is 0 and the
    // given bytes are dropped.
    const std::uint8_t bytes[] = {0x11, 0x22, 0x33};
    // A READ of 5 whose line gave only 3 bytes: failure and no bytes.
    EXPECT_EQ(netport::ReadReply(false, bytes, 3), (Bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(netport::ReadReply(true, bytes, 3), (Bytes{1, 3, 0, 0, 0, 0x11, 0x22, 0x33}));
    // kNoHandle fills the low half of the 8-byte handle field, and the high half stays zero.
    EXPECT_EQ(netport::OpenReply(netport::kNoHandle), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));

    // The second argument is the count asked for. A failure reply parses to no bytes rather than
    // being refused.
    EXPECT_EQ(netport::ParseReadReply(Bytes{1, 3, 0, 0, 0, 0x11, 0x22, 0x33}, 3), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(netport::ParseReadReply(Bytes{0, 0, 0, 0, 0}, 5), Bytes{});
    struct Case {
        const char *name;
        Bytes reply;
        std::uint32_t asked;
    };
    const Case badReads[] = {
        {"count above the bytes", {1, 4, 0, 0, 0, 0x11, 0x22, 0x33}, 4},
        {"count below the bytes", {1, 2, 0, 0, 0, 0x11, 0x22, 0x33}, 3},
        {"more than asked", {1, 3, 0, 0, 0, 0x11, 0x22, 0x33}, 2},
        {"failure with bytes", {0, 1, 0, 0, 0, 0x11}, 1},
        {"cut off", {1, 3, 0}, 3},
        {"ok neither 0 nor 1", {2, 0, 0, 0, 0}, 1},
    };
    for (const auto &c : badReads)
        EXPECT_FALSE(netport::ParseReadReply(c.reply, c.asked)) << c.name;

    EXPECT_EQ(netport::ParseOpenReply(netport::OpenReply(9)), 9u);
    // A nonzero high half and a 4-byte reply are both refused as open replies.
    EXPECT_FALSE(netport::ParseOpenReply(Bytes{9, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_FALSE(netport::ParseOpenReply(Bytes{9, 0, 0, 0}));
    // Each of these fixed-size replies is refused at a length other than the one its parser
    // accepts.
    EXPECT_FALSE(netport::ParseOkReply(Bytes{1, 0}));
    EXPECT_FALSE(netport::ParseWriteReply(Bytes{1, 2, 0, 0}));
    EXPECT_FALSE(netport::ParseGetBaudReply(Bytes{0x80, 0x25, 0}));
    platform::CommTimeouts t;
    EXPECT_FALSE(netport::ParseGetTimeoutsReply(Bytes(20), t));
    platform::Dcb dcb;
    dcb.BaudRate = 19200;
    // dcb is both the source of the reply and the destination of the parse, so the round trip must
    // give back 19200.
    EXPECT_EQ(netport::ParseGetDcbReply(netport::GetDcbReply(true, dcb), dcb), true);
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_FALSE(netport::ParseGetDcbReply(Bytes(28), dcb));
}

TEST(NetPortFrame, DiscoveryAnswersOnlyItsOwnQuery)
{
    EXPECT_TRUE(netport::IsDiscoveryQuery(netport::DiscoveryQuery()));
    Bytes other = netport::DiscoveryQuery();
    // A single trailing byte makes the query unrecognised, so only the exact query bytes are
    // answered.
    other.push_back(0);
    EXPECT_FALSE(netport::IsDiscoveryQuery(other));
    EXPECT_EQ(netport::ParseDiscoveryAnswer(netport::DiscoveryAnswer(20502)), 20502);
    // The answer stays at most one byte longer than the query.
    EXPECT_LE(netport::DiscoveryAnswer(20502).size(), netport::DiscoveryQuery().size() + 1);
    EXPECT_FALSE(netport::ParseDiscoveryAnswer(netport::DiscoveryQuery()));
    // A port of 0 is refused as an answer.
    EXPECT_FALSE(netport::ParseDiscoveryAnswer(netport::DiscoveryAnswer(0)));
}

// The openings of a port are numbered with the top bit set, never giving 0
// or the "not opened" handle, and wrapping without it; only the number
// right after a numbered handle follows it, so a descriptor an older server
// gave (no top bit) is never taken for one of them.
TEST(NetPortFrame, NumberedHandlesFollowOnlyTheirPredecessor)
{
    struct Case {
        const char *name;
        std::uint32_t previous;
        std::uint32_t next;
    };
    // 0x7FFFFFFF lacks the top bit, so its successor restarts at 0x80000001 instead of stepping to
    // 0x80000000. 0xFFFFFFFE wraps past kNoHandle to 0x80000001.
    const Case cases[] = {
        {"the first opening", 0, 0x80000001u},
        {"an opening after another", 0x80000001u, 0x80000002u},
        {"the last number wraps to the first", 0xFFFFFFFEu, 0x80000001u},
        {"a random start beyond the last number", 0x7FFFFFFFu, 0x80000001u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t next = netport::NextNumberedHandle(c.previous);
        EXPECT_EQ(next, c.next);
        EXPECT_NE(next, netport::kNoHandle);
        // HandleFollows holds for a computed successor only when the previous handle carries
        // kNumberedHandle. For previous values 0 and 0x7FFFFFFF it is false even though next came
        // from them.
        EXPECT_EQ(netport::HandleFollows(c.previous, next), (c.previous & netport::kNumberedHandle) != 0);
    }
    EXPECT_FALSE(netport::HandleFollows(0x80000001u, 0x80000003u)) << "another opening between";
    EXPECT_FALSE(netport::HandleFollows(0x80000001u, 0x80000001u)) << "the same opening";
    EXPECT_FALSE(netport::HandleFollows(7, 8)) << "descriptors of an older server";
    // kNoHandle has the top bit set yet is no opening, so nothing follows it.
    EXPECT_FALSE(netport::HandleFollows(netport::kNoHandle, 0x80000001u));
}
