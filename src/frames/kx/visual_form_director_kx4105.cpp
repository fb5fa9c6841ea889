/*
 * Implements the KX4105 model's form director. It accepts only the Modbus 4105 layer, reads its
 * model data, and shows the output states and the state word on the frame's lamp sets. The
 * hold-time and output commands do not use the base's snapshot: each takes a fresh copy of the
 * global devices through RunOnCopy and works on the current device's layer there. A failure
 * message from the link failure watch is kept in a string and shown only after RunOnCopy has
 * returned.
 */
#include "frames/kx/visual_form_director_kx4105.h"

#include "common/ui_services.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "devices/modbus/modbus_model_layers.h"
#include "frames/kx/kx4105_frame.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/lamp.h"
#include "shell/device_tree_filler.h"

#include <functional>
#include <string>

namespace {

// The pause after a message box, so the window behind it repaints.
constexpr unsigned kAfterMessageMs = 10;

void Tell(const std::string &text)
{
    ShowMessageBox(text, kCaptionError);
    ProcessEventsFor(kAfterMessageMs);
}

} // namespace

TVisualDeviceFormDirectorKX4105::~TVisualDeviceFormDirectorKX4105()
{
    // The workers call this class's reads: they leave first.
    StopWorkers();
}

bool TVisualDeviceFormDirectorKX4105::AcceptsLayer(const zvkTApplicationLayer &layer) const
{
    // Both the kind and the dynamic type must match; ReadModelData casts again and returns false
    // on a mismatch.
    return layer.GetKind() == ApplicationLayerKind::Modbus4105 &&
           dynamic_cast<const zvkTModbusApplicationLayerDevice4105 *>(&layer) != nullptr;
}

bool TVisualDeviceFormDirectorKX4105::ReadModelData(zvkTApplicationLayer &layer)
{
    auto *model = dynamic_cast<zvkTModbusApplicationLayerDevice4105 *>(&layer);
    return model && model->ReadModelData();
}

bool TVisualDeviceFormDirectorKX4105::ShowModelData(zvkTApplicationLayer &layer)
{
    std::vector<std::uint8_t> states;
    layer.GetOutputStates(states);
    std::uint32_t bits = 0;
    // Each nonzero state sets the bit of its index, and only the first 32 fit; for example, states
    // {1,0,2} give 0b101, which is 5.
    for (std::size_t i = 0; i < states.size() && i < 32; ++i)
        if (states[i] != 0)
            bits |= 1u << i;
    ShowTUStates(bits);
    ShowStateWord(layer.GetStateWord());
    return true;
}

void TVisualDeviceFormDirectorKX4105::ShowModelUnknown()
{
    if (Frame) {
        ShowLampsUnknown(Frame->D);
        ShowLampsUnknown(Frame->State);
    }
}

void TVisualDeviceFormDirectorKX4105::ShowTUStates(std::uint32_t bits)
{
    if (Frame)
        ShowLampBits(Frame->D, bits);
}

void TVisualDeviceFormDirectorKX4105::ShowStateWord(std::uint32_t bits)
{
    if (Frame)
        ShowLampBits(Frame->State, bits);
}

namespace {

// Runs a command on the layer of a fresh copy of the current device; false
// without a message when there is no device, false with the message of a
// refused layer when it is not the model's.
bool RunOnCopy(const TVisualDeviceFormDirectorKX4105 &director,
               const std::function<bool(zvkTApplicationLayer &)> &command)
{
    zvkTDeviceManager copies;
    // Copies are made per command and kept apart from the snapshot the reading workers use; they
    // are destroyed when RunOnCopy returns.
    GlobalDeviceManager.CopyTo(copies);
    zvkTDevice *device = copies.GetDevice(CurrentDevice);
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    if (!layer)
        return false;
    if (!director.AcceptsLayer(*layer)) {
        ShowWrongLayerMessage(*layer);
        return false;
    }
    return command(*layer);
}

} // namespace

bool TVisualDeviceFormDirectorKX4105::ReadHoldTimes()
{
    std::string refusal;
    const bool done = RunOnCopy(*this, [&](zvkTApplicationLayer &layer) {
        const LinkFailureWatch watch(layer);
        if (!layer.ReadHoldTimes()) {
            // Only the text is kept here; the box is shown after RunOnCopy returns, once the
            // copies are gone.
            refusal = watch.Told(kReadHoldTimesFailedText);
            return false;
        }
        // The director's fields change only after a successful read; on failure they keep their
        // previous values.
        layer.GetHoldTimes(HoldTimes);
        HoldTimeDiscreteness = static_cast<std::int32_t>(layer.GetHoldTimeDiscreteness());
        HoldTimeUnit = static_cast<std::int32_t>(layer.GetHoldTimeUnit());
        return true;
    });
    if (!refusal.empty())
        Tell(refusal);
    return done;
}

bool TVisualDeviceFormDirectorKX4105::WriteHoldTimes()
{
    std::string refusal;
    const bool done = RunOnCopy(*this, [&](zvkTApplicationLayer &layer) {
        // The layer refuses what the device's bytes cannot hold, negative
        // values included (they arrive here as large ones).
        layer.SetHoldTimes(HoldTimes);
        // For example, a HoldTimeDiscreteness of -1 arrives as 4294967295.
        layer.SetHoldTimeDiscreteness(static_cast<std::uint32_t>(HoldTimeDiscreteness));
        layer.SetHoldTimeUnit(static_cast<std::uint32_t>(HoldTimeUnit));
        // Unlike the read, the values are set on the copy's layer first, and only then is the
        // watch made, right before the write.
        const LinkFailureWatch watch(layer);
        if (layer.WriteHoldTimes())
            return true;
        refusal = watch.Told(kWriteHoldTimesFailedText);
        return false;
    });
    if (!refusal.empty())
        Tell(refusal);
    return done;
}

bool TVisualDeviceFormDirectorKX4105::WriteTUOutputs()
{
    std::string refusal;
    const bool done = RunOnCopy(*this, [&](zvkTApplicationLayer &layer) {
        // The mask and the states are set on the copy's layer before the watch and the write, in
        // the same order the hold-time write uses.
        layer.SetOutputMask(static_cast<std::uint32_t>(OutputMaskOperation));
        layer.SetOutputStates(OutputStates);
        const LinkFailureWatch watch(layer);
        if (layer.WriteOutputs())
            return true;
        refusal = watch.Told(kWriteOutputsFailedText);
        return false;
    });
    if (!refusal.empty())
        Tell(refusal);
    return done;
}
