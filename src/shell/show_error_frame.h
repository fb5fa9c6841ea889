#pragma once

#include <vector>

#include <QWidget>

#include "common/tag_collection.h"

class QAction;
class QMenu;
class QTableWidget;
class QTimer;

// The error and statistics counters of one connection: one row per counted
// event with its text and its count. Embedded in the port frames; it only
// reads the counters, except for "Очистить".
//
// Workers count into the collection while the grid shows it, so a refresh
// works on one snapshot taken under the collection's lock.
class TShowErrorFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TShowErrorFrame(QWidget *parent = nullptr);

    // A host binds the frame with SetCollection, ResetGrid, Refresh. The
    // collection is not owned; null unbinds.
    void SetCollection(zvkTTagCollection *collection);
    zvkTTagCollection *Collection() const { return collection_; }
    // Header row and one empty data row, row 1 selected.
    void ResetGrid();
    // Rebuilds the rows from the collection; nothing without one.
    void Refresh();

    void StartReading();
    void StopReading();
    void ToggleReading();
    bool IsReading() const { return reading_; }
    // The device window stops its frames before it changes the port list:
    // the timer stops and the collection, which may be about to go, is unbound.
    void Halt();

    // Handlers.
    void ClearErrorClick();
    void UpdateMenuItemClick() { Refresh(); }
    void ReadErrMenuItemClick() { ToggleReading(); }
    void Timer1Timer() { Refresh(); }

    static constexpr int kRefreshMs = 800;

    QTableWidget *ErrorGrid;
    QMenu *PopupMenu1;
    QAction *ClearError;
    QAction *UpdateMenuItem;
    QAction *ReadErrMenuItem;
    QTimer *Timer1;

protected:
    // The counters as one copy taken under the collection's lock.
    virtual std::vector<zvkTTagItem> Counters() const;

private:
    void SetRowCount(int rows);

    zvkTTagCollection *collection_ = nullptr;
    bool reading_ = false;
};
