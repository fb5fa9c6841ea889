// The commands that a device frame's option pages send to the device shown
// in the device window: line parameters with a check that the device still
// answers (and a way back when it does not), data fixation, the counter
// password and the clears.

#include "frames/data/visual_device_data_director.h"

#include "common/ipv4.h"
#include "common/search_address.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "frames/pages/link_failure.h"
#include "frames/pages/password_change.h"
#include "shell/device_tree_filler.h"
#include "shell/ip_address_edit.h"
#include "shell/shell_dialogs.h"

#include <functional>
#include <memory>

namespace {

constexpr const char *kAddressNotSetText = "Адрес не установлен";
constexpr const char *kDeviceNotFoundText = "Устройство не найдено";
constexpr const char *kSpeedNotSetText = "Скорость не установлена";
constexpr const char *kParityNotSetText = "Паритет не установлен";
constexpr const char *kIPAddressNotSetText = "TCPIP адрес  не установлен";
constexpr const char *kNetMaskNotSetText = "TCPIP маска  не установлена";
constexpr const char *kNeedHostAddressText = "Нужен адрес устройства: не 0.0.0.0 и меньше 224.0.0.0";
constexpr const char *kNeedNetMaskText =
    "Нужна маска из единиц подряд от старшего разряда, например 255.255.255.0";
constexpr const char *kNeedHostOfNetworkText =
    "Нужен адрес устройства, а не адрес сети и не широковещательный адрес для маски ";
constexpr const char *kLoopbackAddressText =
    "Адреса 127.x.x.x (петля) ведут обратно в этот компьютер, устройство там недоступно";
constexpr const char *kHeldAddressNotReadText = "Не удалось прочитать адрес, который устройство держит сейчас";
constexpr const char *kHeldAddressRestoredText = "Устройству возвращён прежний адрес ";
constexpr const char *kHeldAddressNotRestoredText = "Не удалось вернуть устройству прежний адрес ";
constexpr const char *kNoHostInMaskText = " не оставляет в сети адреса для устройства";
constexpr const char *kAskProtocolText = "Вы уверены что хотите сменить протокол?";
constexpr const char *kAskProtocolLostText =
    "Вы уверены что хотите сменить протокол (устройство будет потеряно для программы)?";
constexpr const char *kProtocolWriteFailedText = "Протокол не установился";
constexpr const char *kProtocolNotSetText = "Протокол не установлен";
constexpr const char *kFixFailedText = "Ошибка данные не зафиксированы";
constexpr const char *kNoPortText = "Не могу получить доступ к порту";
constexpr const char *kPasswordFailedText = "Ошибка не могу изменить пароль";
constexpr const char *kClearTSFailedText = "Ошибка не могу очистить счетчики ТС";
constexpr const char *kClearEnergyFailedText = "Ошибка не могу очистить счетчики энергии";
constexpr const char *kClearTULatchFailedText = "Ошибка не могу очистить регистр-защелку ТУ";
constexpr const char *kClearStateFailedText = "Ошибка не могу очистить регистр-состояние устройства";

// A new speed or parity takes effect in the device only after its reply has
// gone out; the first check waits for it and then wants many good answers
// in a row, since a line at a wrong setting may still pass one by chance.
constexpr std::uint32_t kLineSettleMs = 1500;
constexpr std::uint32_t kLineChecks = 10;
constexpr std::uint32_t kRollbackLineChecks = 2;
constexpr std::uint32_t kIdentityUnused = 200;
constexpr std::uint32_t kLockAttempts = 50;
// The pause after a message box, so the window behind it repaints.
constexpr unsigned kAfterMessageMs = 10;

// A dotted address of four numbers 0 to 255. The text parser would take a
// sign ("+1" for 1), which is no part of an address.
bool IsWritableIPv4(const std::string &text)
{
    return text.find_first_of("+-") == std::string::npos && IsIPv4Text(text);
}

// The first octet of the loopback block: no packet to it leaves the
// computer, so a device given one is out of reach.
constexpr std::uint32_t kLoopbackOctet = 127;
// A mask this long leaves neither a network nor a broadcast address apart
// from the host's own: nothing is left for a device.
constexpr std::uint32_t kLongestHostMask = 0xFFFFFFFEu;

std::uint32_t FirstOctet(const IPv4Address &address)
{
    return IPv4ToNumber(address) >> 24;
}

// Why a device cannot be given this address and mask; empty when it can.
// A device told a mask with holes, or an address no host may hold, drops
// off the network and is reachable only at its own panel.
std::string TcpIpRefusal(const std::string &addressText, const std::string &maskText)
{
    const std::string notSet = std::string(kIPAddressNotSetText) + ". ";
    const std::string maskNotSet = std::string(kNetMaskNotSetText) + ". ";
    if (!IsWritableIPv4(addressText))
        return notSet + kIPv4RangeText;
    if (!IsWritableIPv4(maskText))
        return maskNotSet + kIPv4RangeText;
    std::string text = addressText;
    IPv4Address address{};
    TextToIPv4(address, text);
    text = maskText;
    IPv4Address mask{};
    TextToIPv4(mask, text);
    if (!IsUnicastIPv4(address))
        return notSet + kNeedHostAddressText;
    if (FirstOctet(address) == kLoopbackOctet)
        return notSet + kLoopbackAddressText;
    if (IsThisNetworkIPv4(address))
        return notSet + kThisNetworkAddressText;
    if (!IsNetMask(mask))
        return maskNotSet + kNeedNetMaskText;
    if (IPv4ToNumber(mask) >= kLongestHostMask)
        return maskNotSet + "Маска " + IPv4ToText(mask) + kNoHostInMaskText;
    if (!IsHostOfNetwork(address, mask))
        return notSet + kNeedHostOfNetworkText + IPv4ToText(mask);
    return {};
}

zvkTDevice *CurrentListedDevice()
{
    return GlobalDeviceManager.GetDevice(CurrentDevice);
}

// The password of a counter clear. The device takes -1 ("no password") as
// all 32 bits set, its own value for a counter password never given. An IEC
// 60870-5-101 link carries no password, yet the clear is asked as on Modbus:
// it wipes the metering counters, and the dialog is the user's one chance
// to stop it.
bool AskCounterClearPassword(DevicePassword &password, const char *failedText)
{
    return AskPasswordOrTell(password, NoPassword::AllBitsSet, failedText);
}

bool Answers(zvkTDevice &device, std::uint32_t count)
{
    try {
        return device.CheckIdentity(count, kIdentityUnused);
    } catch (...) {
        return false;
    }
}

void Tell(const std::string &text)
{
    ShowMessageBox(text, kCaptionError);
    ProcessEventsFor(kAfterMessageMs);
}

// The exchange of a password or clearing command on a copy of the current
// device, with the port held for the whole exchange; on failure the message
// is shown with what the device answered. An exception of the exchange
// counts as failure.
void RunOnClone(const std::function<bool(zvkTApplicationLayer &)> &exchange, const char *failedText)
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device)
        return;
    std::unique_ptr<zvkTDevice> clone = device->Clone();
    zvkTApplicationLayer *layer = clone ? clone->GetApplicationLayer() : nullptr;
    if (!layer) {
        ShowMessageBox(failedText, kCaptionError);
        return;
    }
    if (!layer->LockPort(kLockAttempts)) {
        ShowMessageBox(kNoPortText, kCaptionError);
        return;
    }
    const LinkFailureWatch watch(*layer);
    bool done = false;
    try {
        done = exchange(*layer);
    } catch (...) {
        done = false;
    }
    layer->UnlockPort();
    if (!done)
        ShowMessageBox(watch.Told(failedText), kCaptionError);
}

} // namespace

// ---- Device tree ----

void TVisualDeviceDataDirector::RefreshCurrentDeviceNode()
{
    DeviceTreeFiller.RenameDeviceNode(CurrentDevice);
}

void TVisualDeviceDataDirector::RemoveCurrentDeviceNode()
{
    DeleteCurrentDeviceNode();
}

// ---- Parameter commands ----

int TVisualDeviceDataDirector::SetAddress(std::uint64_t address)
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device || !device->GetApplicationLayer())
        return ParameterSet;
    const std::uint64_t old = device->GetAddress();
    // Whether the device moved is asked at the new address: a device may
    // take the address and lose the reply to the write.
    (void)device->GetApplicationLayer()->ChangeAddress(address);
    device->SetAddress(address);
    if (Answers(*device, 1)) {
        RefreshCurrentDeviceNode();
        return ParameterSet;
    }
    Tell(kAddressNotSetText);
    // The old address is sent to the new one, where the device sits if it
    // took the address but failed the check; then the program asks the old
    // address again. Asking the new one would lose a device that never moved.
    (void)device->GetApplicationLayer()->ChangeAddress(old); // asked below, as the write above
    device->SetAddress(old);
    if (Answers(*device, 1))
        return ParameterRestored;
    Tell(kDeviceNotFoundText);
    RemoveCurrentDeviceNode();
    return ParameterLost;
}

namespace {

// Speed and parity: the device is told the new setting, the program follows
// it, and on failure only the program's own setting goes back.
int ChangeLineSetting(TVisualDeviceDataDirector &director, std::uint64_t value,
                      std::uint64_t (zvkTDevice::*get)() const, bool (zvkTDevice::*set)(std::uint64_t),
                      bool (zvkTApplicationLayer::*change)(std::int32_t), const char *notSetText)
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device || !device->GetApplicationLayer())
        return TVisualDeviceDataDirector::ParameterSet;
    const std::uint64_t old = (device->*get)();
    // The write's own answer is not the verdict: a device switches after
    // its reply went out, which a line at the old setting may then lose.
    // Whether the device took the setting is asked below, at the new one.
    (void)(device->GetApplicationLayer()->*change)(static_cast<std::int32_t>(value));
    (device->*set)(value);
    WaitPrecise(kLineSettleMs);
    if (Answers(*device, kLineChecks))
        return TVisualDeviceDataDirector::ParameterSet;
    Tell(notSetText);
    (device->*set)(old);
    if (Answers(*device, kRollbackLineChecks))
        return TVisualDeviceDataDirector::ParameterRestored;
    Tell(kDeviceNotFoundText);
    director.RemoveCurrentDeviceNode();
    return TVisualDeviceDataDirector::ParameterLost;
}

} // namespace

int TVisualDeviceDataDirector::SetSpeed(std::int32_t baud)
{
    return ChangeLineSetting(*this, static_cast<std::uint64_t>(baud), &zvkTDevice::GetBaudRate,
                             &zvkTDevice::SetBaudRate, &zvkTApplicationLayer::ChangeBaudRate, kSpeedNotSetText);
}

int TVisualDeviceDataDirector::SetParity(std::int32_t mode)
{
    return ChangeLineSetting(*this, static_cast<std::uint64_t>(mode), &zvkTDevice::GetParityMode,
                             &zvkTDevice::SetParityMode, &zvkTApplicationLayer::ChangeParity, kParityNotSetText);
}

int TVisualDeviceDataDirector::SetTCPIPAddress(const std::string &address, const std::string &mask)
{
    zvkTDevice *device = CurrentListedDevice();
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    if (!layer)
        return ParameterSet;
    // Both texts are checked before either is written: an address written
    // with a mask the device then refuses leaves it on the new address with
    // a mask of 0.0.0.0, out of the user's reach.
    if (const std::string refusal = TcpIpRefusal(address, mask); !refusal.empty()) {
        ShowMessageBox(refusal, kCaptionError);
        return ParameterLost;
    }
    // The address the device holds now goes back if the mask is refused
    // after the address was taken: a new address under the old mask may
    // not be on the network the mask was chosen for. Without it nothing is
    // written.
    std::string held;
    {
        const LinkFailureWatch watch(*layer);
        if (!layer->ReadIPAddress(held)) {
            ShowMessageBox(watch.Told(kIPAddressNotSetText) + ". " + kHeldAddressNotReadText, kCaptionError);
            return ParameterLost;
        }
    }
    {
        const LinkFailureWatch watch(*layer);
        if (!layer->WriteIPAddress(address)) {
            ShowMessageBox(watch.Told(kIPAddressNotSetText), kCaptionError);
            return ParameterLost;
        }
    }
    const LinkFailureWatch maskWatch(*layer);
    if (!layer->WriteNetMask(mask)) {
        // The mask's refusal is told, not what the address put back met.
        const std::string refused = maskWatch.Told(kNetMaskNotSetText);
        const bool restored = layer->WriteIPAddress(held);
        ShowMessageBox(refused + ". " + (restored ? kHeldAddressRestoredText : kHeldAddressNotRestoredText) + held,
                       kCaptionError);
        return ParameterLost;
    }
    std::string old;
    layer->GetIPAddressText(old);
    if (Answers(*device, 1)) {
        RefreshCurrentDeviceNode();
        return ParameterSet;
    }
    Tell(kAddressNotSetText);
    (void)layer->WriteIPAddress(old); // whether it took is asked below
    if (Answers(*device, 1))
        return ParameterRestored;
    Tell(kDeviceNotFoundText);
    RemoveCurrentDeviceNode();
    return ParameterLost;
}

int TVisualDeviceDataDirector::SetProtocol(std::int32_t code)
{
    const char *question = code == PROTOCOL_CODE_FT3 ? kAskProtocolLostText : kAskProtocolText;
    if (ShowMessageBox(question, kCaptionMessage, MessageBoxButtons::OkCancel) != MessageBoxResult::Ok)
        return ParameterSet;
    zvkTDevice *device = CurrentListedDevice();
    if (!device || !device->GetApplicationLayer())
        return ParameterSet;
    const std::int32_t old = device->GetProtocolKind();
    {
        const LinkFailureWatch watch(*device->GetApplicationLayer());
        if (!device->GetApplicationLayer()->ChangeProtocol(code))
            Tell(watch.Told(kProtocolWriteFailedText));
    }
    // The device now speaks a protocol the program does not: it keeps its
    // layer, and the user was told it will be lost.
    if (code == PROTOCOL_CODE_FT3)
        return ParameterSet;
    if (device->CreateApplicationLayer(nullptr, code) && device->InitApplicationLayer() && Answers(*device, 1)) {
        RefreshCurrentDeviceNode();
        SelectSingleDevice(CurrentDevice);
        return ParameterSet;
    }
    Tell(kProtocolNotSetText);
    if (device->CreateApplicationLayer(nullptr, old) && device->InitApplicationLayer() && Answers(*device, 1))
        return ParameterRestored;
    Tell(kDeviceNotFoundText);
    RemoveCurrentDeviceNode();
    return ParameterLost;
}

// ---- Device commands ----

void TVisualDeviceDataDirector::FixData(std::uint64_t mask)
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device)
        return;
    // Without a port lock: each request opens and closes the connection.
    std::unique_ptr<zvkTDevice> clone = device->Clone();
    zvkTApplicationLayer *layer = clone ? clone->GetApplicationLayer() : nullptr;
    if (!layer) {
        Tell(kFixFailedText);
        return;
    }
    const LinkFailureWatch watch(*layer);
    bool fixed = false;
    try {
        fixed = layer->FixData(mask);
    } catch (...) {
        fixed = false;
    }
    if (!fixed)
        Tell(watch.Told(kFixFailedText));
}

void TVisualDeviceDataDirector::ChangeCounterPassword()
{
    if (!CurrentListedDevice())
        return;
    // Only 32-bit passwords exist on the device: a larger entry would set
    // another password than the one typed, so it is refused unsent.
    std::uint32_t oldPassword = 0;
    std::uint32_t newPassword = 0;
    if (!AskPasswordChangeOrTell(oldPassword, newPassword, kPasswordFailedText))
        return;
    RunOnClone([&](zvkTApplicationLayer &layer) { return layer.ChangeCounterPassword(oldPassword, newPassword); },
               kPasswordFailedText);
    oldPassword = newPassword = 0;
}

void TVisualDeviceDataDirector::ClearTSCounters()
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device || !device->GetApplicationLayer())
        return;
    // A model whose TS clear needs no password is asked none and sent none.
    DevicePassword password;
    if (device->GetApplicationLayer()->TSCounterResetNeedsPassword() &&
        !AskCounterClearPassword(password, kClearTSFailedText))
        return;
    RunOnClone([&](zvkTApplicationLayer &layer) { return layer.ClearTSCounters(password); }, kClearTSFailedText);
    password.reset();
}

void TVisualDeviceDataDirector::ClearEnergyCounters()
{
    if (!CurrentListedDevice())
        return;
    DevicePassword password;
    if (!AskCounterClearPassword(password, kClearEnergyFailedText))
        return;
    RunOnClone([&](zvkTApplicationLayer &layer) { return layer.ClearEnergyCounters(password); },
               kClearEnergyFailedText);
    password.reset();
}

void TVisualDeviceDataDirector::ClearTULatch()
{
    RunOnClone([](zvkTApplicationLayer &layer) { return layer.ClearTULatch(); }, kClearTULatchFailedText);
}

void TVisualDeviceDataDirector::ClearStateRegister()
{
    RunOnClone([](zvkTApplicationLayer &layer) { return layer.ClearStateRegister(); }, kClearStateFailedText);
}
