// The data director's choice of devices and types, its trees and grids, and
// the delayed rebuild of the rows; on devices that are listed but never
// asked (nothing here touches a line).

#include "common/settings_store.h"
#include "description/description_pair.h"
#include "description/visual_types.h"
#include "devices/core/device_manager.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/string_grid.h"
#include "frames/data/visual_device_data_director.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <QTreeWidgetItemIterator>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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

// Counts the row rebuilds and when the last one ran.
class CountingDirector : public TVisualDeviceDataDirector
{
public:
    void BuildDataRows() override
    {
        ++rebuilds;
        lastRebuild = Clock::now();
        TVisualDeviceDataDirector::BuildDataRows();
    }
    std::atomic<int> rebuilds{0};
    Clock::time_point lastRebuild;
};

class DataDirectorTest : public TempSettingsTest
{
protected:
    DataDirectorTest()
    {
        connection.SetPortNumber(7);
        GlobalDeviceManager.Clear();
        director.BindTree(&tree);
        director.SetDataGrid(&grid);
        QObject::connect(&tree, &TCheckTree::StateChange, [this](int item) { director.OnNodeChange(item); });
    }
    ~DataDirectorTest() override { GlobalDeviceManager.Clear(); }

    // A listed device of the model at the address; its index.
    int List(std::uint32_t code, std::uint32_t version, std::uint64_t address)
    {
        auto device = std::make_unique<zvkTDevice>();
        device->SetDeviceCode(code);
        device->SetVersion(version);
        device->SetAddress(address);
        device->SetBaudRate(9600);
        EXPECT_TRUE(device->CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS));
        EXPECT_TRUE(device->InitApplicationLayer());
        return GlobalDeviceManager.Append(std::move(device));
    }

    // A listed device of the model reached over TCP/IP at the address.
    int ListOverTcpIp(std::uint32_t code, std::uint32_t version, const std::string &ipAddress)
    {
        auto device = std::make_unique<zvkTDevice>();
        device->SetDeviceCode(code);
        device->SetVersion(version);
        device->SetIPAddressText(ipAddress);
        EXPECT_TRUE(device->CreateApplicationLayer(&tcp, PROTOCOL_KIND_MODBUS));
        EXPECT_TRUE(device->InitApplicationLayer());
        return GlobalDeviceManager.Append(std::move(device));
    }

    QTreeWidgetItem *Item(const std::string &text)
    {
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if ((*it)->text(0).toStdString() == text)
                return *it;
        ADD_FAILURE() << "no item " << text;
        return nullptr;
    }

    std::vector<std::string> RowLabels() const
    {
        std::vector<std::string> labels;
        for (int row = 1; row < grid.RowCount(); ++row)
            labels.push_back(grid.Cell(0, row));
        return labels;
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    zvkTCOMConnection connection;
    zvkTTCPIPConnection tcp;
    TCheckTree tree;
    TStringGrid grid;
    CountingDirector director;
};

TEST_F(DataDirectorTest, BoundGridsStartWithTheirHeadings)
{
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.ColCount(), 1);
    EXPECT_EQ(grid.FixedRows(), 1);
    EXPECT_EQ(grid.FixedCols(), 0);
    EXPECT_EQ(grid.Cell(0, 0), "Типы данных");
    TStringGrid sporadic;
    director.SetSporadicGrid(&sporadic);
    EXPECT_EQ(sporadic.RowCount(), 2);
    EXPECT_EQ(sporadic.ColCount(), 1);
    EXPECT_EQ(sporadic.Cell(0, 0), "Типы спорадических данных");
    director.SetSporadicGrid(nullptr);
    EXPECT_EQ(director.SporadicGrid, nullptr);
}

TEST_F(DataDirectorTest, DeviceTreeAndColumns)
{
    List(5, 30, 17);
    List(4105, 1, 3);
    List(6, 3, 4);
    director.FillDeviceTree();
    ASSERT_EQ(tree.topLevelItemCount(), 2) << "a KX4105 is no device of the data views";
    EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "RV7702-AM-17");
    EXPECT_EQ(tree.topLevelItem(1)->text(0).toStdString(), "RV7702-A-4");
    EXPECT_EQ(director.DeviceMode, 1);

    TStringGrid sporadic;
    director.SetSporadicGrid(&sporadic);
    TCheckTree::SetState(tree.topLevelItem(1), TCheckTree::kChecked);
    TCheckTree::SetState(tree.topLevelItem(0), TCheckTree::kChecked);
    ASSERT_EQ(director.SelectedDevices.size(), 2u);
    EXPECT_EQ(director.SelectedDevices[0].DeviceIndex, 2) << "in the order of ticking";
    EXPECT_EQ(director.SelectedDevices[1].DeviceIndex, 0);
    EXPECT_EQ(grid.ColCount(), 3);
    EXPECT_EQ(grid.Cell(1, 0), "RV7702-A_4");
    EXPECT_EQ(grid.Cell(2, 0), "RV7702-AM_17");
    EXPECT_EQ(sporadic.Cell(1, 0), "RV7702-A_4       ");
    EXPECT_GE(grid.ColWidth(1), grid.fontMetrics().horizontalAdvance("RV7702-A_4") + 6);

    TCheckTree::SetState(tree.topLevelItem(1), TCheckTree::kUnchecked);
    EXPECT_EQ(director.SelectedDevices.size(), 1u);
    EXPECT_EQ(grid.ColCount(), 2);

    // A device deleted after its node was made is simply not found.
    GlobalDeviceManager.DeleteDevice(0);
    EXPECT_EQ(director.GetDeviceIndexByNodeIndex(0), -1);
    EXPECT_EQ(director.GetDeviceIndexByNodeIndex(1), 1);
}

// A device over TCP/IP has no line address: the list names it by its IP
// address, as the grid's header does, and a serial device as before.
TEST_F(DataDirectorTest, DevicesOverTcpIpAreListedAsTheGridNamesThem)
{
    List(5, 30, 17);
    ListOverTcpIp(5, 30, "127.0.0.2");
    director.FillDeviceTree();
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "RV7702-AM-17");
    EXPECT_EQ(tree.topLevelItem(1)->text(0).toStdString(), "RV7702-AM_127.0.0.2");
    TCheckTree::SetState(tree.topLevelItem(1), TCheckTree::kChecked);
    ASSERT_EQ(grid.ColCount(), 2);
    EXPECT_EQ(grid.Cell(1, 0), "RV7702-AM_127.0.0.2");
}

TEST_F(DataDirectorTest, TypeTreeGroupsAndNodeTexts)
{
    const int device = List(5, 30, 1);
    director.SelectSingleDevice(device);
    EXPECT_EQ(director.DeviceMode, 0);
    EXPECT_FALSE(director.AllTypes.empty());
    // Type 1 hangs under its group, under the group's root.
    QTreeWidgetItem *current = Item(TypeName(1));
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->parent(), nullptr);
    EXPECT_EQ(current->parent()->text(0).toStdString(), "Мгновенные ");
    ASSERT_NE(current->parent()->parent(), nullptr);
    EXPECT_EQ(current->parent()->parent()->text(0).toStdString(), "Нефиксированные");
    // Every group is made once.
    int groupsNamedLikeIt = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        groupsNamedLikeIt += (*it)->text(0) == current->parent()->text(0);
    EXPECT_EQ(groupsNamedLikeIt, 1);

    std::string text = "stale";
    const int count = tree.ItemCount();
    EXPECT_FALSE(director.GetNodeText(count, text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(director.GetNodeText(count - 1, text));
    EXPECT_EQ(director.GetItemTypeId(tree.AbsoluteIndexOf(current)), MakeTypeKey(1, 0));
    EXPECT_EQ(director.GetItemTypeId(tree.AbsoluteIndexOf(current->parent())), kNoTypeKey) << "a group is no type";
}

TEST_F(DataDirectorTest, ABurstOfTicksRebuildsTheRowsOnce)
{
    director.SelectSingleDevice(List(5, 30, 1));
    const int before = director.rebuilds.load();
    QTreeWidgetItem *group = Item(TypeName(1))->parent();
    const int children = group->childCount();
    const auto start = Clock::now();
    TCheckTree::SetState(group, TCheckTree::kChecked);
    // The same type reported twice is chosen once.
    director.OnNodeChange(tree.AbsoluteIndexOf(group->child(0)));
    EXPECT_EQ(director.SelectedTypes.size(), static_cast<std::size_t>(children));
    ASSERT_TRUE(PumpEventsUntil([&] { return director.rebuilds.load() > before; }));
    PumpEventsFor(400ms);
    EXPECT_EQ(director.rebuilds.load(), before + 1);
    EXPECT_GE(director.lastRebuild - start, 200ms);
    EXPECT_LT(director.lastRebuild - start, 6s);
    EXPECT_EQ(grid.RowCount(), children + 1);
    EXPECT_EQ(RowLabels().front(), group->child(0)->text(0).toStdString());

    // Ticked and unticked again within the delay: no row, one rebuild.
    QTreeWidgetItem *other = Item(TypeName(45));
    const int rebuildsBefore = director.rebuilds.load();
    TCheckTree::SetState(other, TCheckTree::kChecked);
    PumpEventsFor(50ms);
    TCheckTree::SetState(other, TCheckTree::kUnchecked);
    ASSERT_TRUE(PumpEventsUntil([&] { return director.rebuilds.load() > rebuildsBefore; }));
    PumpEventsFor(400ms);
    EXPECT_EQ(director.rebuilds.load(), rebuildsBefore + 1);
    const auto labels = RowLabels();
    EXPECT_EQ(std::count(labels.begin(), labels.end(), TypeName(45)), 0);

    // Nothing ticked: two rows, the second empty.
    director.CheckAll(false);
    ASSERT_TRUE(PumpEventsUntil([&] { return grid.RowCount() == 2; }));
    EXPECT_EQ(grid.Cell(0, 1), "");
}

TEST_F(DataDirectorTest, EachDeviceReadsOnlyTheTypesItDescribes)
{
    const int wide = List(5, 30, 1);
    const int narrow = List(4105, 1, 2);
    // A type of the first model that the second lacks.
    std::vector<TDescriptionPair> pairs;
    GlobalDeviceManager.GetDevice(wide)->GetDataTypeList(pairs);
    std::int32_t missing = -1;
    for (const TDescriptionPair &pair : pairs)
        if (!GlobalDeviceManager.GetDevice(narrow)->HasDataType(pair.TypeId, 0)) {
            missing = pair.TypeId;
            break;
        }
    ASSERT_NE(missing, -1);
    director.AddDevice(wide);
    director.AddDevice(narrow);
    director.SelectedTypes = {MakeTypeKey(missing, 0)};
    director.RebuildRows();
    ASSERT_EQ(director.DeviceTypeLists.Count(), 2u);
    EXPECT_EQ(director.DeviceTypeLists.At(0)->Types, (std::vector<std::uint64_t>{MakeTypeKey(missing, 0)}));
    EXPECT_TRUE(director.DeviceTypeLists.At(1)->Types.empty());
    EXPECT_FALSE(director.BuildDeviceTypeList(2)) << "past the device list";
    EXPECT_FALSE(director.BuildDeviceTypeList(-1));

    // The cell of a device without the type reads "N/A"; a device index the
    // copies lack does too, instead of reaching past them.
    GlobalDeviceManager.CopyTo(director.ReadSnapshot);
    director.AddDevice(9);
    director.BuildDataColumns();
    ASSERT_TRUE(director.FillDataGridValues());
    EXPECT_EQ(grid.Cell(2, 1), "N/A");
    EXPECT_EQ(grid.Cell(3, 1), "N/A");
}

// Records what a view's loop controls were told, and what the director was
// doing at that moment.
class RecordingLoopView : public TReadLoopView
{
public:
    explicit RecordingLoopView(const TVisualDeviceDataDirector &director) : director_(director) {}
    struct Shown
    {
        bool running;
        bool reading;
        bool workerAlive;
    };
    void ShowReadLoop(bool running) override
    {
        shown.push_back({running, director_.IsReading(), director_.IsWorkerAlive()});
    }
    std::vector<Shown> shown;

private:
    const TVisualDeviceDataDirector &director_;
};

// The loop's controls come back only when its worker has left, so nothing
// started from them meets the loop's last pass.
TEST_F(DataDirectorTest, LoopControlsComeBackAfterTheWorker)
{
    RecordingLoopView view(director);
    director.LoopView = &view;
    director.StartStopCyclicRead(false);
    ASSERT_TRUE(director.IsReading());
    PumpEventsFor(50ms);
    director.StartStopCyclicRead(true);
    ASSERT_EQ(view.shown.size(), 2u);
    EXPECT_TRUE(view.shown[0].running);
    EXPECT_FALSE(view.shown[1].running);
    EXPECT_FALSE(view.shown[1].workerAlive);
    EXPECT_FALSE(view.shown[1].reading);
    director.LoopView = nullptr;
}

// A stop reaches every copy the loop reads, the copies that poll the
// sporadic data as well, and holds until the next run clears it: a poll in
// progress ends on it, as a read does.
TEST_F(DataDirectorTest, AStopReachesEveryCopyTheLoopReads)
{
    director.AddDevice(List(5, 30, 1));
    director.AddDevice(List(5, 30, 2));
    director.StartStopCyclicRead(false);
    ASSERT_TRUE(director.IsReading());
    director.StartStopCyclicRead(true);
    ASSERT_FALSE(director.IsWorkerAlive());
    const auto stopped = [&](zvkTDeviceManager &snapshot, int index) {
        zvkTDevice *copy = snapshot.DeviceAt(index);
        return copy != nullptr && copy->GetProtocol()->StopRequested();
    };
    ASSERT_EQ(director.SelectedDevices.size(), 2u);
    for (const zvTTreeDeviceInfo &entry : director.SelectedDevices) {
        EXPECT_TRUE(stopped(director.ReadSnapshot, entry.DeviceIndex)) << entry.DeviceIndex;
        EXPECT_TRUE(stopped(director.SporadicSnapshot, entry.DeviceIndex)) << entry.DeviceIndex;
    }
    director.ClearStopAll();
    for (const zvTTreeDeviceInfo &entry : director.SelectedDevices) {
        EXPECT_FALSE(stopped(director.ReadSnapshot, entry.DeviceIndex)) << entry.DeviceIndex;
        EXPECT_FALSE(stopped(director.SporadicSnapshot, entry.DeviceIndex)) << entry.DeviceIndex;
    }
}

// The pause between two passes of a loop: the setting in 10 ms steps, at
// least one step, and a stop ends it at the next step.
TEST_F(DataDirectorTest, PauseBetweenPasses)
{
    struct Case
    {
        const char *name;
        std::int32_t setting;
        bool stopped;
        std::chrono::milliseconds atLeast, below;
    };
    const Case cases[] = {
        {"100 ms", 100, false, 100ms, 2s},
        {"0 still sleeps one step", 0, false, 10ms, 2s},
        {"a negative pause counts as none", -50, false, 10ms, 2s},
        {"a stop ends a long pause at the first step", 5000, true, 10ms, 2s},
    };
    for (const Case &c : cases) {
        GetMainRegistry()->WriteInteger("", "CICLE_OPERATION_TIMEOUT", c.setting);
        TVisualDeviceDataDirector::StopFlag stop{static_cast<std::uint8_t>(c.stopped ? 1 : 0)};
        const auto start = Clock::now();
        TVisualDeviceDataDirector::WaitCycle(&stop);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, c.atLeast) << c.name;
        EXPECT_LT(took, c.below) << c.name;
    }
}

// The status line after one device's read: a failure stays up to 200 ms,
// unless a stop comes, which puts the ready status back.
TEST_F(DataDirectorTest, StatusAfterARead)
{
    struct Case
    {
        const char *name;
        bool ok;
        bool stopped;
        std::uint8_t result;
        std::vector<std::string> statuses;
        std::chrono::milliseconds atLeast, below;
    };
    const Case cases[] = {
        {"success", true, false, 1, {"ShowMainReadyStatus 0 Чтение данных..."}, 0ms, 2s},
        {"failure", false, false, 1, {"ShowMainErrorStatus Ошибка чтения данных"}, 200ms, 4s},
        {"failure while stopping",
         false,
         true,
         0,
         {"ShowMainErrorStatus Ошибка чтения данных", "ShowMainReadyStatus 1 <none>"},
         50ms,
         2s},
    };
    for (const Case &c : cases) {
        ui.ClearCalls();
        TVisualDeviceDataDirector::StopFlag stop{static_cast<std::uint8_t>(c.stopped ? 1 : 0)};
        const auto start = Clock::now();
        EXPECT_EQ(TVisualDeviceDataDirector::ReportReadResult(c.ok, &stop), c.result) << c.name;
        const auto took = Clock::now() - start;
        std::vector<std::string> statuses;
        for (const ScriptedUiServices::Call &call : ui.Calls())
            statuses.push_back(call.Name + " " + call.Argument);
        EXPECT_EQ(statuses, c.statuses) << c.name;
        EXPECT_GE(took, c.atLeast) << c.name;
        EXPECT_LT(took, c.below) << c.name;
    }
}

} // namespace
