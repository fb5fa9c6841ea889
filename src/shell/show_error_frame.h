#pragma once

#include <functional>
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
    // Where a halted frame finds its counters again when the user asks for
    // them ("Обновить", "Чтение", "Очистить"): the host looks its port up
    // anew, as a rescan may have replaced it. None: a halted frame stays
    // unbound until SetCollection.
    using CollectionSource = std::function<zvkTTagCollection *()>;
    void SetCollectionSource(CollectionSource source) { source_ = std::move(source); }
    // Header row and one empty data row, row 1 selected.
    void ResetGrid();
    // Rebuilds the rows from the collection; nothing without one.
    void Refresh();

    void StartReading();
    void StopReading();
    void ToggleReading();
    bool IsReading() const { return reading_; }
    // The device window stops its frames before it changes the port list:
    // the timer stops and the collection, which may be about to go, is
    // unbound; the source stays, for the user's next request.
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
    // The collection, looked up again through the source after a halt.
    zvkTTagCollection *Bound();

    zvkTTagCollection *collection_ = nullptr;
    CollectionSource source_;
    bool reading_ = false;
};
