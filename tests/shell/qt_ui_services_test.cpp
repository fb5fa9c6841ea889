#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "common/class_thread.h"
#include "common/ui_services.h"
#include "shell/cancel_form.h"
#include "shell/glyph_status_pane.h"
#include "shell/input_parameters_dialog.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/mdi_image_list.h"
#include "shell/qt_ui_services.h"
#include "shell/ui_thread_call.h"
#include "support/event_waits.h"
#include "support/temp_settings.h"

namespace {

using namespace std::chrono_literals;

// The services with message boxes answered by the test instead of a person.
class AnsweredQtUiServices : public QtUiServices
{
public:
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::vector<std::string> boxes; // "<caption>: <text>"

protected:
    QMessageBox::StandardButton ExecMessageBox(QMessageBox &box) override
    {
        boxes.push_back(box.windowTitle().toStdString() + ": " + box.text().toStdString());
        return answer;
    }
};

class DeviceWindowStandIn : public MdiChildWindow
{
public:
    explicit DeviceWindowStandIn(TMDIFrame &window) : window_(window) {}
    int WMAddDeviceNode(int deviceIndex) override
    {
        added.push_back(deviceIndex);
        captions.push_back(window_.MainGlyphStatus->Caption().toStdString());
        return 1;
    }
    void WMDeleteCurrentDevice() override { ++deleted; }
    std::vector<int> added;
    std::vector<std::string> captions; // the status caption as each notice arrived
    int deleted = 0;

private:
    TMDIFrame &window_;
};

class QtUiServicesTest : public TempSettingsTest
{
protected:
    QtUiServicesTest()
    {
        window.SetChildFactory(MdiChildTag::DeviceWindow, [this] { return device = new DeviceWindowStandIn(window); });
        services.Attach(&window, &cancelForm, &dialog);
        window.show();
    }

    AnsweredQtUiServices services;
    UiServices *previous = SetCurrentUiServices(&services);
    TMDIFrame window;
    TCancelForm cancelForm;
    TfmTInputParameters dialog{&window};
    DeviceWindowStandIn *device = nullptr;

    ~QtUiServicesTest() override
    {
        cancelForm.hide();
        SetCurrentUiServices(previous);
    }
};

// A child window with a field the user types in.
class FieldChild : public MdiChildWindow
{
public:
    FieldChild() : field(new QLineEdit(this)) { (new QVBoxLayout(this))->addWidget(field); }
    QLineEdit *field;
};

// The shape of a device search: a worker that reports progress and found
// devices while the user-interface thread waits with the main window disabled.
struct SearchWorker
{
    QtUiServices *services = nullptr;
    std::vector<int> answers;
};

int SearchOnce(void *user, std::atomic<uint8_t> *stopFlag)
{
    auto &worker = *static_cast<SearchWorker *>(user);
    if (stopFlag->load() != 0)
        return 0;
    UiCallStopScope scope(stopFlag);
    worker.services->SetMainStatusText("Поиск COM1 9600 1-8-Even-1");
    worker.answers.push_back(worker.services->NotifyDeviceFound(3));
    worker.services->ShowMainErrorStatus("Нет ответа"); // queued, yet before the next waited call
    worker.answers.push_back(worker.services->NotifyDeviceFound(4));
    worker.services->ShowExceptionMessage("Ошибка в рабочем потоке");
    *stopFlag = 1;
    return 1;
}

} // namespace

TEST_F(QtUiServicesTest, SearchFromAWorkerReachesTheWindowsWhileTheMainWindowIsDisabled)
{
    ASSERT_NE(device, nullptr);
    services.SetMainBusy(true, std::nullopt);
    services.DisableMainWindow(true);
    services.ShowCancelForm(true);
    EXPECT_FALSE(window.isEnabled());
    ASSERT_TRUE(cancelForm.isVisible());
    EXPECT_TRUE(cancelForm.isEnabled()) << "the cancel form must stay usable";
    EXPECT_TRUE(cancelForm.LMDButton1->isEnabled());
    EXPECT_EQ(window.MainGlyphStatus->Caption(), "Ждите...");
    // The busy animation's next frame would replace the error picture at any
    // moment; without its ticks the picture checked below is the status's.
    window.BusyTimer->stop();

    SearchWorker state;
    state.services = &services;
    zvkTClassThread search;
    search.Callback = &SearchOnce;
    search.UserData = &state;
    ASSERT_TRUE(search.Start());
    ASSERT_TRUE(PumpEventsUntil([&] { return !search.IsRunning(); }));
    search.Stop(1000);

    EXPECT_EQ(device->added, (std::vector<int>{3, 4}));
    EXPECT_EQ(device->captions, (std::vector<std::string>{"Поиск COM1 9600 1-8-Even-1", "Нет ответа"}));
    EXPECT_EQ(state.answers, (std::vector<int>{1, 1}));
    ASSERT_TRUE(PumpEventsUntil([&] { return services.boxes.size() == 1; }));
    EXPECT_EQ(services.boxes, std::vector<std::string>{"Ошибка: Ошибка в рабочем потоке"});
    EXPECT_EQ(window.MainGlyphStatus->Caption(), "Нет ответа");
    EXPECT_EQ(window.MainGlyphStatus->ImageIndex(), MdiImageList::kError);

    services.SetMainBusy(false, std::nullopt);
    services.DisableMainWindow(false);
    services.ShowMainReadyStatus(true, std::nullopt);
    services.ShowCancelForm(false);
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(cancelForm.isVisible());
    EXPECT_EQ(window.MainGlyphStatus->Caption(), "Готов");
}

TEST_F(QtUiServicesTest, StopPressedCountsOnlyUntilTheFormIsShownAgain)
{
    services.DisableMainWindow(true);
    services.ShowCancelForm(true);
    EXPECT_FALSE(services.IsCancelPressed());
    QTest::mouseClick(cancelForm.LMDButton1, Qt::LeftButton);
    EXPECT_TRUE(services.IsCancelPressed());
    services.ShowCancelForm(false);
    services.ShowCancelForm(true);
    EXPECT_FALSE(services.IsCancelPressed()) << "a press belongs to the operation it stopped";
    QTest::mouseClick(cancelForm.LMDButton1, Qt::LeftButton);
    services.ShowCancelForm(true); // shown again while still visible
    EXPECT_FALSE(services.IsCancelPressed());
    services.ShowCancelForm(false);
    services.DisableMainWindow(false);
}

TEST_F(QtUiServicesTest, RemovalOfTheCurrentDeviceGoesToTheDeviceWindow)
{
    DeleteCurrentDeviceNode();
    EXPECT_EQ(device->deleted, 1);
}

TEST_F(QtUiServicesTest, MessageBoxButtonsAndAnswers)
{
    struct Case
    {
        MessageBoxButtons buttons;
        QMessageBox::StandardButton pressed;
        MessageBoxResult result;
    };
    const Case cases[] = {
        {MessageBoxButtons::Ok, QMessageBox::Ok, MessageBoxResult::Ok},
        {MessageBoxButtons::YesNo, QMessageBox::Yes, MessageBoxResult::Yes},
        {MessageBoxButtons::YesNo, QMessageBox::No, MessageBoxResult::No},
        {MessageBoxButtons::OkCancel, QMessageBox::NoButton, MessageBoxResult::Cancel},
        {MessageBoxButtons::Ok, QMessageBox::NoButton, MessageBoxResult::Ok},
    };
    for (const Case &c : cases) {
        services.answer = c.pressed;
        EXPECT_EQ(ShowMessageBox("Стереть журнал?", kCaptionWarning, c.buttons), c.result);
    }
    EXPECT_EQ(services.boxes.back(), "Внимание: Стереть журнал?");
}

// A long operation closes the main window to the user and opens it again:
// the child the user worked in stays in front with its field focused, not
// the first child that can take the focus (an open manual-send window came
// to the front over the tree with the search's results).
TEST_F(QtUiServicesTest, AfterALongOperationTheWindowTheUserWorkedInStaysInFront)
{
    FieldChild *send = nullptr;
    FieldChild *chart = nullptr;
    window.SetChildFactory(MdiChildTag::ManualSendWindow, [&] { return send = new FieldChild(); });
    window.SetChildFactory(MdiChildTag::ProfileChartWindow, [&] { return chart = new FieldChild(); });
    window.activateWindow();
    ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == &window; }));
    window.OpenOrActivateChild(MdiChildTag::ManualSendWindow, true);
    window.OpenOrActivateChild(MdiChildTag::ProfileChartWindow, true);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(chart, nullptr);

    for (FieldChild *worked : {chart, send, chart}) {
        SCOPED_TRACE(worked == chart ? "in the chart" : "in the manual send");
        window.OpenOrActivateChild(worked == chart ? MdiChildTag::ProfileChartWindow : MdiChildTag::ManualSendWindow,
                                   true);
        worked->field->setFocus();
        ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::focusWidget() == worked->field; }));

        services.SetMainBusy(true, std::nullopt);
        services.DisableMainWindow(true);
        services.ShowCancelForm(true);
        ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == &cancelForm; }));
        services.SetMainBusy(false, std::nullopt);
        services.DisableMainWindow(false);
        services.ShowCancelForm(false);
        window.activateWindow(); // what the window system does as the cancel form goes
        ASSERT_TRUE(PumpEventsUntil([&] { return QApplication::activeWindow() == &window; }));
        PumpEventsFor(50ms);

        EXPECT_EQ(window.GetActiveMDIChild(), worked);
        EXPECT_EQ(window.MdiArea()->subWindowList(QMdiArea::StackingOrder).last()->widget(), worked)
            << "in front of the other children";
        EXPECT_EQ(QApplication::focusWidget(), worked->field);
    }
}

// The save dialog shows a name whose bytes are not UTF-8 with U+FFFD in their
// place. Taken as shown, a save went to a new file of other bytes beside the
// one the user picked, and said it had saved.
TEST_F(QtUiServicesTest, ASaveNameThatIsNotUtf8IsRefusedNotWrittenElsewhere)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(settings.Directory()) / "saves";
    const fs::path odd = folder / "\xff\xfe-table.bin"; // a name made elsewhere in another encoding
    const fs::path oddFolder = folder / "\xc0\xe1\xee\xf0";
    const fs::path replaced = folder / "\uFFFD.bin"; // a name that really holds U+FFFD
    fs::create_directories(oddFolder);
    for (const fs::path &file : {odd, replaced})
        std::ofstream(file) << "old contents";

    struct Case
    {
        const char *name;
        fs::path picked;
        bool taken;
    };
    const Case cases[] = {
        {"a file whose name is not UTF-8", odd, false},
        {"a new file in a folder whose name is not UTF-8", oddFolder / "new.bin", false},
        {"a new file named in Cyrillic", folder / "Таблица.bin", true},
        {"an existing file whose name holds U+FFFD", replaced, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        services.boxes.clear();
        bool driven = false;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            auto *typed = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (typed == nullptr) {
                if (modal != nullptr)
                    modal->close(); // not the dialog this test knows: the test fails, it does not hang
                return;
            }
            driven = true;
            const QString shown = QFile::decodeName(QByteArray::fromStdString(c.picked.string()));
            // As the user's click or typing leaves it: the dialog cannot go
            // into a folder by the name it shows for one that is not UTF-8.
            typed->setText(shown);
            // Replacing an existing file asks first; the user says yes.
            QTimer::singleShot(0, [] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                    box->button(QMessageBox::Yes)->click();
            });
            QDialog *asked = dialog; // what the dialog's buttons call
            asked->accept();
            if (asked->isVisible()) // the dialog would not take the name
                asked->done(QDialog::Rejected);
        });
        const std::optional<std::string> chosen = services.ChooseSaveFile("Сохранить", "Все файлы (*)", "bin");
        ASSERT_TRUE(driven) << "the dialog was not modal";
        if (c.taken) {
            EXPECT_EQ(chosen, std::optional<std::string>(c.picked.string()));
            EXPECT_TRUE(services.boxes.empty());
        } else {
            EXPECT_EQ(chosen, std::nullopt) << "the bytes given back name another file: " << chosen.value_or("");
            ASSERT_EQ(services.boxes.size(), 1u);
            EXPECT_NE(services.boxes.front().find("не в кодировке UTF-8"), std::string::npos) << services.boxes.front();
        }
    }
    fs::remove_all(folder); // the toolkit cannot remove names that are not UTF-8
}
