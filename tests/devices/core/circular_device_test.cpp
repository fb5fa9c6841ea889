// The broadcast device: the walk over speeds, ports and protocol kinds, and
// the data-fixation command it sends at each step.

#include "common/error_ids.h"
#include "devices/core/circular_device.h"
#include "devices/core/device.h"
#include "devsim/crc.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using devsim::Bytes;

namespace {

// Every combination the walk visits, as (speed, kind), without sending.
std::vector<std::pair<std::int64_t, std::int32_t>> Walk(zvkTConnection *connection, std::int64_t speed)
{
    zvkTCircularDevice device;
    device.SetupCircle(connection, -1, speed);
    std::vector<std::pair<std::int64_t, std::int32_t>> steps;
    while (device.NextCircleStep() && steps.size() < 100) {
        steps.emplace_back(device.CircleSpeed, device.CircleKind);
        EXPECT_EQ(device.CircleConnection, connection);
    }
    return steps;
}

Bytes FixDataFrame()
{
    Bytes frame = {0x00, 0x06, 0x80, 0x00, 0x00, 0x0F};
    devsim::AppendCrc(frame);
    return frame;
}

} // namespace

TEST(CircularDeviceWalk, StepsFollowTheConnectionAndTheSpeedGiven)
{
    zvkTCOMConnection com;
    com.SetPortNumber(4);
    zvkTTCPIPConnection tcp;
    using Steps = std::vector<std::pair<std::int64_t, std::int32_t>>;
    struct Row
    {
        const char *name;
        zvkTConnection *connection;
        std::int64_t speed;
        Steps expected;
    };
    const std::vector<Row> rows = {
        {"one COM port, every speed", &com, -1,
         {{1200, 2}, {2400, 2}, {4800, 2}, {9600, 2}, {19200, 2}, {38400, 2}, {57600, 2}, {115200, 2}}},
        {"one COM port, one speed", &com, 9600, {{9600, 2}}},
        {"TCP/IP, one speed: one step per kind", &tcp, 9600, {{9600, 2}, {9600, 3}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Walk(row.connection, row.speed), row.expected);
    }
}

TEST(CircularDeviceWalk, EachStepIsModbusAtTheBroadcastAddress)
{
    zvkTCOMConnection com;
    com.SetPortNumber(4);
    zvkTCircularDevice device;
    device.SetupCircle(&com, -1, -1);
    int steps = 0;
    while (device.NextCircleStep()) {
        ++steps;
        ASSERT_NE(device.GetApplicationLayer(), nullptr);
        EXPECT_EQ(device.GetProtocolKind(), 2);
        EXPECT_EQ(device.GetAddress(), 0u);
        EXPECT_EQ(device.GetBaudRate(), static_cast<std::uint64_t>(device.CircleSpeed));
    }
    EXPECT_EQ(steps, 8);
}

// Neither the walk nor a device found without a speed (as over TCP/IP) is a
// bad speed code: the line's error list stays clean. A speed no line knows
// is still counted.
TEST(CircularDeviceWalk, NoSpeedIsNoBadSpeedCode)
{
    zvkTCOMConnection com;
    com.SetPortNumber(4);
    zvkTTCPIPConnection tcp;
    for (zvkTConnection *connection : {static_cast<zvkTConnection *>(&com), static_cast<zvkTConnection *>(&tcp)}) {
        zvkTCircularDevice circle;
        // The broadcast fixation walks with no speed given, as the device
        // window starts it.
        circle.SetupCircle(connection, -1, -1);
        int steps = 0;
        while (circle.NextCircleStep() && steps < 100)
            ++steps;
        EXPECT_GT(steps, 0);

        // Every copy of a listed device builds its layer like this.
        zvkTDevice found;
        ASSERT_TRUE(found.CreateApplicationLayer(connection, 2));
        EXPECT_EQ(connection->ErrorCount(ErrorBadBaudRate, 0), 0u) << (connection == &tcp ? "TCP/IP" : "COM");

        found.SetBaudRate(14400);
        EXPECT_EQ(connection->ErrorCount(ErrorBadBaudRate, 0), 1u);
    }
}

// The simulator sees the fixation command once at each speed, slowest first,
// and the device at its own speed acts on it without answering.
TEST(CircularDeviceFixData, EightBroadcastWritesReachTheLine)
{
    SimulatedComPort port(3, {{.Address = 7, .Baud = 19200}});
    zvkTCOMConnection com;
    com.SetPortNumber(3);
    // Kept open, the port keeps each step's speed until the next step sets
    // its own; a port closed after each write gives its old settings back
    // before the simulator has looked at the speed of the frame.
    ASSERT_TRUE(com.OpenGlobal(1, nullptr));
    zvkTCircularDevice device;
    device.SetupCircle(&com, -1, -1);
    device.CircularFixData();
    com.ForceClose();

    const auto frames = port.Line().ReceivedFrames();
    ASSERT_EQ(frames.size(), 8u);
    const std::vector<std::uint32_t> speeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].Frame, FixDataFrame());
        EXPECT_EQ(frames[i].Baud, speeds[i]);
    }
    EXPECT_EQ(port.Line().RepliesSent(), 0u);
    const auto pdus = port.Device().ReceivedPdus();
    ASSERT_EQ(pdus.size(), 1u) << "heard only at its own speed";
    EXPECT_EQ(pdus[0], (Bytes{0x06, 0x80, 0x00, 0x00, 0x0F}));
}

// A port held by someone else would keep each step waiting for its lock
// for seconds; the stop flag ends the walk without sending anything.
TEST(CircularDeviceFixData, StopEndsAWalkWaitingForABusyPort)
{
    SimulatedComPort port(3, {{.Address = 7, .Baud = 19200}});
    zvkTCOMConnection com;
    com.SetPortNumber(3);
    ASSERT_TRUE(com.Open(1, nullptr)) << "holds the port's lock";

    std::atomic<std::uint8_t> stop{0};
    std::atomic<bool> done{false};
    const auto started = std::chrono::steady_clock::now();
    std::thread walker([&] {
        zvkTCircularDevice device;
        device.SetupCircle(&com, -1, -1);
        device.CircularFixData(&stop);
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load()) << "still waiting for the lock";
    stop = 1;
    walker.join();
    const auto took = std::chrono::steady_clock::now() - started;
    com.Close();

    EXPECT_TRUE(port.Line().ReceivedFrames().empty());
    // Without the stop the walk would wait 8 x 10 s for the lock.
    EXPECT_LT(took, 10s);
}
