/*
 * Binds the KX data director to its model frame and carries out the contact-bounce and input-mask
 * commands of the KX4107 and KX4109 input modules on the current device of the global manager.
 * Every command goes through RunOnCurrentDevice. It checks the layer's class and kind, holds the
 * port lock only for the exchange, counts an exception as a failure and shows the failure text.
 * The verified variants write, read back and compare, and the 4109 director differs only in the
 * layer kind it accepts.
 */
#include "frames/kx/kx_model_data_director.h"

#include "common/ui_services.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devices/core/port_lock.h"
#include "frames/kx/kx_model_frame.h"
#include "frames/kx/visual_form_director.h"
#include "frames/pages/link_failure.h"
#include "shell/device_tree_filler.h"

namespace {

// Passed to the port lock as its attempt count; when the lock still is not taken, the command
// shows the no-access message and fails.
constexpr std::uint32_t kLockAttempts = 50;

} // namespace

TDataPageFrame *TDeviceDataTypeVectorForKXFrame::ShownFrame() const
{
    // The frame the inherited reading engine shows its data in; it stays null until SetModelFrame
    // is called.
    return ModelFrame;
}

// ---- Input-module commands ----

bool TDeviceDataTypeVectorFor4107Frame::AcceptsLayer(const zvkTApplicationLayer &layer) const
{
    // The 4109 director overrides only this test, so one RunOnCurrentDevice serves both models.
    return layer.GetKind() == ApplicationLayerKind::Modbus4107;
}

bool TDeviceDataTypeVectorFor4109Frame::AcceptsLayer(const zvkTApplicationLayer &layer) const
{
    return layer.GetKind() == ApplicationLayerKind::Modbus4109;
}

bool TDeviceDataTypeVectorFor4107Frame::RunOnCurrentDevice(
    const std::function<bool(zvkTModbusInputModuleLayer &)> &exchange, const char *failedText) const
{
    // No device or no layer fails silently; a layer of another class or kind is reported as the
    // wrong layer before any port access.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    if (!layer)
        return false;
    auto *model = dynamic_cast<zvkTModbusInputModuleLayer *>(layer);
    if (!model || !AcceptsLayer(*layer)) {
        ShowWrongLayerMessage(*layer);
        return false;
    }
    bool done = false;
    // The watch outlives the lock's block, so the failure message it builds with Told is shown
    // only after the port has been released.
    const LinkFailureWatch watch(*layer);
    {
        PortLock lock(*layer, kLockAttempts);
        if (!lock.Locked()) {
            ShowMessageBox(kNoPortAccessText, kCaptionError);
            return false;
        }
        // An exception from the exchange is treated like a false return: the lock is still
        // released and the failure text shown.
        try {
            done = exchange(*model);
        } catch (...) {
            done = false;
        }
    }
    if (!done)
        ShowMessageBox(watch.Told(failedText), kCaptionError);
    return done;
}

bool TDeviceDataTypeVectorFor4107Frame::WriteBounceConfig(const std::vector<std::uint32_t> &times,
                                                          std::int32_t method)
{
    // The method has a register of its own; a value it cannot hold would
    // be stored as another method.
    if (method < 0 || method > 0xFFFF) {
        ShowMessageBox(kWriteBounceFailedText, kCaptionError);
        return false;
    }
    return RunOnCurrentDevice(
        [&](zvkTModbusInputModuleLayer &layer) {
            return layer.WriteBounceConfig(times, static_cast<std::uint16_t>(method));
        },
        kWriteBounceFailedText);
}

bool TDeviceDataTypeVectorFor4107Frame::ReadBounceConfig(std::vector<std::uint32_t> &times, std::int32_t &method)
{
    // Reading into locals leaves the caller's arguments untouched when the command fails.
    std::vector<std::uint32_t> readTimes;
    std::uint32_t readMethod = 0;
    const bool done = RunOnCurrentDevice(
        [&](zvkTModbusInputModuleLayer &layer) { return layer.ReadBounceConfig(readTimes, readMethod); },
        kReadBounceFailedText);
    if (done) {
        times = std::move(readTimes);
        method = static_cast<std::int32_t>(readMethod);
    }
    return done;
}

// A mismatch is reported only when both the write and the read-back succeeded; a failing step has
// already shown its own message.
void TDeviceDataTypeVectorFor4107Frame::WriteBounceConfigVerified(const std::vector<std::uint32_t> &times,
                                                                  std::int32_t method)
{
    if (!WriteBounceConfig(times, method))
        return;
    std::vector<std::uint32_t> readTimes;
    std::int32_t readMethod = 0;
    if (!ReadBounceConfig(readTimes, readMethod))
        return;
    if (readTimes != times || readMethod != method)
        ShowMessageBox(kReadBackMismatchText, kCaptionError);
}

bool TDeviceDataTypeVectorFor4107Frame::WriteInputMask(std::int32_t mask)
{
    return RunOnCurrentDevice(
        [mask](zvkTModbusInputModuleLayer &layer) {
            // The mask goes out as its low 16 bits, with no range check such as WriteBounceConfig
            // makes for the method.
            return layer.WriteInputMask(static_cast<std::uint16_t>(mask));
        },
        kWriteInputMaskFailedText);
}

bool TDeviceDataTypeVectorFor4107Frame::ReadInputMask(std::int32_t &mask)
{
    std::uint32_t read = 0;
    const bool done = RunOnCurrentDevice(
        [&read](zvkTModbusInputModuleLayer &layer) { return layer.ReadInputMask(read); }, kReadInputMaskFailedText);
    if (done)
        mask = static_cast<std::int32_t>(read);
    return done;
}

bool TDeviceDataTypeVectorFor4107Frame::WriteInputMaskVerified(std::int32_t mask)
{
    if (!WriteInputMask(mask))
        return false;
    std::int32_t read = 0;
    if (!ReadInputMask(read))
        return false;
    // True only when the mask read back equals the one written; both commands must have succeeded
    // first.
    if (read == mask)
        return true;
    ShowMessageBox(kReadBackMismatchText, kCaptionError);
    return false;
}
