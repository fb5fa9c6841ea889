#pragma once

// One search's discovery steps on its temporary devices: the broadcast
// probe, the identification over one protocol kind and the detection over
// several, and the bridge that lets the search's stop flag end an exchange
// in progress.
//
// The stop flag belongs to the search's worker thread and nothing below
// the search watches it: an exchange only watches its protocol's stop byte.
// While a session lives, a watcher thread passes a set stop flag on to the
// layer of the temporary device in use (RequestStop), so that a read or a
// lock wait in progress ends within a few tens of milliseconds instead of
// running to its timeout.
//
// Protocol kinds and the broadcast probe: a device of a kind whose devices
// answer a request to their protocol's broadcast address (IEC 60870-5-101,
// link address 255) can be found by the probe. Modbus devices never answer a
// broadcast, so a probe can tell nothing about them: Modbus is not probed
// and the search asks Modbus address by address whatever the probe says.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class zvkTApplicationLayer;
class zvkTConnection;
class zvkTDevice;

// Whether devices of the protocol kind answer a request sent to the
// protocol's broadcast address.
bool AnswersBroadcastProbe(std::uint32_t kind);
// The kinds of the list, in order, that the probe cannot tell about.
std::vector<std::uint32_t> KindsAskedWithoutProbe(const std::vector<std::uint32_t> &kinds);

// What a search asks after an address, which decides whether a failed
// Modbus request there is drained: another address, this same address again
// at the next speed or parity mode, or nothing (the search's last request).
enum class NextSearchRequest
{
    OtherAddress,
    SameAddress,
    None,
};

class DeviceSearchSession
{
public:
    using CancelFlag = std::atomic<std::uint8_t>;

    // How often the watcher looks at the stop flag.
    static constexpr unsigned kStopPollMs = 5;
    // One wait for the layer's busy event; the stop flag is looked at
    // between waits.
    static constexpr unsigned kClaimStepMs = 10;

    // A null flag: the session cannot be stopped and starts no watcher.
    explicit DeviceSearchSession(const CancelFlag *cancel);
    ~DeviceSearchSession();
    DeviceSearchSession(const DeviceSearchSession &) = delete;
    DeviceSearchSession &operator=(const DeviceSearchSession &) = delete;

    bool IsCancelled() const;

    // The device's CreateApplicationLayer; the new layer's exchanges end
    // when the stop flag is set.
    bool CreateLayer(zvkTDevice &device, zvkTConnection *connection, std::uint32_t kind);
    // Called before the temporary device in use goes away.
    void Forget();

    // The broadcast presence test at the speed, over the device's kinds that
    // answer a broadcast, in list order: true when a device answered; the
    // temporary device then holds that kind's layer and the reply address.
    // False when none answered, a layer could not be built or the stop flag
    // is set. The parity mode is the device's.
    [[nodiscard]] bool Probe(zvkTDevice &device, zvkTConnection *connection, std::int32_t speed);
    // Identification over one kind (0: with the device's current layer):
    // the device code, with code, version and the address found in the
    // reply stored in the device; -1 when the device did not answer or was
    // not identified. lateReplyLeftToNext: the request that follows a
    // failure passes a late reply over, so it is left to that request
    // instead of drained (zvkTProtocol::LateReply).
    std::int64_t Identify(zvkTDevice &device, zvkTConnection *connection, std::uint32_t kind,
                          bool lateReplyLeftToNext = false);
    // Identify over the kinds in order; the first that identifies the
    // device gives a copy with a new identifier and the layer and
    // description of its model. Null when none does. next: what the
    // search asks after this address (see Detect's body for the drain).
    std::unique_ptr<zvkTDevice> Detect(zvkTDevice &device, zvkTConnection *connection,
                                       const std::vector<std::uint32_t> &kinds,
                                       NextSearchRequest next = NextSearchRequest::OtherAddress);

private:
    // Waits for the layer's busy event while the stop flag stays clear, up
    // to the device's busy wait; false (not claimed) otherwise.
    [[nodiscard]] bool Claim(zvkTApplicationLayer &layer);
    void Watch(zvkTApplicationLayer *layer);
    void RunWatcher();

    const CancelFlag *cancel_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    zvkTApplicationLayer *watched_ = nullptr;
    std::thread watcher_;
};

// A device that a search builds for its steps; the session forgets its
// layer before it goes.
class TemporarySearchDevice
{
public:
    TemporarySearchDevice(DeviceSearchSession &session, const std::vector<std::uint32_t> &kinds);
    ~TemporarySearchDevice();
    TemporarySearchDevice(const TemporarySearchDevice &) = delete;
    TemporarySearchDevice &operator=(const TemporarySearchDevice &) = delete;

    zvkTDevice &Device() { return *device_; }

private:
    DeviceSearchSession &session_;
    std::unique_ptr<zvkTDevice> device_;
};
