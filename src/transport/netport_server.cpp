#include "transport/netport_server.h"

#include "common/append_log.h"
#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/error_text.h"
#include "common/settings_keys.h"
#include "transport/com_device_map.h"
#include "transport/netport_link.h"
#include "transport/netport_server_session.h"
#include "transport/port_openings.h"

#include "platform/freed_memory.h"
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
// Connections of the handshake held at once that make a flood, whose
// memory the loop gives back to the system once fewer are held: a
// handshake under way holds some 70 kB of TLS state, and the allocator
// otherwise keeps what hundreds of them used for the rest of the program.
// A client or two that keep coming hold the loop below the mark, never
// idle.
constexpr std::size_t kFloodHeld = 64;
// Connections gone since memory was last given back that are worth giving
// theirs back too, once fewer than kFloodHeld are held: those a flood still
// held at that moment, and the rest of a flood that fell below the mark for
// a moment and went on below it.
constexpr std::size_t kFloodGone = kFloodHeld / 2;
// Giving memory back walks the heap: at most once a second, should a flood
// come in waves that each fall below the mark for a moment.
constexpr auto kTrimInterval = std::chrono::seconds(1);
// The start of a hello ends with the client's random.
constexpr std::size_t kClientRandomSize = 32;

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

int zvkTPipeServer::PendingFrom(const std::string &address) const
{
    return static_cast<int>(std::count_if(handshakes_.begin(), handshakes_.end(),
                                          [&](const Handshaking &h) { return h.Address == address; }));
}

int zvkTPipeServer::TakenPlaces() const
{
    return static_cast<int>(
        std::count_if(sessions_.begin(), sessions_.end(), [](const auto &s) { return s->IsRunning(); }));
}

bool zvkTPipeServer::HasSessionPlace() const
{
    std::lock_guard lock(sessionsMutex_);
    return TakenPlaces() < options_.MaxSessions;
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
        // The listener and every connection of the handshake are watched
        // at once: a connection whose hello came whole is checked at once,
        // whatever number of others arrived before or after it.
        std::vector<int> fds{listener.Descriptor()};
        for (const Handshaking &h : handshakes_)
            fds.push_back(h.Stream.Descriptor());
        std::vector<platform::Awaited> awaited(fds.size(), platform::Awaited::Readable);
        for (const SilentConnection &c : silent_) {
            fds.push_back(c.RestsUntil ? -1 : c.Socket.Descriptor());
            awaited.push_back(platform::Awaited::ReadableOrUrgent);
        }
        std::vector<bool> ready;
        const bool idle = silent_.empty() && handshakes_.empty();
        if (platform::WaitAny(fds, awaited, ready, idle ? 100ms : 20ms) < 0)
            std::this_thread::sleep_for(20ms); // no busy turns while the system refuses the wait
        heldSinceTrim_ = std::max(heldSinceTrim_, silent_.size() + handshakes_.size());
        const auto firstSilent = ready.begin() + 1 + static_cast<std::ptrdiff_t>(handshakes_.size());
        // The handshakes first: the silent ones whose hello came whole join
        // them as they are looked at.
        StepHandshakes(std::vector<bool>(ready.begin() + 1, firstSilent));
        WatchSilent(std::vector<bool>(firstSilent, ready.end()));
        AnswerDiscovery(finder);
        ReapSessions(false);
        FlushRefusals(false);
        if (ready[0])
            AcceptBurst(listener);
        GiveBackAfterFlood();
    }
    // Closed without an answer: a handshake's writes see the stop.
    handshakes_.clear();
    for (SilentConnection &c : silent_)
        c.Socket.Close();
    silent_.clear();
    listener.Close();
    finder.Close();
    listening_.store(false);
    ReapSessions(true);
    FlushRefusals(true);
}

void zvkTPipeServer::GiveBackAfterFlood()
{
    const std::size_t held = silent_.size() + handshakes_.size();
    // Every connection held came in since the last time, or was held then.
    const std::size_t gone = heldAtTrim_ + takenSinceTrim_ - std::min(held, heldAtTrim_ + takenSinceTrim_);
    const auto now = std::chrono::steady_clock::now();
    if (held >= kFloodHeld || (heldSinceTrim_ < kFloodHeld && gone < kFloodGone) || now - lastTrim_ < kTrimInterval)
        return;
    platform::GiveBackFreedMemory();
    lastTrim_ = now;
    heldSinceTrim_ = held;
    heldAtTrim_ = held;
    takenSinceTrim_ = 0;
}

void zvkTPipeServer::AcceptBurst(platform::TcpListener &listener)
{
    // A burst of connections is taken in one turn: connections the system
    // holds for the server while its queue is full are turned away, a key
    // holder's among them.
    platform::TcpSocket client;
    for (int taken = 0; taken < kAcceptBurst && !stop_.load() && listener.Accept(client, 0ms); ++taken) {
        SilentConnection c{
            std::move(client), {}, {}, std::chrono::steady_clock::now(), false, std::nullopt, 0, std::nullopt};
        // Should it fail, the count stops at an urgent byte, and the rest
        // of the loop's guard keeps the wait from turning on it.
        (void)c.Socket.TakeUrgentInline();
        c.Peer = c.Socket.PeerText();
        c.Address = AddressOf(c.Peer);
        const auto fromAddress = std::count_if(silent_.begin(), silent_.end(),
                                               [&](const SilentConnection &s) { return s.Address == c.Address; });
        if (fromAddress + PendingFrom(c.Address) >= std::max(options_.MaxPendingPerAddress, 1)) {
            c.Socket.Close();
            NoteRefusal(c.Peer, "too many connections in the handshake from this address");
            continue;
        }
        if (silent_.size() >= maxSilent_) {
            silent_.front().Socket.Close();
            NoteRefusal(silent_.front().Peer, silent_.front().Heard ? "hello not whole before newer connections came"
                                                                    : "no word before newer connections came");
            silent_.pop_front();
        }
        silent_.push_back(std::move(c));
        ++takenSinceTrim_;
    }
}

void zvkTPipeServer::WatchSilent(const std::vector<bool> &spoke)
{
    const auto now = std::chrono::steady_clock::now();
    std::size_t i = 0;
    for (auto it = silent_.begin(); it != silent_.end(); ++i) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->Since);
        bool look = i < spoke.size() && spoke[i];
        if (!look && it->RestsUntil && now >= *it->RestsUntil) {
            look = it->Socket.Available() != it->Seen || it->Socket.PeerShutDown() || it->Socket.UrgentArrived();
            it->RestsUntil = now + kRestingLook;
        }
        FirstRecord record = FirstRecord::Partial;
        if (look) {
            const std::size_t seen = it->Seen;
            record = LookAtFirstRecord(*it);
            // Ready without a byte more than last time: whatever the system's
            // reason, the next wait would report it ready again at once.
            if (record == FirstRecord::Partial && it->Seen == seen)
                it->RestsUntil = now + kRestingLook;
            else
                it->RestsUntil.reset();
        }
        if (record == FirstRecord::Closed) {
            // A peer that went before its hello was whole needs no TLS to
            // be refused.
            it->Socket.Close();
            NoteRefusal(it->Peer, "connection closed by the peer");
            it = silent_.erase(it);
        } else if (record == FirstRecord::NoHello || record == FirstRecord::Replayed) {
            it->Socket.Close();
            NoteRefusal(it->Peer, record == FirstRecord::NoHello ? "the first record is no TLS hello"
                                                                 : "the hello of a finished session, sent again");
            it = silent_.erase(it);
        } else if (record == FirstRecord::Whole) {
            BeginHandshake(*it);
            it = silent_.erase(it);
        } else if (waited >= options_.HandshakeTimeout) {
            it->Socket.Close();
            NoteRefusal(it->Peer, it->Heard ? "the hello came too slowly" : "timed out");
            it = silent_.erase(it);
        } else {
            ++it;
        }
    }
}

bool zvkTPipeServer::AnsweredHellos::HadItsShare(std::uint64_t random) const
{
    const auto it = answers_.find(random);
    return it != answers_.end() && it->second >= kAnswersPerHello;
}

void zvkTPipeServer::AnsweredHellos::Begun(std::uint64_t random)
{
    const auto [it, added] = answers_.try_emplace(random, 0);
    ++it->second;
    if (!added)
        return;
    if (order_.size() == kKept) {
        answers_.erase(order_[next_]);
        order_[next_] = random;
        next_ = (next_ + 1) % kKept;
    } else {
        order_.push_back(random);
    }
}

void zvkTPipeServer::BeginHandshake(SilentConnection &c)
{
    if (PendingFrom(c.Address) >= std::max(options_.MaxPendingPerAddress, 1)) {
        c.Socket.Close();
        NoteRefusal(c.Peer, "too many connections in the handshake from this address");
        return;
    }
    if (c.Random && answered_.HadItsShare(*c.Random)) {
        c.Socket.Close();
        NoteRefusal(c.Peer, "a hello that had its " + std::to_string(AnsweredHellos::kAnswersPerHello) +
                                " handshakes, sent again");
        return;
    }
    Handshaking &h = handshakes_.emplace_back();
    h.Peer = std::move(c.Peer);
    h.Address = std::move(c.Address);
    h.Since = c.Since;
    // When the client names the key the server looks whether it has room,
    // so that a client it has none for hears a failed handshake. The place
    // itself is taken only once the client has proved the key: a hello is
    // plain text, and one replayed by a peer without the key names it as
    // well as the key holder's own did.
    h.Stream.SetAdmission([this, &h] {
        h.RefusedFull = !HasSessionPlace();
        // Counted before the client hears it, so that whoever sees the
        // refused handshake also sees it in the count.
        if (h.RefusedFull)
            NoteRefusal(h.Peer, "too many sessions");
        return !h.RefusedFull;
    });
    // A hello with the wrong key ends in this first step, its binder checked
    // against the key: it never costs a worker.
    if (!h.Stream.BeginHandshake(std::move(c.Socket), true, options_.Key, &stop_)) {
        NoteRefusal(h.Peer, h.Stream.LastError());
        handshakes_.pop_back();
        return;
    }
    // Counted before its step, not once it is seen answered: a peer that
    // closes as the answer reaches it can end the step that answered it
    // with a failure, and would go uncounted.
    if (c.Random)
        answered_.Begun(*c.Random);
    if (Advance(h)) {
        handshakes_.pop_back();
        return;
    }
    if (handshakes_.size() > static_cast<std::size_t>(std::max(options_.MaxPending, 1))) {
        // The list is in the order of arrival, and every one of them passed
        // the key's check: the one that has waited longest for its client's
        // proof is the least likely to be a key holder, whose proof follows
        // the answer within milliseconds.
        NoteRefusal(handshakes_.front().Peer, "no proof of the key before newer hellos came");
        handshakes_.pop_front();
    }
}

void zvkTPipeServer::StepHandshakes(const std::vector<bool> &ready)
{
    const auto now = std::chrono::steady_clock::now();
    std::size_t i = 0;
    for (auto it = handshakes_.begin(); it != handshakes_.end(); ++i) {
        const bool due = (i < ready.size() && ready[i]) || it->WantsWrite;
        if (due && Advance(*it)) {
            it = handshakes_.erase(it);
        } else if (now - it->Since >= options_.HandshakeTimeout) {
            NoteRefusal(it->Peer, "no proof of the key in the handshake time");
            it = handshakes_.erase(it);
        } else {
            ++it;
        }
    }
}

bool zvkTPipeServer::Advance(Handshaking &h)
{
    switch (h.Stream.StepHandshake()) {
    case platform::TlsStream::HandshakeStep::WantRead: h.WantsWrite = false; return false;
    case platform::TlsStream::HandshakeStep::WantWrite: h.WantsWrite = true; return false;
    case platform::TlsStream::HandshakeStep::Failed:
        if (!h.RefusedFull)
            NoteRefusal(h.Peer, h.Stream.LastError());
        return true;
    case platform::TlsStream::HandshakeStep::Done: break;
    }
    h.Stream.SetAdmission({});
    {
        // Taken under the lock the places are counted with; a stop that came
        // as the client's proof arrived ends the connection before any reply.
        std::lock_guard lock(sessionsMutex_);
        if (!stop_.load() && TakenPlaces() < options_.MaxSessions) {
            sessions_.push_back(std::make_unique<zvkTPipeSession>(*this, std::move(h.Stream), h.Peer));
            return true;
        }
    }
    h.Stream.Close();
    NoteRefusal(h.Peer, stop_.load() ? "stopped" : "too many sessions");
    return true;
}

zvkTPipeServer::FirstRecord zvkTPipeServer::LookAtFirstRecord(SilentConnection &c)
{
    // No TLS client sends urgent data, and a look at what is queued stops
    // at its mark: the hello behind it could not be checked.
    if (c.Socket.UrgentArrived())
        return FirstRecord::NoHello;
    std::uint8_t header[platform::kTlsRecordHeaderSize];
    const std::size_t available = c.Socket.Available();
    c.Seen = available;
    std::size_t needed = sizeof header;
    if (available >= sizeof header && c.Socket.Peek(header, sizeof header) == sizeof header) {
        needed = platform::FirstRecordSize(header);
        // What is no hello needs no TLS to be refused: waiting for the
        // body of a record longer than any hello would only hold a place.
        if (needed == 0)
            return FirstRecord::NoHello;
    }
    if (available >= needed && available > 0) {
        // The record came whole, but only one that holds the whole hello
        // is worth a handshake: one that holds the start of it (a record of
        // one byte, the rest dribbled after) is watched like a dribbled
        // hello until its handshake time, and the wait wakes for it only at
        // the peer's close or once more is queued behind it than the
        // longest record a hello may fill.
        std::uint8_t head[platform::kHelloHeaderSize];
        if (available < sizeof head || c.Socket.Peek(head, sizeof head) != sizeof head ||
            !platform::FirstRecordHoldsHello(head)) {
            // What follows the record would have to carry the hello on, and
            // no client's hello is longer than the longest first record:
            // more than that queued behind it is no hello of any client.
            // Nor can it be waited for: the system ignores a raised
            // threshold once the window left is about a segment (some
            // 100 kB queued on loopback), and the wait would wake on every
            // turn until the handshake time.
            if (available - needed > platform::kMaxFirstRecordSize)
                return FirstRecord::NoHello;
            // The wait wakes at once, on every turn, for a socket whose peer
            // closed, whatever its threshold: such a one is refused now, as
            // a header alone with a close is below.
            if (c.Socket.PeerShutDown())
                return FirstRecord::Closed;
            c.Heard = true;
            // The wait wakes for it again only to refuse it: a threshold
            // this low is one the system keeps to, and one that could not be
            // set only wakes the wait more often.
            (void)c.Socket.SetReadThreshold(needed + platform::kMaxFirstRecordSize + 1);
            return FirstRecord::Partial;
        }
        // The hello of a key holder's finished session, sent again by
        // another, is refused without a handshake, however many addresses
        // send it.
        std::uint8_t start[platform::kHelloStartSize];
        if (needed >= sizeof start && c.Socket.Peek(start, sizeof start) == sizeof start) {
            if (platform::HelloFinishedBefore(start))
                return FirstRecord::Replayed;
            // 64 bits of a random that a client drew are as unique as all of it.
            std::uint64_t random = 0;
            std::memcpy(&random, start + sizeof start - kClientRandomSize, sizeof random);
            c.Random = random;
        }
        // From here on every byte counts for the handshake's steps.
        // Lowering the threshold of an open socket cannot fail, and the
        // handshake is bounded in time whatever it is.
        (void)c.Socket.SetReadThreshold(1);
        return FirstRecord::Whole;
    }
    if (c.Socket.PeerShutDown())
        return FirstRecord::Closed;
    // The server's wait wakes for it again only once the record is whole
    // (or at the peer's close), not at every byte a slow sender dribbles.
    c.Heard = c.Heard || available > 0;
    if (!c.Socket.SetReadThreshold(needed))
        return FirstRecord::Whole; // the handshake time holds it instead
    return FirstRecord::Partial;
}

zvkTPipeSession::zvkTPipeSession(zvkTPipeServer &server, platform::TlsStream &&stream, std::string peer)
    : server_(server), stream_(std::move(stream)), peer_(std::move(peer))
{
    worker_ = std::thread([this] { SessionThreadProc(); });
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

void zvkTPipeSession::SessionThreadProc()
{
    const PipeServerOptions &options = server_.options_;
    // Either flag ends the session: its own, or the server's.
    auto stopped = [this] { return stop_.load() || server_.stop_.load(); };
    std::atomic<std::uint8_t> &stop = stop_;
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
        // Numbered among every opening of the device in this program, the
        // host's own included under any of its names, so that the client
        // can tell whether anyone had it since its own last session.
        handle_ = NumberPortOpening(port_.Identity(), PortOpener::Session).Number;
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
            ok = port_.Read(buffer.data(), buffer.size(), n, &stop_);
        });
        // A read that ends short hands over what came, as a read of a local
        // port leaves it in the caller's buffer: a client that asked for
        // the rest of a frame loses no byte of one cut short. One that takes
        // only the whole count sees a short read fail, as ever. A read that
        // got nothing fails, unless it asked for nothing: it got all it
        // asked for, as ever.
        n = std::min<std::size_t>(n, request.Count);
        ok = ok && kept && (n > 0 || request.Count == 0);
        reply = netport::ReadReply(ok, buffer.data(), ok ? static_cast<std::uint32_t>(n) : 0);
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
