/*
 * Builds the widgets that every device frame's data page shares: the toolbar, the two-column grid,
 * and the pop-up menus of the types tree and of the grid. It also switches the read controls
 * between their loop and idle looks. Each built control is handed back through a
 * reference-to-pointer parameter, so the frame can store it in its own field. Object names equal
 * those field names, and every widget gets a Qt parent that owns it.
 */
#include "frames/data/data_page_controls.h"

#include "frames/widgets/check_tree.h"
#include "frames/widgets/control_images.h"
#include "frames/widgets/string_grid.h"
#include "frames/data/visual_device_data_director.h"
#include "shell/mdi_image_list.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

// The toolbar is parented to parent. Each out parameter is overwritten with the button
// AddToolButton returns for its name, tooltip text and large-list picture.
QToolBar *BuildDataToolBar(QWidget *parent, QToolButton *&readOnce, QToolButton *&readInLoop, QToolButton *&setTU,
                           QToolButton *&fixData)
{
    auto *toolbar = new QToolBar(parent);
    toolbar->setIconSize(QSize(32, 32));
    readOnce = AddToolButton(toolbar, "GetDataToolButton", "Читать один раз", MdiLargeImageList::kReadOnce);
    readInLoop = AddToolButton(toolbar, "ReadDataLoopButton", "Читать в цикле", MdiLargeImageList::kReadInLoop);
    setTU = AddToolButton(toolbar, "ToolButton3", "Установка ТУ", MdiLargeImageList::kSetTU);
    fixData = AddToolButton(toolbar, "FixDataToolButton", "Фиксировать данные", MdiLargeImageList::kFixData);
    return toolbar;
}

// Column 0 takes nameWidth and column 1 takes valueWidth. Whole rows are selected and the user may
// resize columns.
TStringGrid *BuildDataGrid(QWidget *parent, int nameWidth, int valueWidth)
{
    auto *grid = new TStringGrid(parent);
    grid->setObjectName(QStringLiteral("DeviceDataGrid"));
    grid->SetColCount(2);
    grid->SetColWidth(0, nameWidth);
    grid->SetColWidth(1, valueWidth);
    grid->SetDefaultRowHeight(20);
    grid->SetRowSelect(true);
    grid->SetColSizing(true);
    return grid;
}

// The menu is parented to the tree and is deleted with it. Because context is the connection's
// receiver, the pop-up stops opening once context or the tree is destroyed.
void BuildTypesTreeMenu(TCheckTree *tree, QObject *context, QMenu *&menu, QAction *&selectAll,
                        QAction *&clearAll)
{
    menu = new QMenu(tree);
    menu->setObjectName(QStringLiteral("TreePopupMenu"));
    selectAll = menu->addAction(QStringLiteral("Выбрать все"));
    selectAll->setObjectName(QStringLiteral("N1"));
    clearAll = menu->addAction(QStringLiteral("Очистить все"));
    clearAll->setObjectName(QStringLiteral("N2"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu *popup = menu;
    // The request gives a point in the viewport's coordinates; mapping it through the viewport
    // gives the screen position QMenu::popup expects.
    QObject::connect(tree, &QWidget::customContextMenuRequested, context,
                     [tree, popup](const QPoint &at) { popup->popup(tree->viewport()->mapToGlobal(at)); });
}

// Only the loop entry and the TU entry get pictures; the other two entries have text alone.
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

// With running true the loop button and loop entry show the stop picture and stop text, and both
// read-once controls are disabled. With false everything returns to the loop look. The button's
// stop picture is kStopReading, while the entry's is kStop.
void ShowDataLoopState(bool running, QToolButton *loopButton, QAction *loopEntry, QAction *readOnceEntry,
                       QToolButton *readOnceButton)
{
    SetControlImage(loopButton, running ? MdiLargeImageList::kStopReading : MdiLargeImageList::kReadInLoop);
    loopButton->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    SetControlImage(loopEntry, running ? MdiLargeImageList::kStop : MdiLargeImageList::kReadInLoop,
                    ControlImageList::Large);
    loopEntry->setText(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    readOnceEntry->setEnabled(!running);
    readOnceButton->setEnabled(!running);
}
