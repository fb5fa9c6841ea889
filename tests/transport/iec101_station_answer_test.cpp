#include "transport/iec101_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace iec101;

// What answers a request of the station at address 5 among the bytes one
// receive read, a frame taken or not: the station's own frames and its
// single character E5, never the request's copy however the line spoilt or
// cut it, nor what an echoing adapter adds behind the copy, nor another
// station's frame.

namespace {

constexpr std::uint8_t kStation = 5;

// A class 2 poll of the station, as the program sends it.
Bytes Poll()
{
    return BuildFixedFrame(RequestControl(0, kFunctionClass2, 0), kStation);
}

Bytes Join(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (const Bytes &piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

Bytes NoData(std::uint8_t address = kStation)
{
    return BuildFixedFrame(kReplyNoData, address);
}

} // namespace

TEST(Iec101StationAnswer, NamedLines)
{
    const Bytes poll = Poll();
    Bytes spoiltIntoE5 = poll;
    spoiltIntoE5[2] = kSingleCharacter;
    Bytes spoiltIntoStart = poll;
    spoiltIntoStart[3] = kFixedStart;
    const Bytes cutByTwo(poll.begin(), poll.end() - 2);
    const struct
    {
        const char *Name;
        Bytes Received;
        bool Answer;
    } rows[] = {
        {"nothing", {}, false},
        {"the copy alone", poll, false},
        {"the copy and a turnaround 00", Join({poll, {0x00}}), false},
        {"the copy and FF FF", Join({poll, {0xFF, 0xFF}}), false},
        {"the copy with a byte spoilt into E5", spoiltIntoE5, false},
        {"the copy with a byte spoilt into a start byte", Join({spoiltIntoStart, {0x00}}), false},
        {"the copy cut short, 00 behind", Join({cutByTwo, {0x00}}), false},
        {"another station's no data", Join({poll, NoData(6)}), false},
        {"E5 alone", {kSingleCharacter}, true},
        {"E5 behind the copy", Join({poll, {kSingleCharacter}}), true},
        {"E5 behind the copy and a turnaround 00", Join({poll, {0x00, kSingleCharacter}}), true},
        {"E5 behind a copy cut short", Join({cutByTwo, {kSingleCharacter}}), true},
        {"no data with 00 00 00 behind", Join({NoData(), {0x00, 0x00, 0x00}}), true},
        {"no data with FF FF 10 behind, behind the copy", Join({poll, NoData(), {0xFF, 0xFF, 0x10}}), true},
        {"a negative acknowledgement", BuildFixedFrame(kReplyNack, kStation), true},
        {"user data", [] {
             Bytes frame;
             BuildVariableFrame(kReplyUserData, kStation, {11, 1, 3, 5, 0, 1, 0x40, 0x34, 0x12, 0x00}, frame);
             return frame;
         }(),
         true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(HoldsStationAnswer(row.Received, poll, kStation), row.Answer) << row.Name;
}

// Random lines made of what may come for a poll, each piece known by what
// it is: bytes ahead (a late reply of another protocol), the poll's copy
// (none, intact, one byte spoilt into anything, cut at its start or end),
// what the adapter adds behind it, then what the station sends (nothing,
// E5, "no data" bare or trailed by bytes, a link confirmation, a negative
// one, or another station's "no data") and a turnaround byte last. The
// line answers the poll exactly when the station's piece is one of its
// answers. A copy cut by its last byte with the station's piece right
// behind is left out: the piece's first byte stands where the copy's last
// would, and cannot be told from that byte spoilt.
TEST(Iec101StationAnswer, RandomLinesAgainstWhatTheyWereMadeOf)
{
    std::mt19937 random(20261217);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const Bytes poll = Poll();
    const Bytes fillers[] = {{}, {0x00}, {0xFF}, {0x00, 0x00}, {0xFF, 0xFF}};
    struct Piece
    {
        Bytes Sent;
        bool Answer;
    };
    const Piece stations[] = {
        {{}, false},
        {{kSingleCharacter}, true},
        {NoData(), true},
        {Join({NoData(), {0x00, 0x00, 0x00}}), true},
        {Join({NoData(), {0xFF, 0xFF, 0x10}}), true},
        {BuildFixedFrame(kReplyAck, kStation), true},
        {BuildFixedFrame(kReplyNack, kStation), true},
        {NoData(6), false},
        {Join({NoData(6), {0x00}}), false},
    };
    int lines = 0;
    int answers = 0;
    int wrong = 0;
    while (lines < 20000) {
        Bytes ahead;
        for (int n = pick(3); n > 0; --n) {
            std::uint8_t byte = 0;
            do
                byte = static_cast<std::uint8_t>(random());
            while (byte == kSingleCharacter || byte == kFixedStart || byte == kVariableStart);
            ahead.push_back(byte);
        }
        Bytes copy;
        bool cutByOne = false;
        switch (pick(5)) {
        case 0: break;
        case 1: copy = poll; break;
        case 2:
            copy = poll;
            copy[static_cast<std::size_t>(pick(static_cast<int>(copy.size())))] = static_cast<std::uint8_t>(random());
            break;
        case 3: {
            const int cut = 1 + pick(2);
            copy.assign(poll.begin(), poll.end() - cut);
            cutByOne = cut == 1;
            break;
        }
        default: copy.assign(poll.begin() + 1 + pick(2), poll.end()); break;
        }
        const Bytes &filler = fillers[pick(5)];
        const Piece &station = stations[static_cast<std::size_t>(pick(9))];
        if (cutByOne && filler.empty() && !station.Sent.empty())
            continue;
        const Bytes &turnaround = fillers[pick(3)];
        const Bytes line = Join({ahead, copy, filler, station.Sent, turnaround});
        ++lines;
        answers += station.Answer ? 1 : 0;
        if (HoldsStationAnswer(line, poll, kStation) != station.Answer && ++wrong <= 5) {
            std::string shown;
            for (std::uint8_t b : line)
                shown += " " + std::to_string(b);
            ADD_FAILURE() << "line" << shown << " answers: " << station.Answer;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << lines << " lines, " << answers << " answering";
    EXPECT_GT(answers, lines / 3);
}
