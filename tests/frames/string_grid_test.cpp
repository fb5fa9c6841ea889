// The value grid of the data views: the user sizes a column by dragging its
// edge in the heading row.

#include "frames/string_grid.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QMouseEvent>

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
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString heading = headingOf(c.headingPixels);
        grid.SetCellText(0, 0, heading);
        grid.SetColWidth(0, c.startWidth);
        AutoSizeGridColumns(grid, c.always, 10);
        const int text = c.cut ? grid.width() - 20 : metrics.horizontalAdvance(heading);
        const int fitted = text + 10 + 6;
        const int expected = (c.always || fitted > c.startWidth) ? fitted : c.startWidth;
        EXPECT_EQ(grid.ColWidth(0), expected);
    }
}
