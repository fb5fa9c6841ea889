#pragma once

// The controls the data pages of the device frames have in common: the
// pop-up menu of the types tree and the loop state of the read controls.

class QAction;
class QMenu;
class QObject;
class QToolBar;
class QToolButton;
class QWidget;
class TCheckTree;
class TStringGrid;

// The toolbar over the data grid: read once, read in a loop, the TU window
// and the data fixation.
QToolBar *BuildDataToolBar(QWidget *parent, QToolButton *&readOnce, QToolButton *&readInLoop, QToolButton *&setTU,
                           QToolButton *&fixData);
// The grid of names and values, whole rows selected, columns resizable.
TStringGrid *BuildDataGrid(QWidget *parent, int nameWidth, int valueWidth);

// The tree's pop-up menu "Выбрать все" / "Очистить все", opened by the
// tree's context-menu request while `context` lives.
void BuildTypesTreeMenu(TCheckTree *tree, QObject *context, QMenu *&menu, QAction *&selectAll,
                        QAction *&clearAll);

// The data grid's pop-up menu: read once, read in a loop, the TU window and
// the data fixation.
void BuildDataGridMenu(QWidget *owner, QMenu *&menu, QAction *&readOnce, QAction *&readInLoop, QAction *&setTU,
                       QAction *&fixData);

// The loop button and the pop-up entry offer to stop while the loop runs;
// the read-once controls wait for it to end.
void ShowDataLoopState(bool running, QToolButton *loopButton, QAction *loopEntry, QAction *readOnceEntry,
                       QToolButton *readOnceButton);
