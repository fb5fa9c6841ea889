// An IEC 60870-5-101 device beside a Modbus device on one simulated line,
// through the program's own parts: the menu's search finds and identifies
// both, the device window reads each in its frame, and the data window's
// sporadic pane shows the spontaneous data with both kinds of time tag.

#include "common/parity_modes.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "description/visual_types.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "devsim/iec101_personalities.h"
#include "frames/widgets/check_tree.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/data/device_data_form.h"
#include "frames/rv7702/options_sub_page.h"
#include "frames/frame_parts.h"
#include "frames/widgets/string_grid.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/main_window.h"
#include "support/event_waits.h"
#include "support/grid_rows.h"
#include "support/program_search.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A Modbus RV7702-A at address 1 and an IEC 60870-5-101 TP90 at address 2,
// both at 115200 bit/s, on COM1.
class IecBesideModbusTest : public TempSettingsTest
{
protected:
    static constexpr std::uint8_t kIecAddress = 2;

    IecBesideModbusTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        iec = &com1.Line().AddIec101Device({.Address = kIecAddress, .Baud = 115200});
        devsim::ApplyIec101Personality(*iec, {.Code = 33});
        com1.Device().SetRegister(512, 2207);
        GlobalDeviceManager.SetSearchSpeeds({115200});
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(2);
    }
    ~IecBesideModbusTest() override
    {
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
    }

    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 115200}}};
    devsim::Iec101Secondary *iec = nullptr;
};

} // namespace

TEST_F(IecBesideModbusTest, BothFoundIdentifiedAndReadInTheDeviceWindow)
{
    Application application(ProgramParts());
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(application, window, port, com1.Line(), 2));
    QTreeWidget *tree = window->DeviceTreeView;
    ASSERT_EQ(GlobalDeviceManager.GetCount(), 2);

    struct Expected
    {
        std::uint64_t Code;
        std::int32_t Kind;
        std::string Name;
    };
    const Expected expected[] = {{6, PROTOCOL_KIND_MODBUS, "RV7702-A"}, {33, PROTOCOL_KIND_IEC101, "TP90"}};
    const std::string ua = TypeName(4);
    for (int node = 0; node < 2; ++node) {
        const int index = DeviceTreeFiller.GetDeviceIndex(port->child(node));
        ASSERT_EQ(index, node) << "found in address order";
        const zvkTDevice &device = *GlobalDeviceManager.GetDevice(index);
        SCOPED_TRACE(expected[node].Name);
        EXPECT_EQ(device.GetDeviceCode(), expected[node].Code);
        EXPECT_EQ(device.GetProtocolKind(), expected[node].Kind);
        EXPECT_EQ(device.GetAddress(), static_cast<std::uint64_t>(node + 1));
        std::string name;
        device.GetName(name);
        EXPECT_EQ(name, expected[node].Name);

        tree->setCurrentItem(port->child(node));
        ASSERT_TRUE(PumpEventsUntil([&] {
            return CurrentDevice == index && window->FrontFrame() &&
                   window->FrontFrame()->objectName() == "Common7702DeviceFrame1";
        }));
        auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->FrontFrame());
        ASSERT_NE(frame, nullptr);
        for (QTreeWidgetItemIterator it(frame->DataSelectionCheckTree); *it; ++it)
            if ((*it)->text(0).toStdString() == ua)
                TCheckTree::SetState(*it, TCheckTree::kChecked);
        frame->ReadDataLoopButton->click();
        ASSERT_TRUE(frame->DataDirector.IsReading());
        // The Modbus meter shows its register; the IEC device the value its
        // interrogation delivers for phase A voltage (object 512: 1537).
        const std::string value = node == 0 ? "220.7" : "153.7";
        ASSERT_TRUE(PumpEventsUntil([&] { return frame->DeviceDataGrid->Cell(1, 1) == value; }))
            << frame->DeviceDataGrid->Cell(1, 1);
        tree->setCurrentItem(port);
        ASSERT_TRUE(PumpEventsUntil([&] { return !frame->DataDirector.IsWorkerAlive(); }));
    }
}

TEST_F(IecBesideModbusTest, SporadicPaneShowsSpontaneousDataWithBothTimeTags)
{
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    GlobalDeviceManager.UseModbusAndIEC101();
    ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, 1, 115200, ParityModeEven1), 1);
    ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, kIecAddress, 115200, ParityModeEven1), 1);
    devsim::QueueIec101SpontaneousData(*iec);

    ApplicationParts parts;
    AddLiveDataFrames(parts);
    Application application(std::move(parts));
    application.MainWindow().resize(1100, 700);
    application.MainWindow().show();
    auto *form = dynamic_cast<TDeviceDataForm *>(
        application.MainWindow().OpenOrActivateChild(MdiChildTag::DataWindow, true));
    ASSERT_NE(form, nullptr);
    PumpEventsFor(50ms);
    form->SporadicDataAllowMenu->trigger();
    ASSERT_TRUE(form->SporadicDataGrid->isVisible());

    // Both devices and one ordinary type ticked; the grids' rows are rebuilt
    // a moment after the last tick, so the read waits for that.
    const std::string ua = TypeName(4);
    const std::string frequency = TypeName(45);
    for (int i = 0; i < form->DeviceListCheckTree->topLevelItemCount(); ++i)
        TCheckTree::SetState(form->DeviceListCheckTree->topLevelItem(i), TCheckTree::kChecked);
    for (QTreeWidgetItemIterator it(form->TypeListCheckTree); *it; ++it)
        if ((*it)->text(0).toStdString() == ua)
            TCheckTree::SetState(*it, TCheckTree::kChecked);
    ASSERT_EQ(TypesDirector->SelectedDevices.size(), 2u);
    ASSERT_EQ(TypesDirector->SelectedTypes.size(), 1u);
    ASSERT_TRUE(PumpEventsUntil([] {
        return !TypesDirector->IsSelectionTimerRunning() && TypesDirector->SelectionTimer.Done.load() == 1;
    }));

    // The sporadic step of the read polls the IEC device's class 1 data.
    form->ReadDataActionExecute();
    TStringGrid &grid = *form->SporadicDataGrid;
    int column = -1;
    ASSERT_TRUE(PumpEventsUntil([&] {
        for (int c = 1; c < grid.ColCount(); ++c)
            if (grid.Cell(c, 0).starts_with("TP90_2"))
                column = c;
        return column > 0 && RowOf(grid, ua) > 0 && RowOf(grid, frequency) > 0 &&
               !grid.Cell(column, RowOf(grid, frequency)).empty();
    })) << "rows: " << grid.RowCount();
    ASSERT_TRUE(PumpEventsUntil([&] { return !TypesDirector->IsWorkerAlive(); }));

    // Phase A voltage 230.0 V with a CP24Time2a tag of 7 min 12.345 s; the
    // frequency with a CP56Time2a tag of 14.03.2026 10:20:30.500.
    const std::string uaText = grid.Cell(column, RowOf(grid, ua));
    const std::string frequencyText = grid.Cell(column, RowOf(grid, frequency));
    EXPECT_TRUE(uaText.starts_with("230.0")) << uaText;
    EXPECT_TRUE(uaText.ends_with(", 7:12:345")) << uaText;
    EXPECT_NE(frequencyText.find(", 14/3/2026"), std::string::npos) << frequencyText;
    EXPECT_NE(frequencyText.find("10:20:30"), std::string::npos) << frequencyText;
    EXPECT_EQ(grid.RowCount(), 3) << "the two types the poll delivered";
}

namespace {

// The room a list's closed box gives its text, against what the text needs.
bool ShowsWhole(const QComboBox &list)
{
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.currentText = list.currentText();
    option.editable = list.isEditable();
    const QRect room = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    return room.width() >= list.fontMetrics().horizontalAdvance(list.currentText());
}

} // namespace

// In the main window at its first size on a large screen nothing is cut: the
// channel protocol of the IEC device shows whole on its "Опции" page, after
// the Modbus device's page was shown first; and the first grid of "Фазные
// значения" shows every column, values in, without a scroll bar.
TEST_F(IecBesideModbusTest, TextsAndColumnsAreWholeAtTheFirstSize)
{
    Application application(ProgramParts());
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(application, window, port, com1.Line(), 2));
    application.MainWindow().resize(TMDIFrame::kPreferredSize);
    QTreeWidget *tree = window->DeviceTreeView;

    auto choose = [&](int node) {
        tree->setCurrentItem(port->child(node));
        EXPECT_TRUE(PumpEventsUntil([&] {
            return CurrentDevice == node && window->FrontFrame() &&
                   window->FrontFrame()->objectName() == "Common7702DeviceFrame1";
        }));
        return qobject_cast<TCommon7702DeviceFrame *>(window->FrontFrame());
    };
    const char *protocols[] = {"Modbus", "МЭК 60870-101"};
    for (int node = 0; node < 2; ++node) {
        SCOPED_TRACE(protocols[node]);
        TCommon7702DeviceFrame *frame = choose(node);
        ASSERT_NE(frame, nullptr);
        frame->DevicePageControl->setCurrentWidget(frame->OptionTabSheet);
        auto *options = frame->findChild<TOptionsSubPage *>(QStringLiteral("OptionSubTabSheet"));
        ASSERT_NE(options, nullptr);
        frame->OptionTabControl->setCurrentWidget(options);
        PumpEventsFor(50ms);
        ASSERT_TRUE(options->isVisible());
        EXPECT_EQ(options->ProtocolComboBox->currentText().toStdString(), protocols[node]);
        EXPECT_TRUE(ShowsWhole(*options->ProtocolComboBox))
            << options->ProtocolComboBox->width() << " pixels for the list";
    }

    // Every option tab in sight, the ninth ("2TУ/2TC") too, with all nine
    // shown as an RV7702 over IEC 60870-5-101 shows them: none behind the
    // tab bar's scroll arrows.
    {
        TCommon7702DeviceFrame *frame = choose(1);
        ASSERT_NE(frame, nullptr);
        frame->DevicePageControl->setCurrentWidget(frame->OptionTabSheet);
        for (int tab = 0; tab < frame->OptionTabControl->count(); ++tab)
            frame->OptionTabControl->setTabVisible(tab, true);
        PumpEventsFor(50ms);
        const QTabBar *tabs = frame->OptionTabControl->tabBar();
        ASSERT_EQ(tabs->count(), 9);
        for (int tab = 0; tab < tabs->count(); ++tab)
            EXPECT_LE(tabs->tabRect(tab).right(), frame->OptionTabControl->width() - 1)
                << tabs->tabText(tab).toStdString() << " lies beyond the " << frame->OptionTabControl->width()
                << " pixels of the pages";
        for (const QToolButton *arrow : tabs->findChildren<QToolButton *>())
            EXPECT_FALSE(arrow->isVisible()) << "the tab bar scrolls";
    }

    TCommon7702DeviceFrame *frame = choose(0);
    ASSERT_NE(frame, nullptr);
    frame->DevicePageControl->setCurrentWidget(frame->DataTabSheet);
    frame->DataPageControl->setCurrentWidget(frame->UIDiagram);
    frame->ReadPhaseDataCicleToolButton->click();
    TStringGrid *grid = frame->FastPhaseDataGrid;
    ASSERT_TRUE(PumpEventsUntil([&] { return !grid->Cell(6, 1).empty(); })) << "a value of S,В*А";
    frame->ReadPhaseDataCicleToolButton->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return !frame->PhaseDirector.IsReading(); }));
    PumpEventsFor(50ms);
    int columns = 0;
    for (int column = 0; column < grid->ColCount(); ++column)
        columns += grid->ColWidth(column);
    EXPECT_EQ(grid->Cell(6, 0), "S,В*А");
    EXPECT_LE(columns, grid->viewport()->width()) << "the columns need more than the grid shows";
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    tree->setCurrentItem(port);
    PumpEventsFor(20ms);
}
