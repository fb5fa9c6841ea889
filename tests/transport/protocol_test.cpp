#include "common/error_ids.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using Bytes = std::vector<std::uint8_t>;

namespace {

// A connection whose close throws, as a port torn away mid-operation may.
class ThrowingCloseConnection : public zvkTConnection
{
public:
    bool Close() override { throw std::runtime_error("close failed"); }
};

// Opens unless the stop byte it is handed is set, as a wait for a port
// ends on it.
class StopWatchingConnection : public zvkTConnection
{
public:
    bool Open(std::uint32_t, StopFlag *stop) override { return !(stop && stop->load() == 1); }
    bool Close() override { return true; }
};

// Reply data as a transaction would leave it.
class ReplyHolder : public zvkTModbusProtocol
{
public:
    void SetReplyData(Bytes data) { replyData_ = std::move(data); }
};

} // namespace

TEST(Protocol, StopIsReportedOnce)
{
    zvkTModbusProtocol protocol;
    EXPECT_FALSE(protocol.StopRequested());
    protocol.RequestStop();
    EXPECT_TRUE(protocol.StopRequested());
    EXPECT_FALSE(protocol.StopRequested());
}

// A held stop outlives the exchanges it ends: the clear that closes an
// ended exchange keeps it, and the waits still see its byte.
TEST(Protocol, HeldStopStaysUntilReleased)
{
    StopWatchingConnection connection;
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.HoldStop();
    EXPECT_TRUE(protocol.StopRequested());
    EXPECT_TRUE(protocol.StopRequested()) << "reported every time";
    EXPECT_FALSE(protocol.OpenAndKeep(1)) << "the wait for the port sees it";
    EXPECT_TRUE(protocol.ClearStop());
    EXPECT_FALSE(protocol.OpenAndKeep(1)) << "kept through an exchange's clear";
    EXPECT_TRUE(protocol.StopRequested());

    protocol.ReleaseStop();
    EXPECT_FALSE(protocol.StopRequested());
    EXPECT_TRUE(protocol.OpenAndKeep(1));
    EXPECT_TRUE(protocol.CloseKept());
    protocol.RequestStop();
    EXPECT_TRUE(protocol.StopRequested());
    EXPECT_FALSE(protocol.StopRequested()) << "a plain request is reported once again after a release";
}

TEST(Protocol, CloseKeptThatFailsStillLeavesThePortUnlocked)
{
    ThrowingCloseConnection connection;
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    ASSERT_TRUE(protocol.OpenAndKeep(1));
    EXPECT_TRUE(protocol.IsPortLocked());
    EXPECT_FALSE(protocol.CloseKept());
    EXPECT_FALSE(protocol.IsPortLocked());
}

TEST(Protocol, ReplyDataAccessors)
{
    ReplyHolder protocol;
    protocol.SetReplyData({0x04, 0x12, 0x34, 0x56, 0x78});
    std::uint8_t buffer[8] = {};
    ASSERT_TRUE(protocol.GetReplyDataSwappedToBuffer(std::span(buffer, 4), 1));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x34, 0x12, 0x78, 0x56}));

    // A reply longer than the caller's memory fills that memory and no more;
    // one too short says so.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_TRUE(protocol.GetReplyDataToBufferFrom(std::span(buffer, 2), 1));
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x12, 0x34, 0xEE}));
    EXPECT_TRUE(protocol.GetReplyDataSwappedToBuffer(std::span(buffer, 2), 1));
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x34, 0x12, 0xEE}));
    EXPECT_FALSE(protocol.GetReplyDataToBufferFrom(std::span(buffer, 5), 1));
    EXPECT_FALSE(protocol.GetReplyDataToBuffer(std::span(buffer, 6)));

    Bytes out{0xAA};
    EXPECT_FALSE(protocol.GetReplyDataFrom(out, 5));
    EXPECT_EQ(out, Bytes{0xAA});
    EXPECT_TRUE(protocol.GetReplyDataFrom(out, 3));
    EXPECT_EQ(out, (Bytes{0xAA, 0x56, 0x78}));

    // An odd byte at the end has no partner and is kept as it is.
    Bytes odd;
    protocol.GetReplyDataSwappedFrom(odd, 0);
    EXPECT_EQ(odd, (Bytes{0x12, 0x04, 0x56, 0x34, 0x78}));
}

TEST(Protocol, PduBuilding)
{
    zvkTModbusProtocol protocol;
    protocol.AddPduWord(0x1234, false);
    protocol.AddPduWord(0x1234, true);
    protocol.AddPduByte(0x7F);
    const std::uint8_t bytes[] = {1, 2, 3};
    protocol.AppendPduBytes(bytes, 3, true);
    EXPECT_EQ(protocol.RequestPdu(), (Bytes{0x12, 0x34, 0x34, 0x12, 0x7F, 3, 2, 1}));
    EXPECT_TRUE(protocol.WritePduByte(7, 9));
    EXPECT_FALSE(protocol.WritePduBytes(7, bytes, 2));
    protocol.ClearBuffers();
    EXPECT_TRUE(protocol.RequestPdu().empty());
}

TEST(Protocol, ErrorsReachTheConnection)
{
    zvkTConnection connection;
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    EXPECT_FALSE(protocol.SetBaudRate(14400));
    EXPECT_EQ(protocol.GetBaudRate(), 9600);
    EXPECT_EQ(protocol.LastErrorCode(), uint32_t(ErrorBadBaudRate));
    EXPECT_EQ(connection.LastErrorCode(), uint32_t(ErrorBadBaudRate));
    EXPECT_EQ(connection.ErrorCount(ErrorBadBaudRate, 0), 1u);
}
