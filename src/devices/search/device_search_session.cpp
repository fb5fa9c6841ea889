#include "devices/search/device_search_session.h"

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/layer_kind.h"
#include "transport/protocol.h"

#include <chrono>

bool AnswersBroadcastProbe(std::uint32_t kind)
{
    // A Modbus slave never answers a broadcast; an IEC 60870-5-101 station
    // answers a request at link address 255 with its own address.
    return kind == PROTOCOL_KIND_IEC101;
}

std::vector<std::uint32_t> KindsAskedWithoutProbe(const std::vector<std::uint32_t> &kinds)
{
    std::vector<std::uint32_t> result;
    for (std::uint32_t kind : kinds)
        if (!AnswersBroadcastProbe(kind))
            result.push_back(kind);
    return result;
}

DeviceSearchSession::DeviceSearchSession(const CancelFlag *cancel) : cancel_(cancel)
{
    if (cancel_)
        watcher_ = std::thread([this] { RunWatcher(); });
}

DeviceSearchSession::~DeviceSearchSession()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        watched_ = nullptr;
    }
    wake_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

bool DeviceSearchSession::IsCancelled() const
{
    return cancel_ && cancel_->load() != 0;
}

void DeviceSearchSession::RunWatcher()
{
    std::unique_lock lock(mutex_);
    while (!ending_) {
        wake_.wait_for(lock, std::chrono::milliseconds(kStopPollMs), [this] { return ending_; });
        // The layer keeps a stop until it is cleared, so the next
        // transaction the search starts before it sees the flag itself
        // ends too; asking again on every round costs nothing.
        if (!ending_ && watched_ && IsCancelled())
            watched_->RequestStop();
    }
}

void DeviceSearchSession::Watch(zvkTApplicationLayer *layer)
{
    // Under the mutex: once this returns, the watcher no longer touches the
    // layer watched before, which may then be deleted.
    std::lock_guard lock(mutex_);
    watched_ = layer;
    if (watched_ && IsCancelled())
        watched_->RequestStop();
}

void DeviceSearchSession::Forget()
{
    Watch(nullptr);
}

bool DeviceSearchSession::CreateLayer(zvkTDevice &device, zvkTConnection *connection, std::uint32_t kind)
{
    // A new layer replaces (and deletes) the one watched now.
    Watch(nullptr);
    const bool built = device.CreateApplicationLayer(connection, static_cast<std::int32_t>(kind));
    Watch(device.GetApplicationLayer());
    return built;
}

bool DeviceSearchSession::Claim(zvkTApplicationLayer &layer)
{
    for (std::uint32_t waited = 0; waited < zvkTDevice::kBusyWaitMs; waited += kClaimStepMs) {
        if (IsCancelled())
            return false;
        if (layer.Acquire(kClaimStepMs))
            return true;
    }
    return false;
}

bool DeviceSearchSession::Probe(zvkTDevice &device, zvkTConnection *connection, std::int32_t speed)
{
    const std::vector<std::uint32_t> kinds = device.GetProtocolList();
    for (std::uint32_t kind : kinds) {
        if (!AnswersBroadcastProbe(kind))
            continue;
        if (IsCancelled())
            return false;
        if (!CreateLayer(device, connection, kind))
            return false;
        zvkTApplicationLayer *layer = device.GetApplicationLayer();
        zvkTProtocol *protocol = device.GetProtocol();
        if (!layer || !protocol)
            return false;
        device.SetAddress(protocol->BroadcastAddress());
        device.SetBaudRate(static_cast<std::uint64_t>(speed));
        if (!Claim(*layer))
            return false;
        bool present = false;
        try {
            present = layer->IsDevicePresent();
        } catch (...) {
            layer->Release();
            throw;
        }
        layer->Release();
        if (present)
            return true;
    }
    return false;
}

std::int64_t DeviceSearchSession::Identify(zvkTDevice &device, zvkTConnection *connection, std::uint32_t kind,
                                           bool lateReplyLeftToNext)
{
    if (kind != 0 && !CreateLayer(device, connection, kind))
        return -1;
    zvkTApplicationLayer *layer = device.GetApplicationLayer();
    if (!layer)
        return -1;
    if (zvkTProtocol *protocol = device.GetProtocol())
        protocol->SetLateReply(lateReplyLeftToNext ? zvkTProtocol::LateReply::LeaveToNextRequest
                                                   : zvkTProtocol::LateReply::Drain);
    std::string address;
    device.GetIPAddressText(address);
    layer->SetIPAddressText(address);
    if (!Claim(*layer))
        return -1;
    IdentitySpec spec;
    bool identified = false;
    try {
        identified = layer->ReadDeviceSpecification(&spec);
    } catch (...) {
        layer->Release();
        throw;
    }
    layer->Release();
    if (!identified)
        return -1;
    device.SetDeviceCode(static_cast<std::uint32_t>(spec.DeviceCode));
    device.SetVersion(spec.Version);
    if (zvkTProtocol *protocol = device.GetProtocol())
        device.SetAddress(protocol->GetReplyAddress());
    return static_cast<std::int64_t>(device.GetDeviceCode());
}

std::unique_ptr<zvkTDevice> DeviceSearchSession::Detect(zvkTDevice &device, zvkTConnection *connection,
                                                         const std::vector<std::uint32_t> &kinds, NextSearchRequest next)
{
    device.ResetIdentification();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (IsCancelled())
            return nullptr;
        // What the search does with a late reply to a failed Modbus request
        // (every receive passes over bytes that are not its reply):
        // - Where the IEC 60870-5-101 request of the same address comes
        //   next, the reply is left to it: its link purges the line, hunts
        //   for a start byte longer than a drain waits and passes Modbus
        //   bytes over. After it, a Modbus request of another address
        //   passes the reply over as another address's.
        // - Where the search asks this same address over Modbus again next
        //   (a one-address range, at the next speed or parity mode), nothing
        //   there tells a late reply from an answer: the failure is drained
        //   first, as where Modbus comes next. That only narrows the window:
        //   a reply that begins after the drain (about twice the reply wait
        //   after the request) and while that next request waits is still
        //   taken for its answer, at a speed or parity mode the station may
        //   not use. Modbus RTU carries no transaction identifier to tell it
        //   by, and a longer drain would cost every step of such a search.
        // - Where the search asks nothing after it (its last request), the
        //   drain would guard no request: the next exchange on the port
        //   purges the line before it writes.
        const bool lastKind = i + 1 == kinds.size();
        const bool iecNext = !lastKind && kinds[i + 1] == PROTOCOL_KIND_IEC101;
        const bool leftUndrained =
            (iecNext && next != NextSearchRequest::SameAddress) || (lastKind && next == NextSearchRequest::None);
        if (Identify(device, connection, kinds[i], leftUndrained) != -1)
            return device.CreateCopy();
        device.ResetIdentification();
    }
    return nullptr;
}

TemporarySearchDevice::TemporarySearchDevice(DeviceSearchSession &session, const std::vector<std::uint32_t> &kinds)
    : session_(session), device_(std::make_unique<zvkTDevice>())
{
    device_->SetProtocolList(kinds);
}

TemporarySearchDevice::~TemporarySearchDevice()
{
    session_.Forget();
}
