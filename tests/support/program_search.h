#pragma once

// The program as a user drives it in the tests that start it whole: an item
// of the main menu, and the device search run from the menu on the first
// port of the device window's tree.

#include "devices/core/device_manager.h"
#include "devsim/serial_line.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/main_window.h"
#include "support/event_waits.h"
#include "support/replayed_rows.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <chrono>
#include <cstdint>

// The visible item with this text in the main menu's entry of this title;
// null when there is none.
inline QAction *MainMenuItem(const TMDIFrame &main, const QString &menuTitle, const QString &itemText)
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

// What the menu's device search on the first port gave: the port's node,
// the devices under it, and how often the search ran.
struct FirstPortSearch
{
    QTreeWidgetItem *Port = nullptr;
    int Found = 0;
    int Searches = 0;
};

// Runs the menu's device search on the first port of the device window's
// tree, the port of the simulated line on which the test staged that many
// devices to be found. A search that finds fewer is run again, the devices
// it found deleted first so that they stand as one search leaves them,
// where the line answered a request later than the search waits for an
// answer to begin though its station was to answer in time: the loaded
// machine held the line up, as in any replayed row. A device that did not
// answer, or that its shape made late, leaves the search as it found it. A
// missing port or menu item is a fatal failure: call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void SearchFirstPort(TMDIFrame &main, TDeviceForm &window, devsim::SimulatedLine &line, int staged,
                            FirstPortSearch &search)
{
    using namespace std::chrono_literals;
    search = {};
    QTreeWidget *tree = window.DeviceTreeView;
    QTreeWidgetItem *port = tree->topLevelItem(0)->child(0);
    ASSERT_NE(port, nullptr);
    QAction *menuSearch = MainMenuItem(main, "Операции", "Поиск устройств");
    ASSERT_NE(menuSearch, nullptr);
    // Of the kinds the search asks, Modbus RTU waits the shortest for an
    // answer to begin.
    const zvkTModbusProtocol modbus;
    auto waited = std::chrono::milliseconds::max();
    for (const std::int32_t speed : GlobalDeviceManager.GetSearchSpeeds())
        waited = std::min(waited, ShortestAnswerWait(modbus, speed));
    PlayUntilTheMachineKeepsTheRow([&] {
        if (search.Searches > 0) {
            // The worker of the search before may still be on its way out on
            // a loaded machine, and no search starts while it is.
            if (!PumpEventsUntil([&] { return !window.Searches.SearchThread.IsInsideRun(); })) {
                ADD_FAILURE() << "the worker of the search before did not end";
                return true;
            }
            while (port->childCount() > 0)
                DeviceTreeFiller.DeleteDeviceNodeByNode(port->child(0));
        }
        tree->setCurrentItem(port);
        PumpEventsFor(20ms);
        (void)line.TakeAnswerDelays();
        menuSearch->trigger();
        ++search.Searches;
        search.Found = port->childCount();
        if (search.Found >= staged)
            return true;
        // A line the machine still holds up has not yet told how late it
        // answers.
        const auto ended = std::chrono::steady_clock::now();
        if (!PumpEventsUntil([&] { return line.IdleSince(ended); })) {
            ADD_FAILURE() << "the simulated line did not fall idle";
            return true;
        }
        return PausesKeepTheRow(line.TakeAnswerDelays(), waited);
    });
    search.Port = port;
}

// Shows the program's main window, takes the device window in front and runs
// the menu's device search on the first port of its tree (SearchFirstPort),
// which must find the staged devices; gives the device window and the
// port's node. A missing window, port or menu item, or a device not found,
// is a fatal failure: call it inside ASSERT_NO_FATAL_FAILURE.
inline void ShowAndSearchFirstPort(Application &application, TDeviceForm *&window, QTreeWidgetItem *&port,
                                   devsim::SimulatedLine &line, int staged)
{
    using namespace std::chrono_literals;
    application.Show();
    TMDIFrame &main = application.MainWindow();
    main.resize(1100, 640);
    PumpEventsFor(50ms);
    window = qobject_cast<TDeviceForm *>(main.GetActiveMDIChild());
    ASSERT_NE(window, nullptr);
    FirstPortSearch search;
    ASSERT_NO_FATAL_FAILURE(SearchFirstPort(main, *window, line, staged, search));
    port = search.Port;
    ASSERT_EQ(search.Found, staged) << "devices found in " << search.Searches << " searches";
}
