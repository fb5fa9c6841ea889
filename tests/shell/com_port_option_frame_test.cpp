#include <gtest/gtest.h>

#include <string>

#include <QAction>
#include <QHelpEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "common/error_ids.h"
#include "common/error_text.h"
#include "common/settings_store.h"
#include "common/tag_collection.h"
#include "shell/com_port_option_frame.h"
#include "shell/long_tool_tips.h"
#include "shell/mdi_image_list.h"
#include "shell/show_error_frame.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "transport/com_manager.h"
#include "transport/global_connections.h"

namespace {

int StoredState(int port)
{
    std::string key;
    GetGlobalComStateKey(port, key);
    return GetMainRegistry()->ReadInteger("", key, -1);
}

class ComPortOptionFrameTest : public TempSettingsTest
{
protected:
    ~ComPortOptionFrameTest() override { ComManager.Clear(); }

    // The port list of a start-up, with COM4 kept open by an earlier run.
    void ScanWithCom4KeptOpen()
    {
        std::string key;
        GetGlobalComStateKey(4, key);
        GetMainRegistry()->WriteInteger("", key, 1);
        ComManager.RefreshPorts();
        ASSERT_EQ(ComManager.Count(), 2);
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    SimulatedComPort com2{2};
    SimulatedComPort com4{4};
    TTComPortOptionFrame frame;
};

} // namespace

TEST_F(ComPortOptionFrameTest, KeepOpenToggleClosesAndOpensAndWritesTheKey)
{
    ScanWithCom4KeptOpen();
    zvkTConnection *com4Connection = ComManager.GetConnection(1);
    ASSERT_TRUE(com4Connection->IsKeptOpen()) << "opened at start";
    frame.SetConnection(com4Connection);
    // Each state its own picture of a port: never the erase of the device's
    // records, nor nothing.
    const auto shows = [this](int picture) {
        return frame.ComGlobalOpenBtn->icon().cacheKey() == MdiLargeImageList::Icon(picture).cacheKey();
    };
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Закрыть");
    EXPECT_TRUE(shows(MdiLargeImageList::kPortKeptOpen));
    EXPECT_EQ(frame.RzPageControl1->currentWidget(), frame.TabSheet1);
    EXPECT_FALSE(frame.RzPageControl1->isTabVisible(0));
    EXPECT_EQ(frame.ShowErrorFrame1->Collection(), com4Connection->GetTags());

    QTest::mouseClick(frame.ComGlobalOpenBtn, Qt::LeftButton);
    EXPECT_FALSE(com4Connection->IsKeptOpen());
    EXPECT_EQ(StoredState(4), 0);
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Открыть");
    EXPECT_TRUE(shows(MdiLargeImageList::kPortClosed));

    QTest::mouseClick(frame.ComGlobalOpenBtn, Qt::LeftButton);
    EXPECT_TRUE(com4Connection->IsKeptOpen());
    EXPECT_EQ(StoredState(4), 1);
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Закрыть");
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);

    // Another port node rebinds the error page.
    frame.SetConnection(ComManager.GetConnection(0));
    EXPECT_EQ(frame.ShowErrorFrame1->Collection(), ComManager.GetConnection(0)->GetTags());
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Открыть");
    frame.resize(500, 300);
    SaveWindowPng(frame, "com_port_option_frame");
}

TEST_F(ComPortOptionFrameTest, APortInUseByAnExchangeIsRefusedAndNothingIsWritten)
{
    ScanWithCom4KeptOpen();
    zvkTConnection *com4Connection = ComManager.GetConnection(1);
    frame.SetConnection(com4Connection);
    // An exchange holds the port.
    ASSERT_TRUE(com4Connection->Lock(0));
    QTest::mouseClick(frame.ComGlobalOpenBtn, Qt::LeftButton);
    com4Connection->Unlock();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox").size(), 1u);
    EXPECT_TRUE(com4Connection->IsKeptOpen()) << "the handle stays open under the exchange";
    EXPECT_EQ(StoredState(4), 1);
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Закрыть");
}

TEST_F(ComPortOptionFrameTest, APortThatCannotOpenGivesTheMessageAndKeepsTheCaption)
{
    ComManager.RefreshPorts();
    ASSERT_EQ(ComManager.Count(), 2);
    zvkTConnection *com2Connection = ComManager.GetConnection(0);
    frame.SetConnection(com2Connection);
    // The line's device is gone (unplugged, or taken over under another name).
    com2Connection->SetName("/nonexistent/tty-kestrune");
    QTest::mouseClick(frame.ComGlobalOpenBtn, Qt::LeftButton);
    const auto boxes = ui.ArgumentsOf("ShowMessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Порт не открывается глобально"), std::string::npos) << boxes[0];
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Открыть");
    EXPECT_EQ(StoredState(2), -1) << "nothing written";
}

TEST_F(ComPortOptionFrameTest, HaltLetsGoOfTheConnection)
{
    ComManager.RefreshPorts();
    frame.SetConnection(ComManager.GetConnection(0));
    frame.ShowErrorFrame1->StartReading();
    frame.Halt();
    EXPECT_EQ(frame.Connection(), nullptr);
    EXPECT_EQ(frame.ShowErrorFrame1->Collection(), nullptr);
    EXPECT_FALSE(frame.ShowErrorFrame1->IsReading());
    ComManager.Clear(); // a rescan deletes the port objects
    QTest::mouseClick(frame.ComGlobalOpenBtn, Qt::LeftButton);
    frame.ShowErrorFrame1->Refresh();
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);
}

// The long hint of the keep-open button comes up as a wrapped paragraph with
// its text unchanged, not as one line running off the screen; a short hint
// is left to Qt.
TEST_F(ComPortOptionFrameTest, ALongHintIsWrapped)
{
    TLongToolTips filter;
    QCoreApplication::instance()->installEventFilter(&filter);
    frame.resize(600, 400);
    frame.show();
    const QString hint = frame.ComGlobalOpenBtn->toolTip();
    ASSERT_GT(hint.size(), TLongToolTips::kLongHint);

    QHelpEvent longHint(QEvent::ToolTip, QPoint(5, 5), frame.ComGlobalOpenBtn->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(QCoreApplication::sendEvent(frame.ComGlobalOpenBtn, &longHint));
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "<qt>" + hint.toHtmlEscaped() + "</qt>");
    EXPECT_TRUE(Qt::mightBeRichText(QToolTip::text())) << "only rich text is wrapped";
    QToolTip::hideText();

    QPushButton shortHint(QStringLiteral("x"));
    shortHint.setToolTip(QStringLiteral("Коротко"));
    shortHint.show();
    QHelpEvent shortEvent(QEvent::ToolTip, QPoint(1, 1), shortHint.mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(&shortHint, &shortEvent);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Коротко"));
    QToolTip::hideText();
}

// Searches, dialogs and other windows stop the frames, and a COM rescan
// replaces the port objects meanwhile. The page stays the port's until the
// user leaves it: its commands find the port again by its name.
TEST_F(ComPortOptionFrameTest, AfterAHaltThePageStillWorksOnTheSamePortEvenAfterARescan)
{
    ComManager.RefreshPorts();
    ASSERT_EQ(ComManager.Count(), 2);
    frame.SetConnection(ComManager.GetConnection(0));
    frame.Halt(); // a search began
    EXPECT_TRUE(frame.ComGlobalOpenBtn->isEnabled());
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Открыть");

    // The counters of the port, counted while the frame was halted.
    ComManager.GetConnection(0)->GetTags()->Add(ErrorWrite, 0, kTagKindProgram);
    ComManager.GetConnection(1)->GetTags()->Add(ErrorRead, 0, kTagKindProgram);
    frame.ShowErrorFrame1->UpdateMenuItem->trigger();
    ASSERT_NE(frame.ShowErrorFrame1->ErrorGrid->item(1, 1), nullptr);
    std::string write;
    ASSERT_TRUE(ErrorText(ErrorWrite, write));
    EXPECT_EQ(frame.ShowErrorFrame1->ErrorGrid->item(1, 0)->text().toStdString(), write);
    EXPECT_EQ(frame.ShowErrorFrame1->ErrorGrid->item(1, 1)->text(), "1");

    frame.Halt();
    frame.ShowErrorFrame1->ReadErrMenuItem->trigger();
    EXPECT_TRUE(frame.ShowErrorFrame1->IsReading());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return frame.ShowErrorFrame1->Collection() == ComManager.GetConnection(0)->GetTags(); }, 10000))
        << "the reading refreshes the port's counters";

    // The rescan: new objects for the same ports, COM2 first again.
    frame.Halt();
    ComManager.RefreshPorts();
    ASSERT_EQ(ComManager.Count(), 2);
    QTest::mouseClick(frame.ComGlobalOpenBtn, Qt::LeftButton);
    EXPECT_TRUE(ComManager.GetConnection(0)->IsKeptOpen()) << "the button opened the port's new object";
    EXPECT_FALSE(ComManager.GetConnection(1)->IsKeptOpen());
    EXPECT_EQ(StoredState(2), 1);
    EXPECT_EQ(frame.ComGlobalOpenBtn->text(), "Закрыть");
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);
}
