#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "support/held_output_queue.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using platform::Dcb;

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A stop flag that is set after a delay, or at the latest when it goes.
class StopAfter
{
public:
    explicit StopAfter(std::chrono::milliseconds delay)
        : thread_([this, delay] {
              const auto until = Clock::now() + delay;
              while (!flag.load() && Clock::now() < until)
                  std::this_thread::sleep_for(5ms);
              flag = 1;
          })
    {
    }
    ~StopAfter()
    {
        flag = 1;
        thread_.join();
    }
    StopAfter(const StopAfter &) = delete;
    StopAfter &operator=(const StopAfter &) = delete;

    std::atomic<std::uint8_t> flag{0};

private:
    std::thread thread_;
};

struct PortOnTerminal : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(terminal.Open());
        ASSERT_TRUE(port.Open(terminal.SlavePath())) << errno;
    }
    void FromDevice(std::initializer_list<std::uint8_t> bytes)
    {
        const std::vector<std::uint8_t> v(bytes);
        ASSERT_EQ(::write(terminal.Master(), v.data(), v.size()), static_cast<ssize_t>(v.size()));
    }
    platform::PseudoTerminal terminal;
    platform::SerialPort port;
};

} // namespace

TEST(DcbToTermios, ParityAndStopBitsOfEveryCharacterFormat)
{
    struct Row
    {
        const char *name;
        std::uint8_t parity;
        std::uint8_t stopBits;
        tcflag_t expectedFlags;
    } rows[] = {
        {"even, one stop bit", platform::kEvenParity, platform::kOneStopBit, PARENB},
        {"odd, one stop bit", platform::kOddParity, platform::kOneStopBit, PARENB | PARODD},
        {"none, two stop bits", platform::kNoParity, platform::kTwoStopBits, CSTOPB},
        {"none, one stop bit", platform::kNoParity, platform::kOneStopBit, 0},
        {"mark", platform::kMarkParity, platform::kOneStopBit, PARENB | PARODD | CMSPAR},
        {"space", platform::kSpaceParity, platform::kOneStopBit, PARENB | CMSPAR},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Dcb dcb;
        dcb.BaudRate = 19200;
        dcb.ByteSize = 8;
        dcb.Parity = row.parity;
        dcb.StopBits = row.stopBits;
        dcb.Flags = platform::kDcbBinary | platform::kDcbParity;
        termios tio{};
        ::cfmakeraw(&tio);
        tio.c_cflag |= PARENB | PARODD | CSTOPB; // leftovers of a previous setting
        ASSERT_TRUE(platform::DcbToTermios(dcb, tio));
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB), row.expectedFlags);
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
        // Parity errors are marked in the input only when there is parity.
        EXPECT_EQ((tio.c_iflag & (INPCK | PARMRK)) != 0, row.parity != platform::kNoParity);
        const Dcb back = platform::TermiosToDcb(tio);
        EXPECT_EQ(back.Parity, row.parity);
        EXPECT_EQ(back.StopBits, row.stopBits == platform::kOneStopBit ? platform::kOneStopBit : platform::kTwoStopBits);
        EXPECT_EQ(back.BaudRate, 19200u);
    }
}

TEST(DcbToTermios, RefusesWhatTermiosCannotExpress)
{
    Dcb dcb;
    termios tio{};
    dcb.BaudRate = 14400;
    EXPECT_FALSE(platform::DcbToTermios(dcb, tio));
    dcb.BaudRate = 9600;
    dcb.ByteSize = 9;
    EXPECT_FALSE(platform::DcbToTermios(dcb, tio));
    dcb.ByteSize = 8;
    dcb.Parity = 7;
    EXPECT_FALSE(platform::DcbToTermios(dcb, tio));
}

TEST_F(PortOnTerminal, OpensExclusivelyEvenWithinTheProcess)
{
    platform::SerialPort second;
    EXPECT_FALSE(second.Open(terminal.SlavePath()));
    EXPECT_EQ(errno, EBUSY);
    port.Close();
    EXPECT_TRUE(second.Open(terminal.SlavePath()));
}

TEST(SerialPortOpen, RefusesWhatIsNoTerminal)
{
    platform::SerialPort port;
    EXPECT_FALSE(port.Open("/nonexistent/ttyX"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(port.Open("/dev/null"));
    EXPECT_EQ(errno, ENOTTY);
}

TEST_F(PortOnTerminal, SpeedAndParityReachTheLine)
{
    Dcb dcb;
    ASSERT_TRUE(port.GetState(dcb));
    dcb.BaudRate = 57600;
    dcb.Parity = platform::kOddParity;
    ASSERT_TRUE(port.SetState(dcb));
    EXPECT_EQ(terminal.SlaveSpeed(), 57600u);
    termios tio{};
    ASSERT_TRUE(terminal.SlaveSettings(tio));
    EXPECT_TRUE(tio.c_cflag & PARODD);
}

// The read time-outs keep their meaning: total = multiplier x count +
// constant from the call, interval after a byte, a short read succeeds;
// also while a frame is announced that does not come in whole.
TEST_F(PortOnTerminal, ReadTimeouts)
{
    Dcb dcb;
    ASSERT_TRUE(port.GetState(dcb));
    dcb.BaudRate = 115200; // the port lets announced bytes collect only where several fit in its wait
    ASSERT_TRUE(port.SetState(dcb));
    struct Row
    {
        const char *name;
        platform::CommTimeouts timeouts;
        std::size_t count;
        std::vector<std::uint8_t> sent;
        std::size_t expectedRead;
        long minMs, maxMs;
    } rows[] = {
        {"nothing arrives: total time-out", {40, 20, 10, 0, 0}, 2, {}, 0, 45, 2000},
        // The ceilings of these two stay below the total time-out (400 and
        // 1000 ms) that a read not ended early would take.
        {"all bytes: returns at once", {40, 100, 100, 0, 0}, 3, {1, 2, 3}, 3, 0, 350},
        {"short read ends by the interval", {30, 100, 500, 0, 0}, 5, {1, 2}, 2, 25, 900},
        {"short read ends by the total", {0, 10, 50, 0, 0}, 5, {1, 2}, 2, 95, 2000},
    };
    for (const bool announced : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(announced ? "frame announced" : "no frame announced");
            ASSERT_TRUE(port.Purge());
            ASSERT_TRUE(port.SetTimeouts(row.timeouts));
            if (announced)
                port.ExpectFrameBytes(row.count + 20);
            if (!row.sent.empty()) {
                ASSERT_EQ(::write(terminal.Master(), row.sent.data(), row.sent.size()), ssize_t(row.sent.size()));
            }
            std::uint8_t buffer[8] = {};
            std::size_t read = 99;
            const auto start = Clock::now();
            EXPECT_TRUE(port.Read(buffer, row.count, read));
            const long elapsed = MillisecondsSince(start);
            EXPECT_EQ(read, row.expectedRead);
            EXPECT_GE(elapsed, row.minMs);
            EXPECT_LE(elapsed, row.maxMs);
        }
    }
}

// The stop ends the read long before its 5 s time-out.
TEST_F(PortOnTerminal, StopFlagEndsARead)
{
    ASSERT_TRUE(port.SetTimeouts({0, 0, 5000, 0, 0}));
    std::atomic<std::uint8_t> stop{0};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        stop = 1;
    });
    std::uint8_t byte = 0;
    std::size_t read = 0;
    const auto start = Clock::now();
    EXPECT_TRUE(port.Read(&byte, 1, read, &stop));
    const long elapsed = MillisecondsSince(start);
    stopper.join();
    EXPECT_EQ(read, 0u);
    EXPECT_LT(elapsed, 2500);
}

// "Return at once" takes what has arrived, none at all included, and never
// waits for more. The stop ends a read that waits after all long before
// the ceiling, so that the check fails rather than hangs.
TEST_F(PortOnTerminal, ReturnAtOnceRecordNeverWaits)
{
    constexpr long kAtOnceCeilingMs = 1000; // the read takes microseconds
    struct Row
    {
        const char *name;
        std::vector<std::uint8_t> sent;
        std::size_t expectedRead;
    } rows[] = {
        {"silent line", {}, 0},
        {"part of the count arrived", {1, 2}, 2},
        {"the whole count arrived", {1, 2, 3, 4}, 4},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port.Purge());
        ASSERT_TRUE(port.SetTimeouts({platform::kReadReturnAtOnce, 0, 0, 0, 0}));
        if (!row.sent.empty()) {
            ASSERT_EQ(::write(terminal.Master(), row.sent.data(), row.sent.size()), ssize_t(row.sent.size()));
            pollfd arrived{port.Descriptor(), POLLIN, 0};
            ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
        }
        StopAfter watchdog(3s);
        std::uint8_t buffer[4] = {};
        std::size_t read = 99;
        const auto start = Clock::now();
        const bool ok = port.Read(buffer, sizeof buffer, read, &watchdog.flag);
        const long elapsed = MillisecondsSince(start);
        EXPECT_TRUE(ok);
        EXPECT_EQ(read, row.expectedRead);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + read), row.sent);
        EXPECT_LT(elapsed, kAtOnceCeilingMs);
    }
}

// A line that takes nothing (its far end never reads; a pseudo-terminal's
// buffer holds some 20 KiB) keeps a write waiting only until its time-out or
// a stop, which end it as a short write.
TEST_F(PortOnTerminal, AWriteToALineThatNeverDrainsEndsAtItsTimeOutOrAStop)
{
    const std::vector<std::uint8_t> bytes(64 * 1024, 0x55);
    struct Row
    {
        const char *name;
        platform::CommTimeouts timeouts;
        bool stopped;
        long minMs, maxMs;
    } rows[] = {
        {"the write time-out", {0, 0, 0, 0, 300}, false, 290, 5000},
        {"a stop, with no write time-out", {0, 0, 0, 0, 0}, true, 150, 2000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port.Purge());
        ASSERT_TRUE(port.SetTimeouts(row.timeouts));
        StopAfter stopper(row.stopped ? 200ms : 8s);
        std::size_t written = 0;
        const auto start = Clock::now();
        const bool ok = port.Write(bytes.data(), bytes.size(), written, &stopper.flag);
        const long elapsed = MillisecondsSince(start);
        EXPECT_TRUE(ok);
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, bytes.size());
        EXPECT_GE(elapsed, row.minMs);
        EXPECT_LE(elapsed, row.maxMs);
    }
}

// A line that drains slowly: a write is whole only once the driver's queue
// has emptied. One that its time-out or a stop ends first counts only what
// left, and drops the rest rather than let it go out later; a driver that
// cannot tell what it holds fails the write.
TEST_F(PortOnTerminal, AWriteCountsOnlyTheBytesThatLeftTheQueue)
{
    constexpr auto kNever = std::chrono::milliseconds::max();
    const std::vector<std::uint8_t> frame(64, 0x5A);
    struct Row
    {
        const char *name;
        int held;
        std::chrono::milliseconds drainsAfter;
        platform::CommTimeouts timeouts;
        bool stopped;
        bool ok;
        std::size_t written;
        int drops;
        long minMs, maxMs;
    } rows[] = {
        {"drains within the time-out", 24, 150ms, {0, 0, 0, 0, 8000}, false, true, 64, 0, 140, 8000},
        {"held past the time-out", 24, kNever, {0, 0, 0, 0, 300}, false, true, 40, 1, 290, 5000},
        {"held, then a stop", 24, kNever, {0, 0, 0, 0, 0}, true, true, 40, 1, 150, 2000},
        {"the driver cannot tell", -1, kNever, {0, 0, 0, 0, 300}, false, false, 0, 1, 0, 2000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port.Purge());
        ASSERT_TRUE(port.SetTimeouts(row.timeouts));
        HeldOutputQueue line(row.held, row.drainsAfter);
        StopAfter stopper(row.stopped ? 200ms : 8s);
        std::size_t written = 99;
        const auto start = Clock::now();
        const bool ok = port.Write(frame.data(), frame.size(), written, &stopper.flag);
        const long elapsed = MillisecondsSince(start);
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(written, row.written);
        EXPECT_EQ(line.Drops(), row.drops);
        EXPECT_GE(elapsed, row.minMs);
        EXPECT_LE(elapsed, row.maxMs);
    }
}

// With parity checking on, the line marks errors with FF 00 and doubles a
// real FF; the port gives the real FF back once, so a trailing FF after a
// reply's CRC still reaches the protocol.
TEST_F(PortOnTerminal, LiteralFfSurvivesParityMarking)
{
    Dcb dcb;
    ASSERT_TRUE(port.GetState(dcb));
    dcb.Parity = platform::kEvenParity;
    dcb.Flags |= platform::kDcbParity | platform::kDcbAbortOnError;
    ASSERT_TRUE(port.SetState(dcb));
    ASSERT_TRUE(port.SetTimeouts({20, 0, 100, 0, 0}));
    FromDevice({0x01, 0xFF, 0xFF, 0x02, 0xFF});
    std::uint8_t buffer[8] = {};
    std::size_t read = 0;
    ASSERT_TRUE(port.Read(buffer, 6, read));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + read),
              (std::vector<std::uint8_t>{0x01, 0xFF, 0xFF, 0x02, 0xFF}));
}

TEST_F(PortOnTerminal, PurgeDropsWhatWasNotRead)
{
    FromDevice({1, 2, 3});
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(port.Purge());
    ASSERT_TRUE(port.SetTimeouts({0, 0, 20, 0, 0}));
    std::uint8_t buffer[4];
    std::size_t read = 9;
    EXPECT_TRUE(port.Read(buffer, 3, read));
    EXPECT_EQ(read, 0u);
}

TEST_F(PortOnTerminal, WriteDeliversEveryByte)
{
    const std::vector<std::uint8_t> frame{1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    ASSERT_TRUE(port.SetTimeouts({0, 0, 0, 40, 10}));
    std::size_t written = 0;
    ASSERT_TRUE(port.Write(frame.data(), frame.size(), written));
    EXPECT_EQ(written, frame.size());
    std::uint8_t got[16] = {};
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(::read(terminal.Master(), got, sizeof got), ssize_t(frame.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + frame.size()), frame);
}

// The device is given back with the terminal settings it had: a terminal
// window that later gets the same pseudo-terminal must not find it in raw
// mode at the program's speed. Whichever way the port ends, and whatever was
// set on it.
TEST(SerialPortClose, GivesTheTerminalSettingsBack)
{
    platform::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    // As a shell leaves a terminal: canonical input with echo, 38400.
    termios cooked{};
    ASSERT_TRUE(terminal.SlaveSettings(cooked));
    cooked.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cc[VMIN] = 1;
    cfsetispeed(&cooked, B38400);
    cfsetospeed(&cooked, B38400);
    ASSERT_EQ(::tcsetattr(terminal.Master(), TCSANOW, &cooked), 0);
    termios before{};
    ASSERT_TRUE(terminal.SlaveSettings(before));

    enum class End { Close, Destructor, WhileHolding, ReopenedAndClosed };
    for (End end : {End::Close, End::Destructor, End::WhileHolding, End::ReopenedAndClosed}) {
        SCOPED_TRACE(static_cast<int>(end));
        {
            platform::SerialPort port;
            ASSERT_TRUE(port.Open(terminal.SlavePath())) << errno;
            termios open{};
            ASSERT_TRUE(terminal.SlaveSettings(open));
            EXPECT_EQ(open.c_lflag & (ICANON | ECHO), 0u) << "raw while the program has it";
            Dcb dcb;
            ASSERT_TRUE(port.GetState(dcb));
            dcb.BaudRate = 115200;
            dcb.Parity = platform::kEvenParity;
            dcb.Flags |= platform::kDcbParity;
            if (end == End::WhileHolding)
                port.HoldSettings();
            ASSERT_TRUE(port.SetState(dcb));
            if (end == End::ReopenedAndClosed) {
                ASSERT_TRUE(port.Close());
                ASSERT_TRUE(port.Open(terminal.SlavePath())) << errno;
                ASSERT_TRUE(port.SetState(dcb));
            }
            if (end != End::Destructor) {
                EXPECT_TRUE(port.Close());
            }
        }
        termios after{};
        ASSERT_TRUE(terminal.SlaveSettings(after));
        EXPECT_TRUE(platform::SameTermios(after, before));
        EXPECT_EQ(cfgetospeed(&after), speed_t(B38400));
        EXPECT_NE(after.c_lflag & ICANON, 0u);
    }
}

// Held settings reach the device only when applied, and then as the last
// ones asked for; a write applies them first, so nothing goes out under the
// settings before them.
TEST_F(PortOnTerminal, HeldSettingsReachTheDeviceOnceApplied)
{
    Dcb dcb;
    ASSERT_TRUE(port.GetState(dcb));
    std::uint32_t opened = terminal.SlaveSpeed();
    for (bool byWrite : {false, true}) {
        SCOPED_TRACE(byWrite);
        port.HoldSettings();
        dcb.BaudRate = 9600;
        ASSERT_TRUE(port.SetState(dcb));
        dcb.BaudRate = byWrite ? 19200 : 57600;
        dcb.StopBits = platform::kTwoStopBits;
        ASSERT_TRUE(port.SetState(dcb));
        Dcb held;
        ASSERT_TRUE(port.GetState(held));
        EXPECT_EQ(held.BaudRate, dcb.BaudRate);
        EXPECT_EQ(terminal.SlaveSpeed(), opened);
        if (byWrite) {
            const std::uint8_t byte = 0x42;
            std::size_t written = 0;
            ASSERT_TRUE(port.Write(&byte, 1, written));
        } else {
            ASSERT_TRUE(port.ApplySettings());
        }
        EXPECT_EQ(terminal.SlaveSpeed(), dcb.BaudRate);
        termios tio{};
        ASSERT_TRUE(terminal.SlaveSettings(tio));
        EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
        opened = terminal.SlaveSpeed();
    }
    // Outside holding, a change reaches the device at once.
    dcb.BaudRate = 38400;
    ASSERT_TRUE(port.SetState(dcb));
    EXPECT_EQ(terminal.SlaveSpeed(), 38400u);
}

TEST(MarkedInputDecoder, UndoesTheMarksOfParityChecking)
{
    struct Row
    {
        const char *name;
        std::vector<std::vector<std::uint8_t>> chunks;
        bool dropErroneous;
        std::vector<std::uint8_t> data;
        std::size_t errors;
    } rows[] = {
        {"plain bytes", {{1, 2, 3}}, true, {1, 2, 3}, 0},
        {"doubled FF", {{1, 0xFF, 0xFF, 2}}, true, {1, 0xFF, 2}, 0},
        {"doubled FF split across reads", {{1, 0xFF}, {0xFF, 2}}, true, {1, 0xFF, 2}, 0},
        {"parity error dropped", {{1, 0xFF, 0x00, 0x41, 2}}, true, {1, 2}, 1},
        {"parity error kept", {{1, 0xFF, 0x00, 0x41, 2}}, false, {1, 0x41, 2}, 1},
        {"mark split in three", {{0xFF}, {0x00}, {0x41}}, false, {0x41}, 1},
        {"break", {{0xFF, 0x00, 0x00, 7}}, false, {7}, 1},
        {"trailing FF after a CRC", {{0x84, 0x0A, 0xFF, 0xFF}}, true, {0x84, 0x0A, 0xFF}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        platform::MarkedInputDecoder decoder;
        std::deque<std::uint8_t> out;
        std::size_t errors = 0;
        for (const auto &chunk : row.chunks)
            errors += decoder.Feed(chunk.data(), chunk.size(), out, row.dropErroneous);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), row.data);
        EXPECT_EQ(errors, row.errors);
    }
}
