// The searches of zvkTDeviceManager: over a COM or pipe port (an address
// range at every speed and enabled parity mode, or the fast search for one
// device) and over TCP/IP (one address or a range).

#include "devices/core/device_manager.h"
#include "devices/search/device_search_session.h"

#include "common/parity_modes.h"
#include "common/settings_store.h"
#include "devices/core/layer_kind.h"

#include <algorithm>
#include <utility>

namespace {

// The parity modes in the order the search tries them: no parity with one
// stop bit first, the most common setting of the devices on delivery.
constexpr int kSearchParityOrder[] = {ParityModeNone1, ParityModeNone2, ParityModeOdd1, ParityModeEven1};

// Whether the search tries no parity mode after this one.
bool IsLastParityModeSearched(int parityMode)
{
    const int *at = std::find(std::begin(kSearchParityOrder), std::end(kSearchParityOrder), parityMode);
    return std::none_of(at + 1, std::end(kSearchParityOrder), [](int mode) { return IsParityModeEnabled(mode); });
}

// The unicast addresses of the devices (they take addresses up to 255).
constexpr std::int32_t kFirstDeviceAddress = 1;
constexpr std::int32_t kLastDeviceAddress = 255;

// The addresses the fast search asks one by one for kinds that no broadcast
// reaches: the range the user lets the range search walk, kept to the
// devices' unicast addresses.
std::pair<std::uint64_t, std::uint64_t> FastSearchAddressRange()
{
    const std::int32_t first = std::clamp(GetMinFindComAddress(), kFirstDeviceAddress, kLastDeviceAddress);
    const std::int32_t last = std::clamp(GetMaxFindComAddress(), kFirstDeviceAddress, kLastDeviceAddress);
    return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)};
}

} // namespace

int zvkTDeviceManager::ListFound(std::unique_ptr<zvkTDevice> found)
{
    if (!found)
        return 0;
    const int index = AppendUnlessListed(std::move(found));
    if (index < 0)
        return 0;
    ReportFound(index);
    return 1;
}

int zvkTDeviceManager::FindOneCOM(zvkTConnection *connection, std::uint64_t address, std::uint64_t speed,
                                  std::uint64_t parityMode)
{
    DeviceSearchSession session(cancelFlag_.load());
    const std::vector<std::uint32_t> kinds = GetProtocolList();
    return FindOneCOMWithKinds(session, connection, address, speed, parityMode, kinds,
                               NextSearchRequest::OtherAddress);
}

int zvkTDeviceManager::FindOneCOMWithKinds(DeviceSearchSession &session, zvkTConnection *connection,
                                           std::uint64_t address, std::uint64_t speed, std::uint64_t parityMode,
                                           const std::vector<std::uint32_t> &kinds,
                                           NextSearchRequest next)
{
    std::unique_ptr<zvkTDevice> found;
    {
        TemporarySearchDevice probe(session, GetProtocolList());
        zvkTDevice &device = probe.Device();
        device.SetAddress(address);
        device.SetBaudRate(speed);
        device.SetParityMode(parityMode);
        found = session.Detect(device, connection, kinds, next);
    }
    return ListFound(std::move(found));
}

int zvkTDeviceManager::FindOneTCPIP(zvkTConnection *connection, const std::string &address)
{
    DeviceSearchSession session(cancelFlag_.load());
    return FindOneTCPIPIn(session, connection, address);
}

int zvkTDeviceManager::FindOneTCPIPIn(DeviceSearchSession &session, zvkTConnection *connection,
                                      const std::string &address)
{
    const std::vector<std::uint32_t> kinds = GetProtocolList();
    std::unique_ptr<zvkTDevice> found;
    {
        TemporarySearchDevice probe(session, kinds);
        zvkTDevice &device = probe.Device();
        device.SetIPAddressText(address);
        found = session.Detect(device, connection, kinds);
    }
    return ListFound(std::move(found));
}

int zvkTDeviceManager::ScanAddresses(DeviceSearchSession &session, zvkTConnection *connection, std::int32_t speed,
                                     std::int32_t parityMode, std::uint64_t first, std::uint64_t last,
                                     const std::vector<std::uint32_t> &kinds, bool firstOnly, bool lastStep)
{
    if (first > last)
        return 0;
    for (std::uint64_t address = first;; ++address) {
        // In a range of one address the search asks that address again at
        // the next speed or parity mode, with no other address between;
        // after the last address of the last step it asks nothing.
        NextSearchRequest next = first == last ? NextSearchRequest::SameAddress : NextSearchRequest::OtherAddress;
        if (lastStep && address == last)
            next = NextSearchRequest::None;
        if (IsCancelled())
            return kSearchStopped;
        ShowCOMProgress(connection, speed, parityMode, address);
        if (IsCancelled())
            return kSearchStopped;
        const int added = FindOneCOMWithKinds(session, connection, address, static_cast<std::uint64_t>(speed),
                                              static_cast<std::uint64_t>(parityMode), kinds, next);
        if (added == 1 && BreakOnFirst)
            return kSearchStopped;
        if ((added == 1 && firstOnly) || address == last)
            return 0;
    }
}

int zvkTDeviceManager::SearchCOM(zvkTConnection *connection)
{
    UseModbusAndIEC101();
    if (comAddressMin_ == kNoAddress)
        return SearchCOMWithoutRange(connection);

    DeviceSearchSession session(cancelFlag_.load());
    const std::vector<std::uint32_t> kinds = GetProtocolList();
    const std::vector<std::uint32_t> unprobed = KindsAskedWithoutProbe(kinds);
    TemporarySearchDevice probe(session, kinds);

    for (std::size_t step = 0; step < searchSpeeds_.size(); ++step) {
        const std::int32_t speed = searchSpeeds_[step];
        const bool lastSpeed = step + 1 == searchSpeeds_.size();
        for (int parityMode : kSearchParityOrder) {
            if (!IsParityModeEnabled(parityMode))
                continue;
            ShowCOMProgress(connection, speed, parityMode, kNoAddress);
            if (IsCancelled())
                return kSearchStopped;
            // Without the probe every kind is asked at every address. With
            // it, the kinds that a broadcast can find are asked only where
            // one answered; the others are asked anyway.
            const std::vector<std::uint32_t> *asked = &kinds;
            if (!SkipProbe) {
                probe.Device().SetParityMode(static_cast<std::uint64_t>(parityMode));
                if (!session.Probe(probe.Device(), connection, speed))
                    asked = &unprobed;
                if (IsCancelled())
                    return kSearchStopped;
            }
            if (asked->empty())
                continue;
            const bool lastStep = lastSpeed && IsLastParityModeSearched(parityMode);
            if (ScanAddresses(session, connection, speed, parityMode, comAddressMin_, comAddressMax_, *asked,
                              false, lastStep) == kSearchStopped)
                return kSearchStopped;
        }
    }
    return IsCancelled() ? kSearchStopped : kSearchCompleted;
}

int zvkTDeviceManager::SearchCOMWithoutRange(zvkTConnection *connection)
{
    DeviceSearchSession session(cancelFlag_.load());
    const std::vector<std::uint32_t> kinds = GetProtocolList();
    const std::vector<std::uint32_t> unprobed = KindsAskedWithoutProbe(kinds);
    TemporarySearchDevice probe(session, kinds);
    probe.Device().SetParityMode(ParityModeEven1);
    const auto [firstAddress, lastAddress] = FastSearchAddressRange();

    for (std::size_t step = 0; step < searchSpeeds_.size(); ++step) {
        const std::int32_t speed = searchSpeeds_[step];
        // After the last speed the search asks nothing: its last request
        // is not drained.
        const bool lastStep = step + 1 == searchSpeeds_.size();
        ShowCOMProgress(connection, speed, ParityModeEven1, kNoAddress);
        if (IsCancelled())
            return kSearchStopped;
        if (session.Probe(probe.Device(), connection, speed)) {
            // The device answered the broadcast with its own address.
            const auto address = static_cast<std::uint64_t>(probe.Device().GetReplyAddress());
            ShowCOMProgress(connection, speed, ParityModeEven1, address);
            if (FindOneCOMWithKinds(session, connection, address, static_cast<std::uint64_t>(speed),
                                    ParityModeEven1, kinds,
                                    lastStep ? NextSearchRequest::None : NextSearchRequest::OtherAddress) == 1 &&
                BreakOnFirst)
                return kSearchStopped;
            continue;
        }
        // Kinds that no broadcast finds: the device's address can only be
        // found by asking each one; the first device at this speed ends
        // the scan, as the probe's one answer would.
        if (!unprobed.empty() && ScanAddresses(session, connection, speed, ParityModeEven1, firstAddress,
                                               lastAddress, unprobed, true, lastStep) == kSearchStopped)
            return kSearchStopped;
    }
    return IsCancelled() ? kSearchStopped : kSearchCompleted;
}

int zvkTDeviceManager::SearchTCPIP(zvkTConnection *connection)
{
    UseModbusOnly();
    DeviceSearchSession session(cancelFlag_.load());
    if (tcpIpAddress_) {
        const std::string text = IPv4ToText(*tcpIpAddress_);
        ShowTCPIPProgress(connection, text);
        return FindOneTCPIPIn(session, connection, text) == 1 ? kSearchCompleted : kSearchStopped;
    }
    if (!tcpIpAddressMin_ || !tcpIpAddressMax_)
        return kSearchCompleted;
    return SearchTCPIPRange(session, connection, *tcpIpAddressMin_, *tcpIpAddressMax_);
}

int zvkTDeviceManager::SearchTCPIPRange(DeviceSearchSession &session, zvkTConnection *connection,
                                        const IPv4Address &min, const IPv4Address &max)
{
    // A first address above the last has no address between them.
    if (IPv4ToNumber(min) > IPv4ToNumber(max))
        return kSearchCompleted;
    IPv4Address address = min;
    for (;;) {
        const std::string text = IPv4ToText(address);
        ShowTCPIPProgress(connection, text);
        if (IsCancelled() || (FindOneTCPIPIn(session, connection, text) == 1 && BreakOnFirst))
            return kSearchStopped;
        if (address == max)
            return IsCancelled() ? kSearchStopped : kSearchCompleted;
        IncrementIPv4(address);
    }
}
