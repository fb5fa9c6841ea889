/*
 * Blocking-style TCP on non-blocking POSIX sockets: every wait is a poll against a deadline on the
 * steady clock, and WaitFor cuts it into short slices so an optional stop flag is checked between
 * them. Connect, Send, Receive, WaitReadable and Accept turn their timeout into one deadline at
 * entry, so retries after EINTR or partial transfers do not stretch the total wait. TransferAll
 * repeats send or recv until every byte has moved, waiting only when the socket would block. The
 * remaining TcpSocket queries look once without blocking, and both socket classes own one
 * descriptor that Close releases and resets to -1.
 */
#include "platform/socket.h"

#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
// The longest single poll while a stop flag may end the wait, so a stop is noticed about this late
// at most.
constexpr auto kStopSlice = std::chrono::milliseconds(20);

// Waits for events until the deadline, in slices that look at the stop flag.
// 1 when ready (revents set), 0 on time-out (errno ETIMEDOUT), -1 on error
// or stop (errno ECANCELED).
int WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<std::uint8_t> *stop, short &revents)
{
    for (;;) {
        // Checked before each slice, so a stop already set ends the call without polling.
        if (stop && stop->load(std::memory_order_relaxed)) {
            errno = ECANCELED;
            return -1;
        }
        // A deadline already passed still looks once: a wait of 0 takes
        // what is there.
        const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
        // Rounded up, so a remainder under 1 ms polls for 1 ms rather than 0; with 45 ms left the
        // slices are 20, 20, then 5 ms.
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(left, kStopSlice));
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(slice.count()));
        // A signal repeats the slice with the time left recomputed from the same deadline.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r > 0) {
            revents = p.revents;
            return 1;
        }
        // Only a poll made with zero time left ends the wait, so a time-out always follows one
        // last look that found nothing.
        if (left == Clock::duration::zero()) {
            errno = ETIMEDOUT;
            return 0;
        }
    }
}

// Moves count bytes by calls of transfer (one send or receive of what is left
// after done bytes, its result as the call returns it) until all went,
// waiting for events whenever the socket would block. False on an error or
// when a wait ends (errno as WaitFor leaves it).
template <typename Transfer>
bool TransferAll(int fd, short events, std::size_t count, std::size_t &done, Clock::time_point deadline,
                 const std::atomic<std::uint8_t> *stop, Transfer transfer)
{
    // done belongs to the caller, so after a failure it tells how many bytes moved before it.
    while (done < count) {
        const ssize_t n = transfer(done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0, or EAGAIN, falls through to a wait for the socket to become ready again.
        if (n < 0 && errno != EAGAIN)
            return false;
        short revents = 0;
        // The deadline is shared by all waits of the transfer, not given afresh to each one.
        if (WaitFor(fd, events, deadline, stop, revents) <= 0)
            return false;
    }
    return true;
}

} // namespace

int WaitDescriptor(int fd, short events, std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop)
{
    short revents = 0;
    // WaitFor's 1, 0 or -1 is passed on; the events that fired are dropped.
    return WaitFor(fd, events, Clock::now() + timeout, stop, revents);
}

int WaitAnyReadable(std::span<const int> fds, std::vector<bool> &ready, std::chrono::milliseconds timeout)
{
    // Every descriptor waits for plain readability.
    return WaitAny(fds, std::vector<Awaited>(fds.size(), Awaited::Readable), ready, timeout);
}

int WaitAny(std::span<const int> fds, std::span<const Awaited> awaited, std::vector<bool> &ready,
            std::chrono::milliseconds timeout)
{
    std::vector<pollfd> polled(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Descriptors beyond the awaited list default to Readable; any other kind also asks for
        // urgent data (POLLPRI).
        const Awaited what = i < awaited.size() ? awaited[i] : Awaited::Readable;
        polled[i] = pollfd{fds[i], static_cast<short>(what == Awaited::Readable ? POLLIN : POLLIN | POLLPRI), 0};
    }
    const auto deadline = Clock::now() + timeout;
    int r = 0;
    for (;;) {
        // Rounded up and clamped at 0, so a deadline already passed polls once without blocking;
        // after a signal the time left is recomputed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        r = ::poll(polled.data(), polled.size(), int(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (r >= 0 || errno != EINTR)
            break;
    }
    // ready always ends sized to fds, all false after a time-out or error; an entry is true for
    // any returned event, POLLERR, POLLHUP and POLLNVAL included.
    ready.assign(fds.size(), false);
    for (std::size_t i = 0; r > 0 && i < fds.size(); ++i)
        ready[i] = polled[i].revents != 0;
    // The number of ready descriptors, 0 on time-out, -1 on error.
    return r;
}

std::size_t RaiseOpenFileLimit(std::size_t wanted)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    // The soft limit is raised toward wanted but never past the hard limit and never lowered: soft
    // 1024, hard 4096, wanted 8192 gives 4096.
    const rlim_t target = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(wanted));
    if (target > files.rlim_cur) {
        rlimit raised = files;
        raised.rlim_cur = target;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    // The soft limit in force, unchanged when setrlimit fails; an unlimited one reports wanted.
    return files.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(files.rlim_cur);
}

std::optional<std::uint32_t> ParseIPv4(const std::string &text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string ResolveIPv4(const std::string &host)
{
    // Text that is already a valid dotted address comes back as given, without a lookup.
    if (ParseIPv4(host))
        return host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // Empty for an empty name or a failed lookup; only the first IPv4 result is used.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    const auto *a = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    const std::string text = FormatIPv4(ntohl(a->sin_addr.s_addr));
    ::freeaddrinfo(found);
    return text;
}

std::string FormatIPv4(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

TcpSocket::~TcpSocket()
{
    Close();
}

std::string TcpSocket::PeerText() const
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr *>(&a), &length) != 0 || a.sin_family != AF_INET)
        return {};
    return FormatIPv4(ntohl(a.sin_addr.s_addr)) + ":" + std::to_string(ntohs(a.sin_port));
}

TcpSocket::TcpSocket(TcpSocket &&other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

TcpSocket &TcpSocket::operator=(TcpSocket &&other) noexcept
{
    // Without this check a self-move would close the descriptor it keeps.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void TcpSocket::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TcpSocket::Connect(const std::string &address, std::uint16_t port, std::chrono::milliseconds timeout,
                        const std::atomic<std::uint8_t> *stop)
{
    // Any earlier connection is closed first, so a failed Connect leaves the socket closed.
    Close();
    sockaddr_in to{};
    const int fd = NewSocket(SOCK_STREAM, address, port, to);
    if (fd < 0)
        return false;
    // Requests are small and wait for their reply: never hold them back.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // EINPROGRESS means a non-blocking connect is still under way; writability within the timeout
    // ends it, and SO_ERROR then tells whether it succeeded.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS)
            return CloseWithError(fd, errno);
        short revents = 0;
        const int r = WaitFor(fd, POLLOUT, Clock::now() + timeout, stop, revents);
        if (r <= 0)
            return CloseWithError(fd, errno);
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return CloseWithError(fd, errno);
        if (error != 0)
            return CloseWithError(fd, error);
    }
    // fd_ is set only once the connection is complete.
    fd_ = fd;
    return true;
}

bool TcpSocket::Send(const std::uint8_t *bytes, std::size_t count, std::size_t &sent,
                     std::chrono::milliseconds timeout)
{
    // Send takes no stop flag, so only the timeout ends its waits.
    sent = 0;
    if (fd_ < 0) {
        errno = ENOTCONN;
        return false;
    }
    return TransferAll(fd_, POLLOUT, count, sent, Clock::now() + timeout, nullptr, [&](std::size_t done) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        return ::send(fd_, bytes + done, count - done, MSG_NOSIGNAL);
    });
}

bool TcpSocket::Receive(std::uint8_t *buffer, std::size_t count, std::size_t &received,
                        std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop)
{
    received = 0;
    if (fd_ < 0) {
        errno = ENOTCONN;
        return false;
    }
    return TransferAll(fd_, POLLIN, count, received, Clock::now() + timeout, stop, [&](std::size_t done) {
        const ssize_t n = ::recv(fd_, buffer + done, count - done, 0);
        if (n == 0)
            errno = ECONNRESET; // the peer closed the connection
        // Made a failure so TransferAll stops instead of polling an ended stream that stays
        // readable for good.
        return n == 0 ? ssize_t(-1) : n;
    });
}

bool TcpSocket::PeerClosed() const
{
    if (fd_ < 0)
        return true;
    std::uint8_t byte = 0;
    // Peeks one byte without taking it or blocking: 0 is an orderly close, EAGAIN or EINTR mean
    // open with nothing pending, other errors count as closed, and pending data gives false.
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool TcpSocket::DiscardArrived(std::size_t limit)
{
    if (fd_ < 0)
        return false;
    std::uint8_t buffer[512];
    std::size_t discarded = 0;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            discarded += static_cast<std::size_t>(n);
            // True only when the socket is drained after at most limit bytes; exceeding limit, end
            // of stream or an error gives false.
            if (discarded > limit)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool TcpSocket::PeerShutDown() const
{
    if (fd_ < 0)
        return true;
    pollfd p{fd_, POLLRDHUP, 0};
    // POLLRDHUP reports a half-close by the peer even while unread data remains; POLLHUP and
    // POLLERR are reported whatever was asked.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::size_t TcpSocket::Available() const
{
    int n = 0;
    // The bytes queued for reading as FIONREAD reports them, 0 when closed or when the query
    // fails.
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool TcpSocket::TakeUrgentInline()
{
    const int one = 1;
    // With SO_OOBINLINE, urgent bytes stay in the normal stream instead of needing MSG_OOB to be
    // read.
    return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one) == 0;
}

bool TcpSocket::UrgentArrived() const
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLPRI, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLPRI) != 0;
}

std::size_t TcpSocket::Peek(std::uint8_t *buffer, std::size_t count) const
{
    // No data, a closed socket and an error all give 0.
    const ssize_t n = fd_ >= 0 ? ::recv(fd_, buffer, count, MSG_PEEK | MSG_DONTWAIT) : -1;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool TcpSocket::SetReadThreshold(std::size_t bytes)
{
    // Clamped to 1 through 1 MiB, so 0 becomes 1 and the int cannot overflow: 4 MiB sets 1048576.
    const int value = static_cast<int>(std::clamp<std::size_t>(bytes, 1, 1 << 20));
    return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &value, sizeof value) == 0;
}

bool TcpSocket::WaitReadable(std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop)
{
    if (fd_ < 0) {
        errno = ENOTCONN;
        return false;
    }
    short revents = 0;
    // True only when readable; time-out, stop and error all give false with errno from WaitFor.
    return WaitFor(fd_, POLLIN, Clock::now() + timeout, stop, revents) > 0;
}

TcpListener::~TcpListener()
{
    Close();
}

bool TcpListener::Listen(const std::string &address, std::uint16_t port, int backlog)
{
    Close();
    sockaddr_in at{};
    const int fd = NewSocket(SOCK_STREAM, address, port, at);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t size = sizeof at;
    // getsockname reads the bound address back, so a port of 0 records the one the system chose.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &size) != 0)
        return CloseWithError(fd, errno);
    fd_ = fd;
    port_ = ntohs(at.sin_port);
    return true;
}

void TcpListener::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    port_ = 0;
}

bool TcpListener::Accept(TcpSocket &client, std::chrono::milliseconds timeout)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    short revents = 0;
    // A time-out or error leaves client as it was.
    if (WaitFor(fd_, POLLIN, Clock::now() + timeout, nullptr, revents) <= 0)
        return false;
    // The accepted socket is non-blocking and close-on-exec, as the polling waits above expect.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The move assignment closes any connection client held before taking the new one.
    client = TcpSocket(fd);
    return true;
}

} // namespace platform
