/*
 * Checks the free functions that forward to the installed UI services. With none installed they
 * give fixed refusals. With a ScriptedUiServices installed through ScopedUiServices, the tests
 * script the answers and read back each recorded call as argument strings. AskTcpIpAddress also
 * checks the typed text and reports a refusal through ShowMessageBox.
 */
#include <gtest/gtest.h>

#include <thread>

#include "common/search_address.h"
#include "common/ui_services.h"
#include "support/scripted_ui_services.h"

TEST(UiServices, WithoutAnImplementationNothingIsConfirmed)
{
    // Precondition: nothing is installed, so every call below takes its fallback.
    ASSERT_EQ(CurrentUiServices(), nullptr);
    uint64_t address = 77;
    std::string text = "10.0.0.1";
    EXPECT_FALSE(AskDeviceAddress(address));
    EXPECT_EQ(address, 77u);
    EXPECT_FALSE(AskTcpIpAddress(text));
    EXPECT_FALSE(IsCancelPressed());
    EXPECT_EQ(SetMainStatusText("x"), 0);
    EXPECT_EQ(ShowMessageBox("t", kCaptionMessage), MessageBoxResult::Ok);
    // With nothing installed, a plain message counts as Ok, but a Yes/No question answers Cancel.
    EXPECT_EQ(ShowMessageBox("t", kCaptionWarning, MessageBoxButtons::YesNo), MessageBoxResult::Cancel);
}

// A confirmed text that is no address, or no device's, ends the command with
// the reason: the caller never gives up in silence.
TEST(UiServices, TcpIpAddressMustBeConfirmedAndValid)
{
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    const std::string refused = std::string("Ошибка: ") + kSearchAddressRefusedText;
    const std::string thisNetwork = std::string("Ошибка: Адрес для поиска не принят. ") + kThisNetworkAddressText;
    struct
    {
        const char *name;
        std::optional<std::string> typed;
        bool result;
        const char *text;
        std::vector<std::string> told;
    } cases[] = {
        {"blanks after the digits", "10 .0  .0  .1  ", true, "10.0.0.1", {}},
        {"three parts", "10.0.0", false, "10.0.0", {refused}},
        {"a group left unfilled", "25 .   .   .", false, "25 .   .   .", {refused}},
        // A search there reaches this computer and lists it as a device.
        {"this network", "0.0.0.0", false, "0.0.0.0", {thisNetwork}},
        {"a host of this network", " 0.0.0.7", false, " 0.0.0.7", {thisNetwork}},
        {"cancelled", std::nullopt, false, "before", {}},
    };
    // Blanks are stripped, so "10 .0  .0  .1  " becomes 10.0.0.1. A refused text is left in the
    // out-parameter, while a cancel leaves "before" untouched.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the recorded calls makes each case's message list its own.
        ui.ClearCalls();
        ui.AnswerTcpIpAddress(c.typed);
        std::string text = "before";
        EXPECT_EQ(AskTcpIpAddress(text), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), c.told);
    }

    uint64_t address = 0;
    ui.AnswerDeviceAddress(0x1F4);
    EXPECT_TRUE(AskDeviceAddress(address));
    EXPECT_EQ(address, 0x1F4u);
    // The scripted address is used up by the first ask, so the second one finds no answer.
    EXPECT_FALSE(AskDeviceAddress(address)) << "no answer scripted: cancelled";
}

TEST(UiServices, FacadeForwardsFromAnyThreadAndTheCancelFormStartsClear)
{
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    ui.SetNotifyDeviceFoundResult(1);

    // ShowCancelForm(true) clears this earlier press, so IsCancelPressed starts false.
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
