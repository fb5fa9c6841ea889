#include "transport/pipe_connection.h"

#include "common/append_log.h"
#include "common/error_ids.h"
#include "common/settings_keys.h"
#include "transport/netport_link.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;
using netport::Bytes;
using netport::Command;

namespace {

constexpr auto kConnectTimeout = 1000ms;
constexpr auto kHandshakeTimeout = 3000ms;
constexpr auto kSendTimeout = 3000ms;
constexpr auto kReplyStepTimeout = 3000ms;
// How long refusals of an OPEN are retried: a session the same client
// closed a moment ago may still hold the port on the serving copy.
constexpr auto kReopenWindow = 500ms;
// The server answers an OPEN once it tried its local port, which takes
// milliseconds; a server silent for this long will not answer at all.
constexpr auto kOpenReplyTimeout = 3000ms;

} // namespace

bool SplitServerName(const std::string &name, std::string &host, std::uint16_t &port)
{
    const auto colon = name.rfind(':');
    host = name.substr(0, colon);
    if (colon == std::string::npos) {
        const std::int32_t configured = Settings::NetPortServerPort.Read();
        if (configured < 1 || configured > 65535)
            return false;
        port = static_cast<std::uint16_t>(configured);
    } else {
        const char *first = name.data() + colon + 1;
        const char *last = name.data() + name.size();
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || end != last || value < 1 || value > 65535)
            return false;
        port = static_cast<std::uint16_t>(value);
    }
    // The backslashes of a computer name written the Windows way are no
    // part of the host.
    while (!host.empty() && host.front() == '\\')
        host.erase(0, 1);
    return !host.empty();
}

zvkTPipeConnection::zvkTPipeConnection() = default;

zvkTPipeConnection::~zvkTPipeConnection()
{
    // The server closes the port when the connection goes.
    stream_.Close();
}

void zvkTPipeConnection::GetClassName(std::string &name) const
{
    name = "zvkTPipeConnection";
}

bool zvkTPipeConnection::Usable() const
{
    return stream_.IsOpen() && remoteHandle_ != netport::kNoHandle && remoteHandle_ != 0;
}

void zvkTPipeConnection::Forget()
{
    knownTimeouts_.reset();
    knownBaud_.reset();
}

bool zvkTPipeConnection::Exchange(const Bytes &request, bool expectReply, StopFlag *stop,
                                  std::chrono::milliseconds replyTimeout)
{
    response_.clear();
    if (!stream_.IsOpen())
        return false;
    bool ok = netport::SendMessage(stream_, request, kSendTimeout, stop);
    if (ok && expectReply)
        ok = netport::ReceiveMessage(stream_, response_, replyTimeout, kReplyStepTimeout, stop);
    // A failed exchange leaves the stream out of step: it is not used again.
    if (!ok)
        ClosePipe();
    return ok;
}

bool zvkTPipeConnection::ConnectPipe(std::uint32_t attempts, StopFlag *stop)
{
    reachedServer_ = false;
    std::string host;
    std::uint16_t port = 0;
    if (!SplitServerName(serverName_, host, port))
        return false;
    if (key_.empty()) {
        std::string error;
        if (!platform::LoadPresharedKey(platform::PresharedKeyFilePath(), false, key_, error)) {
            AppendLog("NetPort:NoKey " + error);
            return false;
        }
    }
    const std::string address = platform::ResolveIPv4(host);
    if (address.empty())
        return false;
    for (std::uint32_t i = 0; i < attempts; ++i) {
        if (stop && stop->load() == 1)
            return false;
        platform::TcpSocket socket;
        if (!socket.Connect(address, port, kConnectTimeout, stop)) {
            // A host that does not answer will not answer the next time
            // either; a refused connection may be a server starting up.
            if (errno == ETIMEDOUT || errno == ECANCELED)
                return false;
            std::this_thread::sleep_for(10ms);
            continue;
        }
        reachedServer_ = stream_.Handshake(std::move(socket), false, key_, kHandshakeTimeout, stop);
        return reachedServer_;
    }
    return false;
}

bool zvkTPipeConnection::TestServer(std::uint32_t attempts, StopFlag *stop)
{
    if (!ConnectPipe(attempts, stop)) {
        ClosePipe();
        return false;
    }
    SendBye(stop);
    ClosePipe();
    return true;
}

bool zvkTPipeConnection::ConnectAndOpen(std::uint32_t attempts, StopFlag *stop)
{
    portRefused_ = false;
    if (!ConnectPipe(attempts, stop)) {
        ClosePipe();
        return false;
    }
    // The serving copy may still be closing the port for the session that
    // used it a moment ago: refusals are retried, spaced, for at least
    // kReopenWindow whatever the number of attempts. A port the server does
    // not share ends the session with its refusal, which ends the retries.
    openStop_ = stop;
    const auto start = std::chrono::steady_clock::now();
    bool opened = false;
    for (std::uint32_t i = 0; stream_.IsOpen(); ++i) {
        if (stop && stop->load() == 1)
            break;
        if (RequestOpen()) {
            opened = true;
            break;
        }
        if (i >= attempts && std::chrono::steady_clock::now() - start >= kReopenWindow)
            break;
        // The server's close after its refusal may still be on its way.
        for (int n = 0; n < 10 && stream_.IsOpen() && !stream_.PeerClosed(); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stream_.PeerClosed())
            ClosePipe();
    }
    openStop_ = nullptr;
    if (opened)
        return true;
    SendBye(stop);
    ClosePipe();
    return false;
}

bool zvkTPipeConnection::RequestOpen()
{
    if (!Exchange(netport::OpenRequest(static_cast<std::uint8_t>(remotePort_)), true, openStop_, kOpenReplyTimeout))
        return false;
    const auto handle = netport::ParseOpenReply(response_);
    if (!handle || *handle == netport::kNoHandle) {
        portRefused_ = true;
        return false;
    }
    Forget();
    remoteHandle_ = *handle;
    return true;
}

bool zvkTPipeConnection::RequestClose()
{
    const bool ok = Exchange(netport::HandleRequest(Command::Close, remoteHandle_), false);
    remoteHandle_ = 0;
    ClosePipe();
    return ok;
}

bool zvkTPipeConnection::SendBye(StopFlag *stop)
{
    return Exchange(netport::ByeRequest(), false, stop);
}

bool zvkTPipeConnection::ClosePipe()
{
    Forget();
    stream_.Close();
    return true;
}

bool zvkTPipeConnection::OpenPort(std::uint32_t attempts, StopFlag *stop)
{
    if (Usable())
        return true;
    if (ConnectAndOpen(attempts, stop))
        return true;
    SetError(ErrorOpenComPort, 0);
    ClosePipe();
    remoteHandle_ = netport::kNoHandle;
    return false;
}

bool zvkTPipeConnection::HasOpenHandle() const
{
    return stream_.IsOpen() || (remoteHandle_ != netport::kNoHandle && remoteHandle_ != 0);
}

void zvkTPipeConnection::CloseHandle()
{
    if (Usable())
        RequestClose();
    ClosePipe();
    remoteHandle_ = netport::kNoHandle;
}

bool zvkTPipeConnection::Write(const std::uint8_t *bytes, std::size_t count, std::size_t *, StopFlag *stop)
{
    if (!Usable() || count > netport::kMaxWriteCount)
        return false;
    if (!Exchange(netport::WriteRequest(remoteHandle_, bytes, static_cast<std::uint32_t>(count)), true, stop))
        return false;
    const auto result = netport::ParseWriteReply(response_);
    return result && result->Ok && result->Written == count;
}

bool zvkTPipeConnection::Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop)
{
    if (!Usable() || count == 0 || count > netport::kMaxReadCount)
        return false;
    const auto asked = static_cast<std::uint32_t>(count);
    if (!Exchange(netport::ReadRequest(remoteHandle_, asked), true, stop))
        return false;
    const auto bytes = netport::ParseReadReply(response_, asked);
    if (!bytes || bytes->size() != count)
        return false;
    std::copy(bytes->begin(), bytes->end(), buffer);
    if (read)
        *read = count;
    return true;
}

bool zvkTPipeConnection::Purge()
{
    return Usable() && Exchange(netport::HandleRequest(Command::Purge, remoteHandle_), false);
}

bool zvkTPipeConnection::SetCommState(const platform::Dcb &dcb)
{
    knownBaud_.reset();
    if (!Usable() || !Exchange(netport::SetDcbRequest(remoteHandle_, dcb), true))
        return false;
    const bool ok = netport::ParseOkReply(response_).value_or(false);
    if (ok)
        knownBaud_ = static_cast<std::int32_t>(dcb.BaudRate);
    return ok;
}

bool zvkTPipeConnection::GetCommState(platform::Dcb &dcb)
{
    dcb = platform::Dcb{};
    if (!Usable() || !Exchange(netport::HandleRequest(Command::GetDcb, remoteHandle_), true))
        return false;
    return netport::ParseGetDcbReply(response_, dcb).value_or(false);
}

bool zvkTPipeConnection::GetTimeouts(platform::CommTimeouts &timeouts)
{
    timeouts = platform::CommTimeouts{};
    if (!Usable() || !Exchange(netport::HandleRequest(Command::GetTimeouts, remoteHandle_), true))
        return false;
    return netport::ParseGetTimeoutsReply(response_, timeouts).value_or(false);
}

bool zvkTPipeConnection::SetTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier,
                                     std::uint32_t writeConstant, std::uint32_t readConstant, std::uint32_t interval)
{
    // The same additions as a local port; the server applies the record as
    // it comes.
    const platform::CommTimeouts timeouts =
        PortTimeouts(writeMultiplier, readMultiplier, writeConstant, readConstant, interval);
    if (!Usable())
        return false;
    if (knownTimeouts_ && std::memcmp(&*knownTimeouts_, &timeouts, sizeof timeouts) == 0)
        return true;
    knownTimeouts_.reset();
    if (!Exchange(netport::SetTimeoutsRequest(remoteHandle_, timeouts), true))
        return false;
    const bool ok = netport::ParseOkReply(response_).value_or(false);
    if (ok)
        knownTimeouts_ = timeouts;
    return ok;
}

bool zvkTPipeConnection::SetBaudRate(std::int32_t baud)
{
    knownBaud_.reset();
    if (!Usable() || !Exchange(netport::SetBaudRequest(remoteHandle_, static_cast<std::uint32_t>(baud)), true))
        return false;
    const bool ok = netport::ParseOkReply(response_).value_or(false);
    if (ok)
        knownBaud_ = baud;
    return ok;
}

std::int32_t zvkTPipeConnection::GetBaudRate()
{
    if (!Usable())
        return -1;
    if (knownBaud_)
        return *knownBaud_;
    if (!Exchange(netport::HandleRequest(Command::GetBaud, remoteHandle_), true))
        return -1;
    const auto baud = netport::ParseGetBaudReply(response_);
    if (!baud)
        return -1;
    if (*baud != 0)
        knownBaud_ = static_cast<std::int32_t>(*baud);
    return static_cast<std::int32_t>(*baud);
}

std::uint64_t zvkTPipeConnection::GetPortNumber() const
{
    return remotePort_;
}

void zvkTPipeConnection::SetPortNumber(std::uint64_t number)
{
    remotePort_ = number;
    std::string name;
    GetDisplayName(name);
    SetName(name);
}

void zvkTPipeConnection::GetDisplayName(std::string &name) const
{
    name = serverName_ + "\\COM" + std::to_string(remotePort_);
}

void zvkTPipeConnection::SetServerName(const std::string &name)
{
    serverName_ = name;
    SetPortNumber(remotePort_);
}

void zvkTPipeConnection::GetServerName(std::string &name) const
{
    name = serverName_;
}
