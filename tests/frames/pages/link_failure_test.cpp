// What a command's failure message tells of the errors its link recorded
// while it ran: which of several is the reason, an output the program names,
// and the message alone when the command recorded none.

#include "common/error_ids.h"
#include "common/error_text.h"
#include "devices/modbus/modbus_application_layer.h"
#include "frames/pages/link_failure.h"
#include "platform/tls_socket.h"
#include "support/delaying_relay.h"
#include "support/simulated_com_port.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::string Text(std::uint32_t code)
{
    std::string text;
    ErrorText(code, text);
    return text;
}

} // namespace

TEST(LinkFailureWatch, TellsTheCommandsOwnAnswer)
{
    constexpr std::uint32_t kSent = 22;
    constexpr std::uint32_t kReceived = 24;
    constexpr std::uint32_t kNoReply = 23;
    constexpr std::uint32_t kCrc = 25;
    constexpr std::uint32_t kNegative = 45;
    constexpr std::uint32_t kRefused = 4004;
    const std::string message = "Ошибка не могу получить информацию об устройстве ";
    struct Case
    {
        const char *name;
        std::vector<std::uint32_t> before; // recorded by the commands before
        std::vector<std::uint32_t> during;
        std::string told;
    };
    const Case cases[] = {
        {"nothing of its own: the message as it stands", {kRefused}, {kSent, kReceived}, message},
        {"ended on its answer after a retried request", {}, {kSent, kCrc, kSent, kNoReply},
         "Ошибка не могу получить информацию об устройстве: " + Text(kNoReply)},
        {"went on after it: its first, not the first the link ever met", {kRefused, kSent, kReceived},
         {kSent, kNoReply, kSent, kRefused, kSent, kReceived},
         "Ошибка не могу получить информацию об устройстве: " + Text(kNoReply)},
        {"refused outputs: the first named, with the device's answer", {kCrc},
         {kSent, kNegative, TuErrorId(1), kSent, kReceived, kSent, kCrc, TuErrorId(4), kSent, kReceived},
         "Ошибка не могу получить информацию об устройстве: " + Text(TuErrorId(1)) + ": " + Text(kNegative)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvkTModbusApplicationLayer layer;
        auto *protocol = new zvkTModbusProtocol;
        layer.AttachProtocol(protocol);
        for (std::uint32_t code : c.before)
            protocol->SetError(code, 0);
        const LinkFailureWatch watch(layer);
        for (std::uint32_t code : c.during)
            protocol->SetError(code, 0);
        EXPECT_EQ(watch.Told(message), c.told);
    }
    EXPECT_EQ(LinkFailureWatch(nullptr).Told(message), message) << "no layer, nothing sent";
}

// A command whose link recorded nothing (its port would not open: the
// sharing server away, its port held by another, a network too slow for a
// session) tells the port's own failure; one the port recorded before the
// watch, or a link's error the port only passed on, is no reason of it.
// Before, such a command told its message alone.
TEST(LinkFailureWatch, TellsThePortsFailureWhereTheLinkRecordedNone)
{
    const std::string message = "Ошибка чтения ";
    struct Case
    {
        const char *name;
        std::vector<std::uint32_t> portBefore;
        std::vector<std::uint32_t> portDuring;
        std::vector<std::uint32_t> linkDuring;
        std::string told;
    };
    const Case cases[] = {
        {"the port would not open", {}, {ErrorOpenComPort}, {}, "Ошибка чтения: " + Text(ErrorOpenComPort)},
        {"the port held too long, then not opened: the last", {ErrorCrc}, {ErrorPortLocked, ErrorOpenComPort}, {},
         "Ошибка чтения: " + Text(ErrorOpenComPort)},
        {"another link's error on the port is none of its", {ErrorOpenComPort}, {ErrorCrc, StatFramesSent}, {},
         message},
        {"the link's own answer first", {}, {ErrorOpenComPort}, {StatFramesSent, ErrorReadFrame},
         "Ошибка чтения: " + Text(ErrorReadFrame)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvkTConnection port;
        zvkTModbusApplicationLayer layer;
        auto *protocol = new zvkTModbusProtocol;
        protocol->SetConnection(&port);
        layer.AttachProtocol(protocol);
        for (std::uint32_t code : c.portBefore)
            port.SetError(code, 0);
        const LinkFailureWatch watch(layer);
        for (std::uint32_t code : c.portDuring)
            port.SetError(code, 0);
        for (std::uint32_t code : c.linkDuring)
            protocol->SetError(code, 0);
        EXPECT_EQ(watch.Told(message), c.told);
    }
}

// A connected program's IEC 60870-5-101 set through a network of 100 ms
// each way, slower than the sharing server's limit for the rest of a
// message allows: no session opens, and the failure tells why. Before, the
// link recorded nothing and the message stood alone.
TEST(LinkFailureWatch, ASetThroughANetworkTooSlowForTheServerTellsWhy)
{
    SimulatedComPort com{3, {}};
    com.Line().AddIec101Device({.Address = 5, .Baud = 9600});
    const platform::PresharedKey key = platform::GeneratePresharedKey();
    PipeServerOptions options;
    options.BindAddress = "127.0.0.1";
    options.Port = 0;
    options.Key = key;
    zvkTPipeServer server(std::move(options));
    ASSERT_TRUE(server.Start());
    for (int i = 0; i < 1000 && !server.IsPipeCreated(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(server.IsPipeCreated());
    {
        DelayingRelay relay(server.BoundPort(), 100ms);
        ASSERT_TRUE(relay.Listening());
        zvkTPipeConnection pipe;
        pipe.SetServerName("127.0.0.1:" + std::to_string(relay.Port()));
        pipe.SetPortNumber(3);
        pipe.SetKey(key);
        TestAsduRules rules;
        std::int32_t fcb = 0;
        zvkTModbusApplicationLayer layer;
        auto *protocol = new zvkTProtocol101;
        AttachIec101Link(*protocol, pipe, rules, fcb, 9600);
        layer.AttachProtocol(protocol);
        const std::string message = "Ошибка установки времени ";
        const LinkFailureWatch watch(layer);
        protocol->ClearRequestInfo();
        protocol->SetRequestInfo({1, 0x00});
        ASSERT_TRUE(protocol->SetRequestType(49));
        ASSERT_TRUE(protocol->SetRequestObjectAddress(0x6001));
        EXPECT_FALSE(protocol->ExchangeAsdu(6, 7, -1));
        EXPECT_EQ(watch.Told(message), "Ошибка установки времени: " + Text(ErrorOpenComPort));
    }
    server.Stop();
}
