/*
 * A QTableWidget with string-grid style access. Cells are addressed as (column, row), the reverse
 * of Qt's order, and the first fixedRows_ rows and fixedCols_ columns are drawn as non-selectable
 * heading cells. ItemAt creates items on first use and StyleCell styles them, and every change of
 * size or fixed counts runs EnsureFixedCells so that heading cells exist even while empty. When
 * column sizing is on, a left-button drag near a column's right edge inside a heading row resizes
 * that column. The three mouse handlers share sizingColumn_ and the start position for this.
 * AutoSizeGridColumns widens columns to fit their row-0 text.
 */
#include "frames/string_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

namespace {

// How near a column's edge the pointer grabs it, in pixels either side.
constexpr int kEdgeGrip = 3;

} // namespace

TStringGrid::TStringGrid(QWidget *parent) : QTableWidget(parent)
{
    // Qt's headers are hidden because the fixed rows and columns serve as headings.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // No editing by default; a user of the grid sets its own triggers, as TSetTUFrame does.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setRowCount(2);
    setColumnCount(2);
    // RestyleAll also runs EnsureFixedCells, so the starting 2 by 2 grid gets its heading cells at
    // once.
    RestyleAll();
}

void TStringGrid::SetRowCount(int rows)
{
    // A negative count is clamped to 0, and newly added rows get their heading cells straight
    // away.
    setRowCount(std::max(rows, 0));
    EnsureFixedCells();
}

void TStringGrid::SetColCount(int columns)
{
    setColumnCount(std::max(columns, 0));
    EnsureFixedCells();
}

void TStringGrid::SetFixedRows(int rows)
{
    // Restyling every existing cell lets a cell switch between the heading look and the plain look
    // when the fixed count moves.
    fixedRows_ = std::max(rows, 0);
    RestyleAll();
}

void TStringGrid::SetFixedCols(int columns)
{
    fixedCols_ = std::max(columns, 0);
    RestyleAll();
}

std::string TStringGrid::Cell(int column, int row) const
{
    return CellText(column, row).toStdString();
}

QString TStringGrid::CellText(int column, int row) const
{
    // A read-only lookup: an absent cell reads as empty and is not created, which keeps this
    // method const.
    const QTableWidgetItem *cell = item(row, column);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCell(int column, int row, const std::string &text)
{
    SetCellText(column, row, QString::fromStdString(text));
}

void TStringGrid::SetCellText(int column, int row, const QString &text)
{
    // Writing creates the item if it is missing; a position outside the grid is ignored.
    if (QTableWidgetItem *cell = ItemAt(column, row))
        cell->setText(text);
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
}

void TStringGrid::SetRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TStringGrid::SetColSizing(bool on)
{
    colSizing_ = on;
    // Mouse tracking delivers move events with no button held, which the split cursor needs.
    // Turning sizing off also ends any drag in progress.
    viewport()->setMouseTracking(on);
    if (!on) {
        sizingColumn_ = -1;
        viewport()->unsetCursor();
    }
}

int TStringGrid::SizableColumnAt(const QPoint &point) const
{
    // Only heading rows act as grab zones, so a grid without fixed rows cannot be resized by
    // dragging.
    if (!colSizing_ || fixedRows_ <= 0)
        return -1;
    const int row = rowAt(point.y());
    if (row < 0 || row >= fixedRows_)
        return -1;
    for (int column = 0; column < columnCount(); ++column) {
        // This is the right edge in viewport coordinates: a column at x 0 with width 80 is grabbed
        // for x 77 to 83. The first match wins, so where two edges lie within 3 px of the pointer,
        // the left column is taken.
        const int edge = columnViewportPosition(column) + columnWidth(column);
        if (std::abs(point.x() - edge) <= kEdgeGrip)
            return column;
    }
    return -1;
}

void TStringGrid::mousePressEvent(QMouseEvent *event)
{
    // Only the left button can start a drag; any other press goes to the table as usual.
    const int column = event->button() == Qt::LeftButton ? SizableColumnAt(event->position().toPoint()) : -1;
    if (column < 0) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    sizingColumn_ = column;
    sizingStartX_ = event->position().toPoint().x();
    // The width and pointer position at the press are kept, so each move sizes the column from the
    // total drag distance rather than adding up small steps.
    sizingStartWidth_ = columnWidth(column);
    event->accept();
}

void TStringGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    // During a drag the width is the start width plus the pointer's travel: width 80 dragged 30 px
    // to the left gives 50.
    if (sizingColumn_ >= 0) {
        // A column keeps the table's least width, so its edge stays in reach.
        setColumnWidth(sizingColumn_, std::max(horizontalHeader()->minimumSectionSize(),
                                               sizingStartWidth_ + point.x() - sizingStartX_));
        event->accept();
        return;
    }
    // With no drag in progress, the cursor shows where a grab would start.
    if (colSizing_) {
        if (SizableColumnAt(point) >= 0)
            viewport()->setCursor(Qt::SplitHCursor);
        else
            viewport()->unsetCursor();
    }
    QTableWidget::mouseMoveEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing the left button ends the drag, and the event is consumed so the table never sees a
    // release without its press.
    if (sizingColumn_ >= 0 && event->button() == Qt::LeftButton) {
        sizingColumn_ = -1;
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

QTableWidgetItem *TStringGrid::ItemAt(int column, int row)
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return nullptr;
    QTableWidgetItem *cell = item(row, column);
    // A missing item is created and styled for its position before it is placed.
    if (!cell) {
        cell = new QTableWidgetItem;
        StyleCell(cell, column, row);
        setItem(row, column, cell);
    }
    return cell;
}

void TStringGrid::StyleCell(QTableWidgetItem *cell, int column, int row) const
{
    const bool fixed = row < fixedRows_ || column < fixedCols_;
    if (fixed) {
        // Heading cells are enabled only, so they are neither selectable nor editable, and they
        // use the button colours.
        cell->setFlags(Qt::ItemIsEnabled);
        cell->setBackground(palette().button());
        cell->setForeground(palette().buttonText());
    } else {
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // Clearing both roles returns a former heading cell to the table's default colours.
        cell->setData(Qt::BackgroundRole, QVariant());
        cell->setData(Qt::ForegroundRole, QVariant());
    }
}

void TStringGrid::RestyleAll()
{
    // Only existing items are restyled; a missing one is styled when ItemAt creates it.
    for (int row = 0; row < rowCount(); ++row)
        for (int column = 0; column < columnCount(); ++column)
            if (QTableWidgetItem *cell = item(row, column))
                StyleCell(cell, column, row);
    EnsureFixedCells();
}

void TStringGrid::EnsureFixedCells()
{
    // Heading cells exist even while empty, so they always look like headings.
    for (int row = 0; row < rowCount(); ++row) {
        const bool fixedRow = row < fixedRows_;
        // Heading rows get every column, while other rows get only their first fixedCols_ columns,
        // capped at the column count.
        for (int column = 0; column < (fixedRow ? columnCount() : std::min(fixedCols_, columnCount())); ++column)
            ItemAt(column, row);
    }
}

void AutoSizeGridColumns(TStringGrid &grid, bool always, int extraWidth)
{
    const QFontMetrics metrics(grid.font());
    const int gridWidth = grid.width();
    for (int column = 0; column < grid.ColCount(); ++column) {
        // Only the text in row 0 decides a column's width.
        int textWidth = metrics.horizontalAdvance(grid.CellText(column, 0));
        // Only a heading as wide as the whole grid is cut back, so the column
        // stays within reach; a grid not laid out yet cuts nothing.
        if (textWidth >= gridWidth && gridWidth > 20)
            textWidth = gridWidth - 20;
        // For example, in a grid 200 px wide a 250 px heading is cut to 180, and with extraWidth
        // 10 the column becomes 196.
        const int width = textWidth + extraWidth + 6;
        // Unless always is set, columns only ever grow.
        if (always || width > grid.ColWidth(column))
            grid.SetColWidth(column, width);
    }
    grid.viewport()->update();
}
