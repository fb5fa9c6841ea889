/*
 * Builds the profile chart window: a list of the channels the device's profile configuration
 * enables, a list of up to kMaxSeries chosen channels, axis scaling edits, a line width and
 * points-per-page edit, and a chart with a page scroll bar. At creation it reads the profile
 * configuration under the port lock to fill the channel list, then restores width, page size and
 * the 3D choice from the settings. Creating a chart reads the profile journal and builds one line
 * series per chosen channel from the layer's decoded records, newest first along x. Paging, the
 * scroll bar and the scaling edits all end in ApplyBottomAxis and ApplyLeftAxis, which share
 * page_, pointsPerPage_ and pointCount_.
 */
#include "frames/pages/profiles_chart_form.h"

#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/port_lock.h"
#include "devices/journals/profiles_channels.h"
#include "devices/journals/profiles_config.h"
#include "frames/widgets/control_images.h"
#include "frames/pages/link_failure.h"
#include "frames/pages/profiles_journal_read.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr const char *kPortText = "Не могу получить доступ к порту";
constexpr const char *kConfigReadFailedText = "Ошибка чтения конфигурации";
constexpr const char *kAlreadyChosenText = "Уже существует";
// Attempts given to PortLock before the port counts as held elsewhere.
constexpr std::uint32_t kLockAttempts = 50;
// The chart knows the channels with a number: all but the states (bit 20).
constexpr std::size_t kChartChannelCount = 20;
// Where the splitter starts and how far it may go, as parts of the width.
constexpr double kSplitterStart = 0.29;
constexpr double kSplitterLimit = 0.5;
// Upper bound of the line-width edit; its lower bound is 1.
constexpr int kMaxLineWidth = 20;

QDoubleSpinBox *ScaleEdit(QWidget *parent, const char *name, double value)
{
    // Each scale edit takes five decimals within plus or minus 1e9.
    auto *edit = new DecimalSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDecimals(5);
    edit->setRange(-1e9, 1e9);
    edit->setValue(value);
    return edit;
}

QAction *MenuAction(QMenu *menu, const char *name, const char *text)
{
    QAction *action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

zvkTDevice *CurrentListedDevice()
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    // A device without a layer counts as no device, so callers may dereference the layer at once.
    return device != nullptr && device->GetApplicationLayer() != nullptr ? device : nullptr;
}

} // namespace

// Series colours by the place of the channel in the chart list; the sixth
// swatch is a shade off its line, as the window always showed it.
const std::array<QColor, TProfileChartForm::kMaxSeries> TProfileChartForm::kSeriesColours = {
    QColor(0, 128, 0), QColor(255, 0, 0), QColor(0, 0, 255),
    QColor(136, 187, 249), QColor(255, 255, 0), QColor(226, 0, 122)};
const std::array<QColor, TProfileChartForm::kMaxSeries> TProfileChartForm::kLegendColours = {
    QColor(0, 128, 0), QColor(255, 0, 0), QColor(0, 0, 255),
    QColor(136, 187, 249), QColor(255, 255, 0), QColor(226, 0, 132)};

TProfileChartForm::TProfileChartForm(QWidget *parent) : MdiChildWindow(parent)
{
    setObjectName(QStringLiteral("ProfileChartForm"));
    setWindowTitle(QStringLiteral("Графики профиля"));

    OperationsMenu = new QMenu(QStringLiteral("Операции"), this);
    OperationsMenu->setObjectName(QStringLiteral("OperationsMenu"));
    CreateChartAction = MenuAction(OperationsMenu, "CreateChartAction", "Создать график");
    PgDownAction = MenuAction(OperationsMenu, "PgDownAction", "Прокрутка чарта вправо");
    PgDownAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    PgUpAction = MenuAction(OperationsMenu, "PgUpAction", "Прокрутка чарта влево");
    PgUpAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    N3D1 = MenuAction(OperationsMenu, "N3D1", "3D");
    N3D1->setToolTip(QStringLiteral("Вид 3D в чарте"));
    N3D1->setCheckable(true);
    ClearZoom = MenuAction(OperationsMenu, "ClearZoom", "Убрать zoom");

    auto *layout = new QVBoxLayout(this);
    sToolBar1 = new QToolBar(this);
    sToolBar1->setObjectName(QStringLiteral("sToolBar1"));
    sToolBar1->setIconSize(QSize(32, 32));
    GetChartToolButton =
        AddToolButton(sToolBar1, "GetChartToolButton", "Создать график", MdiLargeImageList::kReadOnce);
    ReadDataLoopButton =
        AddToolButton(sToolBar1, "ReadDataLoopButton", "Прокрутка влево", MdiLargeImageList::kScrollLeft);
    ToolButton3 = AddToolButton(sToolBar1, "ToolButton3", "Прокрутка вправо", MdiLargeImageList::kScrollRight);
    layout->addWidget(sToolBar1);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // The side panel creates the lists, buttons and edits that the connections below use, so it
    // must be built before them.
    Splitter->addWidget(BuildSidePanel());

    auto *chartSide = new QWidget(Splitter);
    auto *chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    ChartScrollBar = new QScrollBar(Qt::Horizontal, chartSide);
    ChartScrollBar->setObjectName(QStringLiteral("ChartScrollBar"));
    // The range stays 0..0 until a chart exists; CreateChart sets it to the page count.
    ChartScrollBar->setRange(0, 0);
    chartLayout->addWidget(ChartScrollBar);
    // The chart gets no parent here; the chart view takes ownership of it below.
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setAnimationOptions(QChart::NoAnimation);
    axisX_ = new QValueAxis(chart_);
    axisY_ = new QValueAxis(chart_);
    axisX_->setLabelFormat(QStringLiteral("%g"));
    axisY_->setLabelFormat(QStringLiteral("%g"));
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    Chart1 = new QChartView(chart_, chartSide);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    // Dragging a rectangle zooms the view; ResetAxes undoes that with zoomReset.
    Chart1->setRubberBand(QChartView::RectangleRubberBand);
    // The filter receives the viewport's wheel events, so the wheel pages the chart instead of
    // scrolling the view.
    Chart1->viewport()->installEventFilter(this);
    chartLayout->addWidget(Chart1, 1);
    Splitter->addWidget(chartSide);
    Splitter->setStretchFactor(1, 1);
    layout->addWidget(Splitter, 1);

    ConnectHandler(GetChartToolButton, &QToolButton::clicked, this, [this] { CreateChartActionExecute(); });
    // The left-scroll button pages back and the right-scroll button pages forward, the same as the
    // two menu actions.
    ConnectHandler(ReadDataLoopButton, &QToolButton::clicked, this, [this] { PgUpActionExecute(); });
    ConnectHandler(ToolButton3, &QToolButton::clicked, this, [this] { PgDownActionExecute(); });
    ConnectHandler(CreateChartAction, &QAction::triggered, this, [this] { CreateChartActionExecute(); });
    ConnectHandler(PgDownAction, &QAction::triggered, this, [this] { PgDownActionExecute(); });
    ConnectHandler(PgUpAction, &QAction::triggered, this, [this] { PgUpActionExecute(); });
    ConnectHandler(N3D1, &QAction::triggered, this, [this] { N3D1Click(); });
    ConnectHandler(ClearZoom, &QAction::triggered, this, [this] { ClearZoomClick(); });
    ConnectHandler(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    ConnectHandler(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    // Double-clicking an offered channel adds it; double-clicking a chosen one removes it.
    ConnectHandler(ProfileFieldListBox, &QListWidget::itemDoubleClicked, this, [this] { AddButtonClick(); });
    ConnectHandler(ChartSeriesListBox, &QListWidget::itemDoubleClicked, this, [this] { DeleteButtonClick(); });
    ConnectHandler(CheckBoxX, &QCheckBox::clicked, this, [this] { CheckBoxXClick(); });
    ConnectHandler(CheckBoxY, &QCheckBox::clicked, this, [this] { CheckBoxYClick(); });
    ConnectHandler(MinX, &QDoubleSpinBox::valueChanged, this, [this] { MinXChange(); });
    ConnectHandler(MaxX, &QDoubleSpinBox::valueChanged, this, [this] { MaxXChange(); });
    ConnectHandler(EdX, &QDoubleSpinBox::valueChanged, this, [this] { EdXChange(); });
    ConnectHandler(MinY, &QDoubleSpinBox::valueChanged, this, [this] { MinYChange(); });
    ConnectHandler(MaxY, &QDoubleSpinBox::valueChanged, this, [this] { MaxYChange(); });
    ConnectHandler(EdY, &QDoubleSpinBox::valueChanged, this, [this] { EdYChange(); });
    ConnectHandler(LineWidth, &QSpinBox::valueChanged, this, [this] { LineWidthChange(); });
    ConnectHandler(PointOnPageCalcEdit, &QDoubleSpinBox::valueChanged, this,
                   [this] { PointOnPageCalcEditChange(); });
    ConnectHandler(ChartScrollBar, &QScrollBar::valueChanged, this,
                   [this](int position) { ChartScrollBarScroll(position); });

    // The bottom axis starts on its automatic range.
    ResetAxes();
    // The channel list is read from the device at construction; with no device or no port the
    // window still opens, with an empty list and a message.
    LoadFieldList();
    FormCreate();
}

TProfileChartForm::~TProfileChartForm()
{
    // The series are cleared and removed before the chart and its view go down with the widget
    // tree.
    ClearChart();
}

QWidget *TProfileChartForm::BuildSidePanel()
{
    auto *panel = new QWidget(Splitter);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *lists = new QHBoxLayout;
    ChartSeriesListBox = new QListWidget(panel);
    ChartSeriesListBox->setObjectName(QStringLiteral("ChartSeriesListBox"));
    lists->addWidget(ChartSeriesListBox, 1);
    auto *buttons = new QVBoxLayout;
    AddButton = new QPushButton(QStringLiteral("<<"), panel);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    DeleteButton = new QPushButton(QStringLiteral(">>"), panel);
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    buttons->addStretch(1);
    buttons->addWidget(AddButton);
    buttons->addWidget(DeleteButton);
    buttons->addStretch(1);
    lists->addLayout(buttons);
    ProfileFieldListBox = new QListWidget(panel);
    ProfileFieldListBox->setObjectName(QStringLiteral("ProfileFieldListBox"));
    lists->addWidget(ProfileFieldListBox, 1);
    layout->addLayout(lists, 1);

    auto *scaling = new QGroupBox(QStringLiteral("Масштабирование"), panel);
    scaling->setObjectName(QStringLiteral("GroupBox1"));
    auto *grid = new QGridLayout(scaling);
    // Each heading in its field's column, so that it stays over its field
    // at any width of the panel (the two M are Latin).
    int column = 1;
    for (const QString &heading : {QStringLiteral("Mин"), QStringLiteral("Mакс"), QStringLiteral("Инкремент")})
        grid->addWidget(new QLabel(heading, scaling), 0, column++, Qt::AlignHCenter | Qt::AlignBottom);
    CheckBoxX = new QCheckBox(QStringLiteral("X"), scaling);
    CheckBoxX->setObjectName(QStringLiteral("CheckBoxX"));
    MinX = ScaleEdit(scaling, "MinX", 0);
    MaxX = ScaleEdit(scaling, "MaxX", 100);
    EdX = ScaleEdit(scaling, "EdX", 1);
    CheckBoxY = new QCheckBox(QStringLiteral("Y"), scaling);
    CheckBoxY->setObjectName(QStringLiteral("CheckBoxY"));
    MinY = ScaleEdit(scaling, "MinY", 0);
    MaxY = ScaleEdit(scaling, "MaxY", 100);
    EdY = ScaleEdit(scaling, "EdY", 1);
    grid->addWidget(CheckBoxX, 1, 0);
    grid->addWidget(MinX, 1, 1);
    grid->addWidget(MaxX, 1, 2);
    grid->addWidget(EdX, 1, 3);
    grid->addWidget(CheckBoxY, 2, 0);
    grid->addWidget(MinY, 2, 1);
    grid->addWidget(MaxY, 2, 2);
    grid->addWidget(EdY, 2, 3);
    layout->addWidget(scaling);

    auto *lineBox = new QGroupBox(QStringLiteral("Ширина линии"), panel);
    lineBox->setObjectName(QStringLiteral("GroupBox2"));
    auto *lineLayout = new QHBoxLayout(lineBox);
    LineWidth = new IntegerSpinBox(lineBox);
    LineWidth->setObjectName(QStringLiteral("LineWidth"));
    LineWidth->setRange(1, kMaxLineWidth);
    lineLayout->addWidget(LineWidth);
    lineLayout->addWidget(new QLabel(QStringLiteral("Точек на страницу"), lineBox));
    PointOnPageCalcEdit = new DecimalSpinBox(lineBox);
    PointOnPageCalcEdit->setObjectName(QStringLiteral("PointOnPageCalcEdit"));
    PointOnPageCalcEdit->setDecimals(2);
    // Points per page may go up to the int32 maximum; the value is truncated to an int wherever it
    // is used, so fractions are dropped.
    PointOnPageCalcEdit->setRange(0, std::numeric_limits<std::int32_t>::max());
    lineLayout->addWidget(PointOnPageCalcEdit);
    layout->addWidget(lineBox);

    auto *legend = new QGroupBox(QStringLiteral("Легенда"), panel);
    legend->setObjectName(QStringLiteral("GroupBox3"));
    auto *legendLayout = new QGridLayout(legend);
    // One swatch and one caption per series place; caption i later shows the name of the series
    // drawn in kSeriesColours[i].
    for (int i = 0; i < kMaxSeries; ++i) {
        auto *swatch = new QFrame(legend);
        swatch->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        swatch->setFixedSize(24, 12);
        swatch->setFrameShape(QFrame::Box);
        swatch->setAutoFillBackground(true);
        QPalette palette = swatch->palette();
        palette.setColor(QPalette::Window, kLegendColours[static_cast<std::size_t>(i)]);
        swatch->setPalette(palette);
        auto *caption = new QLabel(legend);
        caption->setObjectName(QStringLiteral("Line%1").arg(i + 1));
        legendLayout->addWidget(swatch, i, 0);
        legendLayout->addWidget(caption, i, 1);
        Panels[static_cast<std::size_t>(i)] = swatch;
        Lines[static_cast<std::size_t>(i)] = caption;
    }
    legendLayout->setColumnStretch(1, 1);
    layout->addWidget(legend);
    return panel;
}

QList<QMenu *> TProfileChartForm::MergedMenus() const
{
    return {OperationsMenu};
}

void TProfileChartForm::LoadFieldList()
{
    // Cleared first, so a failed read leaves an empty list rather than another device's channels.
    ProfileFieldListBox->clear();
    zvkTDevice *device = CurrentListedDevice();
    if (device == nullptr) {
        ShowMessageBox(kPortText, kCaptionError);
        return;
    }
    zvkTApplicationLayer &layer = *device->GetApplicationLayer();
    TProfilesConfig config;
    // Starts as a failure, so a read that throws counts as not done.
    int result = zvkTApplicationLayer::kProfilesWriteFailed;
    // The watch begins before the lock, so errors recorded while the lock is taken also count
    // toward the reason of a failed read.
    const LinkFailureWatch watch(layer);
    {
        const PortLock lock(layer, kLockAttempts);
        if (!lock.Locked()) {
            ShowMessageBox(kPortText, kCaptionError);
            return;
        }
        try {
            // An exception counts as a failed read and does not leave this window.
            result = layer.ReadProfilesConfig(&config);
        } catch (...) {
            result = zvkTApplicationLayer::kProfilesWriteFailed;
        }
    }
    if (result != zvkTApplicationLayer::kProfilesDone) {
        ShowMessageBox(watch.Told(kConfigReadFailedText), kCaptionError);
        return;
    }
    // Only the numbered channels 0..19 are offered, in bit order: a TypeMask of 0b101 lists
    // channels 0 and 2, and bit 20 is never listed.
    for (std::size_t bit = 0; bit < kChartChannelCount; ++bit)
        if ((config.TypeMask >> bit & 1u) != 0)
            ProfileFieldListBox->addItem(QString::fromUtf8(kProfileChannels[bit].Label));
}

void TProfileChartForm::FormCreate()
{
    // Blocked so that restoring the stored values does not fire the change handlers, which would
    // write the same values back and redraw the axes.
    const QSignalBlocker blockPoints(PointOnPageCalcEdit);
    const QSignalBlocker blockWidth(LineWidth);
    PointOnPageCalcEdit->setValue(Settings::ChartPagePoint.Read());
    // The value is read back from the edit, so a stored value outside the edit's range has been
    // clamped by the edit before it is truncated.
    pointsPerPage_ = static_cast<int>(std::trunc(PointOnPageCalcEdit->value()));
    LineWidth->setValue(Settings::ChartLineWidth.Read());
    N3D1->setChecked(Settings::ChartLine3D.Read());
}

std::uint32_t TProfileChartForm::ChannelBitOfName(const QString &label)
{
    const std::string text = label.toStdString();
    // Matches the label against the numbered channels only and gives that channel's bit; an
    // unknown label gives 0.
    for (std::size_t bit = 0; bit < kChartChannelCount; ++bit)
        if (text == kProfileChannels[bit].Label)
            return 1u << bit;
    return 0;
}

int TProfileChartForm::SeriesFieldIndex(int item, const TProfilesConfig &config) const
{
    const QListWidgetItem *chosen = ChartSeriesListBox->item(item);
    const std::uint32_t bit = chosen != nullptr ? ChannelBitOfName(chosen->text()) : 0;
    // The place of a channel in a record follows the configuration the
    // records are decoded with, not the list the window showed when it
    // opened: once the device's configuration changed, the list's places
    // would draw one channel's values under another's label.
    if (bit == 0 || (config.TypeMask & bit) == 0)
        return -1;
    // The field index is the time field, if any, plus the enabled channels below this bit.
    // Example: TypeMask 0b1011, bit 0b1000, a time field: 1 + popcount(0b0011) = 3.
    return (config.HasTimeField() ? 1 : 0) + std::popcount(config.TypeMask & (bit - 1));
}

void TProfileChartForm::AddButtonClick()
{
    // At most kMaxSeries chosen channels, one per series colour and legend place.
    if (ChartSeriesListBox->count() >= kMaxSeries) {
        ShowMessageBox("Больше " + std::to_string(kMaxSeries) + " нельзя", kCaptionMessage);
        return;
    }
    const QListWidgetItem *selected = ProfileFieldListBox->currentItem();
    // A current item may exist with nothing selected; only a selected item is added.
    if (selected == nullptr || !selected->isSelected())
        return;
    // Duplicates are refused by exact label, so each channel is chosen at most once.
    if (!ChartSeriesListBox->findItems(selected->text(), Qt::MatchExactly).isEmpty()) {
        ShowMessageBox(kAlreadyChosenText, kCaptionMessage);
        return;
    }
    ChartSeriesListBox->addItem(selected->text());
}

void TProfileChartForm::DeleteButtonClick()
{
    QListWidgetItem *selected = ChartSeriesListBox->currentItem();
    if (selected == nullptr || !selected->isSelected())
        return;
    // takeItem hands the item over without deleting it, so it is deleted here.
    delete ChartSeriesListBox->takeItem(ChartSeriesListBox->row(selected));
}

QList<QLineSeries *> TProfileChartForm::Series() const
{
    QList<QLineSeries *> series;
    // Only line series are returned; any other kind of series in the chart is skipped.
    for (QAbstractSeries *one : chart_->series())
        if (auto *line = qobject_cast<QLineSeries *>(one))
            series.append(line);
    return series;
}

void TProfileChartForm::ClearChart()
{
    chart_->zoomReset();
    const QList<QAbstractSeries *> series = chart_->series();
    for (auto it = series.rbegin(); it != series.rend(); ++it) {
        if (auto *line = qobject_cast<QLineSeries *>(*it))
            line->clear();
    }
    // removeAllSeries also deletes the series objects, so no pointer from Series() stays valid
    // after this.
    chart_->removeAllSeries();
    // A point count of 0 and page 1 make PageCount 1 and give the automatic bottom axis the range
    // 0..1.
    pointCount_ = 0;
    page_ = 1;
    ResetAxes();
}

void TProfileChartForm::CreateChartActionExecute()
{
    CreateChart();
}

void TProfileChartForm::CreateChart()
{
    // The old chart goes first, so any failure below leaves an empty chart.
    ClearChart();
    zvkTDevice *device = CurrentListedDevice();
    if (device == nullptr) {
        ShowMessageBox(kPortText, kCaptionError);
        return;
    }
    std::string failure;
    const ProfileJournalRead read = ReadProfileJournal(*device, &failure);
    if (read != ProfileJournalRead::Read) {
        // No caption of an earlier chart stays beside the empty one.
        for (QLabel *line : Lines)
            line->clear();
        Chart1->update();
    }
    // A busy port gets the fixed port text; a failed read shows the message the journal read
    // filled into failure.
    if (read == ProfileJournalRead::PortBusy)
        ShowMessageBox(kPortText, kCaptionError);
    else if (read == ProfileJournalRead::Failed)
        ShowMessageBox(failure, kCaptionError);
    if (read != ProfileJournalRead::Read)
        return;

    zvkTApplicationLayer &layer = *device->GetApplicationLayer();
    TProfilesConfig config;
    // Field places are computed against the configuration the layer holds after the journal read.
    layer.GetProfilesConfig(config);
    const std::uint32_t records = layer.GetJournalRecordCount(JOURNAL_KIND_PROFILES);
    // The kMaxSeries bound keeps the colour and caption arrays in range whatever the list holds.
    for (int d = 0; d < ChartSeriesListBox->count() && d < kMaxSeries; ++d) {
        // A channel no longer enabled gives field -1; it still adds a named, empty series, so
        // colours and legend places keep the list's order.
        const int field = SeriesFieldIndex(d, config);
        auto *series = new QLineSeries;
        series->setName(ChartSeriesListBox->item(d)->text());
        series->setColor(kSeriesColours[static_cast<std::size_t>(d)]);
        // The newest record first; a record whose value cannot be read
        // adds no point.
        QList<QPointF> points;
        if (field >= 0) {
            // Record r-1 goes to x = records - r: with 3 records, record 2 is at x 0 and record 0
            // at x 2. With no records the loop never runs, and the unsigned counter stops at 1, so
            // it never wraps.
            for (std::uint32_t r = records; r >= 1; --r) {
                double value = 0;
                if (layer.GetProfileValue(r - 1, field, value))
                    points.append(QPointF(static_cast<double>(records - r), value));
            }
        }
        series->replace(points);
        chart_->addSeries(series);
        series->attachAxis(axisX_);
        series->attachAxis(axisY_);
        // pointCount_ is the record count, records without a point included, so the pages cover
        // every x a record may take.
        pointCount_ = std::max(pointCount_, static_cast<int>(records));
    }
    // Widths are applied once all series exist, from the 3D choice or the width edit.
    ApplyPenWidths();
    // All captions are cleared before being set, so places beyond the chosen count stay empty.
    for (QLabel *line : Lines)
        line->clear();
    for (int d = 0; d < ChartSeriesListBox->count() && d < kMaxSeries; ++d)
        Lines[static_cast<std::size_t>(d)]->setText(ChartSeriesListBox->item(d)->text());
    pointsPerPage_ = static_cast<int>(std::trunc(PointOnPageCalcEdit->value()));
    page_ = 1;
    {
        // Signals are blocked so that setting the range and position does not call
        // ChartScrollBarScroll.
        const QSignalBlocker block(ChartScrollBar);
        // The range starts at 0 although pages start at 1; ShowPage clamps a position of 0 to page
        // 1.
        ChartScrollBar->setRange(0, PageCount());
        ChartScrollBar->setValue(page_);
    }
    ResetAxes();
    Chart1->update();
}

int TProfileChartForm::PageCount() const
{
    // Without a page size or without points, the whole chart is one page.
    if (pointsPerPage_ <= 0 || pointCount_ <= 0)
        return 1;
    // Rounded up: 25 points at 10 a page give 3 pages.
    return (pointCount_ + pointsPerPage_ - 1) / pointsPerPage_;
}

void TProfileChartForm::ShowPage(int page)
{
    page_ = std::clamp(page, 1, PageCount());
    ApplyBottomAxis();
    ApplyLeftAxis();
}

void TProfileChartForm::PgDownActionExecute()
{
    // Paging needs a page size; the scroll bar is then set to the page reached with signals
    // blocked, so the move is not applied a second time.
    if (pointsPerPage_ > 0 && page_ < PageCount())
        ShowPage(page_ + 1);
    const QSignalBlocker block(ChartScrollBar);
    ChartScrollBar->setValue(page_);
}

void TProfileChartForm::Chart1MouseWheelDown()
{
    // The wheel pages forward like PgDown but leaves the scroll bar where it is.
    if (pointsPerPage_ > 0 && page_ < PageCount())
        ShowPage(page_ + 1);
}

void TProfileChartForm::PgUpActionExecute()
{
    if (pointsPerPage_ > 0 && page_ > 1)
        ShowPage(page_ - 1);
    const QSignalBlocker block(ChartScrollBar);
    ChartScrollBar->setValue(page_);
}

void TProfileChartForm::ChartScrollBarScroll(int position)
{
    // The position comes from the scroll bar's range 0..PageCount; ShowPage clamps it to a page.
    if (pointsPerPage_ > 0)
        ShowPage(position);
}

void TProfileChartForm::ResetAxes()
{
    chart_->zoomReset();
    // The bottom axis is set first, because the left axis's automatic range reads the bottom
    // axis's span.
    ApplyBottomAxis();
    ApplyLeftAxis();
}

void TProfileChartForm::ApplyBottomAxis()
{
    // A checked X box takes the range from the edits, with ticks every EdX starting at MinX, or
    // fixed ticks when EdX is 0 or less.
    if (CheckBoxX->isChecked()) {
        axisX_->setRange(MinX->value(), MaxX->value());
        if (EdX->value() > 0) {
            axisX_->setTickType(QValueAxis::TicksDynamic);
            axisX_->setTickAnchor(MinX->value());
            axisX_->setTickInterval(EdX->value());
        } else {
            axisX_->setTickType(QValueAxis::TicksFixed);
        }
        return;
    }
    axisX_->setTickType(QValueAxis::TicksFixed);
    if (pointsPerPage_ > 0 && pointCount_ > 0) {
        // Every page, the last one too, spans the same number of points.
        const double first = static_cast<double>(page_ - 1) * pointsPerPage_;
        // With one point a page the span is widened to 1, so the range is never empty.
        axisX_->setRange(first, first + std::max(pointsPerPage_ - 1, 1));
        return;
    }
    // Without paging the range covers all the points, at least 0..1.
    axisX_->setRange(0, std::max(pointCount_ - 1, 1));
}

void TProfileChartForm::ApplyLeftAxis()
{
    if (CheckBoxY->isChecked()) {
        axisY_->setRange(MinY->value(), MaxY->value());
        if (EdY->value() > 0) {
            axisY_->setTickType(QValueAxis::TicksDynamic);
            axisY_->setTickAnchor(MinY->value());
            axisY_->setTickInterval(EdY->value());
        } else {
            axisY_->setTickType(QValueAxis::TicksFixed);
        }
        return;
    }
    axisY_->setTickType(QValueAxis::TicksFixed);
    // The automatic range covers the points on the bottom axis's span.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const QLineSeries *series : Series())
        for (const QPointF &point : series->points())
            if (point.x() >= axisX_->min() && point.x() <= axisX_->max()) {
                low = std::min(low, point.y());
                high = std::max(high, point.y());
            }
    if (!std::isfinite(low)) {
        axisY_->setRange(0, 1);
        return;
    }
    // A flat line gets a margin of 1 on each side: values all 5 give the range 4..6.
    if (low == high) {
        low -= 1;
        high += 1;
    }
    axisY_->setRange(low, high);
}

int TProfileChartForm::LineWidthInUse() const
{
    // The 3D choice draws thin lines.
    return N3D1->isChecked() ? 1 : LineWidth->value();
}

void TProfileChartForm::ApplyPenWidths()
{
    for (QLineSeries *series : Series()) {
        QPen pen = series->pen();
        pen.setWidth(LineWidthInUse());
        series->setPen(pen);
    }
}

void TProfileChartForm::CheckBoxXClick()
{
    ResetAxes();
}

void TProfileChartForm::CheckBoxYClick()
{
    ResetAxes();
}

void TProfileChartForm::MinXChange()
{
    if (CheckBoxX->isChecked())
        ResetAxes();
}

void TProfileChartForm::MaxXChange()
{
    if (CheckBoxX->isChecked())
        ResetAxes();
}

void TProfileChartForm::EdXChange()
{
    // A tick-step change leaves any zoom as it is and sets only this axis.
    if (CheckBoxX->isChecked())
        ApplyBottomAxis();
}

void TProfileChartForm::MinYChange()
{
    if (CheckBoxY->isChecked())
        ResetAxes();
}

void TProfileChartForm::MaxYChange()
{
    if (CheckBoxY->isChecked())
        ResetAxes();
}

void TProfileChartForm::EdYChange()
{
    if (CheckBoxY->isChecked())
        ApplyLeftAxis();
}

void TProfileChartForm::LineWidthChange()
{
    // Each change is written to the settings at once and applied to every series.
    Settings::ChartLineWidth.Write(LineWidth->value());
    ApplyPenWidths();
}

void TProfileChartForm::PointOnPageCalcEditChange()
{
    // A new page size may lower the page count, so the current page is clamped: 25 points at 10 a
    // page on page 3, then 20 a page, gives 2 pages and page 2.
    pointsPerPage_ = static_cast<int>(std::trunc(PointOnPageCalcEdit->value()));
    Settings::ChartPagePoint.Write(pointsPerPage_);
    page_ = std::clamp(page_, 1, PageCount());
    ResetAxes();
}

void TProfileChartForm::N3D1Click()
{
    // While 3D is checked every series is drawn with width 1, whatever the width edit says.
    ApplyPenWidths();
    Settings::ChartLine3D.Write(N3D1->isChecked());
}

void TProfileChartForm::ClearZoomClick()
{
    ResetAxes();
}

bool TProfileChartForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1->viewport() && event->type() == QEvent::Wheel) {
        // Every wheel event on the chart is consumed; only wheel down pages forward, wheel up does
        // nothing.
        if (static_cast<QWheelEvent *>(event)->angleDelta().y() < 0)
            Chart1MouseWheelDown();
        return true;
    }
    return MdiChildWindow::eventFilter(watched, event);
}

void TProfileChartForm::resizeEvent(QResizeEvent *event)
{
    MdiChildWindow::resizeEvent(event);
    // The side panel may take at most half the window's width, reapplied on each resize.
    if (QWidget *side = Splitter->widget(0))
        side->setMaximumWidth(static_cast<int>(width() * kSplitterLimit));
}

void TProfileChartForm::showEvent(QShowEvent *event)
{
    MdiChildWindow::showEvent(event);
    // The splitter is placed only at the first show, so later shows keep the position the user
    // chose.
    if (splitterPlaced_)
        return;
    splitterPlaced_ = true;
    const int left = static_cast<int>(Splitter->width() * kSplitterStart);
    // Example: a 1000-pixel splitter gives 290 pixels to the side panel and 710 to the chart.
    Splitter->setSizes({left, Splitter->width() - left});
}
