/*
 * Tests loading of the preshared key file and TLS handshakes that use the key, over loopback.
 * LoadPresharedKey is checked against key text, file mode and owner, and paths that are no plain
 * file. For TlsStream a server runs on its own thread, accepting from a TcpListener on a port the
 * system picks, while the main thread connects as client. RawClientHandshake drives OpenSSL
 * directly so a client can offer only chosen versions and suites, and Handshake sends one byte
 * after the handshake so both sides must really agree.
 */
#include "platform/tls_socket.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Writes the text, then sets the mode so permission cases can be built; a failed chmod is recorded
// as a test failure but the path is still returned.
std::string WriteFile(const QTemporaryDir &dir, const std::string &name, const std::string &text,
                      mode_t mode = 0600)
{
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path) << text;
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// A client that offers exactly the TLS versions and suites given, with the
// key, as a peer built another way could; whether its handshake completed.
bool RawClientHandshake(std::uint16_t port, const platform::PresharedKey &key, int maxVersion, const char *suites)
{
    // The PSK callback below is a lambda without captures, converted to a plain function pointer,
    // so the key reaches it only through this static, overwritten on each call.
    static platform::PresharedKey clientKey;
    clientKey = key;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    // Capping the highest version makes the TLS 1.2 rows offer nothing newer.
    SSL_CTX_set_max_proto_version(context, maxVersion);
    // OpenSSL keeps separate lists: TLS 1.3 suites are set with set_ciphersuites, older ones with
    // the cipher list.
    if (maxVersion == TLS1_3_VERSION) {
        SSL_CTX_set_ciphersuites(context, suites);
        // Offers the key-only mode of TLS 1.3 as well.
        SSL_CTX_set_options(context, SSL_OP_ALLOW_NO_DHE_KEX);
    } else {
        SSL_CTX_set_cipher_list(context, suites);
    }
    SSL_CTX_set_psk_client_callback(
        context, [](SSL *, const char *, char *identity, unsigned maxIdentity, unsigned char *psk, unsigned maxPsk) {
            // sizeof counts the terminating NUL, so 17 bytes are copied for the 16 visible
            // characters.
            const char name[] = "kestrune-netport";
            // Returning 0 tells OpenSSL there is no key, which ends the handshake instead of
            // overrunning its buffers.
            if (sizeof name > maxIdentity || clientKey.size() > maxPsk)
                return 0u;
            std::memcpy(identity, name, sizeof name);
            std::memcpy(psk, clientKey.data(), clientKey.size());
            // The return value is the key length in bytes.
            return static_cast<unsigned>(clientKey.size());
        });
    platform::TcpSocket socket;
    EXPECT_TRUE(socket.Connect("127.0.0.1", port, 10s));
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, socket.Descriptor());
    // The socket does not block: each wait is for what the handshake asks,
    // and the server ends any handshake it refuses.
    bool ok = false;
    // At most 100 rounds, each of which may wait up to 10 seconds in poll.
    for (int step = 0; step < 100; ++step) {
        const int r = SSL_connect(ssl);
        if (r == 1) {
            ok = true;
            break;
        }
        const int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            break;
        // The direction to wait for is taken from what SSL_connect reported it needs.
        pollfd p{socket.Descriptor(), static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        // A timeout or poll error leaves ok false; a refusal by the server shows as an error that
        // is neither WANT_READ nor WANT_WRITE.
        if (::poll(&p, 1, 10000) <= 0)
            break;
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    return ok;
}

// Runs a handshake between a client and a server on loopback with the two
// keys; whether each side completed it.
std::pair<bool, bool> Handshake(const platform::PresharedKey &serverKey, const platform::PresharedKey &clientKey)
{
    // Port 0 lets the system choose a free port, which Port() then reports.
    platform::TcpListener listener;
    EXPECT_TRUE(listener.Listen("127.0.0.1", 0));
    bool serverOk = false;
    // The server runs on its own thread because each handshake waits for the other side's
    // messages.
    std::thread server([&] {
        platform::TcpSocket socket;
        if (!listener.Accept(socket, 10s))
            return;
        platform::TlsStream stream;
        serverOk = stream.Handshake(std::move(socket), true, serverKey, 10s);
        std::uint8_t byte = 0;
        // The server succeeds only if it also receives the client's byte, so a handshake one side
        // thinks finished and the other does not is caught.
        if (serverOk)
            serverOk = stream.Receive(&byte, 1, 10s) && byte == 0x5A;
    });
    platform::TcpSocket socket;
    EXPECT_TRUE(socket.Connect("127.0.0.1", listener.Port(), 10s));
    platform::TlsStream stream;
    bool clientOk = stream.Handshake(std::move(socket), false, clientKey, 10s);
    const std::uint8_t byte = 0x5A;
    if (clientOk)
        clientOk = stream.Send(&byte, 1, 10s);
    // Joined before returning because the thread refers to listener and serverOk on this stack.
    server.join();
    return {serverOk, clientOk};
}

} // namespace

TEST(PresharedKey, KeyFilesThatAreNoKeyAreRefused)
{
    QTemporaryDir dir;
    const std::string good(64, 'a');
    struct Case {
        const char *name;
        std::string text;
        bool ok;
    };
    // Digits are read regardless of letter case and blanks are skipped: 32 digits give 16 bytes
    // and are taken, while 30 digits give 15 bytes, below the minimum.
    const Case cases[] = {
        {"64 hex digits", good + "\n", true},
        {"upper case with blanks", "0123456789ABCDEF 0123456789abcdef\n", true},
        {"not hexadecimal", std::string(63, 'a') + "g", false},
        {"odd number of digits", std::string(63, 'a'), false},
        {"shorter than 16 bytes", std::string(30, 'a'), false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        platform::PresharedKey key;
        std::string error;
        EXPECT_EQ(platform::LoadPresharedKey(WriteFile(dir, "k", c.text), false, key, error), c.ok) << c.name;
        // A refused file must leave the key empty.
        EXPECT_EQ(key.empty(), !c.ok) << c.name;
    }
    platform::PresharedKey key;
    std::string error;
    // With creation off, a missing file fails and fills in the error text.
    EXPECT_FALSE(platform::LoadPresharedKey(dir.path().toStdString() + "/missing", false, key, error));
    EXPECT_FALSE(error.empty());
}

TEST(PresharedKey, KeyFilesOthersMayReadOrThatAnotherUserOwnsAreRefused)
{
    QTemporaryDir dir;
    const std::string text = std::string(64, 'a') + "\n";
    struct Case {
        const char *name;
        mode_t mode;
        bool foreignOwner;
        bool ok;
        const char *reason;
    };
    // Any permission bit for group or others is refused and the reason names the mode in octal;
    // read-only for the owner is accepted.
    const Case cases[] = {
        {"owner only", 0600, false, true, ""},
        {"owner read only", 0400, false, true, ""},
        {"everyone may read", 0644, false, false, "mode 0644"},
        {"the group may read", 0640, false, false, "mode 0640"},
        {"others may read", 0604, false, false, "mode 0604"},
        {"the group may write", 0620, false, false, "mode 0620"},
        {"another user's file", 0600, true, false, "belongs to another user"},
    };
    for (const auto &c : cases) {
        const std::string path = WriteFile(dir, "netport.key", text, c.mode);
        // The owner becomes a user id 4242 above the current one; a group id of -1 leaves the
        // group unchanged.
        if (c.foreignOwner && ::chown(path.c_str(), ::geteuid() + 4242, static_cast<gid_t>(-1)) != 0) {
            // Only a privileged user can give a file away; elsewhere the row
            // cannot be built.
            std::printf("skipped: %s (chown: %s)\n", c.name, std::strerror(errno));
            continue;
        }
        platform::PresharedKey key;
        std::string error;
        EXPECT_EQ(platform::LoadPresharedKey(path, false, key, error), c.ok) << c.name;
        EXPECT_EQ(key.empty(), !c.ok) << c.name;
        if (!c.ok) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        }
        // Removed so the next row can write a fresh file, which a 0400 file or one given away
        // would not allow.
        std::filesystem::remove(path);
    }
    // A key the program makes itself is its own and private.
    const std::string made = dir.path().toStdString() + "/made.key";
    platform::PresharedKey key;
    std::string error;
    // With creation on, a path that does not exist gets a new key file.
    ASSERT_TRUE(platform::LoadPresharedKey(made, true, key, error)) << error;
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// What can stand in the key's place besides a file: each is refused at
// once with its own reason, and nothing waits for a writer of a FIFO.
TEST(PresharedKey, KeyPathsThatAreNoPlainFileAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    const std::string good = WriteFile(dir, "good.key", std::string(64, 'a') + "\n");
    // Opening a FIFO for reading blocks until a writer appears, which is what the timing below
    // detects.
    ASSERT_EQ(::mkfifo((base + "/fifo.key").c_str(), 0600), 0);
    std::filesystem::create_symlink(good, base + "/link.key");
    // A link to a file that does not exist, so creation would have to follow it.
    std::filesystem::create_symlink(base + "/gone.key", base + "/dangling.key");
    std::filesystem::create_directory(base + "/dir.key");
    ASSERT_EQ(::chmod((base + "/dir.key").c_str(), 0700), 0);
    struct Case {
        const char *name;
        bool create;
        const char *reason;
    };
    // The rows with creation on check that a FIFO or a dangling link is refused rather than
    // replaced or written through.
    const Case cases[] = {
        {"fifo.key", false, "not a regular file"},
        {"fifo.key", true, "not a regular file"},
        {"link.key", false, "a link is not taken"},
        {"dangling.key", true, "a link is not taken"},
        {"dir.key", false, "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = base + "/" + c.name;
        platform::PresharedKey key;
        std::string error;
        bool loaded = true;
        std::atomic<bool> done{false};
        // The load runs on its own thread so a read stuck on the FIFO cannot hang the test.
        std::thread reader([&] {
            loaded = platform::LoadPresharedKey(path, c.create, key, error);
            done.store(true);
        });
        // A reader that waits for the FIFO's writer is let go after the
        // ceiling, so that the failure shows instead of a hung test.
        const auto start = std::chrono::steady_clock::now();
        while (!done.load() && std::chrono::steady_clock::now() - start < 10s)
            std::this_thread::sleep_for(5ms);
        const bool inTime = done.load();
        if (!inTime) {
            // Opening the write end without blocking releases a reader stuck in open; if no reader
            // is waiting the open fails and nothing changes.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        reader.join();
        EXPECT_TRUE(inTime) << "the key read waited for a writer";
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(key.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Neither was replaced by a new key.
    EXPECT_TRUE(std::filesystem::is_symlink(base + "/dangling.key"));
    // The target still being absent shows the load did not follow the link to create it.
    EXPECT_FALSE(std::filesystem::exists(base + "/gone.key"));
}

TEST(TlsStream, OnlySuitesWithAnEphemeralKeyExchangeAreAccepted)
{
    const auto key = platform::GeneratePresharedKey();
    struct Case {
        const char *name;
        int maxVersion;
        const char *suites;
        bool ok;
    };
    // Only the TLS 1.3 row is expected to complete; every TLS 1.2 offer must be refused by both
    // sides.
    const Case cases[] = {
        {"TLS 1.3 with a key exchange", TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256", true},
        {"TLS 1.2 plain PSK, AES-256", TLS1_2_VERSION, "PSK-AES256-GCM-SHA384", false},
        {"TLS 1.2 plain PSK, AES-128", TLS1_2_VERSION, "PSK-AES128-GCM-SHA256", false},
        // Forward secret, but its key check waits for a further message,
        // which a peer without the key can hold back.
        {"TLS 1.2 ECDHE-PSK", TLS1_2_VERSION, "ECDHE-PSK-CHACHA20-POLY1305", false},
    };
    for (const auto &c : cases) {
        platform::TcpListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
        bool serverOk = false;
        std::string version;
        std::string serverError;
        std::thread server([&] {
            platform::TcpSocket socket;
            if (!listener.Accept(socket, 10s))
                return;
            platform::TlsStream stream;
            serverOk = stream.Handshake(std::move(socket), true, key, 10s);
            version = stream.Version();
            serverError = stream.LastError();
        });
        // The client offers only the row's version and suites while the server thread runs
        // TlsStream.
        const bool clientOk = RawClientHandshake(listener.Port(), key, c.maxVersion, c.suites);
        server.join();
        EXPECT_EQ(serverOk, c.ok) << c.name << ": " << serverError;
        EXPECT_EQ(clientOk, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(version, "TLSv1.3") << c.name;
        }
    }
}

TEST(TlsStream, OnlyTheSameKeyCompletesAHandshake)
{
    const auto key = platform::GeneratePresharedKey();
    // A generated key has the length the module defines.
    ASSERT_EQ(key.size(), platform::kPresharedKeySize);
    EXPECT_EQ(Handshake(key, key), std::make_pair(true, true));
    // With different keys neither side completes.
    const auto [serverOk, clientOk] = Handshake(key, platform::GeneratePresharedKey());
    EXPECT_FALSE(serverOk);
    EXPECT_FALSE(clientOk);
}

// A server's handshake that is stopped while it reads the client's hello
// (its connection pushed out by newer ones, or the server stopping) answers
// nothing: a client that heard the answer would take the handshake for
// finished, and its first request would then fail.
TEST(TlsStream, AHandshakeStoppedAsTheKeyIsNamedIsClosedWithoutAnAnswer)
{
    const auto key = platform::GeneratePresharedKey();
    struct Case {
        const char *name;
        bool stopAtAdmission;
    };
    const Case cases[] = {
        {"not stopped", false},
        {"stopped as the key is named", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::TcpListener listener;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
        bool serverOk = false;
        std::string serverError;
        std::thread server([&] {
            platform::TcpSocket socket;
            if (!listener.Accept(socket, 10s))
                return;
            // The stop flag is handed to the server's handshake; setting it from the admission
            // callback stands for the connection being pushed out mid-handshake.
            std::atomic<std::uint8_t> stop{0};
            platform::TlsStream stream;
            // The callback always admits, so only the stop flag can end the handshake.
            stream.SetAdmission([&] {
                if (c.stopAtAdmission)
                    stop.store(1);
                return true;
            });
            serverOk = stream.Handshake(std::move(socket), true, key, 10s, &stop);
            serverError = stream.LastError();
        });
        platform::TcpSocket socket;
        ASSERT_TRUE(socket.Connect("127.0.0.1", listener.Port(), 10s));
        platform::TlsStream client;
        const bool clientOk = client.Handshake(std::move(socket), false, key, 10s);
        server.join();
        // The client must fail too, since the stopped server sends it no answer.
        EXPECT_EQ(clientOk, !c.stopAtAdmission) << client.LastError();
        EXPECT_EQ(serverOk, !c.stopAtAdmission) << serverError;
        if (c.stopAtAdmission) {
            EXPECT_EQ(serverError, "stopped");
        }
    }
}
