#pragma once

// The window "Графики профиля": channels of the current device's profile
// journal drawn as lines, one point per record. The channels the device
// records are listed when the window opens; the engineer moves up to six of
// them into the chart list and creates the chart, which reads the whole
// journal on a worker. The chart pages through the records, zooms with a
// rubber band and can have fixed axis ranges; points per page, line width
// and the 3D choice are kept in the settings.

#include "shell/mdi_child_window.h"

#include <array>
#include <cstdint>

#include <QColor>
#include <QList>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;
class TProfilesConfig;

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

class TProfileChartForm : public MdiChildWindow
{
    Q_OBJECT

public:
    explicit TProfileChartForm(QWidget *parent = nullptr);
    ~TProfileChartForm() override;

    // Lists the channels of the current device's configuration (read from
    // the device).
    void LoadFieldList();
    // The stored points per page, line width and 3D choice.
    void FormCreate();

    // ---- Handlers ----

    void CreateChartActionExecute();
    void PgDownActionExecute();
    void PgUpActionExecute();
    void Chart1MouseWheelDown();
    void ChartScrollBarScroll(int position);
    void N3D1Click();
    void ClearZoomClick();
    void AddButtonClick();
    void DeleteButtonClick();
    void CheckBoxXClick();
    void CheckBoxYClick();
    void MinXChange();
    void MaxXChange();
    void EdXChange();
    void MinYChange();
    void MaxYChange();
    void EdYChange();
    void LineWidthChange();
    void PointOnPageCalcEditChange();

    virtual void CreateChart();
    virtual void ClearChart();

    QList<QMenu *> MergedMenus() const override;

    // The channel bit of a chart label (channels 0 to 19); 0 for any other text.
    static std::uint32_t ChannelBitOfName(const QString &label);
    // The field of item d of the chart list in a record decoded with the
    // configuration (the time field, when present, is field 0); -1 when the
    // configuration does not record that channel.
    int SeriesFieldIndex(int item, const TProfilesConfig &config) const;

    // Paging: the page shown (from 1) and the number of pages.
    int Page() const { return page_; }
    int PageCount() const;
    int PointsPerPage() const { return pointsPerPage_; }
    QList<QLineSeries *> Series() const;
    QChart *Chart() const { return chart_; }
    QValueAxis *BottomAxis() const { return axisX_; }
    QValueAxis *LeftAxis() const { return axisY_; }

    static constexpr int kMaxSeries = 6;
    static const std::array<QColor, kMaxSeries> kSeriesColours;
    static const std::array<QColor, kMaxSeries> kLegendColours;

    // ---- Controls ----

    QToolBar *sToolBar1;
    QToolButton *GetChartToolButton;
    QToolButton *ReadDataLoopButton;
    QToolButton *ToolButton3;
    QMenu *OperationsMenu;
    QAction *CreateChartAction;
    QAction *PgDownAction;
    QAction *PgUpAction;
    QAction *N3D1;
    QAction *ClearZoom;
    QSplitter *Splitter;
    QListWidget *ProfileFieldListBox;
    QListWidget *ChartSeriesListBox;
    QPushButton *AddButton;
    QPushButton *DeleteButton;
    QCheckBox *CheckBoxX;
    QDoubleSpinBox *MinX;
    QDoubleSpinBox *MaxX;
    QDoubleSpinBox *EdX;
    QCheckBox *CheckBoxY;
    QDoubleSpinBox *MinY;
    QDoubleSpinBox *MaxY;
    QDoubleSpinBox *EdY;
    QSpinBox *LineWidth;
    QDoubleSpinBox *PointOnPageCalcEdit;
    std::array<QFrame *, kMaxSeries> Panels{};
    std::array<QLabel *, kMaxSeries> Lines{};
    QScrollBar *ChartScrollBar;
    QChartView *Chart1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *BuildSidePanel();
    // Undoes a zoom and puts the axes where the boxes and the paging say.
    void ResetAxes();
    void ApplyBottomAxis();
    void ApplyLeftAxis();
    void ApplyPenWidths();
    void ShowPage(int page);
    int LineWidthInUse() const;

    QChart *chart_;
    QValueAxis *axisX_;
    QValueAxis *axisY_;
    int pointsPerPage_ = 100;
    int page_ = 1;
    // Points of the longest series.
    int pointCount_ = 0;
    bool splitterPlaced_ = false;
};
