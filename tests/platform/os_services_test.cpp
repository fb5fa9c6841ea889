#include "platform/host_name.h"
#include "platform/local_time.h"
#include "platform/stopwatch.h"
#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <thread>

TEST(Stopwatch, MeasuresAtLeastTheSleptTime)
{
    platform::Stopwatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto us = watch.ElapsedMicroseconds();
    EXPECT_GE(us, 30000);
    EXPECT_GE(watch.ElapsedMilliseconds(), 30);
    EXPECT_GE(watch.ElapsedSeconds(), 0.030);
    EXPECT_LT(watch.ElapsedSeconds(), 5.0);
    watch.Restart();
    EXPECT_LT(watch.ElapsedMicroseconds(), us);
}

TEST(LocalTime, MatchesTheSystemsLocalTimeWithSundayAsZero)
{
    const std::time_t before = std::time(nullptr);
    const SYSTEMTIME now = platform::LocalTimeNow();
    std::tm parts{};
    localtime_r(&before, &parts);
    EXPECT_EQ(now.wYear, parts.tm_year + 1900);
    EXPECT_EQ(now.wMonth, parts.tm_mon + 1);
    EXPECT_EQ(now.wDay, parts.tm_mday);
    EXPECT_EQ(now.wDayOfWeek, parts.tm_wday); // 0 = Sunday
    EXPECT_LE(now.wDayOfWeek, 6);
    EXPECT_LE(now.wSecond, 59);
    EXPECT_LE(now.wMilliseconds, 999);
}

TEST(HostName, IsShortAndWithoutDomain)
{
    const std::string name = platform::HostName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), platform::MaxHostNameLength);
    EXPECT_EQ(name.find('.'), std::string::npos);
}

TEST(SystemError, MessagesForKnownAndUnknownCodes)
{
    EXPECT_FALSE(platform::SystemErrorMessage(ENOENT).empty());
    EXPECT_NE(platform::SystemErrorMessage(ENOENT), platform::SystemErrorMessage(EACCES));
    EXPECT_EQ(platform::SystemErrorMessage(987654), "");
    errno = EPIPE;
    EXPECT_EQ(platform::LastSystemError(), EPIPE);
}
