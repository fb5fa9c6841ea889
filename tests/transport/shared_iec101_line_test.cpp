// Two copies of the program on one IEC 60870-5-101 line that a sharing
// server shares: each has its own connection, so what one left queued at a
// device (a lost confirmation, a stopped interrogation) is not on the
// other's record. The other must still take only its own answers, and pay
// for that only where another used the port.

#include "support/event_waits.h"
#include "support/simulated_com_port.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kSharedPort = 3;

// One copy of the program: its connection to the shared port and its link
// to the device at an address.
struct Program
{
    Program(std::uint16_t serverPort, const platform::PresharedKey &key)
    {
        connection.SetServerName("127.0.0.1:" + std::to_string(serverPort));
        connection.SetPortNumber(kSharedPort);
        connection.SetKey(key);
        AttachIec101Link(protocol, connection, rules, fcb, 9600);
    }
    // An activation of type 49 with the value, whose confirmation echoes
    // it, as a clock set's does; its answer.
    std::optional<Bytes> Set(std::uint8_t address, std::uint8_t value)
    {
        protocol.SetAddress(address);
        protocol.ClearRequestInfo();
        protocol.SetRequestInfo({value, 0x00});
        if (!protocol.SetRequestType(49) || !protocol.SetRequestObjectAddress(0x6001) ||
            !protocol.ExchangeAsdu(6, 7, -1))
            return std::nullopt;
        Bytes info;
        protocol.GetReplyInfo(info);
        return info;
    }
    bool Interrogate(std::uint8_t address)
    {
        protocol.SetAddress(address);
        protocol.ClearRequestInfo();
        protocol.SetRequestInfo({20});
        return protocol.SetRequestType(100) && protocol.ActivateAndWaitTermination();
    }
    Bytes ReplyInfo()
    {
        Bytes info;
        protocol.GetReplyInfo(info);
        return info;
    }

    zvkTPipeConnection connection;
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
};

class SharedIec101Line : public TempSettingsTest
{
protected:
    SharedIec101Line()
    {
        for (std::uint8_t address : {5, 6}) {
            devsim::Iec101Secondary &device = com.Line().AddIec101Device({.Address = address, .Baud = 9600});
            // A set is confirmed with its value; interrogations are the
            // device's own.
            device.SetAsduHandler([](const Bytes &asdu, devsim::Iec101Secondary &s) {
                if (asdu.empty() || asdu[0] != 49)
                    return;
                Bytes reply = asdu;
                reply[2] = 7;
                s.PushClass2(reply);
            });
            device.SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x00, 0x00, 0x00}),
                                             Asdu(11, 20, 0x4002, {0x78, 0x56, 0x00})});
            devices.push_back(&device);
        }
        key = platform::GeneratePresharedKey();
        StartServer(0);
    }

    void StartServer(std::uint16_t port)
    {
        server.reset();
        PipeServerOptions options;
        options.BindAddress = "127.0.0.1";
        options.Port = port;
        options.Key = key;
        options.IsPortEnabled = [](int n) { return n == kSharedPort; };
        server = std::make_unique<zvkTPipeServer>(std::move(options));
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
    }

    devsim::Iec101Secondary &Device(std::uint8_t address) { return *devices[address == 5 ? 0 : 1]; }

    SimulatedComPort com{kSharedPort, {}};
    std::vector<devsim::Iec101Secondary *> devices;
    platform::PresharedKey key;
    std::unique_ptr<zvkTPipeServer> server;
};

} // namespace

// The first program loses a confirmation (or has its request go out twice)
// at one device; the second, which has talked to both devices before, then
// sets each of them five times in turn and takes its own answer every time:
// the device the first left holding is read off, the other costs one poll
// that finds nothing, and a set right after the second's own costs no frame
// more than its own. The first, back on the line, takes its own answer too.
// A server started again in between numbers its openings anew, and the
// left reply is still read off.
TEST_F(SharedIec101Line, AProgramTakesNoAnswerThatAnotherLeft)
{
    struct Case
    {
        const char *Name;
        devsim::Iec101Fault Fault;
        bool Restart = false;
    };
    const devsim::Iec101Fault lost{.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true};
    const Case cases[] = {
        {"link confirmation lost", lost},
        {"link confirmation damaged: the request goes out twice",
         {.Kind = devsim::Iec101FaultKind::BadChecksum, .Times = 1, .ConfirmationsOnly = true}},
        {"link confirmation lost, the server started again", lost, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::uint16_t port = server->BoundPort();
        Program first(port, key);
        Program second(port, key);
        // The second has heard both devices, as its search would.
        ASSERT_EQ(second.Set(5, 1), (Bytes{1, 0x00}));
        ASSERT_EQ(second.Set(6, 1), (Bytes{1, 0x00}));

        Device(5).InjectFault(c.Fault);
        (void)first.Set(5, 2);
        Device(5).ClearFaults();
        ASSERT_GT(Device(5).Class2Pending(), 0u) << "the first left nothing to take";
        if (c.Restart)
            StartServer(port);

        for (std::uint8_t value = 3; value < 8; ++value) {
            for (std::uint8_t address : {6, 5}) {
                SCOPED_TRACE(int(address));
                Device(address).ClearReceived();
                EXPECT_EQ(second.Set(address, value), (Bytes{value, 0x00})) << "the answer to this request";
                EXPECT_EQ(Device(address).Class2Pending(), 0u);
                // The set before it was the second's own (after the first,
                // once per device, the reading off).
                if (value > 3) {
                    EXPECT_EQ(Device(address).ReceivedFrames().size(), 2u) << "the user data and one poll";
                }
            }
        }
        EXPECT_EQ(first.Set(5, 9), (Bytes{9, 0x00}));
        EXPECT_EQ(second.Set(5, 10), (Bytes{10, 0x00}));
    }
}

// The first program's interrogation is stopped at any moment; the second's
// five interrogations after it, the device's value changed before each,
// never show another's value as their own.
TEST_F(SharedIec101Line, InterrogationsAfterAnotherProgramsStopTakeTheirOwnAnswers)
{
    com.Line().SetPacing(true);
    for (const int stopAfterMs : {30, 45, 60, 80, 110}) {
        SCOPED_TRACE(stopAfterMs);
        const std::uint16_t port = server->BoundPort();
        Program first(port, key);
        Program second(port, key);
        Device(5).SetInterrogatedValue(0x4001, {0x01, 0x00});
        ASSERT_TRUE(second.Interrogate(5));
        std::thread worker([&] { (void)first.Interrogate(5); });
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        first.protocol.RequestStop();
        worker.join();
        first.protocol.ClearStop();
        for (std::uint8_t value = 2; value < 7; ++value) {
            Device(5).SetInterrogatedValue(0x4001, {value, 0x00});
            EXPECT_TRUE(second.Interrogate(5)) << int(value);
            EXPECT_EQ(second.ReplyInfo(), (Bytes{value, 0x00, 0x78, 0x56})) << int(value);
        }
        EXPECT_EQ(Device(5).Class2Pending(), 0u);
    }
}
