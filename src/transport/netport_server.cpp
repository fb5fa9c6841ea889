#include "transport/netport_server.h"

#include "common/append_log.h"
#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/error_text.h"
#include "common/settings_keys.h"
#include "transport/com_device_map.h"
#include "transport/netport_link.h"
#include "transport/netport_server_session.h"

#include "platform/udp_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;
using netport::Bytes;
using netport::Command;

namespace {

// Upper bounds of what a peer may ask of a port's time-outs, in ms.
constexpr std::uint32_t kMaxIntervalMs = 5000;
constexpr std::uint32_t kMaxMultiplierMs = 100;
constexpr std::uint32_t kMaxConstantMs = 10000;
// A read's multiplier is the wait for each byte asked, and protocols ask
// for a reply's first byte alone with the whole reply wait as its
// multiplier (over 300 ms at slow speeds): bounded like the constant, so
// that a shared port waits for a reply as long as a local one. What bounds
// the port's hold is the total of each read (see RemoteReadTimeouts).
constexpr std::uint32_t kMaxReadMultiplierMs = kMaxConstantMs;
// The longest a single read or write may hold the port.
constexpr std::uint32_t kMaxTotalMs = kMaxConstantMs;
// Connections taken in one turn of the server's loop at the most, so that
// the discovery answers and the reaping still come in between.
constexpr int kAcceptBurst = 64;
// Connections the system completes before the server takes them: room for
// a second of a flood of a few thousand addresses, so that a key holder's
// connection waits its turn in the queue rather than being dropped and
// retried by its system a second later.
constexpr int kListenBacklog = 2048;

void Log(const std::string &text)
{
    AppendLog(text);
}

// Bounds the total of one read or write of count bytes (multiplier x count
// + constant, where 0 and 0 is no limit at all) to kMaxTotalMs.
void BoundTotal(std::uint32_t &multiplier, std::uint32_t &constant, std::uint32_t count)
{
    const std::uint64_t total = std::uint64_t(multiplier) * count + std::uint64_t(constant);
    if (total == 0 || total > kMaxTotalMs) {
        multiplier = 0;
        constant = kMaxTotalMs;
    }
}

// The address of an "address:port" peer text.
std::string AddressOf(const std::string &peer)
{
    return peer.substr(0, peer.rfind(':'));
}

} // namespace

platform::CommTimeouts ClampRemoteTimeouts(const platform::CommTimeouts &in)
{
    platform::CommTimeouts t = in;
    if (t.ReadIntervalTimeout != platform::kReadReturnAtOnce)
        t.ReadIntervalTimeout = std::min(t.ReadIntervalTimeout, kMaxIntervalMs);
    t.ReadTotalTimeoutMultiplier = std::min(t.ReadTotalTimeoutMultiplier, kMaxReadMultiplierMs);
    t.ReadTotalTimeoutConstant = std::min(t.ReadTotalTimeoutConstant, kMaxConstantMs);
    t.WriteTotalTimeoutMultiplier = std::min(t.WriteTotalTimeoutMultiplier, kMaxMultiplierMs);
    t.WriteTotalTimeoutConstant = std::min(t.WriteTotalTimeoutConstant, kMaxConstantMs);
    // No total limit would let a read or write wait for ever for a line
    // that stays silent.
    if (t.ReadIntervalTimeout != platform::kReadReturnAtOnce && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0)
        t.ReadTotalTimeoutConstant = kMaxConstantMs;
    if (t.WriteTotalTimeoutMultiplier == 0 && t.WriteTotalTimeoutConstant == 0)
        t.WriteTotalTimeoutConstant = kMaxConstantMs;
    return t;
}

platform::CommTimeouts RemoteReadTimeouts(const platform::CommTimeouts &timeouts, std::uint32_t count)
{
    platform::CommTimeouts t = timeouts;
    // "Return at once" is the one record without a total that never waits.
    const bool returnAtOnce = t.ReadIntervalTimeout == platform::kReadReturnAtOnce &&
                              t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    if (!returnAtOnce)
        BoundTotal(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count);
    return t;
}

platform::CommTimeouts RemoteWriteTimeouts(const platform::CommTimeouts &timeouts, std::uint32_t count)
{
    platform::CommTimeouts t = timeouts;
    BoundTotal(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, count);
    return t;
}

bool PipeServerOptionsFromSettings(PipeServerOptions &options, std::string &error)
{
    const std::int32_t port = Settings::NetPortServerPort.Read();
    if (port < 1 || port > 65535) {
        error = "NET_PORT_SERVER_PORT: not a TCP port number";
        return false;
    }
    options.Port = static_cast<std::uint16_t>(port);
    options.BindAddress = Settings::NetPortBindAddress.Read();
    if (!platform::ParseIPv4(options.BindAddress)) {
        error = "NET_PORT_BIND_ADDRESS: not an IPv4 address";
        return false;
    }
    options.IsPortEnabled = [](int n) { return IsComPortEnabled(n); };
    return platform::LoadPresharedKey(platform::PresharedKeyFilePath(), true, options.Key, error);
}

zvkTPipeServer::zvkTPipeServer(PipeServerOptions options) : options_(std::move(options))
{
    if (!options_.IsPortEnabled)
        options_.IsPortEnabled = [](int n) { return IsComPortEnabled(n); };
    options_.MaxSessions = std::max(options_.MaxSessions, 1);
}

zvkTPipeServer::~zvkTPipeServer()
{
    Stop();
}

bool zvkTPipeServer::Start()
{
    if (running_.load())
        return true;
    if (worker_.joinable())
        worker_.join();
    if (options_.Key.empty())
        return false;
    stop_.store(0);
    running_.store(true);
    worker_ = std::thread([this] { ServerThreadProc(); });
    return true;
}

void zvkTPipeServer::Stop()
{
    stop_.store(1);
    if (worker_.joinable())
        worker_.join();
    running_.store(false);
}

bool zvkTPipeServer::IsRunning() const
{
    return running_.load();
}

int zvkTPipeServer::ActiveSessions() const
{
    std::lock_guard lock(sessionsMutex_);
    return TakenPlaces();
}

void zvkTPipeServer::ReapSessions(bool all)
{
    std::list<std::unique_ptr<zvkTPipeSession>> ended;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (all)
                (*it)->Stop();
            if (all || !(*it)->IsRunning()) {
                ended.push_back(std::move(*it));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &session : ended)
        session->Join();
}

bool zvkTPipeServer::AdmitPending(const std::string &address)
{
    std::lock_guard lock(sessionsMutex_);
    int fromAddress = 0;
    zvkTPipeSession *oldest = nullptr;
    int pending = 0;
    for (const auto &session : sessions_) {
        if (!session->IsRunning() || session->IsAuthenticated() || session->stop_.load())
            continue;
        ++pending;
        if (!oldest)
            oldest = session.get();
        if (session->Address() == address)
            ++fromAddress;
    }
    if (fromAddress >= std::max(options_.MaxPendingPerAddress, 1))
        return false;
    // The list is in the order of arrival, and every one of them sent its
    // hello whole: the connection that has waited longest in the handshake
    // is the least likely to be a key holder, whose handshake takes
    // milliseconds. One whose worker has not yet read its hello is as
    // likely as any to be a key holder on a busy machine.
    if (pending >= std::max(options_.MaxPending, 1) && oldest)
        oldest->Stop();
    return true;
}

int zvkTPipeServer::PendingFrom(const std::string &address) const
{
    std::lock_guard lock(sessionsMutex_);
    return static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(), [&](const auto &session) {
        return session->IsRunning() && !session->IsAuthenticated() && !session->stop_.load() &&
               session->Address() == address;
    }));
}

int zvkTPipeServer::TakenPlaces() const
{
    return static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(),
                                          [](const auto &s) { return s->IsRunning() && s->IsAuthenticated(); }));
}

bool zvkTPipeServer::HasSessionPlace() const
{
    std::lock_guard lock(sessionsMutex_);
    return TakenPlaces() < options_.MaxSessions;
}

bool zvkTPipeServer::TakeSessionPlace(zvkTPipeSession &session)
{
    std::lock_guard lock(sessionsMutex_);
    // Decided under the lock that pushes connections out: one pushed out a
    // moment ago takes no place, and one that took it is no longer pushed out.
    if (session.stop_.load() || stop_.load() || TakenPlaces() >= options_.MaxSessions)
        return false;
    session.authenticated_.store(true);
    return true;
}

void zvkTPipeServer::NoteRefusal(const std::string &peer, const std::string &reason)
{
    {
        std::lock_guard lock(refusalMutex_);
        const auto now = std::chrono::steady_clock::now();
        if (!refusalIntervalOpen_ || now - refusalIntervalStart_ >= options_.RefusalLogInterval) {
            if (unloggedRefusals_ > 0)
                Log("NetPortServer:Refused " + std::to_string(unloggedRefusals_) + " more, the last " + lastRefusal_);
            unloggedRefusals_ = 0;
            refusalIntervalOpen_ = true;
            refusalIntervalStart_ = now;
            Log("NetPortServer:Refused " + peer + " (" + reason + ")");
        } else {
            ++unloggedRefusals_;
            lastRefusal_ = peer + " (" + reason + ")";
        }
    }
    // Counted once it is in the log: whoever sees the count sees the line.
    ++refused_;
}

void zvkTPipeServer::FlushRefusals(bool always)
{
    std::lock_guard lock(refusalMutex_);
    const auto now = std::chrono::steady_clock::now();
    if (unloggedRefusals_ == 0 || (!always && now - refusalIntervalStart_ < options_.RefusalLogInterval))
        return;
    Log("NetPortServer:Refused " + std::to_string(unloggedRefusals_) + " more, the last " + lastRefusal_);
    unloggedRefusals_ = 0;
    // The interval is told and over: the next refusal opens a new one and
    // is logged in full, so that every interval of a flood shows one.
    refusalIntervalOpen_ = false;
}

void zvkTPipeServer::NoteCannotListen(int cause)
{
    std::string text;
    ErrorText(ErrorPipeConnect, text);
    Log("NetPortServer:CannotListen " + options_.BindAddress + ":" + std::to_string(options_.Port) + ": " +
        std::strerror(cause) + " (error " + std::to_string(ErrorPipeConnect) + " " + text + ")");
}

void zvkTPipeServer::AnswerDiscovery(platform::UdpSocket &finder)
{
    // A few queries per turn, so that a flood cannot hold up the clients.
    for (int i = 0; i < 8 && finder.IsOpen(); ++i) {
        Bytes datagram;
        std::string address;
        std::uint16_t port = 0;
        if (!finder.ReceiveFrom(datagram, address, port, 0ms))
            return;
        if (netport::IsDiscoveryQuery(datagram))
            // A lost answer is a datagram like the query: the searcher asks again.
            (void)finder.SendTo(address, port, netport::DiscoveryAnswer(boundPort_.load()));
    }
}

void zvkTPipeServer::ServerThreadProc()
{
    platform::TcpListener listener;
    platform::UdpSocket finder;
    std::list<SilentConnection> silent;
    // The cause of the last failed listen that was recorded; 0 for none.
    int toldCause = 0;
    const std::size_t files = platform::RaiseOpenFileLimit(kMaxSilent + kOtherDescriptors);
    maxSilent_ = std::clamp(files > kOtherDescriptors ? files - kOtherDescriptors : 0, kMinSilent, kMaxSilent);
    while (!stop_.load()) {
        if (!listener.IsOpen()) {
            // The bound port is what lets one server per computer serve: a
            // second one waits for it in slices that see the stop flag.
            if (!listener.Listen(options_.BindAddress, options_.Port, kListenBacklog)) {
                // Recorded once per cause, not at every retry.
                const int cause = errno != 0 ? errno : EIO;
                if (cause != toldCause)
                    NoteCannotListen(cause);
                toldCause = cause;
                for (auto waited = 0ms; waited < options_.BindRetry && !stop_.load(); waited += 20ms)
                    std::this_thread::sleep_for(20ms);
                continue;
            }
            toldCause = 0;
            boundPort_.store(listener.Port());
            listening_.store(true);
            // Clients that look for servers ask on the same port number.
            if (!finder.Bind(options_.BindAddress, listener.Port()))
                Log("NetPortServer:NoDiscovery " + options_.BindAddress + ":" + std::to_string(listener.Port()));
        }
        // The listener and every silent connection are watched at once:
        // a connection whose hello came whole gets its worker at once,
        // whatever number of silent ones arrived before or after it.
        std::vector<int> fds{listener.Descriptor()};
        for (const SilentConnection &c : silent)
            fds.push_back(c.Socket.Descriptor());
        std::vector<bool> ready;
        if (platform::WaitAnyReadable(fds, ready, silent.empty() ? 100ms : 20ms) < 0)
            std::this_thread::sleep_for(20ms); // no busy turns while the system refuses the wait
        WatchSilent(silent, std::vector<bool>(ready.begin() + 1, ready.end()));
        AnswerDiscovery(finder);
        ReapSessions(false);
        FlushRefusals(false);
        if (ready[0])
            AcceptBurst(listener, silent);
    }
    for (SilentConnection &c : silent)
        c.Socket.Close();
    listener.Close();
    finder.Close();
    listening_.store(false);
    ReapSessions(true);
    FlushRefusals(true);
}

void zvkTPipeServer::AcceptBurst(platform::TcpListener &listener, std::list<SilentConnection> &silent)
{
    // A burst of connections is taken in one turn: connections the system
    // holds for the server while its queue is full are turned away, a key
    // holder's among them.
    platform::TcpSocket client;
    for (int taken = 0; taken < kAcceptBurst && !stop_.load() && listener.Accept(client, 0ms); ++taken) {
        SilentConnection c{std::move(client), {}, {}, std::chrono::steady_clock::now(), false};
        c.Peer = c.Socket.PeerText();
        c.Address = AddressOf(c.Peer);
        const auto fromAddress = std::count_if(silent.begin(), silent.end(),
                                               [&](const SilentConnection &s) { return s.Address == c.Address; });
        if (fromAddress + PendingFrom(c.Address) >= std::max(options_.MaxPendingPerAddress, 1)) {
            c.Socket.Close();
            NoteRefusal(c.Peer, "too many connections in the handshake from this address");
            continue;
        }
        if (silent.size() >= maxSilent_) {
            silent.front().Socket.Close();
            NoteRefusal(silent.front().Peer, silent.front().Heard ? "hello not whole before newer connections came" : "no word before newer connections came");
            silent.pop_front();
        }
        silent.push_back(std::move(c));
    }
}

void zvkTPipeServer::WatchSilent(std::list<SilentConnection> &silent, const std::vector<bool> &spoke)
{
    const auto now = std::chrono::steady_clock::now();
    std::size_t i = 0;
    for (auto it = silent.begin(); it != silent.end(); ++i) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->Since);
        const FirstRecord record = i < spoke.size() && spoke[i] ? LookAtFirstRecord(*it) : FirstRecord::Partial;
        if (record == FirstRecord::Closed) {
            // A peer that went before its hello was whole needs no worker to
            // be refused.
            it->Socket.Close();
            NoteRefusal(it->Peer, "connection closed by the peer");
            it = silent.erase(it);
        } else if (record == FirstRecord::NoHello || record == FirstRecord::Replayed) {
            it->Socket.Close();
            NoteRefusal(it->Peer, record == FirstRecord::NoHello ? "the first record is no TLS hello"
                                                                 : "a hello answered before, sent again");
            it = silent.erase(it);
        } else if (record == FirstRecord::Whole) {
            if (!AdmitPending(it->Address)) {
                it->Socket.Close();
                NoteRefusal(it->Peer, "too many connections in the handshake from this address");
            } else {
                // Listed before its worker can take a place: a session that
                // finished its handshake before it was listed would not be
                // counted by the next one, and the cap would not hold.
                const auto left = std::max(options_.HandshakeTimeout - waited, std::chrono::milliseconds(1));
                std::lock_guard lock(sessionsMutex_);
                sessions_.push_back(std::make_unique<zvkTPipeSession>(*this, std::move(it->Socket), left));
            }
            it = silent.erase(it);
        } else if (waited >= options_.HandshakeTimeout) {
            it->Socket.Close();
            NoteRefusal(it->Peer, it->Heard ? "the hello came too slowly" : "timed out");
            it = silent.erase(it);
        } else {
            ++it;
        }
    }
}

zvkTPipeServer::FirstRecord zvkTPipeServer::LookAtFirstRecord(SilentConnection &c)
{
    std::uint8_t header[platform::kTlsRecordHeaderSize];
    const std::size_t available = c.Socket.Available();
    std::size_t needed = sizeof header;
    if (available >= sizeof header && c.Socket.Peek(header, sizeof header) == sizeof header) {
        needed = platform::FirstRecordSize(header);
        // What is no hello needs no worker to be refused: waiting for the
        // body of a record longer than any hello would only hold a place.
        if (needed == 0)
            return FirstRecord::NoHello;
    }
    if (available >= needed && available > 0) {
        // A key holder's hello sent again by another is refused without a
        // worker, however many addresses send it.
        std::uint8_t start[platform::kHelloStartSize];
        if (needed >= sizeof start && c.Socket.Peek(start, sizeof start) == sizeof start &&
            platform::HelloAnsweredBefore(start))
            return FirstRecord::Replayed;
        // From here on every byte counts for the worker's waits.
        // Lowering the threshold of an open socket cannot fail, and the
        // worker's waits are bounded in time whatever it is.
        (void)c.Socket.SetReadThreshold(1);
        return FirstRecord::Whole;
    }
    if (c.Socket.PeerShutDown())
        return FirstRecord::Closed;
    // The server's wait wakes for it again only once the record is whole
    // (or at the peer's close), not at every byte a slow sender dribbles.
    c.Heard = c.Heard || available > 0;
    if (!c.Socket.SetReadThreshold(needed))
        return FirstRecord::Whole; // the worker's handshake time holds it instead
    return FirstRecord::Partial;
}

zvkTPipeSession::zvkTPipeSession(zvkTPipeServer &server, platform::TcpSocket socket,
                                 std::chrono::milliseconds handshakeTime)
    : server_(server)
{
    peer_ = socket.PeerText();
    address_ = AddressOf(peer_);
    worker_ = std::thread(
        [this, s = std::move(socket), handshakeTime]() mutable { SessionThreadProc(std::move(s), handshakeTime); });
}

zvkTPipeSession::~zvkTPipeSession()
{
    Stop();
    Join();
}

void zvkTPipeSession::Join()
{
    if (worker_.joinable())
        worker_.join();
}

void zvkTPipeSession::Close()
{
    ReleasePort();
    stream_.Close();
}

void zvkTPipeSession::ReleasePort()
{
    // What a write left queued is dropped (one cut short drops its own
    // rest, one that failed on a device error may not have): a serial
    // driver's close otherwise waits (up to half a minute) for it to leave a
    // line that does not drain, and the server's stop with it. A purge that fails
    // leaves only that wait, so the close goes on.
    if (port_.IsOpen())
        (void)port_.Purge();
    port_.Close();
    handle_ = netport::kNoHandle;
}

void zvkTPipeSession::SessionThreadProc(platform::TcpSocket socket, std::chrono::milliseconds handshakeTime)
{
    const PipeServerOptions &options = server_.options_;
    // Either flag ends the session: its own, or the server's.
    auto stopped = [this] { return stop_.load() || server_.stop_.load(); };
    std::atomic<std::uint8_t> &stop = stop_;
    // When the client names the key the server looks whether it has room,
    // so that a client it has none for hears a failed handshake. The place
    // itself is taken only once the client has proved the key: a hello is
    // plain text, and one replayed by a peer without the key names it as
    // well as the key holder's own did. Until then the connection is one
    // more in the handshake, bounded per address and pushed out like the rest.
    bool full = false;
    stream_.SetAdmission([this, &full] {
        full = !server_.HasSessionPlace();
        // Counted before the client hears it, so that whoever sees the
        // refused handshake also sees it in the count.
        if (full)
            server_.NoteRefusal(peer_, "too many sessions");
        return !full;
    });
    const bool proved = stream_.Handshake(std::move(socket), true, options.Key, handshakeTime, &stop);
    stream_.SetAdmission({});
    // Sessions that finished their handshakes together may find the last
    // place taken; a stop that came as the client's proof arrived ends the
    // connection before any reply.
    if (!proved || !server_.TakeSessionPlace(*this)) {
        if (proved)
            server_.NoteRefusal(peer_, stopped() ? "stopped" : "too many sessions");
        else if (!full)
            server_.NoteRefusal(peer_, stream_.LastError());
        Close();
        running_.store(false);
        return;
    }
    // A client that goes away while its port is busy (a long read on a
    // silent line) gives the port back at once instead of after the read.
    std::atomic<bool> done{false};
    std::thread watcher([this, &done] {
        while (!done.load() && !stop_.load()) {
            if (server_.stop_.load() || stream_.PeerClosed())
                stop_.store(1);
            std::this_thread::sleep_for(20ms);
        }
    });
    bool first = true;
    while (!stopped()) {
        Bytes payload;
        if (!netport::ReceiveMessage(stream_, payload, first ? options.RequestTimeout : options.IdleTimeout,
                                     options.StepTimeout, &stop))
            break;
        first = false;
        netport::Request request;
        const auto parsed = netport::ParseRequest(payload, request);
        if (parsed == netport::ParseResult::UnknownCommand) {
            Log("Session:InvalidCMD");
            continue;
        }
        if (parsed == netport::ParseResult::Malformed) {
            Log("Session:BadRequest " + peer_);
            break;
        }
        Bytes reply;
        bool hasReply = false;
        const Outcome outcome = Dispatch(request, reply, hasReply);
        if (stopped())
            break;
        if (hasReply && !netport::SendMessage(stream_, reply, options.RequestTimeout, &stop))
            break;
        if (outcome == Outcome::End)
            break;
    }
    done.store(true);
    watcher.join();
    Close();
    running_.store(false);
}

bool zvkTPipeSession::OwnsHandle(std::uint32_t handle) const
{
    return port_.IsOpen() && handle == handle_;
}

template <class Operation>
bool zvkTPipeSession::UnderBoundedTimeouts(BoundOfOne bound, std::uint32_t count, Operation &&operation)
{
    // The record stays as the peer set it; only this operation is bounded.
    platform::CommTimeouts set;
    if (!port_.GetTimeouts(set))
        return false;
    const platform::CommTimeouts bounded = bound(set, count);
    if (std::memcmp(&set, &bounded, sizeof set) == 0) {
        operation();
        return true;
    }
    if (!port_.SetTimeouts(bounded))
        return false; // never run without the bound
    operation();
    return port_.SetTimeouts(set);
}

zvkTPipeSession::Outcome zvkTPipeSession::Dispatch(const netport::Request &request, Bytes &reply, bool &hasReply)
{
    hasReply = true;
    const Command cmd = request.Cmd;
    if (cmd == Command::Bye) {
        hasReply = false;
        return Outcome::End;
    }
    if (cmd == Command::Open) {
        const int n = request.Port;
        reply = netport::OpenReply(netport::kNoHandle);
        // One port per session.
        if (port_.IsOpen())
            return Outcome::Continue;
        // A port this computer does not share (or does not have) is refused
        // for good: the session ends with the refusal, so that the client
        // does not ask again and again as it does for a busy port.
        const std::string path =
            n < 1 || n > Settings::ComPortCount || !server_.options_.IsPortEnabled(n) ? std::string() : ComDevicePath(n);
        if (path.empty())
            return Outcome::End;
        // A busy port may be given back a moment later: the session stays.
        if (!port_.Open(path))
            return Outcome::Continue;
        handle_ = static_cast<std::uint32_t>(port_.Descriptor());
        reply = netport::OpenReply(handle_);
        return Outcome::Continue;
    }
    if (!OwnsHandle(request.Handle)) {
        // A handle this session did not get from its own OPEN: nothing is
        // done on any port, and the peer hears the command failed.
        Log("Session:ForeignHandle " + peer_);
        switch (cmd) {
        case Command::Close: hasReply = false; return Outcome::End;
        case Command::Purge: hasReply = false; return Outcome::Continue;
        case Command::Write: reply = netport::WriteReply(false, 0); break;
        case Command::Read: reply = netport::ReadReply(false, nullptr, 0); break;
        case Command::GetBaud: reply = netport::GetBaudReply(0); break;
        case Command::GetTimeouts: reply = netport::GetTimeoutsReply(false, {}); break;
        case Command::GetDcb: reply = netport::GetDcbReply(false, {}); break;
        default: reply = netport::OkReply(false); break;
        }
        return Outcome::Continue;
    }
    port_.ClearErrors();
    switch (cmd) {
    case Command::Close:
        ReleasePort();
        hasReply = false;
        return Outcome::End;
    case Command::Write: {
        port_.Purge();
        std::size_t written = 0;
        const auto count = static_cast<std::uint32_t>(request.Data.size());
        bool ok = false;
        const bool kept = UnderBoundedTimeouts(RemoteWriteTimeouts, count, [&] {
            ok = port_.Write(request.Data.data(), request.Data.size(), written, &stop_);
        });
        reply = netport::WriteReply(ok && kept, static_cast<std::uint32_t>(written));
        return kept ? Outcome::Continue : Outcome::End;
    }
    case Command::Read: {
        Bytes buffer(request.Count);
        std::size_t n = 0;
        bool ok = false;
        const bool kept = UnderBoundedTimeouts(RemoteReadTimeouts, request.Count, [&] {
            ok = port_.Read(buffer.data(), buffer.size(), n, &stop_) && n == request.Count;
        });
        reply = netport::ReadReply(ok && kept, buffer.data(), request.Count);
        return kept ? Outcome::Continue : Outcome::End;
    }
    case Command::SetBaud: {
        platform::Dcb dcb;
        bool ok = IsValidBaudRate(static_cast<std::int32_t>(request.Baud)) && port_.GetState(dcb);
        if (ok) {
            dcb.BaudRate = request.Baud;
            ok = port_.SetState(dcb);
        }
        reply = netport::OkReply(ok);
        break;
    }
    case Command::GetBaud: {
        platform::Dcb dcb;
        reply = netport::GetBaudReply(port_.GetState(dcb) ? dcb.BaudRate : 0);
        break;
    }
    case Command::SetTimeouts:
        reply = netport::OkReply(port_.SetTimeouts(ClampRemoteTimeouts(request.Timeouts)));
        break;
    case Command::GetTimeouts: {
        platform::CommTimeouts timeouts;
        const bool ok = port_.GetTimeouts(timeouts);
        reply = netport::GetTimeoutsReply(ok, ok ? timeouts : platform::CommTimeouts{});
        break;
    }
    case Command::Purge:
        port_.Purge();
        hasReply = false;
        break;
    case Command::SetDcb:
        reply = netport::OkReply(port_.SetState(request.Dcb));
        break;
    case Command::GetDcb: {
        platform::Dcb dcb;
        const bool ok = port_.GetState(dcb);
        reply = netport::GetDcbReply(ok, ok ? dcb : platform::Dcb{});
        break;
    }
    default:
        hasReply = false;
        break;
    }
    return Outcome::Continue;
}
