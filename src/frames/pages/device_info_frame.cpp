/*
 * Builds the device-information page (a toolbar button over a two-column grid) and fills the grid
 * from the current device's identification. Activate clears the grid and reads; the button reads
 * without clearing. ReadInfo looks up the layer, takes its port lock, reads the identification
 * under a LinkFailureWatch so that a failure message carries the recorded reason, then writes one
 * grid row per information row below the title row.
 */
#include "frames/pages/device_info_frame.h"

#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/port_lock.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/control_images.h"
#include "frames/widgets/string_grid.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"

#include <QGroupBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>
#include <string>

namespace {

constexpr const char *kPortFailed = "Ошибка не могу получить доступ к порту";
// The trailing blank is the program's own text.
constexpr const char *kReadFailed = "Ошибка не могу получить информацию об устройстве ";
// Attempts given to PortLock before the port counts as held elsewhere.
constexpr std::uint32_t kLockAttempts = 50;

} // namespace

TfmmDeviceInfoFrame::TfmmDeviceInfoFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fmmDeviceInfoFrame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    toolbar->setIconSize(QSize(32, 32));
    RzToolButton1 = AddToolButton(toolbar, "RzToolButton1", "Получить тип устройства", MdiLargeImageList::kReadOnce);
    layout->addWidget(toolbar);

    Device7702TypeGroupBox = new QGroupBox(QStringLiteral("Тип устройства"), this);
    Device7702TypeGroupBox->setObjectName(QStringLiteral("Device7702TypeGroupBox"));
    auto *groupLayout = new QVBoxLayout(Device7702TypeGroupBox);
    DeviceTypeStringGrid = new TStringGrid(Device7702TypeGroupBox);
    DeviceTypeStringGrid->setObjectName(QStringLiteral("DeviceTypeStringGrid"));
    DeviceTypeStringGrid->SetRowSelect(true);
    DeviceTypeStringGrid->SetColSizing(true);
    groupLayout->addWidget(DeviceTypeStringGrid);
    layout->addWidget(Device7702TypeGroupBox, 1);

    // The grid gets its title row at construction, so the page shows headings before any read.
    ClearGrid();
    ConnectHandler(RzToolButton1, &QToolButton::clicked, this, [this] { RzToolButton1Click(); });
}

TfmmDeviceInfoFrame::~TfmmDeviceInfoFrame() = default;

zvkTApplicationLayer *TfmmDeviceInfoFrame::CurrentLayer()
{
    // GetDevice may give null; a device without an application layer also yields null here.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

void TfmmDeviceInfoFrame::Activate()
{
    // Clearing first means a failed read leaves the empty grid, not rows from a previous device.
    ClearGrid();
    ReadInfo();
}

// The button reads without clearing, so a failed read keeps the last rows on screen.
void TfmmDeviceInfoFrame::RzToolButton1Click() { ReadInfo(); }

void TfmmDeviceInfoFrame::ClearGrid()
{
    TStringGrid &grid = *DeviceTypeStringGrid;
    grid.SetColCount(2);
    grid.SetRowCount(2);
    grid.SetFixedCols(0);
    // One fixed row: row 0 holds the headings, data start at row 1.
    grid.SetFixedRows(1);
    // SetCell takes the column first, then the row.
    grid.SetCell(0, 0, "Название");
    grid.SetCell(1, 0, "Значение");
    grid.SetCell(0, 1, "");
    grid.SetCell(1, 1, "");
    grid.SetColWidth(0, kCaptionColumnWidth);
    grid.SetColWidth(1, kValueColumnWidth);
}

bool TfmmDeviceInfoFrame::ReadInfo()
{
    zvkTApplicationLayer *layer = CurrentLayer();
    // No device listed at CurrentDevice is a port that cannot be reached.
    if (!layer) {
        ShowMessageBox(kPortFailed, kCaptionError);
        return false;
    }
    // The lock lasts to the end of the function, so the grid is filled from the layer while the
    // port is still held.
    const PortLock lock(*layer, kLockAttempts);
    if (!lock.Locked()) {
        ShowMessageBox(kPortFailed, kCaptionError);
        return false;
    }
    // The watch begins after the lock is taken, so only errors recorded during this read can
    // become its reason.
    const LinkFailureWatch watch(*layer);
    if (!layer->ReadIdentification()) {
        ShowMessageBox(watch.Told(kReadFailed), kCaptionError);
        return false;
    }
    const int count = layer->GetDeviceInfoCount();
    TStringGrid &grid = *DeviceTypeStringGrid;
    // One grid row per information row plus the title row: 5 information rows give 6 grid rows,
    // and a count of 0 leaves the title row alone.
    grid.SetRowCount(count + 1);
    for (int row = 0; row < count; ++row) {
        std::string caption;
        std::string value;
        layer->GetDeviceInfoCaption(row, caption);
        layer->GetDeviceInfoValue(row, value);
        grid.SetCell(0, row + 1, caption);
        grid.SetCell(1, row + 1, value);
    }
    return true;
}
