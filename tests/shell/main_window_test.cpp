/*
 * Tests for the main MDI frame: status pane states and busy animation, opening size, reuse of
 * status pictures, child windows made by tag with merged menus and activation order, closing, the
 * port sharing server's start and stop, opening the help file, and child creation that throws.
 * RecordingChild, FakePortSharingServer and UrlRecorder stand in for the window's collaborators
 * and record what the frame does to them. Each fixture installs a ScriptedUiServices, so the
 * frame's message boxes are recorded rather than shown. Several case tables run in order, and each
 * case builds on the state the previous one left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QUrl>

#include "common/ui_services.h"
#include "description/visual_types.h"
#include "kestrune_version.h"
#include "shell/glyph_status_pane.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/mdi_image_list.h"
#include "shell/port_sharing_server.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"

namespace {

using namespace std::chrono_literals;

// A child window that counts what the main window tells it.
class RecordingChild : public MdiChildWindow
{
public:
    // An empty title leaves menu_ null, so MergedMenus returns an empty list and only the frame's
    // own menus show while this child is current.
    explicit RecordingChild(const QString &menuTitle = QString())
    {
        if (!menuTitle.isEmpty())
            menu_ = new QMenu(menuTitle, this);
    }
    // Gives the frame at most one menu to merge: the one made in the constructor.
    QList<QMenu *> MergedMenus() const override { return menu_ ? QList<QMenu *>{menu_} : QList<QMenu *>{}; }
    // Counts each query; returning mayClose lets a test make the child refuse to close.
    bool FormCloseQuery() override
    {
        ++closeQueries;
        return mayClose;
    }
    // The log is optional; when set, each entry carries objectName so the order across several
    // children can be checked.
    void FormActivate() override
    {
        ++activations;
        if (log)
            log->push_back(objectName().toStdString() + " activated");
    }
    void FormDeactivate() override
    {
        ++deactivations;
        if (log)
            log->push_back(objectName().toStdString() + " deactivated");
    }

    int closeQueries = 0;
    int activations = 0;
    int deactivations = 0;
    // The vector is not owned and belongs to the test, which must outlive the child.
    std::vector<std::string> *log = nullptr;
    bool mayClose = true;

private:
    QMenu *menu_ = nullptr;
};

// Records each call as text so a test can compare the exact sequence; Start always succeeds and
// marks the server running.
class FakePortSharingServer : public PortSharingServer
{
public:
    void SetPipeName(const std::string &name) override { calls.push_back("SetPipeName '" + name + "'"); }
    bool IsRunning() const override { return running; }
    bool Start() override
    {
        calls.push_back("Start");
        running = true;
        return true;
    }
    // The timeout becomes part of the record, for example "Stop 3500".
    void Stop(unsigned timeoutMs) override
    {
        calls.push_back("Stop " + std::to_string(timeoutMs));
        running = false;
    }
    std::vector<std::string> calls;
    bool running = false;
};

// Returns the texts of the top-level menu bar actions in order, which reflect whatever menus the
// current child merged in.
QStringList MenuTitles(const TMDIFrame &window)
{
    QStringList titles;
    for (QAction *action : window.MainMenu1->actions())
        titles << action->text();
    return titles;
}

// Members are built in declaration order, so ui exists before install hands it to
// ScopedUiServices, and install is destroyed first.
class MainWindowTest : public TempSettingsTest
{
protected:
    ScriptedUiServices ui;
    ScopedUiServices install{ui};
};

} // namespace

TEST_F(MainWindowTest, StatusPaneShowsReadyBusyAndErrorStates)
{
    TMDIFrame window;
    GlyphStatusPane &pane = *window.MainGlyphStatus;
    // Captured before any error is shown; a case counts as maroon when the font colour differs
    // from this one.
    const QColor normal = pane.FontColor();
    EXPECT_EQ(window.windowTitle(), "Kestrune");
    EXPECT_EQ(window.RzVersionInfoStatus1->text(), KESTRUNE_VERSION);
    EXPECT_EQ(pane.ImageIndex(), MdiImageList::kReady);
    EXPECT_EQ(pane.Caption(), "Готов");

    struct Case
    {
        const char *name;
        std::function<void()> act;
        int image;
        const char *caption;
        bool maroon;
    };
    // The cases depend on their order: the status-text case expects the error picture and colour
    // left by the case before it, and the busy case expects both reset.
    const Case cases[] = {
        {"not ready", [&] { window.ShowReadyStatus(false, std::nullopt); }, MdiImageList::kProcess, "Процесс...", false},
        {"ready with text", [&] { window.ShowReadyStatus(true, "Найдено 2"); }, MdiImageList::kReady, "Найдено 2", false},
        {"error", [&] { window.ShowErrorStatus("Нет ответа"); }, MdiImageList::kError, "Нет ответа", true},
        {"status text keeps picture and colour", [&] { window.WMStatusText("COM3 9600"); }, MdiImageList::kError,
         "COM3 9600", true},
        {"busy after an error", [&] { window.SetBusy(true, std::nullopt); }, MdiImageList::kBusyFirst, "Ждите...",
         false},
    };
    for (const Case &c : cases) {
        c.act();
        EXPECT_EQ(pane.ImageIndex(), c.image) << c.name;
        EXPECT_EQ(pane.Caption(), c.caption) << c.name;
        EXPECT_EQ(pane.FontColor() != normal, c.maroon) << c.name;
    }

    // The glyph turns through 9, 10, 11, 12 and starts again.
    std::vector<int> frames{pane.ImageIndex()};
    // Records each distinct frame until there are six, enough to see the index wrap from the last
    // busy frame back to the first; the ASSERT fails if the pump gives up first.
    ASSERT_TRUE(PumpEventsUntil([&] {
        if (pane.ImageIndex() != frames.back())
            frames.push_back(pane.ImageIndex());
        return frames.size() >= 6;
    }));
    // The first entry is the index the last case left, so this also pins kBusyFirst at 9 and
    // kBusyLast at 12.
    EXPECT_EQ(frames, (std::vector<int>{9, 10, 11, 12, 9, 10}));

    window.SetBusy(false, std::nullopt);
    const int last = pane.ImageIndex();
    // Pumping for three frame periods would have moved the index had the animation timer kept
    // running.
    PumpEventsFor(3 * TMDIFrame::kBusyFrameMs * 1ms);
    EXPECT_FALSE(window.IsBusy());
    EXPECT_EQ(pane.ImageIndex(), last) << "the last frame stays until the next status";
}

// A long cyclic read changes the status picture at every answer and the busy
// frame several times a second. Each picture must be the one built before,
// not a new one that Qt's pixmap cache keeps under a key of its own.
// The window opens large enough for the device window's widest page where
// the screen has room for it, and takes the screen's free room where not.
TEST_F(MainWindowTest, OpensAtTheSizeOfTheDevicePageWithinTheScreen)
{
    struct Case
    {
        const char *name;
        QSize available;
        QSize opened;
    };
    const QSize preferred = TMDIFrame::kPreferredSize;
    // A screen larger than the preferred size by 16 by 48 still gives the preferred size, so that
    // is the margin kept; for 1366 by 740, 1366 − 16 = 1350 and 740 − 48 = 692; a screen below the
    // minimum gives kSmallestSize.
    const Case cases[] = {
        {"a large screen", {1920, 1040}, preferred},
        {"a screen just as large", preferred + QSize(16, 48), preferred},
        {"a laptop's screen", {1366, 740}, {1350, 692}},
        {"a tiny screen", {600, 400}, TMDIFrame::kSmallestSize},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMDIFrame::InitialSize(c.available), c.opened) << c.name;
    EXPECT_GT(preferred.width(), 724) << "the old size cut the device page";

    TMDIFrame window;
    ASSERT_NE(window.screen(), nullptr);
    // The real window uses the same function with its screen's available geometry.
    EXPECT_EQ(window.size(), TMDIFrame::InitialSize(window.screen()->availableGeometry().size()));
}

TEST_F(MainWindowTest, StatusPicturesAreBuiltOnceAndReusedOverManyChanges)
{
    TMDIFrame window;
    // The pane's picture is drawn by the child QLabel named "Glyph"; its pixmap is what each
    // change replaces.
    auto *glyph = window.MainGlyphStatus->findChild<QLabel *>(QStringLiteral("Glyph"));
    ASSERT_NE(glyph, nullptr);
    const std::function<void()> changes[] = {
        [&] { window.ShowReadyStatus(false, std::nullopt); },
        [&] { window.ShowReadyStatus(true, "Найдено 2"); },
        [&] { window.ShowErrorStatus("Нет ответа"); },
        [&] { window.WMBusyFrame(MdiImageList::kBusyFirst); },
        [&] { window.WMBusyFrame(MdiImageList::kBusyFirst + 1); },
        [&] { window.WMBusyFrame(MdiImageList::kBusyFirst + 2); },
        [&] { window.WMBusyFrame(MdiImageList::kBusyLast); },
    };
    // A QPixmap's cacheKey is shared by copies and differs for a pixmap built anew, so the set's
    // size counts distinct builds.
    std::set<qint64> pixmaps;
    // The 10000 changes cycle through the seven entries, so the set must end with exactly seven
    // keys.
    for (int change = 0; change < 10000; ++change) {
        changes[change % std::size(changes)]();
        ASSERT_FALSE(glyph->pixmap().isNull()) << "change " << change;
        pixmaps.insert(glyph->pixmap().cacheKey());
    }
    EXPECT_EQ(pixmaps.size(), std::size(changes)) << "one pixmap per picture, however often it is shown";

    // The lists hand out the same icon at every call, tool-button pictures too.
    for (int index : {MdiImageList::kReady, MdiImageList::kBusyFirst, MdiImageList::kReadInLoop})
        EXPECT_EQ(MdiImageList::Icon(index).cacheKey(), MdiImageList::Icon(index).cacheKey()) << index;
    EXPECT_EQ(MdiLargeImageList::Icon(MdiLargeImageList::kReadInLoop).cacheKey(),
              MdiLargeImageList::Icon(MdiLargeImageList::kReadInLoop).cacheKey());
}

TEST_F(MainWindowTest, ChildWindowsOpenOncePerTagAndMergeTheirMenus)
{
    TMDIFrame window;
    // Before any child factory is set, the device-related items are disabled while Exit and Help
    // are already enabled.
    EXPECT_FALSE(window.DeviceMenu->isEnabled()) << "no device window yet";
    EXPECT_FALSE(window.DeviceDataMenuItem->isEnabled());
    EXPECT_FALSE(window.COMHandSend->isEnabled());
    EXPECT_FALSE(window.N4->isEnabled());
    EXPECT_TRUE(window.ExitMenu->isEnabled());
    EXPECT_TRUE(window.Help->isEnabled());
    EXPECT_EQ(window.ExitMenu->text(), "Вы&xод");

    int made = 0;
    std::vector<std::string> log;
    // Counts factory calls, so the test can prove that reopening the tag makes no second window.
    window.SetChildFactory(MdiChildTag::DeviceWindow, [&] {
        ++made;
        auto *child = new RecordingChild(QStringLiteral("Операции"));
        child->setObjectName(QStringLiteral("device"));
        child->log = &log;
        return child;
    });
    window.SetChildFactory(MdiChildTag::DataWindow, [&] {
        auto *child = new RecordingChild;
        child->setObjectName(QStringLiteral("data"));
        child->log = &log;
        return child;
    });
    // Registering the device window's factory is what enables the Device menu.
    EXPECT_TRUE(window.DeviceMenu->isEnabled());

    // Showing the frame runs the device factory once; made is checked right after.
    window.show(); // opens the device window
    ASSERT_EQ(made, 1);
    auto *device = static_cast<RecordingChild *>(window.FindMDIChildByTag(MdiChildTag::DeviceWindow));
    ASSERT_NE(device, nullptr);
    // The child is hosted in a QMdiSubWindow, which is its parent widget and carries the maximised
    // or minimised state.
    QMdiSubWindow *deviceFrame = qobject_cast<QMdiSubWindow *>(device->parentWidget());
    EXPECT_TRUE(deviceFrame->isMaximized()) << "the first child opens maximised";
    EXPECT_EQ(window.GetActiveMDIChild(), device);
    EXPECT_EQ(MenuTitles(window), (QStringList{"Файл", "Операции", "Помощь"}));

    // Minimising and then triggering the menu must restore the existing window maximised, without
    // calling the factory.
    deviceFrame->showMinimized();
    window.DeviceMenu->trigger();
    EXPECT_EQ(made, 1) << "no second window for the tag";
    EXPECT_TRUE(deviceFrame->isMaximized());

    window.DeviceDataMenuItem->trigger();
    MdiChildWindow *data = window.FindMDIChildByTag(MdiChildTag::DataWindow);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(window.GetActiveMDIChild(), data);
    EXPECT_EQ(device->deactivations, 1) << "leaving the device window for another child";
    // The data child merges no menu, so only the frame's two menus remain.
    EXPECT_EQ(MenuTitles(window), (QStringList{"Файл", "Помощь"}));

    window.DeviceMenu->trigger();
    EXPECT_EQ(window.GetActiveMDIChild(), device);
    EXPECT_EQ(MenuTitles(window), (QStringList{"Файл", "Операции", "Помощь"}));
    // Restoring the minimised window brought no second activation; each
    // change of the current child tells the one left first.
    EXPECT_EQ(log, (std::vector<std::string>{"device activated", "device deactivated", "data activated",
                                             "data deactivated", "device activated"}));

    // Another top-level window becoming active does not leave the device window.
    window.activateWindow();
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == &other; }));
    // Where the window system tells the MDI area of the deactivation, it
    // reports no active child; the offscreen one may not, so say it here.
    emit window.MdiClient->subWindowActivated(nullptr);
    // The null activation leaves the device as the current child, with no deactivation counted and
    // its menu still merged.
    EXPECT_EQ(window.GetActiveMDIChild(), device);
    EXPECT_EQ(device->deactivations, 1);
    EXPECT_EQ(MenuTitles(window), (QStringList{"Файл", "Операции", "Помощь"}));
    other.close();
    // Coming back is no new activation either.
    window.activateWindow();
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    // Reporting the same frame again adds nothing: two activations in all, the first at show and
    // the second after the data window, and the log stays at five entries.
    emit window.MdiClient->subWindowActivated(deviceFrame);
    EXPECT_EQ(device->activations, 2);
    EXPECT_EQ(log.size(), 5u);
}

TEST_F(MainWindowTest, ClosingAsksEveryChildFirst)
{
    TMDIFrame window;
    window.SetChildFactory(MdiChildTag::DeviceWindow, [] { return new RecordingChild(QStringLiteral("Операции")); });
    window.show();
    // QPointer turns null once the child is deleted, so its deletion can be checked after the
    // close.
    QPointer<RecordingChild> device = static_cast<RecordingChild *>(window.FindMDIChildByTag(MdiChildTag::DeviceWindow));
    ASSERT_NE(device, nullptr);

    device->mayClose = false;
    // With mayClose false, the exit asks the child once and the frame stays open.
    window.ExitMenu->trigger();
    EXPECT_TRUE(window.isVisible()) << "a child refused";
    EXPECT_EQ(device->closeQueries, 1);

    device->mayClose = true;
    window.ExitMenu->trigger();
    EXPECT_FALSE(window.isVisible());
    // Runs pending deleteLater requests here, so the closed child's deletion happens before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(device, nullptr) << "a closed child frees itself";
    EXPECT_EQ(MenuTitles(window), (QStringList{"Файл", "Помощь"}));
}

TEST_F(MainWindowTest, PortSharingServerRunsOnlyWhenAllowedAndWanted)
{
    struct Case
    {
        const char *name;
        const char *settings;
        bool started;
    };
    // Allowed but not set as wanted still starts the server, so wanted is the default; a zero in
    // either key keeps it stopped, as do empty settings.
    const Case cases[] = {
        {"empty settings", "", false},
        {"allowed and wanted by default", "[General]\nALLOW_USE_NET_PORT=1\n", true},
        {"allowed, not wanted", "[General]\nALLOW_USE_NET_PORT=1\nregGetPipeServerState=0\n", false},
        {"wanted, not allowed", "[General]\nALLOW_USE_NET_PORT=0\nregGetPipeServerState=1\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the frame is built, because the frame decides at construction whether to
        // start; running is checked right after.
        settings.WriteSettingsFile(c.settings);
        // Declared outside the frame's scope, so the server outlives the frame and its calls can
        // be read after the frame is destroyed.
        FakePortSharingServer server;
        {
            TMDIFrame window(&server);
            EXPECT_FALSE(GlobalVisualTypesById().empty()) << "indexes built at creation";
            EXPECT_FALSE(GlobalVisualTypesByName().empty());
            EXPECT_EQ(server.running, c.started);
            window.show();
            window.close();
        }
        // Every case sets an empty pipe name first; Start and a Stop with a 3500 ms timeout are
        // added only when the server was started.
        std::vector<std::string> expected{"SetPipeName ''"};
        if (c.started) {
            expected.push_back("Start");
            expected.push_back("Stop 3500");
        }
        EXPECT_EQ(server.calls, expected);
    }
}

namespace {

// Open must be a slot because QDesktopServices::setUrlHandler calls it by name; Q_OBJECT needs the
// moc output included further down.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void Open(const QUrl &url) { urls.append(url); }
};

} // namespace

TEST_F(MainWindowTest, HelpOpensTheInstalledFileByItsFullPathOrSaysItIsMissing)
{
    TMDIFrame window;
    // Installed, the guide is opened from the documentation folder; in a
    // build folder that was never installed, from the guide built there.
    const QString help = TMDIFrame::DefaultHelpFilePath();
    // The macros are string literals joined with the file name at compile time.
    if (QFileInfo::exists(KESTRUNE_DOC_DIR "/kestrune.pdf"))
        EXPECT_EQ(help, KESTRUNE_DOC_DIR "/kestrune.pdf");
    else
        EXPECT_EQ(help, KESTRUNE_BUILD_DOC_DIR "/kestrune.pdf");
    EXPECT_TRUE(QFileInfo::exists(help)) << help.toStdString();

    // The path lies inside the temporary settings folder, and no file is ever made there.
    const QString missing = QString::fromStdString(settings.Directory()) + "/doc/kestrune.pdf";
    window.SetHelpFilePath(missing);
    window.Help->trigger();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              std::vector<std::string>{"Ошибка: Файл справки не найден: " + missing.toStdString()});

    const QString present = QString::fromStdString(settings.Directory()) + "/kestrune.pdf";
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    UrlRecorder recorder;
    // Catches file URLs so nothing opens outside the test; the handler is removed before the
    // recorder goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    window.SetHelpFilePath(present);
    window.Help->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.front(), QUrl::fromLocalFile(present));
    // Still one message box: the one for the missing file, none for the file that exists.
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
}

#include "main_window_test.moc"

// A child window that cannot be made leaves the main window painting: the
// paint lock of the child area goes with the failure.
TEST_F(MainWindowTest, AChildThatCannotBeMadeLeavesTheWindowPainting)
{
    TMDIFrame window;
    window.show();
    // The factory throws before any child exists, and OpenOrActivateChild passes the exception on
    // to the caller.
    window.SetChildFactory(MdiChildTag::DataWindow, []() -> MdiChildWindow * {
        throw std::runtime_error("the window cannot be made");
    });
    EXPECT_THROW(window.OpenOrActivateChild(MdiChildTag::DataWindow, true), std::runtime_error);
    // After the throw, updates must be enabled again on the frame, the MDI area and its viewport.
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_TRUE(window.MdiClient->updatesEnabled());
    EXPECT_TRUE(window.MdiClient->viewport()->updatesEnabled());
}
