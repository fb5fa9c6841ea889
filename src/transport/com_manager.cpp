/*
 * Keeps port objects for the serial ports that opened at the last scan, plus the port numbers the
 * user switched off. ScanPorts first lets UpdateComDevices number newly plugged devices. It then
 * tries each enabled number from 1 to the scan limit with one throwaway connection. RefreshPorts
 * turns the numbers found into port objects held in ports_.
 */
#include "transport/com_manager.h"

#include "transport/com_device_map.h"

#include <algorithm>
#include <memory>

zvkTCOMManager::~zvkTCOMManager()
{
    disabled_.clear();
    ports_.Clear();
}

int zvkTCOMManager::IndexOfDisabled(std::uint32_t port) const
{
    const auto it = std::find(disabled_.begin(), disabled_.end(), port);
    return it == disabled_.end() ? -1 : static_cast<int>(it - disabled_.begin());
}

bool zvkTCOMManager::IsPortEnabled(std::uint32_t port) const
{
    return IndexOfDisabled(port) < 0;
}

void zvkTCOMManager::EnablePort(std::uint32_t port, bool enable)
{
    const int index = IndexOfDisabled(port);
    // Each branch acts only when the list would change, so disabled_ never holds a number twice,
    // and enabling an enabled port does nothing.
    if (enable && index >= 0)
        disabled_.erase(disabled_.begin() + index);
    else if (!enable && index < 0)
        disabled_.push_back(port);
}

bool zvkTCOMManager::ScanPorts(std::vector<std::uint32_t> &ports)
{
    // Adapters plugged in since the last scan get their numbers first.
    UpdateComDevices();
    auto probe = std::make_unique<zvkTCOMConnection>();
    ports.clear();
    for (std::int32_t n = 1; n <= scanLimit_; ++n) {
        probe->SetPortNumber(static_cast<std::uint64_t>(n));
        if (!IsPortEnabled(static_cast<std::uint32_t>(n)))
            continue;
        // One open attempt with no stop flag. A port that fails is left out, and Close runs either
        // way so the probe holds no port while the next number is tried.
        if (probe->Open(1, nullptr))
            ports.push_back(static_cast<std::uint32_t>(n));
        probe->Close();
    }
    return true;
}

bool zvkTCOMManager::RefreshPorts()
{
    std::vector<std::uint32_t> found;
    ScanPorts(found);
    ports_.Clear();
    for (const std::uint32_t n : found) {
        if (!IsPortEnabled(n))
            continue;
        auto *port = new zvkTCOMConnection();
        ports_.Add(port);
        port->SetPortNumber(n);
        // A port to be kept open that does not open now is opened by its
        // first exchange, which reports the failure.
        (void)port->OpenIfGlobal(1, nullptr);
    }
    return true;
}

bool zvkTCOMManager::Clear()
{
    ports_.Clear();
    return true;
}

int zvkTCOMManager::Count() const
{
    return static_cast<int>(ports_.Count());
}

zvkTCOMConnection *zvkTCOMManager::GetConnection(int index) const
{
    // Count reads ports_ afresh, so an index kept from before a RefreshPorts may now lie past the
    // end and yield null.
    if (index < 0 || index >= Count())
        return nullptr;
    return ports_.At(static_cast<std::size_t>(index));
}
