/*
 * Builds the common frame of the RV7702 device family. Its main tab control has a Data page with
 * two sub-pages: one shows a grid of values beside a tree of data types, the other shows three
 * phase grids and a diagram. An options page appears only once the first option sub-page joins
 * through AddOptionPage. TTaggedPages keeps the main and option pages by tag, orders the option
 * pages by OptionRank and passes page events to DispatchPage. SelectDevice binds the data director
 * to one device and derives from its application layer which tagged pages are shown, while
 * changing the data sub-page or destroying the frame stops both cyclic readers.
 */
#include "frames/rv7702/common_7702_device_frame.h"

#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/control_images.h"
#include "frames/data/data_page_controls.h"
#include "frames/data/diagram_frame.h"
#include "frames/widgets/string_grid.h"
#include "frames/widgets/tagged_pages.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProxyStyle>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>

namespace {

// Option tabs with half the style's room beside their captions: the nine
// option pages of a device over IEC 60870-5-101 then fit the frame at the
// window's first size, none of them behind the tab bar's scroll arrows.
class CompactTabStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        // Only the horizontal space of a tab changes: a style that gives 24 pixels gives 12 here.
        // Every other metric passes through unchanged.
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

} // namespace

namespace {

// The type of the first two-position TU channel; the channels follow it.
constexpr std::int32_t kFirstTwoPositionTUType = 1900;

TStringGrid *PhaseGrid(QWidget *parent, const char *name)
{
    auto *grid = new TStringGrid(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->SetDefaultRowHeight(20);
    return grid;
}

// Where an option sub-page stands, whichever joins first.
int OptionRank(int tag)
{
    static constexpr int kOrder[] = {Rv7702PageTag::OptionSubPage,     Rv7702PageTag::Time,
                                     Rv7702PageTag::Config,            Rv7702PageTag::DeviceInfo,
                                     Rv7702PageTag::Profiles,          Rv7702PageTag::SporadicApertures,
                                     Rv7702PageTag::AsduTypes,         Rv7702PageTag::PeriodicApertures,
                                     Rv7702PageTag::TwoPositionTUTC};
    // A tag's rank is its position in kOrder, so AsduTypes ranks 6 whichever page was added first.
    // A tag that is not listed ranks 9, after all nine listed ones.
    const auto found = std::find(std::begin(kOrder), std::end(kOrder), tag);
    return static_cast<int>(found - std::begin(kOrder));
}

} // namespace

// ---- What a device allows ----

Rv7702PageVisibility Rv7702PageVisibility::Of(zvkTApplicationLayer &layer)
{
    Rv7702PageVisibility v;
    std::vector<std::uint64_t> journalKinds;
    layer.GetJournalKinds(journalKinds);
    // The Journals page needs at least one journal kind reported by the layer.
    v.Journals = !journalKinds.empty();
    v.RelocationTable = layer.GetRelocationTableSize() > 0;
    v.Settings = layer.GetTUCount() > 0;
    v.Config = layer.SupportsJournalMaskConfig();
    v.Time = layer.SupportsTime();
    v.DeviceInfo = layer.SupportsDeviceInfo();
    // Both aperture pages follow the same layer query, so they are shown or hidden together.
    v.SporadicApertures = layer.SupportsApertures();
    v.PeriodicApertures = layer.SupportsApertures();
    v.ParityAndFixData = layer.SupportsParityAndFixData();
    v.AsduTypes = layer.SupportsAsduTypes();
    v.Profiles = layer.SupportsProfiles();
    // The page is for devices that describe two-position TU channels; a
    // layer may speak the commands and still describe none (the TP90).
    v.TwoPositionTUTC = layer.HasDataType(kFirstTwoPositionTUType, 0);
    return v;
}

bool Rv7702PageVisibility::ShowsTag(int tag) const
{
    switch (tag) {
    case Rv7702PageTag::Journals:
        return Journals;
    case Rv7702PageTag::Settings:
        return Settings;
    case Rv7702PageTag::Config:
        return Config;
    case Rv7702PageTag::Time:
        return Time;
    case Rv7702PageTag::DeviceInfo:
        return DeviceInfo;
    case Rv7702PageTag::SporadicApertures:
        return SporadicApertures;
    case Rv7702PageTag::PeriodicApertures:
        return PeriodicApertures;
    case Rv7702PageTag::AsduTypes:
        return AsduTypes;
    case Rv7702PageTag::TwoPositionTUTC:
        return TwoPositionTUTC;
    case Rv7702PageTag::Profiles:
        return Profiles;
    // Tags that are not listed, such as the Data and Options pages, are always shown.
    default:
        return true;
    }
}

// ---- Construction ----

TCommon7702DeviceFrame::TCommon7702DeviceFrame(QWidget *parent) : TDataPageFrame(parent, DataDirector)
{
    setObjectName(QStringLiteral("Common7702DeviceFrame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DevicePageControl = new QTabWidget(this);
    DevicePageControl->setObjectName(QStringLiteral("DevicePageControl"));
    layout->addWidget(DevicePageControl);

    DataTabSheet = new QWidget(DevicePageControl);
    DataTabSheet->setObjectName(QStringLiteral("DataTabSheet"));
    auto *dataLayout = new QVBoxLayout(DataTabSheet);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    DataPageControl = new QTabWidget(DataTabSheet);
    DataPageControl->setObjectName(QStringLiteral("DataPageControl"));
    dataLayout->addWidget(DataPageControl);

    // The pop-up menu of the four grids.
    BuildDataGridMenu(this, DataPopupMeny, ReadData, ReadDataByLoop, SetTUMenu, FixData);

    DataTabSheet1 = BuildDataSubPage();
    // No device yet: nothing to fix.
    FixDataToolButton->setEnabled(false);
    FixData->setEnabled(false);
    DataPageControl->addTab(DataTabSheet1, QStringLiteral("Данные"));
    UIDiagram = BuildPhaseSubPage();
    DataPageControl->addTab(UIDiagram, QStringLiteral("Фазные значения"));

    // The option sub-pages live on the "Опции" page, which joins the main
    // pages with its first sub-page.
    OptionTabSheet = new QWidget(this);
    OptionTabSheet->setObjectName(QStringLiteral("OptionTabSheet"));
    auto *optionLayout = new QVBoxLayout(OptionTabSheet);
    optionLayout->setContentsMargins(0, 0, 0, 0);
    OptionTabControl = new QTabWidget(OptionTabSheet);
    OptionTabControl->setObjectName(QStringLiteral("OptionTabControl"));
    // The style is parented to the tab bar so that it is deleted with it, since QWidget::setStyle
    // does not take ownership.
    auto *compactTabs = new CompactTabStyle;
    compactTabs->setParent(OptionTabControl->tabBar());
    OptionTabControl->tabBar()->setStyle(compactTabs);
    optionLayout->addWidget(OptionTabControl);
    OptionTabSheet->hide();

    // Tags serve as their own keys, option pages are placed by OptionRank, and page events come
    // back through DispatchPage.
    pages_ = std::make_unique<TTaggedPages>(
        DevicePageControl, OptionTabControl, [](int tag) { return tag; }, OptionRank,
        [this](int tag, bool flag) { DispatchPage(tag, flag); });
    // At first the Data page is the only main page; the options page is added later.
    pages_->AddMainPage(Rv7702PageTag::Data, DataTabSheet, QStringLiteral("Данные"));

    // All four grids share the one pop-up menu built above.
    for (TStringGrid *grid : {DeviceDataGrid, FastPhaseDataGrid, IntgrPhaseDataGrid, AccuracyPhaseDataGrid})
        OfferDataGridMenu(grid);

    ConnectDataPage();
    ConnectHandler(ReadPhaseDataCicleToolButton, &QToolButton::clicked, this,
                   [this] { ReadPhaseDataCicleToolButtonClick(); });
    // The two calls run in this order on each change of the main page.
    ConnectHandler(DevicePageControl, &QTabWidget::currentChanged, this, [this] {
        DevicePageControlChanging();
        DevicePageControlChange();
    });
    ConnectHandler(DataPageControl, &QTabWidget::currentChanged, this, [this] { OnDataPageChanged(); });
    ConnectHandler(OptionTabControl, &QTabWidget::currentChanged, this, [this] { OptionTabControlChange(); });

    // The directors are bound only after every grid and the check tree exist, because the builders
    // above create them.
    DataDirector.SetOwnerFrame(this);
    DataDirector.SetDataGrid(DeviceDataGrid);
    DataDirector.BindTree(DataSelectionCheckTree);
    PhaseDirector.SetGrids(FastPhaseDataGrid, IntgrPhaseDataGrid, AccuracyPhaseDataGrid);
    PhaseDirector.SetOwnerFrame(this);
}

TCommon7702DeviceFrame::~TCommon7702DeviceFrame()
{
    // Cyclic reads are stopped before the directors and the grids they write to are destroyed.
    StopReading();
}

QWidget *TCommon7702DeviceFrame::BuildDataSubPage()
{
    auto *page = new QWidget(DataPageControl);
    page->setObjectName(QStringLiteral("DataTabSheet1"));
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Horizontal, page);
    layout->addWidget(splitter);

    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(
        BuildDataToolBar(left, GetDataToolButton, ReadDataLoopButton, ToolButton3, FixDataToolButton));
    DeviceDataGrid = BuildDataGrid(left, 274, 150);
    leftLayout->addWidget(DeviceDataGrid);

    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    DataSelectionLabel = new QLabel(QStringLiteral("Типы Данных"), right);
    rightLayout->addWidget(DataSelectionLabel);
    DataSelectionCheckTree = new TCheckTree(right);
    DataSelectionCheckTree->setObjectName(QStringLiteral("DataSelectionCheckTree"));
    rightLayout->addWidget(DataSelectionCheckTree);
    BuildTypesTreeMenu(DataSelectionCheckTree, this, TreePopupMenu, N1, N2);

    // The grid takes 70 % of the width.
    splitter->setStretchFactor(0, 7);
    splitter->setStretchFactor(1, 3);
    return page;
}

QWidget *TCommon7702DeviceFrame::BuildPhaseSubPage()
{
    auto *page = new QWidget(DataPageControl);
    page->setObjectName(QStringLiteral("UIDiagram"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, page);
    layout->addWidget(splitter);

    auto *top = new QWidget(splitter);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto *fastGroup = new QGroupBox(QStringLiteral("Мгновенные значения"), top);
    auto *fastLayout = new QVBoxLayout(fastGroup);
    auto *toolbar = new QToolBar(fastGroup);
    toolbar->setIconSize(QSize(32, 32));
    // The loop button starts with the same picture and hint that ShowPhaseLoop gives it when
    // reading is not running.
    ReadPhaseDataCicleToolButton =
        AddToolButton(toolbar, "ReadPhaseDataCicleToolButton", kReadInLoopText, kImageLoop);
    fastLayout->addWidget(toolbar);
    FastPhaseDataGrid = PhaseGrid(fastGroup, "FastPhaseDataGrid");
    fastLayout->addWidget(FastPhaseDataGrid);
    // The fast grid and the diagram share the top row in a ratio of three to two.
    topLayout->addWidget(fastGroup, 3);
    TDiagramUIFrame1 = new TTDiagramUIFrame(top);
    TDiagramUIFrame1->setMinimumSize(200, 200);
    topLayout->addWidget(TDiagramUIFrame1, 2);

    // The vertical splitter stacks the top row, the precise values and the integrated values in
    // that order.
    auto *preciseGroup = new QGroupBox(QStringLiteral("Точные значения"), splitter);
    auto *preciseLayout = new QVBoxLayout(preciseGroup);
    AccuracyPhaseDataGrid = PhaseGrid(preciseGroup, "AccuracyPhaseDataGrid");
    preciseLayout->addWidget(AccuracyPhaseDataGrid);

    auto *integratedGroup = new QGroupBox(QStringLiteral("Интегрированные значения"), splitter);
    auto *integratedLayout = new QVBoxLayout(integratedGroup);
    IntgrPhaseDataGrid = PhaseGrid(integratedGroup, "IntgrPhaseDataGrid");
    integratedLayout->addWidget(IntgrPhaseDataGrid);
    return page;
}

// ---- Joined pages ----

void TCommon7702DeviceFrame::AddOptionPage(int tag, QWidget *page, const QString &caption)
{
    // The indexOf test adds the options page only with the first option sub-page, so later
    // sub-pages do not add it twice. Visibility is reapplied so that the new page follows the
    // current device's flags.
    pages_->AddOptionPage(tag, page, caption);
    if (DevicePageControl->indexOf(OptionTabSheet) < 0)
        AddMainPage(Rv7702PageTag::Options, OptionTabSheet, QStringLiteral("Опции"));
    ApplyVisibility();
}

void TCommon7702DeviceFrame::ApplyVisibility()
{
    // Each tagged page is shown or hidden according to ShowsTag of the selected device's
    // visibility.
    pages_->ApplyVisibility([this](int tag) { return visibility_.ShowsTag(tag); });
}

// ---- Device and pages ----

void TCommon7702DeviceFrame::SelectDevice(int deviceIndex)
{
    // The type selection is reset before the new device is selected, and the phase view is cleared
    // so that no earlier values stay on the diagram.
    DataDirector.ResetTypes();
    deviceIndex_ = deviceIndex;
    CurrentDevice = deviceIndex;
    DataDirector.SelectSingleDevice(deviceIndex);
    PhaseDirector.ClearPhaseView(*TDiagramUIFrame1);
    // Without a device or an application layer, the visibility keeps its defaults; otherwise it is
    // read from the layer.
    visibility_ = Rv7702PageVisibility{};
    if (zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex))
        if (zvkTApplicationLayer *layer = device->GetApplicationLayer())
            visibility_ = Rv7702PageVisibility::Of(*layer);
    ApplyVisibility();
    // Fixing data is offered only when the layer supports parity and fix data, which also lifts
    // the disabling done at construction.
    FixDataToolButton->setEnabled(visibility_.ParityAndFixData);
    FixData->setEnabled(visibility_.ParityAndFixData);
    // The TU commands stay offered for every device: the TU window itself
    // tells the user when the device has no output to command.
}

void TCommon7702DeviceFrame::OnDataPageChanged()
{
    // Switching between the data and phase sub-pages stops any cyclic read.
    DataPageControlChanging();
}

void TCommon7702DeviceFrame::DataPageControlChanging()
{
    StopReading();
}

void TCommon7702DeviceFrame::DispatchPage(int tag, bool /*flag*/)
{
    // The flag is not used. Options passes the event on to the option sub-page in front, and any
    // other tag runs the loader registered for it.
    if (tag == Rv7702PageTag::Data)
        RefreshDataGrid();
    else if (tag == Rv7702PageTag::Options)
        pages_->DispatchActiveOption();
    else
        pages_->RunLoader(tag);
}

void TCommon7702DeviceFrame::RefreshDataGrid()
{
    // Focus goes to the grid only when the data sub-page is the one in front.
    if (DataPageControl->currentWidget() == DataTabSheet1)
        DeviceDataGrid->setFocus();
    // The page settles before the device window goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(kDataPageSettleMs));
}

void TCommon7702DeviceFrame::StopReading()
{
    // StartStopCyclicRead with true stops a running reader. Each director is checked first, so an
    // idle one gets no call.
    if (DataDirector.IsReading())
        DataDirector.StartStopCyclicRead(true);
    if (PhaseDirector.IsReading())
        PhaseDirector.StartStopCyclicRead(true);
}

// ---- Readers ----

int TCommon7702DeviceFrame::WMPhaseDataReady()
{
    // Redraws the diagram from what the phase director last read.
    PhaseDirector.RefreshPhaseView(*TDiagramUIFrame1);
    return 1;
}

void TCommon7702DeviceFrame::ShowPhaseLoop(bool running)
{
    // When running is true the button shows the stop picture and hint; when false it shows the
    // loop ones.
    SetControlImage(ReadPhaseDataCicleToolButton, running ? kImageStop : kImageLoop);
    ReadPhaseDataCicleToolButton->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
}

// ---- Handlers ----

// Both read commands need a device and at least one type; with no type
// ticked every type of the tree is ticked first.
bool TCommon7702DeviceFrame::ReadyToRead()
{
    if (DataDirector.NoSelectedDevices()) {
        ShowMessageBox(kNoDevicesToReadText, kCaptionMessage);
        return false;
    }
    if (DataDirector.NoSelectedTypes()) {
        // CheckAll ticks every type, and the second test catches a tree that has no types at all.
        DataDirector.CheckAll(true);
        if (DataDirector.NoSelectedTypes()) {
            ShowMessageBox(kNoTypesToReadText, kCaptionMessage);
            return false;
        }
    }
    return true;
}

void TCommon7702DeviceFrame::GetDataToolButtonClick()
{
    // ReadOnce runs only after ReadyToRead has found a device and at least one ticked type.
    if (ReadyToRead())
        DataDirector.ReadOnce();
}

void TCommon7702DeviceFrame::ReadPhaseDataCicleToolButtonClick()
{
    // IsReading is passed as the stop argument, so the button toggles: a running reader gets true
    // and stops, and an idle one gets false and starts.
    PhaseDirector.StartStopCyclicRead(PhaseDirector.IsReading());
}
