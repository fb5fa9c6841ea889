// The common RV7702 frame inside the program's device window: a device that
// the menu's search found is chosen in the tree, its data are read in a
// loop, and choosing another node stops the loop.

#include "common/settings_keys.h"
#include "description/visual_types.h"
#include "devsim/model_registers.h"
#include "devices/core/device_manager.h"
#include "frames/widgets/check_tree.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/kx/kx_model_frame.h"
#include "frames/data/device_data_form.h"
#include "frames/frame_parts.h"
#include "frames/kx/kx4136_frame.h"
#include "frames/rv7702/options_sub_page.h"
#include "frames/pages/relocation_table_form.h"
#include "frames/pages/set_time_frame.h"
#include "frames/pages/set_tu_form.h"
#include "frames/pages/setting_frame.h"
#include "frames/widgets/string_grid.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_parts.h"
#include "shell/glyph_status_pane.h"
#include "shell/main_window.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/program_search.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QMenu>
#include <QMenuBar>
#include <QCheckBox>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>
#include <string>

using namespace std::chrono_literals;

namespace {

class DeviceWindowFrameTest : public TempSettingsTest
{
protected:
    DeviceWindowFrameTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
    }
    ~DeviceWindowFrameTest() override
    {
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
    }
    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();

    // Starts the program as it ships and searches COM1 over addresses 1 to
    // count at 115200 bit/s from the menu; gives the device window and the
    // port's node with the devices found under it.
    void StartAndSearchCom1(SimulatedComPort &com1, int count, std::unique_ptr<Application> &application,
                            TDeviceForm *&window, QTreeWidgetItem *&port)
    {
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(count);
        GlobalDeviceManager.SetSearchSpeeds({115200});

        application = std::make_unique<Application>(ProgramParts());
        ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(*application, window, port, com1.Line(), count));
    }
};

TEST_F(DeviceWindowFrameTest, FoundDeviceIsReadInItsFrame)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}};
    com1.Device().SetRegister(512, 2199);
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(1);
    GlobalDeviceManager.SetSearchSpeeds({115200});

    ApplicationParts parts = DefaultApplicationParts();
    AddDeviceWindowParts(parts);
    AddLiveDataFrames(parts);
    Application application(std::move(parts));
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(application, window, port, com1.Line(), 1));
    TMDIFrame &main = application.MainWindow();
    QTreeWidget *tree = window->DeviceTreeView;

    tree->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] {
        return window->FrontFrame() && window->FrontFrame()->objectName() == "Common7702DeviceFrame1";
    }));
    auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->FrontFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(CurrentDevice, 0);
    EXPECT_EQ(frame->DeviceIndex(), 0);
    EXPECT_FALSE(frame->DataDirector.AllTypes.empty()) << "the frame offers the device's types";

    std::string name;
    GetVisualTypeName(4, name);
    for (QTreeWidgetItemIterator it(frame->DataSelectionCheckTree); *it; ++it)
        if ((*it)->text(0).toStdString() == name)
            TCheckTree::SetState(*it, TCheckTree::kChecked);
    frame->ReadDataLoopButton->click();
    ASSERT_TRUE(frame->DataDirector.IsReading());
    ASSERT_TRUE(PumpEventsUntil([&] { return frame->DeviceDataGrid->Cell(1, 1) == "219.9"; }))
        << frame->DeviceDataGrid->Cell(1, 1);
    SaveWindowPng(main, "device_window_rv7702_frame");

    // Choosing another node stops every frame's reading first.
    tree->setCurrentItem(port);
    PumpEventsFor(50ms);
    EXPECT_FALSE(frame->DataDirector.IsReading());
    EXPECT_FALSE(frame->DataDirector.IsWorkerAlive());
}

// The program's own registration: each module KX4105, KX4107, KX4109,
// KX4123 and KX4136 opens its own frame (the KX41xx model frames on their
// model page), never the meter's frame; every other code shows the common
// frame.
TEST_F(DeviceWindowFrameTest, ModulesShowTheirOwnFramesMetersTheCommonFrame)
{
    constexpr const char *common = "Common7702DeviceFrame1";
    struct Listed
    {
        std::uint16_t code;
        const char *frame;
    };
    const Listed listed[] = {{5, common},          {4105, "kx4105Frame1"}, {4107, "KX4107Frame1"}, {33, common},
                             {4109, "KX4109Frame1"}, {4123, "KX4123Frame1"}, {18, common},           {4136, "kx4136Frame1"}};
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200},
                           {.Address = 3, .DeviceCode = 4107, .Firmware = 3, .Baud = 115200},
                           {.Address = 4, .DeviceCode = 33, .Firmware = 12, .Baud = 115200},
                           {.Address = 5, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200},
                           {.Address = 6, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                           {.Address = 7, .DeviceCode = 18, .Firmware = 12, .Baud = 115200},
                           {.Address = 8, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200}}};
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndSearchCom1(com1, static_cast<int>(std::size(listed)), application, window, port));
    ASSERT_NE(window->Frame("Common7702DeviceFrame1"), nullptr);
    QTreeWidget *tree = window->DeviceTreeView;

    // In the order found: a meter, then a module, so the module's node
    // follows a node whose frame was in front.
    for (int node = 0; node < port->childCount(); ++node) {
        const int index = DeviceTreeFiller.GetDeviceIndex(port->child(node));
        ASSERT_GE(index, 0);
        const std::uint64_t code = GlobalDeviceManager.GetDevice(index)->GetDeviceCode();
        const auto entry = std::find_if(std::begin(listed), std::end(listed),
                                        [code](const Listed &l) { return l.code == code; });
        ASSERT_NE(entry, std::end(listed)) << code;
        tree->setCurrentItem(port->child(node));
        // The device window binds the node's device, then shows its frame.
        ASSERT_TRUE(PumpEventsUntil([&] { return CurrentDevice == index; })) << "code " << code;
        PumpEventsFor(50ms);
        ASSERT_NE(window->Frame(entry->frame), nullptr) << entry->frame;
        EXPECT_EQ(window->FrontFrame(), window->Frame(entry->frame)) << "code " << code;
        if (auto *model = qobject_cast<TKXModelFrame *>(window->FrontFrame())) {
            EXPECT_EQ(model->DeviceIndex(), index) << "code " << code;
            EXPECT_EQ(model->DevicePageControl->currentWidget(), model->InputTabSheet) << "code " << code;
        }
    }
}

// A failed read of the data page stays in the status line after the read;
// it names no device, so it goes once another device is shown, of the same
// frame or another, and not before, nor over a text shown after it.
TEST_F(DeviceWindowFrameTest, ADataReadsFailureGoesWhenAnotherDeviceIsShown)
{
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 3, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}}};
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndSearchCom1(com1, 3, application, window, port));
    const TMDIFrame &main = application->MainWindow();
    QTreeWidget *tree = window->DeviceTreeView;
    const auto status = [&] { return main.MainGlyphStatus->Caption().toStdString(); };
    const auto show = [&](QTreeWidgetItem *node) {
        tree->setCurrentItem(node);
        const int index = DeviceTreeFiller.GetDeviceIndex(node);
        EXPECT_TRUE(PumpEventsUntil([&] { return index < 0 || CurrentDevice == index; }));
        PumpEventsFor(50ms);
    };
    const auto nodeOf = [&](int address) {
        for (int node = 0; node < port->childCount(); ++node)
            if (GlobalDeviceManager.GetDevice(DeviceTreeFiller.GetDeviceIndex(port->child(node)))->GetAddress() ==
                static_cast<std::uint64_t>(address))
                return port->child(node);
        ADD_FAILURE() << "no node of address " << address;
        return port;
    };
    const std::string otherText = "Ошибка чтения журнала";
    struct Case
    {
        const char *name;
        std::function<void()> then;
        std::optional<std::string> status; // none: the failure as it was shown
    };
    const Case cases[] = {
        {"the port's node, then the same meter",
         [&] {
             show(port);
             show(nodeOf(1));
         },
         std::nullopt},
        {"another meter", [&] { show(nodeOf(2)); }, kReadyDefaultText},
        {"a module", [&] { show(nodeOf(3)); }, kReadyDefaultText},
        {"another text since, then a module",
         [&] {
             ShowMainErrorStatus(otherText);
             show(nodeOf(3));
         },
         otherText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        show(nodeOf(1));
        auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->FrontFrame());
        ASSERT_NE(frame, nullptr);
        com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
        frame->GetDataToolButton->click();
        com1.Device(0).ClearFaults();
        PumpEventsFor(50ms);
        const std::string failed = status();
        ASSERT_TRUE(failed.starts_with(kReadErrorStatusText)) << failed;
        c.then();
        EXPECT_EQ(status(), c.status.value_or(failed));
    }
}

// The shipped program's common frame carries the setpoint page and the time
// sub-page, each prepared for the device when it comes forward, and the TU
// window that the frame opens exists for the program's lifetime.
TEST_F(DeviceWindowFrameTest, ConfigurationPagesJoinTheCommonFrame)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}};
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndSearchCom1(com1, 1, application, window, port));
    EXPECT_NE(GlobalSetTUForm(), nullptr);
    window->DeviceTreeView->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] { return CurrentDevice == 0; }));
    PumpEventsFor(50ms);
    auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->Frame("Common7702DeviceFrame1"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->ToolButton3->isEnabled());

    auto *settings = frame->findChild<TSettingFrame *>(QStringLiteral("SettingFrame1"));
    ASSERT_NE(settings, nullptr);
    const int settingsPage = frame->DevicePageControl->indexOf(settings);
    ASSERT_GE(settingsPage, 0);
    EXPECT_EQ(frame->DevicePageControl->tabText(settingsPage), QStringLiteral("Уставки"));
    frame->DevicePageControl->setCurrentIndex(settingsPage);
    EXPECT_EQ(settings->SettingTabControl->count(), 16) << "the page was prepared for the device";

    auto *time = frame->findChild<TfrmTSetTimeFrame *>(QStringLiteral("frmTSetTimeFrame1"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(frame->OptionTabControl->tabText(frame->OptionTabControl->indexOf(time)), QStringLiteral("Время"));
    time->ReadTimeToolButton->setEnabled(false);
    frame->DevicePageControl->setCurrentWidget(frame->OptionTabSheet);
    frame->OptionTabControl->setCurrentWidget(time);
    EXPECT_TRUE(time->ReadTimeToolButton->isEnabled()) << "the time page was activated for the device";
    EXPECT_TRUE(time->DayLighteEnableCheckBox->isEnabled());
}

// Message boxes are scripted; the device window still removes a lost
// device's node.
class DeviceWindowUi : public ScriptedUiServices
{
public:
    explicit DeviceWindowUi(TDeviceForm &window) : window_(window) {}
    void DeleteCurrentDeviceNode() override
    {
        ScriptedUiServices::DeleteCurrentDeviceNode();
        window_.WMDeleteCurrentDevice();
    }

private:
    TDeviceForm &window_;
};

// The "Опции" sub-page of the shipped frame: a refused address change
// leaves the device listed under its old address, a device that no longer
// answers leaves the tree, and "Запуск" opens the relocation table window.
TEST_F(DeviceWindowFrameTest, OptionsSubPageCommandsInTheDeviceWindow)
{
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}};
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndSearchCom1(com1, 2, application, window, port));
    DeviceWindowUi ui(*window);
    ScopedUiServices installUi(ui);
    QTreeWidget *tree = window->DeviceTreeView;
    auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->Frame("Common7702DeviceFrame1"));
    ASSERT_NE(frame, nullptr);
    auto *page = frame->findChild<TOptionsSubPage *>(QStringLiteral("OptionSubTabSheet"));
    ASSERT_NE(page, nullptr);
    auto openOptions = [&](int node) {
        tree->setCurrentItem(port->child(node));
        ASSERT_TRUE(PumpEventsUntil([&] { return window->FrontFrame() == frame; }));
        frame->DevicePageControl->setCurrentWidget(frame->OptionTabSheet);
        frame->OptionTabControl->setCurrentWidget(page);
        PumpEventsFor(20ms);
    };

    // Refused: the device answers again at its old address and stays listed.
    ASSERT_NO_FATAL_FAILURE(openOptions(0));
    const int first = CurrentDevice;
    const QString firstText = port->child(0)->text(0);
    EXPECT_EQ(page->DeviceAddressCalcEdit->Value(), 1) << "the page was loaded for the device";
    com1.Device(0).InjectFault(devsim::Fault{devsim::FaultKind::Exception, 4, {}, 1});
    page->DeviceAddressCalcEdit->SetValue(9);
    page->SetAddressButton->click();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"), std::vector<std::string>{"Ошибка: Адрес не установлен"});
    ASSERT_EQ(port->childCount(), 2);
    EXPECT_EQ(port->child(0)->text(0), firstText);
    EXPECT_EQ(GlobalDeviceManager.GetDevice(first)->GetAddress(), 1u);
    EXPECT_EQ(page->DeviceAddressCalcEdit->Value(), 1);

    // Taken: the node's text follows the new address.
    com1.Device(0).ClearFaults();
    ui.ClearCalls();
    page->DeviceAddressCalcEdit->SetValue(9);
    page->SetAddressButton->click();
    EXPECT_TRUE(ui.ArgumentsOf("ShowMessageBox").empty());
    EXPECT_EQ(com1.Device(0).Address(), 9);
    EXPECT_NE(port->child(0)->text(0), firstText);
    EXPECT_TRUE(port->child(0)->text(0).endsWith(QStringLiteral("9"))) << port->child(0)->text(0).toStdString();

    // "Запуск" opens the relocation table window for the device.
    QWidget *opened = nullptr;
    QTimer::singleShot(100ms, [&] {
        opened = QApplication::activeModalWidget();
        if (opened)
            opened->close();
    });
    page->RelocatedTableButton->click();
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(opened, GlobalRelocationTableForm());

    SaveWindowPng(application->MainWindow(), "device_window_rv7702_options");

    // Lost: the second device stops answering; its node and the device go.
    ASSERT_NO_FATAL_FAILURE(openOptions(1));
    ui.ClearCalls();
    com1.Device(1).InjectFault(devsim::Fault{devsim::FaultKind::Silence});
    page->DeviceAddressCalcEdit->SetValue(12);
    page->SetAddressButton->click();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Ошибка: Адрес не установлен", "Ошибка: Устройство не найдено"}));
    EXPECT_EQ(port->childCount(), 1);
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 1);
}

// What the main window shows on the screen (its backing store) at a
// widget's place.
QImage OnScreen(const TMDIFrame &main, const QWidget &widget)
{
    const QRect rect(widget.mapTo(&main, QPoint(0, 0)), widget.size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(main.winId(), rect.x(), rect.y(), rect.width(), rect.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Choosing "Данные" in the menu "Файл" while a device's frame is in front:
// the main window shows the data window where its controls are, so a
// click lands where the user sees it.
TEST_F(DeviceWindowFrameTest, DataWindowIsDrawnWhereItIsOpened)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}};
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndSearchCom1(com1, 1, application, window, port));
    TMDIFrame &main = application->MainWindow();
    window->DeviceTreeView->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] { return window->FrontFrame() != nullptr; }));
    PumpEventsFor(100ms);

    // The user opens "Файл" in the menu bar and clicks "Данные".
    QTest::mouseClick(main.MainMenu1, Qt::LeftButton, {},
                      main.MainMenu1->actionGeometry(main.FileMenu->menuAction()).center());
    ASSERT_TRUE(PumpEventsUntil([&] { return main.FileMenu->isVisible(); }));
    PumpEventsFor(50ms);
    QTest::mouseClick(main.FileMenu, Qt::LeftButton, {},
                      main.FileMenu->actionGeometry(main.DeviceDataMenuItem).center());
    auto *data = qobject_cast<TDeviceDataForm *>(main.GetActiveMDIChild());
    ASSERT_NE(data, nullptr);

    // A repaint takes a few milliseconds; the screen is read before anything
    // else draws the controls, since drawing them off screen would wake the
    // main window's painting.
    PumpEventsFor(1s);
    const std::vector<QWidget *> controls = {data->GetDataToolButton, data->DeviceListCheckTree};
    std::vector<QImage> shown;
    for (QWidget *control : controls)
        shown.push_back(OnScreen(main, *control));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QImage drawn = controls[i]->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown[i].size(), drawn.size()) << controls[i]->objectName().toStdString();
        EXPECT_TRUE(shown[i] == drawn) << controls[i]->objectName().toStdString()
                                       << ": the screen shows something else where the control is";
    }
    SaveWindowPng(main, "data_window_opened");
}

} // namespace

// The KX4136 frame of the shipped program: chosen in the tree it shows its
// options for the device, polls the sensors on its data page, and choosing
// another node stops the polling.
TEST_F(DeviceWindowFrameTest, Kx4136FramePollsUntilAnotherNodeIsChosen)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200}}};
    devsim::PresetModuleRegisters(com1.Device(), 4136);
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartAndSearchCom1(com1, 1, application, window, port));
    auto *frame = qobject_cast<Tkx4136Frame *>(window->Frame("kx4136Frame1"));
    ASSERT_NE(frame, nullptr);
    window->DeviceTreeView->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] { return window->FrontFrame() == frame; }));
    PumpEventsFor(50ms);
    EXPECT_EQ(frame->DevicePageControl->currentWidget(), frame->OptionPage);
    EXPECT_EQ(frame->SpeedComboBox->currentText(), QStringLiteral("115200")) << "the options were loaded";

    frame->DevicePageControl->setCurrentWidget(frame->DataTabSheet);
    frame->ReadDataToolButton->click();
    ASSERT_TRUE(frame->IsPolling());
    ASSERT_TRUE(PumpEventsUntil([&] { return frame->DataGrid->Cell(1, 2) == "-7.0000"; }));
    SaveWindowPng(application->MainWindow(), "device_window_kx4136_frame");

    window->DeviceTreeView->setCurrentItem(port);
    PumpEventsFor(50ms);
    EXPECT_FALSE(frame->IsPolling());
    EXPECT_FALSE(frame->IsPollerAlive());
}
