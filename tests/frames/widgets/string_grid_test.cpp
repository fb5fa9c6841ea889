// The value grid of the data views: the user sizes a column by dragging its
// edge in the heading row; the fixed rows and columns stay in view when the
// grid scrolls; columns widen to their values.

#include "frames/widgets/string_grid.h"
#include "support/window_snapshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <string>

namespace {

void Send(TStringGrid &grid, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(grid.viewport()->mapToGlobal(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &event);
}

// Presses the left button at one point, drags to another and lets go.
void Drag(TStringGrid &grid, QPoint from, QPoint to)
{
    Send(grid, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Send(grid, QEvent::MouseMove, to, Qt::LeftButton);
    Send(grid, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

TEST(StringGridSizing, DraggingAColumnEdge)
{
    struct Case
    {
        const char *name;
        bool sizing;
        int row;       // where the drag starts
        int edgeShift; // from the first column's right edge
        int dragBy;
        int expectedWidth; // -1: the least width a column keeps
    };
    const Case cases[] = {
        {"wider from the heading row", true, 0, 0, 50, 150},
        {"narrower, grabbed just beside the edge", true, 0, -2, -40, 60},
        {"never narrower than the least width", true, 0, 0, -200, -1},
        {"a value row does not size", true, 1, 0, 50, 100},
        {"away from the edge nothing is sized", true, 0, -20, 50, 100},
        {"a grid without sizing", false, 0, 0, 50, 100},
    };
    for (const Case &c : cases) {
        TStringGrid grid;
        grid.SetColSizing(c.sizing);
        grid.SetColCount(3);
        grid.SetRowCount(3);
        grid.SetDefaultRowHeight(20);
        for (int column = 0; column < 3; ++column)
            grid.SetColWidth(column, 100);
        grid.resize(400, 200);
        grid.show();
        const int y = grid.rowViewportPosition(c.row) + 10;
        const int x = grid.columnViewportPosition(0) + grid.ColWidth(0) + c.edgeShift;
        Drag(grid, QPoint(x, y), QPoint(x + c.dragBy, y));
        const int expected = c.expectedWidth >= 0 ? c.expectedWidth : grid.horizontalHeader()->minimumSectionSize();
        EXPECT_GT(expected, 0) << c.name;
        EXPECT_EQ(grid.ColWidth(0), expected) << c.name;
        EXPECT_EQ(grid.ColWidth(1), 100) << c.name << ": the next column keeps its width";
    }
}

} // namespace

// Columns fit their headings: widened only unless asked always, and a heading
// is cut back only when it is as wide as the whole grid.
TEST(StringGridSizing, AutoSizeGridColumns)
{
    TStringGrid grid;
    grid.resize(300, 100);
    grid.SetColCount(1);
    const QFontMetrics metrics(grid.font());
    const auto headingOf = [&](int pixels) {
        QString text;
        while (metrics.horizontalAdvance(text) < pixels)
            text += QLatin1Char('W');
        return text;
    };
    struct Case
    {
        const char *name;
        int headingPixels; // at least this wide
        int startWidth;
        bool always;
        bool cut; // expected cut back to the grid's width - 20
    };
    const Case cases[] = {
        {"narrow heading, widen only", 50, 200, false, false},
        {"narrow heading, always", 50, 200, true, false},
        {"heading just under the grid's width", 290, 20, false, false},
        {"heading wider than the grid", 400, 20, false, true},
    };
    // The item view draws a heading's text inside its margins either side
    // and a grid line: a column narrower than that elides the heading.
    const int viewMargins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1) + 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString heading = headingOf(c.headingPixels);
        grid.SetCellText(0, 0, heading);
        grid.SetColWidth(0, c.startWidth);
        AutoSizeGridColumns(grid, c.always, 10);
        const int text = c.cut ? grid.width() - 20 : metrics.horizontalAdvance(heading);
        const int fitted = text + 10 + std::max(6, viewMargins);
        const int expected = (c.always || fitted > c.startWidth) ? fitted : c.startWidth;
        EXPECT_EQ(grid.ColWidth(0), expected);
    }
}

namespace {

// A grid of 1 fixed row and 1 fixed column, larger than its area both ways.
void FillLargeGrid(TStringGrid &grid)
{
    grid.SetFixedRows(1);
    grid.SetFixedCols(1);
    grid.SetColSizing(true);
    grid.SetRowCount(40);
    grid.SetColCount(12);
    grid.SetDefaultRowHeight(20);
    for (int column = 0; column < grid.ColCount(); ++column)
        grid.SetColWidth(column, 100);
    for (int column = 1; column < grid.ColCount(); ++column)
        grid.SetCell(column, 0, "device " + std::to_string(column));
    for (int row = 1; row < grid.RowCount(); ++row) {
        grid.SetCell(0, row, "type " + std::to_string(row));
        for (int column = 1; column < grid.ColCount(); ++column)
            grid.SetCell(column, row, "1");
    }
    grid.resize(420, 260);
    grid.show();
    QCoreApplication::processEvents();
}

// The colour of the picture at a point of the grid's scrolled area, away
// from the text (2 pixels inside the cell's top-left corner).
QRgb ColourAt(TStringGrid &grid, QPoint inArea)
{
    const QImage picture = grid.grab().toImage();
    return picture.pixel(grid.viewport()->mapTo(&grid, inArea)) | 0xFF000000u;
}

} // namespace

// Scrolled to the far end both ways, the heading row and the label column
// still stand at the top and the left, and their cells are what the pointer
// finds there.
TEST(StringGridFixedCells, StayInViewWhenScrolled)
{
    TStringGrid grid;
    FillLargeGrid(grid);
    const QRgb heading = grid.palette().button().color().rgb() | 0xFF000000u;
    const QRgb value = grid.palette().base().color().rgb() | 0xFF000000u;
    ASSERT_NE(heading, value);

    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_GT(grid.verticalScrollBar()->value(), 200);
    ASSERT_GT(grid.horizontalScrollBar()->value(), 200);

    // A column scrolled into view, right of the fixed column.
    int column = grid.ColCount() - 1;
    while (column > 1 && grid.columnViewportPosition(column - 1) > grid.FixedColsWidth())
        --column;
    const int columnX = grid.columnViewportPosition(column);
    ASSERT_GT(columnX, grid.FixedColsWidth());
    const int rowY = grid.rowViewportPosition(grid.RowCount() - 1);
    ASSERT_GT(rowY, grid.FixedRowsHeight());

    struct Case
    {
        const char *name;
        QPoint at;
        QRgb expected;
    };
    const Case cases[] = {
        {"heading row above a scrolled column", QPoint(columnX + 2, 2), heading},
        {"label column beside a scrolled row", QPoint(2, rowY + 2), heading},
        {"corner", QPoint(2, 2), heading},
        {"a value", QPoint(columnX + 2, rowY + 2), value},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ColourAt(grid, c.at), c.expected) << c.name;
    SaveWindowPng(grid, "string_grid_scrolled");

    // The strips show the heading of the column and the label of the row.
    QTableView *rows = grid.FixedRowsView();
    QTableView *labels = grid.FixedColsView();
    // A point of the grid's scrolled area in a strip's own area.
    const auto in = [&grid](const QTableView *strip, QPoint at) {
        return strip->viewport()->mapFromGlobal(grid.viewport()->mapToGlobal(at));
    };
    const QModelIndex headingCell = rows->indexAt(in(rows, QPoint(columnX + 2, 2)));
    EXPECT_EQ(headingCell.row(), 0);
    EXPECT_EQ(headingCell.column(), column);
    const QModelIndex labelCell = labels->indexAt(in(labels, QPoint(2, rowY + 2)));
    EXPECT_EQ(labelCell.row(), grid.RowCount() - 1);
    EXPECT_EQ(labelCell.column(), 0);

    // A click on the heading selects nothing beneath it; its edge still sizes.
    grid.clearSelection();
    Send(grid, QEvent::MouseButtonPress, QPoint(columnX + 30, 10), Qt::LeftButton);
    Send(grid, QEvent::MouseButtonRelease, QPoint(columnX + 30, 10), Qt::NoButton);
    EXPECT_TRUE(grid.selectedItems().isEmpty());
    const int edge = columnX + grid.ColWidth(column);
    Drag(grid, QPoint(edge, 10), QPoint(edge + 40, 10));
    EXPECT_EQ(grid.ColWidth(column), 140);
    EXPECT_EQ(rows->columnWidth(column), 140) << "the strip follows the width";

    // A row the current cell moves to comes out beside the heading row, not
    // under it.
    grid.setCurrentCell(3, column);
    EXPECT_GE(grid.rowViewportPosition(3), grid.FixedRowsHeight());
}

// A column widens to fit the values written into it; headings are left to
// AutoSizeGridColumns, and a column the user sized keeps its width.
TEST(StringGridFixedCells, ColumnsWidenToTheirValues)
{
    const QString bits = QStringLiteral("0x0 (0b0000000000000000)");
    const QString date = QStringLiteral("12.12.2026 17:25:03");
    struct Case
    {
        const char *name;
        int row;
        QString text;
        bool sizedByUser;
        bool widened;
    };
    const Case cases[] = {
        {"a short value", 1, QStringLiteral("1"), false, false},
        {"a bit-field value", 1, bits, false, true},
        {"a date", 2, date, false, true},
        {"a heading", 0, bits, false, false},
        {"a column the user sized", 1, bits, true, false},
        {"a text wider than the limit", 1, QString(200, QLatin1Char('W')), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStringGrid grid;
        grid.SetFixedRows(1);
        grid.SetFixedCols(0);
        grid.SetColSizing(true);
        grid.SetColCount(2);
        grid.SetRowCount(3);
        grid.SetDefaultRowHeight(20);
        grid.SetColWidth(0, 100);
        grid.SetColWidth(1, 60);
        grid.resize(600, 200);
        grid.show();
        if (c.sizedByUser) {
            const int edge = grid.columnViewportPosition(1) + grid.ColWidth(1);
            Drag(grid, QPoint(edge, 10), QPoint(edge + 10, 10));
            ASSERT_EQ(grid.ColWidth(1), 70);
        }
        const int before = grid.ColWidth(1);
        grid.SetCellText(1, c.row, c.text);
        if (!c.widened) {
            EXPECT_EQ(grid.ColWidth(1), before);
            continue;
        }
        // The item view leaves this margin either side of the text, inside
        // the one-pixel grid line.
        const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
        const int needed = grid.fontMetrics().horizontalAdvance(c.text) + 2 * margin + 1;
        if (needed <= TStringGrid::kMaxFittedWidth)
            EXPECT_GE(grid.ColWidth(1), needed) << "the whole text shows";
        else
            EXPECT_EQ(grid.ColWidth(1), TStringGrid::kMaxFittedWidth);
        EXPECT_EQ(grid.ColWidth(0), 100) << "the other column keeps its width";
    }
}
