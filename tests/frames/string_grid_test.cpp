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
