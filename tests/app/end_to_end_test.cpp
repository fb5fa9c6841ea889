// The program as a user starts it: the main window opens the device window
// on the COM ports of the settings; the menu's search finds the devices of a
// simulated line and the tree shows them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "common/settings_keys.h"
#include "devices/core/device_manager.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_parts.h"
#include "shell/glyph_status_pane.h"
#include "shell/main_window.h"
#include "support/event_waits.h"
#include "support/program_search.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "transport/global_connections.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> Texts(const QTreeWidgetItem *parent)
{
    std::vector<std::string> texts;
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
        texts.push_back(parent->child(i)->text(0).toStdString());
    return texts;
}

class EndToEndTest : public TempSettingsTest
{
protected:
    EndToEndTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
    }
    ~EndToEndTest() override
    {
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
    }
    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
};

} // namespace

TEST_F(EndToEndTest, SearchOnComOneShowsTheSimulatedDevices)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 9600},
                              {.Address = 2, .DeviceCode = 4107, .Firmware = 1, .Baud = 19200}}};
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(3);
    // Two of the eight speeds keep the test short.
    GlobalDeviceManager.SetSearchSpeeds({9600, 19200});

    ApplicationParts parts = DefaultApplicationParts();
    AddDeviceWindowParts(parts);
    Application application(std::move(parts));
    application.Show();
    TMDIFrame &main = application.MainWindow();
    main.resize(900, 560);
    PumpEventsFor(50ms);

    auto *window = qobject_cast<TDeviceForm *>(main.GetActiveMDIChild());
    ASSERT_NE(window, nullptr);
    QTreeWidget *tree = window->DeviceTreeView;
    ASSERT_EQ(Texts(tree->topLevelItem(0)), (std::vector<std::string>{"COM1"}));
    FirstPortSearch search;
    ASSERT_NO_FATAL_FAILURE(SearchFirstPort(main, *window, com1.Line(), 2, search));

    QTreeWidgetItem *com1Node = search.Port;
    EXPECT_EQ(Texts(com1Node), (std::vector<std::string>{"RV7702-A_1", "KX4107_2"}));
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 2);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(main.MainGlyphStatus->Caption(), "Готов");

    tree->setCurrentItem(com1Node->child(1));
    PumpEventsFor(50ms);
    EXPECT_EQ(CurrentDevice, 1);
    // For a person to look at; only where a folder for pictures is named.
    const std::string png = SaveWindowPng(main, "end_to_end_after_search");
    if (!qEnvironmentVariableIsEmpty("KESTRUNE_TEST_OUTPUT")) {
        EXPECT_FALSE(png.empty());
    }
}
