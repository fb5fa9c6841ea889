#pragma once

// TLS over a connected TCP socket, authenticated by a pre-shared key on both
// sides (TLS 1.3 with an external key and an ephemeral key exchange): a peer
// without the same key completes no handshake, and a key that leaks later
// does not open recorded sessions. Every wait has a deadline
// and looks at the stop flag.

#include "platform/socket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace platform {

using PresharedKey = std::vector<std::uint8_t>;

inline constexpr std::size_t kPresharedKeySize = 32;

// A fresh random key from the system's generator; empty when it failed.
PresharedKey GeneratePresharedKey();
// The key file beside the settings file: "netport.key" in the configuration
// directory.
std::string PresharedKeyFilePath();
// Reads the key (hex text) from the file; when the file is missing and
// create is set, writes a new random key there first, readable and writable
// by its owner only. False with a reason in error otherwise, also for a file
// that is not the running user's own or that others may read or write.
[[nodiscard]] bool LoadPresharedKey(const std::string &path, bool create, PresharedKey &key, std::string &error);

inline constexpr std::size_t kTlsRecordHeaderSize = 5;
// For a server that waits for a client's first TLS record before it spends
// anything on the handshake: the size of that record, header included, from
// its header; 0 when the header begins no hello a client may send (a record
// of another kind, or one longer than a hello's may be), which the server
// refuses at once.
std::size_t FirstRecordSize(const std::uint8_t (&header)[kTlsRecordHeaderSize]);
// The longest first record a client may send, header included.
inline constexpr std::size_t kMaxFirstRecordSize = kTlsRecordHeaderSize + (1 << 14);
// The record header and the header of the handshake message that follows.
inline constexpr std::size_t kHelloHeaderSize = kTlsRecordHeaderSize + 4;
// Whether a client's first record, whose start this is, holds its whole
// hello: the handshake message's length fits inside the record. Every
// client sends its hello in one record; one spread over several would have
// the server wait for the records that follow.
bool FirstRecordHoldsHello(const std::uint8_t (&start)[kHelloHeaderSize]);
// The start of a client's first record up to the end of its hello's random.
inline constexpr std::size_t kHelloStartSize = kTlsRecordHeaderSize + 4 + 2 + 32;
// Whether a server of this program has finished a handshake that began
// with this hello: a hello is plain text, and one seen on the network can
// be sent again by anyone, but never finished by one without the key. A
// server refuses it at once (its handshake would refuse it too, when the
// key is named).
bool HelloFinishedBefore(const std::uint8_t (&start)[kHelloStartSize]);

class TlsStream
{
public:
    TlsStream() = default;
    ~TlsStream();
    TlsStream(const TlsStream &) = delete;
    TlsStream &operator=(const TlsStream &) = delete;
    // A stream moved (a handshake finished by one thread, its session run
    // by another) keeps its connection, key and TLS state.
    TlsStream(TlsStream &&other);
    TlsStream &operator=(TlsStream &&other);

    // Takes the socket and runs the handshake as client or server with the
    // key; false (the socket closed, the reason in LastError) when it fails
    // or does not end within timeout. Once stop is set nothing more is sent:
    // a server's stopped handshake is closed without an answer.
    [[nodiscard]] bool Handshake(TcpSocket &&socket, bool server, const PresharedKey &key, std::chrono::milliseconds timeout,
                   const std::atomic<std::uint8_t> *stop = nullptr);
    // The same handshake for a caller that waits itself, as a server that
    // watches many connections in one loop does: BeginHandshake takes the
    // socket, and each StepHandshake does what can be done without waiting
    // and says what it waits for next. Failed closes the socket, with the
    // reason in LastError; once stop is set nothing more is sent.
    enum class HandshakeStep { Done, WantRead, WantWrite, Failed };
    [[nodiscard]] bool BeginHandshake(TcpSocket &&socket, bool server, const PresharedKey &key,
                                      const std::atomic<std::uint8_t> *stop = nullptr);
    HandshakeStep StepHandshake();
    // For a server: asked when a client names the key, before the key is
    // given to the handshake; false fails the handshake (the client hears
    // it as a refusal). Kept until changed.
    void SetAdmission(std::function<bool()> admit) { admit_ = std::move(admit); }
    bool IsOpen() const { return ssl_ != nullptr; }
    // The socket's descriptor, for a caller's wait; -1 when closed.
    int Descriptor() const { return socket_.Descriptor(); }
    // Sends every byte within timeout.
    [[nodiscard]] bool Send(const std::uint8_t *bytes, std::size_t count, std::chrono::milliseconds timeout,
              const std::atomic<std::uint8_t> *stop = nullptr);
    // Receives exactly count bytes within timeout; false on time-out, stop,
    // the peer's close or a TLS error.
    [[nodiscard]] bool Receive(std::uint8_t *buffer, std::size_t count, std::chrono::milliseconds timeout,
                 const std::atomic<std::uint8_t> *stop = nullptr);
    // Whether the peer closed or reset its side, without reading anything;
    // safe to ask from another thread while this stream is in use.
    bool PeerClosed() const;
    // Tells the peer (without waiting) and closes the socket.
    void Close();
    const std::string &LastError() const { return lastError_; }
    // The protocol version agreed, such as "TLSv1.3"; empty when closed.
    std::string Version() const;

private:
    // Waits for what the last TLS call asked (read or write readiness).
    bool WaitFor(int sslError, std::chrono::steady_clock::time_point deadline,
                 const std::atomic<std::uint8_t> *stop);
    void Fail(const std::string &what);
    // The reason of a TLS call that failed with sslError, in lastError_.
    void FailWith(int sslError);
    // Points the TLS callbacks of the session at this stream.
    void BindCallbacks();
    // Whether the stop of the handshake under way was set.
    bool Stopped() const;
    // Moves count bytes with step(done, &moved), which returns what the TLS
    // call returned, waiting between calls until the deadline or a stop.
    template <typename Step>
    bool Transfer(std::size_t count, std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop,
                  Step step);

    TcpSocket socket_;
    ssl_ctx_st *context_ = nullptr;
    ssl_st *ssl_ = nullptr;
    PresharedKey key_;
    std::function<bool()> admit_;
    // The handshake under way, its side and its stop, for the callbacks of
    // TLS.
    bool handshaking_ = false;
    bool server_ = false;
    const std::atomic<std::uint8_t> *handshakeStop_ = nullptr;
    std::string lastError_;
    friend struct TlsCallbacks;
};

} // namespace platform
