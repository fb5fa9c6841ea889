/*
 * Shows a two-column grid of error counters (name and count) read from a tag collection. A context
 * menu offers clear, update and a reading item, and a timer runs at kRefreshMs; starting and
 * stopping the timer also relabel that reading item. The collection is either set directly or
 * fetched by Bound from source_ on first need. Halt stops the timer and drops the collection so it
 * is fetched again later. Refresh rebuilds the grid from one snapshot, lists only non-zero
 * counters and keeps the user's selected row when it still exists.
 */
#include "shell/show_error_frame.h"

#include <string>
#include <utility>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/error_text.h"
#include "common/tag_collection.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"

namespace {

void SetCell(QTableWidget *grid, int row, int column, const QString &text)
{
    // Items are created once per cell and then only relabelled; a new cell is enabled and
    // selectable but not editable.
    QTableWidgetItem *item = grid->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

} // namespace

TShowErrorFrame::TShowErrorFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ShowErrorFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The grid's row 0 is its fixed header row, as in the other grids of the
    // program; data rows start at 1.
    ErrorGrid = new QTableWidget(this);
    ErrorGrid->setObjectName(QStringLiteral("ErrorGrid"));
    ErrorGrid->horizontalHeader()->setVisible(false);
    ErrorGrid->verticalHeader()->setVisible(false);
    ErrorGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ErrorGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ErrorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ErrorGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ErrorGrid);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    ClearError = PopupMenu1->addAction(MdiImageList::Icon(MdiImageList::kClearLog), QStringLiteral("Очистить"));
    ClearError->setObjectName(QStringLiteral("ClearError"));
    UpdateMenuItem = PopupMenu1->addAction(MdiImageList::Icon(MdiImageList::kReadOnce), QStringLiteral("Обновить"));
    UpdateMenuItem->setObjectName(QStringLiteral("UpdateMenuItem"));
    ReadErrMenuItem = PopupMenu1->addAction(QString());
    ReadErrMenuItem->setObjectName(QStringLiteral("ReadErrMenuItem"));
    ConnectHandler(ClearError, &QAction::triggered, this, [this] { ClearErrorClick(); });
    ConnectHandler(UpdateMenuItem, &QAction::triggered, this, [this] { UpdateMenuItemClick(); });
    ConnectHandler(ReadErrMenuItem, &QAction::triggered, this, [this] { ReadErrMenuItemClick(); });
    connect(ErrorGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ErrorGrid->viewport()->mapToGlobal(at)); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRefreshMs);
    ConnectHandler(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    ResetGrid();
    StopReading();
}

void TShowErrorFrame::SetCollection(zvkTTagCollection *collection)
{
    collection_ = collection;
}

void TShowErrorFrame::SetRowCount(int rows)
{
    ErrorGrid->setRowCount(rows);
}

void TShowErrorFrame::ResetGrid()
{
    ErrorGrid->clearContents();
    ErrorGrid->setColumnCount(2);
    // Two rows are kept: the header and one blank data row.
    SetRowCount(2);
    ErrorGrid->setColumnWidth(0, 320);
    ErrorGrid->setColumnWidth(1, 120);
    SetCell(ErrorGrid, 0, 0, QStringLiteral("Название"));
    SetCell(ErrorGrid, 0, 1, QStringLiteral("Количество"));
    QFont bold = ErrorGrid->font();
    bold.setBold(true);
    ErrorGrid->item(0, 0)->setFont(bold);
    ErrorGrid->item(0, 1)->setFont(bold);
    // Header cells lose the selectable flag, so only data rows can be selected.
    ErrorGrid->item(0, 0)->setFlags(Qt::ItemIsEnabled);
    ErrorGrid->item(0, 1)->setFlags(Qt::ItemIsEnabled);
    SetCell(ErrorGrid, 1, 0, QString());
    SetCell(ErrorGrid, 1, 1, QString());
    ErrorGrid->selectRow(1);
}

zvkTTagCollection *TShowErrorFrame::Bound()
{
    // The fetch is retried on each call until it yields a non-null collection.
    if (collection_ == nullptr && source_)
        collection_ = source_();
    return collection_;
}

void TShowErrorFrame::Refresh()
{
    if (Bound() == nullptr)
        return;
    // The selected row is remembered before ResetGrid shrinks the grid to two rows.
    const int selected = ErrorGrid->currentRow();
    ResetGrid();
    // One copy under the collection's lock: workers keep counting meanwhile.
    const std::vector<zvkTTagItem> items = Counters();
    int n = 0;
    for (const zvkTTagItem &item : items) {
        if (item.Count == 0)
            continue;
        std::string name;
        if (item.Kind == kTagKindProgram) {
            // A program counter whose id has no text is left out entirely and takes no row number.
            if (!ErrorText(item.ErrorId(), name))
                continue;
        } else if (item.Kind == kTagKindSystem) {
            SystemErrorText(item.Code, name);
        }
        ++n;
        // n counts the rows shown, so row n is the n-th data row below the header; the grid grows
        // one row at a time.
        if (n + 1 > ErrorGrid->rowCount())
            SetRowCount(n + 1);
        SetCell(ErrorGrid, n, 0, QString::fromStdString(name));
        SetCell(ErrorGrid, n, 1, QString::number(static_cast<qlonglong>(item.Count)));
    }
    // With nothing shown, the grid keeps its blank row: n = 0 and n = 1 both give two rows, while
    // n = 3 gives four.
    SetRowCount(n > 1 ? n + 1 : 2);
    const int last = ErrorGrid->rowCount() - 1;
    // Example: row 5 was selected and three counters are now shown, so last is 3 and row 3 is
    // selected. Row 0, the header, is never picked.
    ErrorGrid->selectRow(selected >= 1 && selected <= last ? selected : last);
}

std::vector<zvkTTagItem> TShowErrorFrame::Counters() const
{
    // This is called only after Bound has returned non-null, since it reads collection_ without a
    // check.
    return collection_->Snapshot();
}

void TShowErrorFrame::ClearErrorClick()
{
    if (Bound() != nullptr) {
        // Only the program and system kinds are erased; counters of any other kind stay in the
        // collection.
        collection_->EraseKind(kTagKindProgram);
        collection_->EraseKind(kTagKindSystem);
    }
    Refresh();
}

void TShowErrorFrame::StartReading()
{
    Timer1->setInterval(kRefreshMs);
    Timer1->start();
    ReadErrMenuItem->setText(QStringLiteral("Стоп"));
    ReadErrMenuItem->setIcon(MdiImageList::Icon(MdiImageList::kStopReading));
    reading_ = true;
}

void TShowErrorFrame::StopReading()
{
    Timer1->stop();
    reading_ = false;
    ReadErrMenuItem->setText(QStringLiteral("Чтение"));
    ReadErrMenuItem->setIcon(MdiImageList::Icon(MdiImageList::kReadInLoop));
}

void TShowErrorFrame::ToggleReading()
{
    if (reading_)
        StopReading();
    else
        StartReading();
}

void TShowErrorFrame::Halt()
{
    StopReading();
    // After Halt, Bound fetches the collection from source_ again on its next use, provided
    // source_ is set.
    collection_ = nullptr;
}
