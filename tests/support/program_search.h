#pragma once

// The program as a user drives it in the tests that start it whole: an item
// of the main menu, and the device search run from the menu on the first
// port of the device window's tree.

#include "shell/application.h"
#include "shell/device_window.h"
#include "shell/main_window.h"
#include "support/event_waits.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <chrono>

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

// Shows the program's main window, takes the device window in front and runs
// the menu's device search on the first port of its tree; gives the device
// window and the port's node. A missing window, port or menu item is a fatal
// failure: call it inside ASSERT_NO_FATAL_FAILURE.
inline void ShowAndSearchFirstPort(Application &application, TDeviceForm *&window, QTreeWidgetItem *&port)
{
    using namespace std::chrono_literals;
    application.Show();
    TMDIFrame &main = application.MainWindow();
    main.resize(1100, 640);
    PumpEventsFor(50ms);
    window = qobject_cast<TDeviceForm *>(main.GetActiveMDIChild());
    ASSERT_NE(window, nullptr);
    QTreeWidget *tree = window->DeviceTreeView;
    port = tree->topLevelItem(0)->child(0);
    ASSERT_NE(port, nullptr);
    tree->setCurrentItem(port);
    PumpEventsFor(20ms);
    QAction *search = MainMenuItem(main, "Операции", "Поиск устройств");
    ASSERT_NE(search, nullptr);
    search->trigger();
}
