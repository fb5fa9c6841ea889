// The program's port-sharing server: each start takes its settings and the
// key file; settings that do not allow a start are refused with the reason.

#include "common/append_log.h"
#include "common/settings_keys.h"
#include "platform/socket.h"
#include "platform/tls_socket.h"
#include "shell/port_sharing_server.h"
#include "support/event_waits.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Binds a listener on loopback to port 0, so the system picks a free port; the listener closes on
// return, leaving that port open for the server to bind.
std::uint16_t FreePort()
{
    platform::TcpListener listener;
    EXPECT_TRUE(listener.Listen("127.0.0.1", 0));
    return listener.Port();
}

// Returns the whole program log as one string; if the file cannot be opened, the result is empty
// and the search for a message fails.
std::string ProgramLog()
{
    std::ifstream in(LogFilePath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PortSharingServerTest : public TempSettingsTest
{
};

} // namespace

// The bind address and the port are written before the server is built, because Start reads its
// settings from there.
TEST_F(PortSharingServerTest, StartsFromTheSettingsWithAPrivateKey)
{
    Settings::NetPortBindAddress.Write("127.0.0.1");
    Settings::NetPortServerPort.Write(FreePort());
    SettingsPortSharingServer server;
    EXPECT_FALSE(server.IsRunning());
    ASSERT_TRUE(server.Start()) << server.LastError();
    EXPECT_TRUE(server.IsRunning());
    // The pipe appears after Start returns, so the test polls for up to ten seconds instead of
    // checking at once.
    EXPECT_TRUE(SleepUntil([&] { return server.IsPipeCreated(); }, 10s));

    struct stat info{};
    ASSERT_EQ(::stat(platform::PresharedKeyFilePath().c_str(), &info), 0) << "the key is made on the first start";
    // Masking with 0777 drops the file-type bits, so 0600 means only the owner may read and write
    // the key.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // After Stop, both the running flag and the pipe flag must be clear.
    server.Stop(3500);
    EXPECT_FALSE(server.IsRunning());
    EXPECT_FALSE(server.IsPipeCreated());
}

TEST_F(PortSharingServerTest, RefusesSettingsThatDoNotAllowAStart)
{
    struct Row
    {
        const char *name;
        const char *bindAddress;
        int port;
    };
    // A host name instead of dotted IPv4, port 0, and 70000, which lies above the highest TCP
    // port, 65535.
    const std::vector<Row> rows = {
        {"bind address that is no IPv4 address", "server.local", 20502},
        {"no TCP port", "127.0.0.1", 0},
        {"TCP port out of range", "127.0.0.1", 70000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Settings::NetPortBindAddress.Write(row.bindAddress);
        Settings::NetPortServerPort.Write(row.port);
        // A new server for each row, so one refusal leaves nothing behind for the next row.
        SettingsPortSharingServer server;
        EXPECT_FALSE(server.Start());
        EXPECT_FALSE(server.IsRunning());
        EXPECT_FALSE(server.LastError().empty());
    }
    // The log is checked once, after all rows; a single refusal message anywhere in it is enough.
    EXPECT_NE(ProgramLog().find("Port sharing server not started"), std::string::npos);
}

TEST_F(PortSharingServerTest, AKeyFileOthersMayReadIsRefusedWithTheReason)
{
    Settings::NetPortBindAddress.Write("127.0.0.1");
    Settings::NetPortServerPort.Write(FreePort());
    const std::string key = platform::PresharedKeyFilePath();
    std::filesystem::create_directories(std::filesystem::path(key).parent_path());
    // A 64-character key that the server would accept, then made readable by group and others with
    // 0644; the refusal must name that mode both in LastError and in the log.
    std::ofstream(key) << std::string(64, 'a') << "\n";
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    SettingsPortSharingServer server;
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.IsRunning());
    EXPECT_NE(server.LastError().find("open to other users (mode 0644)"), std::string::npos) << server.LastError();
    EXPECT_NE(ProgramLog().find("open to other users (mode 0644)"), std::string::npos);
}
