#include "iec101_echo_lines.h"
#include "transport/iec101_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

// The link's receive on a port known to echo, tried on lines built at
// random against each line's right outcome: no frame but the answer is
// ever taken, and the answer behind an intact or one-byte-damaged echo is
// lost no more often than the receive is known to lose it.

namespace {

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

private:
    std::deque<std::uint8_t> bytes_;
    std::deque<std::size_t> readEnds_;
    std::size_t delivered_ = 0;
};

bool HandsOverAFrame(std::int32_t result)
{
    return result == iec101::LinkAccepted || result == iec101::LinkFixedNack || result == iec101::LinkFixedNoData;
}

} // namespace

TEST(Iec101EchoSweep, NoFrameButTheAnswerIsEverTaken)
{
    // Lines per run: enough to meet every echo shape at every place many
    // times over.
    constexpr int kLines = 300000;
    std::mt19937 random(20261216);
    int wrongTakes = 0;
    int answersDue = 0;
    int answersLost = 0;
    int failed = 0;
    for (int i = 0; i < kLines; ++i) {
        const Line line = echo_lines::RandomLine(random);
        PausingSource source(line);
        const iec101::Ft12Reception r =
            iec101::ReceiveFt12Frame(source, echo_lines::kStation, -1, line.Request, true);
        const bool taken = HandsOverAFrame(r.Result);
        if (taken && line.WrongTake(r.Frame)) {
            if (++wrongTakes <= 10)
                ADD_FAILURE() << "took " << echo_lines::Hex(r.Frame) << " from " << line.Description;
        }
        if (!taken)
            ++failed;
        if (line.AnswerDue()) {
            ++answersDue;
            if (!taken || r.Frame != line.AnswerBytes) {
                ++answersLost;
                if (answersLost <= 10)
                    std::cout << "lost: " << line.Description << "\n";
            }
        }
    }
    std::cout << kLines << " lines: " << wrongTakes << " wrong takes, " << answersLost << " of " << answersDue
              << " due answers lost, " << failed << " failed\n";
    EXPECT_EQ(wrongTakes, 0);
    // A receive that hunted the bytes of a damaged copy again lost 6 of
    // these answers, and took 238 frames that were not the answer.
    EXPECT_EQ(answersLost, 0);
    // The sweep meets the answer due often enough to tell.
    EXPECT_GT(answersDue, kLines / 4);
}
