#include "transport/pipe_connection.h"

#include "common/append_log.h"
#include "common/error_ids.h"
#include "common/settings_keys.h"
#include "transport/netport_link.h"

#include <algorithm>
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
// A server ends a session whose next request does not begin within 300 ms
// of its last reply. A session idle this long is taken as ended and opened
// again: asking on it could cross the server's close.
constexpr auto kSessionIdleLimit = 200ms;
// Attempts at opening an ended session again.
constexpr std::uint32_t kResumeAttempts = 3;
// The requests an exchange needs from its write to the end of its reply,
// with room to spare: a read behind its echo takes ten. Past these, a
// request's time on the network counts as the line's again, so that a line
// that keeps sending is cut off by the reply's time limit too, not only at
// the longest reply's length at a round trip a byte.
constexpr std::uint32_t kRequestsOfAReply = 16;
// The longest a server holds its port for one read or write.
constexpr auto kLongestPortWait = 10000ms;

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
    return stream_.IsOpen() && HoldsPort();
}

bool zvkTPipeConnection::HoldsPort() const
{
    return remoteHandle_ != netport::kNoHandle && remoteHandle_ != 0;
}

void zvkTPipeConnection::Forget()
{
    knownTimeouts_.reset();
    knownBaud_.reset();
    knownDcb_.reset();
    frameRest_ = 0;
    fetched_.clear();
    // A new session's port holds nothing to purge of this one's.
    purgeDue_ = false;
    frameWaitedOut_ = false;
}

bool zvkTPipeConnection::Ready(StopFlag *stop, bool resumeLost)
{
    // Never opened, or closed: nothing to resume.
    if (!HoldsPort() || (!stream_.IsOpen() && !resumeLost))
        return false;
    if (stream_.IsOpen() && std::chrono::steady_clock::now() - lastExchange_ < kSessionIdleLimit &&
        !stream_.PeerClosed())
        return true;
    // The port stays this client's while it holds the lock; only the
    // session is new, so what this session knew of the port is forgotten
    // and asked again.
    ClosePipe();
    const std::uint32_t held = remoteHandle_;
    remoteHandle_ = netport::kNoHandle;
    if (ConnectAndOpen(kResumeAttempts, stop))
        return true;
    ClosePipe();
    // Only the session is lost: the port stays open for its holder, whose
    // close gives back the port's lock as ever. Taken as closed here, the
    // lock would never be given back and no later open would get the port.
    remoteHandle_ = held;
    if (!(stop && stop->load() == 1))
        SetError(ErrorOpenComPort, 0);
    return false;
}

std::size_t zvkTPipeConnection::TakeFetched(std::uint8_t *buffer, std::size_t count)
{
    const std::size_t n = std::min(count, fetched_.size());
    std::copy(fetched_.begin(), fetched_.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    fetched_.erase(fetched_.begin(), fetched_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void zvkTPipeConnection::ExpectFrameBytes(std::size_t count)
{
    // A server of an older version answers a read with every byte asked
    // or with none: asked for more than the line still brings, its read
    // ends short and the frame's last bytes are lost. What is held here
    // already is not asked again.
    frameRest_ = count > fetched_.size() ? count - fetched_.size() : 0;
}

bool zvkTPipeConnection::Exchange(const Bytes &request, bool expectReply, StopFlag *stop,
                                  std::chrono::milliseconds replyTimeout, RemotePortTime portTime)
{
    response_.clear();
    if (!stream_.IsOpen())
        return false;
    ++requestsSent_;
    const auto start = std::chrono::steady_clock::now();
    bool ok = netport::SendMessage(stream_, request, kSendTimeout, stop);
    if (ok && expectReply)
        ok = netport::ReceiveMessage(stream_, response_, replyTimeout, kReplyStepTimeout, stop);
    // A failed exchange leaves the stream out of step: it is not used again.
    // A port operation that got no answer lost its session (the server
    // gone, or it ended the session because the network was too slow for
    // its limits): told as such, unless a stop ended it.
    if (!ok) {
        ClosePipe();
        if (expectReply && !(stop && stop->load() == 1))
            SetError(ErrorPipeConnect, 0);
    }
    lastExchange_ = std::chrono::steady_clock::now();
    CountNetworkTime(ok && expectReply, lastExchange_ - start, portTime);
    return ok;
}

void zvkTPipeConnection::CountNetworkTime(bool answered, std::chrono::steady_clock::duration took,
                                          RemotePortTime portTime)
{
    if (++requestsSinceWrite_ > kRequestsOfAReply)
        return; // all of it the line's
    if (!answered) {
        // Nothing of it waited on the line for this connection.
        networkTime_ += took;
        return;
    }
    using Duration = std::chrono::steady_clock::duration;
    recentNetwork_[recentNext_] = {took > portTime.Longest ? took - portTime.Longest : Duration{}, took,
                                   !portTime.UpTo};
    recentNext_ = (recentNext_ + 1) % kRecentRequests;
    recentCount_ = std::min(recentCount_ + 1, kRecentRequests);
    Duration most{};
    Duration quickest = took;
    std::optional<Duration> wholeLeast;
    Duration wholeMost{};
    for (std::size_t i = 0; i < recentCount_; ++i) {
        const NetworkSample &sample = recentNetwork_[i];
        most = std::max(most, sample.AtLeast);
        quickest = std::min(quickest, sample.Took);
        if (sample.Whole) {
            wholeLeast = std::min(wholeLeast.value_or(sample.AtLeast), sample.AtLeast);
            wholeMost = std::max(wholeMost, sample.AtLeast);
        }
    }
    const Duration spread = wholeLeast ? wholeMost - *wholeLeast : Duration{};
    networkTime_ += std::min(took, std::max(quickest, most + spread / 2));
}

std::chrono::steady_clock::time_point zvkTPipeConnection::LineNow()
{
    return std::chrono::steady_clock::now() - networkTime_;
}

void zvkTPipeConnection::ExpectFramePauses(std::chrono::milliseconds longest)
{
    if (longest != framePauses_)
        frameWaitedOut_ = false;
    framePauses_ = longest;
}

bool zvkTPipeConnection::SendTimeouts(const platform::CommTimeouts &timeouts)
{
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

bool zvkTPipeConnection::SendLeft(bool forWrite)
{
    if (purgeDue_ && !forWrite && !Exchange(netport::HandleRequest(Command::Purge, remoteHandle_), false))
        return false;
    purgeDue_ = false;
    if (!wantedTimeouts_)
        return true;
    platform::CommTimeouts timeouts = *wantedTimeouts_;
    const std::uint32_t each = timeouts.ReadTotalTimeoutMultiplier;
    if (!forWrite && framePauses_.count() > 0 && each > 0) {
        // The receive waits for a byte in reads of one byte, each for the
        // multiplier and the constant: the server is given as long for
        // each byte asked, and as long for a pause between two of them.
        const auto reads = static_cast<std::uint32_t>(framePauses_.count()) / each;
        const std::uint32_t perByte = reads * (each + timeouts.ReadTotalTimeoutConstant);
        timeouts.ReadTotalTimeoutMultiplier = perByte;
        if (timeouts.ReadIntervalTimeout != platform::kReadReturnAtOnce)
            timeouts.ReadIntervalTimeout = std::max(timeouts.ReadIntervalTimeout, perByte);
    }
    return SendTimeouts(timeouts);
}

bool zvkTPipeConnection::ConnectPipe(std::uint32_t attempts, StopFlag *stop)
{
    reachedServer_ = false;
    // What the network took in an earlier session says nothing of the
    // network now.
    recentCount_ = 0;
    recentNext_ = 0;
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
    // Whoever had the port before this connection's first session is
    // unknown here (an older server numbers nothing): taken as another.
    NoteOpening(*handle, true);
    return true;
}

bool zvkTPipeConnection::UsedByOthersSinceAsked(std::uint64_t address, const LineSetting &line, StopFlag *stop)
{
    // A failure here is the exchange's to meet and tell.
    (void)Ready(stop);
    return zvkTConnection::UsedByOthersSinceAsked(address, line, stop);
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

bool zvkTPipeConnection::Open(std::uint32_t attempts, StopFlag *stop)
{
    if (!LockWait(attempts, stop))
        return false;
    return OpenOrUnlock([&] {
        if (!IsKeptOpen() || !Usable())
            return OpenPort(attempts, stop);
        // A session idle past the server's limit is opened anew before the
        // exchange asks anything of it; Ready tells its failure.
        return Ready(stop);
    });
}

void zvkTPipeConnection::ResumeHeld(StopFlag *stop)
{
    if (!stream_.IsOpen())
        (void)Ready(stop, true);
}

bool zvkTPipeConnection::HasOpenHandle() const
{
    return stream_.IsOpen() || HoldsPort();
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
    if (count > netport::kMaxWriteCount || !Ready(stop))
        return false;
    // The server purges the port before it writes: what was fetched ahead
    // is gone from the line as well.
    frameRest_ = 0;
    fetched_.clear();
    frameWaitedOut_ = false;
    if (!SendLeft(true))
        return false;
    requestsSinceWrite_ = 0;
    // The server's write ends once the bytes left the port: eleven bits
    // each at most, at the speed the server was told (its own default
    // when none).
    const std::int64_t baud = knownBaud_.value_or(9600) > 0 ? knownBaud_.value_or(9600) : 9600;
    const auto sending = std::chrono::microseconds(static_cast<std::int64_t>(count) * 11 * 1000000 / baud) + 1ms;
    if (!Exchange(netport::WriteRequest(remoteHandle_, bytes, static_cast<std::uint32_t>(count)), true, stop,
                  kReplyTimeout, {sending, true}))
        return false;
    const auto result = netport::ParseWriteReply(response_);
    return result && result->Ok && result->Written == count;
}

bool zvkTPipeConnection::Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop)
{
    if (count == 0 || count > netport::kMaxReadCount)
        return false;
    std::size_t done = TakeFetched(buffer, count);
    // A read that fails still hands over what it got, as a local port's
    // does: the bytes fetched ahead and what the server's read brought
    // before it ended short. The receive judges the bytes of a frame cut
    // short with the rest; lost, a piece of an echo would leave a late
    // reply ahead of it standing alone, to be taken for the reply.
    const auto handOver = [&](bool whole) {
        if (read)
            *read = done;
        return whole;
    };
    if (done < count) {
        // The server waited this byte's whole time already.
        if (frameWaitedOut_)
            return handOver(false);
        if (!Ready(stop) || !SendLeft(false))
            return handOver(false);
        // The rest of an announced frame comes in the same request; the
        // server's read ends at the port's time-outs as a byte's would, and
        // its interval time-out ends it soon after a frame that stops short.
        const std::size_t wanted = count - done;
        const std::size_t asking = std::min<std::size_t>(std::max(wanted, frameRest_), netport::kMaxReadCount);
        const auto asked = static_cast<std::uint32_t>(asking);
        // The longest the server's read may wait at the port: the total of
        // the time-outs it holds (a record without a total may wait the
        // server's longest), and a little for the system.
        std::chrono::steady_clock::duration waiting = kLongestPortWait;
        if (knownTimeouts_) {
            const std::uint64_t total = std::uint64_t{knownTimeouts_->ReadTotalTimeoutMultiplier} * asked +
                                        knownTimeouts_->ReadTotalTimeoutConstant;
            const bool atOnce = total == 0 && knownTimeouts_->ReadIntervalTimeout == platform::kReadReturnAtOnce;
            if (atOnce || (total > 0 && std::chrono::milliseconds(total) < kLongestPortWait))
                waiting = std::chrono::milliseconds(total) + 1ms;
        }
        if (!Exchange(netport::ReadRequest(remoteHandle_, asked), true, stop, kReplyTimeout, {waiting, true}))
            return handOver(false);
        const auto bytes = netport::ParseReadReply(response_, asked);
        const std::size_t came = bytes ? bytes->size() : 0;
        if (came < asking) {
            // A frame shorter than announced, or fewer bytes than the
            // receive wanted: the server hands over what came (an older
            // one nothing), having waited out the pause behind its last
            // byte. What follows is asked for byte by byte.
            frameRest_ = 0;
            frameWaitedOut_ = framePauses_.count() > 0;
        } else {
            frameRest_ -= std::min(frameRest_, asking);
        }
        const std::size_t taken = std::min(came, wanted);
        if (taken > 0)
            std::copy(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(taken), buffer + done);
        if (came > taken)
            fetched_.assign(bytes->begin() + static_cast<std::ptrdiff_t>(taken), bytes->end());
        done += taken;
    }
    return handOver(done == count);
}

bool zvkTPipeConnection::Purge()
{
    frameRest_ = 0;
    fetched_.clear();
    frameWaitedOut_ = false;
    if (!Ready(nullptr))
        return false;
    purgeDue_ = true;
    return true;
}

void zvkTPipeConnection::HoldLineSettings()
{
    holding_ = true;
}

bool zvkTPipeConnection::ApplyLineSettings()
{
    holding_ = false;
    if (!heldDcb_)
        return true;
    const platform::Dcb dcb = *heldDcb_;
    heldDcb_.reset();
    if (SendCommState(dcb))
        return true;
    SetError(ErrorSetBaudRate, 0);
    return false;
}

bool zvkTPipeConnection::SendCommState(const platform::Dcb &dcb)
{
    if (!Ready(nullptr))
        return false;
    if (knownDcb_ && std::memcmp(&*knownDcb_, &dcb, sizeof dcb) == 0)
        return true;
    knownBaud_.reset();
    knownDcb_.reset();
    if (!Exchange(netport::SetDcbRequest(remoteHandle_, dcb), true))
        return false;
    const bool ok = netport::ParseOkReply(response_).value_or(false);
    if (ok) {
        knownBaud_ = static_cast<std::int32_t>(dcb.BaudRate);
        knownDcb_ = dcb;
    }
    return ok;
}

bool zvkTPipeConnection::SetCommState(const platform::Dcb &dcb)
{
    if (!holding_)
        return SendCommState(dcb);
    heldDcb_ = dcb;
    return Ready(nullptr);
}

bool zvkTPipeConnection::GetCommState(platform::Dcb &dcb)
{
    dcb = platform::Dcb{};
    if (!Ready(nullptr))
        return false;
    if (heldDcb_ || knownDcb_) {
        dcb = heldDcb_ ? *heldDcb_ : *knownDcb_;
        return true;
    }
    if (!Exchange(netport::HandleRequest(Command::GetDcb, remoteHandle_), true) ||
        !netport::ParseGetDcbReply(response_, dcb).value_or(false))
        return false;
    knownDcb_ = dcb;
    return true;
}

bool zvkTPipeConnection::GetTimeouts(platform::CommTimeouts &timeouts)
{
    timeouts = platform::CommTimeouts{};
    if (!Ready(nullptr))
        return false;
    if (wantedTimeouts_) {
        if (!SendTimeouts(*wantedTimeouts_))
            return false;
        timeouts = *wantedTimeouts_;
        return true;
    }
    if (!Exchange(netport::HandleRequest(Command::GetTimeouts, remoteHandle_), true))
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
    // A session opened again forgets what the server holds, not what was
    // asked: it is sent again ahead of the next read or write.
    if (!Ready(nullptr))
        return false;
    if (!wantedTimeouts_ || std::memcmp(&*wantedTimeouts_, &timeouts, sizeof timeouts) != 0) {
        wantedTimeouts_ = timeouts;
        framePauses_ = std::chrono::milliseconds(0);
        frameWaitedOut_ = false;
    }
    return true;
}

bool zvkTPipeConnection::SetBaudRate(std::int32_t baud)
{
    if (holding_) {
        // The server's own check of the speed, ahead of the one request.
        platform::Dcb dcb;
        if (!IsValidBaudRate(baud) || !GetCommState(dcb))
            return false;
        dcb.BaudRate = static_cast<std::uint32_t>(baud);
        heldDcb_ = dcb;
        return true;
    }
    if (!Ready(nullptr))
        return false;
    if (knownDcb_ && knownDcb_->BaudRate == static_cast<std::uint32_t>(baud))
        return true;
    knownBaud_.reset();
    const std::optional<platform::Dcb> before = knownDcb_;
    knownDcb_.reset();
    if (!Exchange(netport::SetBaudRequest(remoteHandle_, static_cast<std::uint32_t>(baud)), true))
        return false;
    const bool ok = netport::ParseOkReply(response_).value_or(false);
    if (ok) {
        knownBaud_ = baud;
        if (before) {
            knownDcb_ = before;
            knownDcb_->BaudRate = static_cast<std::uint32_t>(baud);
        }
    }
    return ok;
}

std::int32_t zvkTPipeConnection::GetBaudRate()
{
    if (!Ready(nullptr))
        return -1;
    if (heldDcb_)
        return static_cast<std::int32_t>(heldDcb_->BaudRate);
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
    ForgetOpenings();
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
