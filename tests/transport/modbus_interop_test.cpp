/*
 * Runs the Modbus client against an independent pymodbus peer started as a Python child process:
 * over loopback TCP, and as RTU over a socat pseudo-terminal pair. Each test skips when the peer's
 * prerequisites are missing. It then starts the peer inside scratch settings and writes the port
 * or device path into the settings store. It retries a first read until the peer answers, then
 * runs the shared sequence of reads, writes and one exception.
 */
#include "common/settings_store.h"
#include "support/child_process.h"
#include "support/prerequisites.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/com_device_map.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Our client against a Modbus implementation nobody here wrote (pymodbus),
// on a socat pseudo-terminal pair and on loopback TCP.

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kSocat = "/usr/bin/socat";

std::string PeerScript()
{
    return std::string(KESTRUNE_TESTS_DIR) + "/transport/peers/modbus_peer.py";
}

// Why the peer cannot run here; empty when it can.
std::string MissingPeer(bool needSocat)
{
    if (!std::filesystem::exists(kPython))
        return kPython + " is not installed";
    if (needSocat && !std::filesystem::exists(kSocat))
        return "socat is not installed (package socat)";
    // Starts nonzero, so the check below passes only when RunAndCapture stores 0.
    int code = -1;
    // Importing both modules checks exactly the packages the peer script needs.
    RunAndCapture({kPython, "-c", "import pymodbus, serial_asyncio"}, code);
    if (code != 0)
        return "python3-pymodbus or python3-serial-asyncio is not installed";
    return {};
}

std::uint16_t UnusedPort()
{
    // Listening on port 0 lets the system choose a free port, which Port() reads back.
    platform::TcpListener probe;
    EXPECT_TRUE(probe.Listen("127.0.0.1", 0));
    return probe.Port();
}

// Retries the first exchange while the peer is still starting.
template <class Exchange>
bool FirstExchange(Exchange exchange)
{
    // 100 tries 100 ms apart give the peer about 10 s to bind or open its line.
    for (int i = 0; i < 100; ++i) {
        if (exchange())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The same reads and writes on either transport.
void ReadAndWrite(zvkTModbusProtocol &protocol)
{
    // Reads 3 holding registers from 2; the 7 expected bytes are the byte count 6 plus three
    // 2-byte values.
    protocol.AppendPdu({0x03, 0x00, 0x02, 0x00, 0x03});
    ASSERT_TRUE(protocol.Transaction(7)) << protocol.LastErrorCode();
    Bytes data;
    protocol.GetReplyData(data);
    EXPECT_EQ(data, (Bytes{6, 0x10, 0x02, 0x10, 0x03, 0x10, 0x04}));

    // Writes two registers at 10; the 4 expected bytes are the echoed start address and quantity.
    protocol.AppendPdu({0x10, 0x00, 0x0A, 0x00, 0x02, 0x04, 0xCA, 0xFE, 0xBE, 0xEF});
    ASSERT_TRUE(protocol.Transaction(4)) << protocol.LastErrorCode();
    protocol.AppendPdu({0x06, 0x00, 0x0C, 0x12, 0x34});
    ASSERT_TRUE(protocol.Transaction(4)) << protocol.LastErrorCode();
    // Reading 10 to 12 back shows that both writes above reached the peer.
    protocol.AppendPdu({0x03, 0x00, 0x0A, 0x00, 0x03});
    ASSERT_TRUE(protocol.Transaction(7)) << protocol.LastErrorCode();
    data.clear();
    protocol.GetReplyData(data);
    EXPECT_EQ(data, (Bytes{6, 0xCA, 0xFE, 0xBE, 0xEF, 0x12, 0x34}));

    protocol.AppendPdu({0x04, 0x00, 0x00, 0x00, 0x01});
    // An input register read: 3 bytes, the count 2 plus one value.
    ASSERT_TRUE(protocol.Transaction(3)) << protocol.LastErrorCode();

    // An address the peer does not have: its exception, as our ids.
    protocol.AppendPdu({0x03, 0x10, 0x00, 0x00, 0x01});
    EXPECT_FALSE(protocol.Transaction(3));
    // The peer's exception code 2 comes back as 4000 plus the code.
    EXPECT_EQ(protocol.LastErrorCode(), 4002u);
}

} // namespace

TEST(PymodbusInterop, ModbusTcp)
{
    if (const std::string why = MissingPeer(false); !why.empty())
        SKIP_FOR_MISSING(why);
    TempSettings settings;
    const std::uint16_t port = UnusedPort();
    ChildProcess peer({kPython, PeerScript(), "tcp", "127.0.0.1", std::to_string(port)});
    // The TCP client takes its port from the settings store, so this write must precede the first
    // exchange.
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, port);

    zvkTTCPIPConnection connection;
    zvkTModbusTCPIPProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddressText("127.0.0.1");
    protocol.SetAddress(1);
    // ClearPdu first, so every retry sends exactly one request PDU.
    ASSERT_TRUE(FirstExchange([&] {
        protocol.ClearPdu();
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 0x01});
        return protocol.Transaction(3);
    })) << "the peer did not answer";
    ReadAndWrite(protocol);
}

TEST(PymodbusInterop, ModbusRtuOnAPseudoTerminalPair)
{
    if (const std::string why = MissingPeer(true); !why.empty())
        SKIP_FOR_MISSING(why);
    TempSettings settings;
    const std::string peerEnd = settings.Directory() + "/peer";
    const std::string ourEnd = settings.Directory() + "/ours";
    // socat links each pseudo-terminal end to a path in the scratch directory.
    ChildProcess socat({kSocat, "pty,raw,echo=0,link=" + peerEnd, "pty,raw,echo=0,link=" + ourEnd});
    // Waits up to about 2 s (100 × 20 ms) for both links to appear.
    for (int i = 0; i < 100 && !(std::filesystem::exists(peerEnd) && std::filesystem::exists(ourEnd)); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(ourEnd)) << "socat made no pseudo-terminals";
    // At 1200 bit/s the reply may take 332 ms to begin: a Python peer on a
    // loaded machine answers late, and at higher speeds sometimes too late.
    ChildProcess peer({kPython, PeerScript(), "rtu", peerEnd, "1200"});
    // Maps COM port 4 to our end, which SetPortNumber(4) below then opens.
    GetMainRegistry()->WriteString(kComDevicesSection, "4", ourEnd);

    zvkTCOMConnection connection;
    connection.SetPortNumber(4);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddress(1);
    protocol.SetBaudRate(1200);
    protocol.SetParityMode(3);
    ASSERT_TRUE(FirstExchange([&] {
        protocol.ClearPdu();
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 0x01});
        return protocol.Transaction(3);
    })) << "the peer did not answer";
    ReadAndWrite(protocol);

    // Unit 2 is not served: the peer stays silent.
    protocol.SetAddress(2);
    // No reply arrives, so the exchange must fail on its reply timeout.
    protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 0x01});
    EXPECT_FALSE(protocol.Transaction(3));
}
