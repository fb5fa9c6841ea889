#pragma once

// The owning list of devices and the device search. One manager,
// GlobalDeviceManager, holds every device the user's searches found, from
// start to exit; frames and data directors keep local managers filled with
// snapshot copies (CopyTo) whose indexes match the global ones.
//
// A COM search tries every speed of the search order and every parity mode
// enabled for the search, and asks each address of the range for its
// identification, over Modbus and then over IEC 60870-5-101. A TCP/IP search
// asks one address or every address of a range, over Modbus only. A device
// that answers is rebuilt with the layer of its model and appended unless an
// equal device is already listed.
//
// Threads: the search runs on a worker thread and appends while other
// threads read the list, so every list operation takes the list's mutex.
// Pointers handed out stay valid until the device is deleted (DeleteDevice,
// RemoveByConnectionKind, Clear, CopyTo into this manager), which only the
// user-interface thread does, and never while a search runs. The found-device
// callback runs on the search thread without the mutex held, so it may read
// the list.

#include "common/director.h"
#include "common/ipv4.h"
#include "devices/core/device.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class zvkTConnection;
class DeviceSearchSession;
enum class NextSearchRequest;

class zvkTDeviceManager
{
public:
    // Called on the search thread with the index of a device the search added.
    using DeviceFoundFunction = std::function<int(int deviceIndex)>;
    // The one-byte stop flag of the search's worker thread.
    using CancelFlag = std::atomic<std::uint8_t>;

    // Results of a search.
    static constexpr int kSearchCompleted = 1;
    // Stopped early: the stop flag was set, or a device was found with
    // BreakOnFirst set.
    static constexpr int kSearchStopped = 2;
    // The COM range minimum that selects the search without a range.
    static constexpr std::uint64_t kNoAddress = ~std::uint64_t{0};

    zvkTDeviceManager();
    // Deletes every device.
    virtual ~zvkTDeviceManager();
    zvkTDeviceManager(const zvkTDeviceManager &) = delete;
    zvkTDeviceManager &operator=(const zvkTDeviceManager &) = delete;

    // ---- Set-up, before the search thread starts ----

    // Stored; nothing reads it.
    virtual void SetFlag(std::uint8_t flag);
    virtual void SetCancelFlag(CancelFlag *flag);
    // The stop flag's value; false without one.
    virtual bool IsCancelled() const;
    virtual void SetOnDeviceFound(DeviceFoundFunction callback);
    // (min, max) for a range, (a, a) for one address, (kNoAddress, kNoAddress)
    // for the fast search for one device.
    virtual void SetCOMAddressRange(std::uint64_t min, std::uint64_t max);
    // Sets the range for a range search: a text that is no dotted IPv4
    // address leaves its end as it was. Any single address set before is
    // forgotten, so that the range is what the search walks.
    virtual void SetTCPIPRange(const std::string &min, const std::string &max);
    // Sets the range's first address only; the value is not used.
    virtual void SetTCPIPStart(const std::string &min, std::int32_t unused);
    // The single address of the next TCP/IP search; a text that is no
    // dotted IPv4 address leaves it as it was.
    virtual void SetTCPIPAddress(const std::string &text);
    // The single address as dotted text; false, text empty, when none is set.
    virtual bool GetTCPIPAddress(std::string &text) const;
    virtual void SetProtocolList(const std::vector<std::uint32_t> &kinds);
    std::vector<std::uint32_t> GetProtocolList() const;
    // ProtocolKinds := {Modbus, IEC 60870-5-101}.
    void UseModbusAndIEC101();
    // ProtocolKinds := {Modbus}.
    void UseModbusOnly();

    // The speeds a COM search tries, in order: the search order of the line
    // speeds (9600 first) unless narrowed, as tests and benchmarks do.
    void SetSearchSpeeds(const std::vector<std::int32_t> &speeds);
    std::vector<std::int32_t> GetSearchSpeeds() const;

    // Written directly by the device window before each search.
    // Not 0: the COM search scans every (speed, parity mode) pair without a
    // broadcast probe first.
    std::uint8_t SkipProbe = 0;
    // Not 0: a search ends after the first device it adds.
    std::uint8_t BreakOnFirst = 0;

    // ---- Searches, on the search thread ----

    // 1 when the device at the address, speed and parity mode was added, 0
    // when none answered or it was already listed.
    virtual int FindOneCOM(zvkTConnection *connection, std::uint64_t address, std::uint64_t speed,
                           std::uint64_t parityMode);
    // 1 when the device at the IPv4 address was added, 0 otherwise.
    virtual int FindOneTCPIP(zvkTConnection *connection, const std::string &address);
    // kSearchCompleted or kSearchStopped.
    virtual int SearchCOM(zvkTConnection *connection);
    virtual int SearchCOMWithoutRange(zvkTConnection *connection);
    virtual int SearchTCPIP(zvkTConnection *connection);

    // ---- Progress texts on the main window's status line ----

    // "Ждите... COM3 скорость:9600 паритет:1-8-NoParity-1  адрес:5"; the
    // address part is left out for kNoAddress.
    virtual void ShowCOMProgress(zvkTConnection *connection, std::int64_t speed, std::int64_t parityMode,
                                 std::uint64_t address);
    virtual void ShowSubnetProgress(zvkTConnection *connection, const std::string &text, std::uint64_t address);
    // "Ждите... <connection>  адрес:<address>".
    virtual void ShowTCPIPProgress(zvkTConnection *connection, const std::string &address);

    // ---- The list ----

    // True when some listed device IsSameDevice the given one.
    virtual bool Contains(const zvkTDevice &device) const;
    // Clears the other manager and fills it with Clone of every device, in
    // order (an entry whose copy could not be built stays null, so indexes
    // still match), and copies ProtocolKinds. True.
    virtual bool CopyTo(zvkTDeviceManager &other) const;
    virtual void Clear();
    // Deletes every device whose connection is of the kind, keeping the
    // order of the others; the number of devices left.
    virtual int RemoveByConnectionKind(ConnectionKind kind);
    virtual int GetCount() const;
    // Null when no device carries the identifier (or it is null).
    virtual zvkTDevice *FindByGUID(const platform::Identifier *guid) const;
    // The first index whose device carries the identifier; -1 when none.
    virtual int IndexOfGUID(const platform::Identifier *guid) const;
    // Null for an index outside 0 to GetCount() - 1.
    virtual zvkTDevice *DeviceAt(int index) const;
    virtual zvkTDevice *GetDevice(int index) const;
    // Deletes the device (with its layer and protocol) and closes the gap;
    // false for an index outside the list.
    virtual bool DeleteDevice(int index);

    // Appends a device; its index. For callers that build devices
    // themselves (the search appends through FindOneCOM and FindOneTCPIP).
    int Append(std::unique_ptr<zvkTDevice> device);

private:
    // Appends the device unless an equal one is listed; its index, or -1
    // when it was dropped.
    int AppendUnlessListed(std::unique_ptr<zvkTDevice> device);
    // The found-device callback, called outside the mutex.
    void ReportFound(int index);
    // Appends a device a search found unless it is listed, and reports it:
    // 1 when it was added, 0 otherwise (also for none).
    int ListFound(std::unique_ptr<zvkTDevice> found);
    // next: as DeviceSearchSession::Detect's.
    int FindOneCOMWithKinds(DeviceSearchSession &session, zvkTConnection *connection, std::uint64_t address,
                            std::uint64_t speed, std::uint64_t parityMode, const std::vector<std::uint32_t> &kinds,
                            NextSearchRequest next);
    int FindOneTCPIPIn(DeviceSearchSession &session, zvkTConnection *connection, const std::string &address);
    // Asks every address of the range at one speed and parity mode with
    // the kinds; kSearchStopped when stopped or BreakOnFirst ended it, 0
    // when it went through. firstOnly: the scan ends at the first device
    // added (the fast search takes one device per speed). lastStep: the
    // search asks nothing after this range.
    int ScanAddresses(DeviceSearchSession &session, zvkTConnection *connection, std::int32_t speed,
                      std::int32_t parityMode, std::uint64_t first, std::uint64_t last,
                      const std::vector<std::uint32_t> &kinds, bool firstOnly, bool lastStep);
    int SearchTCPIPRange(DeviceSearchSession &session, zvkTConnection *connection, const IPv4Address &min,
                         const IPv4Address &max);

    // Guards the list, the callback and ProtocolKinds.
    mutable std::mutex mutex_;
    zvkTDirector<zvkTDevice> devices_;
    DeviceFoundFunction onDeviceFound_;
    std::vector<std::uint32_t> protocolKinds_;

    std::uint64_t comAddressMax_ = 10;
    std::uint64_t comAddressMin_ = 1;
    std::optional<IPv4Address> tcpIpAddressMax_;
    std::optional<IPv4Address> tcpIpAddressMin_;
    std::optional<IPv4Address> tcpIpAddress_;
    std::atomic<CancelFlag *> cancelFlag_{nullptr};
    std::uint8_t flag_ = 0;
    std::vector<std::int32_t> searchSpeeds_;
};

// The devices of the program, alive from start to exit.
extern zvkTDeviceManager GlobalDeviceManager;
