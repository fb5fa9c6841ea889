#include "platform/tls_socket.h"

#include "platform/file_bytes.h"
#include "platform/number_format.h"
#include "platform/paths.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Both ends name the key the same way; the name itself is no secret.
constexpr char kIdentity[] = "kestrune-netport";
constexpr std::size_t kMinKeySize = 16;
// A key file holds some 65 characters; anything much longer is no key.
constexpr std::size_t kMaxKeyFileSize = 1024;

// Both ends are copies of this program, so only TLS 1.3 is spoken: the key
// is taken as an external one with a SHA-256 suite, and only in the key
// exchange mode with (EC)DHE, so a recorded session stays secret even if the
// key leaks later. TLS 1.2 would add the plain PSK suites, which lack that,
// and a handshake in which the key is checked only after a further round
// trip, which a peer without the key could hold open.
constexpr char kTls13Suites[] = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";

std::string OpenSslErrors()
{
    std::string text;
    while (const unsigned long e = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(e, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

// The hellos that began this program's finished server handshakes, by their
// client random. A hello is plain text and bound to the key, not to the
// connection: one seen on the network can be sent again by anyone, and it
// passes the key's check every time, though its sender can never finish the
// handshake. Each key holder's hello has a random of its own, so the hello
// of a session that finished is refused when it comes again, before any
// work is spent on it. A hello is kept only once its client has proved the
// key (its Finished verified): a copy that races its original on another
// connection, even one answered first, then never costs the original its
// handshake, and a peer without the key cannot add to (or push out) what
// is kept.
class FinishedHellos
{
public:
    bool Seen(const std::uint8_t (&random)[SSL3_RANDOM_SIZE])
    {
        std::lock_guard lock(mutex_);
        return known_.count(Prefix(random)) != 0;
    }
    void Add(const std::uint8_t (&random)[SSL3_RANDOM_SIZE])
    {
        std::lock_guard lock(mutex_);
        const std::uint64_t prefix = Prefix(random);
        if (!known_.insert(prefix).second)
            return;
        if (order_.size() == kKept) {
            known_.erase(order_[next_]);
            order_[next_] = prefix;
            next_ = (next_ + 1) % kKept;
        } else {
            order_.push_back(prefix);
        }
    }

private:
    // Some hours of a busy client's connections; the oldest give way. Only
    // key holders' finished handshakes add to it, so no one without the key
    // can roll it over; a hello older than these, or one whose session
    // never finished, is answered again and fails at its Finished.
    static constexpr std::size_t kKept = 4096;
    // 64 bits of a random that a client drew are as unique as all of it.
    static std::uint64_t Prefix(const std::uint8_t (&random)[SSL3_RANDOM_SIZE])
    {
        std::uint64_t prefix = 0;
        std::memcpy(&prefix, random, sizeof prefix);
        return prefix;
    }

    std::mutex mutex_;
    std::unordered_set<std::uint64_t> known_;
    std::vector<std::uint64_t> order_;
    std::size_t next_ = 0;
};

// Made at the first handshake and never freed: a server whose workers
// still run as the program ends (one that outlives main's locals) may
// still check a hello after any static of this file would have been
// destroyed.
FinishedHellos &ServerFinishedHellos()
{
    static FinishedHellos *const hellos = new FinishedHellos;
    return *hellos;
}

bool ClientRandom(const SSL *ssl, std::uint8_t (&random)[SSL3_RANDOM_SIZE])
{
    return SSL_get_client_random(ssl, random, sizeof random) == sizeof random;
}

} // namespace

struct TlsCallbacks
{
    static const PresharedKey *KeyOf(SSL *ssl)
    {
        const auto *stream = static_cast<const TlsStream *>(SSL_get_app_data(ssl));
        return stream ? &stream->key_ : nullptr;
    }
    static bool Admit(SSL *ssl)
    {
        const auto *stream = static_cast<const TlsStream *>(SSL_get_app_data(ssl));
        return stream && !stream->Stopped() && (!stream->admit_ || stream->admit_());
    }
    // Every write of a handshake passes here first: one that was stopped
    // sends nothing more, so that its peer never takes it for finished.
    static long GateWrite(BIO *bio, int operation, const char *, std::size_t, int, long, int result, std::size_t *)
    {
        if (operation != BIO_CB_WRITE)
            return result;
        const auto *stream = reinterpret_cast<const TlsStream *>(BIO_get_callback_arg(bio));
        if (stream && stream->handshaking_ && stream->Stopped()) {
            errno = ECANCELED;
            return -1;
        }
        return result;
    }
};

namespace {

const PresharedKey *KeyOf(SSL *ssl)
{
    return TlsCallbacks::KeyOf(ssl);
}

unsigned int ClientKey(SSL *ssl, const char *, char *identity, unsigned int maxIdentity, unsigned char *psk,
                       unsigned int maxPsk)
{
    const PresharedKey *key = KeyOf(ssl);
    if (!key || key->size() > maxPsk || sizeof kIdentity > maxIdentity)
        return 0;
    std::memcpy(identity, kIdentity, sizeof kIdentity);
    std::memcpy(psk, key->data(), key->size());
    return static_cast<unsigned int>(key->size());
}

unsigned int ServerKey(SSL *ssl, const char *identity, unsigned char *psk, unsigned int maxPsk)
{
    const PresharedKey *key = KeyOf(ssl);
    if (!key || !identity || std::strcmp(identity, kIdentity) != 0 || key->size() > maxPsk)
        return 0;
    std::uint8_t random[SSL3_RANDOM_SIZE];
    if (!ClientRandom(ssl, random) || ServerFinishedHellos().Seen(random))
        return 0;
    // A connection stopped (pushed out, or the server stopping) while its
    // hello was read is refused here, before anything is answered.
    if (!TlsCallbacks::Admit(ssl))
        return 0;
    std::memcpy(psk, key->data(), key->size());
    return static_cast<unsigned int>(key->size());
}

bool WriteNewKeyFile(const std::string &path, std::string &error)
{
    const PresharedKey key = GeneratePresharedKey();
    if (key.empty()) {
        error = "no random key: " + OpenSslErrors();
        return false;
    }
    std::string text;
    static const char digits[] = "0123456789abcdef";
    for (std::uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    text += '\n';
    // Created for the owner alone, and never over a file that appeared
    // meanwhile (O_EXCL) or through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeErrno = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        error = path + ": " + std::strerror(writeErrno);
    }
    return ok;
}

SSL_CTX *MakeContext(bool server)
{
    SSL_CTX *context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(context, kTls13Suites);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    // TLS 1.3 resumption with the key alone (psk_ke) has no forward secrecy.
    SSL_CTX_clear_options(context, SSL_OP_ALLOW_NO_DHE_KEX);
    SSL_CTX_set_num_tickets(context, 0);
    if (server) {
        SSL_CTX_set_psk_server_callback(context, ServerKey);
    } else {
        SSL_CTX_set_psk_client_callback(context, ClientKey);
        // A server that offers a certificate instead of the key is refused:
        // there is no store to check it against.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    }
    return context;
}

// One context a side for the whole program, each stream holding a
// reference: making one costs more than a handshake's own work and memory,
// which a flood of connections would otherwise pay once each. The key is
// the stream's own (found through the session's application data).
SSL_CTX *SharedContext(bool server)
{
    static SSL_CTX *const contexts[2] = {MakeContext(false), MakeContext(true)};
    SSL_CTX *context = contexts[server ? 1 : 0];
    if (context && SSL_CTX_up_ref(context) != 1)
        return nullptr;
    return context;
}

} // namespace

PresharedKey GeneratePresharedKey()
{
    PresharedKey key(kPresharedKeySize);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return {};
    return key;
}

std::string PresharedKeyFilePath()
{
    const std::filesystem::path settings(SettingsFilePath());
    return (settings.parent_path() / "netport.key").string();
}

bool LoadPresharedKey(const std::string &path, bool create, PresharedKey &key, std::string &error)
{
    key.clear();
    // Read through the bounded reader, which opens without waiting: a FIFO
    // or a device put in the key's place is refused at once instead of
    // holding the start of the program (or a search) for ever. A link is
    // not followed: the key must be the file itself.
    std::vector<std::uint8_t> text;
    FileAccess access;
    FileReadStatus status = ReadOwnFileBytes(path, kMaxKeyFileSize, text, access);
    if (status == FileReadStatus::Missing && create) {
        const std::string dir = std::filesystem::path(path).parent_path().string();
        if (!dir.empty() && !MakeDirectories(dir)) {
            error = dir + ": " + std::strerror(errno);
            return false;
        }
        if (!WriteNewKeyFile(path, error) && errno != EEXIST)
            return false;
        status = ReadOwnFileBytes(path, kMaxKeyFileSize, text, access);
    }
    if (status != FileReadStatus::Read) {
        const int readErrno = errno;
        struct stat info {};
        if (status == FileReadStatus::TooLong)
            error = path + ": not a key file (longer than " + std::to_string(kMaxKeyFileSize) + " bytes)";
        else if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            error = path + ": a symbolic link; a link is not taken as the key file, put the key file itself there";
        else if (status == FileReadStatus::Unreadable && ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            error = path + ": not a regular file";
        else
            error = path + ": " + std::strerror(readErrno);
        return false;
    }
    // As with a private key of a secure shell: a key that others may read
    // or change, or that another user planted, lets them open the ports.
    if (access.Owner != ::geteuid()) {
        error = path + ": the key file belongs to another user (uid " + std::to_string(access.Owner) +
                "); it must be the own file of the user running the program";
        return false;
    }
    if ((access.Mode & 077) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(access.Mode & 07777));
        error = path + ": the key file is open to other users (mode " + mode +
                "); it must be readable and writable by its owner only (chmod 600)";
        return false;
    }
    const std::size_t n = text.size();
    const auto *buffer = reinterpret_cast<const char *>(text.data());
    int high = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        const int d = HexDigit(c);
        if (d < 0) {
            key.clear();
            error = path + ": not a hexadecimal key";
            return false;
        }
        if (high < 0) {
            high = d;
        } else {
            key.push_back(std::uint8_t(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0 || key.size() < kMinKeySize) {
        key.clear();
        error = path + ": the key is shorter than " + std::to_string(kMinKeySize) + " bytes";
        return false;
    }
    return true;
}

TlsStream::~TlsStream()
{
    Close();
}

void TlsStream::Fail(const std::string &what)
{
    const std::string details = OpenSslErrors();
    lastError_ = details.empty() ? what : what + ": " + details;
}

TlsStream::TlsStream(TlsStream &&other)
{
    *this = std::move(other);
}

TlsStream &TlsStream::operator=(TlsStream &&other)
{
    if (this == &other)
        return *this;
    Close();
    socket_ = std::move(other.socket_);
    context_ = std::exchange(other.context_, nullptr);
    ssl_ = std::exchange(other.ssl_, nullptr);
    key_ = std::move(other.key_);
    other.key_.clear();
    admit_ = std::move(other.admit_);
    other.admit_ = {};
    handshaking_ = std::exchange(other.handshaking_, false);
    server_ = std::exchange(other.server_, false);
    handshakeStop_ = std::exchange(other.handshakeStop_, nullptr);
    lastError_ = std::move(other.lastError_);
    other.lastError_.clear();
    if (ssl_)
        BindCallbacks();
    return *this;
}

void TlsStream::BindCallbacks()
{
    SSL_set_app_data(ssl_, this);
    BIO *out = SSL_get_wbio(ssl_);
    BIO_set_callback_arg(out, reinterpret_cast<char *>(this));
    BIO_set_callback_ex(out, TlsCallbacks::GateWrite);
}

bool TlsStream::BeginHandshake(TcpSocket &&socket, bool server, const PresharedKey &key,
                               const std::atomic<std::uint8_t> *stop)
{
    // A peer that goes away while TLS writes would otherwise end the whole
    // program with SIGPIPE; a failed write is reported instead.
    static std::once_flag ignorePipeSignal;
    std::call_once(ignorePipeSignal, [] { std::signal(SIGPIPE, SIG_IGN); });

    Close();
    lastError_.clear();
    socket_ = std::move(socket);
    key_ = key;
    if (key_.empty()) {
        lastError_ = "no key";
        Close();
        return false;
    }
    context_ = SharedContext(server);
    if (!context_) {
        Fail("no TLS context");
        Close();
        return false;
    }
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, socket_.Descriptor()) != 1) {
        Fail("no TLS session");
        Close();
        return false;
    }
    BindCallbacks();
    handshakeStop_ = stop;
    handshaking_ = true;
    server_ = server;
    if (server)
        SSL_set_accept_state(ssl_);
    else
        SSL_set_connect_state(ssl_);
    return true;
}

TlsStream::HandshakeStep TlsStream::StepHandshake()
{
    if (!ssl_ || !handshaking_)
        return ssl_ ? HandshakeStep::Done : HandshakeStep::Failed;
    // A stop that came before this step ends the handshake before the
    // peer's hello is answered: a client that heard the answer would take
    // the handshake for done and its next request would fail. One that
    // comes during the step holds back the step's writes (and fails it) and
    // is told here too.
    if (!Stopped()) {
        ERR_clear_error();
        const int r = SSL_do_handshake(ssl_);
        if (r == 1) {
            handshaking_ = false;
            handshakeStop_ = nullptr;
            // The client's Finished was verified: it holds the key.
            std::uint8_t random[SSL3_RANDOM_SIZE];
            if (server_ && ClientRandom(ssl_, random))
                ServerFinishedHellos().Add(random);
            return HandshakeStep::Done;
        }
        const int e = SSL_get_error(ssl_, r);
        if (!Stopped()) {
            if (e == SSL_ERROR_WANT_READ)
                return HandshakeStep::WantRead;
            if (e == SSL_ERROR_WANT_WRITE)
                return HandshakeStep::WantWrite;
            FailWith(e);
            if (lastError_.empty())
                Fail("TLS handshake failed");
            Close();
            return HandshakeStep::Failed;
        }
    }
    lastError_ = "stopped";
    Close();
    return HandshakeStep::Failed;
}

bool TlsStream::Handshake(TcpSocket &&socket, bool server, const PresharedKey &key,
                          std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop)
{
    const auto deadline = Clock::now() + timeout;
    if (!BeginHandshake(std::move(socket), server, key, stop))
        return false;
    for (;;) {
        const HandshakeStep step = StepHandshake();
        if (step == HandshakeStep::Done)
            return true;
        if (step == HandshakeStep::Failed)
            return false;
        if (!WaitFor(step == HandshakeStep::WantRead ? SSL_ERROR_WANT_READ : SSL_ERROR_WANT_WRITE, deadline, stop) &&
            !Stopped()) {
            if (lastError_.empty())
                Fail("TLS handshake failed");
            Close();
            return false;
        }
    }
}

void TlsStream::FailWith(int sslError)
{
    Fail(sslError == SSL_ERROR_ZERO_RETURN ? "closed by the peer" : "TLS error");
    if (sslError == SSL_ERROR_SYSCALL && lastError_ == "TLS error")
        lastError_ = errno ? std::string("TLS error: ") + std::strerror(errno) : "connection closed by the peer";
}

bool TlsStream::WaitFor(int sslError, Clock::time_point deadline, const std::atomic<std::uint8_t> *stop)
{
    short events = 0;
    if (sslError == SSL_ERROR_WANT_READ)
        events = POLLIN;
    else if (sslError == SSL_ERROR_WANT_WRITE)
        events = POLLOUT;
    else {
        FailWith(sslError);
        return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int r = WaitDescriptor(socket_.Descriptor(), events, std::max(left, std::chrono::milliseconds(0)), stop);
    if (r == 1)
        return true;
    lastError_ = r == 0 ? "timed out" : (errno == ECANCELED ? "stopped" : std::strerror(errno));
    return false;
}

template <typename Step>
bool TlsStream::Transfer(std::size_t count, std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop,
                         Step step)
{
    if (!ssl_)
        return false;
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < count) {
        if (stop && stop->load()) {
            lastError_ = "stopped";
            return false;
        }
        std::size_t n = 0;
        ERR_clear_error();
        const int r = step(done, &n);
        if (r == 1) {
            done += n;
            continue;
        }
        if (!WaitFor(SSL_get_error(ssl_, r), deadline, stop))
            return false;
    }
    return true;
}

bool TlsStream::Send(const std::uint8_t *bytes, std::size_t count, std::chrono::milliseconds timeout,
                     const std::atomic<std::uint8_t> *stop)
{
    return Transfer(count, timeout, stop, [&](std::size_t done, std::size_t *n) {
        return SSL_write_ex(ssl_, bytes + done, count - done, n);
    });
}

bool TlsStream::Receive(std::uint8_t *buffer, std::size_t count, std::chrono::milliseconds timeout,
                        const std::atomic<std::uint8_t> *stop)
{
    return Transfer(count, timeout, stop, [&](std::size_t done, std::size_t *n) {
        return SSL_read_ex(ssl_, buffer + done, count - done, n);
    });
}

bool TlsStream::Stopped() const
{
    return handshakeStop_ && handshakeStop_->load();
}

void TlsStream::Close()
{
    if (ssl_) {
        // One attempt at close_notify; a peer that is gone is not waited for.
        ERR_clear_error();
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (context_) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
    ERR_clear_error();
    socket_.Close();
    handshaking_ = false;
    server_ = false;
    handshakeStop_ = nullptr;
    std::fill(key_.begin(), key_.end(), 0);
    key_.clear();
}

bool TlsStream::PeerClosed() const
{
    return socket_.PeerShutDown();
}

std::string TlsStream::Version() const
{
    return ssl_ ? SSL_get_version(ssl_) : "";
}

bool HelloFinishedBefore(const std::uint8_t (&start)[kHelloStartSize])
{
    // The record header, then the handshake message's type (1, a client
    // hello) and length, the legacy version, and the client's random.
    constexpr std::size_t kRandomAt = kTlsRecordHeaderSize + 4 + 2;
    static_assert(kRandomAt + SSL3_RANDOM_SIZE == kHelloStartSize);
    if (start[kTlsRecordHeaderSize] != SSL3_MT_CLIENT_HELLO)
        return false;
    std::uint8_t random[SSL3_RANDOM_SIZE];
    std::memcpy(random, start + kRandomAt, sizeof random);
    return ServerFinishedHellos().Seen(random);
}

std::size_t FirstRecordSize(const std::uint8_t (&header)[kTlsRecordHeaderSize])
{
    // A client's first record carries its hello, before any key is agreed:
    // it is a plain-text record, and TLS 1.2 and 1.3 alike allow those 2^14
    // bytes at the most (a peer must refuse a longer one). The larger
    // bounds, 2^14 + 256 in TLS 1.3 and 2^14 + 2048 in TLS 1.2, are for
    // protected records, which cannot come first. A longer claim is no hello
    // of any client, and waiting for its body would only hold a place.
    const std::size_t length = std::size_t(header[3]) << 8 | header[4];
    if (header[0] != 0x16 || header[1] != 0x03 || length == 0 || kTlsRecordHeaderSize + length > kMaxFirstRecordSize)
        return 0;
    return kTlsRecordHeaderSize + length;
}

bool FirstRecordHoldsHello(const std::uint8_t (&start)[kHelloHeaderSize])
{
    const std::size_t record = std::size_t(start[3]) << 8 | start[4];
    const std::size_t message = std::size_t(start[6]) << 16 | std::size_t(start[7]) << 8 | start[8];
    return record >= 4 && message <= record - 4;
}

} // namespace platform
