#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAction>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "common/append_log.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/ui_services.h"
#include "frames/broadcast/synk_time_form.h"
#include "frames/frame_parts.h"
#include "shell/application.h"
#include "shell/cancel_form.h"
#include "shell/glyph_status_pane.h"
#include "shell/input_parameters_dialog.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/qt_translations.h"
#include "shell/qt_ui_services.h"
#include "shell/shell_dialogs.h"
#include "shell/window_look.h"
#include "support/prerequisites.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "support/unkept_settings.h"
#include "support/unprivileged_user.h"
#include "support/window_snapshot.h"

namespace {

// What each start-up step saw of the others when it was built and undone.
struct Journal
{
    std::vector<std::string> lines;
};

class DeviceWindowStandIn : public MdiChildWindow
{
public:
    DeviceWindowStandIn() { setWindowTitle(QStringLiteral("Устройства")); }
};

class ApplicationTest : public TempSettingsTest
{
};

} // namespace

TEST_F(ApplicationTest, StartsWithEmptySettingsInOrderAndShutsDownInReverse)
{
    Journal journal;
    QPointer<TMDIFrame> mainWindow;
    QPointer<TfmTInputParameters> inputDialog;
    UiServices *before = CurrentUiServices();

    ApplicationParts parts;
    parts.Globals.push_back({"DeviceManager",
                             [&] { journal.lines.push_back("build DeviceManager, UI services " +
                                                           std::string(CurrentUiServices() ? "set" : "none")); },
                             [&] {
                                 journal.lines.push_back(std::string("undo DeviceManager, main window ") +
                                                         (mainWindow ? "alive" : "gone") + ", UI services " +
                                                         (CurrentUiServices() == before ? "restored" : "still set"));
                             }});
    parts.ConfigureMainWindow = [&](TMDIFrame &window) {
        mainWindow = &window;
        window.SetChildFactory(MdiChildTag::DeviceWindow, [] { return new DeviceWindowStandIn; });
    };
    parts.Forms.push_back({"TAboutForm",
                           [&] { journal.lines.push_back("build TAboutForm"); },
                           [&] {
                               journal.lines.push_back(std::string("undo TAboutForm, input dialog ") +
                                                       (inputDialog ? "alive" : "gone"));
                           }});
    {
        Application application(std::move(parts));
        inputDialog = &application.InputParameters();
        EXPECT_EQ(Application::Current(), &application);
        EXPECT_EQ(application.BuiltSteps(),
                  (std::vector<std::string>{"UserInterfaceThread", "QtTranslations", "LongToolTips", "WindowLook", "DeviceManager",
                                            "UiServices", "TMDIFrame", "TCancelForm", "TfmTInputParameters", "TAboutForm"}));
        EXPECT_EQ(CurrentUiServices(), &application.Services());
        EXPECT_EQ(CurrentShellDialogs(), &application.Services());

        TMDIFrame &window = application.MainWindow();
        EXPECT_EQ(window.windowTitle(), "Kestrune");
        EXPECT_EQ(window.MainGlyphStatus->Caption(), "Готов");
        EXPECT_EQ(application.CancelForm().parentWidget(), nullptr);

        application.Show();
        ASSERT_TRUE(window.isVisible());
        MdiChildWindow *device = window.FindMDIChildByTag(MdiChildTag::DeviceWindow);
        ASSERT_NE(device, nullptr) << "showing the main window opens the device window";
        EXPECT_TRUE(qobject_cast<QMdiSubWindow *>(device->parentWidget())->isMaximized());
        SaveWindowPng(window, "main_window");

        // The event loop runs until the user leaves through "Выxод".
        QTimer::singleShot(0, &window, [&window] { window.ExitMenu->trigger(); });
        EXPECT_EQ(application.Exec(), 0);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(window.HasMDIChildWithTag(MdiChildTag::DeviceWindow));
    }
    EXPECT_EQ(Application::Current(), nullptr);
    EXPECT_EQ(CurrentUiServices(), before);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"build DeviceManager, UI services none", "build TAboutForm",
                                                       "undo TAboutForm, input dialog alive",
                                                       "undo DeviceManager, main window gone, UI services restored"}));
    EXPECT_EQ(settings.ReadSettingsFile(), "") << "a start and stop without the user's changes writes nothing";
}

TEST_F(ApplicationTest, StepThatFailsUndoesTheStepsBeforeIt)
{
    std::vector<std::string> undone;
    UiServices *before = CurrentUiServices();
    ApplicationParts parts;
    parts.Globals.push_back({"DeviceManager", [] {}, [&] { undone.push_back("DeviceManager"); }});
    parts.Forms.push_back({"TRelocationTableForm", [] { throw std::runtime_error("no form"); },
                           [&] { undone.push_back("TRelocationTableForm"); }});
    EXPECT_THROW(Application application(std::move(parts)), std::runtime_error);
    EXPECT_EQ(undone, std::vector<std::string>{"DeviceManager"});
    EXPECT_EQ(CurrentUiServices(), before);
    EXPECT_EQ(Application::Current(), nullptr);
}

TEST_F(ApplicationTest, TheProgramsOwnPartsStartAndStop)
{
    Application application(DefaultApplicationParts());
    application.Show();
    EXPECT_TRUE(application.MainWindow().isVisible());
    application.MainWindow().close();
    EXPECT_FALSE(application.MainWindow().isVisible());
}

// Qt's own texts (the standard buttons of message boxes and dialogs) are
// Russian like the program's from the start, and English again after it.
TEST_F(ApplicationTest, QtsOwnDialogTextsAreRussian)
{
    const QString catalogue =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/") + QLatin1String(kQtCatalogue) + ".qm";
    if (!QFileInfo::exists(catalogue)) {
        if (qgetenv("CI") == "true")
            FAIL() << catalogue.toStdString() << " is missing (package qt6-translations-l10n)";
        GTEST_SKIP() << catalogue.toStdString() << " is missing (package qt6-translations-l10n)";
    }
    const auto cancelText = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')).toStdString();
    };
    const auto noText = [] {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Сообщение"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No);
        return box.button(QMessageBox::No)->text().remove(QLatin1Char('&')).toStdString();
    };
    const std::string englishCancel = cancelText();
    {
        Application application(DefaultApplicationParts());
        EXPECT_EQ(cancelText(), "Отмена");
        EXPECT_EQ(noText(), "Нет");
        // The program's own dialogs say it as Qt's do: the address and
        // password dialog, and the time synchronisation's.
        EXPECT_EQ(application.InputParameters().CancelButton->text().remove(QLatin1Char('&')).toStdString(),
                  "Отмена");
        TSynkTimeForm sync;
        EXPECT_EQ(sync.CancelButton->text().remove(QLatin1Char('&')).toStdString(), "Отмена");
    }
    EXPECT_EQ(cancelText(), englishCancel) << "the catalogue leaves with the program's start-up";
}

// Every window shows the program's own picture on its title bar, the child
// windows that set none of their own too (not the toolkit's logo).
TEST_F(ApplicationTest, WindowsCarryTheProgramsIcon)
{
    Application application(ProgramParts());
    application.Show();
    // The chart window tells that no device is chosen; the script answers.
    ScriptedUiServices ui;
    ScopedUiServices install(ui);
    const qint64 program = ProgramIcon().cacheKey();
    EXPECT_EQ(application.MainWindow().windowIcon().cacheKey(), program);
    for (const int tag : {MdiChildTag::DataWindow, MdiChildTag::ProfileChartWindow, MdiChildTag::ManualSendWindow}) {
        SCOPED_TRACE(tag);
        MdiChildWindow *child = application.MainWindow().OpenOrActivateChild(tag, true);
        ASSERT_NE(child, nullptr);
        const auto *frame = qobject_cast<QMdiSubWindow *>(child->parentWidget());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->windowIcon().cacheKey(), program);
    }
    EXPECT_FALSE(ProgramIcon().pixmap(32, 32).isNull());
}

// On a title bar (16 pixels) and in a task list (32) the program's picture
// must read as a meter. Drawn as hairlines (an arc, a pointer and a hub) it
// blurred into a question mark at those sizes; a face filled in light stays
// a meter. Each size is drawn for itself, not scaled from a large picture.
TEST(ProgramIcon, ReadsAsAMeterOnTitleBarsAndInTaskLists)
{
    for (const int edge : {16, 32}) {
        SCOPED_TRACE(edge);
        EXPECT_TRUE(ProgramIcon().availableSizes().contains(QSize(edge, edge)));
        const QImage picture =
            ProgramIcon().pixmap(QSize(edge, edge), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(edge, edge));
        int light = 0;
        for (int y = 0; y < edge; ++y)
            for (int x = 0; x < edge; ++x) {
                const QRgb pixel = picture.pixel(x, y);
                light += qAlpha(pixel) > 200 && qGray(pixel) > 200 ? 1 : 0;
            }
        EXPECT_GE(light * 6, edge * edge) << "the light face is " << light << " of " << edge * edge << " pixels";
    }
}

// A dialog is at least as wide as its title on a title bar needs: a message
// box with a short text, a fixed-size dialog, and one shown again with a
// longer title.
TEST_F(ApplicationTest, DialogsAreWideEnoughForTheirTitles)
{
    Application application(DefaultApplicationParts());
    const QString longTitle = QStringLiteral("Синхронизация времени");
    const int needed = TWindowTitleRoom::NeededWidth(longTitle);
    {
        QMessageBox box(QMessageBox::Information, longTitle, QStringLiteral("?"), QMessageBox::Ok);
        box.show();
        EXPECT_GE(box.width(), needed);
    }
    {
        QDialog fixed;
        auto *layout = new QVBoxLayout(&fixed);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new QPushButton(QStringLiteral("Ок"), &fixed));
        fixed.setWindowTitle(QStringLiteral("Ок"));
        fixed.show();
        const int narrow = fixed.width();
        EXPECT_LT(narrow, needed);
        fixed.hide();
        fixed.setWindowTitle(longTitle);
        fixed.show();
        EXPECT_GE(fixed.width(), needed);
    }
    TSynkTimeForm sync;
    sync.show();
    EXPECT_GE(sync.width(), TWindowTitleRoom::NeededWidth(sync.windowTitle()));
    sync.hide();
}

namespace {

std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Settings the user's start cannot keep: the start says so once, naming the
// file and why, in a message and in the log, and a later change that is not
// kept either says nothing more; the user's file keeps every byte, and reads
// still take it.
TEST_F(ApplicationTest, SettingsThatCannotBeKeptAreToldOnceAndTheFileKept)
{
    const std::string userFile = "[General]\nMAX_FIND_COM_ADDRESS=17\n";
    for (const SettingsObstacle what : kSettingsObstacles) {
        SCOPED_TRACE(ObstacleName(what));
        const TempSettings own;
        const UnkeptSettings unkept(own.Directory(), what, userFile);
        if (!unkept.Unavailable.empty())
            SKIP_FOR_MISSING(unkept.Unavailable);
        ASSERT_EQ(::setenv("KESTRUNE_SETTINGS", unkept.Path.c_str(), 1), 0);
        const std::string told = "Файл настроек " + unkept.Path + " не может быть изменён (" + unkept.Reason + ")";
        ScriptedUiServices ui;
        {
            const AsUnprivilegedUser user;
            Application application(ProgramParts());
            // The program installs its own services; the test's answer instead.
            ScopedUiServices scripted(ui);
            // The start writes defaults of its own (the parity modes of
            // the search), so even a full disk is found at once.
            application.Show();
            EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u) << "the start tells";
            EXPECT_EQ(GetMaxFindComAddress(), 17);
            Settings::MaxFindComAddress.Write(20);
            Settings::ChartLine3D.Write(true);
            EXPECT_EQ(GetMaxFindComAddress(), 17) << "a change that was not kept";
        }
        const auto shown = ui.ArgumentsOf("ShowMessageBox");
        ASSERT_EQ(shown.size(), 1u) << "told once";
        EXPECT_NE(shown[0].find(told), std::string::npos) << shown[0];
        EXPECT_NE(FileText(LogFilePath()).find(told), std::string::npos) << FileText(LogFilePath());
        EXPECT_EQ(FileText(unkept.Path), userFile);
    }
}
