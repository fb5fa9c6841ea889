// Whether a port echoes is a fact of its adapter: what one connection learnt
// stays known to the next while the adapter's device node stays the same,
// though every connection object of the port went meanwhile (the port list
// made anew makes new ones); a new device under an old one's identity (the
// next pseudo-terminal gets a closed one's number and file) starts anew,
// though a connection that knew the old one still lives.

#include "common/error_ids.h"
#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "platform/device_identity.h"
#include "support/event_waits.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A connection object to COM 1 and the exchange over it, as each port list
// makes them anew: the host's own, or a connected program's through a
// sharing server.
struct PortUser
{
    explicit PortUser(std::int32_t baud, std::unique_ptr<zvkTCOMConnection> own = std::make_unique<zvkTCOMConnection>())
        : connection(std::move(own))
    {
        connection->SetPortNumber(1);
        protocol.SetConnection(connection.get());
        protocol.SetAddress(1);
        protocol.SetBaudRate(baud);
    }
    bool Read()
    {
        protocol.AppendPdu({0x03, 0x00, 0x10, 0x00, 0x02});
        return protocol.Transaction(5);
    }
    // A write whose reply is a copy of its request.
    bool Write(std::uint8_t value)
    {
        protocol.AppendPdu({0x06, 0x00, 0x40, 0x00, value});
        return protocol.Transaction(4);
    }
    std::uint32_t Error() const { return protocol.LastErrorCode(); }

    std::unique_ptr<zvkTCOMConnection> connection;
    zvkTModbusProtocol protocol;
};

std::unique_ptr<devsim::SimulatedLine> StartedLine(std::int32_t baud)
{
    auto line = std::make_unique<devsim::SimulatedLine>();
    line->AddDevice({.Address = 1, .Baud = static_cast<std::uint32_t>(baud)}).SetRegisters(0x10, {0x1234, 0x5678});
    if (!line->Start())
        ADD_FAILURE() << "no pseudo-terminal for the simulated line";
    return line;
}

class DeviceEchoTest : public TempSettingsTest
{
};

} // namespace

TEST_F(DeviceEchoTest, APortsEchoLastsWhileItsDeviceNodeDoesWhateverConnectionsComeAndGo)
{
    for (const std::int32_t baud : {9600, 115200}) {
        SCOPED_TRACE(std::to_string(baud) + " bit/s");
        std::unique_ptr<devsim::SimulatedLine> line = StartedLine(baud);
        devsim::RegisterComPort(settings.SettingsPath(), 1, line->Path());
        line->SetEcho(true);
        auto first = std::make_unique<PortUser>(baud);
        ASSERT_TRUE(first->Read()) << "the port shows it echoes: " << first->Error();
        EXPECT_TRUE(first->connection->LineEchoes());
        first.reset();

        // Every connection object of the port went; a new one's first write
        // behind the echo is done.
        PortUser second(baud);
        devsim::SimulatedDevice &device = line->Device(0);
        device.SetRegister(0x40, 0);
        EXPECT_TRUE(second.Write(0x2A)) << second.Error();
        EXPECT_EQ(device.Register(0x40), 0x2A);
        EXPECT_TRUE(second.connection->LineEchoes());
        ASSERT_TRUE(second.Read()) << second.Error();
        ASSERT_TRUE(second.connection->LineEchoes());

        // The line ends, and the next pseudo-terminal gets its number and
        // file: a plain line, whose reply to the write (a copy of the
        // request) is no echo, though the connection that knew the old one
        // lives on.
        const std::optional<platform::DeviceIdentity> identity = platform::IdentityOfPath(line->Path());
        ASSERT_TRUE(identity.has_value());
        line.reset();
        std::vector<std::unique_ptr<devsim::SimulatedLine>> lines;
        devsim::SimulatedLine *next = nullptr;
        // The kernel gives the lowest free number; another program may take
        // a lower one meanwhile.
        for (int i = 0; i < 8 && next == nullptr; ++i) {
            lines.push_back(StartedLine(baud));
            if (platform::IdentityOfPath(lines.back()->Path()) == identity)
                next = lines.back().get();
        }
        ASSERT_NE(next, nullptr) << "no new pseudo-terminal got the old one's number";
        devsim::RegisterComPort(settings.SettingsPath(), 1, next->Path());
        next->Device(0).SetRegister(0x40, 0);
        EXPECT_TRUE(second.Write(0x2B)) << second.Error();
        EXPECT_EQ(next->Device(0).Register(0x40), 0x2B);
        EXPECT_FALSE(second.connection->LineEchoes());
    }
}

// A connected program learns the echo in its own connection to the port,
// and the wire tells it nothing of the adapter behind the server: a new
// connection object starts anew, so that its first write behind the echo
// fails (25) though the device did it, where the host's own connection
// knows the echo; an echoing adapter replaced there by one that does not
// echo costs it what an echo that stops costs (writes fail, 23, though
// done, until three reads have missed the echo), where the host's own
// connection does its first write.
TEST_F(DeviceEchoTest, AConnectedProgramKnowsTheEchoOnlyInItsOwnConnection)
{
    const platform::PresharedKey key = platform::GeneratePresharedKey();
    PipeServerOptions options;
    options.BindAddress = "127.0.0.1";
    options.Port = 0;
    options.Key = key;
    zvkTPipeServer server(options);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(SleepUntil([&] { return server.IsPipeCreated(); }, std::chrono::seconds(30)));
    auto remote = [&](std::int32_t baud) {
        auto pipe = std::make_unique<zvkTPipeConnection>();
        pipe->SetServerName("127.0.0.1:" + std::to_string(server.BoundPort()));
        pipe->SetKey(key);
        return std::make_unique<PortUser>(baud, std::move(pipe));
    };
    const std::string link = settings.Directory() + "/ttyRS485";
    for (const std::int32_t baud : {9600, 115200}) {
        SCOPED_TRACE(std::to_string(baud) + " bit/s");
        std::unique_ptr<devsim::SimulatedLine> echoing = StartedLine(baud);
        std::unique_ptr<devsim::SimulatedLine> plain = StartedLine(baud);
        echoing->SetEcho(true);
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(echoing->Path().c_str(), link.c_str()), 0);
        devsim::RegisterComPort(settings.SettingsPath(), 1, link);
        // Each has seen the echo in a connection object now gone.
        ASSERT_TRUE(remote(baud)->Read()) << "the port shows it echoes";
        ASSERT_TRUE(PortUser(baud).Read()) << "the port shows it echoes";

        PortUser host(baud);
        devsim::SimulatedDevice &device = echoing->Device(0);
        EXPECT_TRUE(host.Write(0x29)) << host.Error();
        EXPECT_EQ(device.Register(0x40), 0x29);
        std::unique_ptr<PortUser> connected = remote(baud);
        EXPECT_FALSE(connected->Write(0x2A));
        EXPECT_EQ(connected->Error(), std::uint32_t(ErrorCrc));
        EXPECT_EQ(device.Register(0x40), 0x2A) << "the device did the write";
        ASSERT_TRUE(connected->Read()) << connected->Error();
        EXPECT_TRUE(connected->Write(0x2B)) << connected->Error();

        // The adapter behind the server replaced by one that does not echo.
        ASSERT_EQ(::unlink(link.c_str()), 0);
        ASSERT_EQ(::symlink(plain->Path().c_str(), link.c_str()), 0);
        devsim::SimulatedDevice &other = plain->Device(0);
        EXPECT_FALSE(connected->Write(0x2C));
        EXPECT_EQ(connected->Error(), std::uint32_t(ErrorReadFrame));
        EXPECT_EQ(other.Register(0x40), 0x2C) << "the device did the write";
        for (int miss = 0; miss < zvkTConnection::kEchoMissesForgotten; ++miss) {
            EXPECT_FALSE(connected->Read()) << "miss " << miss;
            EXPECT_EQ(connected->Error(), std::uint32_t(ErrorReadFrame));
        }
        EXPECT_TRUE(connected->Read()) << connected->Error();
        EXPECT_TRUE(connected->Write(0x2D)) << connected->Error();
        EXPECT_TRUE(host.Write(0x2E)) << host.Error();
        EXPECT_EQ(other.Register(0x40), 0x2E);
    }
    server.Stop();
}
