#include <gtest/gtest.h>

#include <thread>

#include "common/ui_services.h"
#include "support/scripted_ui_services.h"

TEST(UiServices, WithoutAnImplementationNothingIsConfirmed)
{
    ASSERT_EQ(CurrentUiServices(), nullptr);
    uint64_t address = 77;
    std::string text = "10.0.0.1";
    EXPECT_FALSE(AskDeviceAddress(address));
    EXPECT_EQ(address, 77u);
    EXPECT_FALSE(AskTcpIpAddress(text));
    EXPECT_FALSE(IsCancelPressed());
    EXPECT_EQ(SetMainStatusText("x"), 0);
    EXPECT_EQ(ShowMessageBox("t", kCaptionMessage), MessageBoxResult::Ok);
    EXPECT_EQ(ShowMessageBox("t", kCaptionWarning, MessageBoxButtons::YesNo), MessageBoxResult::Cancel);
}

TEST(UiServices, TcpIpAddressMustBeConfirmedAndValid)
{
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    struct
    {
        const char *name;
        std::optional<std::string> typed;
        bool result;
        const char *text;
    } cases[] = {
        {"blanks after the digits", "10 .0  .0  .1  ", true, "10.0.0.1"},
        {"three parts", "10.0.0", false, "10.0.0"},
        {"cancelled", std::nullopt, false, "before"},
    };
    for (const auto &c : cases) {
        ui.AnswerTcpIpAddress(c.typed);
        std::string text = "before";
        EXPECT_EQ(AskTcpIpAddress(text), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }

    uint64_t address = 0;
    ui.AnswerDeviceAddress(0x1F4);
    EXPECT_TRUE(AskDeviceAddress(address));
    EXPECT_EQ(address, 0x1F4u);
    EXPECT_FALSE(AskDeviceAddress(address)) << "no answer scripted: cancelled";
}

TEST(UiServices, FacadeForwardsFromAnyThreadAndTheCancelFormStartsClear)
{
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    ui.SetNotifyDeviceFoundResult(1);

    ui.PressCancel(); // left over from an earlier operation
    SetMainBusy(true);
    DisableMainWindow(true);
    ShowCancelForm(true);
    EXPECT_FALSE(IsCancelPressed());
    EXPECT_TRUE(ui.IsMainWindowDisabled());

    std::thread worker([] {
        SetMainStatusText("Поиск COM1");
        EXPECT_EQ(DeviceFoundCallback(3), 1);
        ShowMainReadyStatus(false);
    });
    worker.join();
    ui.PressCancel();
    EXPECT_TRUE(IsCancelPressed());
    ShowCancelForm(false);
    SetMainBusy(false);
    DisableMainWindow(false);
    ShowMainReadyStatus(true, "Готово");

    EXPECT_EQ(ui.ArgumentsOf("SetMainStatusText"), std::vector<std::string>{"Поиск COM1"});
    EXPECT_EQ(ui.ArgumentsOf("NotifyDeviceFound"), std::vector<std::string>{"3"});
    EXPECT_EQ(ui.ArgumentsOf("SetMainBusy"), (std::vector<std::string>{"1 <none>", "0 <none>"}));
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus"), (std::vector<std::string>{"0 <none>", "1 Готово"}));
    EXPECT_FALSE(ui.IsMainWindowDisabled());
}
