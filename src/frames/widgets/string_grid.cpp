/*
 * A QTableWidget that imitates a grid with fixed heading rows and columns. Three overlay
 * QTableViews share its model and selection model and cover the top strip, the left strip and the
 * corner. Each resize of a section, change of the model, change of the layout and scroll copies
 * sizes and positions into these strips. Cells are created on demand and styled as headings when
 * they lie in a fixed row or column. Text in ordinary cells widens its column, while columns the
 * user has dragged keep their width. Free functions size columns from the headings or from all
 * texts.
 */
#include "frames/widgets/string_grid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

namespace {

// The room a cell needs beside its text: the item view's margin either side
// and one pixel of grid line.
int CellMargins(const QWidget &grid)
{
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    // For example, a focus-frame margin of 2 gives a margin of 3, so a cell needs 2 × 3 + 2 = 8
    // pixels beyond its text.
    return 2 * margin + 2;
}

} // namespace

namespace {

// How near a column's edge the pointer grabs it, in pixels either side.
constexpr int kEdgeGrip = 3;

} // namespace

TStringGrid::TStringGrid(QWidget *parent) : QTableWidget(parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    // The fixed strips follow the scrolled area pixel for pixel.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A new grid has 2 rows and 2 columns until the caller sets other counts.
    setRowCount(2);
    setColumnCount(2);

    fixedRowsView_ = NewFixedView();
    fixedRowsView_->setObjectName(QStringLiteral("FixedRowsView"));
    fixedColsView_ = NewFixedView();
    fixedColsView_->setObjectName(QStringLiteral("FixedColsView"));
    fixedCornerView_ = NewFixedView();
    fixedCornerView_->setObjectName(QStringLiteral("FixedCornerView"));

    // A column resized in the main view is given the same width in all three strips, and the
    // strips are placed again because the fixed width may have changed.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        for (QTableView *view : {fixedRowsView_, fixedColsView_, fixedCornerView_})
            view->setColumnWidth(column, width);
        PlaceFixedViews();
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int row, int, int height) {
        for (QTableView *view : {fixedRowsView_, fixedColsView_, fixedCornerView_})
            view->setRowHeight(row, height);
        PlaceFixedViews();
    });
    const auto sectionsChanged = [this] {
        SyncFixedSections();
        PlaceFixedViews();
    };
    // Rows and columns that are added, removed or reset get their sizes copied again, because the
    // strips keep their own section sizes.
    connect(model(), &QAbstractItemModel::rowsInserted, this, sectionsChanged);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, sectionsChanged);
    connect(model(), &QAbstractItemModel::columnsInserted, this, sectionsChanged);
    connect(model(), &QAbstractItemModel::columnsRemoved, this, sectionsChanged);
    connect(model(), &QAbstractItemModel::modelReset, this, sectionsChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { SyncFixedScroll(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { SyncFixedScroll(); });

    // Run after all three strips exist, because both calls do nothing while fixedCornerView_ is
    // still null.
    SyncFixedSections();
    RestyleAll();
}

TStringGrid::~TStringGrid()
{
    // Nothing of the base classes' destruction may reach this grid's handlers.
    for (QObject *sender : std::initializer_list<QObject *>{model(), horizontalHeader(), verticalHeader(),
                                                            horizontalScrollBar(), verticalScrollBar()})
        disconnect(sender, nullptr, this, nullptr);
    // The strips are deleted here and their pointers set to null. Any later call to
    // SyncFixedSections, PlaceFixedViews or SyncFixedScroll then finds fixedCornerView_ null and
    // returns.
    for (QTableView *view : {fixedRowsView_, fixedColsView_, fixedCornerView_})
        delete view;
    fixedRowsView_ = fixedColsView_ = fixedCornerView_ = nullptr;
}

QTableView *TStringGrid::NewFixedView()
{
    auto *view = new QTableView(this);
    // Sharing the model and the selection model makes a strip show the same texts and the same
    // selection as the main view.
    view->setModel(model());
    view->setSelectionModel(selectionModel());
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    // The grid handles the pointer and the keys; the strips only show.
    view->setFocusPolicy(Qt::NoFocus);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A current cell must not scroll a strip.
    view->setAutoScroll(false);
    // Hidden until PlaceFixedViews finds a fixed area for it.
    view->hide();
    // A strip's range changes after its own layout; its position follows.
    connect(view->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { SyncFixedScroll(); });
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { SyncFixedScroll(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { SyncFixedScroll(); });
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { SyncFixedScroll(); });
    return view;
}

void TStringGrid::SyncFixedSections()
{
    // updateGeometries can run while the strips are still being built; the guard skips that
    // window.
    if (!fixedCornerView_)
        return;
    for (QTableView *view : {fixedRowsView_, fixedColsView_, fixedCornerView_}) {
        view->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
        view->horizontalHeader()->setDefaultSectionSize(horizontalHeader()->defaultSectionSize());
        for (int column = 0; column < columnCount(); ++column)
            view->setColumnWidth(column, columnWidth(column));
        for (int row = 0; row < rowCount(); ++row)
            view->setRowHeight(row, rowHeight(row));
    }
}

int TStringGrid::FixedRowsHeight() const
{
    int height = 0;
    // Only rows that exist are counted, so fixedRows_ larger than rowCount adds nothing extra. For
    // example, two fixed rows of 30 pixels give 60.
    for (int row = 0; row < std::min(fixedRows_, rowCount()); ++row)
        height += rowHeight(row);
    return height;
}

int TStringGrid::FixedColsWidth() const
{
    int width = 0;
    for (int column = 0; column < std::min(fixedCols_, columnCount()); ++column)
        width += columnWidth(column);
    return width;
}

void TStringGrid::PlaceFixedViews()
{
    if (!fixedCornerView_)
        return;
    // The strips are children of the grid and are placed in the viewport's rectangle. Their height
    // and width are capped at the viewport, so they never spill over the scroll bars.
    const QRect area = viewport()->geometry();
    const int height = std::min(FixedRowsHeight(), area.height());
    const int width = std::min(FixedColsWidth(), area.width());
    const auto place = [](QTableView *view, bool shown, const QRect &rect) {
        if (shown && !rect.isEmpty()) {
            view->setGeometry(rect);
            view->show();
        } else {
            view->hide();
        }
    };
    // The top strip spans the whole viewport width and the left strip the whole height. The corner
    // is raised last, so it lies over both where they cross.
    place(fixedRowsView_, height > 0, QRect(area.x(), area.y(), area.width(), height));
    place(fixedColsView_, width > 0, QRect(area.x(), area.y(), width, area.height()));
    place(fixedCornerView_, height > 0 && width > 0, QRect(area.x(), area.y(), width, height));
    fixedRowsView_->raise();
    fixedColsView_->raise();
    fixedCornerView_->raise();
    SyncFixedScroll();
}

void TStringGrid::SyncFixedScroll()
{
    if (!fixedCornerView_)
        return;
    const auto scrollTo = [](QTableView *view, int x, int y) {
        view->horizontalScrollBar()->setValue(x);
        view->verticalScrollBar()->setValue(y);
    };
    // Each strip shows the whole model; scroll position 0 on one axis is what makes its visible
    // part exactly the fixed rows or fixed columns. The top strip follows only the horizontal
    // scroll, the left strip only the vertical one, and the corner neither.
    scrollTo(fixedRowsView_, horizontalScrollBar()->value(), 0);
    scrollTo(fixedColsView_, 0, verticalScrollBar()->value());
    scrollTo(fixedCornerView_, 0, 0);
}

void TStringGrid::updateGeometries()
{
    QTableWidget::updateGeometries();
    // The base class places the viewport again, so the strips follow.
    PlaceFixedViews();
}

void TStringGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTableWidget::scrollTo(index, hint);
    if (!index.isValid())
        return;
    // The base class may stop with the target row under the top strip. For example, a 30-pixel
    // strip with the row at y = 10 leaves 20 pixels hidden, so the view scrolls up by 20.
    if (index.row() >= fixedRows_) {
        const int hidden = FixedRowsHeight() - rowViewportPosition(index.row());
        if (hidden > 0)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - hidden);
    }
    if (index.column() >= fixedCols_) {
        const int hidden = FixedColsWidth() - columnViewportPosition(index.column());
        if (hidden > 0)
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
    }
}

void TStringGrid::SetRowCount(int rows)
{
    setRowCount(std::max(rows, 0));
    EnsureFixedCells();
}

void TStringGrid::SetColCount(int columns)
{
    // A new column count clears the user-sized marks, because the same indices would then name
    // other columns.
    if (columns != columnCount())
        userSizedColumns_.clear();
    setColumnCount(std::max(columns, 0));
    EnsureFixedCells();
}

void TStringGrid::SetFixedRows(int rows)
{
    fixedRows_ = std::max(rows, 0);
    // Existing cells are styled again and the missing heading cells created, so the cells on both
    // sides of the new boundary change their look.
    RestyleAll();
    PlaceFixedViews();
}

void TStringGrid::SetFixedCols(int columns)
{
    fixedCols_ = std::max(columns, 0);
    RestyleAll();
    PlaceFixedViews();
}

std::string TStringGrid::Cell(int column, int row) const
{
    return CellText(column, row).toStdString();
}

QString TStringGrid::CellText(int column, int row) const
{
    const QTableWidgetItem *cell = item(row, column);
    // A cell that was never created, or lies out of range, reads as an empty string.
    return cell ? cell->text() : QString();
}

void TStringGrid::SetCell(int column, int row, const std::string &text)
{
    SetCellText(column, row, QString::fromStdString(text));
}

void TStringGrid::SetCellText(int column, int row, const QString &text)
{
    QTableWidgetItem *cell = ItemAt(column, row);
    // ItemAt creates the cell on first write; a position out of range is ignored, and text equal
    // to the current one changes nothing and does not widen the column.
    if (!cell || cell->text() == text)
        return;
    cell->setText(text);
    // Headings are sized by AutoSizeGridColumns; values and labels fit here.
    if (row >= fixedRows_ && column >= fixedCols_)
        FitColumnTo(column, text);
}

int TStringGrid::TextCellWidth(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text) + CellMargins(*this);
}

void TStringGrid::FitColumnTo(int column, const QString &text)
{
    // Columns only widen here, up to kMaxFittedWidth; empty text and columns the user has dragged
    // keep their width.
    if (text.isEmpty() || userSizedColumns_.count(column) != 0)
        return;
    const int needed = std::min(TextCellWidth(text), kMaxFittedWidth);
    if (needed > columnWidth(column))
        setColumnWidth(column, needed);
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    SyncFixedSections();
    PlaceFixedViews();
}

void TStringGrid::SetRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TStringGrid::SetColSizing(bool on)
{
    colSizing_ = on;
    // Mouse tracking lets mouseMoveEvent arrive with no button held, so the split cursor can show
    // over a column edge.
    viewport()->setMouseTracking(on);
    if (!on) {
        sizingColumn_ = -1;
        viewport()->unsetCursor();
    }
}

// Returns the column whose right edge lies within kEdgeGrip of the point in the heading rows, or
// -1. For example, fixed columns 50 and 60 wide have edges at 50 and 110, so x = 108 picks column
// 1.
int TStringGrid::SizableColumnAt(const QPoint &point) const
{
    if (!colSizing_ || fixedRows_ <= 0)
        return -1;
    // The heading rows are the top strip, wherever the grid has scrolled.
    if (point.y() < 0 || point.y() >= FixedRowsHeight())
        return -1;
    const int fixedWidth = FixedColsWidth();
    int fixedEdge = 0;
    for (int column = 0; column < columnCount(); ++column) {
        int edge = 0;
        if (column < fixedCols_) {
            // The fixed columns stand still in the corner.
            fixedEdge += columnWidth(column);
            edge = fixedEdge;
        } else {
            edge = columnViewportPosition(column) + columnWidth(column);
            // Scrolled under the fixed columns: out of sight, out of reach.
            if (edge <= fixedWidth)
                continue;
        }
        if (std::abs(point.x() - edge) <= kEdgeGrip)
            return column;
    }
    return -1;
}

bool TStringGrid::OverScrolledCell(const QPoint &point) const
{
    // The point lies in a strip, but the main view's own row or column there is a scrolled one;
    // the strip covers that cell, so the pointer must not reach it.
    if (point.y() >= 0 && point.y() < FixedRowsHeight() && rowAt(point.y()) >= fixedRows_)
        return true;
    return point.x() >= 0 && point.x() < FixedColsWidth() && columnAt(point.x()) >= fixedCols_;
}

void TStringGrid::mousePressEvent(QMouseEvent *event)
{
    // Only the left button can start dragging a column edge.
    const int column = event->button() == Qt::LeftButton ? SizableColumnAt(event->position().toPoint()) : -1;
    if (column < 0) {
        // A click on a heading does not select the cell hidden under it.
        if (OverScrolledCell(event->position().toPoint())) {
            event->accept();
            return;
        }
        QTableWidget::mousePressEvent(event);
        return;
    }
    sizingColumn_ = column;
    // The start point and start width are kept, so each move sets the width from the total offset
    // instead of adding up steps.
    sizingStartX_ = event->position().toPoint().x();
    sizingStartWidth_ = columnWidth(column);
    event->accept();
}

void TStringGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    if (sizingColumn_ >= 0) {
        // A column keeps the table's least width, so its edge stays in reach.
        setColumnWidth(sizingColumn_, std::max(horizontalHeader()->minimumSectionSize(),
                                               sizingStartWidth_ + point.x() - sizingStartX_));
        userSizedColumns_.insert(sizingColumn_);
        event->accept();
        return;
    }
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
    // Releasing the left button ends a drag; other releases go to the table as usual.
    if (sizingColumn_ >= 0 && event->button() == Qt::LeftButton) {
        sizingColumn_ = -1;
        event->accept();
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OverScrolledCell(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

QTableWidgetItem *TStringGrid::ItemAt(int column, int row)
{
    // Out of range returns null. Otherwise the cell is created when missing and styled for its
    // position before it is stored.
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
    // Heading cells are enabled but not selectable and take the button colors. Other cells lose
    // any set colors, so the palette's defaults show.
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
        // Fixed rows get a cell in every column; other rows get cells only in the fixed columns.
        for (int column = 0; column < (fixedRow ? columnCount() : std::min(fixedCols_, columnCount())); ++column)
            ItemAt(column, row);
    }
}

namespace {

// The room a column needs for texts this wide: only a text as wide as the
// whole grid is cut back, so the column stays within reach; a grid not laid
// out yet cuts nothing.
int ColumnWidthFor(const TStringGrid &grid, int textWidth, int extraWidth)
{
    const int gridWidth = grid.width();
    // For example, in a grid 300 pixels wide, a text 350 pixels wide is cut to 280. The added room
    // is never less than 6 pixels.
    if (textWidth >= gridWidth && gridWidth > 20)
        textWidth = gridWidth - 20;
    return textWidth + extraWidth + std::max(6, CellMargins(grid));
}

} // namespace

void AutoSizeGridColumns(TStringGrid &grid, bool always, int extraWidth)
{
    const QFontMetrics metrics(grid.font());
    for (int column = 0; column < grid.ColCount(); ++column) {
        // Wide enough for the whole heading: an elided one hides what the
        // column holds.
        const int width = ColumnWidthFor(grid, metrics.horizontalAdvance(grid.CellText(column, 0)), extraWidth);
        // Only row 0 is measured. Without always, a column only widens; with always, it may also
        // shrink to fit its heading.
        if (always || width > grid.ColWidth(column))
            grid.SetColWidth(column, width);
    }
    grid.viewport()->update();
}

void FitGridColumnsToTexts(TStringGrid &grid)
{
    const QFontMetrics metrics(grid.font());
    for (int column = 0; column < grid.ColCount(); ++column) {
        int widest = 0;
        for (int row = 0; row < grid.RowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(grid.CellText(column, row)));
        // Every row is measured and the width is set unconditionally, so a column may shrink to
        // its widest text.
        grid.SetColWidth(column, ColumnWidthFor(grid, widest, 0));
    }
    grid.viewport()->update();
}
