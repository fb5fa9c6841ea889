/*
 * A frame for one device type, in two tabs: a data grid filled by a worker thread that polls the
 * module's sensors in a loop, and an options page that sets the line parameters, the temperature
 * limits, the TU state, the sensor search, the password, the rounding setting and a reference
 * temperature. Polling copies the global device list into devices_, and the worker reads only that
 * copy. PollPass reads the sensors, the TU state and the control sensor index, then hands them to
 * FillSensorGrid through UiThreadCall. Module commands each run on a fresh clone through
 * RunModuleCommand, while line commands go through DataDirector. Every page change stops the
 * polling before the new page is loaded, and pageDispatched_ keeps a page from being loaded twice.
 */
#include "frames/kx/kx4136_frame.h"

#include "common/baud_rates.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/layer_kind.h"
#include "frames/widgets/control_images.h"
#include "frames/data/device_clone.h"
#include "frames/pages/device_info_frame.h"
#include "frames/pages/link_failure.h"
#include "frames/rv7702/line_settings_commands.h"
#include "frames/widgets/named_widgets.h"
#include "frames/pages/password_change.h"
#include "frames/data/reader_shutdown.h"
#include "frames/widgets/string_grid.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"
#include "shell/shell_dialogs.h"
#include "shell/ui_thread_call.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

namespace {

// Message texts for the user. The exchange failures among them are returned by the lambdas given
// to RunModuleCommand and pass through LinkFailureWatch::Told before they are shown.
constexpr const char *kWriteLimitsFailed = "Ошибка записи уставок";
constexpr const char *kCheckLimitsFailed = "Ошибка проверки уставок";
constexpr const char *kLimitsDiffer = "Ошибка записаные уставки не соответствуют прочитаным";
constexpr const char *kReadLimitsFailed = "Ошибка чтения уставок";
constexpr const char *kHighBelowLow = "Верхний предел температуры должен быть выше или равен нижнего";
constexpr const char *kSetTUFailed = "Ошибка уствновки TU";
constexpr const char *kReadTUFailed = "Ошибка чтения TU";
constexpr const char *kSensorSearchFailed = "Ошибка поиска устройств";
constexpr const char *kReferenceFailed = "Ошибка записи эталонной температуры";
constexpr const char *kNoPortText = "Не могу получить доступ к порту";
constexpr const char *kPasswordFailed = "Ошибка не могу изменить пароль";
constexpr const char *kAddressNotSet = "Адрес не установлен";
// Firmware 1 and older answers with the plain Modbus layer, which has none
// of the module's registers: a command sent to it would write elsewhere.
constexpr const char *kNotModuleLayer = "Версия прошивки устройства не поддерживает команды датчиков температуры";

// Range of the address edit, which starts at the first address.
constexpr std::int64_t kFirstAddress = 1;
constexpr std::int64_t kLastAddress = 254;
// Sensor numbers as the user sees them, starting at 1. SetSetingButtonClick subtracts 1 to get the
// module's index (sensor 3 becomes index 2), and ReadSettingButtonClick adds it back.
constexpr double kFirstControlSensor = 1.0;
constexpr double kLastControlSensor = 247.0;
// The limit edits take any number typed, so that the change handler, not
// the edit, decides what a value out of the module's range becomes.
constexpr double kEditRange = 99999.0;
// Four decimals hold one sixteenth of a degree exactly (0.0625), the step QuantiseLimit rounds to.
constexpr int kDecimals = 4;
// Must match the length of kGridHeadings; kTUColumn is the last of these columns.
constexpr int kGridColumns = 5;
constexpr int kDefaultColumnWidth = 120;
constexpr int kTUColumn = 4;

// Row 0 of the data grid, written by ResetSensorGrid.
const char *const kGridHeadings[kGridColumns] = {"N", "Температура(С)", "Адрес", "CRC", "TU"};

// A number edit that shows "0.0###": at least one decimal, at most four.
// A count (a sensor number) takes no decimals and shows none.
class DecimalEdit : public DecimalSpinBox
{
public:
    // The C locale makes typed text use the same '.' separator that QString::number writes in
    // textFromValue.
    DecimalEdit(QWidget *parent, const char *name, double minimum, double maximum, int decimals = kDecimals)
        : DecimalSpinBox(parent)
    {
        setObjectName(QString::fromLatin1(name));
        setLocale(QLocale::c());
        setDecimals(decimals);
        setRange(minimum, maximum);
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        // A value is taken when typing ends, not at every keystroke: the
        // change handlers rewrite it.
        setKeyboardTracking(false);
    }

    // Trailing zeros are chopped while the digit before the last is not the point, so 12.5000
    // shows "12.5" and 3.0000 shows "3.0". With 0 decimals the text has no point and the loop
    // never runs, so 5 shows "5".
    QString textFromValue(double value) const override
    {
        QString text = QString::number(value, 'f', decimals());
        while (decimals() > 0 && text.endsWith(QLatin1Char('0')) && text.at(text.size() - 2) != QLatin1Char('.'))
            text.chop(1);
        return text;
    }
};

// A group of its own at the foot of the column: the control and the button
// that sends its value, in a row.
QPushButton *SetterGroup(QWidget *page, QVBoxLayout *column, const char *caption, QWidget *control,
                         const char *buttonName)
{
    // The button is created inside the group, next to the control, and the group is appended to
    // the given column.
    QGroupBox *group = NamedGroup(page, nullptr, caption);
    QPushButton *button = ButtonRow(group, control, buttonName, "Установить");
    column->addWidget(group);
    return button;
}

QCheckBox *Check(QWidget *parent, const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The kind is checked before the static_cast, which is valid only for that kind. A null layer or a
// layer of any other kind yields null.
zvkTModbusApplicationLayerDevice4136 *ModuleLayer(zvkTApplicationLayer *layer)
{
    if (!layer || layer->GetKind() != ApplicationLayerKind::Modbus4136)
        return nullptr;
    return static_cast<zvkTModbusApplicationLayerDevice4136 *>(layer);
}

// May be null when CurrentDevice names no device in the global list.
zvkTDevice *CurrentListedDevice()
{
    return GlobalDeviceManager.GetDevice(CurrentDevice);
}

// Whether the current device carries the module's layer; when it has a
// layer of another kind the user is told why nothing happens.
bool CurrentDeviceIsModule()
{
    // A missing device or layer fails silently. Only a layer of another kind is told to the user.
    zvkTDevice *device = CurrentListedDevice();
    if (!device || !device->GetApplicationLayer())
        return false;
    if (ModuleLayer(device->GetApplicationLayer()))
        return true;
    ShowMessageBox(kNotModuleLayer, kCaptionError);
    return false;
}

// A command of the module on a fresh copy of the current device, inside the
// busy status; the text the exchange returns (its failure) is shown with
// what the device answered. The
// caller has checked that the device carries the module's layer.
void RunModuleCommand(const std::function<const char *(zvkTModbusApplicationLayerDevice4136 &)> &exchange)
{
    // The failure text is kept outside the inner block, so the busy status and the clone are gone
    // before any message box opens.
    std::string failed;
    {
        const MainWindowBusy busy;
        // A clone that fails is reported with the same text as a device of another kind.
        std::unique_ptr<zvkTDevice> copy = CloneDeviceWithLayer(CurrentDevice);
        zvkTModbusApplicationLayerDevice4136 *layer = copy ? ModuleLayer(copy->GetApplicationLayer()) : nullptr;
        if (!layer) {
            failed = kNotModuleLayer;
        } else {
            const LinkFailureWatch watch(*layer);
            // A null return from the exchange means success. Any other text is the failure to
            // show.
            if (const char *text = exchange(*layer))
                failed = watch.Told(text);
        }
    }
    if (!failed.empty())
        ShowMessageBox(failed, kCaptionError);
}

} // namespace

// ---- Construction ----

Tkx4136Frame::Tkx4136Frame(QWidget *parent) : QWidget(parent)
{
    // The layout has no margins, so the tab widget fills the frame.
    setObjectName(QStringLiteral("kx4136Frame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DevicePageControl = new QTabWidget(this);
    DevicePageControl->setObjectName(QStringLiteral("DevicePageControl"));
    layout->addWidget(DevicePageControl);

    DataTabSheet = BuildDataPage();
    DevicePageControl->addTab(DataTabSheet, QStringLiteral("Данные"));

    OptionPage = new QWidget(DevicePageControl);
    OptionPage->setObjectName(QStringLiteral("OptionPage"));
    auto *optionLayout = new QVBoxLayout(OptionPage);
    SubOptionPageControl = new QTabWidget(OptionPage);
    SubOptionPageControl->setObjectName(QStringLiteral("SubOptionPageControl"));
    optionLayout->addWidget(SubOptionPageControl);
    SubOptionTabSheet = BuildOptionsSubPage();
    SubOptionPageControl->addTab(SubOptionTabSheet, QStringLiteral("Опции"));
    // The device information frame is the second sub-tab. DispatchPage brings it up through
    // Activate.
    DeviceInfoFrame = new TfmmDeviceInfoFrame(SubOptionPageControl);
    SubOptionPageControl->addTab(DeviceInfoFrame, QStringLiteral("Информация о устройстве"));
    DevicePageControl->addTab(OptionPage, QStringLiteral("Опции"));
    // The options page is in front until a device is chosen.
    DevicePageControl->setCurrentWidget(OptionPage);

    // The lists and the grid get their first contents here, before any handler is connected.
    FillLineLists();
    ResetSensorGrid();

    // Handlers are connected only after both pages are built, since every pointer used here is
    // assigned by BuildDataPage or BuildOptionsSubPage.
    ConnectHandler(DevicePageControl, &QTabWidget::currentChanged, this, [this] { DevicePageControlChange(); });
    ConnectHandler(SubOptionPageControl, &QTabWidget::currentChanged, this,
                   [this] { SubOptionPageControlChange(); });
    ConnectHandler(ReadDataToolButton, &QToolButton::clicked, this, [this] { ReadDataToolButtonClick(); });
    // Because keyboard tracking is off, valueChanged fires when typing ends. The handler then
    // rewrites the value quietly.
    ConnectHandler(HighTemperatureLimit, &QDoubleSpinBox::valueChanged, this,
                   [this] { HighTemperatureLimitChange(); });
    ConnectHandler(LowTemperatureLimit, &QDoubleSpinBox::valueChanged, this,
                   [this] { LowTemperatureLimitChange(LowTemperatureLimit); });
    // The sensor number edit goes through the same handler as the low limit, so out-of-range input
    // falls back to -kLimitRange before the edit's own 1..247 range applies.
    ConnectHandler(TUControlDeviceCalcEdit, &QDoubleSpinBox::valueChanged, this,
                   [this] { LowTemperatureLimitChange(TUControlDeviceCalcEdit); });
    ConnectHandler(IdealTemperatureCalcEdit, &QDoubleSpinBox::valueChanged, this,
                   [this] { IdealTemperatureCalcEditChange(); });
    ConnectHandler(SetAddressButton, &QPushButton::clicked, this, [this] { SetAddressButtonClick(); });
    ConnectHandler(DeviceSetSpeedButton, &QPushButton::clicked, this, [this] { DeviceSetSpeedButtonClick(); });
    ConnectHandler(SetParityButton, &QPushButton::clicked, this, [this] { SetParityButtonClick(); });
    ConnectHandler(SetProtocolButton, &QPushButton::clicked, this, [this] { SetProtocolButtonClick(); });
    ConnectHandler(SetSetingButton, &QPushButton::clicked, this, [this] { SetSetingButtonClick(); });
    ConnectHandler(ReadSettingButton, &QPushButton::clicked, this, [this] { ReadSettingButtonClick(); });
    ConnectHandler(SetTUButton, &QPushButton::clicked, this, [this] { SetTUButtonClick(); });
    ConnectHandler(ReadTUButton, &QPushButton::clicked, this, [this] { ReadTUButtonClick(); });
    ConnectHandler(FindDeviceButton, &QPushButton::clicked, this, [this] { FindDeviceButtonClick(); });
    // RzButton2 is the button in the password group.
    ConnectHandler(RzButton2, &QPushButton::clicked, this, [this] { SetPasswordFindBeginButtonClick(); });
    ConnectHandler(DegreeTemperatureButton, &QPushButton::clicked, this, [this] { DegreeTemperatureButtonClick(); });
    ConnectHandler(SetIdealTemperatureButton, &QPushButton::clicked, this,
                   [this] { SetIdealTemperatureButtonClick(); });
}

Tkx4136Frame::~Tkx4136Frame()
{
    // StopReading acts only while polling_ is set. The wait below covers a worker still running
    // after an earlier stop timed out.
    StopReading();
    // A worker that outlived its stop still reads the copy of the list: the
    // copy dies with the frame, so the frame waits for it.
    WaitUntilReadersLeave([this] { return IsPollerAlive(); },
                          [this] {
                              // The lambda finds the polled copy again each time, so nothing
                              // happens when polledIndex_ names no device in the copy.
                              if (zvkTDevice *copy = devices_.GetDevice(polledIndex_))
                                  copy->RequestStop();
                              pollThread_.Stop(kStopTimeoutMs);
                          },
                          "Tkx4136Frame");
}

// A toolbar with the one loop-read button above a grid that selects whole rows.
QWidget *Tkx4136Frame::BuildDataPage()
{
    auto *page = new QWidget(DevicePageControl);
    page->setObjectName(QStringLiteral("DataTabSheet"));
    auto *layout = new QVBoxLayout(page);
    auto *toolbar = new QToolBar(page);
    toolbar->setIconSize(QSize(32, 32));
    ReadDataToolButton =
        AddToolButton(toolbar, "ReadDataToolButton", kReadInLoopText, MdiLargeImageList::kReadInLoop);
    layout->addWidget(toolbar);
    DataGrid = new TStringGrid(page);
    DataGrid->setObjectName(QStringLiteral("DataGrid"));
    DataGrid->horizontalHeader()->setDefaultSectionSize(kDefaultColumnWidth);
    DataGrid->SetRowSelect(true);
    layout->addWidget(DataGrid, 1);
    return page;
}

// Two columns: the left holds the address, speed, parity, protocol and limits; the right holds TU,
// search, password, rounding and reference temperature. A stretch after them keeps both columns at
// their natural width.
QWidget *Tkx4136Frame::BuildOptionsSubPage()
{
    auto *page = new QWidget(SubOptionPageControl);
    page->setObjectName(QStringLiteral("SubOptionTabSheet"));
    auto *columns = new QHBoxLayout(page);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    columns->addStretch(1);

    DeviceAddressCalcEdit = new NumberEdit(page);
    DeviceAddressCalcEdit->setObjectName(QStringLiteral("DeviceAddressCalcEdit"));
    // NumberEdit's own range check keeps the address within 1..254.
    DeviceAddressCalcEdit->SetRange(kFirstAddress, kLastAddress);
    DeviceAddressCalcEdit->SetValue(kFirstAddress);
    SetAddressButton = SetterGroup(page, left, "Адрес устройства", DeviceAddressCalcEdit, "SetAddressButton");
    SpeedComboBox = NamedList(page, "SpeedComboBox");
    DeviceSetSpeedButton = SetterGroup(page, left, "Скорость устройства", SpeedComboBox, "DeviceSetSpeedButton");
    ParityComboBox = NamedList(page, "ParityComboBox");
    SetParityButton = SetterGroup(page, left, "Паритет", ParityComboBox, "SetParityButton");
    ProtocolComboBox = NamedList(page, "ProtocolComboBox");
    SetProtocolButton = SetterGroup(page, left, "Протокол в канале", ProtocolComboBox, "SetProtocolButton");

    QGroupBox *limits = NamedGroup(page, nullptr, "Уставка");
    auto *limitsLayout = new QGridLayout(limits);
    // The limit edits accept ±kEditRange, and QuantiseLimit narrows the values afterwards.
    HighTemperatureLimit = new DecimalEdit(limits, "HighTemperatureLimit", -kEditRange, kEditRange);
    LowTemperatureLimit = new DecimalEdit(limits, "LowTemperatureLimit", -kEditRange, kEditRange);
    // Zero decimals, because this edit holds a sensor number and not a temperature.
    TUControlDeviceCalcEdit =
        new DecimalEdit(limits, "TUControlDeviceCalcEdit", kFirstControlSensor, kLastControlSensor, 0);
    TUControlDeviceCalcEdit->setValue(kFirstControlSensor);
    SetSetingButton = NamedButton(limits, "SetSetingButton", "Установить");
    ReadSettingButton = NamedButton(limits, "ReadSettingButton", "Читать");
    limitsLayout->addWidget(new QLabel(QStringLiteral("Верхний предел температуры(С)"), limits), 0, 0, 1, 2);
    limitsLayout->addWidget(HighTemperatureLimit, 1, 0, 1, 2);
    limitsLayout->addWidget(new QLabel(QStringLiteral("Нижний предел температуры(С)"), limits), 2, 0, 1, 2);
    limitsLayout->addWidget(LowTemperatureLimit, 3, 0, 1, 2);
    limitsLayout->addWidget(new QLabel(QStringLiteral("Номер датчика контроля ТУ"), limits), 4, 0, 1, 2);
    limitsLayout->addWidget(TUControlDeviceCalcEdit, 5, 0, 1, 2);
    limitsLayout->addWidget(SetSetingButton, 6, 0);
    limitsLayout->addWidget(ReadSettingButton, 6, 1);
    left->addWidget(limits);
    left->addStretch(1);

    QGroupBox *tu = NamedGroup(page, nullptr, "ТУ");
    auto *tuLayout = new QHBoxLayout(tu);
    TUState = Check(tu, "TUState", "Состояние TУ");
    SetTUButton = NamedButton(tu, "SetTUButton", "Установить");
    ReadTUButton = NamedButton(tu, "ReadTUButton", "Читать");
    tuLayout->addWidget(TUState);
    tuLayout->addWidget(SetTUButton);
    tuLayout->addWidget(ReadTUButton);
    right->addWidget(tu);

    QGroupBox *search = NamedGroup(page, nullptr, "Поиск датчиков");
    auto *searchLayout = new QHBoxLayout(search);
    FindModeCheckBox = Check(search, "FindModeCheckBox", "Все  заново");
    FindModeCheckBox->setToolTip(QStringLiteral("Либо добавить новые датчики к существующим без изменения уже "
                                                "созданых либо все заново искать калибровка обнуляется"));
    FindDeviceButton = NamedButton(search, "FindDeviceButton", "Установить");
    searchLayout->addWidget(FindModeCheckBox);
    searchLayout->addWidget(FindDeviceButton);
    right->addWidget(search);

    QGroupBox *password = NamedGroup(page, nullptr, "Пароль уставки,поиска");
    // A null control: the password group holds only its button, which opens the password change
    // dialog.
    RzButton2 = ButtonRow(password, nullptr, "RzButton2", "Пароль");
    right->addWidget(password);

    // The rounding flag is stored in the application settings by DegreeTemperatureButtonClick; no
    // device is sent anything.
    DegreeTemperatureCheckBox = Check(page, "DegreeTemperatureCheckBox", "Да/Нет");
    DegreeTemperatureButton =
        SetterGroup(page, right, "Округлять температуру", DegreeTemperatureCheckBox, "DegreeTemperatureButton");

    IdealTemperatureGroup = NamedGroup(page, "IdealTemperatureGroup", "Эталонная температура");
    IdealTemperatureCalcEdit = new DecimalEdit(IdealTemperatureGroup, "IdealTemperatureCalcEdit", 0.0, 65535.0);
    SetIdealTemperatureButton =
        ButtonRow(IdealTemperatureGroup, IdealTemperatureCalcEdit, "SetIdealTemperatureButton", "Установить");
    right->addWidget(IdealTemperatureGroup);
    // The reference temperature group starts hidden.
    IdealTemperatureGroup->setVisible(false);
    right->addStretch(1);
    return page;
}

// Speeds and parities come from shared list fillers. The protocol list holds only FT.3.
void Tkx4136Frame::FillLineLists()
{
    FillSpeedList(*SpeedComboBox);
    FillParityList(*ParityComboBox);
    ProtocolComboBox->clear();
    ProtocolComboBox->addItem(QStringLiteral("FT.3"));
    ProtocolComboBox->setCurrentIndex(0);
}

// ---- Pages ----

void Tkx4136Frame::SelectDevice(int index)
{
    // The current page is loaded again with flag true, so it shows the newly chosen device.
    CurrentDevice = index;
    ShowPageByTag(DevicePageControl->currentIndex(), true);
}

// The position is used both as the tab index and as the page tag. setCurrentIndex raises
// currentChanged only when the index actually changes. The handler then sets pageDispatched_ and
// dispatches, and otherwise the page is dispatched here.
void Tkx4136Frame::ShowPageByTag(int position, bool flag)
{
    pageDispatched_ = false;
    if (position >= 0 && position < DevicePageControl->count())
        DevicePageControl->setCurrentIndex(position);
    // Already in front: no change event dispatched it.
    if (!pageDispatched_)
        DispatchPage(position, flag);
    // Cleared again so the flag is false between calls.
    pageDispatched_ = false;
}

void Tkx4136Frame::DispatchPage(int tag, bool /*flag*/)
{
    switch (tag) {
    // The Options tag passes to SubOptionPageControlChange, which picks the tag of whichever
    // sub-tab is in front.
    case Kx4136PageTag::Data: RefreshDataGrid(); break;
    case Kx4136PageTag::Options: SubOptionPageControlChange(); break;
    case Kx4136PageTag::OptionSubPage: LoadOptionsPage(); break;
    case Kx4136PageTag::DeviceInfo: DeviceInfoFrame->Activate(); break;
    default: break;
    }
}

void Tkx4136Frame::DevicePageControlChange()
{
    // Changes while the frame is hidden neither stop the polling nor load a page.
    if (!isVisible())
        return;
    // Every page change stops the loop read first, so the worker never runs under another page.
    StopReading();
    pageDispatched_ = true;
    DispatchPage(DevicePageControl->currentIndex(), true);
}

void Tkx4136Frame::SubOptionPageControlChange()
{
    if (!isVisible())
        return;
    StopReading();
    pageDispatched_ = true;
    // The options sub-tab loads the option edits; any other sub-tab is the device information
    // frame.
    DispatchPage(SubOptionPageControl->currentWidget() == SubOptionTabSheet ? Kx4136PageTag::OptionSubPage
                                                                            : Kx4136PageTag::DeviceInfo,
                 true);
}

void Tkx4136Frame::LoadOptionsPage()
{
    // Fills the edits from the listed device and the settings. The protocol list is reset to its
    // one entry, and the address edit keeps its value when no device is listed.
    if (zvkTDevice *device = CurrentListedDevice())
        DeviceAddressCalcEdit->SetValue(static_cast<std::int64_t>(device->GetAddress()));
    ShowDeviceLineSettings();
    ProtocolComboBox->setCurrentIndex(0);
    DegreeTemperatureCheckBox->setChecked(Settings::DegreeTemperature4136.Read() != 0);
}

void Tkx4136Frame::ShowDeviceLineSettings()
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device)
        return;
    // The parity mode is used directly as the list index, and SetParityButtonClick sends the index
    // back as the mode. The list order must therefore match the modes.
    SpeedComboBox->setCurrentIndex(BaudRateIndex(static_cast<std::int32_t>(device->GetBaudRate())));
    ParityComboBox->setCurrentIndex(static_cast<int>(device->GetParityMode()));
}

// ---- Polling ----

void Tkx4136Frame::ResetSensorGrid()
{
    // One fixed heading row and one blank value row, with no fixed columns.
    DataGrid->SetColCount(kGridColumns);
    DataGrid->SetRowCount(2);
    DataGrid->SetFixedRows(1);
    DataGrid->SetFixedCols(0);
    for (int column = 0; column < kGridColumns; ++column) {
        DataGrid->SetCell(column, 0, kGridHeadings[column]);
        DataGrid->SetCell(column, 1, "");
    }
}

// Runs on the UI thread and keeps the last data in members. Row r shows sensor r-1 with the number
// r. An empty list leaves the headings and one blank row.
void Tkx4136Frame::FillSensorGrid(const std::vector<TKX4136TemperatureUnitData> &sensors, std::int32_t tuState,
                                  std::int32_t controlIndex)
{
    sensors_ = sensors;
    tuState_ = tuState;
    tuControlIndex_ = controlIndex;
    if (sensors.empty()) {
        DataGrid->SetRowCount(2);
        for (int column = 0; column < kGridColumns; ++column)
            DataGrid->SetCell(column, 1, "");
        return;
    }
    const int rows = static_cast<int>(sensors.size()) + 1;
    DataGrid->SetRowCount(rows);
    for (int row = 1; row < rows; ++row) {
        const TKX4136TemperatureUnitData &sensor = sensors[static_cast<std::size_t>(row - 1)];
        DataGrid->SetCell(0, row, std::to_string(row));
        DataGrid->SetCell(1, row, sensor.Temperature);
        DataGrid->SetCell(2, row, sensor.Address);
        DataGrid->SetCell(3, row, sensor.Check);
        DataGrid->SetCell(kTUColumn, row, "");
    }
    // Widened to 64 bits so that an index of INT32_MAX cannot overflow when 1 is added. The
    // control index is 0-based, so index 2 marks row 3 with bit 0 of the TU state. An index
    // outside the list leaves every TU cell empty.
    const std::int64_t controlRow = static_cast<std::int64_t>(controlIndex) + 1;
    if (controlRow >= 1 && controlRow < rows)
        DataGrid->SetCell(kTUColumn, static_cast<int>(controlRow), (tuState & 1) != 0 ? "1" : "0");
}

bool Tkx4136Frame::IsPollerAlive() const
{
    // A worker counts as alive while it runs or while a run left behind by a timed-out stop is
    // still going.
    return pollThread_.IsInsideRun() || pollThread_.IsAbandonedRunAlive();
}

void Tkx4136Frame::ShowPollingControls(bool running)
{
    // The button shows a stop image while reading and the loop-read image otherwise.
    SetControlImage(ReadDataToolButton,
                    running ? MdiLargeImageList::kStopReading : MdiLargeImageList::kReadInLoop);
    ReadDataToolButton->setToolTip(QString::fromUtf8(running ? kStopReadingText : kReadInLoopText));
}

// The argument says whether polling is running now. True stops it: polling_ is cleared first, the
// copy's exchange is aborted, the thread is stopped with a timeout and the controls are reset.
// False starts it.
void Tkx4136Frame::StartStopPolling(bool running)
{
    if (running) {
        polling_ = 0;
        // Aborts the exchange in progress; the worker then sees its flag.
        if (zvkTDevice *copy = devices_.GetDevice(polledIndex_))
            copy->RequestStop();
        ReadDataToolButton->setToolTip(QString::fromUtf8(kReadInLoopText));
        pollThread_.Stop(kStopTimeoutMs);
        ShowPollingControls(false);
        ShowMainReadyStatus(true);
        return;
    }
    if (!CurrentDeviceIsModule())
        return;
    // A worker that outlived its last stop still reads the old copy: the
    // copy is not replaced under it.
    if (IsPollerAlive()) {
        ReportReadNotStarted(true);
        return;
    }
    // Start order: clear the grid, mark polling, copy the list, remember the device index, zero
    // the last TU values, clear any stop request on the copy, set the callback and start. A failed
    // start undoes polling_ and the controls.
    ResetSensorGrid();
    ShowPollingControls(true);
    polling_ = 1;
    // The worker reads only this copy, so the global list may change while it polls.
    GlobalDeviceManager.CopyTo(devices_);
    polledIndex_ = CurrentDevice;
    pollTuState_ = 0;
    pollControlIndex_ = 0;
    // Cleared so that no stop request left on the device aborts the new run's exchanges.
    if (zvkTDevice *copy = devices_.GetDevice(polledIndex_))
        copy->ClearStop();
    pollThread_.Callback = &Tkx4136Frame::PollSensors;
    pollThread_.UserData = this;
    if (!pollThread_.Start()) {
        polling_ = 0;
        ShowPollingControls(false);
        ReportReadNotStarted(false);
    }
}

void Tkx4136Frame::ToggleReading()
{
    StartStopPolling(polling_ != 0);
}

void Tkx4136Frame::ReadDataToolButtonClick()
{
    // The button is disabled while the toggle runs, which may include waiting out the thread's
    // stop timeout.
    ReadDataToolButton->setEnabled(false);
    ToggleReading();
    ReadDataToolButton->setEnabled(true);
}

void Tkx4136Frame::StopReading()
{
    // Nothing happens when no loop read is active.
    if (polling_ != 0)
        StartStopPolling(true);
}

// Reached on the UI thread through the queued call from PollSensors, after the worker has set its
// stop flag.
void Tkx4136Frame::EndPollingAfterException(const std::string &message)
{
    StopReading();
    ShowMessageBox(message, kCaptionError);
}

zvkTModbusApplicationLayerDevice4136 *Tkx4136Frame::PolledLayer() const
{
    // Null when polledIndex_ names no device in the copy or the device lacks the module's layer.
    zvkTDevice *device = devices_.GetDevice(polledIndex_);
    return device ? ModuleLayer(device->GetApplicationLayer()) : nullptr;
}

// The control sensor index is part of the limits record, so the whole record is read. This runs on
// the worker thread against the copy.
bool Tkx4136Frame::ReadTUControlSensor(std::int32_t &index)
{
    zvkTModbusApplicationLayerDevice4136 *layer = PolledLayer();
    zvkTKX4136Setting setting;
    if (!layer || !layer->ReadLimits(setting))
        return false;
    index = setting.GetSensorIndex();
    return true;
}

// The thread callback. The frame arrives as UserData, and the result is 0 on every path.
int Tkx4136Frame::PollSensors(void *frame, StopFlag *stopFlag)
{
    auto *self = static_cast<Tkx4136Frame *>(frame);
    if (stopFlag->load() == 1)
        return 0;
    // The scope is tied to this run's stop flag for the whole pass.
    const UiCallStopScope scope(stopFlag);
    try {
        self->PollPass(*stopFlag);
    } catch (...) {
        const std::string message = ExceptionText(std::current_exception());
        // The flag is set before the queued call, so the pass ends and any later check sees the
        // stop.
        stopFlag->store(1);
        // Dropped when the frame is gone before the call comes round.
        QMetaObject::invokeMethod(
            self, [self, message] { RunHandler([&] { self->EndPollingAfterException(message); }); },
            Qt::QueuedConnection);
    }
    return 0;
}

// A single pass, with the stop flag checked after each exchange so that a stop returns before the
// next step. A failed TU or control read keeps the previous value in pollTuState_ or
// pollControlIndex_.
void Tkx4136Frame::PollPass(StopFlag &stopFlag)
{
    const auto stopped = [&stopFlag] { return stopFlag.load() == 1; };
    if (stopped())
        return;
    zvkTModbusApplicationLayerDevice4136 *layer = PolledLayer();
    if (!layer) {
        // The start refused such a device; a copy without the module's
        // layer has nothing to poll.
        stopFlag.store(1);
        return;
    }
    std::vector<TKX4136TemperatureUnitData> sensors;
    // A failed sensor read still fills the grid, with whatever the vector holds afterwards.
    const bool sensorsRead = layer->ReadSensors(sensors);
    if (stopped())
        return;
    int state = 0;
    if (layer->ReadTUState(state))
        pollTuState_ = state;
    if (stopped())
        return;
    std::int32_t index = 0;
    const bool controlRead = ReadTUControlSensor(index);
    if (controlRead)
        pollControlIndex_ = index;
    if (stopped())
        return;
    // Success requires both the sensors and the control index to be read. A failed TU read does
    // not count here.
    TVisualDeviceDataDirector::ReportReadResult(sensorsRead && controlRead, &stopFlag);
    if (stopped())
        return;
    // The member values are copied into locals before the call to the UI thread.
    const std::int32_t tuState = pollTuState_;
    const std::int32_t controlIndex = pollControlIndex_;
    UiThreadCall::Call([&] { FillSensorGrid(sensors, tuState, controlIndex); }, &stopFlag);
    if (stopped())
        return;
    TVisualDeviceDataDirector::WaitCycle(&stopFlag);
}

// ---- Limit edits ----

double Tkx4136Frame::QuantiseLimit(double value, double outside)
{
    // NaN fails both comparisons and so also becomes the outside value. Values in range are
    // truncated toward zero to sixteenths: 25.1 × 16 = 401.6 gives 401, which is 25.0625, and
    // -3.03 gives -48, which is -3.0.
    if (!(value >= -kLimitRange && value <= kLimitRange))
        return outside;
    return static_cast<std::int16_t>(std::trunc(value * 16.0)) * 0.0625;
}

double Tkx4136Frame::QuantiseReferenceTemperature(double value)
{
    // NaN becomes 0. Anything else is clamped into ±kLimitRange before quantising, so the outside
    // value never applies. For example, 70000 becomes the quantised kLimitRange.
    if (std::isnan(value))
        return 0.0;
    return QuantiseLimit(std::clamp(value, -kLimitRange, kLimitRange), kLimitRange);
}

namespace {

// Signals are blocked so that the rewrite does not raise valueChanged and call the change handler
// again.
void SetQuietly(QDoubleSpinBox *edit, double value)
{
    const QSignalBlocker block(edit);
    edit->setValue(value);
}

} // namespace

void Tkx4136Frame::HighTemperatureLimitChange()
{
    // A high limit outside the range becomes +kLimitRange; the low handler uses -kLimitRange
    // instead.
    SetQuietly(HighTemperatureLimit, QuantiseLimit(HighTemperatureLimit->value(), kLimitRange));
}

void Tkx4136Frame::LowTemperatureLimitChange(QDoubleSpinBox *edit)
{
    SetQuietly(edit, QuantiseLimit(edit->value(), -kLimitRange));
}

void Tkx4136Frame::IdealTemperatureCalcEditChange()
{
    SetQuietly(IdealTemperatureCalcEdit, QuantiseReferenceTemperature(IdealTemperatureCalcEdit->value()));
}

// ---- Line commands ----

void Tkx4136Frame::RunLineCommand(const std::function<int()> &command)
{
    // Only the result ParameterRestored reloads the address and line edits from the listed device.
    // Any other result leaves the edits as the user set them.
    if (RunWithMainWindowBusy(command) != TVisualDeviceDataDirector::ParameterRestored)
        return;
    if (zvkTDevice *device = CurrentListedDevice())
        DeviceAddressCalcEdit->SetValue(static_cast<std::int64_t>(device->GetAddress()));
    ShowDeviceLineSettings();
}

void Tkx4136Frame::SetAddressButtonClick()
{
    const std::optional<std::int64_t> address = DeviceAddressCalcEdit->Value();
    // An empty value means the edit holds no number it accepts.
    if (!address) {
        ShowMessageBox(kAddressNotSet, kCaptionError);
        return;
    }
    RunLineCommand([this, address] { return DataDirector.SetAddress(static_cast<std::uint64_t>(*address)); });
}

void Tkx4136Frame::DeviceSetSpeedButtonClick()
{
    const std::int32_t baud = BaudRateAt(SpeedComboBox->currentIndex());
    // A non-positive rate, such as with no list entry chosen, sends nothing.
    if (baud <= 0)
        return;
    RunLineCommand([this, baud] { return DataDirector.SetSpeed(baud); });
}

void Tkx4136Frame::SetParityButtonClick()
{
    const int mode = ParityComboBox->currentIndex();
    // An index of -1 (empty list) sends nothing.
    if (mode < 0)
        return;
    RunLineCommand([this, mode] { return DataDirector.SetParity(mode); });
}

void Tkx4136Frame::SetProtocolButtonClick()
{
    // Sent directly, without the busy status or RunLineCommand: the result is not checked and no
    // edit is reloaded.
    DataDirector.SetProtocol(ProtocolIndexToCode(ProtocolComboBox->currentIndex()));
    // The list has the one protocol the module keeps.
    ProtocolComboBox->setCurrentIndex(0);
}

// ---- Module commands ----

void Tkx4136Frame::SetSetingButtonClick()
{
    const double high = HighTemperatureLimit->value();
    const double low = LowTemperatureLimit->value();
    // Nothing is sent. Both edits take the low value, so high 10 and low 20 become 20 and 20.
    if (high < low) {
        SetQuietly(HighTemperatureLimit, low);
        SetQuietly(LowTemperatureLimit, low);
        ShowMessageBox(kHighBelowLow, kCaptionError);
        return;
    }
    zvkTKX4136Setting setting;
    setting.SetHighLimit(high);
    setting.SetLowLimit(low);
    // The sensor number becomes a 0-based index, so 3.0 becomes 2.
    setting.SetSensorIndex(static_cast<std::int32_t>(std::trunc(TUControlDeviceCalcEdit->value() - 1.0)));
    // The layer check and the password request come after the setting is built, so a refused
    // password sends nothing.
    if (!CurrentDeviceIsModule())
        return;
    DevicePassword password;
    if (!AskDevicePassword(password))
        return;
    // The lambda captures by reference, since RunModuleCommand calls it before returning. After
    // writing, the limits are read back to verify them.
    RunModuleCommand([&](zvkTModbusApplicationLayerDevice4136 &layer) -> const char * {
        if (!layer.WriteLimits(setting, password))
            return kWriteLimitsFailed;
        zvkTKX4136Setting read;
        if (!layer.ReadLimits(read))
            return kCheckLimitsFailed;
        // Compared as the module holds them, in sixteenths of a degree.
        if (KX4136TemperatureToRaw(read.GetHighLimit()) != KX4136TemperatureToRaw(setting.GetHighLimit()) ||
            KX4136TemperatureToRaw(read.GetLowLimit()) != KX4136TemperatureToRaw(setting.GetLowLimit()) ||
            read.GetSensorIndex() != setting.GetSensorIndex())
            return kLimitsDiffer;
        return nullptr;
    });
    // The password is reset once the command has returned.
    password.reset();
}

void Tkx4136Frame::ReadSettingButtonClick()
{
    if (!CurrentDeviceIsModule())
        return;
    // Runs inside the exchange, and only after a successful read. The edits are set quietly so the
    // handlers do not quantise them again, and the index goes back to a 1-based sensor number.
    RunModuleCommand([this](zvkTModbusApplicationLayerDevice4136 &layer) -> const char * {
        zvkTKX4136Setting setting;
        if (!layer.ReadLimits(setting))
            return kReadLimitsFailed;
        SetQuietly(HighTemperatureLimit, setting.GetHighLimit());
        SetQuietly(LowTemperatureLimit, setting.GetLowLimit());
        SetQuietly(TUControlDeviceCalcEdit, setting.GetSensorIndex() + 1.0);
        return nullptr;
    });
}

void Tkx4136Frame::SetTUButtonClick()
{
    if (!CurrentDeviceIsModule())
        return;
    // The checkbox is sent as 1 or 0.
    const std::uint16_t state = TUState->isChecked() ? 1 : 0;
    RunModuleCommand([state](zvkTModbusApplicationLayerDevice4136 &layer) -> const char * {
        return layer.WriteTUState(state) ? nullptr : kSetTUFailed;
    });
}

void Tkx4136Frame::ReadTUButtonClick()
{
    if (!CurrentDeviceIsModule())
        return;
    // The state stays 0 when the read fails, so the box ends unchecked. Only a read value of 1
    // checks it.
    int state = 0;
    RunModuleCommand([&state](zvkTModbusApplicationLayerDevice4136 &layer) -> const char * {
        return layer.ReadTUState(state) ? nullptr : kReadTUFailed;
    });
    TUState->setChecked(state == 1);
}

void Tkx4136Frame::FindDeviceButtonClick()
{
    // Only a search of the whole bus anew forgets the sensors (and their
    // calibration): only that one asks for the password.
    const std::uint16_t mode = FindModeCheckBox->isChecked() ? 0 : 1;
    if (!CurrentDeviceIsModule())
        return;
    DevicePassword password;
    // For mode 1 no password is asked, and the untouched password is passed as it is.
    if (mode == 0 && !AskDevicePassword(password))
        return;
    RunModuleCommand([&](zvkTModbusApplicationLayerDevice4136 &layer) -> const char * {
        return layer.StartSensorSearch(mode, password) ? nullptr : kSensorSearchFailed;
    });
    password.reset();
}

void Tkx4136Frame::SetIdealTemperatureButtonClick()
{
    if (!CurrentDeviceIsModule())
        return;
    DevicePassword password;
    if (!AskDevicePassword(password))
        return;
    // The value is taken after the password dialog closes.
    const double value = IdealTemperatureCalcEdit->value();
    RunModuleCommand([&](zvkTModbusApplicationLayerDevice4136 &layer) -> const char * {
        return layer.WriteReferenceTemperature(value, password) ? nullptr : kReferenceFailed;
    });
    password.reset();
}

void Tkx4136Frame::SetPasswordFindBeginButtonClick()
{
    // Only a listed device is required; no check of the layer's kind is made here.
    if (!CurrentListedDevice())
        return;
    // The module keeps 32 bits: a larger entry would set another password
    // than the one typed, so it is refused unsent.
    std::uint32_t oldPassword = 0;
    std::uint32_t newPassword = 0;
    if (!AskPasswordChangeOrTell(oldPassword, newPassword, kPasswordFailed))
        return;
    // A clone is used, as in RunModuleCommand, and a failed clone is told with the password
    // failure text.
    std::unique_ptr<zvkTDevice> copy = CloneDeviceWithLayer(CurrentDevice);
    if (!copy) {
        ShowMessageBox(kPasswordFailed, kCaptionError);
        return;
    }
    // The port text is passed as the message for a port that cannot be reached.
    ChangeSettingsPasswordOrTell(*copy->GetApplicationLayer(), oldPassword, newPassword, kNoPortText,
                                 kPasswordFailed);
}

void Tkx4136Frame::DegreeTemperatureButtonClick()
{
    // Stored as 1 or 0. LoadOptionsPage reads it back into the checkbox.
    Settings::DegreeTemperature4136.Write(DegreeTemperatureCheckBox->isChecked() ? 1 : 0);
}
