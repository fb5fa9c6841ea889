#pragma once

// Shares this computer's serial ports with copies of the program on other
// computers. The server listens on a TCP port; each connection is one
// session, authenticated by TLS with the pre-shared key before any command
// is read. A session opens at most one port, works only on the port it
// opened, and ends on CLOSE, BYE, a bad request, a broken connection or a
// pause between requests. Only one server per computer and TCP port serves:
// a second one keeps trying to bind every 400 ms while it runs.

#include "platform/serial_port.h"
#include "platform/socket.h"
#include "platform/tls_socket.h"
#include "transport/netport_frame.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct PipeServerOptions
{
    std::string BindAddress = "0.0.0.0";
    std::uint16_t Port = 20502;
    platform::PresharedKey Key;
    // Whether COM n may be offered; the settings' "EnabledCOM" + n unless a
    // caller gives its own.
    std::function<bool(int)> IsPortEnabled;
    // Authenticated sessions served at the same time; further clients that
    // have the key are refused.
    int MaxSessions = 16;
    // Connections still in the TLS handshake are kept apart from the
    // sessions and never take their places, and they cost no worker: the
    // server reads and checks every hello itself, and only a client that
    // has proved the key gets a worker. At most this many from one remote
    // address (further ones are closed at once) ...
    int MaxPendingPerAddress = 4;
    // ... and this many in all whose hello passed the key's check and was
    // answered, waiting for the client's proof, the oldest giving way to a
    // new one: a key holder's proof follows the answer within milliseconds,
    // while a hello captured on the network and sent again is answered
    // (its sender may be racing the key holder) but never proved. Those
    // whose first record has not come whole yet (silent ones, and those
    // that dribble it) are watched apart, up to kMaxSilent.
    int MaxPending = 256;
    // A session ends when no request begins this long after its last reply.
    std::chrono::milliseconds IdleTimeout{300};
    // The rest of a message once it began.
    std::chrono::milliseconds StepTimeout{150};
    // The TLS handshake: a key holder's takes milliseconds, so a connection
    // that has not completed it by then is dropped.
    std::chrono::milliseconds HandshakeTimeout{1000};
    // The first request of an authenticated session, and sending a reply.
    std::chrono::milliseconds RequestTimeout{3000};
    // Refused connections are logged as one line with their count per
    // interval (the first of an interval at once), so that peers without
    // the key cannot fill the log.
    std::chrono::milliseconds RefusalLogInterval{60000};
    // How often a server that cannot bind tries again.
    std::chrono::milliseconds BindRetry{400};
};

// The options from the settings: the TCP port and bind address keys, the
// enabled ports, and the key file beside the settings file, which is made
// on the first call. False with the reason when the key cannot be had.
bool PipeServerOptionsFromSettings(PipeServerOptions &options, std::string &error);

// Clamps a time-out record that a peer sent, so that no remote request can
// hold a port (and its session) for long or without end.
platform::CommTimeouts ClampRemoteTimeouts(const platform::CommTimeouts &timeouts);
// The time-outs for one read of count bytes under a clamped record: the
// record itself, unless its total for the count would hold the port longer
// than one read may or it has no total at all. "Return at once", which never
// waits, is kept as it is.
platform::CommTimeouts RemoteReadTimeouts(const platform::CommTimeouts &timeouts, std::uint32_t count);
// The same for one write of count bytes: no write holds the port longer
// than a read may.
platform::CommTimeouts RemoteWriteTimeouts(const platform::CommTimeouts &timeouts, std::uint32_t count);

class zvkTPipeSession;
namespace platform {
class UdpSocket;
}

class zvkTPipeServer
{
public:
    explicit zvkTPipeServer(PipeServerOptions options);
    virtual ~zvkTPipeServer();
    zvkTPipeServer(const zvkTPipeServer &) = delete;
    zvkTPipeServer &operator=(const zvkTPipeServer &) = delete;

    // Starts the worker; true when it runs (also when it already ran).
    [[nodiscard]] bool Start();
    // Stops the worker and every session and waits for them; every wait of
    // theirs sees the stop flag, so this returns within tens of ms.
    void Stop();
    bool IsRunning() const;
    // Whether this server holds the TCP port and takes clients.
    bool IsPipeCreated() const { return listening_.load(); }
    // The TCP port bound (the one chosen when the options asked for 0).
    std::uint16_t BoundPort() const { return boundPort_.load(); }
    // Authenticated sessions running now.
    int ActiveSessions() const;
    // Clients refused so far (no key, too many sessions or too many
    // connections in the handshake).
    int RefusedClients() const { return refused_.load(); }

private:
    // A connection accepted whose first TLS record has not come whole yet.
    struct SilentConnection
    {
        platform::TcpSocket Socket;
        std::string Peer;
        std::string Address;
        std::chrono::steady_clock::time_point Since;
        // Some of the record came.
        bool Heard = false;
        // The start of the hello's client random, once the hello came whole.
        std::optional<std::uint64_t> Random;
        // Bytes queued at the last look at it.
        std::size_t Seen = 0;
        // Set while it rests: the wait reported it ready and the look found
        // not a byte more than the last one. The system may go on reporting
        // such a socket ready (past 7/8 of its receive buffer, whatever the
        // threshold), so the wait leaves it out, and at this time its count,
        // its close and urgent data are looked at again.
        std::optional<std::chrono::steady_clock::time_point> RestsUntil;
    };
    // A connection whose hello came whole and passed the key's check: its
    // handshake goes on in the server's own loop until the client has proved
    // the key, or its handshake time has passed.
    struct Handshaking
    {
        platform::TlsStream Stream;
        std::string Peer;
        std::string Address;
        std::chrono::steady_clock::time_point Since;
        // What the last step waits for: the socket's room to write, rather
        // than the client's bytes.
        bool WantsWrite = false;
        // Refused for want of a session place, and counted as such.
        bool RefusedFull = false;
    };
    // What a connection that the server's wait saw ready has sent.
    enum class FirstRecord { Partial, Whole, Closed, NoHello, Replayed };
    // The hellos given to the handshake, by the start of their client
    // random, with how often each was. A hello is plain text: one captured
    // on the network whose handshake never finished passes the key's check
    // every time it is sent again, and each answer is a key exchange in the
    // server's loop. Its copies get a few handshakes in all (the key
    // holder's own among them, whichever comes first), and the rest are
    // refused before TLS. The oldest of the hellos give way, so that the
    // memory stays small: pushing a captured hello out takes thousands of
    // other hellos, each a connection and a key check, for a few more
    // answers to it.
    class AnsweredHellos
    {
    public:
        // Handshakes a hello's copies get, however many are sent, at once
        // or over time. Room for the original and a copy or more that race it
        // ahead: a copy that comes first, held open or closed at once,
        // leaves the key holder its answer.
        static constexpr int kAnswersPerHello = 4;
        bool HadItsShare(std::uint64_t random) const;
        void Begun(std::uint64_t random);

    private:
        // Under 0.5 MB. Thousands of captured hellos sent round in turn each
        // get their share once, and then are refused before TLS.
        static constexpr std::size_t kKept = 8192;
        std::unordered_map<std::uint64_t, int> answers_;
        std::vector<std::uint64_t> order_;
        std::size_t next_ = 0;
    };
    // Silent connections the server watches at the most; the oldest gives
    // way to a new one. Every one dropped early comes again at once and
    // queues before a key holder's connect, so the server holds a flood of
    // a few thousand whole where the descriptors allow: each then goes only
    // at its handshake time. A key holder sends its hello whole within
    // milliseconds of its connect and is heard before it would give way.
    static constexpr std::size_t kMaxSilent = 4096;
    // Descriptors kept for the rest of the program (sessions, their ports,
    // handshakes, files) when the limit of the process is what bounds the
    // silent ones; no fewer than kMinSilent are watched.
    static constexpr std::size_t kOtherDescriptors = 512;
    static constexpr std::size_t kMinSilent = 64;
    // How often a resting connection is looked at again: whatever the system
    // reports of it, the loop turns for it no more often than this. Its
    // close is seen within this time rather than at once. A key holder's
    // hello never rests, for the wait wakes for it only once it came whole.
    static constexpr std::chrono::milliseconds kRestingLook{50};

    void ServerThreadProc();
    // Takes the connections the listener holds into the silent ones.
    void AcceptBurst(platform::TcpListener &listener);
    // Begins the handshake of the silent connections whose hello came whole
    // and drops those whose handshake time has passed: one that dribbles its
    // hello holds no place a prompt client needs. Those that the wait woke
    // without a byte more rest (see SilentConnection::RestsUntil).
    void WatchSilent(const std::vector<bool> &spoke);
    // Whether the first record of a connection that the wait saw ready came
    // whole and holds the whole hello; until then the wait sees it again
    // only when it has, or at the peer's close.
    static FirstRecord LookAtFirstRecord(SilentConnection &c);
    // Reads and checks the hello of a connection whose first record came
    // whole; one that passed the key's check waits among the handshakes.
    void BeginHandshake(SilentConnection &c);
    // Goes on with the handshakes the wait saw ready (and those waiting to
    // write) and drops those whose handshake time has passed.
    void StepHandshakes(const std::vector<bool> &ready);
    // One step of a handshake; true when it ended (its client given a
    // session, or refused).
    bool Advance(Handshaking &h);
    // Connections of the address in the handshake, not counting silent ones.
    int PendingFrom(const std::string &address) const;
    // Whether a place among the sessions is free now.
    bool HasSessionPlace() const;
    // Places taken; the sessions' lock held.
    int TakenPlaces() const;
    // Counts a refusal and logs it the way the refusal interval says.
    void NoteRefusal(const std::string &peer, const std::string &reason);
    void FlushRefusals(bool always);
    // Records error 39 with the system's reason in the program log.
    void NoteCannotListen(int cause);
    // Answers the discovery queries that arrived.
    void AnswerDiscovery(platform::UdpSocket &finder);
    void ReapSessions(bool all);
    // Gives freed memory back once a flood is over: fewer connections of
    // the handshake held than make a flood, after one or after many gone
    // since the last time; at most once a trim interval.
    void GiveBackAfterFlood();

    PipeServerOptions options_;
    std::thread worker_;
    std::atomic<std::uint8_t> stop_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> listening_{false};
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<int> refused_{0};
    // Silent connections watched at the most, from kMaxSilent and the
    // descriptors this process may open.
    std::size_t maxSilent_ = kMinSilent;
    // The connections of the handshake, the server's worker's own.
    std::list<SilentConnection> silent_;
    std::list<Handshaking> handshakes_;
    AnsweredHellos answered_;
    // The most connections of the handshake held at once since the loop
    // last gave freed memory back, those it held then, those taken since,
    // and when it did.
    std::size_t heldSinceTrim_ = 0;
    std::size_t heldAtTrim_ = 0;
    std::size_t takenSinceTrim_ = 0;
    std::chrono::steady_clock::time_point lastTrim_{};
    std::mutex refusalMutex_;
    int unloggedRefusals_ = 0;
    std::string lastRefusal_;
    std::chrono::steady_clock::time_point refusalIntervalStart_{};
    bool refusalIntervalOpen_ = false;
    mutable std::mutex sessionsMutex_;
    std::list<std::unique_ptr<zvkTPipeSession>> sessions_;
    friend class zvkTPipeSession;
};
