/*
 * These tests check that an exception escaping a handler run through the shell's exception
 * boundary ends as exactly one recorded message box prefixed "Ошибка: ", and that nothing after it
 * fails. They cover four entry points: RunHandler, which returns false after a throw and true
 * otherwise; a button slot wired with ConnectHandler; UiThreadCall::Call, which reports Failed to
 * the waiting worker; and an MDI child whose close query throws. The fixture installs
 * ScriptedUiServices, so boxes are recorded rather than shown and can be read back with
 * ArgumentsOf or CountOf.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include "shell/exception_boundary.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/ui_thread_call.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"

namespace {

// Members are built in declaration order and destroyed in reverse, so install is built after ui
// exists and is undone before ui goes away.
class ExceptionBoundaryTest : public TempSettingsTest
{
protected:
    ScriptedUiServices ui;
    ScopedUiServices install{ui};
};

} // namespace

TEST_F(ExceptionBoundaryTest, EscapedExceptionIsShownInABoxAndGoesNoFurther)
{
    struct Case
    {
        const char *name;
        std::function<void()> handler;
        const char *shown;
    };
    // There are three kinds of thrown object: a std::exception gives its message, a std::string
    // gives its text, and anything else gives a fixed unknown-error text. The prefix is always
    // added, even to a text that already starts with the same word.
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("Не найден TypeDescription (FindTypeAsLong64)"); },
         "Ошибка: Не найден TypeDescription (FindTypeAsLong64)"},
        {"text", [] { throw std::string("Ошибка:Не могу сепарировать запрос"); },
         "Ошибка: Ошибка:Не могу сепарировать запрос"},
        {"object without a message", [] { throw 42; }, "Ошибка: Неизвестная ошибка"},
    };
    for (const Case &c : cases) {
        // Clearing before each case means ArgumentsOf holds only that case's box, so a second box
        // from one throw would fail the comparison.
        ui.ClearCalls();
        EXPECT_FALSE(RunHandler(c.handler)) << c.name;
        EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{c.shown}) << c.name;
    }
    ui.ClearCalls();
    // A handler that returns normally gives true and shows no box.
    EXPECT_TRUE(RunHandler([] {}));
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);
}

TEST_F(ExceptionBoundaryTest, ThrowingClickHandlerShowsABoxAndTheWindowGoesOn)
{
    QPushButton button(QStringLiteral("Стоп"));
    int clicks = 0;
    ConnectHandler(&button, &QPushButton::clicked, &button, [&] {
        ++clicks;
        throw std::runtime_error("Не найдено соединение");
    });
    // The second click must still reach the handler, so the first throw neither disconnected the
    // slot nor broke the button; each throw gives its own box.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Ошибка: Не найдено соединение", "Ошибка: Не найдено соединение"}));
}

TEST_F(ExceptionBoundaryTest, ThrowingCallOntoTheUserInterfaceThreadFailsForTheWorker)
{
    std::atomic<uint8_t> stop{0};
    std::atomic<bool> finished{false};
    UiCallStatus status = UiCallStatus::Done;
    // The worker blocks inside Call while this thread runs the lambda, so this thread has to keep
    // handling events.
    std::thread worker([&] {
        status = UiThreadCall::Call([] { throw std::runtime_error("Сетка не заполнена"); }, &stop);
        finished = true;
    });
    // The worker waits for this thread: the wait handles events until it is
    // done, however loaded the machine.
    EXPECT_TRUE(PumpEventsUntil([&] { return finished.load(); }));
    stop = 1; // a worker still waiting gives up
    worker.join();
    // The worker writes status, and join orders that write before this read.
    EXPECT_EQ(status, UiCallStatus::Failed);
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{"Ошибка: Сетка не заполнена"});
}

namespace {

class ThrowingChild : public MdiChildWindow
{
public:
    // It throws instead of answering whether the window may close.
    bool FormCloseQuery() override { throw std::runtime_error("Чтение не остановлено"); }
};

} // namespace

TEST_F(ExceptionBoundaryTest, ChildWhoseCloseQueryThrowsStaysOpen)
{
    TMDIFrame window;
    // The factory makes the frame's DeviceWindow a ThrowingChild, and the test expects the frame
    // to hold that child once shown.
    window.SetChildFactory(MdiChildTag::DeviceWindow, [] { return new ThrowingChild; });
    window.show();
    MdiChildWindow *child = window.FindMDIChildByTag(MdiChildTag::DeviceWindow);
    ASSERT_NE(child, nullptr);
    // The throw counts as a refusal: CloseWindow gives false, and the window stays visible with
    // one box.
    EXPECT_FALSE(child->CloseWindow());
    EXPECT_TRUE(child->isVisible());
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{"Ошибка: Чтение не остановлено"});
}
