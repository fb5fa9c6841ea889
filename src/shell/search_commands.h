#pragma once

// The device searches of the device window and the way the user-interface
// thread waits for them: the main window disabled, the busy animation, the
// cancel form with "Стоп", events handled meanwhile so that found devices
// reach the tree at once.
//
// What the search worker needs of the window (which ports, or the TCP/IP
// connection) is taken from the tree's selection before the worker starts;
// the worker never looks at a widget. Found devices come back through the
// found-device callback, a call onto the user-interface thread that the
// worker waits for and that a stop withdraws while it is still pending; the
// nodes of devices whose notice was withdrawn are added when the search is
// over.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/class_thread.h"

class TDeviceTreeViewFiller;
class zvkTDeviceManager;
struct DeviceSearchJob;

class TDeviceSearchCommands
{
public:
    // How long "Стоп" waits for the worker of each search.
    static constexpr unsigned kFindDevicesStopMs = 9800;
    static constexpr unsigned kFindDeviceByAddressStopMs = 600;
    static constexpr unsigned kFindOneDeviceFastStopMs = 600;
    static constexpr unsigned kToolbarSearchStopMs = 2600;
    // A stored TCP/IP search bound that is no address: nothing is searched.
    static constexpr const char *kTcpIpRangeRefusedText =
        "Диапазон поиска TCP/IP задан неверно: нужны адреса из четырёх чисел от 0 до 255, разделённых точками";

    // A stored TCP/IP range whose first address lies above its last: nothing
    // is searched, and the addresses the first may take are named.
    static std::string TcpIpRangeReversedText(const std::string &min, const std::string &max);

    TDeviceSearchCommands(zvkTDeviceManager &manager, TDeviceTreeViewFiller &filler);
    // Stops a search still running.
    ~TDeviceSearchCommands();
    TDeviceSearchCommands(const TDeviceSearchCommands &) = delete;
    TDeviceSearchCommands &operator=(const TDeviceSearchCommands &) = delete;

    // Each returns true when a search ran (false: the input dialog was
    // cancelled or the worker did not start).

    // The menu's "Поиск устройств": under "Ethernet TCP/IP" the IP range of
    // the settings, otherwise the COM address range; all ports of a selected
    // port root, one port otherwise.
    bool FindDevices();
    // "Найти устройство по адресу": one typed address (an IP address under
    // "Ethernet TCP/IP").
    bool FindDeviceByAddress();
    // "Быстрый поиск одного устройства": the single device on the line.
    bool FindOneDeviceFast();
    // The toolbar's "Поиск устройств": the COM range is set, the selection
    // decides what is searched.
    bool FindNetDevices();

    // The worker of the searches.
    zvkTClassThread SearchThread;
    // The job of the last search (what it searched, its result).
    const DeviceSearchJob &LastJob() const { return *job_; }

private:
    void SetFoundCallbackAndFlags();
    void CaptureTarget();
    bool Run(unsigned stopTimeoutMs, unsigned pumpStepMs = 20);

    zvkTDeviceManager &manager_;
    TDeviceTreeViewFiller &filler_;
    std::unique_ptr<DeviceSearchJob> job_;
};

// The search worker's callback: the user pointer is the DeviceSearchJob. UI
// calls made from inside the search watch the worker's stop flag.
int SearchThreadBody(void *user, std::atomic<std::uint8_t> *stopFlag);
