/*
 * Builds and drives the "Таблица термопары" page: a toolbar, edits for the table name, start
 * temperature and step, and a two-column grid of row numbers and values. Device reads and writes
 * use a private KX4123DeviceCopy. The refreshed layer is taken with the status line busy, the
 * exchange runs inside a port lock through ExchangeUnderLock, and failures are told using
 * LinkFailureWatch's text. StoreThermocoupleTable turns the controls into a
 * zvkTKX4123TemperatureTable for writing or saving, and ShowThermocoupleTable does the reverse
 * after a read or a file load.
 */
#include "frames/kx/kx4123_table_page.h"

#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/kx/kx4123_application_layer.h"
#include "devices/core/port_lock.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/control_images.h"
#include "frames/widgets/string_grid.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"
#include "shell/shell_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>
#include <optional>
#include <vector>

namespace {

// Texts of the error boxes; kBadNumberText also ends StoreThermocoupleTable's message for a bad
// start or step.
constexpr const char *kPortText = "Не могу получить доступ к порту";
constexpr const char *kReadFailedText = "Ошибка чтения";
constexpr const char *kWriteFailedText = "Ошибка записи";
constexpr const char *kMismatchText = "Ошибка нет совпадения записаного и зачитаного";
constexpr const char *kNotSavedText = "Таблица не записана в файл";
constexpr const char *kNotLoadedText = "Таблица не прочитана из файла";
constexpr const char *kBadNumberText = "Неверное число";
// The table exchanges wait this many times 50 ms for the port.
constexpr std::uint32_t kLockAttempts = 50;
// Column 0 holds the row numbers; the values, and the checking delegate, are in this column.
constexpr int kValueColumn = 1;

// Tells the page of every text the user types into a value cell.
class ValueCellDelegate : public QStyledItemDelegate
{
public:
    // The delegate is parented to the page, so the page owns and deletes it.
    explicit ValueCellDelegate(TKX4123TablePage &page) : QStyledItemDelegate(&page), page_(page) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Only a line-edit editor gets the check; row and column are copied into the lambda
        // because a QModelIndex is not meant to be kept.
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            const int column = index.column();
            const int row = index.row();
            TKX4123TablePage *page = &page_;
            // textEdited fires only for the user's typing, not for setText, so values put in by
            // the program are never checked; the connection ends when the editor is destroyed.
            QObject::connect(line, &QLineEdit::textEdited, line, [page, column, row](const QString &text) {
                page->TermaParaTableGridSetEditText(column, row, text);
            });
        }
        return editor;
    }

private:
    TKX4123TablePage &page_;
};

// A cell is a valid value only if ParseInteger accepts it and it fits in int32; for example,
// "2147483648" fits in the int64 result but is refused.
bool IsCellInteger(const QString &text)
{
    const std::optional<std::int64_t> value = ParseInteger(text);
    return value && *value >= std::numeric_limits<std::int32_t>::min() &&
           *value <= std::numeric_limits<std::int32_t>::max();
}

// A caption above the control in one margin-less box, for the left column of edits.
QWidget *Labelled(QWidget *parent, const char *caption, QWidget *control)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QString::fromUtf8(caption), box));
    layout->addWidget(control);
    return box;
}

// An error box whose detail, when given, goes on a second line under the text.
void Tell(const std::string &text, const std::string &detail = {})
{
    ShowMessageBox(detail.empty() ? text : text + "\n" + detail, kCaptionError);
}

// The edit's number; none for a text that is no number of its range.
std::optional<std::int32_t> EditNumber(const NumberEdit &edit)
{
    // An empty edit counts as 0, not as a bad number, so a cleared start or step is stored as
    // zero.
    if (edit.text().trimmed().isEmpty())
        return 0;
    const std::optional<std::int64_t> value = edit.Value();
    if (!value)
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// The device copy's fresh layer with the status line made busy; null, the
// status line untouched, when there is none.
zvkTModbusApplicationLayerDevice4123 *RefreshedLayerWithBusyStatus(KX4123DeviceCopy &device)
{
    zvkTModbusApplicationLayerDevice4123 *layer = device.Refresh();
    if (!layer)
        return nullptr;
    // The status line turns busy only once a layer exists, and events are pumped briefly so the
    // change can be drawn before the exchange holds the thread.
    ShowMainReadyStatus(false);
    WaitPumpingMessages(100, 2);
    return layer;
}

// The exchange's result inside the layer's port lock, an exception counting
// as failed; the status line is made ready again before the result is
// given. None, the user told, when the port is held elsewhere.
template <class Result, class Exchange>
std::optional<Result> ExchangeUnderLock(zvkTApplicationLayer &layer, Result failed, Exchange exchange)
{
    // The result starts as the failed value, which is also what it keeps if the port cannot be
    // locked.
    Result result = failed;
    {
        // The lock lives only in this inner block, so the port is released before the status line
        // is reset and before the caller shows any message.
        PortLock lock(layer, kLockAttempts);
        // The refusal is told here and the status line is made ready, so callers just return on
        // nullopt.
        if (!lock.Locked()) {
            ShowMainReadyStatus(true);
            Tell(kPortText);
            return std::nullopt;
        }
        try {
            result = exchange();
        } catch (...) {
            result = failed;
        }
    }
    ShowMainReadyStatus(true);
    return result;
}

} // namespace

TKX4123TablePage::TKX4123TablePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TermoparaTableTabSheet"));
    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    ReadTermoParaTableToolButton = AddToolButton(toolbar, "ReadTermoParaTableToolButton",
                                                 "Прочитать таблицу термопары", MdiLargeImageList::kReadOnce);
    WriteTermoParaTableToolButton = AddToolButton(toolbar, "WriteTermoParaTableToolButton",
                                                  "Записать таблицу термопары", MdiLargeImageList::kWriteToDevice);
    toolbar->addSeparator();
    // The two file buttons are named the other way round from what they do:
    // "...FromFile..." saves the table into a file, "...ToFile..." loads it.
    ReadTermoParaTableFromFileToolButton = AddToolButton(toolbar, "ReadTermoParaTableFromFileToolButton",
                                                         "Записать таблицу термапры в фаил", MdiLargeImageList::kSaveFile);
    WriteTermoParaTableToFileToolButton = AddToolButton(toolbar, "WriteTermoParaTableToFileToolButton",
                                                        "Прочитать таблицу термопары из файла",
                                                        MdiLargeImageList::kReadFile);
    toolbar->addSeparator();
    ClearGridToolButton =
        AddToolButton(toolbar, "ClearGridToolButton", "Очистить таблицу", MdiLargeImageList::kClearPage);
    ClearGridToolButton->setText(QStringLiteral("Очистить таблицу"));
    layout->addWidget(toolbar);

    auto *body = new QHBoxLayout;
    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    TableNameEdit = new QLineEdit(left);
    TableNameEdit->setObjectName(QStringLiteral("TableNameEdit"));
    // The device keeps six characters of the name.
    TableNameEdit->setMaxLength(static_cast<int>(KX4123_TABLE_NAME_LENGTH));
    BeginTemperatureEdit = new NumberEdit(left);
    BeginTemperatureEdit->setObjectName(QStringLiteral("BeginTemperatureEdit"));
    // Start temperature is limited to a signed byte's range, the step to an unsigned byte's.
    BeginTemperatureEdit->SetRange(-128, 127);
    TemperatureStepEdit = new NumberEdit(left);
    TemperatureStepEdit->setObjectName(QStringLiteral("TemperatureStepEdit"));
    TemperatureStepEdit->SetRange(0, 255);
    leftLayout->addWidget(Labelled(left, "Название таблицы", TableNameEdit));
    leftLayout->addWidget(Labelled(left, "Начальная температура(C)", BeginTemperatureEdit));
    leftLayout->addWidget(Labelled(left, "Шаг по температуре", TemperatureStepEdit));
    leftLayout->addStretch(1);

    TermaParaTableGrid = new TStringGrid(this);
    TermaParaTableGrid->setObjectName(QStringLiteral("TermaParaTableGrid"));
    TermaParaTableGrid->SetFixedCols(1);
    TermaParaTableGrid->SetFixedRows(1);
    // Any key press also starts an edit, so typing over a selected value cell begins editing at
    // once.
    TermaParaTableGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    TermaParaTableGrid->setItemDelegateForColumn(kValueColumn, new ValueCellDelegate(*this));
    // A quarter of the width for the edits, the rest for the grid.
    body->addWidget(left, 1);
    body->addWidget(TermaParaTableGrid, 3);
    layout->addLayout(body, 1);

    ConnectHandler(ReadTermoParaTableToolButton, &QToolButton::clicked, this, [this] { ReadThermocoupleTable(); });
    ConnectHandler(WriteTermoParaTableToolButton, &QToolButton::clicked, this, [this] { WriteThermocoupleTable(); });
    ConnectHandler(ReadTermoParaTableFromFileToolButton, &QToolButton::clicked, this,
                   [this] { SaveThermocoupleTableToFile(); });
    ConnectHandler(WriteTermoParaTableToFileToolButton, &QToolButton::clicked, this,
                   [this] { LoadThermocoupleTableFromFile(); });
    ConnectHandler(ClearGridToolButton, &QToolButton::clicked, this, [this] { ClearGridToolButtonClick(); });

    // The page opens cleared, with KX4123_TABLE_SIZE empty value rows.
    ClearGridToolButtonClick();
}

TKX4123TablePage::~TKX4123TablePage() = default;

// Row 0 is the header; rows 1 to valueRows get their number and an empty value, so for example a
// valueRows of 3 gives 4 rows numbered 1 to 3.
void TKX4123TablePage::ResetGrid(int valueRows)
{
    TermaParaTableGrid->SetColCount(2);
    TermaParaTableGrid->SetRowCount(valueRows + 1);
    TermaParaTableGrid->SetCell(0, 0, "Номер");
    TermaParaTableGrid->SetCell(kValueColumn, 0, "Значение");
    for (int row = 1; row <= valueRows; ++row) {
        TermaParaTableGrid->SetCell(0, row, std::to_string(row));
        SetValueCell(row, QString());
    }
}

void TKX4123TablePage::SetValueCell(int row, const QString &text)
{
    TermaParaTableGrid->SetCellText(kValueColumn, row, text);
    // Each value cell is marked editable explicitly, so the delegate's editor can open on it.
    if (QTableWidgetItem *cell = TermaParaTableGrid->item(row, kValueColumn))
        cell->setFlags(cell->flags() | Qt::ItemIsEditable);
}

// Empties the name, zeroes start and step and resets the grid to KX4123_TABLE_SIZE blank value
// rows.
void TKX4123TablePage::ClearGridToolButtonClick()
{
    TableNameEdit->clear();
    BeginTemperatureEdit->SetValue(0);
    TemperatureStepEdit->SetValue(0);
    ResetGrid(static_cast<int>(KX4123_TABLE_SIZE));
}

// Empty text and a lone minus pass, so a value can be deleted or a negative number started. Any
// other text that is not an int32 shows the error box and makes the edited cell current again; the
// typed text is left as it is.
void TKX4123TablePage::TermaParaTableGridSetEditText(int column, int row, const QString &text)
{
    if (text.isEmpty() || text == QStringLiteral("-") || IsCellInteger(text))
        return;
    ShowMessageBox(kBadNumberText, kCaptionError);
    TermaParaTableGrid->setCurrentCell(row, column);
}

// The grid is resized to the table's own value count, so a table with another count changes the
// number of rows shown.
void TKX4123TablePage::ShowThermocoupleTable(const zvkTKX4123TemperatureTable &table)
{
    std::string name;
    table.GetName(name);
    TableNameEdit->setText(QString::fromStdString(name));
    BeginTemperatureEdit->SetValue(table.GetStartTemperature());
    TemperatureStepEdit->SetValue(table.GetStep());
    std::vector<std::int32_t> values;
    table.GetValues(values);
    ResetGrid(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        SetValueCell(static_cast<int>(i) + 1, QString::number(values[i]));
}

// When start or step is not a number, it returns before touching the table and names the first bad
// one in message. Every value row is passed on as trimmed text, empty ones included, so the table
// gets the grid's row count minus one values; AddValueText decides what each text means.
bool TKX4123TablePage::StoreThermocoupleTable(zvkTKX4123TemperatureTable &table, std::string &message)
{
    const std::optional<std::int32_t> start = EditNumber(*BeginTemperatureEdit);
    const std::optional<std::int32_t> step = EditNumber(*TemperatureStepEdit);
    if (!start || !step) {
        message = std::string(!start ? "Начальная температура(C)" : "Шаг по температуре") + ": " + kBadNumberText;
        return false;
    }
    table.SetName(TableNameEdit->text().toStdString());
    table.SetStartTemperature(*start);
    table.SetStep(*step);
    table.ClearValues();
    for (int row = 1; row < TermaParaTableGrid->RowCount(); ++row)
        table.AddValueText(TermaParaTableGrid->CellText(kValueColumn, row).trimmed().toStdString());
    return true;
}

void TKX4123TablePage::ReadThermocoupleTable()
{
    zvkTKX4123TemperatureTable table;
    zvkTModbusApplicationLayerDevice4123 *layer = RefreshedLayerWithBusyStatus(device_);
    if (!layer)
        return;
    // The watch is set up on the layer before the exchange, and its Told text is used only when
    // the read returns false.
    const LinkFailureWatch watch(*layer);
    const std::optional<bool> read =
        ExchangeUnderLock(*layer, false, [&] { return layer->ReadTemperatureTable(table); });
    // Nullopt means the port lock was refused, which ExchangeUnderLock has already told.
    if (!read)
        return;
    if (*read)
        ShowThermocoupleTable(table);
    else
        Tell(watch.Told(kReadFailedText));
}

void TKX4123TablePage::WriteThermocoupleTable()
{
    zvkTKX4123TemperatureTable table;
    zvkTModbusApplicationLayerDevice4123 *layer = RefreshedLayerWithBusyStatus(device_);
    if (!layer)
        return;
    std::string message;
    // The controls are checked only after a layer is found. A bad start or step must reset the
    // busy status itself, because ExchangeUnderLock, which would do so, is never reached.
    if (!StoreThermocoupleTable(table, message)) {
        ShowMainReadyStatus(true);
        Tell(message);
        return;
    }
    const LinkFailureWatch watch(*layer);
    const std::optional<KX4123TableWriteResult> result =
        ExchangeUnderLock(*layer, KX4123TableWriteResult::WriteFailed,
                          [&] { return layer->WriteTemperatureTable(table, message); });
    if (!result)
        return;
    // Write and read-back failures take their text through watch.Told, a mismatch between written
    // and read-back data has a fixed text, and Refused adds the layer's message as detail.
    switch (*result) {
    case KX4123TableWriteResult::Written:
        break;
    case KX4123TableWriteResult::WriteFailed:
        Tell(watch.Told(kWriteFailedText));
        break;
    case KX4123TableWriteResult::ReadBackFailed:
        Tell(watch.Told(kReadFailedText));
        break;
    case KX4123TableWriteResult::ReadBackDiffers:
        Tell(kMismatchText);
        break;
    case KX4123TableWriteResult::Refused:
        // Nothing was sent: a cell the table cannot code.
        Tell(kWriteFailedText, message);
        break;
    }
}

void TKX4123TablePage::SaveThermocoupleTableToFile()
{
    // The file name is asked first; a cancel ends quietly before anything is stored.
    const std::optional<std::string> path = AskSaveFileName("Сохранить таблицу термопары", "", "dat");
    if (!path)
        return;
    zvkTKX4123TemperatureTable table;
    std::string message;
    // A bad start or step and a failed save both end in the same box, with message as the detail.
    if (!StoreThermocoupleTable(table, message) || !SaveKX4123TableFile(table, *path, message))
        Tell(kNotSavedText, message);
}

void TKX4123TablePage::LoadThermocoupleTableFromFile()
{
    const std::optional<std::string> path = AskOpenFileName("Загрузить таблицу термопары", "");
    if (!path)
        return;
    zvkTKX4123TemperatureTable table;
    std::string message;
    // A successful load replaces the whole page and resizes the grid to the file's value count; on
    // failure the page keeps what it showed.
    if (LoadKX4123TableFile(table, *path, message))
        ShowThermocoupleTable(table);
    else
        Tell(kNotLoadedText, message);
}
