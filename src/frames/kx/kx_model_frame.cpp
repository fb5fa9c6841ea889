/*
 * Builds and drives the common KX41xx model frame: a model page with form-reading buttons, an
 * optional data page with a grid and a type tree, an options page of sub-pages and a journal page,
 * whose order and visibility a tagged-pages helper keeps. A layout record chooses the instance
 * name, captions, the data page, the read-once button and the time sub-page. The data director
 * reads the data page and runs the line commands, and the form director reads the model page. Both
 * are bound to the frame in the constructor and stopped on destruction. Page changes reach
 * DispatchPage, which refreshes, shows or runs the loader of a page by its tag.
 */
#include "frames/kx/kx_model_frame.h"

#include "common/baud_rates.h"
#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "frames/widgets/check_tree.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/widgets/control_images.h"
#include "frames/data/data_page_controls.h"
#include "frames/pages/device_info_frame.h"
#include "frames/rv7702/line_settings_commands.h"
#include "frames/widgets/named_widgets.h"
#include "frames/pages/relocation_table_form.h"
#include "frames/pages/set_time_frame.h"
#include "frames/widgets/string_grid.h"
#include "frames/widgets/tagged_pages.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/number_edit.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace {

// The address edit accepts 1 to 254 and starts at 1.
constexpr std::int64_t kFirstAddress = 1;
constexpr std::int64_t kLastAddress = 254;

// Blocks the calling thread; the handlers below call it on the user-interface thread.
void SleepMs(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A group of one value control and the button that sends its value.
template <class Control>
QGroupBox *SetterGroup(QWidget *parent, const char *name, const char *caption, Control *&control,
                       const char *controlName, QPushButton *&button, const char *buttonName)
{
    // The caller's member pointers are set through the references, so they are usable as soon as
    // this returns.
    QGroupBox *group = NamedGroup(parent, name, caption);
    control = new Control(group);
    control->setObjectName(QString::fromLatin1(controlName));
    button = ButtonRow(group, control, buttonName, "Установить");
    return group;
}

// The model page stands first; the other main pages follow by tag.
int MainPageRank(int tag)
{
    // A rank of -1 puts the model page ahead of every main page whose tag is 0 or more.
    return tag == KXModelPageTag::Model ? -1 : tag;
}

// The option sub-pages stand in this order, whichever joins first; pages of
// other tags follow them.
int OptionPageRank(int tag)
{
    // Unlisted tags rank after the four known sub-pages by tag; a page tagged 5, for example, gets
    // 9 and follows Time's 3.
    switch (tag) {
    case KXModelPageTag::OptionSubPage:
        return 0;
    case KXModelPageTag::ContactBounce:
        return 1;
    case KXModelPageTag::DeviceInfo:
        return 2;
    case KXModelPageTag::Time:
        return 3;
    default:
        return 4 + tag;
    }
}

zvkTApplicationLayer *CurrentLayer()
{
    // Null when the current index names no device or the device has no layer.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

} // namespace

// ---- Construction ----

TKXModelFrame::TKXModelFrame(QWidget *parent, const KXModelFrameLayout &layout,
                             std::unique_ptr<TDeviceDataTypeVectorForKXFrame> dataDirector,
                             std::unique_ptr<TKXModelFormDirector> formDirector)
    : TDataPageFrame(parent, *dataDirector), DataDirector(*dataDirector), FormDirector(*formDirector), layout_(layout),
      dataDirector_(std::move(dataDirector)), formDirector_(std::move(formDirector))
{
    setObjectName(QString::fromLatin1(layout_.InstanceName));
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    DevicePageControl = new QTabWidget(this);
    DevicePageControl->setObjectName(QStringLiteral("DevicePageControl"));
    frameLayout->addWidget(DevicePageControl);

    BuildModelPage();
    BuildDataPage();
    BuildOptionsSubPage();

    // Made after the three builders because it needs OptionTabControl, which BuildOptionsSubPage
    // creates.
    pages_ = std::make_unique<TTaggedPages>(DevicePageControl, OptionTabControl, MainPageRank, OptionPageRank,
                                            [this](int tag, bool flag) { DispatchPage(tag, flag); });
    {
        // The tab control's signals are held while the main pages are added and the first is made
        // current, so no page change is signalled during construction.
        const QSignalBlocker blocker(DevicePageControl);
        AddMainPage(KXModelPageTag::Model, InputTabSheet, QString::fromUtf8(layout_.ModelPageCaption));
        AddMainPage(KXModelPageTag::Data, DataTabSheet, QStringLiteral("Данные"));
        AddMainPage(KXModelPageTag::Options, OptionTabSheet, QStringLiteral("Опции"));
        auto *journals = new TfrmTCommonJornalFrame(DevicePageControl);
        AddMainPage(KXModelPageTag::Journals, journals, QStringLiteral("Журналы"));
        // The journal page is filled only when its loader runs, that is when DispatchPage or
        // ShowJournalPage reaches it.
        SetPageLoader(KXModelPageTag::Journals, [journals] { journals->Activate(); });
        DevicePageControl->setCurrentIndex(0);
    }
    // The option sub-pages join after the main pages; each AddOptionPage applies the visibility
    // rules again.
    AddOptionPage(KXModelPageTag::OptionSubPage, OptionSubTabSheet, QStringLiteral("Опции"));
    SetPageLoader(KXModelPageTag::OptionSubPage, [this] { LoadOptionsPage(); });
    auto *deviceInfo = new TfmmDeviceInfoFrame(OptionTabControl);
    AddOptionPage(KXModelPageTag::DeviceInfo, deviceInfo, QStringLiteral("Информация о устройстве"));
    SetPageLoader(KXModelPageTag::DeviceInfo, [deviceInfo] { deviceInfo->Activate(); });
    // Only layouts that ask for it get the time sub-page and its loader.
    if (layout_.TimePage) {
        auto *time = new TfrmTSetTimeFrame(OptionTabControl);
        time->setObjectName(QStringLiteral("frmTSetTimeFrame1"));
        AddOptionPage(KXModelPageTag::Time, time, QStringLiteral("Время"));
        SetPageLoader(KXModelPageTag::Time, [time] { time->Activate(); });
    }

    // The changing step runs before the change step for every tab switch.
    ConnectHandler(DevicePageControl, &QTabWidget::currentChanged, this, [this] {
        DevicePageControlChanging();
        DevicePageControlChange();
    });
    ConnectHandler(OptionTabControl, &QTabWidget::currentChanged, this, [this] { OptionTabControlChange(); });

    DataDirector.SetModelFrame(this);
    FormDirector.SetOwnerFrame(this);
    // The grid and tree are built in every case, but the director is given them only when the
    // layout has a data page.
    if (layout_.DataPage) {
        DataDirector.SetDataGrid(DeviceDataGrid);
        DataDirector.BindTree(DataSelectionCheckTree);
    }
    DataDirector.ExtraColumnWidth = 50;
    FillSpeedList();
    FillProtocolList();
    // Applies the page rules before any device is chosen; SelectDevice applies them again for each
    // device.
    ApplyVisibility();
}

TKXModelFrame::~TKXModelFrame()
{
    // Both engines are stopped before the members and child widgets they use are destroyed.
    ShutDownEngines();
}

void TKXModelFrame::ShutDownEngines()
{
    // Each reading loop is stopped only if it runs; the form director's workers are then stopped
    // as well.
    StopReading();
    FormDirector.StopWorkers();
}

void TKXModelFrame::BuildModelPage()
{
    InputTabSheet = new QWidget(DevicePageControl);
    InputTabSheet->setObjectName(QStringLiteral("InputTabSheet"));
    auto *layout = new QVBoxLayout(InputTabSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    sToolBar2 = new QToolBar(InputTabSheet);
    sToolBar2->setObjectName(QStringLiteral("sToolBar2"));
    sToolBar2->setIconSize(QSize(32, 32));
    // Without this button the pointer is left as it was, and ShowFormLoop tests it before use.
    if (layout_.ReadOnceButton) {
        GetDataFormToolButton = AddToolButton(sToolBar2, "GetDataFormToolButton", "Читать один раз", kImageReadOnce);
        ConnectHandler(GetDataFormToolButton, &QToolButton::clicked, this, [this] { GetDataFormToolButtonClick(); });
    }
    ReadDataFormLoopButton = AddToolButton(sToolBar2, layout_.LoopButtonName, "Читать в цикле", kImageLoop);
    ConnectHandler(ReadDataFormLoopButton, &QToolButton::clicked, this, [this] { ReadDataFormLoopButtonClick(); });
    layout->addWidget(sToolBar2);
    ModelContent = new QWidget(InputTabSheet);
    ModelContent->setObjectName(QStringLiteral("ModelContent"));
    // The content area takes all the page's free height below the toolbar.
    layout->addWidget(ModelContent, 1);
}

void TKXModelFrame::BuildDataPage()
{
    DataTabSheet = new QWidget(DevicePageControl);
    DataTabSheet->setObjectName(QStringLiteral("DataTabSheet"));
    auto *layout = new QHBoxLayout(DataTabSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Horizontal, DataTabSheet);
    layout->addWidget(splitter);

    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    QToolBar *toolbar = BuildDataToolBar(left, GetDataToolButton, ReadDataLoopButton, ToolButton3, FixDataToolButton);
    toolbar->setObjectName(QStringLiteral("sToolBar1"));
    leftLayout->addWidget(toolbar);
    DeviceDataGrid = BuildDataGrid(left, 241, 202);
    leftLayout->addWidget(DeviceDataGrid);

    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel(QStringLiteral("Типы Данных"), right));
    DataSelectionCheckTree = new TCheckTree(right);
    DataSelectionCheckTree->setObjectName(QStringLiteral("DataSelectionCheckTree"));
    rightLayout->addWidget(DataSelectionCheckTree);
    BuildTypesTreeMenu(DataSelectionCheckTree, this, TreePopupMenu, N1, N2);
    // The grid takes 74 % of the width.
    splitter->setStretchFactor(0, 74);
    splitter->setStretchFactor(1, 26);

    BuildDataGridMenu(this, DataPopupMeny, ReadData, ReadDataByLoop, SetTUMenu, FixData);
    OfferDataGridMenu(DeviceDataGrid);
    ConnectDataPage();
}

void TKXModelFrame::BuildOptionsSubPage()
{
    OptionTabSheet = new QWidget(DevicePageControl);
    OptionTabSheet->setObjectName(QStringLiteral("OptionTabSheet"));
    auto *optionLayout = new QVBoxLayout(OptionTabSheet);
    optionLayout->setContentsMargins(0, 0, 0, 0);
    OptionTabControl = new QTabWidget(OptionTabSheet);
    OptionTabControl->setObjectName(QStringLiteral("OptionTabControl"));
    optionLayout->addWidget(OptionTabControl);

    OptionSubTabSheet = new QWidget(OptionTabControl);
    OptionSubTabSheet->setObjectName(QStringLiteral("OptionSubTabSheet"));
    auto *columns = new QHBoxLayout(OptionSubTabSheet);
    auto *left = new QVBoxLayout;
    // Kept as a member so AddOptionGroup can insert further groups into this column after
    // construction.
    optionGroups_ = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(optionGroups_);
    columns->addStretch(1);

    left->addWidget(SetterGroup(OptionSubTabSheet, "AddressGroup", "Адрес устройства", DeviceAddressCalcEdit,
                                "DeviceAddressCalcEdit", SetAddressButton, "SetAddressButton"));
    DeviceAddressCalcEdit->SetRange(kFirstAddress, kLastAddress);
    DeviceAddressCalcEdit->SetValue(kFirstAddress);
    left->addWidget(SetterGroup(OptionSubTabSheet, "SpeedGroup", "Скорость устройства", SpeedComboBox,
                                "SpeedComboBox", DeviceSetSpeedButton, "DeviceSetSpeedButton"));
    left->addWidget(SetterGroup(OptionSubTabSheet, "ProtocolGroup", "Протокол в канале", ProtocolComboBox,
                                "ProtocolComboBox", SetProtocolButton, "SetProtocolButton"));
    left->addStretch(1);

    QGroupBox *fix = NamedGroup(OptionSubTabSheet, "FixDataGroup", "Фиксировать данные");
    FixDataButton = ButtonRow(fix, nullptr, "FixDataButton", "Фиксировать");
    optionGroups_->addWidget(fix);

    RelocatedTableGroupBox = NamedGroup(OptionSubTabSheet, "RelocatedTableGroupBox", "Таблица перемещения");
    RelocatedTableButton = ButtonRow(RelocatedTableGroupBox, nullptr, "RelocatedTableButton", "Запуск");
    optionGroups_->addWidget(RelocatedTableGroupBox);

    QGroupBox *state = NamedGroup(OptionSubTabSheet, "CPUStateGroup", "Сброс рег. состояния");
    CPUStateClearButton = ButtonRow(state, nullptr, "CPUStateClearButton", "Сброс");
    optionGroups_->addWidget(state);
    // The closing stretch must stay the last item for AddOptionGroup's insert position to hold.
    optionGroups_->addStretch(1);

    ConnectHandler(SetAddressButton, &QPushButton::clicked, this, [this] { SetAddressButtonClick(); });
    ConnectHandler(DeviceSetSpeedButton, &QPushButton::clicked, this, [this] { DeviceSetSpeedButtonClick(); });
    ConnectHandler(SetProtocolButton, &QPushButton::clicked, this, [this] { SetProtocolButtonClick(); });
    ConnectHandler(FixDataButton, &QPushButton::clicked, this, [this] { FixDataButtonClick(); });
    ConnectHandler(RelocatedTableButton, &QPushButton::clicked, this, [this] { RelocatedTableButtonClick(); });
    ConnectHandler(CPUStateClearButton, &QPushButton::clicked, this, [this] { CPUStateClearButtonClick(); });
}

void TKXModelFrame::AddOptionGroup(QGroupBox *group)
{
    // Above the closing stretch.
    optionGroups_->insertWidget(optionGroups_->count() - 1, group);
}

void TKXModelFrame::FillSpeedList()
{
    SpeedComboBox->clear();
    // BaudRateAt yields -1 after the last rate; the list positions therefore match BaudRateAt's
    // indices, which DeviceSetSpeedButtonClick relies on.
    for (int i = 0; BaudRateAt(i) != -1; ++i)
        SpeedComboBox->addItem(QString::number(BaudRateAt(i)));
}

void TKXModelFrame::FillProtocolList()
{
    ProtocolComboBox->clear();
    // One protocol only, so index 0 is always selected and SetProtocolButtonClick turns that index
    // into a code.
    ProtocolComboBox->addItem(QString::fromUtf8(layout_.ProtocolName));
    ProtocolComboBox->setCurrentIndex(0);
}

// ---- Joined pages ----

void TKXModelFrame::AddOptionPage(int tag, QWidget *page, const QString &caption)
{
    // Every joined page re-applies visibility at once, so a page of a hidden tag never shows.
    pages_->AddOptionPage(tag, page, caption);
    ApplyVisibility();
}

bool TKXModelFrame::ShowsPage(int tag) const
{
    // The model's own rule is asked first; the data page then follows the layout, and journals and
    // settings follow what SelectDevice found on the device's layer.
    if (!ModelAllowsPage(tag))
        return false;
    switch (tag) {
    case KXModelPageTag::Data:
        return layout_.DataPage;
    case KXModelPageTag::Journals:
        return journals_;
    case KXModelPageTag::Settings:
        return settings_;
    default:
        return true;
    }
}

void TKXModelFrame::ApplyVisibility()
{
    pages_->ApplyVisibility([this](int tag) { return ShowsPage(tag); });
}

// ---- Device and pages ----

void TKXModelFrame::SelectDevice(int deviceIndex)
{
    // The data director's steps run only when the layout has a data page; the type reset comes
    // before the device changes.
    if (layout_.DataPage)
        DataDirector.ResetTypes();
    deviceIndex_ = deviceIndex;
    // The global current device is what LoadOptionsPage, CurrentLayer and the line commands read.
    CurrentDevice = deviceIndex;
    if (layout_.DataPage)
        DataDirector.SelectSingleDevice(deviceIndex);
    DeviceDataGrid->SetColWidth(1, 140);
    zvkTApplicationLayer *layer = CurrentLayer();
    // With no layer, journals, settings and the relocation group are all off.
    journals_ = layer && layer->HasJournals();
    settings_ = layer && layer->GetTUCount() > 0;
    RelocatedTableGroupBox->setVisible(layer && layer->GetRelocationTableSize() > 0);
    // The TU commands stay offered: the TU window itself tells the user
    // when the device has no output to command.
    ApplyVisibility();
}

void TKXModelFrame::DispatchPage(int tag, bool /*flag*/)
{
    // The flag is ignored; the options tag dispatches whichever sub-page is active, and any other
    // unknown tag runs its registered loader.
    switch (tag) {
    case KXModelPageTag::Data:
        RefreshDataGrid();
        return;
    case KXModelPageTag::Options:
        pages_->DispatchActiveOption();
        return;
    case KXModelPageTag::Journals:
        ShowJournalPage();
        return;
    case KXModelPageTag::Settings:
        ShowSettingsPage();
        return;
    case KXModelPageTag::Model:
        PrepareModelPage();
        return;
    default:
        pages_->RunLoader(tag);
        return;
    }
}

void TKXModelFrame::RefreshDataGrid()
{
    DeviceDataGrid->setFocus();
    // The sleep holds the user-interface thread for kDataPageSettleMs after focusing the grid.
    SleepMs(kDataPageSettleMs);
}

void TKXModelFrame::ShowJournalPage()
{
    if (ShowsPage(KXModelPageTag::Journals))
        pages_->RunLoader(KXModelPageTag::Journals);
}

void TKXModelFrame::ShowSettingsPage()
{
    if (ShowsPage(KXModelPageTag::Settings))
        pages_->RunLoader(KXModelPageTag::Settings);
}

void TKXModelFrame::LoadOptionsPage()
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    // With no device the option controls keep their previous values.
    if (!device)
        return;
    DeviceAddressCalcEdit->SetValue(static_cast<std::int64_t>(device->GetAddress()));
    SpeedComboBox->setCurrentIndex(BaudRateIndex(static_cast<std::int32_t>(device->GetBaudRate())));
    ProtocolComboBox->setCurrentIndex(0);
}

void TKXModelFrame::StopReading()
{
    // Each director is told to stop only when its loop runs.
    if (DataDirector.IsReading())
        DataDirector.StartStopCyclicRead(true);
    if (FormDirector.IsReading())
        FormDirector.StartStopCyclicRead(true);
}

// ---- Readers ----

int TKXModelFrame::WMFormDataReady()
{
    // Returns 1 when the form director showed data, 0 otherwise.
    return FormDirector.ShowFormData() ? 1 : 0;
}

void TKXModelFrame::ShowFormLoop(bool running)
{
    SetControlImage(ReadDataFormLoopButton, running ? kImageStop : kImageLoop);
    ReadDataFormLoopButton->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
    // The read-once button is disabled for as long as the loop runs.
    if (GetDataFormToolButton)
        GetDataFormToolButton->setEnabled(!running);
}

// ---- Handlers ----

// Both data-page reads need at least one type and the device.
bool TKXModelFrame::ReadyToRead()
{
    // Types are checked before devices; only the first failing check shows its message.
    if (DataDirector.NoSelectedTypes()) {
        ShowMessageBox(kNoTypesToReadText, kCaptionMessage);
        return false;
    }
    if (DataDirector.NoSelectedDevices()) {
        ShowMessageBox(kNoDevicesToReadText, kCaptionMessage);
        return false;
    }
    return true;
}

void TKXModelFrame::GetDataToolButtonClick()
{
    if (!ReadyToRead())
        return;
    DataDirector.ReadOnce();
    // The thread sleeps for kDataReadSettleMs after the read is started.
    SleepMs(kDataReadSettleMs);
}

void TKXModelFrame::GetDataFormToolButtonClick()
{
    FormDirector.ReadOnce();
    SleepMs(kFormReadSettleMs);
}

void TKXModelFrame::ReadDataFormLoopButtonClick()
{
    // IsReading is passed as the stop argument: a running loop is stopped, a stopped one started.
    FormDirector.StartStopCyclicRead(FormDirector.IsReading());
}

int TKXModelFrame::RunLineCommand(const std::function<int()> &command)
{
    // The command runs with the main window busy and its result is handed back unchanged.
    return RunWithMainWindowBusy(command);
}

void TKXModelFrame::SetAddressButtonClick()
{
    const std::optional<std::int64_t> address = AddressOrTell(*DeviceAddressCalcEdit);
    // An empty result ends the handler without any command.
    if (!address)
        return;
    const int result =
        RunLineCommand([this, address] { return DataDirector.SetAddress(static_cast<std::uint64_t>(*address)); });
    // After a rollback the edit shows the address the device holds again.
    if (result == TVisualDeviceDataDirector::ParameterRestored)
        if (zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice))
            DeviceAddressCalcEdit->SetValue(static_cast<std::int64_t>(device->GetAddress()));
}

void TKXModelFrame::DeviceSetSpeedButtonClick()
{
    const std::int32_t baud = BaudRateAt(SpeedComboBox->currentIndex());
    // A rate that is not positive sends no command.
    if (baud <= 0)
        return;
    const int result = RunLineCommand([this, baud] { return DataDirector.SetSpeed(baud); });
    // After a rollback the list shows the device's own rate again.
    if (result == TVisualDeviceDataDirector::ParameterRestored)
        if (zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice))
            SpeedComboBox->setCurrentIndex(BaudRateIndex(static_cast<std::int32_t>(device->GetBaudRate())));
}

void TKXModelFrame::SetProtocolButtonClick()
{
    // Unlike address and speed, this runs without the busy main window and its result is not
    // checked.
    DataDirector.SetProtocol(ProtocolIndexToCode(ProtocolComboBox->currentIndex()));
}

void TKXModelFrame::RelocatedTableButtonClick()
{
    // Nothing happens when there is no relocation-table form.
    if (TRelocationTableForm *form = GlobalRelocationTableForm())
        form->ShowForCurrentDevice();
}

void TKXModelFrame::CPUStateClearButtonClick()
{
    // The director carries out the state-register reset on its own.
    DataDirector.ClearStateRegister();
}
