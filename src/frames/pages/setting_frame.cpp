/*
 * Edits the setpoints and TU output records of the current device, one setpoint and one TU at a
 * time, and reads or writes the whole set through the device's application layer. Init sizes
 * Settings and TUs from the layer and rebuilds every list, tab bar and range to match the device's
 * setting kind (1, 2 or 3). The Show functions copy the selected record into the editors with
 * signals blocked, so showing never runs the edit handlers. The handlers convert each edited value
 * back to the 16-bit register value and store it in Settings or TUs. ReadFromDevice fills the
 * records from the device; WriteToDevice sends them and reads them back to compare.
 */
#include "frames/pages/setting_frame.h"

#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "frames/widgets/control_images.h"
#include "frames/pages/layer_commands.h"
#include "frames/pages/link_failure.h"
#include "frames/pages/password_change.h"
#include "frames/pages/setting_schema_window.h"
#include "frames/widgets/string_grid.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/shell_dialogs.h"
#include "shell/number_edit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLocale>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QSpinBox>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace {

constexpr const char *kNotReadText = "Уставки не прочитаны";
constexpr const char *kNotWrittenText = "Уставки не записаны";
constexpr const char *kNoPortText = "Не могу получить доступ к порту";
constexpr const char *kMismatchText = "Несовпадение записаных и прочитаных данных";
constexpr const char *kNoPasswordText = "В данном устройстве пароль не поддерживается";
constexpr const char *kPasswordNoPortText = "Ошибка не могу получить доступ к порту";
constexpr const char *kPasswordFailedText = "Ошибка не могу установить пароль";
// Passed to LockPort before a write; the write is dropped when the lock fails.
constexpr std::uint32_t kLockAttempts = 50;
// The TU masks have one bit per setpoint.
constexpr int kLargestSettingCount = 16;
// Types 15 to 22 of kind 2 watch a TS input and carry no value.
constexpr int kFirstTSType = 15;
constexpr int kLastTSType = 22;
// Kind 1 setpoints 5 and above watch TS inputs.
constexpr int kKind1ValueTypes = 5;

// Drops the fraction and clamps to the 16-bit register range: 3.9 gives 3, -2 gives 0 and 70000
// gives 65535.
std::uint16_t Truncated(double value)
{
    return static_cast<std::uint16_t>(std::clamp(std::trunc(value), 0.0, 65535.0));
}

// Characters of a setpoint type the type list shows without opening.
constexpr int kTypeListChars = 24;
// Left and right margins of the page.
constexpr int kSideMargin = 3;
// Room a check list's item keeps around its check box and its text.
constexpr int kListItemMargins = 12;

// With keyboard tracking off, valueChanged fires only when an edit is finished or stepped, so the
// converting handlers do not run and correct the editor on every keystroke.
QDoubleSpinBox *CalcEdit(QWidget *parent, const char *name, const char *hint)
{
    auto *edit = new DecimalSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(QString::fromUtf8(hint));
    edit->setKeyboardTracking(false);
    // Whole numbers until the device's kind gives a field its decimals.
    edit->setDecimals(0);
    return edit;
}

// Check-list rows stand for setpoints by position, so the list only needs room for a short number.
QListWidget *CheckList(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    // As narrow as a check box, a two-digit number and a scroll bar allow:
    // the three lists share the page's width with the setpoints and the
    // type grid at the window's default size.
    const QStyle *style = list->style();
    list->setMinimumWidth(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list) +
                          list->fontMetrics().horizontalAdvance(QStringLiteral("00")) +
                          style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth() +
                          kListItemMargins);
    return list;
}

// Adds checkable rows labelled 1 to count, all unchecked; row i stands for bit i of a TU mask in
// CheckListChange and ShowMask.
void FillNumberList(QListWidget *list, int count)
{
    for (int i = 0; i < count; ++i) {
        auto *item = new QListWidgetItem(QString::number(i + 1), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Signals are blocked so that removing and adding tabs does not fire currentChanged and reach
// SelectSetting or SelectTU halfway through a rebuild; callers select a tab afterwards themselves.
void FillTabControl(QTabBar *tabs, const QString &prefix, int count)
{
    const QSignalBlocker blocker(tabs);
    while (tabs->count() > 0)
        tabs->removeTab(0);
    for (int i = 0; i < count; ++i)
        tabs->addTab(prefix + QString::number(i + 1));
}

// Row i is checked when bit i of the mask is set, and rows past the 16 bits stay unchecked; mask
// 0x0005 checks rows 0 and 2, labelled 1 and 3. Blocking itemChanged keeps CheckListChange from
// writing the shown mask back.
void ShowMask(QListWidget *list, std::uint16_t mask)
{
    const QSignalBlocker blocker(list);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(i < 16 && (mask >> i & 1u) != 0 ? Qt::Checked : Qt::Unchecked);
}

// Decimals are set before the range so the limits keep that precision. Blocking keeps a value
// clamped into the new range from reaching the edit handler and overwriting the current record.
void SetRange(QDoubleSpinBox *editor, double minimum, double maximum, int decimals)
{
    const QSignalBlocker blocker(editor);
    editor->setDecimals(decimals);
    editor->setRange(minimum, maximum);
}

} // namespace

// Builds three columns: the setpoint editors, the TU hold time with its NOT, AND and OR link
// lists, and the grid of all setpoint types. No device data is shown until Init runs.
TSettingFrame::TSettingFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingFrame1"));
    auto *layout = new QVBoxLayout(this);
    // The page's own frame already stands off the edges: a narrow side
    // margin leaves the width to the three columns.
    layout->setContentsMargins(kSideMargin, layout->contentsMargins().top(), kSideMargin,
                               layout->contentsMargins().bottom());
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    // The read and write buttons are enabled or disabled by Init, and the password button is shown
    // or hidden by Init, depending on the device.
    ReadToolButton = AddToolButton(toolbar, "ReadToolButton", "Читать уставки", MdiLargeImageList::kReadOnce);
    WriteToolButton =
        AddToolButton(toolbar, "WriteToolButton", "Писать уставки", MdiLargeImageList::kWriteToDevice);
    ClearSettingToolButton =
        AddToolButton(toolbar, "ClearSettingToolButton", "Очистить все", MdiLargeImageList::kClearPage);
    SetPasswordToolButton = AddToolButton(toolbar, "SetPasswordToolButton", "Установить пароль на уставки",
                                          MdiLargeImageList::kPassword);
    OpenChemaToolButton =
        AddToolButton(toolbar, "OpenChemaToolButton", "Показать схему уставок", MdiLargeImageList::kShowSchema);
    layout->addWidget(toolbar);
    // Hidden until Init finds a device that cannot exchange setpoints.
    NoExchangeLabel = new QLabel(
        QStringLiteral("Устройство не поддерживает чтение и запись уставок через программу"), this);
    NoExchangeLabel->setObjectName(QStringLiteral("NoExchangeLabel"));
    NoExchangeLabel->hide();
    layout->addWidget(NoExchangeLabel);

    auto *body = new QHBoxLayout;
    layout->addLayout(body, 1);

    // Setpoints.
    auto *settingGroup = new QGroupBox(QStringLiteral("Уставки"), this);
    auto *settingLayout = new QVBoxLayout(settingGroup);
    // Tab index equals setpoint index; the handlers use the current index to choose the record
    // they edit.
    SettingTabControl = new QTabBar(settingGroup);
    SettingTabControl->setObjectName(QStringLiteral("SettingTabControl"));
    SettingTabControl->setExpanding(false);
    SettingTabControl->setUsesScrollButtons(true);
    settingLayout->addWidget(SettingTabControl);
    auto *typeGroup = new QGroupBox(QStringLiteral("Тип уставки"), settingGroup);
    auto *typeLayout = new QVBoxLayout(typeGroup);
    SettingTypeComboBox = new QComboBox(typeGroup);
    SettingTypeComboBox->setObjectName(QStringLiteral("SettingTypeComboBox"));
    SettingTypeComboBox->setToolTip(QStringLiteral(
        "Тип уставки бывают уставки с фиксированным типом и с изменяющимся это зависит от устройства"));
    // Long type names do not widen the page: the list opens wide enough.
    SettingTypeComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SettingTypeComboBox->setMinimumContentsLength(kTypeListChars);
    typeLayout->addWidget(SettingTypeComboBox);
    settingLayout->addWidget(typeGroup);
    SettingDelayGroupBox = new QGroupBox(QStringLiteral("Задержка срабатывания"), settingGroup);
    SettingDelayGroupBox->setObjectName(QStringLiteral("SettingDelayGroupBox"));
    auto *delayLayout = new QVBoxLayout(SettingDelayGroupBox);
    ActivateSettingCalcEdit =
        CalcEdit(SettingDelayGroupBox, "ActivateSettingCalcEdit", "Задержка срабатывания уставки(ms) ");
    delayLayout->addWidget(ActivateSettingCalcEdit);
    settingLayout->addWidget(SettingDelayGroupBox);
    auto *valueGroup = new QGroupBox(QStringLiteral("Значение уставки"), settingGroup);
    auto *valueLayout = new QVBoxLayout(valueGroup);
    SettingValueCalcEdit = CalcEdit(valueGroup, "SettingValueCalcEdit",
                                    "Значение уставки  зависит от типа уставки(например макс. ток)");
    // Range for a device of no known kind; ApplyKindLayout and ShowSettingValue set the range
    // again for kinds 1 to 3.
    SettingValueCalcEdit->setRange(-1000000.0, 1000000.0);
    valueLayout->addWidget(SettingValueCalcEdit);
    settingLayout->addWidget(valueGroup);
    // The second letter of the caption is a Latin c, as the device's documents spell it.
    TUStateRadioGroup = new QGroupBox(QStringLiteral("Соcтояние ТУ"), settingGroup);
    TUStateRadioGroup->setObjectName(QStringLiteral("TUStateRadioGroup"));
    TUStateRadioGroup->setToolTip(QStringLiteral("Включение/Выключение связанного ТУ  по активизации  уставки"));
    auto *stateLayout = new QVBoxLayout(TUStateRadioGroup);
    TUStateOn = new QRadioButton(QStringLiteral("Включить"), TUStateRadioGroup);
    TUStateOff = new QRadioButton(QStringLiteral("Выключить"), TUStateRadioGroup);
    stateLayout->addWidget(TUStateOn);
    stateLayout->addWidget(TUStateOff);
    settingLayout->addWidget(TUStateRadioGroup);
    // Shown only while ShowSettingValue runs for kind 3; hidden for every other kind and when no
    // setpoint exists.
    TimeGroup = new QGroupBox(settingGroup);
    TimeGroup->setObjectName(QStringLiteral("TimeGroup"));
    // Plain captions over the pickers: a group box of its own around no
    // control is an empty grey bar.
    auto *timeLayout = new QGridLayout(TimeGroup);
    timeLayout->addWidget(new QLabel(QStringLiteral("Дата"), TimeGroup), 0, 0);
    // Dates and times in the form the program's Russian texts use, whatever
    // the system's language.
    auto *date = new QDateEdit(TimeGroup);
    date->setObjectName(QStringLiteral("SettingDateEdit"));
    date->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    timeLayout->addWidget(date, 1, 0);
    timeLayout->addWidget(new QLabel(QStringLiteral("Время"), TimeGroup), 0, 1);
    auto *time = new QTimeEdit(TimeGroup);
    time->setObjectName(QStringLiteral("SettingTimeEdit"));
    time->setLocale(date->locale());
    time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    timeLayout->addWidget(time, 1, 1);
    timeLayout->addWidget(new QLabel(QStringLiteral("Милисекунды"), TimeGroup), 0, 2);
    auto *milliseconds = new IntegerSpinBox(TimeGroup);
    // Milliseconds of a second, hence 0 to 999.
    milliseconds->setRange(0, 999);
    timeLayout->addWidget(milliseconds, 1, 2);
    TimeGroup->hide();
    settingLayout->addWidget(TimeGroup);
    settingLayout->addStretch(1);
    body->addWidget(settingGroup);

    // TU outputs and their links.
    auto *tuGroup = new QGroupBox(QStringLiteral("ТУ"), this);
    auto *tuLayout = new QVBoxLayout(tuGroup);
    TUTabControl = new QTabBar(tuGroup);
    TUTabControl->setObjectName(QStringLiteral("TUTabControl"));
    TUTabControl->setExpanding(false);
    tuLayout->addWidget(TUTabControl);
    TUDelayGroupBox = new QGroupBox(QStringLiteral("Время удержания"), tuGroup);
    TUDelayGroupBox->setObjectName(QStringLiteral("TUDelayGroupBox"));
    auto *holdLayout = new QVBoxLayout(TUDelayGroupBox);
    HoldTimeCalcEdit = CalcEdit(TUDelayGroupBox, "HoldTimeCalcEdit", "Время удержания ТУ(ms)");
    holdLayout->addWidget(HoldTimeCalcEdit);
    tuLayout->addWidget(TUDelayGroupBox);
    auto *linkGroup = new QGroupBox(QStringLiteral("Связь ТУ с Уставкой"), tuGroup);
    auto *linkLayout = new QHBoxLayout(linkGroup);
    // Makes one captioned, red-titled group holding a single check list, adds it to the link row
    // and returns the list.
    const auto listGroup = [&](const char *caption, const char *name) {
        auto *group = new QGroupBox(QString::fromLatin1(caption), linkGroup);
        group->setStyleSheet(QStringLiteral("QGroupBox { color: red; }"));
        auto *groupLayout = new QVBoxLayout(group);
        QListWidget *list = CheckList(group, name);
        groupLayout->addWidget(list);
        linkLayout->addWidget(group);
        return list;
    };
    // Left to right the link lists are NOT, AND and OR; CheckListChange tells them apart by
    // pointer.
    NotCheckList = listGroup("NOT", "NotCheckList");
    AndCheckList = listGroup("AND", "AndCheckList");
    OrCheckList = listGroup("OR", "OrCheckList");
    tuLayout->addWidget(linkGroup, 1);
    body->addWidget(tuGroup, 1);

    auto *gridGroup = new QGroupBox(QStringLiteral("Тип уставок"), this);
    auto *gridLayout = new QVBoxLayout(gridGroup);
    SettingGrid = new TStringGrid(gridGroup);
    SettingGrid->setObjectName(QStringLiteral("SettingGrid"));
    SettingGrid->setToolTip(
        QStringLiteral("Типы всех  уставок(для удобства установки связи ТУ с уставками) "));
    SettingGrid->SetColCount(2);
    // The number column holds setpoint numbers of up to three digits: at the
    // default width it took the room the page needs at the window's
    // default size.
    SettingGrid->SetColWidth(0, SettingGrid->TextCellWidth(QStringLiteral("000")));
    // The type column has a fixed width; the minimum width below is taken from both column widths.
    SettingGrid->SetColWidth(1, 290);
    SettingGrid->SetRowSelect(true);
    // Both columns in view: the type names are what the grid is for.
    SettingGrid->setMinimumWidth(SettingGrid->ColWidth(0) + SettingGrid->ColWidth(1) +
                                 SettingGrid->verticalScrollBar()->sizeHint().width() +
                                 2 * SettingGrid->frameWidth());
    gridLayout->addWidget(SettingGrid);
    body->addWidget(gridGroup, 1);

    // Child window, opened by OpenChemaToolButtonClick.
    SchemaWindow = new TfmShowSettingSchema(this);

    ConnectHandler(ReadToolButton, &QToolButton::clicked, this, [this] { ReadToolButtonClick(); });
    ConnectHandler(WriteToolButton, &QToolButton::clicked, this, [this] { WriteToolButtonClick(); });
    ConnectHandler(ClearSettingToolButton, &QToolButton::clicked, this, [this] { ClearSettingToolButtonClick(); });
    ConnectHandler(SetPasswordToolButton, &QToolButton::clicked, this, [this] { SetPasswordToolButtonClick(); });
    ConnectHandler(OpenChemaToolButton, &QToolButton::clicked, this, [this] { OpenChemaToolButtonClick(); });
    ConnectHandler(SettingTabControl, &QTabBar::currentChanged, this, [this] { SettingTabControlChange(); });
    ConnectHandler(TUTabControl, &QTabBar::currentChanged, this, [this] { TUTabControlChange(); });
    ConnectHandler(SettingTypeComboBox, &QComboBox::currentIndexChanged, this,
                   [this] { SettingTypeComboBoxChange(); });
    ConnectHandler(SettingValueCalcEdit, &QDoubleSpinBox::valueChanged, this,
                   [this] { SettingValueCalcEditChange(); });
    ConnectHandler(ActivateSettingCalcEdit, &QDoubleSpinBox::valueChanged, this,
                   [this] { ActivateSettingCalcEditChange(); });
    ConnectHandler(HoldTimeCalcEdit, &QDoubleSpinBox::valueChanged, this, [this] { HoldTimeCalcEditChange(); });
    ConnectHandler(TUStateOn, &QRadioButton::toggled, this, [this] { TUStateRadioGroupChange(); });
    // The lambda captures its list, so one handler serves all three lists and can tell which mask
    // to change.
    for (QListWidget *list : {NotCheckList, AndCheckList, OrCheckList})
        ConnectHandler(list, &QListWidget::itemChanged, this,
                       [this, list](QListWidgetItem *item) { CheckListChange(list, item); });
    // A click on a grid row selects the setpoint tab with the same index, which in turn shows that
    // setpoint.
    ConnectHandler(SettingGrid, &QTableWidget::cellClicked, this, [this] { SettingGridClick(); });
}

TSettingFrame::~TSettingFrame() = default;

// Looks the device up again on each call; it is null when no device matches CurrentDevice, and
// every caller checks for that.
zvkTApplicationLayer *TSettingFrame::Layer()
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

// Returns -1 for an index outside SettingTypes; callers read -1 as no type, so the type list shows
// nothing and the grid cell stays empty.
int TSettingFrame::TypeOf(int setting) const
{
    if (setting < 0 || setting >= static_cast<int>(SettingTypes.size()))
        return -1;
    return static_cast<int>(SettingTypes[static_cast<std::size_t>(setting)]);
}

// Shows or corrects a value without calling the edit handler connected to the editor.
void TSettingFrame::SetEditorQuietly(QDoubleSpinBox *editor, double value)
{
    const QSignalBlocker blocker(editor);
    editor->setValue(value);
}

// ---- Layout ----

void TSettingFrame::Init()
{
    // Order matters: the counts come first, the records are sized from them, and ApplyKindLayout
    // runs after DefaultSettings because it builds SettingTypes from Settings. Selecting record 0
    // then shows it, or disables the editors when the device has none.
    zvkTApplicationLayer *layer = Layer();
    kind_ = layer ? layer->GetSettingFormat() : 0;
    // The masks have 16 bits, so a device that reports 20 setpoints gets 16 tabs; a negative count
    // gives none.
    settingCount_ = layer ? std::clamp(layer->GetSettingCount(), 0, kLargestSettingCount) : 0;
    // Negative counts become 0; TU and type counts have no upper limit here.
    tuCount_ = layer ? std::max(layer->GetTUCount(), 0) : 0;
    typeCount_ = layer ? std::max(layer->GetSettingTypeCount(), 0) : 0;
    DefaultSettings();
    DefaultTUs();
    BuildTUTabs();
    BuildSettingTabs();
    BuildLinkLists();
    ApplyKindLayout();
    SelectTU(0);
    SelectSetting(0);
    SettingTabControl->setCurrentIndex(0);
    TUTabControl->setCurrentIndex(0);
    // Visible only when the device reports that setpoint changes need a password.
    SetPasswordToolButton->setVisible(layer && layer->SettingsNeedPassword());
    // Read and write are enabled only when CanExchangeSettings accepts the layer; without a device
    // both stay disabled.
    exchanges_ = layer && CanExchangeSettings(*layer);
    ReadToolButton->setEnabled(exchanges_);
    WriteToolButton->setEnabled(exchanges_);
    // A greyed button shows no hint: the reason stands beside them.
    NoExchangeLabel->setVisible(layer && !exchanges_);
}

void TSettingFrame::BuildTUTabs()
{
    FillTabControl(TUTabControl, QStringLiteral("ТУ"), tuCount_);
}

void TSettingFrame::BuildSettingTabs()
{
    FillTabControl(SettingTabControl, QStringLiteral("Уст"), settingCount_);
}

// All three lists are cleared. OR is always filled with one row per setpoint; AND and NOT are
// filled only for kind 2. They are disabled only for kind 1, so kind 3 shows them enabled but
// empty.
void TSettingFrame::BuildLinkLists()
{
    for (QListWidget *list : {NotCheckList, AndCheckList, OrCheckList}) {
        const QSignalBlocker blocker(list);
        list->clear();
    }
    {
        const QSignalBlocker blocker(OrCheckList);
        FillNumberList(OrCheckList, settingCount_);
    }
    const bool kind2 = kind_ == 2;
    AndCheckList->setEnabled(kind_ != 1);
    NotCheckList->setEnabled(kind_ != 1);
    if (kind2) {
        const QSignalBlocker andBlocker(AndCheckList);
        const QSignalBlocker notBlocker(NotCheckList);
        FillNumberList(AndCheckList, settingCount_);
        FillNumberList(NotCheckList, settingCount_);
    }
}

// Resets every setpoint to defaults, numbered by index. Kind 1 types equal the index because its
// types are fixed, and other kinds start at type 0. FreshSettings builds the same shape.
void TSettingFrame::DefaultSettings()
{
    Settings.assign(static_cast<std::size_t>(settingCount_), TSetting{});
    for (int i = 0; i < settingCount_; ++i) {
        Settings[static_cast<std::size_t>(i)].Number = static_cast<std::uint8_t>(i);
        Settings[static_cast<std::size_t>(i)].Type = static_cast<std::uint8_t>(kind_ == 1 ? i : 0);
    }
}

// One default TU record per TU, numbered by index.
void TSettingFrame::DefaultTUs()
{
    TUs.assign(static_cast<std::size_t>(tuCount_), TTU{});
    for (int j = 0; j < tuCount_; ++j)
        TUs[static_cast<std::size_t>(j)].Number = static_cast<std::uint8_t>(j);
}

// Sets the page up for the device's kind: the type names, the contents of SettingTypes, the
// captions, and the ranges and decimals of the delay and hold editors. An unknown kind leaves the
// captions and ranges as they were.
void TSettingFrame::ApplyKindLayout()
{
    zvkTApplicationLayer *layer = Layer();
    {
        const QSignalBlocker blocker(SettingTypeComboBox);
        SettingTypeComboBox->clear();
        // Without a layer the type list stays empty even when typeCount_ is positive.
        for (int i = 0; i < typeCount_ && layer; ++i) {
            std::string name;
            layer->GetSettingTypeName(i, name);
            SettingTypeComboBox->addItem(QString::fromStdString(name));
        }
    }
    // Kind 1 types are fixed, so the list can only be changed for kinds 2 and 3.
    SettingTypeComboBox->setEnabled(kind_ == 2 || kind_ == 3);

    // One type per setpoint for every kind, so that no lookup runs past
    // the list: kind 1 has fixed types, the others take each record's.
    SettingTypes.clear();
    for (int i = 0; i < settingCount_; ++i)
        SettingTypes.push_back(kind_ == 1 ? static_cast<std::uint32_t>(i)
                                          : Settings[static_cast<std::size_t>(i)].Type);

    const bool chosenTypes = kind_ == 2 || kind_ == 3;
    OpenChemaToolButton->setEnabled(chosenTypes);
    TUStateRadioGroup->setEnabled(chosenTypes);
    switch (kind_) {
    case 1:
        TUDelayGroupBox->setTitle(QStringLiteral("Время удержания(с)"));
        SettingDelayGroupBox->setTitle(QStringLiteral("Задержка срабатывания(с)"));
        // 31.875 is 255 steps of 0.125 s, the eighths that DelayToRaw stores for kind 1.
        SetRange(ActivateSettingCalcEdit, 0, 31.875, 3);
        ActivateSettingCalcEdit->setToolTip(QStringLiteral(
            "Удержание ситуации до срабатывания в сек диапазон 0-31.875 сек шаг 0.125 сек"));
        // Kind 1 hold time is a whole count of seconds.
        SetRange(HoldTimeCalcEdit, 0, 255, 0);
        HoldTimeCalcEdit->setToolTip(QStringLiteral("Задержка срабатывания в сек диапазон 0-255"));
        break;
    case 2:
        TUDelayGroupBox->setTitle(QStringLiteral("Время удержания, с"));
        SettingDelayGroupBox->setTitle(QStringLiteral("Задержка срабатывания, с"));
        // Kind 2 stores 256ths of a second: 255.997 times 256 is 65535.23, which Truncated brings
        // to 65535, so the largest entry still fits the register.
        SetRange(ActivateSettingCalcEdit, 0, 255.997, 3);
        ActivateSettingCalcEdit->setToolTip(QStringLiteral("Удержание ситуации до срабатывания, c"));
        SetRange(HoldTimeCalcEdit, 0, 255.997, 3);
        HoldTimeCalcEdit->setToolTip(QStringLiteral("Задержка срабатывания, c"));
        SetRange(SettingValueCalcEdit, -1000000.0, 1000000.0, 3);
        break;
    case 3:
        TUDelayGroupBox->setTitle(QStringLiteral("Время удержания с"));
        SettingDelayGroupBox->setTitle(QStringLiteral("Задержка срабатывания мс"));
        // Kind 3 shows the register value itself, as whole numbers.
        SetRange(ActivateSettingCalcEdit, 0, 65535, 0);
        ActivateSettingCalcEdit->setToolTip(QStringLiteral("Удержание ситуации до срабатывания мc"));
        SetRange(HoldTimeCalcEdit, 0, 65535, 0);
        HoldTimeCalcEdit->setToolTip(QStringLiteral("Задержка срабатывания  c"));
        // The range is set here, but ShowSettingValue keeps the value editor disabled for kind 3.
        SetRange(SettingValueCalcEdit, -1000000.0, 1000000.0, 0);
        break;
    default:
        break;
    }
}

// ---- Showing a record ----

void TSettingFrame::SelectSetting(int index)
{
    // CurrentSetting is set first because every Show function reads it. An index outside the
    // records comes from a device without setpoints or from a tab bar with no current tab.
    CurrentSetting = index;
    const bool exists = index >= 0 && index < settingCount_;
    ActivateSettingCalcEdit->setEnabled(exists);
    if (!exists) {
        // No setpoint to show (a device without any): nothing to edit.
        SettingValueCalcEdit->setEnabled(false);
        TimeGroup->hide();
        const QSignalBlocker blocker(SettingTypeComboBox);
        SettingTypeComboBox->setCurrentIndex(-1);
        SetEditorQuietly(ActivateSettingCalcEdit, 0);
        SetEditorQuietly(SettingValueCalcEdit, 0);
        // The grid is still refilled, which leaves it empty when there are no setpoints.
        FillSettingTypeGrid();
        return;
    }
    ShowSettingType();
    ShowSettingDelay();
    ShowSettingValue();
    FillSettingTypeGrid();
}

// Needs a valid CurrentSetting, because Settings is indexed without a check; SelectSetting checks
// this before calling. The list shows no selection when the type has no name in the list.
void TSettingFrame::ShowSettingType()
{
    const int type = TypeOf(CurrentSetting);
    {
        const QSignalBlocker blocker(SettingTypeComboBox);
        SettingTypeComboBox->setCurrentIndex(type >= 0 && type < typeCount_ ? type : -1);
    }
    // Any nonzero TUState is shown as on.
    const bool on = Settings[static_cast<std::size_t>(CurrentSetting)].TUState != 0;
    const QSignalBlocker onBlocker(TUStateOn);
    const QSignalBlocker offBlocker(TUStateOff);
    TUStateOn->setChecked(on);
    TUStateOff->setChecked(!on);
}

// Needs a valid CurrentSetting, like ShowSettingType.
void TSettingFrame::ShowSettingDelay()
{
    SetEditorQuietly(ActivateSettingCalcEdit,
                     DelayToDisplay(Settings[static_cast<std::size_t>(CurrentSetting)].Delay));
}

// Decides whether the current setpoint has a value to edit and shows it. It is also called after a
// type change, so choosing a type that carries no value disables the editor at once.
void TSettingFrame::ShowSettingValue()
{
    TimeGroup->hide();
    const int type = TypeOf(CurrentSetting);
    bool enabled = false;
    switch (kind_) {
    case 1:
        // The index is enough for kind 1, because there every type equals its setpoint's index.
        enabled = CurrentSetting < kKind1ValueTypes;
        if (enabled)
            SetRange(SettingValueCalcEdit, -1000000.0, 1000000.0, 3);
        else
            SetRange(SettingValueCalcEdit, 0, 0, 3);
        break;
    case 2:
        // Type -1 (no type) still counts as having a value. The range is only set when enabled, so
        // a disabled editor keeps the range it had.
        enabled = !(type >= kFirstTSType && type <= kLastTSType);
        if (enabled)
            SetRange(SettingValueCalcEdit, -1000000.0, 1000000.0, 3);
        break;
    case 3:
        TimeGroup->show();
        break;
    default:
        break;
    }
    SettingValueCalcEdit->setEnabled(enabled);
    const bool exists = CurrentSetting >= 0 && CurrentSetting < settingCount_;
    // A disabled editor shows 0, and the stored Value stays as it is, because
    // SettingValueCalcEditChange ignores a disabled editor.
    SetEditorQuietly(SettingValueCalcEdit,
                     enabled && exists ? ValueToDisplay(Settings[static_cast<std::size_t>(CurrentSetting)].Value) : 0);
}

// Rewrites every row on each call: number r + 1 and the name of the setpoint's type, or an empty
// name without a layer or for a type outside the name list.
void TSettingFrame::FillSettingTypeGrid()
{
    zvkTApplicationLayer *layer = Layer();
    SettingGrid->SetRowCount(settingCount_);
    for (int r = 0; r < settingCount_; ++r) {
        SettingGrid->SetCell(0, r, std::to_string(r + 1));
        const int type = TypeOf(r);
        std::string name;
        if (layer && type >= 0 && type < typeCount_)
            layer->GetSettingTypeName(type, name);
        SettingGrid->SetCell(1, r, name);
    }
}

void TSettingFrame::SelectTU(int index)
{
    CurrentTU = index;
    ShowTULinks();
}

// An index outside the records shows a default TTU and disables the hold editor. For kinds other
// than 2 only the OR list is shown, since the AND and NOT lists are empty then.
void TSettingFrame::ShowTULinks()
{
    const bool exists = CurrentTU >= 0 && CurrentTU < tuCount_;
    const TTU tu = exists ? TUs[static_cast<std::size_t>(CurrentTU)] : TTU{};
    ShowMask(OrCheckList, tu.OrMask);
    if (kind_ == 2) {
        ShowMask(NotCheckList, tu.NotMask);
        ShowMask(AndCheckList, tu.AndMask);
    }
    HoldTimeCalcEdit->setEnabled(exists);
    SetEditorQuietly(HoldTimeCalcEdit, HoldTimeToDisplay(tu.HoldTime));
}

// ---- Conversions ----

double TSettingFrame::DelayToDisplay(std::uint16_t raw) const
{
    switch (kind_) {
    case 1: return raw * 0.125;
    case 2: return raw / 256.0;
    default: return raw;
    }
}

std::uint16_t TSettingFrame::DelayToRaw()
{
    const double value = ActivateSettingCalcEdit->value();
    switch (kind_) {
    case 1: {
        // The device counts in eighths of a second.
        const std::uint16_t eighths = Truncated(value * 8);
        SetEditorQuietly(ActivateSettingCalcEdit, eighths * 0.125);
        return eighths;
    }
    case 2: return Truncated(value * 256);
    default: return Truncated(value);
    }
}

// Only kind 2 scales, by 256; kinds 1 and 3 hold whole units.
double TSettingFrame::HoldTimeToDisplay(std::uint16_t raw) const
{
    return kind_ == 2 ? raw / 256.0 : raw;
}

// Kind 2 stores 2.5 s as 640; other kinds drop the fraction. Values beyond the register are
// clamped by Truncated.
std::uint16_t TSettingFrame::HoldTimeToRaw() const
{
    const double value = HoldTimeCalcEdit->value();
    return kind_ == 2 ? Truncated(value * 256) : Truncated(value);
}

// Converts for the type of the shown setpoint. Kind 1 type 0 counts thousandths (raw 1500 shows
// 1.5), types 1 and 2 unsigned tenths (raw 250 shows 25.0), types 3 and 4 signed tenths (raw 65526
// is -10, shown as -1.0); other types show 0. Kind 2 leaves the conversion to the layer, and kind
// 3 shows 0.
double TSettingFrame::ValueToDisplay(std::uint16_t raw) const
{
    const int type = TypeOf(CurrentSetting);
    if (kind_ == 1) {
        if (type == 0)
            return raw * 0.001;
        if (type == 1 || type == 2)
            return raw * 0.1;
        if (type == 3 || type == 4)
            return static_cast<std::int16_t>(raw) * 0.1;
        return 0;
    }
    if (kind_ == 2) {
        zvkTApplicationLayer *layer = Layer();
        return layer ? layer->SettingRawToValue(type, raw) : 0;
    }
    return 0;
}

// Converts the editor value for the shown setpoint's type with the scales used by ValueToDisplay.
std::uint16_t TSettingFrame::ValueToRaw()
{
    const int type = TypeOf(CurrentSetting);
    const double value = SettingValueCalcEdit->value();
    if (kind_ == 1) {
        // Out-of-range values are brought to the register's limit, and the
        // editor shows the value actually stored.
        const auto limited = [&](double factor, double low, double high) {
            const double scaled = value * factor;
            if (scaled < low) {
                SetEditorQuietly(SettingValueCalcEdit, low / factor);
                return low;
            }
            if (scaled > high) {
                SetEditorQuietly(SettingValueCalcEdit, high / factor);
                return high;
            }
            // Within range the scaled value is cut toward zero: -1.25 in tenths gives -12.5,
            // stored as -12.
            return std::trunc(scaled);
        };
        if (type == 0)
            return static_cast<std::uint16_t>(limited(1000, 0, 65535));
        if (type == 1 || type == 2)
            return static_cast<std::uint16_t>(limited(10, 0, 65535));
        if (type == 3 || type == 4)
            return static_cast<std::uint16_t>(static_cast<std::int16_t>(limited(10, -32767, 32767)));
        return Truncated(value);
    }
    // The layer converts the value; when it returns false, shown holds the value to display and
    // the editor is corrected quietly. Without a layer the typed number itself is truncated into
    // the register.
    if (kind_ == 2) {
        zvkTApplicationLayer *layer = Layer();
        double shown = value;
        double raw = value;
        if (layer && !layer->SettingValueToRaw(type, shown, raw))
            SetEditorQuietly(SettingValueCalcEdit, shown);
        return Truncated(raw);
    }
    // Kind 3 and unknown kinds store 0 from the value editor.
    return 0;
}

// ---- Handlers that edit the records ----

void TSettingFrame::SettingTypeComboBoxChange()
{
    const int tab = SettingTabControl->currentIndex();
    const int type = SettingTypeComboBox->currentIndex();
    if (tab < 0 || tab >= settingCount_ || type < 0 || kind_ == 1)
        return;
    Settings[static_cast<std::size_t>(tab)].Type = static_cast<std::uint8_t>(type);
    // SettingTypes is updated along with the record, because TypeOf, used by ShowSettingValue and
    // the grid just below, reads SettingTypes.
    SettingTypes[static_cast<std::size_t>(tab)] = static_cast<std::uint32_t>(type);
    ShowSettingValue();
    FillSettingTypeGrid();
}

// A disabled editor shows 0 for a setpoint without a value; skipping it keeps that 0 from
// overwriting the stored value.
void TSettingFrame::SettingValueCalcEditChange()
{
    const int tab = SettingTabControl->currentIndex();
    if (tab < 0 || tab >= settingCount_ || !SettingValueCalcEdit->isEnabled())
        return;
    Settings[static_cast<std::size_t>(tab)].Value = ValueToRaw();
}

void TSettingFrame::ActivateSettingCalcEditChange()
{
    const int tab = SettingTabControl->currentIndex();
    if (tab < 0 || tab >= settingCount_)
        return;
    // For kind 1, DelayToRaw may also correct the editor to the stored eighth.
    Settings[static_cast<std::size_t>(tab)].Delay = DelayToRaw();
}

void TSettingFrame::HoldTimeCalcEditChange()
{
    const int tab = TUTabControl->currentIndex();
    if (tab < 0 || tab >= tuCount_)
        return;
    TUs[static_cast<std::size_t>(tab)].HoldTime = HoldTimeToRaw();
}

// Only TUStateOn is connected: its toggled signal fires both when it is checked and when checking
// TUStateOff clears it, since the two buttons share a parent and exclude each other.
void TSettingFrame::TUStateRadioGroupChange()
{
    if (CurrentSetting < 0 || CurrentSetting >= settingCount_)
        return;
    Settings[static_cast<std::size_t>(CurrentSetting)].TUState = TUStateOn->isChecked() ? 1 : 0;
}

// The item's row is the bit: checking row 2 of the OR list sets 0x0004 in OrMask, and clearing it
// removes that bit. Rows from 16 on are ignored, and a partly checked item counts as set.
void TSettingFrame::CheckListChange(QListWidget *list, QListWidgetItem *item)
{
    const int tab = TUTabControl->currentIndex();
    const int bit = list->row(item);
    if (tab < 0 || tab >= tuCount_ || bit < 0 || bit >= kLargestSettingCount)
        return;
    TTU &tu = TUs[static_cast<std::size_t>(tab)];
    // Any list other than NOT and AND edits the OR mask.
    std::uint16_t &mask = list == NotCheckList ? tu.NotMask : list == AndCheckList ? tu.AndMask : tu.OrMask;
    if (item->checkState() != Qt::Unchecked)
        mask = static_cast<std::uint16_t>(mask | 1u << bit);
    else
        mask = static_cast<std::uint16_t>(mask & ~(1u << bit));
}

void TSettingFrame::SettingTabControlChange()
{
    SelectSetting(SettingTabControl->currentIndex());
}

void TSettingFrame::TUTabControlChange()
{
    SelectTU(TUTabControl->currentIndex());
}

void TSettingFrame::SettingGridClick()
{
    SettingTabControl->setCurrentIndex(SettingGrid->currentRow());
}

// Resets the records but keeps the counts and tabs. ApplyKindLayout runs after the reset so
// SettingTypes matches the new types, and the current tabs are then shown again.
void TSettingFrame::ClearSettingToolButtonClick()
{
    DefaultSettings();
    DefaultTUs();
    ApplyKindLayout();
    SelectTU(TUTabControl->currentIndex());
    SelectSetting(SettingTabControl->currentIndex());
}

void TSettingFrame::OpenChemaToolButtonClick()
{
    SchemaWindow->ShowSchema();
}

// ---- Device commands ----

std::vector<TSetting> TSettingFrame::FreshSettings() const
{
    std::vector<TSetting> settings(static_cast<std::size_t>(settingCount_));
    for (int i = 0; i < settingCount_; ++i) {
        settings[static_cast<std::size_t>(i)].Number = static_cast<std::uint8_t>(i);
        settings[static_cast<std::size_t>(i)].Type = static_cast<std::uint8_t>(kind_ == 1 ? i : 0);
    }
    return settings;
}

std::vector<TTU> TSettingFrame::FreshTUs() const
{
    std::vector<TTU> tus(static_cast<std::size_t>(tuCount_));
    for (int j = 0; j < tuCount_; ++j)
        tus[static_cast<std::size_t>(j)].Number = static_cast<std::uint8_t>(j);
    return tus;
}

// The result of the read is not used here; ReadFromDevice reports failures itself.
void TSettingFrame::ReadToolButtonClick()
{
    ReadFromDevice();
}

void TSettingFrame::WriteToolButtonClick()
{
    WriteToDevice();
}

void TSettingFrame::SetPasswordToolButtonClick()
{
    ChangePassword();
}

// Marks the main window busy, reads straight into Settings and TUs, and restores the window on
// every path. Without a layer or a setting block the read does not start and the not-read message
// is shown. An exception from the layer counts as a failed read, and the message shown comes from
// the watch.
bool TSettingFrame::ReadFromDevice()
{
    ShowMainReadyStatus(false, "Чтение уставок");
    DisableMainWindow(true);
    WaitPumpingMessages(800, 100);
    zvkTApplicationLayer *layer = Layer();
    bool read = false;
    std::string notReadText = kNotReadText;
    if (layer && HasSettingBlock()) {
        const LinkFailureWatch watch(*layer);
        try {
            read = layer->ReadSettings(Settings, TUs);
        } catch (...) {
            read = false;
        }
        notReadText = watch.Told(kNotReadText);
    }
    if (read) {
        // For kinds other than 1, the types read from the device replace SettingTypes before the
        // records are shown again.
        if (kind_ != 1)
            for (int i = 0; i < settingCount_; ++i)
                SettingTypes[static_cast<std::size_t>(i)] = Settings[static_cast<std::size_t>(i)].Type;
        SelectSetting(SettingTabControl->currentIndex());
        SelectTU(TUTabControl->currentIndex());
    } else {
        ShowMessageBox(notReadText, kCaptionError);
    }
    ShowMainReadyStatus(true);
    DisableMainWindow(false);
    return read;
}

// Checks the device and the password before the window is marked busy, so those failures leave it
// untouched. It then locks the port, writes, reads back into fresh records, unlocks, and compares
// the read-back with the records sent.
bool TSettingFrame::WriteToDevice()
{
    zvkTApplicationLayer *layer = Layer();
    if (!layer || !HasSettingBlock()) {
        ShowMessageBox(kNotWrittenText, kCaptionError);
        return false;
    }
    DevicePassword password;
    // No password is sent as none: the device then refuses the block itself.
    if (layer->SettingsNeedPassword() && !AskPasswordOrTell(password, NoPassword::Allowed, kNotWrittenText))
        return false;
    ShowMainReadyStatus(false, "Запись уставок");
    DisableMainWindow(true);
    WaitPumpingMessages(200, 50);
    bool written = false;
    // Without the port lock nothing is sent and the result stays false.
    if (!layer->LockPort(kLockAttempts)) {
        ShowMessageBox(kNoPortText, kCaptionError);
    } else {
        // Stays empty when the write failed or threw, so the read-back never ran; false means the
        // read-back ran and failed. Either case counts as not written.
        std::optional<bool> readBack;
        std::vector<TSetting> settingsBack = FreshSettings();
        std::vector<TTU> tusBack = FreshTUs();
        const LinkFailureWatch watch(*layer);
        try {
            written = layer->WriteSettings(Settings, TUs, password);
            if (written)
                readBack = layer->ReadSettings(settingsBack, tusBack);
        } catch (...) {
            written = false;
        }
        // Reached after any exception too, since the try block catches everything, so the port is
        // always unlocked.
        layer->UnlockPort();
        if (!written || !readBack || !*readBack) {
            written = false;
            ShowMessageBox(watch.Told(kNotWrittenText), kCaptionError);
        } else if (settingsBack != Settings || tusBack != TUs) {
            ShowMessageBox(kMismatchText, kCaptionError);
        }
    }
    // The password is not kept past the command.
    password.reset();
    ShowMainReadyStatus(true);
    DisableMainWindow(false);
    return written;
}

// Only for devices whose setpoints need a password. The helper asks for the old and new passwords,
// and the change is then sent through the layer with separate messages for a busy port and for a
// refused change.
void TSettingFrame::ChangePassword()
{
    zvkTApplicationLayer *layer = Layer();
    if (!layer || !layer->SettingsNeedPassword()) {
        ShowMessageBox(kNoPasswordText, kCaptionWarning);
        return;
    }
    std::uint32_t oldPassword = 0;
    std::uint32_t newPassword = 0;
    if (!AskPasswordChangeOrTell(oldPassword, newPassword, kPasswordFailedText))
        return;
    ChangeSettingsPasswordOrTell(*layer, oldPassword, newPassword, kPasswordNoPortText, kPasswordFailedText);
}
