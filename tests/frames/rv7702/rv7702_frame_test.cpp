// The common RV7702 frame against a simulated line: choosing types, reading
// once and in a loop, failures and stops of the reader, the phase page.

#include "common/parity_modes.h"
#include "description/description_table.h"
#include "description/header_tables.h"
#include "description/visual_types.h"
#include "devices/descriptions/model_descriptions.h"
#include "devices/core/device_manager.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devsim/iec101_personalities.h"
#include "frames/widgets/check_tree.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/data/diagram_frame.h"
#include "frames/data/diagram_paint_box.h"
#include "frames/widgets/string_grid.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "shell/ui_thread_call.h"
#include "shell/device_tree_filler.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string TypeName(int typeId)
{
    std::string name;
    GetVisualTypeName(typeId, name);
    return name;
}

std::string Hint(const QToolButton *button)
{
    return button->toolTip().toStdString();
}

class Rv7702FrameTest : public TempSettingsTest
{
protected:
    Rv7702FrameTest()
    {
        connection.SetPortNumber(1);
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.UseModbusOnly();
    }
    ~Rv7702FrameTest() override
    {
        frame.reset();
        GlobalDeviceManager.Clear();
    }

    // Lists the device at the address the way a search does; its index.
    int Find(std::uint8_t address)
    {
        EXPECT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, 115200, 0), 1) << "address " << int(address);
        return GlobalDeviceManager.GetCount() - 1;
    }

    TCommon7702DeviceFrame &ShowFrame(int index)
    {
        frame = std::make_unique<TCommon7702DeviceFrame>();
        frame->resize(1000, 640);
        frame->show();
        if (index >= 0) {
            frame->SelectDevice(index);
            frame->ShowPageByTag(0, false);
        }
        return *frame;
    }

    void Tick(TCheckTree *tree, int typeId)
    {
        const QString name = QString::fromStdString(TypeName(typeId));
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0) == name) {
                TCheckTree::SetState(*it, TCheckTree::kChecked);
                return;
            }
        ADD_FAILURE() << "no tree item " << name.toStdString();
    }
    void Tick(int typeId) { Tick(frame->DataSelectionCheckTree, typeId); }

    // The row of a type in a value grid; -1 when none.
    static int RowOf(const TStringGrid &grid, int typeId)
    {
        const std::string name = TypeName(typeId);
        for (int row = 1; row < grid.RowCount(); ++row)
            if (grid.Cell(0, row) == name)
                return row;
        return -1;
    }
    std::string ValueOf(int typeId) const
    {
        const int row = RowOf(*frame->DeviceDataGrid, typeId);
        return row < 0 ? std::string("<no row>") : frame->DeviceDataGrid->Cell(1, row);
    }

    // The input register that holds a type of the listed device.
    static std::uint16_t RegisterOf(int typeId)
    {
        zvkTDescriptionTable *table = GlobalDeviceManager.GetDevice(0)->GetApplicationLayer()->GetDescriptionTable();
        const std::uint64_t bit =
            table->GetStructTypeBitOffset(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0, typeId, 0, 0);
        EXPECT_NE(bit, kNoBitOffset) << typeId;
        return static_cast<std::uint16_t>(bit / 16);
    }
    // A 32-bit value: the low register first.
    void SetLong(int typeId, std::uint32_t value)
    {
        com1.Device().SetRegisters(RegisterOf(typeId), {static_cast<std::uint16_t>(value & 0xFFFF),
                                                        static_cast<std::uint16_t>(value >> 16)});
    }

    // Starts a loop with the first toggle while the device holds its replies
    // for 3 s, stops it with the second once a request is under way; how long
    // the stop took.
    template <class Toggle>
    Clock::duration StopWhileTheReplyIsHeld(Toggle toggle)
    {
        com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Delay, 3000));
        const std::size_t before = com1.Device().RequestCount();
        toggle();
        EXPECT_TRUE(PumpEventsUntil([&] { return com1.Device().RequestCount() > before; }));
        PumpEventsFor(100ms);
        const auto start = Clock::now();
        toggle();
        const auto took = Clock::now() - start;
        std::cerr << "stop took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        return took;
    }

    bool StatusShown(const std::string &name, const std::string &text) const
    {
        const auto calls = ui.ArgumentsOf(name);
        return std::find(calls.begin(), calls.end(), text) != calls.end();
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 3, .DeviceCode = 5, .Firmware = 17, .Baud = 115200},
                           {.Address = 4, .DeviceCode = 4107, .Firmware = 3, .Baud = 115200}}};
    zvkTCOMConnection connection;
    std::unique_ptr<TCommon7702DeviceFrame> frame;
};

// Registers of the instantaneous values of the RV7702-AM: UA, UB, UC, IA.
constexpr std::uint16_t kRegisterUA = 512;
constexpr std::uint16_t kRegisterIA = 515;

TEST_F(Rv7702FrameTest, ReadOnceShowsWhatTheDeviceHolds)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    com1.Device().SetRegister(kRegisterUA, 2205);
    com1.Device().SetRegister(kRegisterIA, 1234);
    Tick(4);
    Tick(1);
    f.GetDataToolButtonClick();
    ASSERT_TRUE(PumpEventsUntil([&] { return ValueOf(1) == "1.234"; })) << ValueOf(1);
    EXPECT_EQ(ValueOf(4), "220.5");
    EXPECT_EQ(RowOf(*f.DeviceDataGrid, 4), 1) << "rows in the order of ticking";
    EXPECT_EQ(RowOf(*f.DeviceDataGrid, 1), 2);
    std::string name;
    GlobalDeviceManager.GetDevice(0)->GetDisplayName(name);
    EXPECT_EQ(f.DeviceDataGrid->Cell(1, 0), name);
    ASSERT_TRUE(ui.WaitForCalls("DisableMainWindow", 2, 30s));
    EXPECT_EQ(ui.ArgumentsOf("DisableMainWindow"), (std::vector<std::string>{"1", "0"}));
    EXPECT_TRUE(StatusShown("ShowMainReadyStatus", "0 Чтение данных..."));
    ASSERT_TRUE(PumpEventsUntil([&] { return !f.DataDirector.IsWorkerAlive(); }));
    SaveWindowPng(f, "rv7702_frame_data");
}

TEST_F(Rv7702FrameTest, ReadWithNothingTickedTicksEveryType)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    com1.Device().SetRegister(kRegisterUA, 2300);
    ASSERT_TRUE(f.DataDirector.NoSelectedTypes());
    f.GetDataToolButtonClick();
    EXPECT_EQ(f.DataDirector.SelectedTypes.size(), f.DataDirector.AllTypes.size());
    EXPECT_GT(f.DataDirector.SelectedTypes.size(), 100u);
    ASSERT_TRUE(PumpEventsUntil([&] { return ValueOf(4) == "230.0"; })) << ValueOf(4);
    EXPECT_EQ(f.DeviceDataGrid->RowCount(), static_cast<int>(f.DataDirector.SelectedTypes.size()) + 1);
    ASSERT_TRUE(PumpEventsUntil([&] { return !f.DataDirector.IsWorkerAlive(); }));
}

// A one-shot read that gets no answer says so, shows "N/A" where the value
// of the read before stood and gives the main window back.
TEST_F(Rv7702FrameTest, ReadOnceThatFailsMarksTheGrid)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    com1.Device().SetRegister(kRegisterUA, 2205);
    Tick(4);
    f.GetDataToolButtonClick();
    ASSERT_TRUE(PumpEventsUntil([&] { return ValueOf(4) == "220.5"; })) << ValueOf(4);
    ASSERT_TRUE(PumpEventsUntil([&] { return !f.DataDirector.IsWorkerAlive(); }));

    com1.Device().SetRegister(kRegisterUA, 2300);
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    ui.ClearCalls();
    f.GetDataToolButtonClick();
    ASSERT_TRUE(PumpEventsUntil([&] { return !f.DataDirector.IsWorkerAlive(); }, 60s));
    EXPECT_EQ(ValueOf(4), "N/A") << "no value the failed read did not get";
    EXPECT_EQ(ui.ArgumentsOf("DisableMainWindow"), (std::vector<std::string>{"1", "0"}));
    EXPECT_FALSE(ui.IsMainWindowDisabled());
    std::vector<std::string> statuses;
    for (const ScriptedUiServices::Call &call : ui.Calls())
        if (call.Name == "ShowMainErrorStatus" || call.Name == "ShowMainReadyStatus")
            statuses.push_back(call.Name + " " + call.Argument);
    // The failure, with what the line met, outlasts the ready status the
    // window comes back with.
    const std::string failed = "ShowMainErrorStatus Ошибка чтения данных: Ошибка чтение пакета";
    EXPECT_EQ(statuses, (std::vector<std::string>{failed, "ShowMainReadyStatus 1 <none>", failed}));
}

TEST_F(Rv7702FrameTest, NothingToReadIsSaidAndNothingStarts)
{
    TCommon7702DeviceFrame &f = ShowFrame(-1);
    f.GetDataToolButtonClick();
    f.GetDataByThreadButtonClick();
    EXPECT_EQ(ui.ArgumentsOf("ShowMessageBox"),
              (std::vector<std::string>{"Сообщение: Устройства для чтения отсутствуют",
                                        "Сообщение: Устройства для чтения отсутствуют"}));
    EXPECT_FALSE(f.DataDirector.IsReading());
    EXPECT_FALSE(f.DataDirector.IsWorkerAlive());
    EXPECT_EQ(com1.Line().ReceivedFrames().size(), 0u);
}

TEST_F(Rv7702FrameTest, LoopFollowsTheDeviceUntilTheSecondClick)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    com1.Device().SetRegister(kRegisterUA, 1000);
    Tick(4);
    f.GetDataByThreadButtonClick();
    EXPECT_TRUE(f.DataDirector.IsReading());
    EXPECT_EQ(Hint(f.ReadDataLoopButton), "Остановить чтение");
    EXPECT_EQ(f.ReadDataByLoop->text().toStdString(), "Остановить чтение");
    EXPECT_FALSE(f.GetDataToolButton->isEnabled());
    EXPECT_FALSE(f.DataSelectionCheckTree->isEnabled());
    ASSERT_TRUE(PumpEventsUntil([&] { return ValueOf(4) == "100.0"; })) << ValueOf(4);
    com1.Device().SetRegister(kRegisterUA, 1001);
    ASSERT_TRUE(PumpEventsUntil([&] { return ValueOf(4) == "100.1"; })) << ValueOf(4);

    f.GetDataByThreadButtonClick();
    EXPECT_FALSE(f.DataDirector.IsReading());
    EXPECT_FALSE(f.DataDirector.IsWorkerAlive());
    EXPECT_EQ(Hint(f.ReadDataLoopButton), "Читать данные в цикле");
    EXPECT_EQ(f.ReadDataByLoop->text().toStdString(), "Читать данные в цикле");
    EXPECT_TRUE(f.GetDataToolButton->isEnabled());
    EXPECT_TRUE(f.DataSelectionCheckTree->isEnabled());
    const std::size_t requests = com1.Device().RequestCount();
    PumpEventsFor(200ms);
    EXPECT_EQ(com1.Device().RequestCount(), requests) << "nothing is read after the stop";
}

// Every tool button of the frame shows a picture; the loop controls show
// another one while their loop runs.
TEST_F(Rv7702FrameTest, ToolButtonsAndLoopEntryShowAPictureForEachState)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    Tick(4);
    auto picture = [](const QIcon &icon) { return icon.pixmap(32, 32).toImage(); };
    for (const QToolButton *button :
         {f.GetDataToolButton, f.ReadDataLoopButton, f.FixDataToolButton, f.ReadPhaseDataCicleToolButton})
        EXPECT_FALSE(picture(button->icon()).isNull()) << button->objectName().toStdString();
    const QImage idleButton = picture(f.ReadDataLoopButton->icon());
    const QImage idleEntry = picture(f.ReadDataByLoop->icon());
    EXPECT_FALSE(idleEntry.isNull());

    f.GetDataByThreadButtonClick();
    ASSERT_TRUE(f.DataDirector.IsReading());
    const QImage runningButton = picture(f.ReadDataLoopButton->icon());
    const QImage runningEntry = picture(f.ReadDataByLoop->icon());
    EXPECT_FALSE(runningButton.isNull());
    EXPECT_FALSE(runningEntry.isNull());
    EXPECT_NE(runningButton, idleButton);
    EXPECT_NE(runningEntry, idleEntry);
    EXPECT_EQ(idleEntry, idleButton) << "the menu entry repeats the button";

    f.GetDataByThreadButtonClick();
    EXPECT_FALSE(f.DataDirector.IsReading());
    EXPECT_EQ(picture(f.ReadDataLoopButton->icon()), idleButton);
    EXPECT_EQ(picture(f.ReadDataByLoop->icon()), idleEntry);
}

TEST_F(Rv7702FrameTest, StopWhileTheDeviceHoldsItsReply)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    Tick(4);
    EXPECT_LT(StopWhileTheReplyIsHeld([&] { f.GetDataByThreadButtonClick(); }), 1400ms);
    EXPECT_FALSE(f.DataDirector.IsReading());
    EXPECT_FALSE(f.DataDirector.IsWorkerAlive()) << "no thread left";
    EXPECT_EQ(Hint(f.ReadDataLoopButton), "Читать данные в цикле");
    EXPECT_TRUE(f.GetDataToolButton->isEnabled());
    EXPECT_TRUE(f.DataSelectionCheckTree->isEnabled());
}

TEST_F(Rv7702FrameTest, PhaseLoopStopsWhileTheDeviceHoldsItsReply)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    f.DataPageControl->setCurrentWidget(f.UIDiagram);
    EXPECT_LT(StopWhileTheReplyIsHeld([&] { f.ReadPhaseDataCicleToolButtonClick(); }), 1400ms);
    EXPECT_FALSE(f.PhaseDirector.IsReading());
    EXPECT_FALSE(f.PhaseDirector.CycleThread.IsInsideRun()) << "no thread left";
    EXPECT_EQ(f.PhaseDirector.Snapshot.GetCount(), 0) << "the copies go with the loop";
    EXPECT_EQ(Hint(f.ReadPhaseDataCicleToolButton), "Читать данные в цикле");
    EXPECT_EQ(f.AccuracyPhaseDataGrid->Cell(3, 1), "") << "no value of the aborted pass";
    EXPECT_EQ(f.AccuracyPhaseDataGrid->Cell(3, 0), "FastI,A");
}

// A director whose second pass throws, as a broken reply separation would.
class ThrowingDirector : public TDeviceDataTypeVectorFor7702Frame
{
public:
    std::uint8_t ReadPass(StopFlag *stopFlag) override
    {
        if (++passes == 2)
            throw std::runtime_error("Ошибка: проверка");
        return TDeviceDataTypeVectorFor7702Frame::ReadPass(stopFlag);
    }
    std::atomic<int> passes{0};
};

TEST_F(Rv7702FrameTest, AnExceptionInAPassShowsTheBoxAndResetsTheGrid)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    com1.Device().SetRegister(kRegisterUA, 1500);
    TStringGrid grid;
    TCheckTree tree;
    {
        ThrowingDirector director;
        director.SetOwnerFrame(&f);
        director.SetDataGrid(&grid);
        director.BindTree(&tree);
        QObject::connect(&tree, &TCheckTree::StateChange, [&](int item) { director.OnNodeChange(item); });
        director.SelectSingleDevice(0);
        Tick(&tree, 4);
        ASSERT_FALSE(director.NoSelectedTypes());
        director.StartStopCyclicRead(false);
        EXPECT_EQ(Hint(f.ReadDataLoopButton), "Остановить чтение");
        // What the grid held before the loop broke.
        grid.SetRowCount(4);
        grid.SetCell(1, 1, "150.0");
        ASSERT_TRUE(PumpEventsUntil([&] { return !director.IsReading(); }));
        EXPECT_EQ(ui.ArgumentsOf("ShowExceptionMessage"), (std::vector<std::string>{"Ошибка: проверка"}));
        EXPECT_EQ(grid.RowCount(), 2);
        EXPECT_EQ(grid.Cell(1, 1), "");
        EXPECT_EQ(Hint(f.ReadDataLoopButton), "Читать данные в цикле");
        EXPECT_TRUE(tree.isEnabled());
        ASSERT_TRUE(PumpEventsUntil([&] { return !director.IsWorkerAlive(); })) << "the loop ended";
        EXPECT_EQ(director.passes.load(), 2);
    }
}

// A pass that keeps reading while the device keeps answering, as the poll of
// a device that never stops sending data does; it ends only when stopped
// (or, never stopped, after a bound that keeps a broken stop from hanging
// the test).
class EndlessPassDirector : public TDeviceDataTypeVectorFor7702Frame
{
public:
    std::uint8_t ReadPass(StopFlag *stopFlag) override
    {
        const auto limit = Clock::now() + 20s;
        while (stopFlag->load() == 0 && Clock::now() < limit) {
            TDeviceDataTypeVectorFor7702Frame::ReadPass(stopFlag);
            ++passes;
        }
        return 0;
    }
    std::atomic<int> passes{0};
};

// Presses "Стоп" once the read has made a few passes.
class StopAfterPassesUi : public ScriptedUiServices
{
public:
    explicit StopAfterPassesUi(EndlessPassDirector &director) : director_(director) {}
    bool IsCancelPressed() override
    {
        if (director_.passes.load() >= 3)
            PressCancel();
        return ScriptedUiServices::IsCancelPressed();
    }

private:
    EndlessPassDirector &director_;
};

// A one-shot read that would not end by itself is ended by "Стоп" on the
// cancel form; the main window comes back and no failure is shown.
TEST_F(Rv7702FrameTest, OneShotReadEndsOnStop)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    TStringGrid grid;
    TCheckTree tree;
    EndlessPassDirector director;
    director.SetOwnerFrame(&f);
    director.SetDataGrid(&grid);
    director.BindTree(&tree);
    QObject::connect(&tree, &TCheckTree::StateChange, [&](int item) { director.OnNodeChange(item); });
    director.SelectSingleDevice(0);
    Tick(&tree, 4);
    StopAfterPassesUi stopUi(director);
    ScopedUiServices install(stopUi);
    const auto start = Clock::now();
    EXPECT_TRUE(director.ReadOnce());
    EXPECT_LT(Clock::now() - start, 15s) << "ended by the stop, not by the bound";
    EXPECT_GE(director.passes.load(), 3);
    EXPECT_FALSE(director.IsWorkerAlive());
    EXPECT_FALSE(director.OneShotFailed.load());
    EXPECT_EQ(stopUi.ArgumentsOf("ShowCancelForm"), (std::vector<std::string>{"1", "0"}));
    EXPECT_FALSE(stopUi.IsMainWindowDisabled());
    EXPECT_TRUE(stopUi.ArgumentsOf("ShowMainErrorStatus").empty());
}

// A director of two devices that counts the passes handed to its view.
class CountingDirector : public TVisualDeviceDataDirector
{
public:
    int NotifyDataReady(const StopFlag *stopFlag) override
    {
        ++notified;
        return UiThreadCall::CallFor([this] { return FillDataGridValues() ? 1 : 0; }, stopFlag).value_or(0);
    }
    std::atomic<int> notified{0};
};

// Every pass reaches the view, whichever device failed in it; the failed
// device's cells show "N/A".
TEST_F(Rv7702FrameTest, AFailingDeviceIsShownAsNotAvailableBesideTheOther)
{
    Find(1);
    Find(2);
    com1.Device(0).SetRegister(kRegisterUA, 1111);
    com1.Device(1).SetRegister(kRegisterUA, 2222);
    com1.Device(1).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    TStringGrid grid;
    CountingDirector director;
    director.SetDataGrid(&grid);
    director.AddDevice(0);
    director.AddDevice(1);
    director.BuildDataColumns();
    director.SelectedTypes = {MakeTypeKey(4, 0)};
    director.StartStopCyclicRead(false);
    ASSERT_TRUE(PumpEventsUntil([&] { return grid.Cell(1, 1) == "111.1" && grid.Cell(2, 1) == "N/A"; }))
        << grid.Cell(1, 1) << " " << grid.Cell(2, 1);
    ASSERT_FALSE(ui.ArgumentsOf("ShowMainErrorStatus").empty());
    EXPECT_EQ(ui.ArgumentsOf("ShowMainErrorStatus").front(), "Ошибка чтения данных: Ошибка чтение пакета");

    com1.Device(1).ClearFaults();
    ASSERT_TRUE(PumpEventsUntil([&] { return grid.Cell(2, 1) == "222.2"; })) << grid.Cell(2, 1);
    EXPECT_EQ(grid.Cell(1, 1), "111.1");

    // The first failing and the second answering: the pass is shown.
    com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    com1.Device(1).SetRegister(kRegisterUA, 2223);
    ASSERT_TRUE(PumpEventsUntil([&] { return grid.Cell(2, 1) == "222.3" && grid.Cell(1, 1) == "N/A"; }))
        << grid.Cell(1, 1) << " " << grid.Cell(2, 1);
    director.StartStopCyclicRead(true);
    EXPECT_FALSE(director.IsWorkerAlive());
}

// A loop over types that the device does not describe sends nothing, and
// every pass shows "N/A".
TEST_F(Rv7702FrameTest, LoopOverTypesTheDeviceLacks)
{
    Find(3);
    ASSERT_FALSE(GlobalDeviceManager.GetDevice(0)->HasDataType(201, 0));
    const std::size_t requests = com1.Device(2).RequestCount();
    TStringGrid grid;
    CountingDirector director;
    director.SetDataGrid(&grid);
    director.AddDevice(0);
    director.BuildDataColumns();
    director.SelectedTypes = {MakeTypeKey(201, 0)};
    director.StartStopCyclicRead(false);
    ASSERT_TRUE(PumpEventsUntil([&] { return director.notified.load() >= 3; }));
    EXPECT_EQ(grid.Cell(1, 1), "N/A");
    director.StartStopCyclicRead(true);
    EXPECT_EQ(com1.Device(2).RequestCount(), requests);
    EXPECT_TRUE(StatusShown("ShowMainReadyStatus", "0 Чтение данных..."));
    EXPECT_EQ(ui.CountOf("ShowMainErrorStatus"), 0u);
}

TEST_F(Rv7702FrameTest, PhasePageFillsThreeGridsAndTheDiagram)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(1));
    // A balanced load lagging by 30 degrees in precise values.
    for (int k = 0; k < 3; ++k) {
        SetLong(204 + k, 22000);      // 220.00 V
        SetLong(237 + k, 38106);      // 381.06 V
        SetLong(201 + k, 50000);      // 5.0000 A
        SetLong(208 + k, 95263);      // 952.63 W
        SetLong(212 + k, 55000);      // 550.00 var
        SetLong(222 + k, 22100 + k);  // integrated voltages
    }
    // The integrated line voltages AB and BC lie side by side, each under
    // its own type.
    SetLong(242, 38200);
    SetLong(258, 38100);
    SetLong(243, 38300);
    com1.Device().SetRegister(kRegisterUA, 2201);

    f.DataPageControl->setCurrentWidget(f.UIDiagram);
    f.ReadPhaseDataCicleToolButtonClick();
    EXPECT_TRUE(f.PhaseDirector.IsReading());
    EXPECT_EQ(Hint(f.ReadPhaseDataCicleToolButton), "Остановить чтение");
    TStringGrid &precise = *f.AccuracyPhaseDataGrid;
    ASSERT_TRUE(PumpEventsUntil([&] { return precise.Cell(4, 1) == "220.00"; })) << precise.Cell(4, 1);
    PumpEventsFor(100ms);

    EXPECT_EQ(f.FastPhaseDataGrid->Cell(2, 1), "220.1") << "instantaneous UA";
    EXPECT_EQ(f.FastPhaseDataGrid->Cell(0, 4), "Sum");
    EXPECT_EQ(f.FastPhaseDataGrid->Cell(7, 0), "Freq");
    EXPECT_FALSE(f.IntgrPhaseDataGrid->Cell(1, 1).empty());
    EXPECT_EQ(precise.Cell(3, 1), "5.0000");
    EXPECT_EQ(precise.Cell(10, 2), "221.01");
    EXPECT_EQ(precise.Cell(11, 1), "382.00") << "line voltage AB";
    EXPECT_EQ(precise.Cell(11, 2), "381.00") << "line voltage BC, from its own registers";
    EXPECT_EQ(precise.Cell(11, 3), "383.00");
    EXPECT_EQ(precise.Cell(1, 1).substr(0, 4), "30.0") << "phase shift from the diagram";
    EXPECT_NEAR(std::stod(precise.Cell(2, 1)), 120.0, 0.01) << "angle between the voltages";
    EXPECT_NEAR(f.TDiagramUIFrame1->Drawer().UIAngles[0], 30.0, 0.01);
    const QImage &picture = f.TDiagramUIFrame1->PaintBox1->Picture();
    ASSERT_FALSE(picture.isNull());
    const zvkTArcDrawer &drawer = f.TDiagramUIFrame1->Drawer();
    const QPoint up = drawer.ToScreen(zvkTArcDrawer::PolarToPoint(90, drawer.Half() - 12));
    EXPECT_EQ(picture.pixel(up) | 0xFF000000u, zvkTArcDrawer::VoltageColor(0).rgb() | 0xFF000000u);
    SaveWindowPng(f, "rv7702_frame_phase");

    // Leaving the sub-page stops the loop.
    f.DataPageControl->setCurrentWidget(f.DataTabSheet1);
    EXPECT_FALSE(f.PhaseDirector.IsReading());
    EXPECT_EQ(Hint(f.ReadPhaseDataCicleToolButton), "Читать данные в цикле");
    EXPECT_EQ(f.PhaseDirector.Snapshot.GetCount(), 0);
}

// An RV7702-AM before firmware 20 has no precise values: the diagram is
// drawn from the instantaneous ones and the precise cells read "N/A".
TEST_F(Rv7702FrameTest, PhasePageOfADeviceWithoutPreciseValues)
{
    TCommon7702DeviceFrame &f = ShowFrame(Find(3));
    ASSERT_FALSE(GlobalDeviceManager.GetDevice(0)->HasDataType(201, 0));
    devsim::SimulatedDevice &device = com1.Device(2);
    // A balanced load lagging by 30 degrees.
    for (int k = 0; k < 3; ++k) {
        device.SetRegister(RegisterOf(4 + k), 2200);  // 220.0 V
        device.SetRegister(RegisterOf(57 + k), 3811); // 381.1 V
        device.SetRegister(RegisterOf(1 + k), 5000);  // 5.000 A
        device.SetRegister(RegisterOf(8 + k), 9526);  // 952.6 W
        device.SetRegister(RegisterOf(12 + k), 5500); // 550.0 var
    }
    f.DataPageControl->setCurrentWidget(f.UIDiagram);
    f.ReadPhaseDataCicleToolButtonClick();
    TStringGrid &precise = *f.AccuracyPhaseDataGrid;
    ASSERT_TRUE(PumpEventsUntil([&] { return f.FastPhaseDataGrid->Cell(5, 3) == "550.0"; }))
        << f.FastPhaseDataGrid->Cell(5, 3);
    for (int column = 3; column < precise.ColCount(); ++column)
        for (int row = 1; row < precise.RowCount(); ++row)
            EXPECT_EQ(precise.Cell(column, row), "N/A") << "column " << column << " row " << row;
    for (int row = 1; row <= 3; ++row) {
        EXPECT_NEAR(std::stod(precise.Cell(1, row)), 30.0, 0.01) << "phase shift, row " << row;
        EXPECT_NEAR(std::stod(precise.Cell(2, row)), 120.0, 0.1) << "angle between the voltages, row " << row;
    }
    EXPECT_EQ(f.TDiagramUIFrame1->Drawer().Phase().AngleUaUb, 0);
    EXPECT_EQ(f.TDiagramUIFrame1->Drawer().Phase().AngleUcUa, 0);

    // A phase without active power: no current vectors, the angles read 0.
    device.SetRegister(RegisterOf(9), 0);
    ASSERT_TRUE(PumpEventsUntil([&] { return precise.Cell(1, 1) == "0.0"; })) << precise.Cell(1, 1);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(precise.Cell(1, row), "0.0");
        EXPECT_EQ(precise.Cell(2, row), "0.0");
    }
    f.ReadPhaseDataCicleToolButtonClick();
    EXPECT_FALSE(f.PhaseDirector.IsReading());
}

bool AllBlack(const QImage &picture)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) | 0xFF000000u) != 0xFF000000u)
                return false;
    return true;
}

// The cells of the three phase grids outside the headings, with where they stand.
std::vector<std::pair<std::string, std::string>> PhaseValueCells(const TCommon7702DeviceFrame &f)
{
    std::vector<std::pair<std::string, std::string>> cells;
    for (const TStringGrid *grid : {f.FastPhaseDataGrid, f.IntgrPhaseDataGrid, f.AccuracyPhaseDataGrid})
        for (int row = 1; row < grid->RowCount(); ++row)
            for (int column = 1; column < grid->ColCount(); ++column)
                cells.emplace_back(grid->objectName().toStdString() + " " + std::to_string(column) + "," +
                                       std::to_string(row),
                                   grid->Cell(column, row));
    return cells;
}

// Nothing of one device's phase page stays in view for the next: choosing
// another device empties the grids and the diagram, and a pass without the
// diagram's values (a module that has none of them) clears the diagram and
// its angle columns.
TEST_F(Rv7702FrameTest, PhasePageKeepsNothingOfTheDeviceBefore)
{
    const int meter = Find(1);
    const int module = Find(4);
    TCommon7702DeviceFrame &f = ShowFrame(meter);
    for (int k = 0; k < 3; ++k) {
        SetLong(204 + k, 22000);
        SetLong(237 + k, 38106);
        SetLong(201 + k, 50000);
        SetLong(208 + k, 95263);
        SetLong(212 + k, 55000);
    }
    f.DataPageControl->setCurrentWidget(f.UIDiagram);
    f.ReadPhaseDataCicleToolButtonClick();
    TStringGrid &precise = *f.AccuracyPhaseDataGrid;
    const zvkTArcDrawer &drawer = f.TDiagramUIFrame1->Drawer();
    ASSERT_TRUE(PumpEventsUntil([&] { return precise.Cell(3, 1) == "5.0000" && drawer.UIAngles[0] > 29; }))
        << precise.Cell(3, 1);
    f.ReadPhaseDataCicleToolButtonClick();
    ASSERT_FALSE(f.PhaseDirector.IsReading());
    ASSERT_FALSE(AllBlack(f.TDiagramUIFrame1->PaintBox1->Picture())) << "the meter's vectors are drawn";

    f.SelectDevice(module);
    for (const auto &[where, text] : PhaseValueCells(f))
        EXPECT_EQ(text, "") << where << " after choosing another device";
    EXPECT_TRUE(AllBlack(f.TDiagramUIFrame1->PaintBox1->Picture())) << "the diagram after choosing another device";
    EXPECT_EQ(drawer.Phase().U[0], 0);
    EXPECT_EQ(drawer.UIAngles[0], 0);

    // A picture from before, as if this device's own loop had drawn one.
    TPhase before;
    for (int k = 0; k < 3; ++k) {
        before.U[k] = 220;
        before.Ul[k] = 381;
    }
    f.TDiagramUIFrame1->ShowPhase(before);
    precise.SetCell(1, 1, "30.000");
    precise.SetCell(2, 1, "120.000");
    ASSERT_FALSE(AllBlack(f.TDiagramUIFrame1->PaintBox1->Picture()));

    f.ReadPhaseDataCicleToolButtonClick();
    ASSERT_TRUE(PumpEventsUntil([&] { return precise.Cell(1, 1) == "N/A"; })) << precise.Cell(1, 1);
    f.ReadPhaseDataCicleToolButtonClick();
    // Cells that no listed value fills stay empty.
    for (const auto &[where, text] : PhaseValueCells(f))
        EXPECT_TRUE(text == "N/A" || text.empty()) << where << " after a pass without values: " << text;
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(precise.Cell(1, row), "N/A") << "angle UI, row " << row;
        EXPECT_EQ(precise.Cell(2, row), "N/A") << "angle UU, row " << row;
    }
    EXPECT_TRUE(AllBlack(f.TDiagramUIFrame1->PaintBox1->Picture())) << "the diagram after a pass without values";
    EXPECT_EQ(drawer.Phase().U[0], 0);
}

// An RV7702-AM over IEC 60870-5-101 whose reply to the instant-values group
// leaves out phase A's objects: what the table keeps for them (0 before any
// read, the last values after one) is no reading of this pass, so phase A's
// vectors are not drawn and its angle cells read "N/A", as its value cells
// do. The other phases keep what this pass can still say about them.
TEST_F(Rv7702FrameTest, PhaseValuesAnIecReplyLeftOutAreNotDrawn)
{
    constexpr std::uint8_t kIecAddress = 6;
    constexpr std::uint16_t kObjectUA = 512;
    constexpr std::uint16_t kObjectIA = 515;
    devsim::Iec101Secondary &iec = com1.Line().AddIec101Device({.Address = kIecAddress, .Baud = 115200});
    devsim::ApplyIec101Personality(iec, {.Code = 5});
    const devsim::Iec101Group instant = devsim::Iec101ModelGroups(5).front();
    ASSERT_EQ(instant.Group, 1);
    auto answerWithout = [&](const std::vector<std::uint16_t> &leftOut) {
        iec.SetInterrogationData(
            21, devsim::Iec101GroupAsdus(devsim::Iec101GroupWithout(instant, leftOut), kIecAddress));
    };
    answerWithout({kObjectIA});
    GlobalDeviceManager.UseModbusAndIEC101();
    ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, kIecAddress, 115200, ParityModeEven1), 1);
    TCommon7702DeviceFrame &f = ShowFrame(GlobalDeviceManager.GetCount() - 1);
    f.DataPageControl->setCurrentWidget(f.UIDiagram);
    TStringGrid &fast = *f.FastPhaseDataGrid;
    TStringGrid &precise = *f.AccuracyPhaseDataGrid;
    const zvkTArcDrawer &drawer = f.TDiagramUIFrame1->Drawer();
    const QImage &picture = f.TDiagramUIFrame1->PaintBox1->Picture();
    auto drawnIn = [&](const QColor &colour) {
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if ((picture.pixel(x, y) | 0xFF000000u) == (colour.rgb() | 0xFF000000u))
                    return true;
        return false;
    };
    auto isAngle = [](const std::string &text) { return !text.empty() && text != "N/A"; };
    // The pixel at a distance from the centre along a direction.
    auto pixelAlong = [&](double angle, int distance) {
        return picture.pixel(drawer.ToScreen(zvkTArcDrawer::PolarToPoint(angle, distance))) | 0xFF000000u;
    };

    // The first pass without phase A's current: nothing was ever read for it.
    f.ReadPhaseDataCicleToolButtonClick();
    ASSERT_TRUE(f.PhaseDirector.IsReading());
    ASSERT_TRUE(PumpEventsUntil([&] { return fast.Cell(1, 2) == "1.549"; })) << fast.Cell(1, 2);
    EXPECT_EQ(fast.Cell(1, 1), "N/A");
    EXPECT_EQ(fast.Cell(2, 1), "153.7");
    EXPECT_EQ(precise.Cell(1, 1), "N/A") << "angle UI of phase A";
    EXPECT_EQ(precise.Cell(2, 1), "N/A") << "angle UU of phase A";
    for (int row = 2; row <= 3; ++row) {
        EXPECT_TRUE(isAngle(precise.Cell(1, row))) << "angle UI, row " << row << ": " << precise.Cell(1, row);
        EXPECT_TRUE(isAngle(precise.Cell(2, row))) << "angle UU, row " << row << ": " << precise.Cell(2, row);
    }
    EXPECT_FALSE(drawnIn(zvkTArcDrawer::CurrentColor(0))) << "no current vector of phase A";
    EXPECT_TRUE(drawnIn(zvkTArcDrawer::CurrentColor(1)));
    EXPECT_TRUE(drawnIn(zvkTArcDrawer::VoltageColor(0)));

    // A whole reply: phase A is drawn, its angles read.
    iec.SetInterrogationData(21, devsim::Iec101GroupAsdus(instant, kIecAddress));
    ASSERT_TRUE(PumpEventsUntil([&] { return fast.Cell(1, 1) == "1.546"; })) << fast.Cell(1, 1);
    const std::string fullUI[3] = {precise.Cell(1, 1), precise.Cell(1, 2), precise.Cell(1, 3)};
    EXPECT_TRUE(isAngle(fullUI[0]) && isAngle(precise.Cell(2, 1))) << fullUI[0] << " " << precise.Cell(2, 1);
    const double shiftA = drawer.UIAngles[0];
    ASSERT_FALSE(std::isnan(shiftA));
    const int radius = zvkTArcDrawer::CurrentRadius(drawer.Half()) / 2;
    EXPECT_EQ(pixelAlong(90 - shiftA, radius), zvkTArcDrawer::CurrentColor(0).rgb() | 0xFF000000u);

    // Then a pass without phase A's current and voltage: the table still
    // holds 1.546 A and 153.7 V, which are no longer read.
    answerWithout({kObjectUA, kObjectIA});
    ASSERT_TRUE(PumpEventsUntil([&] { return fast.Cell(2, 1) == "N/A"; })) << fast.Cell(2, 1);
    EXPECT_EQ(fast.Cell(1, 1), "N/A");
    EXPECT_EQ(precise.Cell(1, 1), "N/A") << "angle UI of phase A";
    EXPECT_EQ(precise.Cell(2, 1), "N/A") << "angle UU of phase A";
    EXPECT_EQ(pixelAlong(90 - shiftA, radius), qRgb(0, 0, 0)) << "the old current vector of phase A";
    EXPECT_EQ(pixelAlong(90, drawer.Half() / 2), qRgb(0, 0, 0)) << "the old voltage vector of phase A";
    EXPECT_FALSE(drawnIn(zvkTArcDrawer::VoltageColor(0)));
    EXPECT_FALSE(drawnIn(zvkTArcDrawer::CurrentColor(0)));
    // B and C are placed against A's voltage: without it no direction, so
    // neither they nor the angles between the voltages are drawn; each
    // current's shift against its own voltage still stands.
    for (int row = 2; row <= 3; ++row) {
        EXPECT_EQ(precise.Cell(1, row), fullUI[row - 1]) << "angle UI, row " << row;
        EXPECT_EQ(precise.Cell(2, row), "N/A") << "angle UU, row " << row;
    }
    EXPECT_FALSE(drawnIn(zvkTArcDrawer::VoltageColor(1)));
    EXPECT_FALSE(drawnIn(zvkTArcDrawer::CurrentColor(1)));

    f.ReadPhaseDataCicleToolButtonClick();
    EXPECT_FALSE(f.PhaseDirector.IsReading());
}

TEST_F(Rv7702FrameTest, PagesFollowWhatTheDeviceSupports)
{
    TCommon7702DeviceFrame &f = ShowFrame(-1);
    // Pages of other parts join the frame, which owns them from then on.
    auto *journals = new QWidget, *apertures = new QWidget, *twoPosition = new QWidget;
    f.AddMainPage(Rv7702PageTag::Journals, journals, QStringLiteral("Журналы"));
    f.AddOptionPage(Rv7702PageTag::SporadicApertures, apertures, QStringLiteral("Спорадические данные"));
    f.AddOptionPage(Rv7702PageTag::TwoPositionTUTC, twoPosition, QStringLiteral("2TУ/2TC"));
    int loads = 0;
    f.SetPageLoader(Rv7702PageTag::Journals, [&] { ++loads; });
    EXPECT_FALSE(f.FixDataToolButton->isEnabled()) << "no device yet";

    f.SelectDevice(Find(1));
    EXPECT_EQ(CurrentDevice, 0);
    auto shown = [](QTabWidget *pages, QWidget *page) { return pages->isTabVisible(pages->indexOf(page)); };
    // An RV7702-AM over Modbus keeps journals, has no apertures and no
    // two-position TU. It allows fixing its data: both fixation controls
    // are enabled.
    EXPECT_TRUE(shown(f.DevicePageControl, journals));
    EXPECT_FALSE(shown(f.OptionTabControl, apertures));
    EXPECT_FALSE(shown(f.OptionTabControl, twoPosition));
    EXPECT_TRUE(Rv7702PageVisibility::Of(*GlobalDeviceManager.GetDevice(0)->GetApplicationLayer()).ParityAndFixData);
    EXPECT_TRUE(f.FixDataToolButton->isEnabled());
    EXPECT_TRUE(f.FixData->isEnabled());
    EXPECT_TRUE(f.FixDataToolButton->isVisible());
    EXPECT_TRUE(f.FixData->isVisible());
    EXPECT_EQ(f.DevicePageControl->indexOf(f.DataTabSheet), 0);
    EXPECT_EQ(f.DevicePageControl->indexOf(f.OptionTabSheet), 1) << "main pages stand in the order of their tags";
    EXPECT_EQ(f.DevicePageControl->indexOf(journals), 2);

    f.ShowPageByTag(Rv7702PageTag::Journals, false);
    EXPECT_EQ(f.DevicePageControl->currentWidget(), journals);
    EXPECT_EQ(loads, 1) << "a page is loaded once per call";
    f.ShowPageByTag(Rv7702PageTag::Journals, false);
    EXPECT_EQ(loads, 2) << "also when it is already in front";
}

// Pages stand at their places whichever joins first: here they join in the
// reverse order, each main page after the option sub-pages.
TEST_F(Rv7702FrameTest, PagesStandInTheirPlaceWhicheverJoinsFirst)
{
    TCommon7702DeviceFrame &f = ShowFrame(-1);
    const std::vector<std::pair<int, QString>> options{{Rv7702PageTag::OptionSubPage, "Опции"},
                                                       {Rv7702PageTag::Time, "Время"},
                                                       {Rv7702PageTag::Config, "Конфигурация"},
                                                       {Rv7702PageTag::DeviceInfo, "Информация о устройстве"},
                                                       {Rv7702PageTag::Profiles, "Конфиг профилей"},
                                                       {Rv7702PageTag::SporadicApertures, "Спорадические данные"},
                                                       {Rv7702PageTag::AsduTypes, "Типы АСДУ "},
                                                       {Rv7702PageTag::PeriodicApertures, "Периодические данные"},
                                                       {Rv7702PageTag::TwoPositionTUTC, "2TУ/2TC"}};
    for (auto option = options.rbegin(); option != options.rend(); ++option)
        f.AddOptionPage(option->first, new QWidget, option->second);
    f.AddMainPage(Rv7702PageTag::Settings, new QWidget, QStringLiteral("Уставки"));
    f.AddMainPage(Rv7702PageTag::Journals, new QWidget, QStringLiteral("Журналы"));
    ASSERT_EQ(f.OptionTabControl->count(), static_cast<int>(options.size()));
    for (int i = 0; i < f.OptionTabControl->count(); ++i)
        EXPECT_EQ(f.OptionTabControl->tabText(i), options[static_cast<std::size_t>(i)].second) << i;
    const QStringList mainPages{"Данные", "Опции", "Журналы", "Уставки"};
    ASSERT_EQ(f.DevicePageControl->count(), mainPages.size());
    for (int i = 0; i < f.DevicePageControl->count(); ++i)
        EXPECT_EQ(f.DevicePageControl->tabText(i), mainPages[i]) << i;
}

// A layer of the IEC 60870-5-101 family as the frame sees it: it speaks
// two-position TU and carries the description of its model.
class Iec101LayerStandIn : public zvkTModbusApplicationLayer
{
public:
    explicit Iec101LayerStandIn(const TStaticDescription &description)
    {
        CreateDescriptionTable(description.Pairs, description.Count, GlobalTypeDesciptionSizes.data(),
                               GlobalTypeDesciptionSizes.size());
    }
    bool Supports2TU() const override { return true; }
    bool SupportsParityAndFixData() const override { return false; }
};

// The journal and two-position pages follow what the model describes, not
// what its protocol could carry.
TEST(Rv7702PageVisibilityTest, PagesFollowTheDescription)
{
    struct Case
    {
        const char *name;
        const TStaticDescription &description;
        bool journals;
        bool twoPosition;
    };
    const Case cases[] = {
        {"RV7702-AM over IEC 60870-5-101", Protocol101Device5Description(), true, true},
        {"TP90 over IEC 60870-5-101: no journal, no two-position channel", Protocol101Device0x21Description(), false,
         false},
    };
    for (const Case &c : cases) {
        Iec101LayerStandIn layer(c.description);
        const Rv7702PageVisibility visibility = Rv7702PageVisibility::Of(layer);
        EXPECT_EQ(visibility.Journals, c.journals) << c.name;
        EXPECT_EQ(visibility.TwoPositionTUTC, c.twoPosition) << c.name;
        EXPECT_EQ(visibility.ShowsTag(Rv7702PageTag::TwoPositionTUTC), c.twoPosition) << c.name;
        EXPECT_FALSE(visibility.ParityAndFixData) << c.name;
    }
}

} // namespace
