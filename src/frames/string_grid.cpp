#include "frames/string_grid.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

TStringGrid::TStringGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setRowCount(2);
    setColumnCount(2);
    RestyleAll();
}

void TStringGrid::SetRowCount(int rows)
{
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
    const QTableWidgetItem *cell = item(row, column);
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCell(int column, int row, const std::string &text)
{
    SetCellText(column, row, QString::fromStdString(text));
}

void TStringGrid::SetCellText(int column, int row, const QString &text)
{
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

QTableWidgetItem *TStringGrid::ItemAt(int column, int row)
{
    if (column < 0 || row < 0 || column >= columnCount() || row >= rowCount())
        return nullptr;
    QTableWidgetItem *cell = item(row, column);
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
        cell->setFlags(Qt::ItemIsEnabled);
        cell->setBackground(palette().button());
        cell->setForeground(palette().buttonText());
    } else {
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        cell->setData(Qt::BackgroundRole, QVariant());
        cell->setData(Qt::ForegroundRole, QVariant());
    }
}

void TStringGrid::RestyleAll()
{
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
        for (int column = 0; column < (fixedRow ? columnCount() : std::min(fixedCols_, columnCount())); ++column)
            ItemAt(column, row);
    }
}

void AutoSizeGridColumns(TStringGrid &grid, bool always, int extraWidth)
{
    const QFontMetrics metrics(grid.font());
    const int cap = grid.width() - 20;
    for (int column = 0; column < grid.ColCount(); ++column) {
        int textWidth = metrics.horizontalAdvance(grid.CellText(column, 0));
        if (cap > 0)
            textWidth = std::min(textWidth, cap);
        const int width = textWidth + extraWidth + 6;
        if (always || width > grid.ColWidth(column))
            grid.SetColWidth(column, width);
    }
    grid.viewport()->update();
}
