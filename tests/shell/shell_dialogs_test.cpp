#include <gtest/gtest.h>

#include "shell/shell_dialogs.h"
#include "support/scripted_shell_dialogs.h"

TEST(ShellDialogs, WithoutAnImplementationNothingIsConfirmed)
{
    ASSERT_EQ(CurrentShellDialogs(), nullptr);
    std::int64_t password = 5;
    std::int64_t newPassword = 6;
    EXPECT_FALSE(AskPassword(password));
    EXPECT_FALSE(AskPasswordChange(password, newPassword));
    EXPECT_EQ(password, 5);
    EXPECT_EQ(newPassword, 6);
    EXPECT_EQ(AskOpenFileName("Открыть таблицу", "*.s"), std::nullopt);
    EXPECT_EQ(AskSaveFileName("Запись файла", "*.rtf", "rtf"), std::nullopt);
}

TEST(ShellDialogs, RequestsReachTheInstalledDialogs)
{
    ScriptedShellDialogs dialogs;
    ScopedShellDialogs install(dialogs);
    dialogs.AnswerPassword(-1);
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{0, 4294967295});
    dialogs.AnswerFile("/tmp/RelocatedTable.s");

    std::int64_t password = 5;
    std::int64_t oldPassword = 5;
    std::int64_t newPassword = 5;
    EXPECT_TRUE(AskPassword(password));
    EXPECT_EQ(password, -1);
    EXPECT_TRUE(AskPasswordChange(oldPassword, newPassword));
    EXPECT_EQ(oldPassword, 0);
    EXPECT_EQ(newPassword, 4294967295);
    EXPECT_EQ(AskOpenFileName("Открыть таблицу", "*.s"), "/tmp/RelocatedTable.s");
    EXPECT_FALSE(AskPassword(password)) << "no answer scripted: cancelled";
    EXPECT_EQ(dialogs.Requests(), (std::vector<std::string>{"InputPassword", "InputPasswordChange",
                                                            "ChooseOpenFile Открыть таблицу", "InputPassword"}));
}
