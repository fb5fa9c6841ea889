/*
 * Checks zvkTConnection's timed lock and its error records, which are tags that count repeats of a
 * code and remember the last one. It also checks that zvkTCOMConnection's Close and OpenIfGlobal
 * leave the lock and tags alone, and that its error text ends with the device path from the
 * ComDevices section. A threaded test checks that concurrent records add up exactly.
 */
#include "common/error_ids.h"
#include "common/error_text.h"
#include "common/settings_keys.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the wall clock cannot skew the elapsed milliseconds.
long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ConnectionTest : public TempSettingsTest
{
protected:
    zvkTConnection connection;
};

} // namespace

TEST_F(ConnectionTest, SecondLockWaitsAndFailsWithoutRecord)
{
    EXPECT_TRUE(connection.Lock(50));
    const auto start = Clock::now();
    // The same object already holds the lock, so this call waits out its 50 ms and fails; the
    // bound of 45 allows for timer slack, and a failed Lock records no tag.
    EXPECT_FALSE(connection.Lock(50));
    EXPECT_GE(MillisecondsSince(start), 45);
    EXPECT_EQ(connection.TagCount(), 0u);
    EXPECT_TRUE(connection.Unlock());
    // After Unlock, a zero timeout succeeds at once.
    EXPECT_TRUE(connection.Lock(0));
}

TEST_F(ConnectionTest, LockWaitRunsOutWithErrorThirtyFive)
{
    ASSERT_TRUE(connection.Lock(0)); // another holder
    const auto start = Clock::now();
    // Three attempts against a held lock take at least 140 ms but far less than 3 s, then record
    // ErrorPortLocked once.
    EXPECT_FALSE(connection.LockWait(3, nullptr));
    const long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 140);
    EXPECT_LT(elapsed, 3000);
    EXPECT_EQ(connection.ErrorCount(ErrorPortLocked, 0), 1u);
    EXPECT_EQ(connection.LastErrorCode(), uint32_t(ErrorPortLocked));

    // Zero attempts still count as running out, so the count rises to 2.
    EXPECT_FALSE(connection.LockWait(0, nullptr)); // no attempt at all
    EXPECT_EQ(connection.ErrorCount(ErrorPortLocked, 0), 2u);
}

TEST_F(ConnectionTest, LockWaitWithStopSetLeavesEverythingAsItWas)
{
    // With the stop flag already set, LockWait gives up before taking the lock or recording
    // anything.
    zvkTConnection::StopFlag stop{1};
    EXPECT_FALSE(connection.LockWait(5, &stop));
    EXPECT_EQ(connection.TagCount(), 0u);
    EXPECT_TRUE(connection.Lock(0)); // the lock was not taken
}

TEST_F(ConnectionTest, CloseWithoutOpenPortLeavesAnotherHoldersLock)
{
    zvkTCOMConnection port;
    ASSERT_TRUE(port.Lock(0));
    // Closing a port that was never opened succeeds without releasing the lock taken by Lock.
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.Lock(10));
}

TEST_F(ConnectionTest, OpenIfGlobalWithoutStoredStateOpensNothing)
{
    zvkTCOMConnection port;
    port.SetPortNumber(4);
    // No global state is stored for port 4, so the call succeeds without opening the port or
    // recording a tag.
    EXPECT_TRUE(port.OpenIfGlobal(1, nullptr));
    EXPECT_FALSE(port.IsKeptOpen());
    EXPECT_EQ(port.TagCount(), 0u);
}

TEST_F(ConnectionTest, SystemErrorsAreRecordedOnlyWhenThereIsOne)
{
    // errno 0 means there is no system error, so no tag is added.
    errno = 0;
    connection.SetSystemError();
    EXPECT_EQ(connection.TagCount(), 0u);
    errno = EACCES;
    connection.SetSystemError();
    EXPECT_EQ(connection.LastSystemError(), std::uint64_t(EACCES));
    EXPECT_EQ(connection.TagCountOfKind(kTagKindSystem), 1u);
    EXPECT_TRUE(connection.ClearSystemErrors());
    EXPECT_EQ(connection.LastSystemError(), 0u);
    EXPECT_EQ(connection.TagCount(), 0u);
}

TEST_F(ConnectionTest, ErrorCountsAndLastError)
{
    // Repeats of a code share one tag, so tag 0 holds 35 with a count of 2, and the last code is
    // 12.
    connection.SetError(35, 0);
    connection.SetError(35, 0);
    connection.SetError(12, 0);
    EXPECT_EQ(connection.ErrorCount(35, 0), 2u);
    EXPECT_EQ(connection.LastErrorCode(), 12u);
    zvkTTagItem item;
    ASSERT_TRUE(connection.GetTag(0, item));
    EXPECT_EQ(item.Code, 35u);
    EXPECT_EQ(item.Count, 2);
    // Only tags 0 and 1 exist.
    EXPECT_FALSE(connection.GetTag(2, item));
    EXPECT_TRUE(connection.ClearErrors());
    EXPECT_EQ(connection.LastErrorCode(), 0u);
    EXPECT_EQ(connection.TagCount(), 0u);
}

TEST_F(ConnectionTest, ErrorTextNamesThePortPath)
{
    // Number 3 maps to /dev/ttyUSB7, so the text for 35 is the plain error text followed by ":"
    // and that path.
    settings.WriteSettingsFile("[ComDevices]\n3=/dev/ttyUSB7\n");
    zvkTCOMConnection port;
    port.SetPortNumber(3);
    std::string text, expected;
    EXPECT_TRUE(port.GetErrorText(35, 0, text));
    ErrorText(35, expected);
    EXPECT_EQ(text, expected + ":/dev/ttyUSB7");
}

// Counters and the last-error record change together under one lock, so a
// reader never sees the last error without its count.
TEST_F(ConnectionTest, RecordsFromSeveralThreadsAddUp)
{
    // Four writers each record their own code 20 to 23 500 times, along with EIO system errors,
    // while the reader checks that any last code it sees already has a nonzero count.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                connection.SetError(20 + static_cast<std::uint32_t>(t), 0);
                errno = EIO;
                connection.SetSystemError();
            }
        });
    std::thread reader([&] {
        for (int i = 0; i < 500; ++i) {
            const std::uint32_t last = connection.LastErrorCode();
            if (last != 0) {
                EXPECT_GT(connection.ErrorCount(last, 0), 0u);
            }
        }
    });
    for (auto &w : writers)
        w.join();
    reader.join();
    for (std::uint32_t code = 20; code < 24; ++code)
        EXPECT_EQ(connection.ErrorCount(code, 0), 500u);
    zvkTTagItem item;
    // The 2000 system errors are merged into a single tag of the system kind.
    ASSERT_TRUE(connection.GetTag(1, item));
    EXPECT_EQ(connection.TagCountOfKind(kTagKindSystem), 1u);
}
