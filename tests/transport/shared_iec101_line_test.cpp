// Copies of the program on one IEC 60870-5-101 line that a sharing server
// shares: the host's own, on the computer that runs the server, through its
// local connection to the port, and others connected to the server. Each
// has its own connection, so what one left queued at a device (a lost
// confirmation, a stopped interrogation) is not on another's record. Every
// one must still take only its own answers, and pay for that only where
// another used the port.

#include "support/delaying_relay.h"
#include "support/event_waits.h"
#include "support/loopback_port_server.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kSharedPort = 3;
// Another COM number of the same adapter: a link to its device file.
constexpr int kOtherName = 4;

// Where a copy of the program runs: the host's own uses the port through
// its local connection, a connected one through the server.
enum class Side
{
    Host,
    Connected,
};

const char *NameOf(Side side)
{
    return side == Side::Host ? "the host" : "a connected program";
}

// One program leaves replies at a device (or stops its exchange), another
// takes the next answers there.
struct Turn
{
    Side Leaves;
    Side Takes;
};

std::string NameOf(const Turn &turn, const std::string &leaves, const std::string &takes)
{
    return std::string(NameOf(turn.Leaves)) + " " + leaves + ", " + NameOf(turn.Takes) + " " + takes;
}

// One copy of the program: its connection to the shared port and its link
// to the devices on it.
struct Program
{
    Program(Side side, std::uint16_t serverPort, const platform::PresharedKey &key, int portNumber = kSharedPort)
    {
        if (side == Side::Host) {
            connection = std::make_unique<zvkTCOMConnection>();
        } else {
            auto pipe = std::make_unique<zvkTPipeConnection>();
            pipe->SetServerName("127.0.0.1:" + std::to_string(serverPort));
            pipe->SetKey(key);
            connection = std::move(pipe);
        }
        connection->SetPortNumber(static_cast<std::uint64_t>(portNumber));
        AttachIec101Link(protocol, *connection, rules, fcb, 9600);
    }
    // An activation of type 49 with the value, whose confirmation echoes
    // it, as a clock set's does; its answer.
    std::optional<Bytes> Set(std::uint8_t address, std::uint8_t value, std::int32_t baud = 9600)
    {
        protocol.SetAddress(address);
        protocol.SetBaudRate(baud);
        return ExchangeSetPoint(protocol, value);
    }
    bool Interrogate(std::uint8_t address)
    {
        protocol.SetAddress(address);
        protocol.SetBaudRate(9600);
        protocol.ClearRequestInfo();
        protocol.SetRequestInfo({20});
        return protocol.SetRequestType(100) && protocol.ActivateAndWaitTermination();
    }
    // The interrogation as the search's identification asks it, at an
    // address it may never have heard.
    bool Identify(std::uint8_t address)
    {
        protocol.SetAddress(address);
        protocol.SetBaudRate(9600);
        protocol.ClearRequestInfo();
        protocol.SetRequestInfo({20});
        return protocol.SetRequestType(100) &&
               protocol.ActivateAndWaitTermination(zvkTProtocol101::SilenceAtNewAddress::LeaveUnmarked);
    }
    Bytes ReplyInfo()
    {
        Bytes info;
        protocol.GetReplyInfo(info);
        return info;
    }

    std::unique_ptr<zvkTConnection> connection;
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
};

// A set is confirmed with its value; interrogations are the device's own.
void ConfirmSetsWithTheirValue(devsim::Iec101Secondary &device)
{
    device.SetAsduHandler([](const Bytes &asdu, devsim::Iec101Secondary &s) {
        if (asdu.empty() || asdu[0] != 49)
            return;
        Bytes reply = asdu;
        reply[2] = 7;
        s.PushClass2(reply);
    });
}

class SharedIec101Line : public TempSettingsTest
{
protected:
    SharedIec101Line()
    {
        for (std::uint8_t address : {5, 6})
            devices.push_back(&AddDevice(address));
        const std::string link = settings.Directory() + "/adapter";
        std::filesystem::create_symlink(com.Path(), link);
        devsim::RegisterComPort(platform::SettingsFilePath(), kOtherName, link);
        key = platform::GeneratePresharedKey();
        StartServer(0);
    }

    void StartServer(std::uint16_t port)
    {
        server.reset();
        PipeServerOptions options = LoopbackPortServer::Options(key, port);
        options.IsPortEnabled = [](int n) { return n == kSharedPort || n == kOtherName; };
        server = std::make_unique<zvkTPipeServer>(std::move(options));
        ASSERT_TRUE(server->Start());
        ASSERT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
    }

    devsim::Iec101Secondary &Device(std::uint8_t address) { return *devices[address == 5 ? 0 : 1]; }
    // A device whose sets are confirmed with their value and whose group 20
    // holds two objects; rows of a table each take their own, so that what
    // one row leaves stays out of the next.
    devsim::Iec101Secondary &AddDevice(std::uint8_t address, std::uint32_t baud = 9600)
    {
        devsim::Iec101Secondary &device = com.Line().AddIec101Device({.Address = address, .Baud = baud});
        ConfirmSetsWithTheirValue(device);
        device.SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x00, 0x00, 0x00}),
                                         Asdu(11, 20, 0x4002, {0x78, 0x56, 0x00})});
        return device;
    }
    std::unique_ptr<Program> Make(Side side, int portNumber = kSharedPort)
    {
        return std::make_unique<Program>(side, server->BoundPort(), key, portNumber);
    }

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
// A server started again in between goes on with the numbers of the
// program it runs in, and the left reply is still read off.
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
        Program first(Side::Connected, port, key);
        Program second(Side::Connected, port, key);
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
        Program first(Side::Connected, port, key);
        Program second(Side::Connected, port, key);
        Device(5).SetInterrogatedValue(0x4001, {0x01, 0x00});
        ASSERT_TRUE(second.Interrogate(5));
        std::thread worker([&] { (void)first.Interrogate(5); });
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        first.protocol.RequestStop();
        worker.join();
        first.protocol.ClearStop();
        // The first program's first exchange reads the station off with a
        // poll before its interrogation; a stop there may leave that poll's
        // reply on its way, which can cost the other program one clear
        // failure, never another exchange's values.
        int failed = 0;
        for (std::uint8_t value = 2; value < 7; ++value) {
            Device(5).SetInterrogatedValue(0x4001, {value, 0x00});
            if (!second.Interrogate(5)) {
                ++failed;
                continue;
            }
            EXPECT_EQ(second.ReplyInfo(), (Bytes{value, 0x00, 0x78, 0x56})) << int(value);
        }
        EXPECT_LE(failed, 1);
        EXPECT_EQ(Device(5).Class2Pending(), 0u);
    }
}

// The host's own program and those connected to its server share one port:
// whichever of them loses a confirmation at one device, every other one,
// having talked to both devices before, then sets each of them five times
// in turn and takes its own answer every time. A program whose last
// exchange was its own pays no frame for that; one whose exchanges take
// turns with another's pays one poll each. The host's user may stop and
// start the server in between.
TEST_F(SharedIec101Line, TheHostsProgramAndConnectedOnesTakeNoAnswerTheOtherLeft)
{
    struct Case
    {
        const char *Name;
        Side Leaves;
        std::vector<Side> Take;
        bool Restart = false;
    };
    const Case cases[] = {
        {"the host leaves, a connected program takes", Side::Host, {Side::Connected}},
        {"a connected program leaves, the host takes", Side::Connected, {Side::Host}},
        {"the host leaves, two connected programs take", Side::Host, {Side::Connected, Side::Connected}},
        {"a connected program leaves, the host and another take", Side::Connected, {Side::Host, Side::Connected}},
        {"the host leaves, then restarts its server", Side::Host, {Side::Connected}, true},
        {"a connected program leaves, the host restarts its server and takes", Side::Connected, {Side::Host}, true},
    };
    const devsim::Iec101Fault lost{.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true};
    std::uint8_t next = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::uint8_t left = next++;
        const std::uint8_t other = next++;
        devsim::Iec101Secondary &leftAt = AddDevice(left);
        devsim::Iec101Secondary &otherDevice = AddDevice(other);
        const auto device = [&](std::uint8_t address) -> devsim::Iec101Secondary & {
            return address == left ? leftAt : otherDevice;
        };
        const std::uint16_t port = server->BoundPort();
        std::unique_ptr<Program> leaver = Make(c.Leaves);
        std::vector<std::unique_ptr<Program>> takers;
        // Each taker has talked to both devices more than once: the first
        // use by others it learnt (its first opening) is spent.
        for (Side side : c.Take) {
            takers.push_back(Make(side));
            for (int round = 0; round < 2; ++round) {
                ASSERT_EQ(takers.back()->Set(left, 1), (Bytes{1, 0x00}));
                ASSERT_EQ(takers.back()->Set(other, 1), (Bytes{1, 0x00}));
            }
        }

        leftAt.InjectFault(lost);
        (void)leaver->Set(left, 2);
        leftAt.ClearFaults();
        ASSERT_GT(leftAt.Class2Pending(), 0u) << "the leaver left nothing to take";
        if (c.Restart) {
            server->Stop();
            StartServer(port);
        }

        for (std::uint8_t value = 3; value < 8; ++value) {
            for (std::size_t t = 0; t < takers.size(); ++t) {
                for (const std::uint8_t address : {other, left}) {
                    SCOPED_TRACE(std::string(NameOf(c.Take[t])) + " at " + std::to_string(address));
                    device(address).ClearReceived();
                    EXPECT_EQ(takers[t]->Set(address, value), (Bytes{value, 0x00})) << "the answer to this request";
                    EXPECT_EQ(device(address).Class2Pending(), 0u);
                    // After the first round each set follows the same
                    // program's own, or another's when two take turns.
                    if (value > 3) {
                        EXPECT_EQ(device(address).ReceivedFrames().size(), takers.size() == 1 ? 2u : 3u)
                            << "the user data and its poll, after another's exchange one poll before";
                    }
                }
            }
        }
        EXPECT_EQ(leaver->Set(left, 9), (Bytes{9, 0x00}));
        for (auto &taker : takers)
            EXPECT_EQ(taker->Set(left, 10), (Bytes{10, 0x00}));
    }
}

// The host's interrogation is stopped at any of its frames and a connected
// program that interrogated the device before interrogates next, or the
// other way round: the five interrogations after it, the device's value
// changed before each, never show another's value as their own, and at
// most one of them fails.
TEST_F(SharedIec101Line, InterrogationsAfterTheHostsStopOrAConnectedOnesTakeTheirOwnAnswers)
{
    com.Line().SetPacing(true);
    std::uint8_t address = 10;
    for (const Turn c : {Turn{Side::Host, Side::Connected}, Turn{Side::Connected, Side::Host}}) {
        // The stop comes once the device heard the activation, the poll
        // of its confirmation, or the polls of the data.
        for (const std::size_t heard : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(NameOf(c, "stops at its frame " + std::to_string(heard), "takes"));
            devsim::Iec101Secondary &device = AddDevice(++address);
            std::unique_ptr<Program> stopper = Make(c.Leaves);
            std::unique_ptr<Program> taker = Make(c.Takes);
            device.SetInterrogatedValue(0x4001, {0x01, 0x00});
            ASSERT_TRUE(taker->Interrogate(address));
            ASSERT_TRUE(taker->Interrogate(address));
            device.ClearReceived();
            std::thread worker([&] { (void)stopper->Interrogate(address); });
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (device.ReceivedFrames().size() < heard && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            stopper->protocol.RequestStop();
            worker.join();
            stopper->protocol.ClearStop();
            int failed = 0;
            for (std::uint8_t value = 2; value < 7; ++value) {
                device.SetInterrogatedValue(0x4001, {value, 0x00});
                if (!taker->Interrogate(address)) {
                    ++failed;
                    continue;
                }
                EXPECT_EQ(taker->ReplyInfo(), (Bytes{value, 0x00, 0x78, 0x56})) << int(value);
            }
            EXPECT_LE(failed, 1);
            EXPECT_EQ(device.Class2Pending(), 0u);
        }
    }
}

// Two devices at one address, one at 9600 and one at 19200 bit/s. One
// program loses a confirmation at 19200; another that talked to both
// before talks to the 9600 one first, then sets the clock of the 19200 one
// five times and takes its own answer every time: what it learnt of the
// other's use at one speed is still told at the other.
TEST_F(SharedIec101Line, AnotherProgramsUseIsToldAtEachSpeedOfAnAddress)
{
    std::uint8_t address = 10;
    for (const Turn c : {Turn{Side::Connected, Side::Connected}, Turn{Side::Host, Side::Connected},
                         Turn{Side::Connected, Side::Host}}) {
        SCOPED_TRACE(NameOf(c, "leaves", "takes"));
        ++address;
        devsim::Iec101Secondary &slow = AddDevice(address, 9600);
        devsim::Iec101Secondary &fast = AddDevice(address, 19200);
        std::unique_ptr<Program> leaver = Make(c.Leaves);
        std::unique_ptr<Program> taker = Make(c.Takes);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(taker->Set(address, 1, 9600), (Bytes{1, 0x00}));
            ASSERT_EQ(taker->Set(address, 1, 19200), (Bytes{1, 0x00}));
        }

        fast.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        (void)leaver->Set(address, 2, 19200);
        fast.ClearFaults();
        ASSERT_GT(fast.Class2Pending(), 0u) << "the leaver left nothing to take";

        EXPECT_EQ(taker->Set(address, 3, 9600), (Bytes{3, 0x00}));
        for (std::uint8_t value = 4; value < 9; ++value)
            EXPECT_EQ(taker->Set(address, value, 19200), (Bytes{value, 0x00})) << "the answer to this request";
        EXPECT_EQ(fast.Class2Pending(), 0u);
        EXPECT_EQ(slow.Class2Pending(), 0u);
    }
}

// A connection made after another program left replies at a device has
// never heard that device: a connected program's first session, the host's
// new connection after the server shared the port (also after the host's
// user stopped and started the server). Its first exchange there reads the
// device off before and takes its own answer, a set's or an
// interrogation's, and so does every exchange after it. The price is one
// poll per device and line setting where nothing was left (the device at
// the same address at 19200 bit/s), and only on the first exchange.
TEST_F(SharedIec101Line, ANewConnectionsFirstExchangeTakesNoReplyAnotherLeft)
{
    struct Case
    {
        Turn Sides;
        bool Interrogation = false;
        bool Restart = false;
    };
    const Case cases[] = {
        {{Side::Connected, Side::Host}},
        {{Side::Host, Side::Connected}},
        {{Side::Connected, Side::Connected}},
        {{Side::Connected, Side::Host}, false, true},
        {{Side::Host, Side::Connected}, false, true},
        {{Side::Connected, Side::Host}, true},
        {{Side::Host, Side::Connected}, true},
    };
    const devsim::Iec101Fault lost{.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true};
    std::uint8_t address = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(NameOf(c.Sides, c.Interrogation ? "loses an interrogation's confirmation" : "loses a set's",
                            c.Restart ? "connects after the server's restart and takes" : "connects and takes"));
        ++address;
        devsim::Iec101Secondary &holding = AddDevice(address, 9600);
        devsim::Iec101Secondary &fast = AddDevice(address, 19200);
        std::unique_ptr<Program> leaver = Make(c.Sides.Leaves);
        ASSERT_EQ(leaver->Set(address, 1), (Bytes{1, 0x00}));
        holding.InjectFault(lost);
        if (c.Interrogation)
            (void)leaver->Interrogate(address);
        else
            (void)leaver->Set(address, 2);
        holding.ClearFaults();
        ASSERT_GT(holding.Class2Pending(), 0u) << "the leaver left nothing to take";
        if (c.Restart) {
            const std::uint16_t port = server->BoundPort();
            server->Stop();
            StartServer(port);
        }

        std::unique_ptr<Program> taker = Make(c.Sides.Takes);
        for (std::uint8_t value = 3; value < 6; ++value) {
            for (const std::int32_t baud : {19200, 9600}) {
                SCOPED_TRACE(std::to_string(baud) + " bit/s, value " + std::to_string(value));
                devsim::Iec101Secondary &device = baud == 9600 ? holding : fast;
                device.ClearReceived();
                std::size_t own = 2;
                if (c.Interrogation && baud == 9600) {
                    device.SetInterrogatedValue(0x4001, {value, 0x00});
                    EXPECT_TRUE(taker->Interrogate(address));
                    EXPECT_EQ(taker->ReplyInfo(), (Bytes{value, 0x00, 0x78, 0x56})) << "the answer to this request";
                    own = 5;
                } else {
                    EXPECT_EQ(taker->Set(address, value, baud), (Bytes{value, 0x00})) << "the answer to this request";
                }
                EXPECT_EQ(device.Class2Pending(), 0u);
                if (value > 3 || baud == 19200) {
                    EXPECT_EQ(device.ReceivedFrames().size(), own + (value == 3 ? 1 : 0))
                        << "its own frames, the first time one poll before that finds nothing";
                }
            }
        }
    }
}

// Two COM numbers name one adapter, the second a link to its device file:
// whichever program leaves a reply under one name, another that talked to
// the device under the other name before takes its own answer every time.
// One device, one numbering of its openings.
TEST_F(SharedIec101Line, TwoNamesOfOneAdapterAreOneDeviceToEveryProgram)
{
    std::uint8_t address = 10;
    for (const Turn c : {Turn{Side::Host, Side::Connected}, Turn{Side::Connected, Side::Host},
                         Turn{Side::Connected, Side::Connected}}) {
        SCOPED_TRACE(NameOf(c, "leaves under the other name", "takes"));
        devsim::Iec101Secondary &device = AddDevice(++address);
        std::unique_ptr<Program> leaver = Make(c.Leaves, kOtherName);
        std::unique_ptr<Program> taker = Make(c.Takes);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(leaver->Set(address, 1), (Bytes{1, 0x00}));
            ASSERT_EQ(taker->Set(address, 1), (Bytes{1, 0x00}));
        }
        device.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        (void)leaver->Set(address, 2);
        device.ClearFaults();
        ASSERT_GT(device.Class2Pending(), 0u) << "the leaver left nothing to take";

        for (std::uint8_t value = 3; value < 8; ++value)
            EXPECT_EQ(taker->Set(address, value), (Bytes{value, 0x00})) << "the answer to this request";
        EXPECT_EQ(device.Class2Pending(), 0u);
    }
}

// The search's identification on a shared port, from a connection new to
// it: at addresses where no station answers, its activation goes out alone,
// as on a port nobody else uses. At a station another program left holding
// it passes what was left over and takes its own answer, and the other's
// use is still told to that station's next exchange, which reads it off
// (one poll that finds nothing) and takes its own answer.
TEST_F(SharedIec101Line, TheSearchsIdentificationOnASharedPortSendsNoPollMore)
{
    std::uint8_t address = 10;
    for (const Turn c : {Turn{Side::Host, Side::Connected}, Turn{Side::Connected, Side::Host}}) {
        SCOPED_TRACE(NameOf(c, "leaves", "searches"));
        devsim::Iec101Secondary &device = AddDevice(++address);
        std::unique_ptr<Program> leaver = Make(c.Leaves);
        device.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        (void)leaver->Set(address, 2);
        device.ClearFaults();
        ASSERT_GT(device.Class2Pending(), 0u) << "the leaver left nothing to take";

        std::unique_ptr<Program> searcher = Make(c.Takes);
        for (const std::uint8_t silent : {40, 41, 42}) {
            com.Line().ClearReceived();
            EXPECT_FALSE(searcher->Identify(silent));
            EXPECT_EQ(com.Line().ReceivedFrames().size(), 1u) << "the activation alone at " << int(silent);
        }
        EXPECT_TRUE(searcher->Identify(address));
        EXPECT_EQ(searcher->ReplyInfo(), (Bytes{0x00, 0x00, 0x78, 0x56}));
        device.ClearReceived();
        EXPECT_EQ(searcher->Set(address, 3), (Bytes{3, 0x00}));
        EXPECT_EQ(device.ReceivedFrames().size(), 3u) << "one poll, then the user data and its poll";
        EXPECT_EQ(device.Class2Pending(), 0u);
    }
}

// A connected program on another computer, through a network of 25 ms each
// way (a relay in the test), on a paced line, plain and echoing, at both
// speeds: the link's waits are the server's own, so the network only slows
// its sets, and each takes its own answer as the host's does.
TEST_F(SharedIec101Line, SetsThroughANetworkTakeTheirAnswersAsTheHostsDo)
{
    com.Line().SetPacing(true);
    AddDevice(7, 115200);
    DelayingRelay relay(server->BoundPort(), 25ms);
    ASSERT_TRUE(relay.Listening());
    struct Cell
    {
        std::uint8_t Address;
        std::int32_t Baud;
    };
    std::uint8_t value = 1;
    for (const bool echo : {false, true}) {
        com.Line().SetEcho(echo);
        for (const Cell cell : {Cell{5, 9600}, Cell{7, 115200}}) {
            SCOPED_TRACE(std::to_string(cell.Baud) + (echo ? " bit/s, an echoing line" : " bit/s, a plain line"));
            Program host(Side::Host, server->BoundPort(), key);
            Program connected(Side::Connected, relay.Port(), key);
            ++value;
            EXPECT_EQ(host.Set(cell.Address, value, cell.Baud), (Bytes{value, 0x00})) << NameOf(Side::Host);
            ++value;
            EXPECT_EQ(connected.Set(cell.Address, value, cell.Baud), (Bytes{value, 0x00})) << NameOf(Side::Connected);
        }
    }
}
