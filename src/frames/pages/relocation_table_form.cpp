/*
 * Runs the relocation table dialog: PrepareForCurrentDevice sizes the grid from the current
 * device's layer, and each command then works between the grid's second column and a device copy
 * or a file. GridToValues and ValuesToGrid are the only converters, so a write, a save and the
 * read-back check all see the same numbers, and a read or load overwrites only as many rows as the
 * table has. The four exchange and file commands are disabled around each device exchange; Clear
 * and Fill only rewrite the cells. One form pointer is kept for the program through the getter and
 * setter at the end.
 */
#include "frames/pages/relocation_table_form.h"

#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "frames/data/device_clone.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/integer_cell_delegate.h"
#include "frames/widgets/named_widgets.h"
#include "frames/widgets/string_grid.h"
#include "platform/file_bytes.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/shell_dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char *kDefaultFileName = "RelocatedTable.s";
constexpr const char *kReadFailedText = "Ошибка чтения";
constexpr const char *kWriteFailedText = "Ошибка записи";
constexpr const char *kMismatchText = "Ошибка несовпадение данных чтения и записи";
constexpr const char *kOutOfMapText =
    "Запись не может быть выполнена, так как заданный адрес регистра не попадает в диапазон "
    "мапирования(смотрите документацию).";
constexpr const char *kFileNotWrittenText = "Файл не записан: ";
constexpr const char *kFileNotReadText = "Файл не прочитан: ";
constexpr const char *kFileTooShortText = "В файле нет всей таблицы: ";
// A device's refusal with Modbus exception code 3 (value out of range).
constexpr int kIllegalValueError = 4003;

// Typing is limited to three digits, a fourth refused with the range said;
// longer values that came from the device or a file are kept as they are
// until the user edits the cell.
constexpr std::int64_t kLargestTypedValue = 999;

// The window's size, wider where the buttons' captions need it.
constexpr int kWidth = 240;
constexpr int kHeight = 490;

} // namespace

TRelocationTableForm::TRelocationTableForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RelocationTableForm"));
    setWindowTitle(QStringLiteral("Таблица перемещения"));
    // The size is fixed; the constructor widens it further down only if the button grid needs more
    // than kWidth.
    setFixedSize(kWidth, kHeight);

    auto *layout = new QVBoxLayout(this);
    DataGrid = new TStringGrid(this);
    DataGrid->setObjectName(QStringLiteral("DataGrid"));
    DataGrid->setToolTip(QStringLiteral(
        "Это таблица мапирования регистров  которые будут читаться из области перемапирования(как правило по адресу "
        "0) .Не все значения  могут быть записаны  ограничение пространство регистров  которое уникально у разных "
        "устройств см. документацию"));
    // Two columns and two rows with the first of each fixed: column 0 holds entry numbers, column
    // 1 the register addresses, and row 0 the headers; SetCell takes the column first.
    DataGrid->SetColCount(2);
    DataGrid->SetRowCount(2);
    DataGrid->SetFixedRows(1);
    DataGrid->SetFixedCols(1);
    DataGrid->SetCell(0, 0, "№");
    DataGrid->SetCell(1, 0, "Адрес");
    DataGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    // Only the address column gets the integer delegate, with typed values limited to 0 through
    // kLargestTypedValue.
    DataGrid->setItemDelegateForColumn(1, new IntegerCellDelegate(0, kLargestTypedValue, DataGrid));
    layout->addWidget(DataGrid);

    auto *buttons = new QGridLayout;
    ReadButton = NamedButton(this, "ReadButton", "Читать");
    SetButton = NamedButton(this, "SetButton", "Писать");
    LoadButton = NamedButton(this, "LoadButton", "Загрузить файл");
    SaveButton = NamedButton(this, "SaveButton", "Сохранить в файл");
    ClearButton = NamedButton(this, "ClearButton", "Очистить");
    FillButton = NamedButton(this, "FillButton", "Заполнить по умолчанию");
    FillButton->setToolTip(QStringLiteral("Заполнить значением по умолчанию"));
    buttons->addWidget(ReadButton, 0, 0);
    buttons->addWidget(SetButton, 0, 1);
    buttons->addWidget(LoadButton, 1, 0);
    buttons->addWidget(SaveButton, 1, 1);
    buttons->addWidget(ClearButton, 2, 0);
    buttons->addWidget(FillButton, 2, 1);
    layout->addLayout(buttons);
    // As wide as the buttons need in the font in use.
    const QMargins margins = layout->contentsMargins();
    // For example, buttons whose size hint is 260 pixels wide, with 9-pixel margins, need 278, so
    // the window becomes 278 by kHeight; at 220 it stays kWidth.
    const int needed = buttons->sizeHint().width() + margins.left() + margins.right();
    if (needed > kWidth)
        setFixedSize(needed, kHeight);

    ConnectHandler(ReadButton, &QPushButton::clicked, this, [this] { ReadButtonClick(); });
    ConnectHandler(SetButton, &QPushButton::clicked, this, [this] { SetButtonClick(); });
    ConnectHandler(LoadButton, &QPushButton::clicked, this, [this] { LoadButtonClick(); });
    ConnectHandler(SaveButton, &QPushButton::clicked, this, [this] { SaveButtonClick(); });
    ConnectHandler(ClearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
    ConnectHandler(FillButton, &QPushButton::clicked, this, [this] { FillButtonClick(); });
}

TRelocationTableForm::~TRelocationTableForm() = default;

bool TRelocationTableForm::PrepareForCurrentDevice()
{
    // A copy of the current device is made only to read the table's geometry from its layer; it is
    // deleted on return.
    const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(CurrentDevice);
    if (!clone)
        return false;
    zvkTApplicationLayer &layer = *clone->GetApplicationLayer();
    // A negative size from the layer becomes 0, giving a grid with only its header row and
    // commands that act on no entries.
    EntryCount = std::max(layer.GetRelocationTableSize(), 0);
    StartRegister = layer.GetRelocationTableStart();
    DefaultEntry = layer.GetRelocationDefaultEntry();
    // Column 1 keeps its texts from the last use.
    DataGrid->SetRowCount(EntryCount + 1);
    for (int i = 0; i < EntryCount; ++i)
        DataGrid->SetCell(0, i + 1, std::to_string(i));
    return true;
}

void TRelocationTableForm::ShowForCurrentDevice()
{
    if (PrepareForCurrentDevice())
        RunModal();
}

void TRelocationTableForm::RunModal()
{
    exec();
}

std::vector<std::uint16_t> TRelocationTableForm::GridToValues() const
{
    // Blank or non-numeric cells get the register just past the table: with StartRegister 100 and
    // 16 entries each such cell becomes 116. The cast keeps the low 16 bits of that sum.
    const auto pastTheTable = static_cast<std::uint16_t>(StartRegister + EntryCount);
    std::vector<std::uint16_t> values(static_cast<std::size_t>(EntryCount), pastTheTable);
    for (int i = 0; i < EntryCount; ++i) {
        const QString text = DataGrid->CellText(1, i + 1).trimmed();
        const bool digits =
            !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!digits)
            continue;
        // Kept to the register's 16 bits, however many digits were loaded.
        std::uint32_t number = 0;
        for (const QChar c : text)
            number = (number * 10 + static_cast<std::uint32_t>(c.unicode() - u'0')) & 0xFFFFu;
        values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(number);
    }
    return values;
}

void TRelocationTableForm::ValuesToGrid(const std::vector<std::uint16_t> &values)
{
    // A shorter vector leaves the later rows' texts as they were; a longer one has its tail
    // ignored.
    const int count = std::min(EntryCount, static_cast<int>(values.size()));
    for (int i = 0; i < count; ++i)
        DataGrid->SetCell(1, i + 1, std::to_string(values[static_cast<std::size_t>(i)]));
}

void TRelocationTableForm::EnableCommands(bool flag)
{
    for (QPushButton *button : {SetButton, SaveButton, LoadButton, ReadButton})
        button->setEnabled(flag);
    // repaint draws the disabled buttons at once, before the exchange that follows runs on this
    // thread.
    repaint();
}

void TRelocationTableForm::SetButtonClick()
{
    EnableCommands(false);
    // The values are taken from the grid once, and the same vector is written and then compared
    // with the read-back.
    const std::vector<std::uint16_t> values = GridToValues();
    if (const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(CurrentDevice)) {
        zvkTApplicationLayer &layer = *clone->GetApplicationLayer();
        const LinkFailureWatch watch(layer);
        // A successful write is confirmed by reading the whole table back; any difference in size
        // or value shows the mismatch message.
        if (layer.WriteRelocationTable(values)) {
            std::vector<std::uint16_t> back;
            if (!layer.ReadRelocationTable(back))
                ShowMessageBox(watch.Told(kReadFailedText), kCaptionError);
            else if (back != values)
                ShowMessageBox(kMismatchText, kCaptionError);
        } else {
            const zvkTProtocol *protocol = layer.GetProtocol();
            // A refusal with exception code 3 is told as an address outside the mapping, with the
            // write-failure text as caption; other failures get the link's error through the
            // watch.
            if (protocol && protocol->LastErrorCode() == kIllegalValueError)
                ShowMessageBox(kOutOfMapText, kWriteFailedText);
            else
                ShowMessageBox(watch.Told(kWriteFailedText), kCaptionError);
        }
    } else {
        // Without a current device there is nothing to copy, and the plain write-failure text is
        // shown.
        ShowMessageBox(kWriteFailedText, kCaptionError);
    }
    EnableCommands(true);
}

void TRelocationTableForm::ReadButtonClick()
{
    EnableCommands(false);
    std::vector<std::uint16_t> values;
    const std::unique_ptr<zvkTDevice> clone = CloneDeviceWithLayer(CurrentDevice);
    if (!clone) {
        ShowMessageBox(kReadFailedText, kCaptionError);
    } else {
        const LinkFailureWatch watch(*clone->GetApplicationLayer());
        // The grid changes only on a successful read; a failure leaves every cell as it was.
        if (clone->GetApplicationLayer()->ReadRelocationTable(values))
            ValuesToGrid(values);
        else
            ShowMessageBox(watch.Told(kReadFailedText), kCaptionError);
    }
    EnableCommands(true);
}

std::string TRelocationTableForm::DefaultFilePath()
{
    // The default file sits beside the executable, under kDefaultFileName.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kDefaultFileName)).toStdString();
}

std::string TRelocationTableForm::ChosenFile(bool forSaving)
{
    const std::optional<std::string> chosen =
        forSaving ? AskSaveFileName("Сохранить в файл", "", "") : AskOpenFileName("Загрузить файл", "");
    if (!chosen)
        return {};
    // A cancelled dialog gives an empty path, which each caller treats as nothing to do; a dialog
    // that returned an empty name falls back to the default file.
    return chosen->empty() ? DefaultFilePath() : *chosen;
}

void TRelocationTableForm::SaveButtonClick()
{
    const std::string path = ChosenFile(true);
    if (path.empty())
        return;
    const std::vector<std::uint16_t> values = GridToValues();
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t value : values) {
        // Each value is stored low byte first: 300 (0x012C) becomes bytes 0x2C, 0x01, so N entries
        // make a 2N-byte file.
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    // A new file renamed over the old one: a longer old table leaves no
    // tail behind, and a failed write leaves the old file whole.
    const platform::FileSaveResult saved = platform::ReplaceFileBytes(path, bytes);
    if (!saved)
        ShowMessageBox(kFileNotWrittenText + path + " (" + saved.Failure + ")", kCaptionError);
}

void TRelocationTableForm::LoadButtonClick()
{
    const std::string path = ChosenFile(false);
    if (path.empty())
        return;
    // The table's own size is the bound: a special file is refused at once
    // and a longer file is not a table this form wrote.
    const std::size_t needed = 2 * static_cast<std::size_t>(EntryCount);
    std::vector<std::uint8_t> bytes;
    const platform::FileReadStatus status = platform::ReadFileBytes(path, needed, bytes);
    if (status != platform::FileReadStatus::Read) {
        ShowMessageBox(kFileNotReadText + path + " (" + platform::FileReadStatusText(status, needed) + ")",
                       kCaptionError);
        return;
    }
    if (bytes.size() != needed) {
        // Only a whole table is shown: entries past a short file's end were never read.
        ShowMessageBox(kFileTooShortText + path, kCaptionError);
        return;
    }
    std::vector<std::uint16_t> values(static_cast<std::size_t>(EntryCount));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    ValuesToGrid(values);
}

void TRelocationTableForm::ClearButtonClick()
{
    // Clearing leaves every cell blank, which GridToValues later turns into the register past the
    // table.
    for (int i = 0; i < EntryCount; ++i)
        DataGrid->SetCell(1, i + 1, "");
}

void TRelocationTableForm::FillButtonClick()
{
    // Every entry gets the layer's default from the last preparation, or 513 before any
    // preparation.
    for (int i = 0; i < EntryCount; ++i)
        DataGrid->SetCell(1, i + 1, std::to_string(DefaultEntry));
}

namespace {
// Null until SetGlobalRelocationTableForm is called; the getter returns whatever was last set.
TRelocationTableForm *g_relocationTableForm = nullptr;
}

TRelocationTableForm *GlobalRelocationTableForm()
{
    return g_relocationTableForm;
}

void SetGlobalRelocationTableForm(TRelocationTableForm *form)
{
    g_relocationTableForm = form;
}
