/*
 * Builds the data views' popup menus and switches their read controls between the idle and the
 * looping look. The tree menu is created as a child of the tree and opened at the cursor through
 * the tree's custom context-menu signal. The grid menu's entries are handed back through the
 * reference parameters for the caller to connect. While a loop runs, ShowDataLoopState makes the
 * loop controls offer to stop it and disables both one-shot controls, so a single read cannot be
 * started beside the loop.
 */
#include "frames/data_page_controls.h"

#include "frames/check_tree.h"
#include "frames/control_images.h"
#include "frames/visual_device_data_director.h"
#include "shell/mdi_image_list.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

void BuildTypesTreeMenu(TCheckTree *tree, QObject *context, QMenu *&menu, QAction *&selectAll,
                        QAction *&clearAll)
{
    // The menu is a child of the tree, so Qt frees it with the tree; the caller gets the pointer
    // only to reach its actions.
    menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("TreePopupMenu"));
    selectAll = menu->addAction(QStringLiteral("Выбрать все"));
    selectAll->setObjectName(QStringLiteral("N1"));
    clearAll = menu->addAction(QStringLiteral("Очистить все"));
    clearAll->setObjectName(QStringLiteral("N2"));
    // Without CustomContextMenu the tree would not emit customContextMenuRequested, and the menu
    // would never open.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // A local copy, so the lambda holds the menu pointer by value and does not depend on the
    // caller's reference variable staying alive.
    QMenu *popup = menu;
    // The position arrives in viewport coordinates and is mapped to the screen for popup; Qt drops
    // the connection when the context object is destroyed.
    QObject::connect(tree, &QWidget::customContextMenuRequested, context,
                     [tree, popup](const QPoint &at) { popup->popup(tree->viewport()->mapToGlobal(at)); });
}

void BuildDataGridMenu(QWidget *owner, QMenu *&menu, QAction *&readOnce, QAction *&readInLoop, QAction *&setTU,
                       QAction *&fixData)
{
    menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("DataPopupMeny"));
    readOnce = menu->addAction(QStringLiteral("Получить данные"));
    readOnce->setObjectName(QStringLiteral("ReadData"));
    readInLoop = menu->addAction(QStringLiteral("Читать данные"));
    readInLoop->setObjectName(QStringLiteral("ReadDataByLoop"));
    SetControlImage(readInLoop, MdiLargeImageList::kReadInLoop, ControlImageList::Large);
    setTU = menu->addAction(QStringLiteral("Установка ТУ"));
    setTU->setObjectName(QStringLiteral("SetTUMenu"));
    SetControlImage(setTU, MdiLargeImageList::kSetTU, ControlImageList::Large);
    fixData = menu->addAction(QStringLiteral("Фиксация данных"));
    fixData->setObjectName(QStringLiteral("FixData"));
}

void ShowDataLoopState(bool running, QToolButton *loopButton, QAction *loopEntry, QAction *readOnceEntry,
                       QToolButton *readOnceButton)
{
    // One flag picks every icon and text: running shows the stop look, idle shows the read-in-loop
    // look.
    SetControlImage(loopButton, running ? MdiLargeImageList::kStopReading : MdiLargeImageList::kReadInLoop);
    loopButton->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    SetControlImage(loopEntry, running ? MdiLargeImageList::kStop : MdiLargeImageList::kReadInLoop,
                    ControlImageList::Large);
    loopEntry->setText(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    readOnceEntry->setEnabled(!running);
    readOnceButton->setEnabled(!running);
}
