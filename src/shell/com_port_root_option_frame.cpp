/*
 * Builds the page of the port list's root node with two tabs: the COM ports to use, and the search
 * settings, the cycle timeout, a hidden read timeout and the parity modes the search tries. The
 * constructor loads every control from the settings under signal blockers, so loading writes
 * nothing back; from then on each user change is written at once. Port n sits at row n−1 of its
 * list and parity mode m at row m of its list, and the code addresses the items only by these
 * rows. The address range keeps min ≤ max: a value that breaks it is not stored while typing, and
 * finishing such an edit restores the last agreed value and shows a refusal.
 */
#include "shell/com_port_root_option_frame.h"

#include <climits>

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/parity_mode_list.h"
#include "common/ui_services.h"
#include "common/parity_modes.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"

namespace {

// List texts of the parity modes, by mode number.
constexpr std::array<const char *, ParityModeCount> kParityModeTexts{
    "EVEN 1 стоп-бит",
    "ODD 1 стоп-бит",
    "NO PARITY 2 стоп бит",
    "NO PARITY 1 стоп бит",
};

constexpr const char *kFindCicleHint =
    "Существует два метода поиска устройств.Первый перебирает адреса с Мин  по Макс.Второй посылает циркулярную "
    "команду и ждет любой ответ если пришел перебирает адреса.Так пробрасываются скорости порта где отсутствуют "
    "устройства и поиск идет быстрей.";
constexpr const char *kComReadTimeoutHint =
    "Пауза в течении которой программа ждет ответа на запрос к устройству  (cоответствует "
    "COMMTIMEOUTS.ReadTotalTimeoutMultiplier) (если устройство не отвечает ставте значение по больше) ";
constexpr const char *kHexHint = "Как на жк дисплее РВ";

// Four uppercase hex digits after the prefix: 17 gives "0x0011" and 255 gives "0x00FF".
QString HexText(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(static_cast<unsigned>(value), 4, 16, QLatin1Char('0')).toUpper();
}

QSpinBox *MakeNumberEdit(const char *name, int minimum, int maximum, QWidget *parent)
{
    // The range set here is the edit's only bound; QSpinBox clamps a loaded value that falls
    // outside it.
    auto *edit = new IntegerSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(minimum, maximum);
    return edit;
}

// Read-only: it mirrors the neighbouring address edit and is refreshed only by RefreshHexViews.
QLineEdit *MakeHexView(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setToolTip(QString::fromUtf8(kHexHint));
    return edit;
}

void SetChecked(QListWidgetItem *item, bool checked)
{
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace

// The parity list starts with no registry and an empty section; both are set below before
// LoadParityModes first reads through them.
TTComPortRootOptionFrame::TTComPortRootOptionFrame(QWidget *parent)
    : QWidget(parent), ParityList(nullptr, std::string())
{
    setObjectName(QStringLiteral("ComPortRootOptionFrame"));
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RzPageControl1);
    BuildPortsPage();
    BuildSettingsPage();

    // The items are created before LoadEnabledPorts runs, because it addresses them by row port−1.
    for (int port = 1; port <= Settings::ComPortCount; ++port) {
        auto *item = new QListWidgetItem(QStringLiteral("COM%1").arg(port), ComEnabledCheckList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    {
        const QSignalBlocker blocker(ComEnabledCheckList);
        LoadEnabledPorts();
    }
    LoadSearchSettings();

    // Registry and section are filled in before LoadParityModes, which reads the stored modes
    // through them.
    ParityList.Registry = GetMainRegistry();
    ParityList.Section = std::string(Settings::ComPortParityModeListSection);
    {
        const QSignalBlocker blocker(ComPortParityModeCheckList);
        // The list is cleared and refilled in mode order, so row m is mode m.
        ComPortParityModeCheckList->clear();
        for (const char *text : kParityModeTexts) {
            auto *item = new QListWidgetItem(QString::fromUtf8(text), ComPortParityModeCheckList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    LoadParityModes();

    ConnectHandler(RzBitBtn3, &QToolButton::clicked, this, [this] { SelectAllButtonClick(); });
    ConnectHandler(RzBitBtn4, &QToolButton::clicked, this, [this] { DeselectAllButtonClick(); });
    ConnectHandler(ComEnabledCheckList, &QListWidget::itemChanged, this,
                   [this](QListWidgetItem *) { ComEnabledCheckListChange(); });
    // valueChanged fires on every value the box accepts while the user types, so these handlers
    // store as the user types and the editingFinished handlers below check the range once the
    // typing ends.
    ConnectHandler(MinFindAddressEdit, &QSpinBox::valueChanged, this, [this](int) { MinFindAddressEditChange(); });
    ConnectHandler(MaxFindAddressEdit, &QSpinBox::valueChanged, this, [this](int) { MaxFindAddressEditChange(); });
    // Each handler captures its own box, so the finish handler knows which value to restore.
    for (QSpinBox *edit : {MinFindAddressEdit, MaxFindAddressEdit})
        ConnectHandler(edit, &QSpinBox::editingFinished, this, [this, edit] { FindAddressEditFinished(edit); });
    // clicked, unlike toggled, comes only from the user.
    ConnectHandler(FindCicleCheckBox, &QCheckBox::clicked, this, [this](bool) { FindCicleCheckBoxClick(); });
    ConnectHandler(BreakFindOnFirstDeviceCheckBox, &QCheckBox::clicked, this,
                   [this](bool) { BreakFindOnFirstDeviceCheckBoxClick(); });
    ConnectHandler(CicleOperationTimeout, &QSpinBox::valueChanged, this, [this](int) { CicleOperationTimeoutChange(); });
    ConnectHandler(COMReadTimeout, &QSpinBox::valueChanged, this, [this](int) { COMReadTimeoutChange(); });
    ConnectHandler(ComPortParityModeCheckList, &QListWidget::itemChanged, this,
                   [this](QListWidgetItem *) { ComPortParityModeCheckListChange(); });
    ConnectHandler(ParityDefaultButton, &QPushButton::clicked, this, [this] { ParityDefaultButtonClick(); });
}

void TTComPortRootOptionFrame::BuildPortsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("PortsPage"));
    ComEnabledCheckList = new QListWidget(page);
    ComEnabledCheckList->setObjectName(QStringLiteral("ComEnabledCheckList"));
    ComEnabledCheckList->setToolTip(QStringLiteral("Используемые COM Порты"));

    RzBitBtn3 = new QToolButton(page);
    RzBitBtn3->setObjectName(QStringLiteral("RzBitBtn3"));
    RzBitBtn3->setToolTip(QStringLiteral("Выбрать все"));
    RzBitBtn3->setIcon(MdiImageList::Icon(MdiImageList::kCheckAll));
    RzBitBtn4 = new QToolButton(page);
    RzBitBtn4->setObjectName(QStringLiteral("RzBitBtn4"));
    RzBitBtn4->setToolTip(QStringLiteral("Убрать все"));
    RzBitBtn4->setIcon(MdiImageList::Icon(MdiImageList::kUncheckAll));

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(RzBitBtn3);
    buttons->addWidget(RzBitBtn4);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(ComEnabledCheckList);
    layout->addLayout(buttons);
    layout->addStretch(1);
    RzPageControl1->addTab(page, QStringLiteral("Доступные COM"));
}

void TTComPortRootOptionFrame::BuildSettingsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("SettingsPage"));

    FindGroupBox = new QGroupBox(QStringLiteral("Поиск устройств"), page);
    FindGroupBox->setObjectName(QStringLiteral("FindGroupBox"));
    // The first address may go up to 254 and the last up to 255.
    MinFindAddressEdit = MakeNumberEdit("MinFindAddressEdit", 1, 254, FindGroupBox);
    MinFindAddressEdit->setToolTip(QStringLiteral("Минимальный адрес с которого начнется поиск устройства"));
    Edit1 = MakeHexView("Edit1", FindGroupBox);
    MaxFindAddressEdit = MakeNumberEdit("MaxFindAddressEdit", 1, 255, FindGroupBox);
    Edit2 = MakeHexView("Edit2", FindGroupBox);
    FindCicleCheckBox = new QCheckBox(QStringLiteral("Поиск перебором адреса"), FindGroupBox);
    FindCicleCheckBox->setObjectName(QStringLiteral("FindCicleCheckBox"));
    FindCicleCheckBox->setToolTip(QString::fromUtf8(kFindCicleHint));
    // The box is disabled, so the user cannot change it; it only shows the stored value.
    FindCicleCheckBox->setEnabled(false);
    BreakFindOnFirstDeviceCheckBox = new QCheckBox(QStringLiteral("Стоп на первом устройстве"), FindGroupBox);
    BreakFindOnFirstDeviceCheckBox->setObjectName(QStringLiteral("BreakFindOnFirstDeviceCheckBox"));
    BreakFindOnFirstDeviceCheckBox->setToolTip(QStringLiteral("Остановить поиск на первом найденном устройстве"));

    auto *find = new QGridLayout(FindGroupBox);
    find->addWidget(new QLabel(QStringLiteral("Мин адрес"), FindGroupBox), 0, 0);
    find->addWidget(MinFindAddressEdit, 0, 1);
    find->addWidget(new QLabel(QStringLiteral("Мин Hex"), FindGroupBox), 0, 2);
    find->addWidget(Edit1, 0, 3);
    find->addWidget(new QLabel(QStringLiteral("Макс адрес"), FindGroupBox), 1, 0);
    find->addWidget(MaxFindAddressEdit, 1, 1);
    // The "a" of this label is a Latin letter.
    find->addWidget(new QLabel(QStringLiteral("Мaкс Hex"), FindGroupBox), 1, 2);
    find->addWidget(Edit2, 1, 3);
    find->addWidget(FindCicleCheckBox, 2, 0, 1, 4);
    find->addWidget(BreakFindOnFirstDeviceCheckBox, 3, 0, 1, 4);

    TimeoutsGroupBox = new QGroupBox(QStringLiteral("Таймауты"), page);
    TimeoutsGroupBox->setObjectName(QStringLiteral("TimeoutsGroupBox"));
    // The cycle timeout has no upper bound below INT_MAX.
    CicleOperationTimeout = MakeNumberEdit("CicleOperationTimeout", 1, INT_MAX, TimeoutsGroupBox);
    // The hint keeps the program's own spelling.
    CicleOperationTimeout->setToolTip(QStringLiteral("Задержка между циклическими операцями"));
    COMReadTimeout = MakeNumberEdit("COMReadTimeout", 1, 254, TimeoutsGroupBox);
    COMReadTimeout->setToolTip(QString::fromUtf8(kComReadTimeoutHint));
    // Hidden and never put into a layout, but still loaded and still stored when its value
    // changes.
    COMReadTimeout->hide();
    auto *timeouts = new QFormLayout(TimeoutsGroupBox);
    timeouts->addRow(QStringLiteral("Чтение данных(мс)"), CicleOperationTimeout);

    ParityGroupBox = new QGroupBox(QStringLiteral("Режимы Parity"), page);
    ParityGroupBox->setObjectName(QStringLiteral("ParityGroupBox"));
    ComPortParityModeCheckList = new QListWidget(ParityGroupBox);
    ComPortParityModeCheckList->setObjectName(QStringLiteral("ComPortParityModeCheckList"));
    // Selecting rows is separate from checking them; only the check marks are saved.
    ComPortParityModeCheckList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ComPortParityModeCheckList->setToolTip(
        QStringLiteral("Не меняйте если не понимаете что делаете.Влияет на скорость поиска. "));
    ParityDefaultButton = new QPushButton(QStringLiteral("По умолчанию"), ParityGroupBox);
    ParityDefaultButton->setObjectName(QStringLiteral("ParityDefaultButton"));
    auto *parity = new QVBoxLayout(ParityGroupBox);
    parity->addWidget(ComPortParityModeCheckList);
    parity->addWidget(ParityDefaultButton, 0, Qt::AlignLeft);

    auto *layout = new QGridLayout(page);
    layout->addWidget(FindGroupBox, 0, 0);
    layout->addWidget(TimeoutsGroupBox, 1, 0);
    layout->addWidget(ParityGroupBox, 0, 1, 2, 1);
    layout->setRowStretch(2, 1);
    layout->setColumnStretch(2, 1);
    RzPageControl1->addTab(page, QStringLiteral("Настройки"));
}

void TTComPortRootOptionFrame::LoadSearchSettings()
{
    // The blockers keep the setValue calls from writing the settings back while they are loaded.
    const QSignalBlocker minBlocker(MinFindAddressEdit);
    const QSignalBlocker maxBlocker(MaxFindAddressEdit);
    const QSignalBlocker cycleBlocker(CicleOperationTimeout);
    const QSignalBlocker readBlocker(COMReadTimeout);
    MinFindAddressEdit->setValue(GetMinFindComAddress());
    MaxFindAddressEdit->setValue(GetMaxFindComAddress());
    // Taken after setValue, so a stored value that the box clamped counts as committed in its
    // clamped form; these are the values a finished edit that breaks the range falls back to.
    committedMin_ = MinFindAddressEdit->value();
    committedMax_ = MaxFindAddressEdit->value();
    RefreshHexViews();
    FindCicleCheckBox->setChecked(IsFindDeviceByLoopAddress());
    BreakFindOnFirstDeviceCheckBox->setChecked(IsBreakFindOnFirstDevice());
    CicleOperationTimeout->setValue(GetCycleOperationTimeout());
    COMReadTimeout->setValue(GetComReadTimeout());
}

void TTComPortRootOptionFrame::RefreshHexViews()
{
    Edit1->setText(HexText(MinFindAddressEdit->value()));
    Edit2->setText(HexText(MaxFindAddressEdit->value()));
}

void TTComPortRootOptionFrame::LoadEnabledPorts()
{
    // Without the blocker each item set would fire itemChanged and save every port back while the
    // rest are still unloaded.
    const QSignalBlocker blocker(ComEnabledCheckList);
    for (int port = 1; port <= Settings::ComPortCount; ++port)
        SetChecked(ComEnabledCheckList->item(port - 1), IsComPortEnabled(port));
}

void TTComPortRootOptionFrame::SaveEnabledPorts()
{
    // Every port is written, not only the changed one.
    for (int port = 1; port <= Settings::ComPortCount; ++port)
        SetComPortEnabled(port, ComEnabledCheckList->item(port - 1)->checkState() == Qt::Checked);
}

void TTComPortRootOptionFrame::SetAllPortsChecked(bool checked)
{
    // The blocker keeps itemChanged from saving once per row; both callers save once after the
    // loop.
    const QSignalBlocker blocker(ComEnabledCheckList);
    for (int row = 0; row < ComEnabledCheckList->count(); ++row)
        SetChecked(ComEnabledCheckList->item(row), checked);
}

void TTComPortRootOptionFrame::SelectAllButtonClick()
{
    SetAllPortsChecked(true);
    SaveEnabledPorts();
}

void TTComPortRootOptionFrame::DeselectAllButtonClick()
{
    SetAllPortsChecked(false);
    SaveEnabledPorts();
}

void TTComPortRootOptionFrame::ComEnabledCheckListChange()
{
    SaveEnabledPorts();
}

// A range whose first address lies above its last would end the search at
// once: such a value is never stored, and refused with the addresses that
// fit when the user finishes typing it.
void TTComPortRootOptionFrame::MinFindAddressEditChange()
{
    // With min 10 and max 20, typing 25 into min stores 2 after the first key, then refuses 25
    // because it lies above 20; the hex view still shows 0x0019 until the edit is finished.
    if (MinFindAddressEdit->value() <= MaxFindAddressEdit->value())
        Settings::MinFindComAddress.Write(MinFindAddressEdit->value());
    RefreshHexViews();
}

void TTComPortRootOptionFrame::MaxFindAddressEditChange()
{
    if (MaxFindAddressEdit->value() >= MinFindAddressEdit->value())
        Settings::MaxFindComAddress.Write(MaxFindAddressEdit->value());
    RefreshHexViews();
}

void TTComPortRootOptionFrame::FindAddressEditFinished(QSpinBox *edited)
{
    // A range that fits becomes the new fallback for both boxes.
    if (MinFindAddressEdit->value() <= MaxFindAddressEdit->value()) {
        committedMin_ = MinFindAddressEdit->value();
        committedMax_ = MaxFindAddressEdit->value();
        return;
    }
    const bool min = edited == MinFindAddressEdit;
    // The text is built before the value is restored: for the first address it gives the range
    // from that box's minimum to the current last address (1 to 20 when the last is 20), for the
    // last address the range from the current first address to that box's maximum (10 to 255 when
    // the first is 10).
    const std::string refusal = min ? RangeRefusalText(MinFindAddressEdit->minimum(), MaxFindAddressEdit->value())
                                    : RangeRefusalText(MinFindAddressEdit->value(), MaxFindAddressEdit->maximum());
    {
        // Back to the value before the typing (the keystrokes on the way may
        // have stored a part of it) before the box takes the focus away.
        const QSignalBlocker blocker(edited);
        edited->setValue(min ? committedMin_ : committedMax_);
    }
    // Both settings are written, because the keystrokes may have stored a value that the restore
    // has now taken back.
    Settings::MinFindComAddress.Write(MinFindAddressEdit->value());
    Settings::MaxFindComAddress.Write(MaxFindAddressEdit->value());
    RefreshHexViews();
    ShowMessageBox(refusal, kCaptionError);
    // The focus goes back to the box that was refused, so the user corrects that value next.
    edited->setFocus();
}

void TTComPortRootOptionFrame::FindCicleCheckBoxClick()
{
    // Stored as 1 or 0.
    Settings::FindDeviceByLoopAddress.Write(FindCicleCheckBox->isChecked() ? 1 : 0);
}

void TTComPortRootOptionFrame::BreakFindOnFirstDeviceCheckBoxClick()
{
    Settings::BreakFindOnFirstDevice.Write(BreakFindOnFirstDeviceCheckBox->isChecked() ? 1 : 0);
}

void TTComPortRootOptionFrame::CicleOperationTimeoutChange()
{
    // Every accepted value is stored, at least 1.
    Settings::CycleOperationTimeout.Write(CicleOperationTimeout->value());
}

void TTComPortRootOptionFrame::COMReadTimeoutChange()
{
    Settings::ComReadTimeout.Write(COMReadTimeout->value());
}

std::array<bool, 4> TTComPortRootOptionFrame::CheckedParityModes() const
{
    std::array<bool, 4> checked{};
    // Row m is read as mode m.
    for (int mode = 0; mode < ParityModeCount; ++mode)
        checked[static_cast<std::size_t>(mode)] = ComPortParityModeCheckList->item(mode)->checkState() == Qt::Checked;
    return checked;
}

void TTComPortRootOptionFrame::ShowParityModes(const std::array<bool, 4> &checked)
{
    const QSignalBlocker blocker(ComPortParityModeCheckList);
    for (int mode = 0; mode < ParityModeCount; ++mode)
        SetChecked(ComPortParityModeCheckList->item(mode), checked[static_cast<std::size_t>(mode)]);
}

void TTComPortRootOptionFrame::LoadParityModes()
{
    // Each mode that comes back indexes the array directly.
    const std::vector<int> modes = LoadParityModeList(ParityList);
    if (modes.empty()) {
        // Nothing usable stored (only values outside the four modes): the
        // search would try no parity at all, so the list starts over as the
        // default, which the list and the store then both show.
        SetDefaultParityModes();
        return;
    }
    std::array<bool, 4> checked{};
    for (int mode : modes)
        checked[static_cast<std::size_t>(mode)] = true;
    // ShowParityModes blocks the list's signals, so showing the loaded modes does not save them
    // again.
    ShowParityModes(checked);
}

void TTComPortRootOptionFrame::SaveParityModes()
{
    // The array is passed on so that the save can change it, and the list then shows it.
    std::array<bool, 4> checked = CheckedParityModes();
    // Checks mode 0 when nothing is checked; the list shows what was stored.
    SaveParityModeList(ParityList, checked);
    ShowParityModes(checked);
}

void TTComPortRootOptionFrame::SetDefaultParityModes()
{
    // The default is mode 0 alone; the list shows it before the store is reset.
    ShowParityModes({true, false, false, false});
    ResetParityModeList(ParityList);
}

void TTComPortRootOptionFrame::ComPortParityModeCheckListChange()
{
    // Any check change saves the whole list, not just the item that changed.
    SaveParityModes();
}

void TTComPortRootOptionFrame::ParityDefaultButtonClick()
{
    // The button leads to the same reset that an empty stored list gets when it is loaded.
    SetDefaultParityModes();
}
