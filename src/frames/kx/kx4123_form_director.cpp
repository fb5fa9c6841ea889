/*
 * Adapts the generic model-frame director to the KX4123 layer. Each override first narrows the
 * layer with AsKX4123Layer and gives false for any other kind. Display goes to the frame's data
 * page only after SetKX4123Frame has set Frame.
 */
#include "frames/kx/kx4123_form_director.h"

#include "devices/kx/kx4123_application_layer.h"
#include "frames/kx/kx4123_data_page.h"
#include "frames/kx/kx4123_device.h"
#include "frames/kx/kx4123_frame.h"

TVisualDeviceFormDirectorKX4123::~TVisualDeviceFormDirectorKX4123()
{
    // The workers call this class's reads: they leave first.
    StopWorkers();
}

bool TVisualDeviceFormDirectorKX4123::AcceptsLayer(const zvkTApplicationLayer &layer) const
{
    return AsKX4123Layer(const_cast<zvkTApplicationLayer *>(&layer)) != nullptr;
}

bool TVisualDeviceFormDirectorKX4123::ReadModelData(zvkTApplicationLayer &layer)
{
    zvkTModbusApplicationLayerDevice4123 *model = AsKX4123Layer(&layer);
    return model && model->ReadModelData();
}

bool TVisualDeviceFormDirectorKX4123::ShowModelData(zvkTApplicationLayer &layer)
{
    zvkTModbusApplicationLayerDevice4123 *model = AsKX4123Layer(&layer);
    // With no frame set, nothing is shown and the pass reports false even for a module layer.
    if (!model || !Frame)
        return false;
    Frame->DataPage->ShowModelData(*model);
    return true;
}

void TVisualDeviceFormDirectorKX4123::ShowStateWord(std::uint32_t word)
{
    if (Frame)
        Frame->DataPage->ShowStateWord(word);
}
