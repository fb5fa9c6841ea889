#include "frames/pages/aperture_frame.h"

#include "common/ui_services.h"
#include "common/waits.h"
#include "description/visual_types.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/values/sporadic_aperture.h"
#include "frames/pages/aperture_file.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/control_images.h"
#include "platform/file_bytes.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/shell_dialogs.h"
#include "shell/number_edit.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int kNameColumn = 0;
constexpr int kAddressColumn = 1;
constexpr int kValueColumn = 2;

// Images of the main window's 32-pixel list.
constexpr int kReadImage = MdiLargeImageList::kReadOnce;
constexpr int kWriteImage = MdiLargeImageList::kWriteToDevice;
constexpr int kClearImage = MdiLargeImageList::kClearPage;
constexpr int kSaveFileImage = MdiLargeImageList::kSaveFile;
constexpr int kReadFileImage = MdiLargeImageList::kReadFile;

constexpr const char *kReadFailedText = "Апертура не читается";
// Unread rows a failed read names before it counts the rest: a silent
// device leaves every row unread, and a box naming them all stands taller
// than the screen, its button out of reach.
constexpr std::size_t kNamedUnreadRows = 10;
constexpr const char *kMoreUnreadText = "и ещё ";
// Failed reads in a row after which the device is taken for lost.
constexpr int kFailuresOfALostDevice = 3;
constexpr const char *kMismatchText = "Запись и чтение апертур не совпадают";
constexpr const char *kWriteFailedText = "Были проблемы с записью апертур не все записались";
constexpr const char *kNoTypeListText = "Ошиюка заполнения списка апертур";
constexpr const char *kEmptyFileText = "Файл пустой";
constexpr const char *kFileNotReadText = "Не удалось прочитать файл ";
constexpr const char *kFileNotWrittenText = "Не удалось записать файл ";
constexpr const char *kNoMatchingRecordsText = "В файле нет апертур этого устройства, таблица не изменена: ";
// Twelve bytes for each of 65536 objects: far more than any device lists.
constexpr std::size_t kApertureFileLimit = 65536 * kApertureRecordSize;
constexpr const char *kValueOutOfRangeText = "Значение апертуры вне допустимого диапазона, файл не загружен. ID ";
constexpr const char *kFileFilter = "Апертуры (*.dat);;Все файлы (*)";

// The value column takes only the numbers of the page's kind.
class ValueDelegate : public QStyledItemDelegate
{
public:
    ValueDelegate(int kind, QObject *parent) : QStyledItemDelegate(parent), kind_(kind) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new IntegerSpinBox(parent);
        editor->setRange(ApertureMinimum(kind_), ApertureMaximum(kind_));
        return editor;
    }

private:
    int kind_;
};

// The value an aperture read from the device stands for: the device keeps
// the sporadic aperture (kind 1) as a signed 16-bit number, the periodic one
// unsigned.
int DeviceApertureValue(const zvkTSporadicApperture &aperture, int kind)
{
    const auto word = static_cast<std::uint16_t>(static_cast<std::uint32_t>(aperture.GetValue()));
    return kind == 1 ? static_cast<std::int16_t>(word) : word;
}

} // namespace

TfrmTAppertureFrame::TfrmTAppertureFrame(int kind, const char *objectName, const char *valueTitle,
                                         const char *defaultFileName, QWidget *parent)
    : QWidget(parent), kind_(kind), defaultFileName_(defaultFileName)
{
    setObjectName(QString::fromLatin1(objectName));
    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    ReadToolButton = AddToolButton(toolbar, "ReadToolButton", "Читать конфиг профилей", kReadImage);
    WriteToolButton = AddToolButton(toolbar, "WriteToolButton", "Писать конфиг профилей", kWriteImage);
    ClearToolButton = AddToolButton(toolbar, "ClearToolButton", "Очистика", kClearImage);
    toolbar->addSeparator();
    SaveFileToolButton = AddToolButton(toolbar, "SaveFileToolButton", "Запись в файл", kSaveFileImage);
    ReadFileToolButton = AddToolButton(toolbar, "ReadFileToolButton", "Читать из файла", kReadFileImage);
    layout->addWidget(toolbar);

    AppertureTableGrid = new QTableWidget(0, 3, this);
    AppertureTableGrid->setObjectName(QStringLiteral("AppertureTableGrid"));
    AppertureTableGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Название"), QStringLiteral("ID"), QString::fromUtf8(valueTitle)});
    AppertureTableGrid->setItemDelegateForColumn(kValueColumn, new ValueDelegate(kind, AppertureTableGrid));
    AppertureTableGrid->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setBold(true);
    AppertureTableGrid->setFont(font);
    layout->addWidget(AppertureTableGrid);

    ConnectHandler(ReadToolButton, &QToolButton::clicked, this, [this] { ReadToolButtonClick(); });
    ConnectHandler(WriteToolButton, &QToolButton::clicked, this, [this] { WriteToolButtonClick(); });
    ConnectHandler(ClearToolButton, &QToolButton::clicked, this, [this] { ClearToolButtonClick(); });
    ConnectHandler(SaveFileToolButton, &QToolButton::clicked, this, [this] { SaveFileToolButtonClick(); });
    ConnectHandler(ReadFileToolButton, &QToolButton::clicked, this, [this] { ReadFileToolButtonClick(); });
}

zvkTApplicationLayer *TfrmTAppertureFrame::Layer() const
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

bool TfrmTAppertureFrame::TypeList(zvkTApplicationLayer &layer, std::vector<std::int32_t> &types) const
{
    // Only the measured values have apertures: the discrete objects stand
    // in the aperture maps for their commands, and a device answers no
    // aperture read of them.
    types.clear();
    return layer.GetApertureTypeList(types) > 0;
}

void TfrmTAppertureFrame::AddRow(const std::string &name, std::int32_t address, int value)
{
    const int row = AppertureTableGrid->rowCount();
    AppertureTableGrid->insertRow(row);
    auto *nameItem = new QTableWidgetItem(QString::fromStdString(name));
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    auto *addressItem = new QTableWidgetItem(QString::number(address));
    addressItem->setFlags(addressItem->flags() & ~Qt::ItemIsEditable);
    AppertureTableGrid->setItem(row, kNameColumn, nameItem);
    AppertureTableGrid->setItem(row, kAddressColumn, addressItem);
    auto *valueItem = new QTableWidgetItem;
    valueItem->setData(Qt::EditRole, value);
    AppertureTableGrid->setItem(row, kValueColumn, valueItem);
}

void TfrmTAppertureFrame::SetRowValue(int row, int value)
{
    AppertureTableGrid->item(row, kValueColumn)->setData(Qt::EditRole, value);
}

int TfrmTAppertureFrame::RowValue(int row) const
{
    return AppertureTableGrid->item(row, kValueColumn)->data(Qt::EditRole).toInt();
}

std::int32_t TfrmTAppertureFrame::RowAddress(int row) const
{
    return AppertureTableGrid->item(row, kAddressColumn)->text().toInt();
}

bool TfrmTAppertureFrame::Activate()
{
    AppertureTableGrid->setRowCount(0);
    FillTable();
    return true;
}

bool TfrmTAppertureFrame::FillTable()
{
    AppertureTableGrid->setRowCount(0);
    zvkTApplicationLayer *layer = Layer();
    std::vector<std::int32_t> types;
    if (layer == nullptr || !TypeList(*layer, types))
        return false;
    for (const std::int32_t type : types) {
        const std::int64_t address = layer->GetIoaOfType(type, kind_);
        if (address == -1)
            continue;
        std::string name;
        GetVisualTypeName(type, name);
        AddRow(name, static_cast<std::int32_t>(address & 0xFFFFFFFF), 0);
    }
    if (AppertureTableGrid->rowCount() > 0)
        AppertureTableGrid->setCurrentCell(0, kValueColumn);
    return true;
}

void TfrmTAppertureFrame::ReadToolButtonClick()
{
    zvkTApplicationLayer *layer = Layer();
    if (layer == nullptr)
        return;
    const int remembered = AppertureTableGrid->currentRow();
    ShowMainReadyStatus(false, "Чтение апертур");
    WaitPumpingMessages(10, 1);
    const LinkFailureWatch watch(*layer);
    // An object the device refuses does not end the read: the other rows
    // are still read, and the message names every row left unread. A run
    // of failures in a row is a device that no longer answers, and each
    // further row would only wait out its timeout.
    std::vector<int> unread;
    int failuresInARow = 0;
    for (int row = 0; row < AppertureTableGrid->rowCount(); ++row) {
        if (failuresInARow >= kFailuresOfALostDevice) {
            unread.push_back(row);
            continue;
        }
        zvkTSporadicApperture aperture(RowAddress(row), 0.0);
        bool read = false;
        try {
            read = layer->ReadAperture(aperture);
        } catch (...) {
            read = false;
        }
        if (!read) {
            unread.push_back(row);
            ++failuresInARow;
            continue;
        }
        failuresInARow = 0;
        SetRowValue(row, DeviceApertureValue(aperture, kind_));
    }
    ShowMainReadyStatus(true);
    if (!unread.empty()) {
        AppertureTableGrid->setCurrentCell(unread.front(), kValueColumn);
        std::string text = watch.Told(kReadFailedText);
        for (std::size_t i = 0; i < unread.size() && i < kNamedUnreadRows; ++i)
            text += "\n" + AppertureTableGrid->item(unread[i], kNameColumn)->text().toStdString() + " (ID " +
                    std::to_string(RowAddress(unread[i])) + ")";
        if (unread.size() > kNamedUnreadRows)
            text += "\n" + std::string(kMoreUnreadText) + std::to_string(unread.size() - kNamedUnreadRows);
        ShowMessageBox(text, kCaptionError);
        return;
    }
    if (remembered >= 0)
        AppertureTableGrid->setCurrentCell(remembered, kValueColumn);
}

void TfrmTAppertureFrame::WriteToolButtonClick()
{
    zvkTApplicationLayer *layer = Layer();
    if (layer == nullptr)
        return;
    const int remembered = AppertureTableGrid->currentRow();
    ShowMainReadyStatus(false, "Запись апертур");
    WaitPumpingMessages(10, 1);
    const LinkFailureWatch watch(*layer);
    bool failed = false;
    int mismatchRow = -1;
    for (int row = 0; row < AppertureTableGrid->rowCount(); ++row) {
        const int value = RowValue(row);
        const zvkTSporadicApperture written(RowAddress(row), value);
        try {
            if (!layer->WriteAperture(written))
                failed = true;
            // The check is what the device gives back, read into a fresh
            // aperture: a failed read is no confirmation.
            zvkTSporadicApperture check(RowAddress(row), 0.0);
            bool same = layer->ReadAperture(check);
            same = same && check.GetTypeId() == written.GetTypeId() && DeviceApertureValue(check, kind_) == value;
            if (!same) {
                mismatchRow = row;
                break;
            }
        } catch (...) {
            failed = true;
            break;
        }
    }
    ShowMainReadyStatus(true);
    WaitPumpingMessages(10, 1);
    if (mismatchRow >= 0) {
        AppertureTableGrid->setCurrentCell(mismatchRow, kValueColumn);
        ShowMessageBox(kMismatchText, kCaptionError);
        return;
    }
    if (remembered >= 0)
        AppertureTableGrid->setCurrentCell(remembered, kValueColumn);
    if (failed)
        ShowMessageBox(watch.Told(kWriteFailedText), kCaptionError);
}

void TfrmTAppertureFrame::ClearToolButtonClick()
{
    for (int row = 0; row < AppertureTableGrid->rowCount(); ++row)
        SetRowValue(row, 0);
}

std::string TfrmTAppertureFrame::ChosenFile(bool save) const
{
    const std::optional<std::string> chosen =
        save ? AskSaveFileName("Запись в файл", kFileFilter, "dat") : AskOpenFileName("Читать из файла", kFileFilter);
    if (!chosen)
        return {};
    if (!chosen->empty())
        return *chosen;
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QString::fromStdString(defaultFileName_))
        .toStdString();
}

void TfrmTAppertureFrame::SaveFileToolButtonClick()
{
    const std::string path = ChosenFile(true);
    if (path.empty())
        return;
    std::vector<TAppertureFileRecord> records;
    for (int row = 0; row < AppertureTableGrid->rowCount(); ++row)
        records.push_back({RowAddress(row), static_cast<double>(RowValue(row))});
    const std::vector<std::uint8_t> bytes = EncodeApertureRecords(records);
    // A new file renamed over the old one: an older, longer file leaves no
    // records behind, and a failed write leaves it whole.
    const platform::FileSaveResult saved = platform::ReplaceFileBytes(path, bytes);
    if (!saved)
        ShowMessageBox(kFileNotWrittenText + path + " (" + saved.Failure + ")", kCaptionError);
}

void TfrmTAppertureFrame::ReadFileToolButtonClick()
{
    const std::string path = ChosenFile(false);
    if (path.empty())
        return;
    // Only read: loading never creates or changes a file. A special or
    // huge file is refused at once, never waited on or taken whole.
    std::vector<std::uint8_t> data;
    const platform::FileReadStatus status = platform::ReadFileBytes(path, kApertureFileLimit, data);
    zvkTApplicationLayer *layer = Layer();
    std::vector<std::int32_t> types;
    if (layer == nullptr || !TypeList(*layer, types)) {
        ShowMessageBox(kNoTypeListText, kCaptionError);
        return;
    }
    if (status != platform::FileReadStatus::Read) {
        ShowMessageBox(kFileNotReadText + path + " (" + platform::FileReadStatusText(status, kApertureFileLimit) + ")",
                       kCaptionError);
        return;
    }
    if (data.empty()) {
        ShowMessageBox(kEmptyFileText, kCaptionError);
        return;
    }
    const std::vector<TAppertureFileRecord> records = DecodeApertureRecords(data);
    struct Row
    {
        std::string Name;
        std::int32_t Address;
        int Value;
    };
    std::vector<Row> rows;
    for (const TAppertureFileRecord &record : records) {
        if (record.Address < 0)
            continue;
        const std::int64_t type = layer->GetTypeOfIoa(static_cast<std::uint64_t>(record.Address), kind_);
        if (type == -1)
            continue;
        // A value the column cannot hold refuses the whole file: half a
        // file in the table would pass for the whole of it.
        const std::optional<std::int16_t> value = ApertureValueInRange(record.Value, kind_);
        if (!value) {
            ShowMessageBox(kValueOutOfRangeText + std::to_string(record.Address), kCaptionError);
            return;
        }
        std::string name;
        GetVisualTypeName(static_cast<std::int32_t>(type), name);
        rows.push_back({name, record.Address, *value});
    }
    // A file of another device (or kind), or one cut short inside its
    // first record, would otherwise empty the table without a word.
    if (rows.empty()) {
        ShowMessageBox(kNoMatchingRecordsText + path, kCaptionError);
        return;
    }
    AppertureTableGrid->setRowCount(0);
    for (const Row &row : rows)
        AddRow(row.Name, row.Address, row.Value);
    if (AppertureTableGrid->rowCount() > 0)
        AppertureTableGrid->setCurrentCell(0, kValueColumn);
}

TfrmTSporadicAppertureFrame::TfrmTSporadicAppertureFrame(QWidget *parent)
    : TfrmTAppertureFrame(1, "frmTSporadicAppertureFrame1", "Значение", "SporadicApperture.dat", parent)
{
}

TfrmTPeriodicAppertureFrame::TfrmTPeriodicAppertureFrame(QWidget *parent)
    : TfrmTAppertureFrame(2, "frmTPeriodicAppertureFrame1", "Значение(0/1)", "PeriodicApperture.dat", parent)
{
}
