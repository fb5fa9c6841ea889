#include "platform/tls_socket.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string WriteFile(const QTemporaryDir &dir, const std::string &name, const std::string &text)
{
    const std::string path = dir.path().toStdString() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Runs a handshake between a client and a server on loopback with the two
// keys; whether each side completed it.
std::pair<bool, bool> Handshake(const platform::PresharedKey &serverKey, const platform::PresharedKey &clientKey)
{
    platform::TcpListener listener;
    EXPECT_TRUE(listener.Listen("127.0.0.1", 0));
    bool serverOk = false;
    std::thread server([&] {
        platform::TcpSocket socket;
        if (!listener.Accept(socket, 10s))
            return;
        platform::TlsStream stream;
        serverOk = stream.Handshake(std::move(socket), true, serverKey, 10s);
        std::uint8_t byte = 0;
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
        EXPECT_EQ(key.empty(), !c.ok) << c.name;
    }
    platform::PresharedKey key;
    std::string error;
    EXPECT_FALSE(platform::LoadPresharedKey(dir.path().toStdString() + "/missing", false, key, error));
    EXPECT_FALSE(error.empty());
}

TEST(TlsStream, OnlyTheSameKeyCompletesAHandshake)
{
    const auto key = platform::GeneratePresharedKey();
    ASSERT_EQ(key.size(), platform::kPresharedKeySize);
    EXPECT_EQ(Handshake(key, key), std::make_pair(true, true));
    const auto [serverOk, clientOk] = Handshake(key, platform::GeneratePresharedKey());
    EXPECT_FALSE(serverOk);
    EXPECT_FALSE(clientOk);
}
