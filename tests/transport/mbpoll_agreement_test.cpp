/*
 * Checks that the simulated Modbus device gives an independent master (mbpoll) and our own client
 * the same register values, over RTU on a simulated serial port and over TCP. Each test writes
 * fresh random values into ten holding registers from 0x20, runs mbpoll as a child process, parses
 * its hex output into a reference-to-value map and compares it with Expected. It then reads the
 * same registers with our protocol using function 3 and compares again. Both tests skip when the
 * mbpoll binary is absent.
 */
#include "common/settings_store.h"
#include "devsim/tcp_server.h"
#include "support/child_process.h"
#include "support/prerequisites.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

// The simulator checked against an independent master: mbpoll reads the same
// registers from it that our client reads.

namespace {

const std::string kMbpoll = "/usr/bin/mbpoll";
// With -0, mbpoll numbers references from zero, so 0x20 appears in its output as "[32]".
constexpr std::uint16_t kStart = 0x20;
constexpr std::uint16_t kCount = 10;

std::vector<std::uint16_t> RandomValues()
{
    // Values are drawn fresh on each run, so both readers must really fetch them from the device.
    std::mt19937 random(std::random_device{}());
    std::vector<std::uint16_t> values(kCount);
    for (auto &v : values)
        v = static_cast<std::uint16_t>(random());
    return values;
}

// "[32]: 0x1234" lines of mbpoll's output by reference.
std::map<int, std::uint16_t> ParseMbpoll(const std::string &output)
{
    std::map<int, std::uint16_t> values;
    std::istringstream lines(output);
    std::string text;
    while (std::getline(lines, text)) {
        int reference = 0;
        unsigned value = 0;
        char close = 0;
        // The %c must be ']' right after the number, so header and other lines are skipped; %x is
        // truncated to 16 bits.
        if (std::sscanf(text.c_str(), " [%d%c: 0x%x", &reference, &close, &value) == 3 && close == ']')
            values[reference] = static_cast<std::uint16_t>(value);
    }
    return values;
}

std::map<int, std::uint16_t> ReadWithOurClient(zvkTModbusProtocol &protocol)
{
    // Function 3 PDU: the address and count high bytes are zero, which holds only while kStart and
    // kCount fit in one byte.
    protocol.AppendPdu({0x03, 0x00, kStart, 0x00, kCount});
    std::map<int, std::uint16_t> values;
    // Expected reply is the byte count plus two bytes per register: 1 + 2 * 10 = 21.
    if (!protocol.Transaction(1 + 2 * kCount)) {
        ADD_FAILURE() << "our client: error " << protocol.LastErrorCode();
        return values;
    }
    std::vector<std::uint8_t> data;
    protocol.GetReplyData(data);
    for (int i = 0; i < kCount; ++i)
        values[kStart + i] = static_cast<std::uint16_t>(data[1 + 2 * i] << 8 | data[2 + 2 * i]);
    return values;
}

std::map<int, std::uint16_t> Expected(const std::vector<std::uint16_t> &values)
{
    std::map<int, std::uint16_t> expected;
    for (int i = 0; i < kCount; ++i)
        expected[kStart + i] = values[static_cast<std::size_t>(i)];
    return expected;
}

} // namespace

TEST(MbpollAgreement, ModbusRtu)
{
    if (!std::filesystem::exists(kMbpoll))
        SKIP_FOR_MISSING("mbpoll is not installed (package mbpoll)");
    // Station 17 at 19200 baud, no parity; mbpoll and our client use these same settings.
    SimulatedComPort com1(1, {{.Address = 17, .Baud = 19200}});
    const auto values = RandomValues();
    com1.Device().SetRegisters(kStart, values);

    int code = -1;
    const std::string output =
        RunAndCapture({kMbpoll, "-m", "rtu", "-a", "17", "-b", "19200", "-P", "none", "-t", "4:hex", "-0", "-r",
                       std::to_string(kStart), "-c", std::to_string(kCount), "-1", com1.Path()},
                      code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(ParseMbpoll(output), Expected(values)) << output;

    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddress(17);
    protocol.SetBaudRate(19200);
    EXPECT_EQ(ReadWithOurClient(protocol), Expected(values));
}

TEST(MbpollAgreement, ModbusTcp)
{
    if (!std::filesystem::exists(kMbpoll))
        SKIP_FOR_MISSING("mbpoll is not installed (package mbpoll)");
    TempSettings settings;
    // Port 0 lets the server pick a free port, which Port() reports to both clients.
    devsim::SimulatedTcpServer server({}, "127.0.0.1", 0);
    ASSERT_TRUE(server.Start());
    const auto values = RandomValues();
    server.Device().SetRegisters(kStart, values);

    int code = -1;
    const std::string output = RunAndCapture({kMbpoll, "-m", "tcp", "-p", std::to_string(server.Port()), "-a", "1",
                                              "-t", "4:hex", "-0", "-r", std::to_string(kStart), "-c",
                                              std::to_string(kCount), "-1", "127.0.0.1"},
                                             code);
    EXPECT_EQ(code, 0) << output;
    EXPECT_EQ(ParseMbpoll(output), Expected(values)) << output;

    // Our TCP client takes its port from the settings registry, so it must be written before the
    // read.
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server.Port());
    zvkTTCPIPConnection connection;
    zvkTModbusTCPIPProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddressText("127.0.0.1");
    EXPECT_EQ(ReadWithOurClient(protocol), Expected(values));
}
