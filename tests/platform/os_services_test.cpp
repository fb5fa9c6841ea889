#include "platform/host_name.h"
#include "platform/local_time.h"
#include "platform/stopwatch.h"
#include "platform/system_error.h"
#include "support/prerequisites.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <clocale>
#include <ctime>
#include <locale.h>
#include <string>
#include <thread>

TEST(Stopwatch, MeasuresAtLeastTheSleptTime)
{
    platform::Stopwatch watch;
    // Long enough that a restart, even one preempted on a loaded machine,
    // reads less than the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto us = watch.ElapsedMicroseconds();
    EXPECT_GE(us, 300000);
    EXPECT_GE(watch.ElapsedMilliseconds(), 300);
    EXPECT_GE(watch.ElapsedSeconds(), 0.300);
    EXPECT_LT(watch.ElapsedSeconds(), 30.0);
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

// The user reads the reasons in Russian inside Russian messages, whatever
// the locale of the session (an English one gave "No space left on
// device"): every code the system names has a Russian text of its own,
// and a code without any message is still told by its number.
TEST(SystemError, EveryCodeTheSystemNamesIsToldInRussian)
{
    const auto cyrillic = [](const std::string &text) {
        return text.find("\xD0") != std::string::npos || text.find("\xD1") != std::string::npos;
    };
    int named = 0;
    for (int code = 0; code < 512; ++code) {
        if (strerrorname_np(code) == nullptr)
            continue;
        ++named;
        const std::string text = platform::SystemErrorMessage(code);
        EXPECT_TRUE(cyrillic(text)) << strerrorname_np(code) << ": " << text;
        EXPECT_EQ(text.find("системная ошибка"), std::string::npos) << strerrorname_np(code) << " has no text";
        EXPECT_EQ(platform::SystemErrorReason(code), text);
    }
    EXPECT_GT(named, 100);
    const struct
    {
        int code;
        const char *text;
    } told[] = {
        {ENOSPC, "на устройстве не осталось места"},
        {EACCES, "нет доступа"},
        {EROFS, "файловая система только для чтения"},
        {EDQUOT, "превышена дисковая квота"},
    };
    for (const auto &c : told)
        EXPECT_EQ(platform::SystemErrorMessage(c.code), c.text);
    EXPECT_EQ(platform::SystemErrorReason(987654), "ошибка 987654");
}

// The program runs under the user's locale (Qt sets it from the environment);
// a code the system does not know must still give no text in any language.
TEST(SystemError, UnknownCodesGiveNoTextUnderATranslatedLocale)
{
    const locale_t russian = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
    if (russian == static_cast<locale_t>(nullptr))
        SKIP_FOR_MISSING("no Russian locale ru_RU.UTF-8 on this system (scripts/deps.sh generates it)");
    const locale_t previous = uselocale(russian);
    const std::string known = platform::SystemErrorMessage(ENOENT);
    const std::string unknown = platform::SystemErrorMessage(987654);
    const std::string negative = platform::SystemErrorMessage(-1);
    uselocale(previous);
    freelocale(russian);
    EXPECT_FALSE(known.empty());
    EXPECT_EQ(unknown, "");
    EXPECT_EQ(negative, "");
}
