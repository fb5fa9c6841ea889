// The data window inside the program's main window, against a simulated
// line: its trees, reading several devices at once, the loop and leaving
// the window, and the sporadic option.

#include "common/settings_store.h"
#include "description/description_pair.h"
#include "description/visual_types.h"
#include "devices/core/device_manager.h"
#include "devsim/iec101_personalities.h"
#include "frames/widgets/check_tree.h"
#include "frames/data/device_data_form.h"
#include "frames/frame_parts.h"
#include "frames/widgets/string_grid.h"
#include "common/parity_modes.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "support/event_waits.h"
#include "support/grid_rows.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <utility>
#include <memory>
#include <string>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Another child window of the main window, to leave the data window for.
class OtherChild : public MdiChildWindow
{
};

std::vector<std::string> RootTexts(const TCheckTree &tree)
{
    std::vector<std::string> texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts.push_back(tree.topLevelItem(i)->text(0).toStdString());
    return texts;
}

// Ticks the devices of the window's device tree at these addresses, in the
// order given, and the types of these names.
void Choose(TDeviceDataForm &form, const std::vector<int> &addresses, const std::vector<std::string> &types)
{
    for (int address : addresses) {
        const std::string suffix = "-" + std::to_string(address);
        QTreeWidgetItem *found = nullptr;
        for (int i = 0; i < form.DeviceListCheckTree->topLevelItemCount(); ++i)
            if (form.DeviceListCheckTree->topLevelItem(i)->text(0).toStdString().ends_with(suffix))
                found = form.DeviceListCheckTree->topLevelItem(i);
        ASSERT_NE(found, nullptr) << "no device at address " << address;
        TCheckTree::SetState(found, TCheckTree::kChecked);
    }
    for (QTreeWidgetItemIterator it(form.TypeListCheckTree); *it; ++it)
        if (std::find(types.begin(), types.end(), (*it)->text(0).toStdString()) != types.end())
            TCheckTree::SetState(*it, TCheckTree::kChecked);
}

// A simulated line on COM1 and the program's main window with the live data
// frames, started once the devices are listed.
class DataWindowFixture : public TempSettingsTest
{
protected:
    explicit DataWindowFixture(std::initializer_list<devsim::DeviceConfig> devices) : com1(1, devices)
    {
        connection.SetPortNumber(1);
        GlobalDeviceManager.Clear();
    }
    ~DataWindowFixture() override
    {
        application.reset();
        GlobalDeviceManager.Clear();
    }

    void StartApplication()
    {
        ApplicationParts parts;
        AddLiveDataFrames(parts);
        application = std::make_unique<Application>(std::move(parts));
        application->MainWindow().SetChildFactory(MdiChildTag::ManualSendWindow, [] { return new OtherChild; });
        application->MainWindow().resize(1100, 700);
        application->MainWindow().show();
    }

    TDeviceDataForm &OpenDataWindow()
    {
        auto *form = dynamic_cast<TDeviceDataForm *>(
            application->MainWindow().OpenOrActivateChild(MdiChildTag::DataWindow, true));
        EXPECT_NE(form, nullptr);
        PumpEventsFor(50ms);
        return *form;
    }

    SimulatedComPort com1;
    zvkTCOMConnection connection;
    std::unique_ptr<Application> application;
};

class DataWindowTest : public DataWindowFixture
{
protected:
    DataWindowTest()
        : DataWindowFixture({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                             {.Address = 2, .DeviceCode = 6, .Firmware = 3, .Baud = 115200},
                             {.Address = 3, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}})
    {
        GlobalDeviceManager.UseModbusOnly();
        for (std::uint8_t address : {1, 2, 3})
            EXPECT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, 115200, 0), 1) << int(address);
        StartApplication();
    }
};

constexpr std::uint16_t kRegisterUA = 512;

TEST_F(DataWindowTest, ListsDataDevicesAndTheTypesOfAll)
{
    TDeviceDataForm &form = OpenDataWindow();
    EXPECT_EQ(form.windowTitle().toStdString(), "Данные");
    // The KX4105 is no device of this window; its types are offered all the same.
    EXPECT_EQ(RootTexts(*form.DeviceListCheckTree), (std::vector<std::string>{"RV7702-AM-1", "RV7702-A-2"}));
    EXPECT_EQ(DevicesDirector->DeviceMode, 1);
    EXPECT_EQ(TypesDirector->DeviceMode, 0);
    std::vector<std::uint64_t> types;
    for (int i = 0; i < GlobalDeviceManager.GetCount(); ++i) {
        std::vector<TDescriptionPair> pairs;
        GlobalDeviceManager.GetDevice(i)->GetDataTypeList(pairs);
        for (const TDescriptionPair &pair : pairs)
            if (std::find(types.begin(), types.end(), MakeTypeKey(pair.TypeId, pair.SubId)) == types.end())
                types.push_back(MakeTypeKey(pair.TypeId, pair.SubId));
    }
    EXPECT_EQ(TypesDirector->AllTypes, types);
    EXPECT_EQ(form.DataGrid->Cell(0, 0), "Типы данных");
    EXPECT_FALSE(form.SporadicDataGrid->isVisible()) << "the sporadic pane is off by default";
}

TEST_F(DataWindowTest, ReadsEveryDeviceAtOnceAndStopsWhenLeft)
{
    com1.Device(0).SetRegister(kRegisterUA, 2301);
    com1.Device(1).SetRegister(kRegisterUA, 2302);
    TDeviceDataForm &form = OpenDataWindow();

    // Nothing ticked: every device and every type is ticked and read.
    form.ReadDataActionExecute();
    EXPECT_EQ(TypesDirector->SelectedDevices.size(), 2u);
    EXPECT_EQ(TypesDirector->SelectedTypes.size(), TypesDirector->AllTypes.size());
    int row = -1;
    std::string name;
    GetVisualTypeName(4, name);
    ASSERT_TRUE(PumpEventsUntil([&] {
        for (int r = 1; r < form.DataGrid->RowCount(); ++r)
            if (form.DataGrid->Cell(0, r) == name)
                row = r;
        return row > 0 && form.DataGrid->Cell(2, row) == "230.2";
    }));
    EXPECT_EQ(form.DataGrid->Cell(1, row), "230.1");
    // Types of the RV7702-AM that the RV7702-A lacks read "N/A" in its column only.
    int onlyFirst = 0;
    for (int r = 1; r < form.DataGrid->RowCount(); ++r)
        onlyFirst += form.DataGrid->Cell(2, r) == "N/A" && form.DataGrid->Cell(1, r) != "N/A";
    EXPECT_GT(onlyFirst, 0);
    EXPECT_EQ(form.DataGrid->Cell(1, 0), "RV7702-AM_1");
    EXPECT_EQ(form.DataGrid->Cell(2, 0), "RV7702-A_2");
    ASSERT_TRUE(PumpEventsUntil([&] { return !TypesDirector->IsWorkerAlive(); }));
    PumpEventsFor(50ms);
    SaveWindowPng(application->MainWindow(), "data_window");

    form.ReadDataLoopExecute();
    EXPECT_TRUE(TypesDirector->IsReading());
    EXPECT_EQ(form.ReadDataLoopButton->toolTip().toStdString(), "Остановить чтение");
    EXPECT_EQ(form.ReadDataLoop->text().toStdString(), "Остановить чтение");
    EXPECT_FALSE(form.ReadDataAction->isEnabled());
    EXPECT_FALSE(form.DeviceListCheckTree->isEnabled());
    EXPECT_FALSE(form.TypeListCheckTree->isEnabled());
    com1.Device(1).SetRegister(kRegisterUA, 2310);
    ASSERT_TRUE(PumpEventsUntil([&] { return form.DataGrid->Cell(2, row) == "231.0"; }))
        << form.DataGrid->Cell(2, row);

    // Another child window comes forward: the loop stops.
    application->MainWindow().OpenOrActivateChild(MdiChildTag::ManualSendWindow, true);
    ASSERT_TRUE(PumpEventsUntil([&] { return !TypesDirector->IsReading(); }));
    EXPECT_FALSE(TypesDirector->IsWorkerAlive());
    EXPECT_EQ(form.ReadDataLoopButton->toolTip().toStdString(), "Читать данные в цикле");
    EXPECT_TRUE(form.ReadDataAction->isEnabled());
    EXPECT_TRUE(form.DeviceListCheckTree->isEnabled());

    // Coming back clears both selections and fills the trees again.
    OpenDataWindow();
    EXPECT_TRUE(TypesDirector->SelectedTypes.empty());
    EXPECT_TRUE(DevicesDirector->SelectedDevices.empty());
    EXPECT_EQ(RootTexts(*form.DeviceListCheckTree).size(), 2u);
}

// Each loop control shows a picture when idle and another one while the loop
// runs; the read-once controls show theirs throughout.
TEST_F(DataWindowTest, ReadControlsShowAPictureForEachState)
{
    TDeviceDataForm &form = OpenDataWindow();
    const std::vector<std::pair<const char *, std::function<QIcon()>>> controls = {
        {"read-once button", [&] { return form.GetDataToolButton->icon(); }},
        {"loop button", [&] { return form.ReadDataLoopButton->icon(); }},
        {"read-once menu item", [&] { return form.ReadDataAction->icon(); }},
        {"loop menu item", [&] { return form.ReadDataLoop->icon(); }},
    };
    std::vector<QImage> idle;
    for (const auto &[name, icon] : controls) {
        idle.push_back(icon().pixmap(32, 32).toImage());
        EXPECT_FALSE(idle.back().isNull()) << name << " when idle";
    }
    form.ReadDataLoopExecute();
    ASSERT_TRUE(TypesDirector->IsReading());
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QImage running = controls[i].second().pixmap(32, 32).toImage();
        EXPECT_FALSE(running.isNull()) << controls[i].first << " while reading";
        const bool loopControl = i % 2 == 1;
        EXPECT_EQ(running != idle[i], loopControl) << controls[i].first;
    }
    form.ReadDataLoopExecute();
    EXPECT_FALSE(TypesDirector->IsReading());
    EXPECT_EQ(form.ReadDataLoopButton->icon().pixmap(32, 32).toImage(), idle[1]);
    EXPECT_EQ(form.ReadDataLoop->icon().pixmap(32, 32).toImage(), idle[3]);
}

TEST_F(DataWindowTest, SporadicOptionIsStoredAndAddsTheSecondGrid)
{
    TDeviceDataForm &form = OpenDataWindow();
    form.SporadicDataAllowMenu->trigger();
    EXPECT_EQ(GetMainRegistry()->ReadInteger("", "AllowSporadicData", 0), 1);
    EXPECT_TRUE(form.SporadicDataGrid->isVisible());
    EXPECT_TRUE(form.SporadicCheckBox->isVisible());
    EXPECT_EQ(TypesDirector->SporadicGrid, form.SporadicDataGrid);
    EXPECT_EQ(DevicesDirector->SporadicGrid, form.SporadicDataGrid);
    EXPECT_EQ(form.SporadicDataGrid->Cell(0, 0), "Типы спорадических данных");

    // Ticking a device heads its sporadic column with the name and seven blanks.
    TCheckTree::SetState(form.DeviceListCheckTree->topLevelItem(0), TCheckTree::kChecked);
    EXPECT_EQ(form.SporadicDataGrid->Cell(1, 0), "RV7702-AM_1       ");
    EXPECT_EQ(TypesDirector->SelectedDevices.size(), 1u);

    // While "Спорадические" is ticked, type ticks go to the sporadic choice.
    form.SporadicCheckBox->setChecked(true);
    TCheckTree::SetState(form.TypeListCheckTree->topLevelItem(0), TCheckTree::kChecked);
    EXPECT_TRUE(TypesDirector->SelectedTypes.empty());
    EXPECT_FALSE(TypesDirector->SelectedSporadicTypes.empty());

    // A loop gives every chosen device's sporadic copy the mode, whatever
    // the device window's current device is (-1 after a COM rescan).
    CurrentDevice = -1;
    form.ReadDataLoopExecute();
    ASSERT_TRUE(TypesDirector->IsReading());
    ASSERT_EQ(TypesDirector->SporadicSnapshot.GetCount(), 3);
    EXPECT_EQ(TypesDirector->SporadicSnapshot.DeviceAt(0)->GetApplicationLayer()->GetSporadicMode(), 1);
    EXPECT_EQ(TypesDirector->SporadicSnapshot.DeviceAt(1), nullptr) << "a device not chosen is not copied";
    form.ReadDataLoopExecute();
    EXPECT_FALSE(TypesDirector->IsReading());

    // No ordinary type chosen: a read ticks every type into the ordinary
    // choice while the box is ticked, and leaves the box ticked.
    form.SporadicCheckBox->setChecked(false);
    form.MenuItem2Click();
    ASSERT_TRUE(TypesDirector->NoSelectedTypes());
    form.SporadicCheckBox->setChecked(true);
    const std::vector<std::uint64_t> sporadicTypes = TypesDirector->SelectedSporadicTypes;
    form.ReadDataActionExecute();
    EXPECT_EQ(TypesDirector->SelectedTypes.size(), TypesDirector->AllTypes.size());
    EXPECT_EQ(TypesDirector->SelectedSporadicTypes, sporadicTypes);
    EXPECT_TRUE(form.SporadicCheckBox->isChecked());
    ASSERT_TRUE(PumpEventsUntil([&] { return !TypesDirector->IsWorkerAlive(); }));

    form.SporadicDataAllowMenu->trigger();
    EXPECT_EQ(GetMainRegistry()->ReadInteger("", "AllowSporadicData", 1), 0);
    EXPECT_EQ(TypesDirector->SporadicGrid, nullptr);
    EXPECT_FALSE(form.SporadicDataGrid->isVisible());
}

// Presses "Стоп" as soon as the cancel form shows, when asked to.
class StopPressingUi : public ScriptedUiServices
{
public:
    void ShowCancelForm(bool show) override
    {
        ScriptedUiServices::ShowCancelForm(show);
        if (show && PressStop)
            PressCancel();
    }
    bool PressStop = false;
};

// A device that does not answer: the one-shot read runs behind the cancel
// form (a device that kept answering held the main window without one), and
// its failure, with what the line met, stays in the status line after the
// window comes back.
TEST_F(DataWindowTest, OneShotReadRunsBehindTheCancelFormAndItsFailureStaysShown)
{
    com1.Device(0).SetRegister(kRegisterUA, 2301);
    TDeviceDataForm &form = OpenDataWindow();
    StopPressingUi ui;
    ScopedUiServices install(ui);
    TCheckTree::SetState(form.DeviceListCheckTree->topLevelItem(0), TCheckTree::kChecked);
    ASSERT_EQ(TypesDirector->SelectedDevices.size(), 1u);
    std::string ua;
    GetVisualTypeName(4, ua);
    for (QTreeWidgetItemIterator it(form.TypeListCheckTree); *it; ++it)
        if ((*it)->text(0).toStdString() == ua)
            TCheckTree::SetState(*it, TCheckTree::kChecked);
    ASSERT_EQ(TypesDirector->SelectedTypes.size(), 1u);
    const auto lastStatus = [&] {
        std::string last;
        for (const ScriptedUiServices::Call &call : ui.Calls())
            if (call.Name == "ShowMainErrorStatus" || call.Name == "ShowMainReadyStatus")
                last = call.Name + " " + call.Argument;
        return last;
    };
    const auto shown = [&] {
        for (int r = 1; r < form.DataGrid->RowCount(); ++r)
            if (form.DataGrid->Cell(1, r) == "230.1")
                return true;
        return false;
    };

    struct Case
    {
        const char *name;
        devsim::Fault fault;
        bool pressStop;
        std::string status;
    };
    const Case cases[] = {
        {"never answered", devsim::Fault(devsim::FaultKind::Silence), false,
         "ShowMainErrorStatus Ошибка чтения данных: Ошибка чтение пакета"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com1.Device(0).ClearFaults();
        com1.Device(0).InjectFault(c.fault);
        ui.ClearCalls();
        ui.PressStop = c.pressStop;
        form.ReadDataActionExecute();
        EXPECT_FALSE(TypesDirector->IsWorkerAlive()) << "the read is over when the command returns";
        EXPECT_EQ(TypesDirector->OneShotFailed.load(), !c.pressStop);
        EXPECT_FALSE(shown()) << "no value of a read that was stopped or failed";
        EXPECT_EQ(ui.ArgumentsOf("ShowCancelForm"), (std::vector<std::string>{"1", "0"}));
        EXPECT_FALSE(ui.IsMainWindowDisabled());
        EXPECT_EQ(lastStatus(), c.status);
    }
}

// The last of two chosen devices stops answering: the other one is still
// read and shown, once and in the loop, and the silent one's cells say
// "N/A" instead of the value it gave before.
TEST_F(DataWindowTest, ASilentLastDeviceHidesNeitherTheOthersNorItsOwnFailure)
{
    com1.Device(0).SetRegister(kRegisterUA, 2301);
    com1.Device(1).SetRegister(kRegisterUA, 2302);
    TDeviceDataForm &form = OpenDataWindow();
    ASSERT_NO_FATAL_FAILURE(Choose(form, {1, 2}, {TypeName(4)}));
    ASSERT_EQ(TypesDirector->SelectedDevices.size(), 2u);
    ASSERT_EQ(TypesDirector->SelectedTypes.size(), 1u);
    TStringGrid &grid = *form.DataGrid;
    form.ReadDataActionExecute();
    const int row = RowOf(grid, TypeName(4));
    ASSERT_GT(row, 0);
    ASSERT_EQ(grid.Cell(1, row), "230.1");
    ASSERT_EQ(grid.Cell(2, row), "230.2");
    // Only the chosen devices are copied for a read; the KX4105 is not.
    EXPECT_NE(TypesDirector->ReadSnapshot.DeviceAt(1), nullptr);
    EXPECT_EQ(TypesDirector->ReadSnapshot.DeviceAt(2), nullptr);
    EXPECT_EQ(TypesDirector->SporadicSnapshot.DeviceAt(2), nullptr);

    com1.Device(1).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    struct Case
    {
        const char *name;
        std::uint16_t value;
        const char *shown;
        bool loop;
    };
    for (const Case &c : {Case{"one-shot read", 2303, "230.3", false}, Case{"loop", 2304, "230.4", true}}) {
        SCOPED_TRACE(c.name);
        com1.Device(0).SetRegister(kRegisterUA, c.value);
        if (c.loop) {
            form.ReadDataLoopExecute();
            ASSERT_TRUE(TypesDirector->IsReading());
            EXPECT_TRUE(PumpEventsUntil([&] { return grid.Cell(1, row) == c.shown; })) << grid.Cell(1, row);
            form.ReadDataLoopExecute();
            ASSERT_FALSE(TypesDirector->IsReading());
        } else {
            form.ReadDataActionExecute();
            EXPECT_TRUE(TypesDirector->OneShotFailed.load()) << "a device failed";
            EXPECT_EQ(grid.Cell(1, row), c.shown);
        }
        EXPECT_EQ(grid.Cell(2, row), "N/A") << "no value the silent device did not send in this read";
    }
}

// A Modbus RV7702-A at address 1, IEC 60870-5-101 devices of codes 18
// (no description, so no data type) and 33 (TP90) at 2 and 3, on COM1.
class DataWindowIecTest : public DataWindowFixture
{
protected:
    DataWindowIecTest() : DataWindowFixture({{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 115200}})
    {
        for (const auto &[address, code] : {std::pair{2, 18}, std::pair{3, 33}}) {
            devsim::Iec101Secondary &secondary =
                com1.Line().AddIec101Device({.Address = static_cast<std::uint8_t>(address), .Baud = 115200});
            devsim::ApplyIec101Personality(secondary, {.Code = static_cast<std::uint8_t>(code)});
            iec.push_back(&secondary);
        }
        com1.Device().SetRegister(kRegisterUA, 2207);
        GlobalDeviceManager.UseModbusAndIEC101();
        EXPECT_EQ(GlobalDeviceManager.FindOneCOM(&connection, 1, 115200, 0), 1);
        for (std::uint64_t address : {2, 3})
            EXPECT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, 115200, ParityModeEven1), 1) << address;
        StartApplication();
    }

    std::vector<devsim::Iec101Secondary *> iec;
};

// The first chosen device holds none of the chosen types: the sporadic
// data of the others are polled all the same.
TEST_F(DataWindowIecTest, SporadicDataArePolledWhateverTheFirstDeviceHolds)
{
    devsim::QueueIec101SpontaneousData(*iec[1]);
    TDeviceDataForm &form = OpenDataWindow();
    form.SporadicDataAllowMenu->trigger();
    ASSERT_TRUE(form.SporadicDataGrid->isVisible());
    ASSERT_NO_FATAL_FAILURE(Choose(form, {2, 3}, {TypeName(4)}));
    ASSERT_EQ(TypesDirector->SelectedDevices.size(), 2u);
    form.ReadDataActionExecute();
    TStringGrid &grid = *form.SporadicDataGrid;
    const int row = RowOf(grid, TypeName(4));
    ASSERT_GT(row, 0) << "rows: " << grid.RowCount();
    EXPECT_TRUE(grid.Cell(2, row).starts_with("230.0")) << grid.Cell(2, row);
    EXPECT_EQ(iec[1]->Class1Pending(), 0u);
}

// A sporadic poll whose reply is lost loses the events it carried: the
// device answers the next poll with its next events, not these again. A
// lost poll is told as a failed read is: the one-shot read fails though the
// values were read, and in the loop the device's sporadic cells say "N/A"
// in place of what the polls before brought.
TEST_F(DataWindowIecTest, ALostSporadicPollIsToldAsAFailedRead)
{
    devsim::QueueIec101SpontaneousData(*iec[1]);
    TDeviceDataForm &form = OpenDataWindow();
    form.SporadicDataAllowMenu->trigger();
    ASSERT_TRUE(form.SporadicDataGrid->isVisible());
    // The sporadic rows are chosen, so they stay whatever a poll brings;
    // then the same type is read.
    form.SporadicCheckBox->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(Choose(form, {3}, {TypeName(4)}));
    ASSERT_FALSE(TypesDirector->SelectedSporadicTypes.empty());
    form.SporadicCheckBox->setChecked(false);
    for (QTreeWidgetItemIterator it(form.TypeListCheckTree); *it; ++it)
        if ((*it)->text(0).toStdString() == TypeName(4)) {
            TCheckTree::SetState(*it, TCheckTree::kUnchecked);
            TCheckTree::SetState(*it, TCheckTree::kChecked);
        }
    ASSERT_FALSE(TypesDirector->SelectedTypes.empty());
    TStringGrid &sporadic = *form.SporadicDataGrid;
    TStringGrid &values = *form.DataGrid;
    const auto sporadicValue = [&] {
        const int row = RowOf(sporadic, TypeName(4));
        return row > 0 ? sporadic.Cell(1, row) : std::string();
    };
    form.ReadDataActionExecute();
    const int valueRow = RowOf(values, TypeName(4));
    ASSERT_GT(valueRow, 0);
    // The chosen rows are labelled by the selection's timer.
    ASSERT_TRUE(PumpEventsUntil([&] { return RowOf(sporadic, TypeName(4)) > 0; }));
    ASSERT_TRUE(sporadicValue().starts_with("230.0")) << sporadicValue();
    ASSERT_FALSE(TypesDirector->OneShotFailed.load());

    // A pass with no new event, to count the replies of the read; the poll
    // comes last, and only its reply is lost.
    iec[1]->ClearReceived();
    form.ReadDataActionExecute();
    ASSERT_FALSE(TypesDirector->OneShotFailed.load());
    const std::size_t frames = iec[1]->ReceivedFrames().size();
    ASSERT_GT(frames, 1u);
    iec[1]->InjectFault(
        devsim::Iec101Fault{.Kind = devsim::Iec101FaultKind::Silence, .After = static_cast<int>(frames) - 1});
    form.ReadDataActionExecute();
    EXPECT_TRUE(TypesDirector->OneShotFailed.load()) << "a lost poll is a failed read";
    EXPECT_EQ(values.Cell(1, valueRow), "153.7") << "the read itself was answered";

    // The loop keeps what its polls brought until a poll is lost.
    iec[1]->ClearFaults();
    devsim::QueueIec101SpontaneousData(*iec[1]);
    form.ReadDataLoopExecute();
    ASSERT_TRUE(TypesDirector->IsReading());
    EXPECT_TRUE(PumpEventsUntil([&] { return sporadicValue().starts_with("230.0"); })) << sporadicValue();
    iec[1]->InjectFault(devsim::Iec101Fault{.Kind = devsim::Iec101FaultKind::Silence});
    EXPECT_TRUE(PumpEventsUntil([&] { return sporadicValue() == "N/A"; })) << sporadicValue();
    form.ReadDataLoopExecute();
    ASSERT_FALSE(TypesDirector->IsReading());
    iec[1]->ClearFaults();
}

// A read whose interrogation lost one of its replies fails, and what the
// device queued is read off before the next read: that one shows the
// device's value and leaves nothing queued, a
// value changed after it shows in the read after that, and a healthy read
// sends as many frames as before the loss, with the sporadic pane on or off.
// Each case on a line of its own, so that none inherits another's queue.
struct LostReplyCase
{
    const char *name;
    bool pane;
    devsim::Iec101Fault fault;
};

void PrintTo(const LostReplyCase &c, std::ostream *out)
{
    *out << c.name;
}

devsim::Iec101Fault LostReply(devsim::Iec101Reply only)
{
    return {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .Only = only};
}

class DataWindowIecLostReplyTest : public DataWindowIecTest, public ::testing::WithParamInterface<LostReplyCase>
{
};

TEST_P(DataWindowIecLostReplyTest, TheReadAfterItShowsTheDevicesOwnValue)
{
    const LostReplyCase &c = GetParam();
    // The object of the chosen value (address * 3 + 1 = 1537, shown 153.7).
    constexpr std::uint16_t kAddress = 512;
    TDeviceDataForm &form = OpenDataWindow();
    if (form.SporadicDataGrid->isVisible() != c.pane)
        form.SporadicDataAllowMenu->trigger();
    ASSERT_EQ(form.SporadicDataGrid->isVisible(), c.pane);
    ASSERT_NO_FATAL_FAILURE(Choose(form, {3}, {TypeName(4)}));
    TStringGrid &grid = *form.DataGrid;
    iec[1]->ClearReceived();
    form.ReadDataActionExecute();
    const int row = RowOf(grid, TypeName(4));
    ASSERT_GT(row, 0);
    ASSERT_EQ(grid.Cell(1, row), "153.7");
    ASSERT_FALSE(TypesDirector->OneShotFailed.load());
    const std::size_t healthyFrames = iec[1]->ReceivedFrames().size();

    iec[1]->InjectFault(c.fault);
    form.ReadDataActionExecute();
    EXPECT_TRUE(TypesDirector->OneShotFailed.load());
    iec[1]->ClearFaults();

    form.ReadDataActionExecute();
    EXPECT_FALSE(TypesDirector->OneShotFailed.load());
    EXPECT_EQ(grid.Cell(1, row), "153.7");
    EXPECT_EQ(iec[1]->Class2Pending(), 0u);

    iec[1]->SetInterrogatedValue(kAddress, {0x9F, 0x08});
    iec[1]->ClearReceived();
    form.ReadDataActionExecute();
    EXPECT_FALSE(TypesDirector->OneShotFailed.load());
    EXPECT_EQ(grid.Cell(1, row), "220.7") << "the changed value, one read later";
    EXPECT_EQ(iec[1]->ReceivedFrames().size(), healthyFrames) << "a healthy read sends no frame more";
    EXPECT_EQ(iec[1]->Class2Pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    , DataWindowIecLostReplyTest,
    ::testing::Values(
        LostReplyCase{"ConfirmationPaneOff", false,
                      {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true}},
        LostReplyCase{"ConfirmationPaneOn", true,
                      {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true}},
        LostReplyCase{"ActivationConfirmationPaneOff", false, LostReply(devsim::Iec101Reply::ActivationConfirmation)},
        LostReplyCase{"ActivationConfirmationPaneOn", true, LostReply(devsim::Iec101Reply::ActivationConfirmation)},
        LostReplyCase{"DataReplyPaneOff", false, LostReply(devsim::Iec101Reply::InterrogatedData)},
        LostReplyCase{"DataReplyPaneOn", true, LostReply(devsim::Iec101Reply::InterrogatedData)},
        LostReplyCase{"TerminationPaneOff", false, LostReply(devsim::Iec101Reply::Termination)},
        LostReplyCase{"TerminationPaneOn", true, LostReply(devsim::Iec101Reply::Termination)},
        // Only the sporadic pane polls class 1.
        LostReplyCase{"Class1AnswerPaneOn", true, LostReply(devsim::Iec101Reply::Class1Answer)}),
    [](const ::testing::TestParamInfo<LostReplyCase> &info) { return std::string(info.param.name); });

// The loop stopped at several moments of its reads, on a line that takes
// the bytes' time, and a read started again after the device's value
// changed: whatever a stopped interrogation left queued at the device, the
// read shows the device's current value or fails, never an older one.
TEST_F(DataWindowIecTest, AReadAfterTheLoopWasStoppedShowsTheDevicesCurrentValue)
{
    constexpr std::uint16_t kAddress = 512;
    com1.Line().SetPacing(true);
    TDeviceDataForm &form = OpenDataWindow();
    ASSERT_NO_FATAL_FAILURE(Choose(form, {3}, {TypeName(4)}));
    TStringGrid &grid = *form.DataGrid;
    form.ReadDataActionExecute();
    const int row = RowOf(grid, TypeName(4));
    ASSERT_GT(row, 0);
    ASSERT_EQ(grid.Cell(1, row), "153.7");
    int shown = 0;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        form.ReadDataLoopExecute();
        ASSERT_TRUE(TypesDirector->IsReading());
        PumpEventsFor(std::chrono::milliseconds(2 + 4 * i));
        form.ReadDataLoopExecute();
        ASSERT_FALSE(TypesDirector->IsReading());
        const auto raw = static_cast<std::uint16_t>(2001 + i);
        iec[1]->SetInterrogatedValue(kAddress,
                                     {static_cast<std::uint8_t>(raw & 0xFF), static_cast<std::uint8_t>(raw >> 8)});
        form.ReadDataActionExecute();
        const std::string expected = std::to_string(raw / 10) + "." + std::to_string(raw % 10);
        if (!TypesDirector->OneShotFailed.load()) {
            EXPECT_EQ(grid.Cell(1, row), expected);
            ++shown;
        }
    }
    EXPECT_GT(shown, 0);
    form.ReadDataActionExecute();
    EXPECT_FALSE(TypesDirector->OneShotFailed.load());
    EXPECT_EQ(grid.Cell(1, row), "201.0");
    EXPECT_EQ(iec[1]->Class2Pending(), 0u);
}

// A one-shot read of a device that stops answering shows "N/A" where the
// value of the read before stood, over Modbus and over IEC 60870-5-101
// alike.
TEST_F(DataWindowIecTest, AFailedOneShotReadMarksTheValuesOfTheReadBefore)
{
    struct Case
    {
        const char *name;
        int address;
        const char *value;
        std::function<void()> silence;
    };
    const Case cases[] = {
        {"Modbus", 1, "220.7", [&] { com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence)); }},
        {"IEC 60870-5-101", 3, "153.7",
         [&] { iec[1]->InjectFault(devsim::Iec101Fault{.Kind = devsim::Iec101FaultKind::Silence}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDeviceDataForm &form = OpenDataWindow();
        ASSERT_NO_FATAL_FAILURE(Choose(form, {c.address}, {TypeName(4)}));
        ASSERT_EQ(TypesDirector->SelectedDevices.size(), 1u);
        TStringGrid &grid = *form.DataGrid;
        form.ReadDataActionExecute();
        const int row = RowOf(grid, TypeName(4));
        ASSERT_GT(row, 0);
        ASSERT_EQ(grid.Cell(1, row), c.value);
        ASSERT_FALSE(TypesDirector->OneShotFailed.load());

        c.silence();
        form.ReadDataActionExecute();
        EXPECT_TRUE(TypesDirector->OneShotFailed.load());
        EXPECT_EQ(grid.Cell(1, row), "N/A");
        com1.Device().ClearFaults();
        iec[1]->ClearFaults();
        // Coming back to the window clears the selection for the next case.
        application->MainWindow().OpenOrActivateChild(MdiChildTag::ManualSendWindow, true);
        PumpEventsFor(50ms);
    }
}

} // namespace
