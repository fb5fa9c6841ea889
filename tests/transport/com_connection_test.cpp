/*
 * Tests zvkTCOMConnection against a simulated serial line registered as COM2 in temporary
 * settings. The tests cover port names, the lock Open holds until Close, kept-open ports, line
 * speed, parity and time-outs. They also check which error code and system error each failing
 * open, read or write records. A forked child that gives up root checks the refusal that only an
 * unprivileged user meets.
 */
#include "common/error_ids.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "support/held_output_queue.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    // Elapsed time in whole milliseconds, compared against bounds by EXPECT_LT and EXPECT_GE.
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ComConnectionTest : public TempSettingsTest
{
protected:
    ComConnectionTest() { connection.SetPortNumber(2); }

    // The members are built after the TempSettingsTest base, so com2 registers COM2 in the
    // temporary settings file, and the constructor body runs only after that.
    SimulatedComPort com2{2};
    zvkTCOMConnection connection;
};

} // namespace

TEST_F(ComConnectionTest, PortNumberGivesNamesAndDevice)
{
    std::string name, display;
    connection.GetName(name);
    connection.GetDisplayName(display);
    // The name is the pseudo-terminal path taken from the settings mapping, while the display name
    // stays "COM2".
    EXPECT_EQ(name, com2.Path());
    EXPECT_EQ(display, "COM2");
    EXPECT_EQ(connection.GetPortNumber(), 2u);
    std::string kind;
    connection.GetClassName(kind);
    EXPECT_EQ(kind, "zvkTCOMConnection");
    EXPECT_TRUE(connection.IsSerialPort());

    // An unmapped number still gives a "COMn" display name.
    connection.SetPortNumber(12); // not mapped
    connection.GetDisplayName(display);
    EXPECT_EQ(display, "COM12");
    EXPECT_EQ(connection.GetPortNumber(), 12u);
}

TEST_F(ComConnectionTest, OpenHoldsTheLockUntilClose)
{
    ASSERT_TRUE(connection.Open(1, nullptr));
    // Lock(0) fails while Open holds the lock and succeeds once Close releases it. The test then
    // unlocks so the lock ends free.
    EXPECT_FALSE(connection.Lock(0));
    EXPECT_TRUE(connection.Close());
    EXPECT_TRUE(connection.Lock(0));
    connection.Unlock();
}

TEST_F(ComConnectionTest, PortHeldElsewhereFailsWithFourteenAndGivesTheLockBack)
{
    zvkTCOMConnection other;
    other.SetPortNumber(2);
    ASSERT_TRUE(other.Open(1, nullptr));

    const auto start = Clock::now();
    // A port held by another connection must fail quickly, under 2 s, with ErrorOpenComPort and
    // EBUSY.
    EXPECT_FALSE(connection.Open(1, nullptr));
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(connection.LastErrorCode(), uint32_t(ErrorOpenComPort));
    EXPECT_EQ(connection.LastSystemError(), std::uint64_t(EBUSY));
    // The failed Open must have released the lock it took.
    EXPECT_TRUE(connection.Lock(0)); // given back
    connection.Unlock();
    other.Close();
}

TEST_F(ComConnectionTest, UnmappedPortCountsAsAbsent)
{
    zvkTCOMConnection absent;
    absent.SetPortNumber(9);
    // Port 9 has no mapping in the settings, so opening it reports ENOENT.
    EXPECT_FALSE(absent.Open(2, nullptr));
    EXPECT_EQ(absent.LastErrorCode(), uint32_t(ErrorOpenComPort));
    EXPECT_EQ(absent.LastSystemError(), std::uint64_t(ENOENT));
}

TEST_F(ComConnectionTest, KeptOpenPortIsOnlyLockedByOpenAndClose)
{
    // After OpenGlobal, Close does not close the device; Open and Close only take and release the
    // lock.
    ASSERT_TRUE(connection.OpenGlobal(1, nullptr));
    EXPECT_TRUE(connection.IsKeptOpen());
    ASSERT_TRUE(connection.Open(1, nullptr));
    EXPECT_FALSE(connection.Lock(0));
    EXPECT_TRUE(connection.Close());
    // Still open: another opener is refused, the line settings still work.
    zvkTCOMConnection other;
    other.SetPortNumber(2);
    // While the port is kept open, another connection's OpenPort on the same device is refused,
    // and it succeeds after ForceClose.
    EXPECT_FALSE(other.OpenPort(1, nullptr));
    EXPECT_TRUE(connection.SetBaudRate(19200));
    EXPECT_EQ(com2.Line().LineSpeed(), 19200u);
    connection.ForceClose();
    EXPECT_FALSE(connection.IsKeptOpen());
    EXPECT_TRUE(other.OpenPort(1, nullptr));
}

TEST_F(ComConnectionTest, OpenIfGlobalKeepsTheStoredPortsOpen)
{
    // Stores a state for port 2 in the settings that OpenIfGlobal reads and acts on by keeping the
    // port open.
    SetGlobalComState(2, 1);
    EXPECT_TRUE(connection.OpenIfGlobal(1, nullptr));
    EXPECT_TRUE(connection.IsKeptOpen());
    connection.ForceClose();
}

TEST_F(ComConnectionTest, LineSettings)
{
    ASSERT_TRUE(connection.Open(1, nullptr));
    EXPECT_TRUE(connection.SetBaudRate(38400));
    EXPECT_EQ(connection.GetBaudRate(), 38400);

    // An unsupported speed is refused with ErrorBadBaudRate, and the line keeps 38400.
    EXPECT_FALSE(connection.SetBaudRate(14400));
    EXPECT_EQ(connection.LastErrorCode(), uint32_t(ErrorBadBaudRate));
    EXPECT_EQ(com2.Line().LineSpeed(), 38400u);

    // A pseudo-terminal keeps the stop bits but carries no parity; the
    // parity half of each mode is checked on the termios translation.
    struct Row
    {
        int mode;
        bool twoStopBits;
    } rows[] = {{0, false}, {1, false}, {2, true}, {3, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        EXPECT_TRUE(connection.SetParityMode(row.mode));
        termios tio{};
        ASSERT_TRUE(com2.Line().LineSettings(tio));
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, row.twoStopBits);
        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(com2.Line().LineSpeed(), 38400u);
    }

    EXPECT_TRUE(connection.SetTimeouts(40, 3, 1, 5, 0));
    platform::CommTimeouts t;
    ASSERT_TRUE(connection.GetTimeouts(t));
    EXPECT_EQ(t.ReadIntervalTimeout, 40u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 3u);
    // The stored fields are derived from the arguments, not copied one to one: 40, 3, 1, 5, 0 read
    // back as 40, 3, 7 for reading and 40, 2 for writing.
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 7u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 40u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 2u);
    connection.Close();
}

// A state that cannot be read is not written back with fields nobody read.
TEST_F(ComConnectionTest, SpeedAndParityFailWithSeventeenWhenTheStateCannotBeRead)
{
    // On a closed port the state read fails first, so ErrorGetBaudRate is recorded and
    // ErrorSetBaudRate is never counted.
    EXPECT_FALSE(connection.SetBaudRate(9600)); // the port is not open
    EXPECT_EQ(connection.LastErrorCode(), uint32_t(ErrorGetBaudRate));
    EXPECT_EQ(connection.ErrorCount(ErrorSetBaudRate, 0), 0u);
    EXPECT_FALSE(connection.SetParityMode(2));
    // Both failed calls count under ErrorGetBaudRate, giving 2.
    EXPECT_EQ(connection.ErrorCount(ErrorGetBaudRate, 0), 2u);
    EXPECT_EQ(connection.GetBaudRate(), 0);
}

TEST_F(ComConnectionTest, ReadAndWriteResults)
{
    std::uint8_t byte = 0;
    std::size_t n = 0;
    // A closed connection fails to write and read, and TagCount stays 0.
    EXPECT_FALSE(connection.Write(&byte, 1, &n, nullptr)); // closed
    EXPECT_FALSE(connection.Read(&byte, 1, &n, nullptr));
    EXPECT_EQ(connection.TagCount(), 0u);

    ASSERT_TRUE(connection.Open(1, nullptr));
    ASSERT_TRUE(connection.SetTimeouts(40, 10, 1, 5, 0));
    const auto start = Clock::now();
    EXPECT_FALSE(connection.Read(&byte, 1, &n, nullptr)); // nothing comes
    // With these time-outs, a read that gets nothing takes at least 15 ms before failing.
    EXPECT_GE(MillisecondsSince(start), 15);
    EXPECT_EQ(connection.TagCount(), 0u);

    const std::vector<std::uint8_t> frame{0x07, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x6C};
    EXPECT_TRUE(connection.WriteVector(frame, nullptr));
    connection.Close();
    // Gives the simulated line time to take in the frame before its frames are listed.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto frames = com2.Line().ReceivedFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Frame, frame);
}

// The protocols write a request without asking how much of it went: a
// write that did not all leave a line that drains slowly must fail, with the
// time-out recorded, unless the caller's own stop ended it.
TEST_F(ComConnectionTest, AWriteThatDidNotAllLeaveTheLineFails)
{
    constexpr auto kNever = std::chrono::milliseconds::max();
    const std::vector<std::uint8_t> frame{0x07, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x6C};
    const struct
    {
        const char *name;
        std::chrono::milliseconds drainsAfter;
        bool stopped;
        bool ok;
        std::uint32_t error; // 0: none recorded
    } rows[] = {
        {"drains within the time-out", std::chrono::milliseconds(100), false, true, 0},
        {"held past the time-out", kNever, false, false, ErrorWrite},
        {"held, then a stop", kNever, true, false, 0},
    };
    ASSERT_TRUE(connection.Open(1, nullptr));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The errors are cleared for each row, so the last error reflects only that row's write.
        connection.ClearErrors();
        connection.ClearSystemErrors();
        // 300 ms for the write when no stop ends it first; 8 s for a stop to
        // come.
        ASSERT_TRUE(connection.SetTimeouts(0, 10, row.stopped ? 8000 : 300, 5, 0));
        // The 3 last bytes wait until drainsAfter passes, and with kNever they never leave. A
        // failed write therefore reports 8 - 3 = 5 bytes written.
        HeldOutputQueue line(3, row.drainsAfter);
        std::atomic<std::uint8_t> stop{0};
        std::thread stopper;
        if (row.stopped)
            stopper = std::thread([&stop] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                stop = 1;
            });
        std::size_t written = 0;
        EXPECT_EQ(connection.Write(frame.data(), frame.size(), &written, &stop), row.ok);
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(written, row.ok ? frame.size() : frame.size() - 3);
        EXPECT_EQ(connection.LastErrorCode(), row.error);
        // ETIMEDOUT stands only beside ErrorWrite; a stopped write records no error at all.
        EXPECT_EQ(connection.LastSystemError(), row.error ? std::uint64_t(ETIMEDOUT) : 0u);
    }
    connection.Close();
}

// A user outside the group that owns the device: the open is refused and
// the system's reason stands beside error 14. Run in a child process that
// gives up root, since root opens every device.
TEST_F(ComConnectionTest, PortNobodyMayOpenGivesFourteenWithTheSystemError)
{
    // Mode 0600 leaves the device openable by its owner alone.
    ASSERT_EQ(::chmod(com2.Path().c_str(), 0600), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // report[0] stays 2, a value Open's true or false result cannot take, when the child fails
        // to give up root.
        std::uint64_t report[3] = {2, 0, 0};
        // The groups and the group id are changed before the user id, since neither can be changed
        // once the process is no longer root.
        if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            zvkTCOMConnection port;
            port.SetName(com2.Path());
            report[0] = port.Open(1, nullptr);
            report[1] = port.LastErrorCode();
            report[2] = port.LastSystemError();
        }
        (void)!::write(fds[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::uint64_t report[3] = {};
    // The parent needs the whole report, so a short read fails the test.
    ASSERT_EQ(::read(fds[0], report, sizeof report), ssize_t(sizeof report));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_NE(report[0], 2u) << "could not give up root";
    EXPECT_EQ(report[0], 0u);
    EXPECT_EQ(report[1], std::uint64_t(ErrorOpenComPort));
    EXPECT_EQ(report[2], std::uint64_t(EACCES));
}
