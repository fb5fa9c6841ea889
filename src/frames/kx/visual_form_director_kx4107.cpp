/*
 * Implements the directors of the KX4107 and KX4109 input modules. Each accepts only a layer of
 * its own Modbus kind that is also an input-module layer, reads the model through that layer, and
 * then shows the input states and input changes as lamps, each counter in column 1 of the counter
 * grid, and the device time as text. KX4109 takes every read and display step from KX4107 and
 * differs only in the layer kind it accepts. Without a frame, nothing is shown and ShowModelData
 * returns false.
 */
#include "frames/kx/visual_form_director_kx4107.h"

#include "devices/core/layer_kind.h"
#include "devices/modbus/modbus_model_layers.h"
#include "frames/kx/kx4107_frame.h"
#include "frames/widgets/lamp.h"
#include "frames/widgets/string_grid.h"

#include <QLineEdit>

#include <string>

TVisualDeviceFormDirectorKX4107::~TVisualDeviceFormDirectorKX4107()
{
    // The workers call this class's reads: they leave first.
    StopWorkers();
}

// As in the KX4107 destructor, the workers are stopped while this object is still whole.
TVisualDeviceFormDirectorKX4109::~TVisualDeviceFormDirectorKX4109()
{
    StopWorkers();
}

bool TVisualDeviceFormDirectorKX4107::AcceptsLayer(const zvkTApplicationLayer &layer) const
{
    // Both the kind and the dynamic class are checked, so a layer that reports Modbus4107 but is
    // not an input-module layer is refused.
    return layer.GetKind() == ApplicationLayerKind::Modbus4107 &&
           dynamic_cast<const zvkTModbusInputModuleLayer *>(&layer) != nullptr;
}

bool TVisualDeviceFormDirectorKX4109::AcceptsLayer(const zvkTApplicationLayer &layer) const
{
    return layer.GetKind() == ApplicationLayerKind::Modbus4109 &&
           dynamic_cast<const zvkTModbusInputModuleLayer *>(&layer) != nullptr;
}

bool TVisualDeviceFormDirectorKX4107::ReadModelData(zvkTApplicationLayer &layer)
{
    auto *model = dynamic_cast<zvkTModbusInputModuleLayer *>(&layer);
    // A layer of another class gives false without any read.
    return model && model->ReadModelData();
}

bool TVisualDeviceFormDirectorKX4107::ShowModelData(zvkTApplicationLayer &layer)
{
    auto *model = dynamic_cast<zvkTModbusInputModuleLayer *>(&layer);
    if (!model || !Frame)
        return false;
    // Only the low 32 bits of the model's values reach the lamps.
    ShowInputStates(static_cast<std::uint32_t>(model->GetInputStates()));
    ShowInputChanges(static_cast<std::uint32_t>(model->GetInputChanges()));
    // Counter i goes to cell (1, i) as an unsigned decimal, so counter 2 holding 15 shows "15"
    // there.
    for (int row = 0; row < zvkTModbusInputModuleLayer::kCounterCount; ++row)
        Frame->CountGrid->SetCell(1, row, std::to_string(static_cast<std::uint32_t>(model->GetCounter(row))));
    std::string time;
    model->GetDeviceTimeText(time);
    Frame->DeviceTimeEdit->setText(QString::fromStdString(time));
    return true;
}

void TVisualDeviceFormDirectorKX4107::ShowModelUnknown()
{
    // Only the lamps go unknown; the counters and the device time keep their last text.
    if (Frame) {
        ShowLampsUnknown(Frame->InputLamps());
        ShowLampsUnknown(Frame->InputChangeLamps());
    }
}

void TVisualDeviceFormDirectorKX4107::ShowInputStates(std::uint32_t bits)
{
    if (Frame)
        ShowLampBits(Frame->InputLamps(), bits);
}

void TVisualDeviceFormDirectorKX4107::ShowInputChanges(std::uint32_t bits)
{
    if (Frame)
        ShowLampBits(Frame->InputChangeLamps(), bits);
}
