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
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A connection object to COM 1 and the exchange over it, as each port list
// makes them anew.
struct PortUser
{
    explicit PortUser(std::int32_t baud)
    {
        connection.SetPortNumber(1);
        protocol.SetConnection(&connection);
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

    zvkTCOMConnection connection;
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
        ASSERT_TRUE(first->Read()) << "the port shows it echoes: " << first->protocol.LastErrorCode();
        EXPECT_TRUE(first->connection.LineEchoes());
        first.reset();

        // Every connection object of the port went; a new one's first write
        // behind the echo is done.
        PortUser second(baud);
        devsim::SimulatedDevice &device = line->Device(0);
        device.SetRegister(0x40, 0);
        EXPECT_TRUE(second.Write(0x2A)) << second.protocol.LastErrorCode();
        EXPECT_EQ(device.Register(0x40), 0x2A);
        EXPECT_TRUE(second.connection.LineEchoes());
        ASSERT_TRUE(second.Read()) << second.protocol.LastErrorCode();
        ASSERT_TRUE(second.connection.LineEchoes());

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
        EXPECT_TRUE(second.Write(0x2B)) << second.protocol.LastErrorCode();
        EXPECT_EQ(next->Device(0).Register(0x40), 0x2B);
        EXPECT_FALSE(second.connection.LineEchoes());
    }
}
