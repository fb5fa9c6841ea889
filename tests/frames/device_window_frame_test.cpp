// The common RV7702 frame inside the program's device window: a device that
// the menu's search found is chosen in the tree, its data are read in a
// loop, and choosing another node stops the loop.

#include "common/settings_keys.h"
#include "description/visual_types.h"
#include "devices/device_manager.h"
#include "frames/check_tree.h"
#include "frames/common_7702_device_frame.h"
#include "frames/frame_parts.h"
#include "frames/string_grid.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_parts.h"
#include "shell/main_window.h"
#include "support/event_waits.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

// Scans the top-level menus for the one with the given title, then returns its first visible item
// with the given text; if none matches, returns null.
QAction *MainMenuItem(const TMDIFrame &main, const QString &menuTitle, const QString &itemText)
{
    for (QAction *entry : main.MainMenu1->actions()) {
        if (entry->text() != menuTitle || entry->menu() == nullptr)
            continue;
        for (QAction *item : entry->menu()->actions())
            if (item->text() == itemText && item->isVisible())
                return item;
    }
    return nullptr;
}

// Clearing the global device and port managers before and after each test keeps devices found by
// one test out of the next.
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
    // Member initialisers run before the constructor body, so the speeds are read before the test
    // narrows them, and the destructor restores them.
    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
};

TEST_F(DeviceWindowFrameTest, FoundDeviceIsReadInItsFrame)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}};
    // Register 512 holds 2199, which the frame's grid shows as 219.9.
    com1.Device().SetRegister(512, 2199);
    // Searching one address at one speed keeps the search to a single poll.
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(1);
    GlobalDeviceManager.SetSearchSpeeds({115200});

    ApplicationParts parts = DefaultApplicationParts();
    AddDeviceWindowParts(parts);
    AddLiveDataFrames(parts);
    Application application(std::move(parts));
    application.Show();
    TMDIFrame &main = application.MainWindow();
    main.resize(1100, 640);
    PumpEventsFor(50ms);

    auto *window = qobject_cast<TDeviceForm *>(main.GetActiveMDIChild());
    ASSERT_NE(window, nullptr);
    QTreeWidget *tree = window->DeviceTreeView;
    // The port node is the first child of the first top-level tree item.
    QTreeWidgetItem *port = tree->topLevelItem(0)->child(0);
    ASSERT_NE(port, nullptr);
    tree->setCurrentItem(port);
    PumpEventsFor(20ms);
    QAction *search = MainMenuItem(main, "Операции", "Поиск устройств");
    ASSERT_NE(search, nullptr);
    search->trigger();
    // The search has added the device node by the time trigger returns, with no events pumped.
    ASSERT_EQ(port->childCount(), 1);

    tree->setCurrentItem(port->child(0));
    // The device frame is swapped in through the event loop, so the test waits for it by object
    // name.
    ASSERT_TRUE(PumpEventsUntil([&] {
        return window->FrontFrame() && window->FrontFrame()->objectName() == "Common7702DeviceFrame1";
    }));
    auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->FrontFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(CurrentDevice, 0);
    EXPECT_EQ(frame->DeviceIndex(), 0);
    EXPECT_FALSE(frame->DataDirector.AllTypes.empty()) << "the frame offers the device's types";

    std::string name;
    // Checks the tree node named for visual type 4, so the loop reads that type.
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
    // Events are pumped so the node change can stop the loop, and the reading worker must be gone,
    // not merely paused.
    PumpEventsFor(50ms);
    EXPECT_FALSE(frame->DataDirector.IsReading());
    EXPECT_FALSE(frame->DataDirector.IsWorkerAlive());
}

} // namespace
