/*
 * Two tab pages of a modal dialog command a device's telecontrol outputs. TSetTUForm records the
 * device index, shows or hides the 2TU tab, and each page change calls that page's SetDevice,
 * which rebuilds its check boxes and hold-time grid rows from a clone of the device's layer.
 * SendTU validates one hold time per output and writes every output's state and hold in a single
 * request on a fresh clone. Send2TU writes only the radio-selected channel's check-box state.
 * Failures end in a message box whose text LinkFailureWatch completes with what the link reported.
 */
#include "frames/pages/set_tu_form.h"

#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "frames/data/device_clone.h"
#include "frames/pages/layer_commands.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/integer_cell_delegate.h"
#include "frames/widgets/string_grid.h"
#include "shell/exception_boundary.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr const char *kNoTUText = "Устройство ТУ не имеет ";
constexpr const char *kTUFailedText = "Ошибка установки ТУ";
constexpr const char *kHoldOutOfRangeText = "Время удержания ТУ должно быть от 0 до 65535 с";
constexpr const char *kNo2TUCountText = "Не читается количество 2ТУ каналов";
constexpr const char *k2TUFailedText = "Ошибка записи 2ТУ";
constexpr const char *kNoPortText = "Ошибка не могу получить доступ к порту";
// The tab indices follow the order in which the constructor adds the two pages.
constexpr int kTUPage = 0;
constexpr int kTwoTUPage = 1;
// The port lock of a command: 200 attempts of 50 ms.
constexpr std::uint32_t kLockAttempts = 200;
// The device keeps each hold time in one 16-bit register.
constexpr std::uint32_t kLargestHoldSeconds = 65535;

// True only when every character is an ASCII digit; an empty text also gives true, so both callers
// test for emptiness first.
bool IsDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The hold time of a cell: empty counts as 0; none for anything that is
// not a number the device can keep.
std::optional<std::uint32_t> HoldSeconds(const QString &cell)
{
    const QString text = cell.trimmed();
    if (text.isEmpty())
        return 0u;
    // Five digits at most keep toUInt well inside 32 bits; leading zeros count towards the limit,
    // so "000001" is refused.
    if (!IsDigits(text) || text.size() > 5)
        return std::nullopt;
    const std::uint32_t value = text.toUInt();
    // Example: "70000" passes the five-digit test but exceeds 65535 and yields none, while "65535"
    // is kept.
    if (value > kLargestHoldSeconds)
        return std::nullopt;
    return value;
}

// Output boxes side by side in one row of the TU page.
constexpr int kBoxesPerRow = 4;

// The grid of hold times: a name column and an editable time column.
TStringGrid *HoldTimeGrid(QWidget *parent)
{
    auto *grid = new TStringGrid(parent);
    grid->setObjectName(QStringLiteral("TUDelayGrid"));
    grid->SetColCount(2);
    // Row 0 and column 0 hold the headings; each page's SetDevice later sets the row count to one
    // row per output or channel plus this heading row.
    grid->SetRowCount(2);
    grid->SetFixedRows(1);
    grid->SetFixedCols(1);
    grid->SetCell(0, 0, "№        ");
    grid->SetCell(1, 0, "Время удержания(сек.) ");
    // The time column as wide as its heading, with the cell's margins.
    constexpr int kCellMargins = 16;
    grid->SetColWidth(1, grid->fontMetrics().horizontalAdvance(grid->CellText(1, 0).trimmed()) + kCellMargins);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    // The column's delegate gets the same 0 to kLargestHoldSeconds bounds that HoldSeconds checks
    // again when a command is sent.
    grid->setItemDelegateForColumn(1, new IntegerCellDelegate(0, kLargestHoldSeconds, grid));
    return grid;
}

} // namespace

// ---- The "ТУ" page ----

TSetTUFrame::TSetTUFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetTUFrame1"));
    auto *layout = new QVBoxLayout(this);
    TU1CheckGroup = new QGroupBox(this);
    TU1CheckGroup->setObjectName(QStringLiteral("TU1CheckGroup"));
    // The outputs' boxes stand in rows, so the hold-time table below keeps
    // the room to show its rows in the window's fixed height.
    new QGridLayout(TU1CheckGroup);
    layout->addWidget(TU1CheckGroup);

    TUDelayGrid = HoldTimeGrid(this);
    // Stretch factor 1 gives the grid all the height the boxes above and the button below leave
    // free.
    layout->addWidget(TUDelayGrid, 1);

    SetTUButton = new QPushButton(QStringLiteral("Установить TU"), this);
    SetTUButton->setObjectName(QStringLiteral("SetTUButton"));
    SetTUButton->setEnabled(false); // no output until a device's are shown
    layout->addWidget(SetTUButton);

    ConnectHandler(SetTUButton, &QPushButton::clicked, this, [this] { SendTU(); });
    ConnectHandler(TUDelayGrid, &QTableWidget::itemChanged, this,
                   [this](QTableWidgetItem *item) { TUDelayGridSetEditText(item); });
}

bool TSetTUFrame::SetDevice(int deviceIndex)
{
    DeviceIndex = deviceIndex;
    // A missing device, or a layer that cannot command outputs, gives a count of 0; the clone is
    // released when this method returns.
    const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(deviceIndex);
    const int count = clone && CanCommandTUOutputs(*clone->GetApplicationLayer())
                          ? clone->GetApplicationLayer()->GetTUCount()
                          : 0;
    // The previous device's boxes are deleted outright and the list emptied, so the boxes built
    // below start again at index 0.
    for (QCheckBox *box : TUCheckBoxes)
        delete box;
    TUCheckBoxes.clear();
    // A negative count from the layer is treated as none.
    TUCount = count > 0 ? count : 0;
    // Only the device's own outputs are offered: none, nothing to press.
    SetTUButton->setEnabled(TUCount > 0);
    // The hold times typed earlier stay in column 1.
    TUDelayGrid->SetRowCount(TUCount + 1);
    if (TUCount == 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("TУ%1").arg(i + 1);
        auto *box = new QCheckBox(name, TU1CheckGroup);
        box->setObjectName(QStringLiteral("TUCheckBox%1").arg(i + 1));
        // With kBoxesPerRow 4, output 6 (i = 5) goes to row 1, column 1 of the group's grid, and
        // its name to column 0 of table row 6. The cast relies on the constructor having installed
        // a QGridLayout on the group.
        static_cast<QGridLayout *>(TU1CheckGroup->layout())->addWidget(box, i / kBoxesPerRow, i % kBoxesPerRow);
        TUCheckBoxes.push_back(box);
        TUDelayGrid->SetCellText(0, i + 1, name);
    }
    return true;
}

void TSetTUFrame::TUDelayGridSetEditText(QTableWidgetItem *item)
{
    // Only edits in the hold-time column are handled; the heading row and the name column are left
    // alone.
    if (!item || item->column() != 1 || item->row() < 1)
        return;
    const QString text = item->text().trimmed();
    // Clearing the text fires itemChanged again; that second call finds an empty text and changes
    // nothing, which ends the recursion. A cell of spaces only is emptied too, while digits with
    // surrounding spaces stay as typed and are trimmed later by HoldSeconds.
    if (text.isEmpty() || !IsDigits(text))
        if (!item->text().isEmpty())
            item->setText(QString());
}

bool TSetTUFrame::SendTU()
{
    std::vector<std::uint8_t> states;
    std::vector<std::uint32_t> holds;
    // Every cell is checked before anything is sent: the first bad hold time refuses the whole
    // command. states[i] and holds[i] both belong to output i.
    for (int i = 0; i < TUCount; ++i) {
        const std::optional<std::uint32_t> hold = HoldSeconds(TUDelayGrid->CellText(1, i + 1));
        if (!hold) {
            ShowMessageBox(kHoldOutOfRangeText, kCaptionError);
            return false;
        }
        states.push_back(TUCheckBoxes[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0);
        holds.push_back(*hold);
    }
    // With no outputs no clone is made, so the button's command ends in the failure message.
    const std::unique_ptr<zvkTDevice> clone = TUCount > 0 ? CloneDeviceWithLayer(DeviceIndex) : nullptr;
    if (!clone) {
        ShowMessageBox(kTUFailedText, kCaptionError);
        return false;
    }
    zvkTApplicationLayer &layer = *clone->GetApplicationLayer();
    const LinkFailureWatch watch(layer);
    // Without the lock the command still goes: each request then takes
    // the connection's lock by itself.
    const bool locked = layer.LockPort(kLockAttempts);
    bool sent = false;
    // Any exception from the write counts as a failed send, so the port is still unlocked below.
    try {
        sent = layer.WriteTUOutputs(states, holds);
    } catch (...) {
        sent = false;
    }
    // The port is released only when this call took it.
    if (locked)
        layer.UnlockPort();
    if (!sent)
        ShowMessageBox(watch.Told(kTUFailedText), kCaptionError);
    return sent;
}

// ---- The "2TU" page ----

TSet2TUFrame::TSet2TUFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Set2TUFrame1"));
    auto *layout = new QVBoxLayout(this);
    auto *channels = new QHBoxLayout;
    TwoTU1CheckGroup = new QGroupBox(this);
    TwoTU1CheckGroup->setObjectName(QStringLiteral("TwoTU1CheckGroup"));
    new QVBoxLayout(TwoTU1CheckGroup);
    channels->addWidget(TwoTU1CheckGroup);
    TwoTUSelectRadioGroup = new QGroupBox(this);
    TwoTUSelectRadioGroup->setObjectName(QStringLiteral("TwoTUSelectRadioGroup"));
    TwoTUSelectRadioGroup->setToolTip(QStringLiteral("Выбор 2TU.Только  одно 2TU из группы можно устанавить"));
    new QVBoxLayout(TwoTUSelectRadioGroup);
    TwoTUSelect = new QButtonGroup(this);
    channels->addWidget(TwoTUSelectRadioGroup);
    layout->addLayout(channels);

    TUDelayGrid = HoldTimeGrid(this);
    layout->addWidget(TUDelayGrid);

    Set2TUButton = new QPushButton(QStringLiteral("Установить 2TУ"), this);
    Set2TUButton->setObjectName(QStringLiteral("Set2TUButton"));
    Set2TUButton->setEnabled(false); // no channel until a device's are shown
    layout->addWidget(Set2TUButton);

    ConnectHandler(Set2TUButton, &QPushButton::clicked, this, [this] { Send2TU(); });
}

void TSet2TUFrame::ClearChannels()
{
    for (QCheckBox *box : TwoTUCheckBoxes)
        delete box;
    TwoTUCheckBoxes.clear();
    for (QRadioButton *item : TwoTURadioButtons)
        delete item;
    TwoTURadioButtons.clear();
    TwoTUCount = 0;
    Set2TUButton->setEnabled(false);
}

bool TSet2TUFrame::SetDevice(int deviceIndex)
{
    DeviceIndex = deviceIndex;
    const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(deviceIndex);
    std::uint32_t count = 0;
    bool answered = false;
    // The watch is set up even without a clone, with a null layer.
    const LinkFailureWatch watch(clone ? clone->GetApplicationLayer() : nullptr);
    if (clone) {
        try {
            answered = clone->GetApplicationLayer()->Get2TUCount(count);
        } catch (...) {
            answered = false;
        }
    }
    if (!answered) {
        // The channels of a device shown earlier are not offered for this one.
        ClearChannels();
        TUDelayGrid->SetRowCount(1);
        ShowMessageBox(watch.Told(kNo2TUCountText), kCaptionError);
        return false;
    }
    // The count is capped at 0x7FFF before the cast to int, so a huge unsigned answer cannot turn
    // negative; Build2TURows then rejects anything above the layer's maximum.
    Build2TURows(static_cast<int>(std::min<std::uint32_t>(count, 0x7FFF)));
    return true;
}

void TSet2TUFrame::Build2TURows(int count)
{
    // Channels are cleared first, so a rejected count leaves no stale channel and the button
    // disabled.
    ClearChannels();
    const std::unique_ptr<zvkTDevice> clone = count > 0 ? CloneDeviceWithLayer(DeviceIndex) : nullptr;
    if (!clone || count > clone->GetApplicationLayer()->GetMax2TUCount()) {
        TUDelayGrid->SetRowCount(1);
        return;
    }
    TwoTUCount = count;
    // The hold times typed earlier stay in column 1.
    TUDelayGrid->SetRowCount(count + 1);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("2TУ%1").arg(i + 1);
        auto *box = new QCheckBox(name, TwoTU1CheckGroup);
        box->setObjectName(QStringLiteral("TwoTUCheckBox%1").arg(i + 1));
        TwoTU1CheckGroup->layout()->addWidget(box);
        TwoTUCheckBoxes.push_back(box);
        auto *item = new QRadioButton(QString::number(i), TwoTUSelectRadioGroup);
        item->setObjectName(QStringLiteral("TwoTUSelectItem%1").arg(i));
        TwoTUSelectRadioGroup->layout()->addWidget(item);
        // The radio button's id is the channel index, which Send2TU reads back through checkedId.
        TwoTUSelect->addButton(item, i);
        TwoTURadioButtons.push_back(item);
        TUDelayGrid->SetCellText(0, i + 1, name);
    }
    // Count is at least 1 here, so front() exists; the first channel starts selected.
    TwoTURadioButtons.front()->setChecked(true);
    Set2TUButton->setEnabled(true);
}

bool TSet2TUFrame::Send2TU()
{
    // checkedId gives -1 when no radio button is checked, which the range test below rejects.
    const int channel = TwoTUSelect->checkedId();
    // The hold time has no place in the two-position command, which the
    // device times with its own switching delay; a cell that is not a
    // number still refuses the command, so a typing slip is not ignored.
    const bool valid = channel >= 0 && channel < TwoTUCount &&
                       HoldSeconds(TUDelayGrid->CellText(1, channel + 1)).has_value();
    const std::unique_ptr<zvkTDevice> clone = valid ? CloneDeviceWithLayer(DeviceIndex) : nullptr;
    if (!clone) {
        ShowMessageBox(k2TUFailedText, kCaptionError);
        return false;
    }
    zvkTApplicationLayer &layer = *clone->GetApplicationLayer();
    // Unlike SendTU, a port lock that cannot be taken refuses the command.
    if (!layer.LockPort(kLockAttempts)) {
        ShowMessageBox(kNoPortText, kCaptionError);
        return false;
    }
    // The watch starts once the lock is held, so only the write's own failure is reported.
    const LinkFailureWatch watch(layer);
    const int state = TwoTUCheckBoxes[static_cast<std::size_t>(channel)]->isChecked() ? 1 : 0;
    bool sent = false;
    try {
        sent = layer.Write2TU(channel, state);
    } catch (...) {
        sent = false;
    }
    // The lock was taken above, so it is always released here.
    layer.UnlockPort();
    if (!sent)
        ShowMessageBox(watch.Told(k2TUFailedText), kCaptionError);
    return sent;
}

// ---- The window ----

TSetTUForm::TSetTUForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SetTUForm"));
    setWindowTitle(QStringLiteral("Установка  ТУ"));
    setFixedSize(342, 285);
    auto *layout = new QVBoxLayout(this);
    RzPageControl1 = new QTabWidget(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    TUTabSheet = new QWidget(RzPageControl1);
    TUTabSheet->setObjectName(QStringLiteral("TUTabSheet"));
    auto *pageLayout = new QVBoxLayout(TUTabSheet);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    SetTUFrame1 = new TSetTUFrame(TUTabSheet);
    pageLayout->addWidget(SetTUFrame1);
    RzPageControl1->addTab(TUTabSheet, QStringLiteral("ТУ"));
    TwoTUTabSheet = new QWidget(RzPageControl1);
    TwoTUTabSheet->setObjectName(QStringLiteral("TwoTUTabSheet"));
    auto *twoPageLayout = new QVBoxLayout(TwoTUTabSheet);
    twoPageLayout->setContentsMargins(0, 0, 0, 0);
    Set2TUFrame1 = new TSet2TUFrame(TwoTUTabSheet);
    twoPageLayout->addWidget(Set2TUFrame1);
    RzPageControl1->addTab(TwoTUTabSheet, QStringLiteral("2TU"));
    // The 2TU tab stays hidden until ShowForDevice finds two-position telecontrol.
    RzPageControl1->setTabVisible(kTwoTUPage, false);
    layout->addWidget(RzPageControl1);

    // Each page brought forward is refilled for the window's current device.
    ConnectHandler(RzPageControl1, &QTabWidget::currentChanged, this,
                   [this](int page) { RzPageControl1Change(page); });
}

void TSetTUForm::ShowForDevice(int deviceIndex)
{
    DeviceIndex = deviceIndex;
    bool twoPosition = false;
    // A two-position channel drives a pair of the device's TU outputs: a
    // device without outputs has no channel to offer either.
    if (const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(deviceIndex))
        twoPosition = clone->GetApplicationLayer()->Supports2TU() && CanCommandTUOutputs(*clone->GetApplicationLayer());
    {
        // Every opening starts on the "ТУ" page, filled once below.
        const QSignalBlocker blocker(RzPageControl1);
        RzPageControl1->setTabVisible(kTwoTUPage, twoPosition);
        RzPageControl1->setCurrentWidget(TUTabSheet);
    }
    // Called directly because the blocker suppressed currentChanged, and selecting a tab that is
    // already current emits nothing.
    RzPageControl1Change(kTUPage);
    RunModal();
}

void TSetTUForm::RzPageControl1Change(int page)
{
    if (page == kTUPage) {
        // A device without TU outputs is reported each time the ТУ page is filled.
        if (!SetTUFrame1->SetDevice(DeviceIndex))
            ShowMessageBox(kNoTUText, kCaptionError);
    } else if (page == kTwoTUPage) {
        // The result is not used, since SetDevice has already told the user when the count could
        // not be read.
        Set2TUFrame1->SetDevice(DeviceIndex);
    }
}

void TSetTUForm::RunModal()
{
    // exec runs a local event loop and returns only once the dialog is closed.
    exec();
}

namespace {
// Read and written only through the two functions below; nothing in this code creates or deletes
// the window.
TSetTUForm *g_setTUForm = nullptr;
}

TSetTUForm *GlobalSetTUForm()
{
    return g_setTUForm;
}

void SetGlobalSetTUForm(TSetTUForm *form)
{
    g_setTUForm = form;
}
