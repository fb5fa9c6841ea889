/*
 * Tests the free functions that ask the user for passwords and file names through whichever dialog
 * implementation is installed. With none installed, every request reports no confirmation and
 * leaves its outputs as they were. With a ScriptedShellDialogs installed through
 * ScopedShellDialogs, the scripted answers come back and each request is logged by name. The
 * device-password cases check how a raw 64-bit entry becomes a 32-bit device password, or is
 * refused.
 */
#include <gtest/gtest.h>

#include "shell/shell_dialogs.h"
#include "support/scripted_shell_dialogs.h"

TEST(ShellDialogs, WithoutAnImplementationNothingIsConfirmed)
{
    // The test needs no implementation installed, so the scoped installs made by the other tests
    // must already have ended.
    ASSERT_EQ(CurrentShellDialogs(), nullptr);
    std::int64_t password = 5;
    std::int64_t newPassword = 6;
    EXPECT_FALSE(AskPassword(password, NoPassword::Allowed));
    EXPECT_FALSE(AskPasswordChange(password, newPassword));
    // An unconfirmed request leaves both outputs at their starting values 5 and 6.
    EXPECT_EQ(password, 5);
    EXPECT_EQ(newPassword, 6);
    EXPECT_EQ(AskOpenFileName("Открыть таблицу", "*.s"), std::nullopt);
    EXPECT_EQ(AskSaveFileName("Запись файла", "*.rtf", "rtf"), std::nullopt);
}

TEST(ShellDialogs, RequestsReachTheInstalledDialogs)
{
    ScriptedShellDialogs dialogs;
    ScopedShellDialogs install(dialogs);
    // Each scripted answer serves one request; the second AskPassword below finds none left and
    // reports a cancel.
    dialogs.AnswerPassword(-1);
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{0, 4294967295});
    dialogs.AnswerFile("/tmp/RelocatedTable.s");

    std::int64_t password = 5;
    std::int64_t oldPassword = 5;
    std::int64_t newPassword = 5;
    EXPECT_TRUE(AskPassword(password, NoPassword::Allowed));
    // The generic AskPassword passes -1 through unchanged; only the device variant below gives it
    // a meaning.
    EXPECT_EQ(password, -1);
    EXPECT_TRUE(AskPasswordChange(oldPassword, newPassword));
    EXPECT_EQ(oldPassword, 0);
    EXPECT_EQ(newPassword, 4294967295);
    EXPECT_EQ(AskOpenFileName("Открыть таблицу", "*.s"), "/tmp/RelocatedTable.s");
    EXPECT_FALSE(AskPassword(password, NoPassword::Allowed)) << "no answer scripted: cancelled";
    // Every request is logged, including the last one that found no answer, and the open-file
    // request carries its title.
    EXPECT_EQ(dialogs.Requests(), (std::vector<std::string>{"InputPassword", "InputPasswordChange",
                                                            "ChooseOpenFile Открыть таблицу", "InputPassword"}));
}

// The device commands get a password only as a 32-bit number the user
// typed; "no password" is none, or all bits set for the commands that send
// one whatever was given (the password a device holds when none was given),
// never another value.
TEST(ShellDialogs, DevicePasswordsComeFromTheEntry)
{
    // An empty entry means the dialog was cancelled; password is the expected result under
    // NoPassword::Allowed and allBitsSetPassword under NoPassword::AllBitsSet.
    struct Case
    {
        const char *name;
        std::optional<std::int64_t> entry;
        bool accepted;
        DevicePassword password;
        DevicePassword allBitsSetPassword;
    };
    // Worked example: the entry -1 is accepted in both modes, giving no password under Allowed and
    // 0xFFFFFFFF under AllBitsSet; 4294967296 is 2^32 and is refused.
    const Case cases[] = {
        {"no password", -1, true, std::nullopt, 0xFFFFFFFFu},
        {"zero", 0, true, 0u, 0u},
        {"the largest", 4294967295, true, 4294967295u, 4294967295u},
        {"one more would set another password", 4294967296, false, std::nullopt, std::nullopt},
        {"below no password", -2, false, std::nullopt, std::nullopt},
        {"cancelled", std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const NoPassword mode : {NoPassword::Allowed, NoPassword::AllBitsSet}) {
            ScriptedShellDialogs dialogs;
            ScopedShellDialogs install(dialogs);
            dialogs.AnswerPassword(c.entry);
            // Starting at 77 shows that the output is always overwritten, and reset to empty when
            // the entry is refused or cancelled.
            DevicePassword password = 77u;
            EXPECT_EQ(AskDevicePasswordEntry(password, mode) == PasswordEntry::Given, c.accepted);
            EXPECT_EQ(password, mode == NoPassword::Allowed ? c.password : c.allBitsSetPassword);
        }
    }

    struct ChangeCase
    {
        const char *name;
        std::optional<std::pair<std::int64_t, std::int64_t>> entries;
        bool accepted;
    };
    const ChangeCase changes[] = {
        {"both given", std::pair<std::int64_t, std::int64_t>{0, 4294967295}, true},
        {"no old password", std::pair<std::int64_t, std::int64_t>{-1, 5}, false},
        {"no new password", std::pair<std::int64_t, std::int64_t>{5, -1}, false},
        {"a new one too large", std::pair<std::int64_t, std::int64_t>{5, 4294967296}, false},
        {"cancelled", std::nullopt, false},
    };
    for (const ChangeCase &c : changes) {
        SCOPED_TRACE(c.name);
        ScriptedShellDialogs dialogs;
        ScopedShellDialogs install(dialogs);
        dialogs.AnswerPasswordChange(c.entries);
        // Unlike the single entry, a refused change keeps the old values 7 and 8, and -1 is
        // refused for either password.
        std::uint32_t oldPassword = 7;
        std::uint32_t newPassword = 8;
        ASSERT_EQ(AskDevicePasswordChange(oldPassword, newPassword), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(oldPassword, 0u);
            EXPECT_EQ(newPassword, 4294967295u);
        } else {
            EXPECT_EQ(oldPassword, 7u);
            EXPECT_EQ(newPassword, 8u);
        }
    }
}
