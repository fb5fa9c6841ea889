#pragma once

// Lines of an IEC 60870-5-101 exchange on a port known to echo, built at
// random from what such a line carries: late frames of earlier exchanges
// and stray bytes, the request's echo as the adapter hands it over (intact,
// one byte spoilt, cut at either end, lost), the station's answer (or
// none) and bytes trailing it. Each line comes with its right outcome,
// worked out from how it was built and from nothing the receive does: the
// answer is due where an intact or one-byte-damaged echo came ahead of it;
// a late frame is never right, and nor is anything else that is not the
// answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace echo_lines {

using Bytes = std::vector<std::uint8_t>;

// FT1.2 frames written out here rather than with the link's own builders,
// so that the outcome owes nothing to the code under test.
inline std::uint8_t Sum(const Bytes &bytes, std::size_t from, std::size_t to)
{
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum);
}

inline Bytes Fixed(std::uint8_t control, std::uint8_t address)
{
    return {0x10, control, address, static_cast<std::uint8_t>(control + address), 0x16};
}

inline Bytes Variable(std::uint8_t control, std::uint8_t address, const Bytes &asdu)
{
    const auto length = static_cast<std::uint8_t>(asdu.size() + 2);
    Bytes frame{0x68, length, length, 0x68, control, address};
    frame.insert(frame.end(), asdu.begin(), asdu.end());
    frame.push_back(Sum(frame, 4, frame.size()));
    frame.push_back(0x16);
    return frame;
}

inline constexpr std::uint8_t kStation = 5;
// A station whose address is 16: its ACK's checksum is 16, the end byte.
inline constexpr std::uint8_t kStationSixteen = 0x16;

struct Request
{
    const char *Name;
    Bytes Frame;
};

// What the link sends to a station: a poll, a command, a clock set and an
// interrogation (the last two hold 00 00 00 as their object address).
inline std::vector<Request> RequestsTo(std::uint8_t station)
{
    return {
        {"poll of class 2", Fixed(0x7B, station)},
        {"command", Variable(0x73, station, {0x2D, 0x01, 0x06, station, 0x00, 0x01, 0x60, 0x81})},
        {"clock set", Variable(0x73, station,
                               {0x67, 0x01, 0x06, station, 0x00, 0x00, 0x00, 0x00, 0x10, 0x68, 0x2E, 0x0C, 0x03, 0x19})},
        {"interrogation", Variable(0x73, station, {0x64, 0x01, 0x06, station, 0x00, 0x00, 0x00, 0x00, 0x14})},
    };
}

// What the link sends to station 5.
inline const std::vector<Request> &Requests()
{
    static const std::vector<Request> requests = RequestsTo(kStation);
    return requests;
}

enum class Answer
{
    Ack,
    Nack,
    UserData,
    None,
    // Answers only the lines whose echo's last byte is spoilt send
    // (RandomLine picks among the four above by number).
    // A NACK with DFC set: at station 5 its checksum is 16, the end byte.
    NackWithDfc,
    // User data of three objects: the length byte is 16, the end byte.
    LongUserData,
};

inline Bytes AnswerFrame(Answer answer, std::uint8_t station = kStation)
{
    switch (answer) {
    case Answer::Ack: return Fixed(0x00, station);
    case Answer::Nack: return Fixed(0x01, station);
    case Answer::UserData:
        return Variable(0x08, station, {0x0B, 0x01, 0x05, station, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00});
    case Answer::None: break;
    case Answer::NackWithDfc: return Fixed(0x11, station);
    case Answer::LongUserData:
        return Variable(0x08, station,
                        {0x0B, 0x03, 0x05, station, 0x00, 0x03, 0x40, 0x22, 0x11, 0x00, 0x04, 0x40, 0x33, 0x22, 0x00,
                         0x05, 0x40, 0x44, 0x33, 0x00});
    }
    return {};
}

// Frames of earlier exchanges, none of them any answer above: a reply with
// other values, acknowledgements told apart by ACD and DFC, a reply of
// another station.
inline const std::vector<Bytes> &LateFrames()
{
    static const std::vector<Bytes> frames = {
        Variable(0x08, kStation, {0x0B, 0x01, 0x05, 0x05, 0x00, 0x03, 0x40, 0x99, 0x99, 0x00}),
        Fixed(0x20, kStation),
        Fixed(0x10, kStation),
        Variable(0x28, kStation, {0x31, 0x01, 0x07, 0x05, 0x00, 0x02, 0x60, 0x99, 0x99, 0x00}),
        Fixed(0x00, 6),
    };
    return frames;
}

enum class Echo
{
    Intact,
    OneByteSpoilt,
    CutAtEnd,
    CutAtStart,
    Lost,
};

inline const char *EchoName(Echo echo)
{
    switch (echo) {
    case Echo::Intact: return "intact";
    case Echo::OneByteSpoilt: return "one byte spoilt";
    case Echo::CutAtEnd: return "cut at its end";
    case Echo::CutAtStart: return "cut at its start";
    case Echo::Lost: return "lost";
    }
    return "";
}

struct Line
{
    std::uint8_t Station = kStation;
    std::size_t RequestIndex = 0;
    Bytes Request;
    Bytes Wire;
    // Where a read that would run on stops short (the line paused there for
    // less than a reply time): the line comes in reads of random sizes,
    // the echo in two or more reads among them.
    std::vector<std::size_t> ReadEnds;
    // Where the echo and the answer begin on the line.
    std::size_t EchoAt = 0;
    std::size_t AnswerAt = 0;
    Echo EchoCame = Echo::Intact;
    // How many of the echo's bytes came.
    std::size_t EchoLength = 0;
    Answer AnswerSent = Answer::None;
    Bytes AnswerBytes;
    std::string Description;

    // The answer is due: an intact or one-byte-damaged echo came, and the
    // answer behind it.
    bool AnswerDue() const
    {
        return AnswerSent != Answer::None && (EchoCame == Echo::Intact || EchoCame == Echo::OneByteSpoilt);
    }
    // Whether a frame taken (a result that hands over a station's frame)
    // is wrong: anything but the answer.
    bool WrongTake(const Bytes &taken) const { return AnswerBytes.empty() || taken != AnswerBytes; }
    // Whether a frame taken lies among the bytes of the echo as it came,
    // and is not the answer at its own place: a receive that had read
    // readTo bytes of the line (when known) cannot have read the answer
    // whole before its last byte came.
    bool TakenInsideCopy(const Bytes &taken, std::optional<std::size_t> readTo) const
    {
        const auto echoBegin = Wire.begin() + static_cast<std::ptrdiff_t>(EchoAt);
        const auto echoEnd = echoBegin + static_cast<std::ptrdiff_t>(EchoLength);
        if (taken.empty() || std::search(echoBegin, echoEnd, taken.begin(), taken.end()) == echoEnd)
            return false;
        return WrongTake(taken) || (readTo && *readTo < AnswerAt + AnswerBytes.size());
    }
    // Whether the exchange must tell that the echo is missing, where the
    // line says: an echo that came whole, with one byte spoilt, or cut to
    // two bytes or more is no miss; a lost echo with the answer behind it
    // (a lost echo always has one) is. An echo cut to one byte tells
    // nothing a stray byte would not, and is not judged.
    std::optional<bool> MissDue() const
    {
        if (EchoCame == Echo::Lost)
            return true;
        if (EchoLength >= 2)
            return false;
        return std::nullopt;
    }
};

// The same line back to back: no pause anywhere, every read runs on.
inline Line Unsplit(Line line)
{
    line.ReadEnds.clear();
    line.Description += " (back to back)";
    return line;
}

inline std::string Hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// The end of a line at random, its answer sent from answerAt on: bytes
// trailing the answer, one of those given, reads of random sizes ahead of
// the answer (a device sends its frame back to back, so none ends inside
// it), and the line's description after what it is.
inline void EndLine(Line &line, std::size_t answerAt, const std::vector<Bytes> &trailing, const std::string &what,
                    std::mt19937 &random)
{
    const Bytes &trail = trailing[std::uniform_int_distribution<std::size_t>(0, trailing.size() - 1)(random)];
    line.AnswerAt = answerAt;
    line.Wire.insert(line.Wire.end(), trail.begin(), trail.end());
    for (std::size_t at = 1; at < answerAt; ++at) {
        if (std::bernoulli_distribution(0.08)(random))
            line.ReadEnds.push_back(at);
    }
    std::sort(line.ReadEnds.begin(), line.ReadEnds.end());
    line.ReadEnds.erase(std::unique(line.ReadEnds.begin(), line.ReadEnds.end()), line.ReadEnds.end());
    line.Description = what + ": " + Hex(line.Wire) + "; reads end at";
    for (std::size_t at : line.ReadEnds)
        line.Description += " " + std::to_string(at);
}

// One line at random.
inline Line RandomLine(std::mt19937 &random)
{
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Line line;
    line.RequestIndex = pick(Requests().size());
    line.Request = Requests()[line.RequestIndex].Frame;
    const Bytes &request = line.Request;
    const std::vector<Bytes> strays = {{0x00}, {0xFF}, {0xE5}, {0x00, 0x00}};
    const auto stray = [&] {
        const Bytes &s = strays[pick(strays.size())];
        line.Wire.insert(line.Wire.end(), s.begin(), s.end());
    };
    // Late frames and stray bytes ahead of the echo.
    const std::size_t lates = pick(3);
    for (std::size_t i = 0; i < lates; ++i) {
        const Bytes &late = LateFrames()[pick(LateFrames().size())];
        line.Wire.insert(line.Wire.end(), late.begin(), late.end());
        if (chance(0.3))
            stray();
    }
    const std::size_t echoAt = line.Wire.size();
    line.EchoAt = echoAt;
    Bytes echo = request;
    const double e = std::uniform_real_distribution<double>(0, 1)(random);
    line.EchoCame = e < 0.35 ? Echo::Intact
                    : e < 0.6  ? Echo::OneByteSpoilt
                    : e < 0.78 ? Echo::CutAtEnd
                    : e < 0.9  ? Echo::CutAtStart
                               : Echo::Lost;
    switch (line.EchoCame) {
    case Echo::Intact: break;
    case Echo::OneByteSpoilt:
        echo[pick(echo.size())] ^= static_cast<std::uint8_t>(1 + pick(255));
        break;
    case Echo::CutAtEnd: echo.resize(echo.size() - 1 - pick(echo.size() - 1)); break;
    case Echo::CutAtStart: echo.erase(echo.begin(), echo.begin() + std::ptrdiff_t(1 + pick(echo.size() - 1))); break;
    case Echo::Lost: echo.clear(); break;
    }
    line.EchoLength = echo.size();
    line.Wire.insert(line.Wire.end(), echo.begin(), echo.end());
    // The echo in two reads, now and then.
    if (echo.size() > 1 && chance(0.25))
        line.ReadEnds.push_back(echoAt + 1 + pick(echo.size() - 1));
    // The bus turnaround behind the echo, now and then.
    if (chance(0.15))
        line.Wire.push_back(0x00);
    const std::size_t answerAt = line.Wire.size();
    // A line with neither echo nor answer holds only what came before the
    // request went out: a late frame alone there looks like an answer
    // whose echo was lost, and nothing can tell the two apart.
    line.AnswerSent = static_cast<Answer>(pick(line.EchoCame == Echo::Lost ? 3 : 4));
    line.AnswerBytes = AnswerFrame(line.AnswerSent);
    line.Wire.insert(line.Wire.end(), line.AnswerBytes.begin(), line.AnswerBytes.end());
    EndLine(line, answerAt, {{}, {0x00}, {0x00, 0x00}, {0x00, 0x00, 0x00}, {0xE5}, {0xFF, 0xFF, 0x10}},
            std::string(Requests()[line.RequestIndex].Name) + ", echo " + EchoName(line.EchoCame), random);
    return line;
}

// One line at random whose echo comes whole but for its last byte, spoilt
// into a start byte (10 or 68), with the station's answer glued to it: the
// frame the spoilt byte begins may take shape where the answer's checksum,
// address or length byte is 16, the end byte (a NACK with DFC at station
// 5, an ACK of station 22, user data 16 long), or the bus turnaround comes
// between. The echo pauses inside now and then (after its first 2 bytes,
// say), late frames and stray bytes may come ahead of it.
inline Line SpoiltLastByteLine(std::mt19937 &random)
{
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Line line;
    line.Station = chance(0.5) ? kStation : kStationSixteen;
    const std::vector<Request> requests = RequestsTo(line.Station);
    line.RequestIndex = pick(requests.size());
    line.Request = requests[line.RequestIndex].Frame;
    if (chance(0.3)) {
        const Bytes &late = LateFrames()[pick(LateFrames().size())];
        line.Wire.insert(line.Wire.end(), late.begin(), late.end());
        if (chance(0.3))
            line.Wire.push_back(0xE5);
    }
    const std::size_t echoAt = line.Wire.size();
    line.EchoAt = echoAt;
    Bytes echo = line.Request;
    echo.back() = chance(0.5) ? 0x10 : 0x68;
    line.EchoCame = Echo::OneByteSpoilt;
    line.EchoLength = echo.size();
    line.Wire.insert(line.Wire.end(), echo.begin(), echo.end());
    if (chance(0.5))
        line.ReadEnds.push_back(echoAt + 1 + pick(echo.size() - 1));
    if (chance(0.25))
        line.Wire.push_back(0x00);
    const std::size_t answerAt = line.Wire.size();
    const Answer answers[] = {Answer::Ack,  Answer::Nack,         Answer::NackWithDfc,
                              Answer::UserData, Answer::LongUserData, Answer::None};
    line.AnswerSent = answers[pick(std::size(answers))];
    line.AnswerBytes = AnswerFrame(line.AnswerSent, line.Station);
    line.Wire.insert(line.Wire.end(), line.AnswerBytes.begin(), line.AnswerBytes.end());
    EndLine(line, answerAt, {{}, {0x00}, {0xE5}, {0xFF, 0xFF, 0x10}},
            "station " + std::to_string(line.Station) + ", " + requests[line.RequestIndex].Name +
                ", echo's last byte spoilt",
            random);
    return line;
}

// One line at random whose request holds the station's own ACK among its
// data (a set-point's object and value, a file segment's bytes), with more
// data bytes around it that frames begin and end with. Its echo comes whole
// or with one byte spoilt (a 16 into 10 now and then), in two reads or more
// (after its first 2 bytes, say) or back to back, the station's answer
// glued behind: the ACK inside the copy is never the answer.
inline Line AckHoldingLine(std::mt19937 &random)
{
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Line line;
    const bool setPoint = chance(0.5);
    Bytes asdu{static_cast<std::uint8_t>(setPoint ? 0x31 : 0x7D), 0x01, static_cast<std::uint8_t>(setPoint ? 0x06 : 0x0D),
               kStation, 0x00};
    const std::uint8_t frameBytes[] = {0x10, 0x16, 0x68, 0x00, kStation};
    Bytes data;
    const std::size_t dataLength = pick(12);
    for (std::size_t i = 0; i < dataLength; ++i)
        data.push_back(chance(0.5) ? frameBytes[pick(std::size(frameBytes))] : static_cast<std::uint8_t>(pick(256)));
    const Bytes ack = AnswerFrame(Answer::Ack);
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), ack.begin(), ack.end());
    asdu.insert(asdu.end(), data.begin(), data.end());
    line.Request = Variable(0x73, kStation, asdu);
    if (chance(0.2)) {
        const Bytes &late = LateFrames()[pick(LateFrames().size())];
        line.Wire.insert(line.Wire.end(), late.begin(), late.end());
    }
    line.EchoAt = line.Wire.size();
    Bytes echo = line.Request;
    line.EchoCame = chance(0.25) ? Echo::Intact : Echo::OneByteSpoilt;
    if (line.EchoCame == Echo::OneByteSpoilt) {
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < echo.size(); ++i) {
            if (echo[i] == 0x16)
                ends.push_back(i);
        }
        // A 16 spoilt into 10 half of the time, else any byte into anything.
        if (chance(0.5)) {
            echo[ends[pick(ends.size())]] = 0x10;
        } else {
            const std::size_t at = pick(echo.size());
            const std::uint8_t into = chance(0.5) ? (chance(0.5) ? 0x10 : 0x68) : static_cast<std::uint8_t>(pick(256));
            echo[at] = into != echo[at] ? into : static_cast<std::uint8_t>(echo[at] ^ 0x01);
        }
    }
    line.EchoLength = echo.size();
    line.Wire.insert(line.Wire.end(), echo.begin(), echo.end());
    if (chance(0.6))
        line.ReadEnds.push_back(line.EchoAt + (chance(0.5) ? 2 : 1 + pick(echo.size() - 1)));
    if (chance(0.2))
        line.Wire.push_back(0x00);
    const std::size_t answerAt = line.Wire.size();
    const Answer answers[] = {Answer::Ack, Answer::Nack, Answer::NackWithDfc, Answer::UserData, Answer::None};
    line.AnswerSent = answers[pick(std::size(answers))];
    line.AnswerBytes = AnswerFrame(line.AnswerSent);
    line.Wire.insert(line.Wire.end(), line.AnswerBytes.begin(), line.AnswerBytes.end());
    EndLine(line, answerAt, {{}, {0x00}, {0xE5}, {0xFF, 0xFF, 0x10}},
            std::string(setPoint ? "set-point" : "file segment") + " holding the ACK, echo " +
                EchoName(line.EchoCame),
            random);
    return line;
}

// What one receive made of a line.
struct Decision
{
    // A station's frame was handed over (accepted, or a fixed NACK or
    // "no data"), and which.
    bool Taken = false;
    Bytes Frame;
    bool EchoMissed = false;
    // How many of the line's bytes the receive had read when it decided,
    // where the sweep knows.
    std::optional<std::size_t> ReadTo;
};

inline constexpr std::size_t kEchoShapes = 5;

// The judgement of receives against their lines' right outcomes, which
// every sweep shares: no frame but the answer taken, no due answer lost,
// the miss told where the line says; and, counted per echo shape, the
// answers sent and those lost (due or not) and the misses told.
class Judgement
{
public:
    // A sweep whose due answers may be lost where no receive can tell them
    // (it bounds their count instead) lists no loss among its faults.
    explicit Judgement(std::string who, bool lossesAreFaults = true)
        : who_(std::move(who)), lossesAreFaults_(lossesAreFaults)
    {
    }

    void Add(const Line &line, const Decision &d)
    {
        const auto shape = static_cast<std::size_t>(line.EchoCame);
        ++Lines[shape];
        if (d.EchoMissed)
            ++Misses[shape];
        if (d.Taken && line.WrongTake(d.Frame))
            Fault(WrongTakes, "took " + Hex(d.Frame), line);
        if (d.Taken && line.TakenInsideCopy(d.Frame, d.ReadTo))
            Fault(TakesInsideCopy, "took from inside the copy " + Hex(d.Frame), line);
        const bool answerTaken = d.Taken && d.Frame == line.AnswerBytes && !line.TakenInsideCopy(d.Frame, d.ReadTo);
        if (line.AnswerSent != Answer::None) {
            ++AnswersSent[shape];
            if (!answerTaken)
                ++AnswersLost[shape];
        }
        if (line.AnswerDue()) {
            ++AnswersDue;
            if (!answerTaken && !lossesAreFaults_)
                ++DueAnswersLost;
            else if (!answerTaken)
                Fault(DueAnswersLost, "lost the answer", line);
        }
        if (const std::optional<bool> due = line.MissDue(); due && *due != d.EchoMissed)
            Fault(MissesWrong, d.EchoMissed ? "told a miss" : "told no miss", line);
    }

    std::string Summary() const
    {
        std::string text = who_ + ": " + std::to_string(WrongTakes) + " wrong takes (" +
                           std::to_string(TakesInsideCopy) + " inside the copy), " +
                           std::to_string(DueAnswersLost) + " of " + std::to_string(AnswersDue) +
                           " due answers lost, " + std::to_string(MissesWrong) + " misses told wrong";
        for (std::size_t shape = 0; shape < kEchoShapes; ++shape) {
            text += "\n  echo " + std::string(EchoName(static_cast<Echo>(shape))) + ": " +
                    std::to_string(Lines[shape]) + " lines, " + std::to_string(AnswersLost[shape]) + " of " +
                    std::to_string(AnswersSent[shape]) + " answers lost, " + std::to_string(Misses[shape]) +
                    " misses";
        }
        return text;
    }

    // The first few faults, each with its line.
    std::vector<std::string> Faults;
    int WrongTakes = 0;
    // Takes of a frame among the copy's own bytes, the answer's bytes or
    // not.
    int TakesInsideCopy = 0;
    int AnswersDue = 0;
    int DueAnswersLost = 0;
    int MissesWrong = 0;
    std::size_t Lines[kEchoShapes] = {};
    std::size_t AnswersSent[kEchoShapes] = {};
    std::size_t AnswersLost[kEchoShapes] = {};
    std::size_t Misses[kEchoShapes] = {};

private:
    void Fault(int &count, const std::string &what, const Line &line)
    {
        if (++count <= 10)
            Faults.push_back(who_ + " " + what + ": " + line.Description);
    }

    std::string who_;
    bool lossesAreFaults_;
};

// Every sweep's verdict on its receives: no frame but the answer taken, no
// due answer lost, the miss told where the line says.
inline void ExpectSound(const Judgement &judgement)
{
    std::cout << judgement.Summary() << "\n";
    for (const std::string &fault : judgement.Faults)
        ADD_FAILURE() << fault;
    EXPECT_EQ(judgement.WrongTakes, 0);
    EXPECT_EQ(judgement.TakesInsideCopy, 0);
    EXPECT_EQ(judgement.DueAnswersLost, 0);
    EXPECT_EQ(judgement.MissesWrong, 0);
}

// The verdict on receives of requests holding the station's ACK: no frame
// but the answer taken, and none from inside the copy; a due answer lost
// is bounded by the sweep, not a fault here.
inline void ExpectNoTakeFromTheCopy(const Judgement &judgement)
{
    std::cout << judgement.Summary() << "\n";
    for (const std::string &fault : judgement.Faults)
        ADD_FAILURE() << fault;
    EXPECT_EQ(judgement.TakesInsideCopy, 0);
    EXPECT_EQ(judgement.WrongTakes, 0);
}

} // namespace echo_lines
