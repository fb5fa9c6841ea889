/*
 * Lets the user choose which telecontrol outputs of a device to switch on and give each a hold
 * time, then sends all of them in one WriteTUOutputs call. In SetDevice, TSetTUFrame builds one
 * checkbox and one grid row per output of a cloned device. SendTU validates the grid and sends the
 * command on a fresh clone inside that clone's port lock. TSetTUForm wraps the frame in a one-tab
 * dialog, and ShowForDevice sets the DeviceIndex and TUCount that SendTU relies on. One form can
 * be registered as the global instance.
 */
#include "frames/set_tu_form.h"

#include "common/ui_services.h"
#include "devices/application_layer.h"
#include "devices/device.h"
#include "frames/device_clone.h"
#include "frames/layer_commands.h"
#include "frames/string_grid.h"
#include "shell/exception_boundary.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>

namespace {

// Shown when the chosen device has no TU outputs; the window opens all the same.
constexpr const char *kNoTUText = "Устройство ТУ не имеет ";
constexpr const char *kTUFailedText = "Ошибка установки ТУ";
constexpr const char *kHoldOutOfRangeText = "Время удержания ТУ должно быть от 0 до 65535 с";
// The port lock of a command: 200 attempts of 50 ms.
constexpr std::uint32_t kLockAttempts = 200;
// The device keeps each hold time in one 16-bit register.
constexpr std::uint32_t kLargestHoldSeconds = 65535;

// An empty string counts as digits, so callers test for emptiness first.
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
    // The length test runs before toUInt, so a long run of digits is refused without being
    // converted. For example, "70000" passes it but fails the range check below, "65535" gives
    // 65535 and "007" gives 7.
    if (!IsDigits(text) || text.size() > 5)
        return std::nullopt;
    const std::uint32_t value = text.toUInt();
    if (value > kLargestHoldSeconds)
        return std::nullopt;
    return value;
}

} // namespace

// ---- The "ТУ" page ----

TSetTUFrame::TSetTUFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetTUFrame1"));
    auto *layout = new QVBoxLayout(this);
    TU1CheckGroup = new QGroupBox(this);
    TU1CheckGroup->setObjectName(QStringLiteral("TU1CheckGroup"));
    new QVBoxLayout(TU1CheckGroup);
    layout->addWidget(TU1CheckGroup);

    // Outputs are laid out as rows. Column 0 holds the output names, column 1 the hold times, and
    // row 0 the headings; the grid takes (column, row) arguments.
    TUDelayGrid = new TStringGrid(this);
    TUDelayGrid->setObjectName(QStringLiteral("TUDelayGrid"));
    TUDelayGrid->SetColCount(2);
    TUDelayGrid->SetRowCount(2);
    TUDelayGrid->SetFixedRows(1);
    TUDelayGrid->SetFixedCols(1);
    TUDelayGrid->SetCell(0, 0, "№        ");
    TUDelayGrid->SetCell(1, 0, "Время удержания(сек.) ");
    // A key press starts editing at once, and each change is passed to TUDelayGridSetEditText.
    TUDelayGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    layout->addWidget(TUDelayGrid);

    SetTUButton = new QPushButton(QStringLiteral("Установить TU"), this);
    SetTUButton->setObjectName(QStringLiteral("SetTUButton"));
    layout->addWidget(SetTUButton);

    ConnectHandler(SetTUButton, &QPushButton::clicked, this, [this] { SendTU(); });
    ConnectHandler(TUDelayGrid, &QTableWidget::itemChanged, this,
                   [this](QTableWidgetItem *item) { TUDelayGridSetEditText(item); });
}

bool TSetTUFrame::SetDevice(int deviceIndex)
{
    DeviceIndex = deviceIndex;
    // The clone is deleted when this function returns; only its output count is kept.
    const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(deviceIndex);
    // A device whose layer cannot command TU outputs counts as having zero outputs.
    const int count = clone && CanCommandTUOutputs(*clone->GetApplicationLayer())
                          ? clone->GetApplicationLayer()->GetTUCount()
                          : 0;
    // The old checkboxes are deleted before the new count is tested, so a device without outputs
    // leaves the group empty.
    for (QCheckBox *box : TUCheckBoxes)
        delete box;
    TUCheckBoxes.clear();
    TUCount = count > 0 ? count : 0;
    if (TUCount == 0)
        return false;
    // The hold times typed earlier stay in column 1.
    TUDelayGrid->SetRowCount(count + 1);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("TУ%1").arg(i + 1);
        auto *box = new QCheckBox(name, TU1CheckGroup);
        box->setObjectName(QStringLiteral("TUCheckBox%1").arg(i + 1));
        TU1CheckGroup->layout()->addWidget(box);
        TUCheckBoxes.push_back(box);
        // Row i+1 of column 0 names the output in the same "TУn" form as its checkbox.
        TUDelayGrid->SetCellText(0, i + 1, name);
    }
    return true;
}

void TSetTUFrame::TUDelayGridSetEditText(QTableWidgetItem *item)
{
    // Only hold-time cells are checked; the heading row and the name column are left as they are.
    if (!item || item->column() != 1 || item->row() < 1)
        return;
    const QString text = item->text().trimmed();
    // A cell holding only spaces, or any non-digit, is cleared. The inner test stops setText on a
    // cell that is already empty: setText raises itemChanged again and this handler would run once
    // more.
    if (text.isEmpty() || !IsDigits(text))
        if (!item->text().isEmpty())
            item->setText(QString());
}

bool TSetTUFrame::SendTU()
{
    std::vector<std::uint8_t> states;
    std::vector<std::uint32_t> holds;
    for (int i = 0; i < TUCount; ++i) {
        // Every cell is checked before anything is sent, so one bad hold time refuses the whole
        // command. states and holds end up the same length, one entry per output in order.
        const std::optional<std::uint32_t> hold = HoldSeconds(TUDelayGrid->CellText(1, i + 1));
        if (!hold) {
            ShowMessageBox(kHoldOutOfRangeText, kCaptionError);
            return false;
        }
        // A checked box sends 1 and an unchecked one sends 0.
        states.push_back(TUCheckBoxes[static_cast<std::size_t>(i)]->isChecked() ? 1 : 0);
        holds.push_back(*hold);
    }
    // Each command uses a fresh clone. With no outputs nothing is sent and the failure message is
    // shown.
    const std::unique_ptr<zvkTDevice> clone = TUCount > 0 ? CloneDeviceWithLayer(DeviceIndex) : nullptr;
    bool sent = false;
    if (clone) {
        zvkTApplicationLayer &layer = *clone->GetApplicationLayer();
        // Without the lock the command still goes: each request then takes
        // the connection's lock by itself.
        const bool locked = layer.LockPort(kLockAttempts);
        try {
            sent = layer.WriteTUOutputs(states, holds);
        } catch (...) {
            sent = false;
        }
        // Only a lock that was actually taken is released.
        if (locked)
            layer.UnlockPort();
    }
    if (!sent)
        ShowMessageBox(kTUFailedText, kCaptionError);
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
    layout->addWidget(RzPageControl1);
}

void TSetTUForm::ShowForDevice(int deviceIndex)
{
    DeviceIndex = deviceIndex;
    // Every opening fills the page for the device it was opened for.
    if (!SetTUFrame1->SetDevice(deviceIndex))
        ShowMessageBox(kNoTUText, kCaptionError);
    // The single tab is made current before the modal loop starts.
    RzPageControl1->setCurrentWidget(TUTabSheet);
    RunModal();
}

void TSetTUForm::RunModal()
{
    // exec runs a local event loop and returns when the dialog closes. Because RunModal is
    // virtual, it can be overridden without changing ShowForDevice.
    exec();
}

namespace {
// Not owned; null until SetGlobalSetTUForm stores a form.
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
