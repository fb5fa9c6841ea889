/*
 * Keeps the shared device list and the settings a later search reads. Set-up calls store ranges,
 * protocol kinds, speeds and the stop flag. List calls take mutex_ around each access, and the
 * progress calls build status-line texts. A found device reaches the list through
 * AppendUnlessListed, which tests for a duplicate and appends under one lock. ReportFound then
 * runs a copy of the callback that it took under that lock.
 */
#include "devices/core/device_manager.h"

#include "common/baud_rates.h"
#include "common/parity_modes.h"
#include "common/ui_services.h"
#include "devices/core/layer_kind.h"
#include "transport/connection.h"

#include <utility>

// Built during static initialization, so its constructor's FullSearchOrder call runs before main.
zvkTDeviceManager GlobalDeviceManager;

namespace {

// The speeds of the search order, from its first speed round to it again.
std::vector<std::int32_t> FullSearchOrder()
{
    std::vector<std::int32_t> speeds;
    std::int32_t speed = FirstSearchBaudRate();
    // A do-while pushes the first speed before testing it; a plain while would stop at once and
    // leave the list empty. The loop ends only if NextSearchBaudRate eventually returns the first
    // speed again.
    do {
        speeds.push_back(speed);
        speed = NextSearchBaudRate(speed);
    } while (!IsFirstSearchBaudRate(speed));
    return speeds;
}

std::string ConnectionDisplayName(zvkTConnection *connection)
{
    std::string name;
    // Without a connection the name stays empty, and the progress texts go straight from "Ждите...
    // " to the rest.
    if (connection)
        connection->GetDisplayName(name);
    return name;
}

} // namespace

zvkTDeviceManager::zvkTDeviceManager() : searchSpeeds_(FullSearchOrder()) {}

zvkTDeviceManager::~zvkTDeviceManager() = default;

// ---- Set-up ----

void zvkTDeviceManager::SetFlag(std::uint8_t flag)
{
    flag_ = flag;
}

void zvkTDeviceManager::SetCancelFlag(CancelFlag *flag)
{
    // IsCancelled dereferences this pointer on the search thread, so the flag must outlive any
    // search that may read it.
    cancelFlag_.store(flag);
}

bool zvkTDeviceManager::IsCancelled() const
{
    const CancelFlag *flag = cancelFlag_.load();
    // A null pointer counts as never cancelled.
    return flag && flag->load() != 0;
}

void zvkTDeviceManager::SetOnDeviceFound(DeviceFoundFunction callback)
{
    std::lock_guard lock(mutex_);
    // Replaced under the mutex because ReportFound copies the callback under the same mutex.
    onDeviceFound_ = std::move(callback);
}

void zvkTDeviceManager::SetCOMAddressRange(std::uint64_t min, std::uint64_t max)
{
    comAddressMin_ = min;
    comAddressMax_ = max;
}

namespace {

void SetAddressFromText(std::optional<IPv4Address> &field, const std::string &text)
{
    IPv4Address address{};
    std::string copy = text;
    if (TextToIPv4(address, copy))
        field = address;
}

} // namespace

void zvkTDeviceManager::SetTCPIPRange(const std::string &min, const std::string &max)
{
    SetAddressFromText(tcpIpAddressMin_, min);
    SetAddressFromText(tcpIpAddressMax_, max);
    // A single address left from an earlier search would otherwise take
    // the place of every range from now on.
    tcpIpAddress_.reset();
}

void zvkTDeviceManager::SetTCPIPStart(const std::string &min, std::int32_t)
{
    SetAddressFromText(tcpIpAddressMin_, min);
}

void zvkTDeviceManager::SetTCPIPAddress(const std::string &text)
{
    SetAddressFromText(tcpIpAddress_, text);
}

bool zvkTDeviceManager::GetTCPIPAddress(std::string &text) const
{
    text.clear();
    if (!tcpIpAddress_)
        return false;
    text = IPv4ToText(*tcpIpAddress_);
    return true;
}

void zvkTDeviceManager::SetProtocolList(const std::vector<std::uint32_t> &kinds)
{
    std::lock_guard lock(mutex_);
    protocolKinds_ = kinds;
}

std::vector<std::uint32_t> zvkTDeviceManager::GetProtocolList() const
{
    std::lock_guard lock(mutex_);
    return protocolKinds_;
}

void zvkTDeviceManager::UseModbusAndIEC101()
{
    SetProtocolList({PROTOCOL_KIND_MODBUS, PROTOCOL_KIND_IEC101});
}

void zvkTDeviceManager::UseModbusOnly()
{
    SetProtocolList({PROTOCOL_KIND_MODBUS});
}

void zvkTDeviceManager::SetSearchSpeeds(const std::vector<std::int32_t> &speeds)
{
    searchSpeeds_ = speeds;
}

std::vector<std::int32_t> zvkTDeviceManager::GetSearchSpeeds() const
{
    return searchSpeeds_;
}

// ---- Progress texts ----

void zvkTDeviceManager::ShowCOMProgress(zvkTConnection *connection, std::int64_t speed, std::int64_t parityMode,
                                        std::uint64_t address)
{
    std::string parity;
    // The 64-bit mode is narrowed to int for ParityModeText.
    ParityModeText(static_cast<int>(parityMode), parity);
    std::string text = "Ждите... " + ConnectionDisplayName(connection) + " скорость:" + std::to_string(speed) +
                       " паритет:" + parity;
    // kNoAddress is all ones; the fast search without a range passes it, and the address part is
    // then left out.
    if (address != kNoAddress)
        text += "  адрес:" + std::to_string(address);
    SetMainStatusText(text);
}

void zvkTDeviceManager::ShowSubnetProgress(zvkTConnection *connection, const std::string &subnet,
                                           std::uint64_t address)
{
    std::string text = "Ждите... " + ConnectionDisplayName(connection) + "субнет :" + subnet;
    if (address != kNoAddress)
        text += "  адрес:" + std::to_string(address);
    SetMainStatusText(text);
}

void zvkTDeviceManager::ShowTCPIPProgress(zvkTConnection *connection, const std::string &address)
{
    SetMainStatusText("Ждите... " + ConnectionDisplayName(connection) + "  адрес:" + address);
}

// ---- The list ----

bool zvkTDeviceManager::Contains(const zvkTDevice &device) const
{
    std::lock_guard lock(mutex_);
    // Null entries are skipped; CopyTo can leave them in a list so that indexes keep matching.
    for (std::size_t i = 0; i < devices_.Count(); ++i) {
        const zvkTDevice *listed = devices_.At(i);
        if (listed && listed->IsSameDevice(device))
            return true;
    }
    return false;
}

int zvkTDeviceManager::Append(std::unique_ptr<zvkTDevice> device)
{
    std::lock_guard lock(mutex_);
    devices_.Add(std::move(device));
    // The index is taken under the same lock as the Add, so it names this device even while other
    // threads append.
    return static_cast<int>(devices_.Count()) - 1;
}

int zvkTDeviceManager::AppendUnlessListed(std::unique_ptr<zvkTDevice> device)
{
    // One lock over the test and the append: two searches on one manager
    // cannot both add the same device.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < devices_.Count(); ++i) {
        const zvkTDevice *listed = devices_.At(i);
        // device is dereferenced here, so it must not be null. When an equal device is already
        // listed, the unique_ptr goes out of scope and the new copy is destroyed.
        if (listed && listed->IsSameDevice(*device))
            return -1;
    }
    devices_.Add(std::move(device));
    return static_cast<int>(devices_.Count()) - 1;
}

void zvkTDeviceManager::ReportFound(int index)
{
    DeviceFoundFunction callback;
    {
        std::lock_guard lock(mutex_);
        // The callback is copied under the lock, so a SetOnDeviceFound running at the same time
        // cannot replace it partway through this call.
        callback = onDeviceFound_;
    }
    // Outside the mutex: the receiver (the device window, on the
    // user-interface thread) reads the list while this thread waits.
    if (callback)
        callback(index);
}

bool zvkTDeviceManager::CopyTo(zvkTDeviceManager &other) const
{
    // Copying into itself would delete every listed device and put clones in their place, which
    // would invalidate every pointer handed out.
    if (&other == this)
        return true;
    std::vector<std::unique_ptr<zvkTDevice>> clones;
    std::vector<std::uint32_t> kinds;
    {
        std::lock_guard lock(mutex_);
        clones.reserve(devices_.Count());
        for (std::size_t i = 0; i < devices_.Count(); ++i) {
            const zvkTDevice *device = devices_.At(i);
            clones.push_back(device ? device->Clone() : nullptr);
        }
        kinds = protocolKinds_;
    }
    // The two mutexes are never held together, so two managers copying
    // into each other cannot deadlock.
    std::lock_guard lock(other.mutex_);
    // The other manager's old devices are destroyed here, while its mutex is held.
    other.devices_.Clear();
    for (auto &clone : clones)
        other.devices_.Add(std::move(clone));
    other.protocolKinds_ = std::move(kinds);
    return true;
}

void zvkTDeviceManager::Clear()
{
    std::lock_guard lock(mutex_);
    devices_.Clear();
}

int zvkTDeviceManager::RemoveByConnectionKind(ConnectionKind kind)
{
    std::lock_guard lock(mutex_);
    // The loop walks backwards so that DeleteAt never shifts an entry that has not been visited.
    // Take the list [A, B] with both of the kind: a forward walk deletes A at index 0, B moves to
    // index 0, and index 1 is past the end, so B would stay.
    for (std::size_t i = devices_.Count(); i-- > 0;) {
        const zvkTDevice *device = devices_.At(i);
        if (device && device->GetConnectionKind() == kind)
            devices_.DeleteAt(i);
    }
    return static_cast<int>(devices_.Count());
}

int zvkTDeviceManager::GetCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.Count());
}

zvkTDevice *zvkTDeviceManager::FindByGUID(const platform::Identifier *guid) const
{
    if (!guid)
        return nullptr;
    std::lock_guard lock(mutex_);
    return devices_.FindByGUID(*guid);
}

int zvkTDeviceManager::IndexOfGUID(const platform::Identifier *guid) const
{
    if (!guid)
        return -1;
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.IndexOfGUID(*guid));
}

zvkTDevice *zvkTDeviceManager::DeviceAt(int index) const
{
    std::lock_guard lock(mutex_);
    // The bounds test and At share one lock, so Count cannot change between them.
    if (index < 0 || static_cast<std::size_t>(index) >= devices_.Count())
        return nullptr;
    return devices_.At(static_cast<std::size_t>(index));
}

zvkTDevice *zvkTDeviceManager::GetDevice(int index) const
{
    return DeviceAt(index);
}

bool zvkTDeviceManager::DeleteDevice(int index)
{
    std::unique_ptr<zvkTDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || static_cast<std::size_t>(index) >= devices_.Count())
            return false;
        // TakeAt moves ownership out of the list, and the device's destructor runs when device
        // goes out of scope at return, after lock_guard has released the mutex.
        device = devices_.TakeAt(static_cast<std::size_t>(index));
    }
    // The layer and protocol go outside the mutex.
    return true;
}
