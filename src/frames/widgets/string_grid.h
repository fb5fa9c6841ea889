#pragma once

#include <QTableWidget>

#include <set>
#include <string>

class QTableView;

// A grid of text cells addressed as (column, row), with leading fixed rows
// and columns drawn as headings: the value grids of the data views. Cells
// are for reading; the user selects and resizes, but does not edit.
//
// The fixed rows and columns stay in view while the grid scrolls: views
// over the same cells lie on the scrolled area's top and left edges (mouse
// events pass through them to the grid). A column widens to fit each text
// written outside the fixed rows and columns, unless the user has sized it.
class TStringGrid : public QTableWidget
{
    Q_OBJECT

public:
    explicit TStringGrid(QWidget *parent = nullptr);
    ~TStringGrid() override;

    int RowCount() const { return rowCount(); }
    int ColCount() const { return columnCount(); }
    // New rows and columns start empty; heading cells keep their look.
    void SetRowCount(int rows);
    void SetColCount(int columns);
    int FixedRows() const { return fixedRows_; }
    int FixedCols() const { return fixedCols_; }
    void SetFixedRows(int rows);
    void SetFixedCols(int columns);

    // Empty for a cell outside the grid.
    std::string Cell(int column, int row) const;
    QString CellText(int column, int row) const;
    // Nothing happens for a cell outside the grid.
    void SetCell(int column, int row, const std::string &text);
    void SetCellText(int column, int row, const QString &text);

    int ColWidth(int column) const { return columnWidth(column); }
    // The width a column needs to show the text whole in its cells.
    int TextCellWidth(const QString &text) const;
    void SetColWidth(int column, int width) { setColumnWidth(column, width); }
    void SetDefaultRowHeight(int height);

    // Whole rows are selected, as in the program's other grids.
    void SetRowSelect(bool on);

    // The user widens or narrows a column by dragging its right edge in the
    // heading rows. Rows and columns are never moved: the values are written
    // by position, and a moved row would show another row's value.
    void SetColSizing(bool on);
    bool ColSizing() const { return colSizing_; }

    // Height of the fixed rows and width of the fixed columns: the strips at
    // the top and the left of the scrolled area that never scroll away.
    int FixedRowsHeight() const;
    int FixedColsWidth() const;
    // The views that show the fixed rows, the fixed columns and their
    // corner; hidden while the grid has none.
    QTableView *FixedRowsView() const { return fixedRowsView_; }
    QTableView *FixedColsView() const { return fixedColsView_; }
    QTableView *FixedCornerView() const { return fixedCornerView_; }

    // A cell scrolled to comes into view beside the fixed strips, not
    // under them.
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // The widest a column grows to fit a text.
    static constexpr int kMaxFittedWidth = 640;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void updateGeometries() override;

private:
    // The column whose right edge in a heading row lies under the point (in
    // viewport coordinates); -1 when none.
    int SizableColumnAt(const QPoint &point) const;
    // Whether the point (viewport coordinates) lies on a fixed strip above
    // a cell that scrolled beneath it: the user sees a heading there.
    bool OverScrolledCell(const QPoint &point) const;
    // Widens the column to the text, as far as kMaxFittedWidth.
    void FitColumnTo(int column, const QString &text);

    QTableView *NewFixedView();
    void PlaceFixedViews();
    void SyncFixedSections();
    void SyncFixedScroll();

    QTableWidgetItem *ItemAt(int column, int row);
    void StyleCell(QTableWidgetItem *item, int column, int row) const;
    void RestyleAll();
    void EnsureFixedCells();

    int fixedRows_ = 1;
    int fixedCols_ = 1;
    bool colSizing_ = false;
    // The column being sized, where the drag started and its width then.
    int sizingColumn_ = -1;
    int sizingStartX_ = 0;
    int sizingStartWidth_ = 0;
    // Columns the user has sized: they keep the user's width.
    std::set<int> userSizedColumns_;
    QTableView *fixedRowsView_ = nullptr;
    QTableView *fixedColsView_ = nullptr;
    QTableView *fixedCornerView_ = nullptr;
};

// Widens each column to its heading's text (row 0; at most the grid's width
// less 20 pixels) plus extraWidth plus 6 pixels. Without always a column is
// only ever widened.
void AutoSizeGridColumns(TStringGrid &grid, bool always, int extraWidth);
// Sets each column to the widest text it holds, its heading and every cell
// (at most the grid's width less 20 pixels), plus the cell margins: no
// value is cut, and no column takes room its texts do not need.
void FitGridColumnsToTexts(TStringGrid &grid);
