// The IEC 60870-5-101 parameters that the RV7702 frame's "Типы АСДУ " and
// "2TУ/2TC" pages read and write: the periodic and energy intervals, the
// ASDU types of sporadic and periodic transmission, and the two-position
// channel counts and switching delays. They go through the listed device's
// own layer; its parameter writes hold the port for their select and
// execute, its reads open the connection per request.

#include "frames/data/visual_device_data_director.h"

#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "frames/data/iec_parameter_texts.h"
#include "frames/pages/link_failure.h"
#include "shell/device_tree_filler.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Failure texts for the reads of the energy time, the 2TU delay and the 2TU/2TC counts;
// OnCurrentLayer passes each through the link-failure watch's Told before it is shown or held.
constexpr const char *kEnergyTimeNotReadText = "Время для спорадической передачи энергии не прочитано";
constexpr const char *k2TUTimeoutNotReadText = "2TU Таймаут не читается";
constexpr const char *k2TUCountNotReadText = "Количестов 2TU каналов не прочитано";
constexpr const char *k2TCCountNotReadText = "Количестов 2TС каналов не прочитано";

using AsduSetter = bool (zvkTApplicationLayer::*)(std::uint32_t);
using AsduGetter = bool (zvkTApplicationLayer::*)(std::uint32_t &);

// One row per ASDU kind: the layer's setter and getter as member-function pointers, each with the
// text told when it fails. SetAsduType and GetAsduType pick a row by kind and call through it with
// `.*`.
struct AsduKind
{
    // Called as `(layer.*Set)(type)`; its bool result is the exchange's result.
    AsduSetter Set;
    const char *NotSetText;
    AsduGetter Get;
    const char *NotReadText;
};

// Kinds 0 to 5, in the order the pages number them.
const std::array<AsduKind, 6> kAsduKinds{{
    {&zvkTApplicationLayer::SetSporadicDiscreteAsduType, "Спорадический АСДУ ТУ,ТС,Уст. не установлен",
     &zvkTApplicationLayer::GetSporadicDiscreteAsduType, "Спорадический АСДУ ТУ,ТС,Уст. не прочитан"},
    {&zvkTApplicationLayer::SetSporadicMeasuredAsduType, "Спорадический АСДУ ТИТ не установлен",
     &zvkTApplicationLayer::GetSporadicMeasuredAsduType, "Спорадический АСДУ ТИТ не прочитан"},
    {&zvkTApplicationLayer::SetSporadicCounterAsduType, "Спорадический АСДУ Счетчиков не установлен",
     &zvkTApplicationLayer::GetSporadicCounterAsduType, "Спорадический АСДУ Счетчиков не прочитан"},
    {&zvkTApplicationLayer::SetPeriodicDiscreteAsduType, "Периодический АСДУ ТУ,ТС,Уст. не установлен",
     &zvkTApplicationLayer::GetPeriodicDiscreteAsduType, "Периодический АСДУ ТУ,ТС,Уст. не прочитан"},
    {&zvkTApplicationLayer::SetPeriodicMeasuredAsduType, "Периодический АСДУ ТИТ не установлен",
     &zvkTApplicationLayer::GetPeriodicMeasuredAsduType, "Периодический АСДУ ТИТ не прочитан"},
    {&zvkTApplicationLayer::SetPeriodicCounterAsduType, "Периодический АСДУ Счетчиков не установлен",
     &zvkTApplicationLayer::GetPeriodicCounterAsduType, "Периодический АСДУ Счетчиков не прочитан"},
}};

} // namespace

// Runs one exchange on the application layer of the device that CurrentDevice names in
// GlobalDeviceManager, and returns what the exchange returns. It returns false when there is no
// such device, the device has no layer, or the exchange throws. Every false result tells a failure
// text.
bool TVisualDeviceDataDirector::OnCurrentLayer(const std::function<bool(zvkTApplicationLayer &)> &exchange,
                                               const char *failedText)
{
    // The choice is made at each failure: between HoldParameterFailures and
    // ReleaseParameterFailures texts are collected, otherwise each one opens its own error box.
    const auto tell = [this](const std::string &text) {
        if (heldParameterFailures_)
            heldParameterFailures_->push_back(text);
        else
            ShowMessageBox(text, kCaptionError);
    };
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    // A missing device and a device without a layer end the same way, with the plain text and
    // without the watch.
    if (!layer) {
        tell(failedText);
        return false;
    }
    // The watch is built on the layer before the exchange and is asked only after the exchange
    // fails, for the text to tell in place of failedText.
    const LinkFailureWatch watch(*layer);
    bool done = false;
    try {
        done = exchange(*layer);
    } catch (...) {
        done = false;
    }
    if (!done)
        tell(watch.Told(failedText));
    return done;
}

void TVisualDeviceDataDirector::HoldParameterFailures()
{
    // emplace replaces a list that is already held with an empty one, so a second call before
    // release drops the failures not yet taken.
    heldParameterFailures_.emplace();
}

// Hands back the held texts and stops holding; later failures show as message boxes again. Without
// a prior hold it returns an empty vector.
std::vector<std::string> TVisualDeviceDataDirector::ReleaseParameterFailures()
{
    std::vector<std::string> held;
    if (heldParameterFailures_)
        held = std::move(*heldParameterFailures_);
    heldParameterFailures_.reset();
    return held;
}

bool TVisualDeviceDataDirector::SetPeriodicInterval(std::uint32_t seconds)
{
    return OnCurrentLayer([seconds](zvkTApplicationLayer &l) { return l.SetPeriodicInterval(seconds); },
                          kPeriodicIntervalNotSetText);
}

// A failed read returns 0, so a device that reports 0 looks the same to the caller as a failure.
std::uint32_t TVisualDeviceDataDirector::GetPeriodicInterval()
{
    std::uint32_t seconds = 0;
    if (!OnCurrentLayer([&seconds](zvkTApplicationLayer &l) { return l.GetPeriodicInterval(seconds); },
                        kPeriodicIntervalNotSetText))
        return 0;
    return seconds;
}

// A kind outside 0..5 returns false at once, tells nothing and never reaches the device. Kind 6,
// for example, gives false with no message.
bool TVisualDeviceDataDirector::SetAsduType(int kind, std::uint32_t type)
{
    if (kind < 0 || kind >= static_cast<int>(kAsduKinds.size()))
        return false;
    const AsduKind &k = kAsduKinds[static_cast<std::size_t>(kind)];
    // k refers into kAsduKinds, which lives for the whole program. `(l.*k.Set)(type)` calls that
    // row's setter on the current layer.
    return OnCurrentLayer([&k, type](zvkTApplicationLayer &l) { return (l.*k.Set)(type); }, k.NotSetText);
}

// Returns 0 both for a kind outside 0..5 (no message) and for a failed read (message told). Any
// other result is the type the getter wrote.
std::uint32_t TVisualDeviceDataDirector::GetAsduType(int kind)
{
    if (kind < 0 || kind >= static_cast<int>(kAsduKinds.size()))
        return 0;
    const AsduKind &k = kAsduKinds[static_cast<std::size_t>(kind)];
    std::uint32_t type = 0;
    if (!OnCurrentLayer([&k, &type](zvkTApplicationLayer &l) { return (l.*k.Get)(type); }, k.NotReadText))
        return 0;
    return type;
}

bool TVisualDeviceDataDirector::SetSporadicEnergyTime(std::uint32_t interval)
{
    return OnCurrentLayer([interval](zvkTApplicationLayer &l) { return l.SetSporadicEnergyTime(interval); },
                          kEnergyTimeNotSetText);
}

// On failure, interval is not reset here: the caller gets false and keeps whatever value the
// getter left.
bool TVisualDeviceDataDirector::GetSporadicEnergyTime(std::uint32_t &interval)
{
    return OnCurrentLayer([&interval](zvkTApplicationLayer &l) { return l.GetSporadicEnergyTime(interval); },
                          kEnergyTimeNotReadText);
}

bool TVisualDeviceDataDirector::Set2TUCount(std::uint32_t count)
{
    return OnCurrentLayer([count](zvkTApplicationLayer &l) { return l.Set2TUCount(count); }, k2TUCountNotSetText);
}

bool TVisualDeviceDataDirector::Get2TUCount(std::uint32_t &count)
{
    return OnCurrentLayer([&count](zvkTApplicationLayer &l) { return l.Get2TUCount(count); }, k2TUCountNotReadText);
}

bool TVisualDeviceDataDirector::Set2TCCount(std::uint32_t count)
{
    return OnCurrentLayer([count](zvkTApplicationLayer &l) { return l.Set2TCCount(count); }, k2TCCountNotSetText);
}

bool TVisualDeviceDataDirector::Get2TCCount(std::uint32_t &count)
{
    return OnCurrentLayer([&count](zvkTApplicationLayer &l) { return l.Get2TCCount(count); }, k2TCCountNotReadText);
}

// channel goes to the layer unchecked; any range rule belongs to Set2TUTimeout.
bool TVisualDeviceDataDirector::Set2TUTimeout(std::int32_t channel, std::uint32_t delay)
{
    return OnCurrentLayer([channel, delay](zvkTApplicationLayer &l) { return l.Set2TUTimeout(channel, delay); },
                          k2TUTimeoutNotSetText);
}

bool TVisualDeviceDataDirector::Get2TUTimeout(std::int32_t channel, std::uint32_t &delay)
{
    return OnCurrentLayer([channel, &delay](zvkTApplicationLayer &l) { return l.Get2TUTimeout(channel, delay); },
                          k2TUTimeoutNotReadText);
}
