// A COM rescan in the shipped program while something still holds a port or
// a device: an open broadcast dialog, the data window's loop, the KX4136
// poller. Nothing may go on with a connection the rescan deleted (the
// sanitizer build sees any such use), and a rescan that cannot go ahead
// says why.

#include "common/settings_keys.h"
#include "devices/core/device_manager.h"
#include "devsim/model_registers.h"
#include "frames/broadcast/broadcast_line.h"
#include "frames/data/device_data_form.h"
#include "frames/frame_parts.h"
#include "frames/kx/kx4136_frame.h"
#include "frames/broadcast/set_circular_address_form.h"
#include "frames/widgets/string_grid.h"
#include "frames/broadcast/synk_time_form.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_commands.h"
#include "shell/main_window.h"
#include "support/event_waits.h"
#include "support/program_search.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <QToolButton>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// An RV7702-A at address 1 and a KX4136 at address 2 on COM1, found by the
// menu's search; message boxes and the cancel form are scripted.
class PortRescanTest : public TempSettingsTest
{
protected:
    PortRescanTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        devsim::PresetModuleRegisters(com1.Device(1), 4136);
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(2);
        GlobalDeviceManager.SetSearchSpeeds({115200});
        application = std::make_unique<Application>(ProgramParts());
    }
    ~PortRescanTest() override
    {
        installUi.reset();
        application.reset();
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
    }

    void StartAndSearch()
    {
        ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(*application, window, port, com1.Line(), 2));
        installUi = std::make_unique<ScopedUiServices>(ui);
        // A reader that stays alive keeps the rescan waiting this long.
        window->PortUsersWaitMs = 300;
    }
    void Select(QTreeWidgetItem *node)
    {
        window->DeviceTreeView->setCurrentItem(node);
        PumpEventsFor(30ms);
    }
    std::vector<std::string> Messages() const { return ui.ArgumentsOf("ShowMessageBox"); }

    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200}}};
    std::unique_ptr<Application> application;
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ScriptedUiServices ui;
    std::unique_ptr<ScopedUiServices> installUi;
};

const std::string kPortsInUse = std::string("Сообщение: ") + kPortsInUseText;

// Both broadcast dialogs are open on COM1 when the ports are scanned anew:
// they let the old port go and close; "Ok" then says there is no
// connection and nothing reaches the line.
TEST_F(PortRescanTest, BroadcastDialogsLetTheirPortGo)
{
    ASSERT_NO_FATAL_FAILURE(StartAndSearch());
    TSynkTimeForm *sync = GlobalSynkTimeForm();
    TfmSetCircularAddress *address = GlobalSetCircularAddressForm();
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(address, nullptr);
    Select(port);
    window->SyncTimeActionExecute();
    window->SinkAddressClick();
    ASSERT_TRUE(sync->isVisible());
    ASSERT_TRUE(address->isVisible());

    window->RescanComPortsMenuClick();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    ASSERT_GE(ComManager.Count(), 1) << "COM1 is found again";
    EXPECT_FALSE(sync->isVisible());
    EXPECT_FALSE(address->isVisible());

    com1.Device(0).ClearReceived();
    com1.Device(1).ClearReceived();
    address->OkButton->click();
    EXPECT_EQ(address->LastResult(), BroadcastResult::NoConnection);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Не найдено соединение"}));
    PumpEventsFor(300ms);
    EXPECT_TRUE(com1.Device(0).ReceivedPdus().empty());
    EXPECT_TRUE(com1.Device(1).ReceivedPdus().empty());
    EXPECT_FALSE(ui.IsMainWindowDisabled());
}

// The data window's loop reads copies of the devices on COM1: the rescan
// waits for it, then refuses and says so, and the loop reads on. Stopped,
// the rescan goes ahead.
TEST_F(PortRescanTest, RescanRefusedWhileTheDataWindowLoopReads)
{
    ASSERT_NO_FATAL_FAILURE(StartAndSearch());
    auto *form = dynamic_cast<TDeviceDataForm *>(
        application->MainWindow().OpenOrActivateChild(MdiChildTag::DataWindow, true));
    ASSERT_NE(form, nullptr);
    PumpEventsFor(50ms);
    form->ReadDataLoopExecute();
    ASSERT_TRUE(TypesDirector->IsReading());
    zvkTConnection *const before = ComManager.GetConnection(0);
    const int devices = GlobalDeviceManager.GetCount();
    const std::size_t requests = com1.Device(0).RequestCount();

    window->RescanComPortsMenuClick();
    EXPECT_EQ(Messages(), (std::vector<std::string>{kPortsInUse}));
    EXPECT_EQ(ComManager.GetConnection(0), before);
    EXPECT_EQ(GlobalDeviceManager.GetCount(), devices);
    EXPECT_FALSE(ui.IsMainWindowDisabled());
    EXPECT_TRUE(TypesDirector->IsReading());
    EXPECT_TRUE(PumpEventsUntil([&] { return com1.Device(0).RequestCount() > requests + 2; }))
        << "the loop goes on reading its port";

    form->ReadDataLoopExecute();
    ASSERT_FALSE(TypesDirector->IsReading());
    ASSERT_FALSE(TypesDirector->IsWorkerAlive());
    ui.ClearCalls();
    window->RescanComPortsMenuClick();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 0) << "the rescan drops the devices of the old ports";
}

// The KX4136 frame polls when the rescan comes: the frame is stopped first,
// its poller ends, and only then are the port and the devices deleted.
TEST_F(PortRescanTest, RescanStopsTheKx4136PollerFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartAndSearch());
    auto *frame = qobject_cast<Tkx4136Frame *>(window->Frame("kx4136Frame1"));
    ASSERT_NE(frame, nullptr);
    Select(port->child(1));
    ASSERT_TRUE(PumpEventsUntil([&] { return window->FrontFrame() == frame; }));
    frame->DevicePageControl->setCurrentWidget(frame->DataTabSheet);
    frame->ReadDataToolButton->click();
    ASSERT_TRUE(frame->IsPolling());
    ASSERT_TRUE(PumpEventsUntil([&] { return frame->DataGrid->Cell(1, 2) == "-7.0000"; }));

    window->RescanComPortsMenuClick();
    EXPECT_FALSE(frame->IsPolling());
    EXPECT_FALSE(frame->IsPollerAlive());
    EXPECT_EQ(zvkTClassThread::ConnectionRunsAlive(), 0);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 0);
    const std::size_t requests = com1.Device(1).RequestCount();
    PumpEventsFor(300ms);
    EXPECT_EQ(com1.Device(1).RequestCount(), requests) << "nothing polls after the rescan";
}

} // namespace
