#include "iec101_echo_lines.h"
#include "transport/iec101_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

// The link's receive on a port known to echo, tried on lines built at
// random against each line's right outcome, each line twice: with its
// pauses, and with the same bytes back to back. No frame but the answer is
// ever taken, the answer behind an intact or one-byte-damaged echo is never
// lost, the miss is told where the line says, and a pause shorter than a
// reply time costs no answer that the same bytes back to back give.

namespace {

using echo_lines::Decision;
using echo_lines::Echo;
using echo_lines::ExpectSound;
using echo_lines::Judgement;
using echo_lines::Line;

// The line's bytes, a read stopping short wherever the line paused; once
// they are all read, every read runs out its wait.
class PausingSource : public iec101::Ft12ByteSource
{
public:
    explicit PausingSource(const Line &line)
        : bytes_(line.Wire.begin(), line.Wire.end()), readEnds_(line.ReadEnds.begin(), line.ReadEnds.end())
    {
        std::sort(readEnds_.begin(), readEnds_.end());
    }

    std::size_t Read(std::uint8_t *buffer, std::size_t count, iec101::Ft12Wait) override
    {
        while (!readEnds_.empty() && readEnds_.front() <= delivered_)
            readEnds_.pop_front();
        std::size_t n = 0;
        while (n < count && !bytes_.empty() && (readEnds_.empty() || delivered_ < readEnds_.front())) {
            buffer[n++] = bytes_.front();
            bytes_.pop_front();
            ++delivered_;
        }
        return n;
    }

    bool StopPending() override { return false; }

    std::size_t Delivered() const { return delivered_; }

private:
    std::deque<std::uint8_t> bytes_;
    std::deque<std::size_t> readEnds_;
    std::size_t delivered_ = 0;
};

Decision Receive(const Line &line)
{
    PausingSource source(line);
    const iec101::Ft12Reception r = iec101::ReceiveFt12Frame(source, line.Station, -1, line.Request, true);
    Decision d;
    d.Taken = r.Result == iec101::LinkAccepted || r.Result == iec101::LinkFixedNack ||
              r.Result == iec101::LinkFixedNoData;
    d.Frame = r.Frame;
    d.EchoMissed = r.EchoMissed;
    d.ReadTo = source.Delivered();
    return d;
}


} // namespace

TEST(Iec101EchoSweep, NoFrameButTheAnswerIsEverTakenAndNoPauseCostsAnAnswer)
{
    // Lines per run: enough to meet every echo shape at every place many
    // times over; and behind them lines whose echo's last byte is spoilt
    // into a start byte, enough to meet each request, answer and pause
    // many times over.
    constexpr int kLines = 300000;
    constexpr int kSpoiltLastByteLines = 30000;
    std::mt19937 random(20261216);
    Judgement paused("with pauses");
    Judgement backToBack("back to back");
    int lostOnlyToAPause = 0;
    for (int i = 0; i < kLines + kSpoiltLastByteLines; ++i) {
        const Line line = i < kLines ? echo_lines::RandomLine(random) : echo_lines::SpoiltLastByteLine(random);
        const Line unsplit = echo_lines::Unsplit(line);
        const Decision split = Receive(line);
        const Decision whole = Receive(unsplit);
        paused.Add(line, split);
        backToBack.Add(unsplit, whole);
        const bool answerSplit = split.Taken && split.Frame == line.AnswerBytes;
        const bool answerWhole = whole.Taken && whole.Frame == line.AnswerBytes;
        if (answerWhole && !answerSplit && ++lostOnlyToAPause <= 10)
            ADD_FAILURE() << "the answer is lost only to a pause: " << line.Description;
    }
    ExpectSound(paused);
    ExpectSound(backToBack);
    std::cout << lostOnlyToAPause << " answers lost only to a pause\n";
    EXPECT_EQ(lostOnlyToAPause, 0);
    // The sweep meets the answer due often enough to tell.
    EXPECT_GT(paused.AnswersDue, kLines / 4);

    // Answers behind an echo cut short are not due (the cut may have eaten
    // what tells the answer from a late frame), but the receive takes those
    // it can tell, and no fewer than a receive that judged every copy by
    // its whole length only: 16371 and 17396 lost at the echo's end, 10423
    // and 11052 at its start, with pauses and back to back. One that took
    // a station's start byte for a cut copy's spoilt last byte lost 16676
    // at the end, with pauses; one that lost a long answer whose header
    // began inside a cut copy, 16099 and 17076. What is lost now cannot be
    // told: late frames ahead of an echo cut to half or less, or bytes
    // behind the answer that may be a piece of the request.
    const auto cutAtEnd = static_cast<std::size_t>(Echo::CutAtEnd);
    const auto cutAtStart = static_cast<std::size_t>(Echo::CutAtStart);
    std::cout << "answers lost behind a cut echo, with pauses / back to back: at its end "
              << paused.AnswersLost[cutAtEnd] << " / " << backToBack.AnswersLost[cutAtEnd] << " of "
              << paused.AnswersSent[cutAtEnd] << ", at its start " << paused.AnswersLost[cutAtStart] << " / "
              << backToBack.AnswersLost[cutAtStart] << " of " << paused.AnswersSent[cutAtStart] << "\n";
    EXPECT_LE(paused.AnswersLost[cutAtEnd], 16371u);
    EXPECT_LE(backToBack.AnswersLost[cutAtEnd], 17396u);
    EXPECT_LE(paused.AnswersLost[cutAtStart], 10423u);
    EXPECT_LE(backToBack.AnswersLost[cutAtStart], 11052u);
}

TEST(Iec101EchoSweep, NoFrameInsideTheCopyOfARequestHoldingTheAckIsEverTaken)
{
    // Requests whose data hold the station's ACK, their echo whole or with
    // one byte spoilt, paused or back to back: enough to meet the ACK at
    // every place of the data, behind every spoilt byte and pause.
    constexpr int kLines = 30000;
    std::mt19937 random(20261217);
    Judgement paused("holding the ACK, with pauses", false);
    Judgement backToBack("holding the ACK, back to back", false);
    for (int i = 0; i < kLines; ++i) {
        const Line line = echo_lines::AckHoldingLine(random);
        const Line unsplit = echo_lines::Unsplit(line);
        paused.Add(line, Receive(line));
        backToBack.Add(unsplit, Receive(unsplit));
    }
    echo_lines::ExpectNoTakeFromTheCopy(paused);
    echo_lines::ExpectNoTakeFromTheCopy(backToBack);
    EXPECT_GT(paused.AnswersDue, kLines / 2);
    // Due answers lost, with pauses / back to back: 3961 / 1952 of 23964 by
    // a receive that judged the bytes behind a frame inside the copy as
    // loose, taking that frame 6 times; what is lost now is lost only to a
    // pause inside the echo.
    EXPECT_LE(paused.DueAnswersLost, 237);
    EXPECT_EQ(backToBack.DueAnswersLost, 0);
}
