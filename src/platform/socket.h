#pragma once

// IPv4 TCP sockets with a deadline on every wait. Operations return a
// success flag and leave errno set on failure (ETIMEDOUT when a deadline
// passed, ECANCELED when the stop flag ended a wait).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The address of a dotted IPv4 text ("127.0.0.1"), host byte order; none for
// anything else.
std::optional<std::uint32_t> ParseIPv4(const std::string &text);
std::string FormatIPv4(std::uint32_t address);
// The dotted IPv4 address of a host name or address text; empty when the
// name does not resolve to one.
std::string ResolveIPv4(const std::string &host);

// Waits until the descriptor shows one of the poll events or the timeout
// passes, in short slices that look at the stop flag. 1 ready, 0 time-out
// (errno ETIMEDOUT), -1 error or stop (errno ECANCELED).
[[nodiscard]] int WaitDescriptor(int fd, short events, std::chrono::milliseconds timeout,
                   const std::atomic<std::uint8_t> *stop = nullptr);

// Waits up to timeout (one wait: the caller's loop sees its stop flag
// between calls) until any of the descriptors can be read: a byte, the
// peer's close, or a client to accept. ready gets one flag per descriptor.
// The number ready, 0 on time-out, -1 on error.
[[nodiscard]] int WaitAnyReadable(std::span<const int> fds, std::vector<bool> &ready, std::chrono::milliseconds timeout);

// What WaitAny looks for on one descriptor.
enum class Awaited : std::uint8_t {
    // What WaitAnyReadable looks for.
    Readable,
    // The same, and urgent data.
    ReadableOrUrgent,
};
// WaitAnyReadable with what to look for given per descriptor; a negative
// descriptor is passed over, never ready.
[[nodiscard]] int WaitAny(std::span<const int> fds, std::span<const Awaited> awaited, std::vector<bool> &ready,
                          std::chrono::milliseconds timeout);

// Raises the number of descriptors this process may hold open towards
// wanted, as far as the system's hard limit lets; never lowers it. The limit
// in force after it. (Nothing here waits with select, whose sets end at
// 1024, so a higher limit is safe.)
std::size_t RaiseOpenFileLimit(std::size_t wanted);

class TcpSocket {
public:
    TcpSocket() = default;
    explicit TcpSocket(int fd) : fd_(fd) {}
    ~TcpSocket();
    TcpSocket(TcpSocket &&other) noexcept;
    TcpSocket &operator=(TcpSocket &&other) noexcept;
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Connects to address:port with Nagle's delay off. The attempt ends
    // after timeout, or early when stop becomes non-zero.
    [[nodiscard]] bool Connect(const std::string &address, std::uint16_t port, std::chrono::milliseconds timeout,
                 const std::atomic<std::uint8_t> *stop = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    int Descriptor() const { return fd_; }
    // "address:port" of the peer; empty when unknown.
    std::string PeerText() const;

    // Sends all bytes unless timeout passes first; sent tells how many left.
    [[nodiscard]] bool Send(const std::uint8_t *bytes, std::size_t count, std::size_t &sent, std::chrono::milliseconds timeout);
    // Receives exactly count bytes unless timeout passes, the peer closes or
    // stop becomes non-zero first; received tells how many arrived. True
    // only for the whole count.
    [[nodiscard]] bool Receive(std::uint8_t *buffer, std::size_t count, std::size_t &received, std::chrono::milliseconds timeout,
                 const std::atomic<std::uint8_t> *stop = nullptr);
    // Whether the peer closed or reset the connection and nothing is left
    // to read; does not wait.
    bool PeerClosed() const;
    // Reads and throws away what has already arrived, without waiting.
    // True while the connection stays of use: false when the peer closed or
    // reset it, or when more than limit bytes were waiting.
    [[nodiscard]] bool DiscardArrived(std::size_t limit);
    // Whether the peer closed or reset its side, even with bytes of it
    // still unread; does not wait.
    bool PeerShutDown() const;
    // Bytes received and not yet read.
    std::size_t Available() const;
    // An urgent byte is taken as one of the stream, where Available and the
    // read threshold count it. Otherwise the count stops at it while the
    // threshold counts every byte queued, and a wait for a count that the
    // socket cannot show wakes again and again.
    [[nodiscard]] bool TakeUrgentInline();
    // Whether an urgent byte came that no read has passed yet; does not
    // wait. A look with Peek stops short of it.
    bool UrgentArrived() const;
    // Copies up to count of the bytes received without taking them; how
    // many it copied (0 when none are there). Does not wait.
    std::size_t Peek(std::uint8_t *buffer, std::size_t count) const;
    // Waits for reading (and WaitAnyReadable) see the socket ready only
    // once this many bytes are there, or at the peer's close or an error.
    [[nodiscard]] bool SetReadThreshold(std::size_t bytes);
    // Waits until a byte (or the peer's close) can be read.
    [[nodiscard]] bool WaitReadable(std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop = nullptr);

private:
    int fd_ = -1;
};

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    // Connections the system completes for a listener before it accepts
    // them: a short queue turns clients away (their retry comes a second
    // later) as soon as others open connections faster than they are taken.
    static constexpr int kDefaultBacklog = 128;

    // Listens on address:port; port 0 takes a free one (see Port). backlog
    // is the queue of connections not yet accepted.
    [[nodiscard]] bool Listen(const std::string &address, std::uint16_t port, int backlog = kDefaultBacklog);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    std::uint16_t Port() const { return port_; }
    int Descriptor() const { return fd_; }
    // Waits up to timeout for a client; an open socket on success.
    [[nodiscard]] bool Accept(TcpSocket &client, std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace platform
