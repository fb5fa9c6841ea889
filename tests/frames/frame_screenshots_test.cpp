// Every device frame of the shipped program at the size the main window opens
// at on a screen with room for it, each page in front: a picture of each goes to
// $KESTRUNE_TEST_OUTPUT for a person to look at, and no caption, button text
// or column heading on a page is cut short, and no group or grid hangs past
// the edge of the pane that holds it.

#include "common/settings_keys.h"
#include "devsim/personalities.h"
#include "devices/core/device_manager.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/data/device_data_form.h"
#include "frames/frame_parts.h"
#include "frames/pages/relocation_table_form.h"
#include "frames/pages/set_tu_form.h"
#include "frames/pages/setting_frame.h"
#include "frames/pages/setting_schema_window.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/string_grid.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/main_window.h"
#include "support/program_search.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "support/window_snapshot.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr QSize kDefaultSize = TMDIFrame::kPreferredSize;

std::string Name(const QWidget *widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? widget->metaObject()->className() : name.toStdString();
}

// Every visible control under the root whose text the layout cut short: a
// button or label narrower than its text, a group box narrower than its
// title, a column heading narrower than its text, a group or grid that
// reaches past an edge of a widget holding it.
std::vector<std::string> CutTexts(QWidget *root)
{
    std::vector<std::string> cut;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        if (button->width() < button->minimumSizeHint().width())
            cut.push_back("button " + Name(button) + " \"" + button->text().toStdString() + "\"");
    }
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty() || label->pixmap().isNull() == false)
            continue;
        if (label->width() < label->fontMetrics().horizontalAdvance(label->text()) - 1)
            cut.push_back("label " + Name(label) + " \"" + label->text().toStdString() + "\"");
    }
    for (QGroupBox *group : root->findChildren<QGroupBox *>()) {
        if (!group->isVisible() || group->title().isEmpty())
            continue;
        if (group->width() < group->fontMetrics().horizontalAdvance(group->title()))
            cut.push_back("group " + Name(group) + " \"" + group->title().toStdString() + "\"");
    }
    for (TStringGrid *grid : root->findChildren<TStringGrid *>()) {
        if (!grid->isVisible())
            continue;
        // A table with rows to show shows at least two of them.
        if (grid->RowCount() > 1 && grid->viewport()->height() < 2 * grid->rowHeight(0))
            cut.push_back("grid " + Name(grid) + " shows less than two rows");
        // Its heading cells hold their texts whole, inside the margins the
        // item view keeps either side of a text.
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        for (int row = 0; row < grid->FixedRows() && row < grid->RowCount(); ++row)
            for (int column = 0; column < grid->ColCount(); ++column) {
                const QString text = grid->CellText(column, row).trimmed();
                if (!grid->isColumnHidden(column) && !text.isEmpty() &&
                    grid->ColWidth(column) < grid->fontMetrics().horizontalAdvance(text) + margins)
                    cut.push_back("grid heading " + Name(grid) + " \"" + text.toStdString() + "\"");
            }
    }
    // Groups and grids lie whole inside every widget that holds them: a
    // pane too narrow for its page cuts them off at its edge.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisible() || !(qobject_cast<QGroupBox *>(widget) || qobject_cast<TStringGrid *>(widget)))
            continue;
        const QRect whole(widget->mapTo(root, QPoint(0, 0)), widget->size());
        QRect shown = whole;
        for (QWidget *holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
            // What a scroll area holds is reached by scrolling: its edge cuts
            // nothing off.
            if (qobject_cast<QScrollArea *>(holder->parentWidget()) != nullptr)
                break;
            shown &= QRect(holder->mapTo(root, QPoint(0, 0)), holder->size());
            if (holder == root)
                break;
        }
        if (shown != whole)
            cut.push_back("edge " + Name(widget) + " shows " + std::to_string(shown.width()) + "x" +
                          std::to_string(shown.height()) + " of " + std::to_string(whole.width()) + "x" +
                          std::to_string(whole.height()));
    }
    for (QTableView *table : root->findChildren<QTableView *>()) {
        QHeaderView *header = table->horizontalHeader();
        if (!table->isVisible() || !header->isVisible())
            continue;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const QString text = table->model()->headerData(column, Qt::Horizontal).toString();
            if (!text.isEmpty() && header->sectionSize(column) < header->fontMetrics().horizontalAdvance(text))
                cut.push_back("heading " + Name(table) + " \"" + text.toStdString() + "\"");
        }
    }
    return cut;
}

// The page in front, with every page control above it inside the frame.
void BringForward(QWidget *page, QWidget *frame)
{
    for (QWidget *w = page; w != frame; w = w->parentWidget())
        if (auto *outer = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            outer->setCurrentWidget(w);
}

class FrameScreenshotsTest : public TempSettingsTest
{
protected:
    FrameScreenshotsTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
    }
    ~FrameScreenshotsTest() override
    {
        application.reset();
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
    }

    // A picture of the main window; the page's cut texts are failures.
    void Look(const std::string &name)
    {
        PumpEventsFor(30ms);
        const std::string path = SaveWindowPng(application->MainWindow(), name);
        if (!path.empty())
            std::cout << "picture: " << path << "\n";
        for (const std::string &cut : CutTexts(&application->MainWindow()))
            ADD_FAILURE() << name << ": " << cut;
    }
    // Each page of each page control of the frame in front, one by one.
    void LookAtPages(QWidget *frame, const std::string &name)
    {
        Look(name);
        for (QTabWidget *pages : frame->findChildren<QTabWidget *>()) {
            for (int page = 0; page < pages->count(); ++page) {
                if (!pages->isTabVisible(page))
                    continue;
                // Bring the page and every page control above it forward.
                for (QWidget *w = pages->widget(page); w != frame; w = w->parentWidget())
                    if (auto *outer = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget()
                                                                                    : nullptr))
                        outer->setCurrentWidget(w);
                if (!pages->widget(page)->isVisible())
                    continue;
                Look(name + "_" + Name(pages) + "_" + std::to_string(page));
            }
        }
    }

    // The program started and its search run on a line with one device at
    // address 1.
    void StartWithTheOneDevice(SimulatedComPort &com1, TDeviceForm *&window, QTreeWidgetItem *&port)
    {
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(1);
        GlobalDeviceManager.SetSearchSpeeds({115200});
        application = std::make_unique<Application>(ProgramParts());
        ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(*application, window, port, com1.Line(), 1));
    }

    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
    ScriptedUiServices ui;
    std::unique_ptr<Application> application;
};

} // namespace

TEST_F(FrameScreenshotsTest, EveryFrameAtTheDefaultSize)
{
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200},
                           {.Address = 3, .DeviceCode = 4107, .Firmware = 3, .Baud = 115200},
                           {.Address = 4, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200},
                           {.Address = 5, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                           {.Address = 6, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200}}};
    constexpr int kDevices = 6;
    // Each device the model it claims to be, journals and all, as on a real
    // line: a bare simulated device has no journal files to read.
    for (std::size_t device = 0; device < kDevices; ++device)
        EXPECT_TRUE(devsim::ApplyPersonality(com1.Device(device))) << device;
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(kDevices);
    GlobalDeviceManager.SetSearchSpeeds({115200});
    application = std::make_unique<Application>(ProgramParts());
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(*application, window, port, com1.Line(), kDevices));
    // Message boxes of the pages' reads are answered by the script.
    ScopedUiServices installUi(ui);
    application->MainWindow().resize(kDefaultSize);
    QTreeWidget *tree = window->DeviceTreeView;

    tree->setCurrentItem(tree->topLevelItem(1));
    PumpEventsFor(50ms);
    Look("frame_tcpip_root");
    tree->setCurrentItem(port);
    PumpEventsFor(50ms);
    Look("frame_com_port");

    for (int node = 0; node < port->childCount(); ++node) {
        const int index = DeviceTreeFiller.GetDeviceIndex(port->child(node));
        ASSERT_GE(index, 0);
        tree->setCurrentItem(port->child(node));
        ASSERT_TRUE(PumpEventsUntil([&] { return CurrentDevice == index && window->FrontFrame() != nullptr; }));
        PumpEventsFor(50ms);
        QWidget *frame = window->FrontFrame();
        const std::string name = "frame_" + std::to_string(GlobalDeviceManager.GetDevice(index)->GetDeviceCode());
        LookAtPages(frame, name);
        // Each journal page after the journal's information was asked of the
        // device: its headings are as long as the grid's texts get.
        for (TfrmTCommonJornalFrame *journals : frame->findChildren<TfrmTCommonJornalFrame *>()) {
            if (journals->SelectJornalComboBox->count() == 0)
                continue;
            BringForward(journals, frame);
            PumpEventsFor(30ms);
            journals->JornalInfoToolButton->click();
            PumpEventsFor(30ms);
            const TStringGrid &grid = *journals->JornalGrid;
            EXPECT_GT(grid.ColCount(), 1) << name;
            // The device answered: every value under its heading.
            for (int column = 0; column < grid.ColCount(); ++column)
                EXPECT_FALSE(grid.CellText(column, 1).trimmed().isEmpty()) << name << " column " << column;
            for (int column = 0; column < grid.ColCount(); ++column) {
                // Measured here as well: the picture shows them whole.
                const QString heading = grid.CellText(column, 0).trimmed();
                EXPECT_GE(grid.ColWidth(column), grid.fontMetrics().horizontalAdvance(heading))
                    << name << " " << heading.toStdString();
            }
            Look(name + "_journal_info");
        }
    }

    // The data window of the main menu, over the device window.
    application->MainWindow().DeviceDataMenuItem->trigger();
    PumpEventsFor(100ms);
    Look("window_device_data");
    // Every device and every data type chosen, and read once: a column per
    // device, each headed by its name.
    auto *data = application->MainWindow().findChild<TDeviceDataForm *>();
    ASSERT_NE(data, nullptr);
    data->MenuItem5Click();
    data->MenuItem1Click();
    data->ReadDataActionExecute();
    PumpEventsFor(100ms);
    EXPECT_GT(data->DataGrid->ColCount(), 2);
    Look("window_device_data_all_devices");

    // The windows the RV7702 frame opens, at their own sizes.
    tree->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] { return CurrentDevice == 0; }));
    std::vector<QWidget *> windows;
    if (TSetTUForm *tu = GlobalSetTUForm()) {
        tu->SetTUFrame1->SetDevice(0);
        windows.push_back(tu);
    }
    if (TRelocationTableForm *relocation = GlobalRelocationTableForm())
        windows.push_back(relocation);
    auto *common = qobject_cast<TCommon7702DeviceFrame *>(window->Frame("Common7702DeviceFrame1"));
    ASSERT_NE(common, nullptr);
    if (auto *settings = common->findChild<TSettingFrame *>(QStringLiteral("SettingFrame1"))) {
        windows.push_back(settings->SchemaWindow);
        // The schema draws its hold-time caption inside its box and window.
        const TfmShowSettingSchema &schema = *settings->SchemaWindow;
        EXPECT_GE(schema.HoldBox().width(), schema.fontMetrics().horizontalAdvance(schema.HoldCaption()));
        EXPECT_TRUE(schema.rect().contains(schema.HoldBox()));
    }
    ASSERT_EQ(windows.size(), 3u);
    for (QWidget *shown : windows) {
        shown->show();
        PumpEventsFor(50ms);
        const std::string name = "window_" + Name(shown);
        const std::string path = SaveWindowPng(*shown, name);
        if (!path.empty())
            std::cout << "picture: " << path << "\n";
        for (const std::string &cut : CutTexts(shown))
            ADD_FAILURE() << name << ": " << cut;
        shown->hide();
    }
}

// The widest frame at the default size with the tree pane dragged wide:
// the tree gives way to the frame and to each of its pages, the setpoint
// page among them, which needs more room once it has been filled, down to
// the width that keeps every root caption whole.
TEST_F(FrameScreenshotsTest, TreePaneGivesWayToTheWidestFrame)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200}}};
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartWithTheOneDevice(com1, window, port));
    ScopedUiServices installUi(ui);
    application->MainWindow().resize(kDefaultSize);
    QTreeWidget *tree = window->DeviceTreeView;
    window->RzSplitter1->setSizes({kDefaultSize.width() / 2, kDefaultSize.width() / 2});

    QTreeWidgetItem *tcpIpRoot = tree->topLevelItem(1);
    auto rootsWhole = [&] {
        const QRect item = tree->visualItemRect(tcpIpRoot);
        const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
        return item.left() + tree->iconSize().width() + margins +
                   tree->fontMetrics().horizontalAdvance(tcpIpRoot->text(0)) <=
               tree->viewport()->width();
    };
    const int index = DeviceTreeFiller.GetDeviceIndex(port->child(0));
    tree->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] { return CurrentDevice == index && window->FrontFrame() != nullptr; }));
    QWidget *frame = window->FrontFrame();
    std::vector<QWidget *> pages{frame};
    for (QTabWidget *control : frame->findChildren<QTabWidget *>())
        for (int page = 0; page < control->count(); ++page)
            if (control->isTabVisible(page))
                pages.push_back(control->widget(page));
    for (QWidget *page : pages) {
        BringForward(page, frame);
        PumpEventsFor(30ms);
        SCOPED_TRACE(Name(page));
        EXPECT_GE(window->FramePane->width(), frame->minimumSizeHint().width());
        EXPECT_GE(frame->width(), frame->minimumSizeHint().width());
        EXPECT_TRUE(rootsWhole());
        for (const std::string &cut : CutTexts(&application->MainWindow()))
            ADD_FAILURE() << cut;
    }
}

// A window smaller than the device page needs (the old default size, or a
// small screen): the main window's child area scrolls, and scrolled to its
// end the page's type tree and grid lie whole in sight.
TEST_F(FrameScreenshotsTest, ASmallWindowScrollsToTheWholeDevicePage)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}};
    TDeviceForm *window = nullptr;
    QTreeWidgetItem *port = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartWithTheOneDevice(com1, window, port));
    ScopedUiServices installUi(ui);
    const int index = DeviceTreeFiller.GetDeviceIndex(port->child(0));
    window->DeviceTreeView->setCurrentItem(port->child(0));
    ASSERT_TRUE(PumpEventsUntil([&] { return CurrentDevice == index && window->FrontFrame() != nullptr; }));
    auto *frame = qobject_cast<TCommon7702DeviceFrame *>(window->FrontFrame());
    ASSERT_NE(frame, nullptr);

    TMDIFrame &main = application->MainWindow();
    main.resize(724, 523);
    PumpEventsFor(100ms);
    QScrollArea &area = *window->SplitterScroll;
    QScrollBar &across = *area.horizontalScrollBar();
    ASSERT_TRUE(across.isVisible()) << "the page is wider than the window";
    across.setValue(across.maximum());
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    PumpEventsFor(50ms);
    // Only a picture: what lies outside the scrolled view is cut by design.
    SaveWindowPng(main, "small_window_scrolled");
    // Scrolled to, each part lies whole across the view and starts in it.
    const QRect sight = area.viewport()->rect();
    for (QWidget *part : {static_cast<QWidget *>(frame->DataSelectionCheckTree),
                          static_cast<QWidget *>(frame->DeviceDataGrid)}) {
        SCOPED_TRACE(Name(part));
        ASSERT_TRUE(part->isVisible());
        area.ensureWidgetVisible(part, 0, 0);
        area.verticalScrollBar()->setValue(0);
        PumpEventsFor(20ms);
        const QRect placed(part->mapTo(area.viewport(), QPoint(0, 0)), part->size());
        EXPECT_GE(placed.left(), sight.left()) << placed.x();
        EXPECT_LE(placed.right(), sight.right()) << placed.x() << " + " << placed.width() << " in " << sight.width();
        EXPECT_TRUE(sight.contains(placed.topLeft())) << placed.y();
    }
}
