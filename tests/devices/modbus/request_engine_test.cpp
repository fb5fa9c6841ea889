// The Modbus request engine against the device simulator: which PDUs the
// device receives for the queued types, and what lands in the table.

#include "common/error_ids.h"
#include "common/settings_store.h"
#include "description/description_table.h"
#include "description/header_tables.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devsim/tcp_server.h"
#include "devices/test_layouts.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using devsim::Fault;
using devsim::FaultKind;

namespace {

// Coils 10..17 (struct 1), holding registers 30..33 (struct 3), input
// registers 40..49 (struct 4), the status register 80 (struct 8).
Layout MixedLayout()
{
    // Every word element is 16 bits, so in struct 4 type 40 + k sits at bit 16k, which is register
    // k. The eight coils take one bit each, with type 10 + k at bit k.
    Layout layout;
    layout.Struct(STRUCT_COILS);
    for (int i = 0; i < 8; ++i)
        layout.Element(10 + i, 1);
    layout.Struct(STRUCT_HOLDING_REGISTERS).Words(30, 4);
    layout.Struct(STRUCT_INPUT_REGISTERS).Words(40, 10);
    layout.Struct(STRUCT_STATUS_BITS).Element(80, 16);
    return layout;
}

// The number of times the protocol's tags counted id, used to check whether a faulty reply was
// noted.
std::uint32_t Count(zvkTProtocol &protocol, std::uint32_t id)
{
    return protocol.GetTags()->GetCount(id, 0, kTagKindProgram);
}

// A Modbus RTU layer on COM1 with one simulated device at address 1.
class EngineRtuTest : public TempSettingsTest
{
protected:
    EngineRtuTest()
    {
        connection.SetPortNumber(1);
        auto *protocol = new zvkTModbusProtocol();
        protocol->SetConnection(&connection);
        layer.AttachProtocol(protocol);
        layer.SetAddress(1);
        layer.SetBaudRate(9600);
        // Register r holds 0x1000 + r, so any value in the table names the register it came from.
        for (std::uint16_t r = 0; r < 400; ++r)
            device().SetRegister(r, static_cast<std::uint16_t>(0x1000 + r));
    }

    devsim::SimulatedDevice &device() { return com1.Device(); }
    zvkTDescriptionTable &table() { return *layer.GetDescriptionTable(); }
    // Uses the layer's byte order, so a 16-bit value reads back as 0x1000 plus its register
    // number; coil and byte checks elsewhere pass 0 instead.
    std::uint32_t Value(std::int32_t type) { return table().FindTypeAsULong(type, 0, layer.GetByteOrder(), 0); }

    // The simulated port number matches SetPortNumber(1); switching the connection to another
    // number reaches no device.
    SimulatedComPort com1{1, {{.Address = 1, .Baud = 9600}}};
    zvkTCOMConnection connection;
    zvkTModbusApplicationLayer layer;
};

// The same over Modbus TCP on a loopback port.
class EngineTcpTest : public TempSettingsTest
{
protected:
    EngineTcpTest()
    {
        if (!server.Start())
            ADD_FAILURE() << "simulated TCP device did not start";
        // The server's chosen port is stored under the Modbus TCP port key before any exchange
        // takes place.
        GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server.Port());
        auto *protocol = new zvkTModbusTCPIPProtocol();
        protocol->SetConnection(&connection);
        layer.AttachProtocol(protocol);
        layer.SetIPAddressText("127.0.0.1");
        layer.SetAddress(1);
        for (std::uint16_t r = 0; r < 16; ++r)
            server.Device().SetRegister(r, static_cast<std::uint16_t>(0xA100 + r));
    }

    zvkTDescriptionTable &table() { return *layer.GetDescriptionTable(); }

    devsim::SimulatedTcpServer server{{.Address = 1}};
    zvkTTCPIPConnection connection;
    zvkTModbusApplicationLayer layer;
};

} // namespace

TEST_F(EngineRtuTest, MergingCasesGiveTheseReads)
{
    // expectedLength is the byte-count byte plus the data: 3 for one register, 11 for five, 7 for
    // three, 2 for two coils packed in one byte, and 4 for the diagnostic reply.
    struct Case
    {
        const char *name;
        std::vector<std::int32_t> types;
        std::vector<std::int32_t> structs;
        std::vector<Bytes> pdus;
        std::int32_t expectedLength; // reply-data length of the last exchange
    };
    // Two types share a read only when the gap between them is under 64 bits. Type 40 ends at bit
    // 16 and 44 starts at 64, a gap of 48, so they take one read of 5 registers. Type 45 starts at
    // 80 and 46 at 96, giving gaps of 64 and 80, so each of those pairs takes two one-register
    // reads.
    const std::vector<Case> cases = {
        {"gap of 80 bits: two reads", {40, 46}, {}, {{4, 0, 0, 0, 1}, {4, 0, 6, 0, 1}}, 3},
        {"gap of 48 bits: one read", {40, 44}, {}, {{4, 0, 0, 0, 5}}, 11},
        {"gap of exactly 64 bits: two reads", {40, 45}, {}, {{4, 0, 0, 0, 1}, {4, 0, 5, 0, 1}}, 3},
        {"overlapping and repeated types", {41, 40, 41, 42}, {}, {{4, 0, 0, 0, 3}}, 7},
        {"same offsets of two functions", {40, 30}, {}, {{3, 0, 0, 0, 1}, {4, 0, 0, 0, 1}}, 3},
        {"one register at bit 32", {42}, {}, {{4, 0, 2, 0, 1}}, 3},
        {"two coils at bits 5 and 6", {15, 16}, {}, {{1, 0, 5, 0, 2}}, 2},
        {"status register", {}, {STRUCT_STATUS_BITS}, {{8, 0, 2, 0, 0, 0, 0}}, 4},
    };
    // The layout, coil 5 and the diagnostic register are set once; each case only clears what the
    // device received and queues its own types.
    MixedLayout().LoadInto(layer);
    device().SetCoil(5, true);
    device().SetDiagnosticRegister(0xBEEF);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device().ClearReceived();
        for (std::int32_t type : c.types)
            ASSERT_TRUE(layer.AddDataType(type, 0));
        for (std::int32_t number : c.structs)
            ASSERT_TRUE(layer.AddStruct(number));
        ASSERT_TRUE(layer.ExecuteRequests());
        EXPECT_EQ(device().ReceivedPdus(), c.pdus);
        EXPECT_EQ(layer.GetProtocol()->ExpectedReplyLength(), c.expectedLength);
        for (std::int32_t type : c.types) {
            if (type >= 40)
                EXPECT_EQ(Value(type), 0x1000u + static_cast<std::uint32_t>(type - 40)) << "type " << type;
            else if (type >= 30)
                EXPECT_EQ(Value(type), 0x1000u + static_cast<std::uint32_t>(type - 30)) << "type " << type;
            else
                EXPECT_EQ(table().FindTypeAsULong(type, 0, 0, 0), type == 15 ? 1u : 0u) << "coil " << type;
        }
    }
    // 0xBEEF arrives big-endian and is stored byte for byte, so reading it with byte order 0 gives
    // 0xEFBE.
    EXPECT_EQ(table().FindTypeAsUShort(80, 0, 0, 0), 0xEFBE) << "the status register as received";
}

TEST_F(EngineRtuTest, WholeStructOf282RegistersIsReadIn126_126_30)
{
    Layout().Struct(STRUCT_INPUT_REGISTERS).Words(1000, 282).LoadInto(layer);
    ASSERT_TRUE(layer.AddStruct(STRUCT_INPUT_REGISTERS));
    ASSERT_TRUE(layer.BuildDataRequest());
    // Each read is capped at 126 registers, and sub-requests are counted in bits. 126 * 16 = 2016,
    // giving offsets 0, 2016 and 4032, and the last 30 registers are 480 bits.
    const std::vector<TModbusStructFlowRequest> planned{{4, 0, 2016}, {4, 2016, 2016}, {4, 4032, 480}};
    EXPECT_EQ(layer.SubRequests(), planned);
    // BuildDataRequest only plans the reads; nothing is sent until RunDataRequest, and
    // ClearRequests empties the queue afterwards.
    ASSERT_TRUE(layer.RunDataRequest());
    layer.ClearRequests();
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{4, 0, 0, 0, 126}, {4, 0, 126, 0, 126}, {4, 0, 252, 0, 30}}));
    // Registers at both edges of each read check that nothing was dropped or repeated at a cut.
    for (int r : {0, 125, 126, 251, 252, 281})
        EXPECT_EQ(Value(1000 + r), 0x1000u + static_cast<std::uint32_t>(r)) << "register " << r;
}

TEST_F(EngineRtuTest, ElementAcrossASplitIsStoredWholeAndTheNextPieceGoesOn)
{
    // 125 registers, a 32-bit value in registers 125 and 126 (bits 2000 to
    // 2031, across the cut at 2016), then 15 more registers.
    Layout().Struct(STRUCT_INPUT_REGISTERS).Words(2000, 125).Element(2200, 32).Words(2300, 15).LoadInto(layer);
    ASSERT_TRUE(layer.AddStruct(STRUCT_INPUT_REGISTERS));
    ASSERT_TRUE(layer.ExecuteRequests());
    // The first read stops at 126 registers, cutting the 32-bit value, yet the second read starts
    // at register 126 instead of re-reading 125. In all, 125 + 2 + 15 = 142 registers are read as
    // 126 + 16.
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{4, 0, 0, 0, 126}, {4, 0, 126, 0, 16}}));
    EXPECT_EQ(Value(2124), 0x1000u + 124);
    // Register 125 forms the low half and register 126 the high half, joined in the table although
    // they came from different replies.
    EXPECT_EQ(Value(2200), (0x1000u + 125) | ((0x1000u + 126) << 16));
    EXPECT_EQ(Value(2300), 0x1000u + 127);
    EXPECT_EQ(Value(2314), 0x1000u + 141);
}

TEST_F(EngineRtuTest, ElementWiderThanAReadRunsOnThroughTheNextOnes)
{
    // A 300-register block (like the fillers that keep the values at their
    // registers) spans the first three reads; the values after it follow.
    Layout().Struct(STRUCT_INPUT_REGISTERS).Element(90, 4800).Words(91, 2).LoadInto(layer);
    ASSERT_TRUE(layer.AddStruct(STRUCT_INPUT_REGISTERS));
    ASSERT_TRUE(layer.ExecuteRequests());
    // The 4800-bit element fills registers 0 to 299, and types 91 and 92 take 300 and 301. That
    // makes 302 registers, read as 126 + 126 + 50.
    EXPECT_EQ(device().RequestCount(), 3u);
    EXPECT_EQ(Value(91), 0x1000u + 300);
    EXPECT_EQ(Value(92), 0x1000u + 301);
}

TEST_F(EngineRtuTest, ElementStartingInsideARegisterIsReadWhole)
{
    // A byte, then a 16-bit value in the second half of register 0 and the
    // first half of register 1: the read must take both registers.
    Layout().Struct(STRUCT_INPUT_REGISTERS).Element(60, 8).Element(61, 16).Element(62, 8).LoadInto(layer);
    ASSERT_TRUE(layer.AddDataType(61, 0));
    ASSERT_TRUE(layer.ExecuteRequests());
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{4, 0, 0, 0, 2}}));
    // Register 0 = 10 00, register 1 = 10 01 on the wire: the element holds
    // the bytes 00 10.
    EXPECT_EQ(table().FindTypeAsULong(61, 0, 0, 0), 0x1000u);
}

TEST_F(EngineRtuTest, PairHeldTwiceInAStructReadsItsFirstPlace)
{
    // Type 41 stands in registers 1 and 2 (a layout that names one value
    // twice); a read by type must give register 1, whatever register 2 holds,
    // and the types around them keep their own registers.
    Layout().Struct(STRUCT_INPUT_REGISTERS).Element(40, 16).Element(41, 16).Element(41, 16).Element(42, 16)
        .LoadInto(layer);
    for (const bool wholeStruct : {true, false}) {
        SCOPED_TRACE(wholeStruct ? "whole struct" : "by type");
        if (wholeStruct) {
            ASSERT_TRUE(layer.AddStruct(STRUCT_INPUT_REGISTERS));
        } else {
            for (std::int32_t type : {40, 41, 42})
                ASSERT_TRUE(layer.AddDataType(type, 0));
        }
        // Register 2 holds 0x1002, so a value taken from the second place would show 0x1002 for
        // type 41.
        ASSERT_TRUE(layer.ExecuteRequests());
        EXPECT_EQ(Value(40), 0x1000u);
        EXPECT_EQ(Value(41), 0x1001u);
        EXPECT_EQ(Value(42), 0x1003u);
    }
}

TEST_F(EngineRtuTest, RawCommandsAndEmptyQueue)
{
    MixedLayout().LoadInto(layer);
    EXPECT_TRUE(layer.ExecuteRequests()) << "an empty queue sends nothing and succeeds";
    EXPECT_TRUE(layer.AddRawByte(3));
    EXPECT_TRUE(layer.ExecuteRequests()) << "a single raw byte sends nothing and succeeds";
    // Neither call touched the device.
    EXPECT_EQ(device().RequestCount(), 0u);

    // The leading 3 does not reach the device; the remaining five bytes go out as the PDU.
    for (std::uint8_t byte : {3, 4, 0, 7, 0, 1})
        layer.AddRawByte(byte);
    ASSERT_TRUE(layer.ExecuteRequests());
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{4, 0, 7, 0, 1}}));
    // The raw reply holds the byte count 2, then register 7's value 0x1007 in big-endian order.
    EXPECT_EQ(layer.GetRawReply(), (Bytes{2, 0x10, 0x07}));
}

TEST_F(EngineRtuTest, StructOfAnotherFunctionThrows)
{
    // Struct 5 has no read size the engine knows, so ExecuteRequests throws instead of returning
    // false.
    Layout().Struct(5).Words(70, 2).LoadInto(layer);
    ASSERT_TRUE(layer.AddStruct(5));
    try {
        (void)layer.ExecuteRequests(); // it throws
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Неизвестная команда GetCommandChunkSize");
    }
}

// A run that throws half way (after the read of struct 4 went out, at the
// struct of function 5) separates nothing and leaves no struct selected: the
// values of the last good read stay readable by type.
TEST_F(EngineRtuTest, ThrowingRunLeavesTheTableInMarkerMode)
{
    // Struct 4 is planned before struct 5, so its read goes out before the throw.
    Layout().Struct(STRUCT_INPUT_REGISTERS).Words(40, 2).Struct(5).Words(70, 2).LoadInto(layer);
    ASSERT_TRUE(layer.AddDataType(41, 0));
    ASSERT_TRUE(layer.ExecuteRequests());
    ASSERT_EQ(Value(41), 0x1001u);

    // 0x7777 could show up in type 41 only if the second run's reply were stored.
    device().SetRegister(1, 0x7777);
    ASSERT_TRUE(layer.AddDataType(41, 0));
    ASSERT_TRUE(layer.AddDataType(70, 0));
    EXPECT_THROW((void)layer.ExecuteRequests(), std::runtime_error);
    EXPECT_EQ(device().RequestCount(), 2u) << "the read of struct 4 went out again";
    EXPECT_TRUE(table().IsAutoSelect());
    EXPECT_EQ(table().CurrentMarker(), STRUCT_MARKER_DATA);
    EXPECT_EQ(table().CurrentStructNumber(), -1);
    EXPECT_EQ(Value(41), 0x1001u);
}

TEST_F(EngineRtuTest, RunWithoutProtocolThrows)
{
    // No protocol is attached to this layer, so there is nothing to send through.
    zvkTModbusApplicationLayer bare;
    MixedLayout().LoadInto(bare);
    ASSERT_TRUE(bare.AddDataType(40, 0));
    try {
        (void)bare.ExecuteRequests(); // it throws
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Протокол не проинициализирован в TModbusApplicationLayer");
    }
}

TEST_F(EngineRtuTest, FailedRunSeparatesNothing)
{
    MixedLayout().LoadInto(layer);
    ASSERT_TRUE(layer.AddDataType(40, 0));
    ASSERT_TRUE(layer.AddDataType(49, 0));
    ASSERT_TRUE(layer.ExecuteRequests());
    // Types 40 and 49 are 128 bits apart and take two reads; DataBytes captures the table's raw
    // storage before the failing run.
    const Bytes before = table().DataBytes();

    device().SetRegister(0, 0x7777);
    // The device answers the first read and stays silent on the second, so the run fails after one
    // good reply.
    device().InjectFault(Fault(FaultKind::AnswerOnceThenSilent));
    ASSERT_TRUE(layer.AddDataType(40, 0));
    ASSERT_TRUE(layer.AddDataType(49, 0));
    EXPECT_FALSE(layer.ExecuteRequests());
    EXPECT_EQ(table().DataBytes(), before) << "the first reply arrived but is not separated";
}

TEST_F(EngineRtuTest, ReplyOneByteLongerIsAcceptedWithoutShiftingTheNextRead)
{
    MixedLayout().LoadInto(layer);
    // On RTU one extra byte after the data is accepted: the count for id 28 rises to one, and the
    // read for type 46 that follows still gets its own register.
    device().InjectFault(Fault(FaultKind::LongByOne, 0, {}, 1));
    ASSERT_TRUE(layer.AddDataType(40, 0));
    ASSERT_TRUE(layer.AddDataType(46, 0));
    ASSERT_TRUE(layer.ExecuteRequests());
    EXPECT_EQ(Count(*layer.GetProtocol(), 28), 1u);
    EXPECT_EQ(Value(40), 0x1000u);
    EXPECT_EQ(Value(46), 0x1006u);
}

// A reply whose byte count is not the request's: no value of it reaches
// the table, whose values stay those read before; a right count with one
// byte more still reads the values themselves.
TEST_F(EngineRtuTest, ByteCountDecidesWhetherTheValuesAreTaken)
{
    MixedLayout().LoadInto(layer);
    ASSERT_TRUE(layer.AddDataType(40, 0));
    ASSERT_TRUE(layer.AddDataType(42, 0));
    ASSERT_TRUE(layer.ExecuteRequests());
    const Bytes before = table().DataBytes();
    struct Row
    {
        const char *name;
        Fault fault;
        bool ok;
    } rows[] = {
        {"2N+1 with the surplus byte in front", Fault(FaultKind::SurplusByteInFront, 0x55, {}, 1), false},
        {"count 2N+2", Fault(FaultKind::ByteCountOff, 2, {}, 1), false},
        {"count 2N and a trailing byte", Fault(FaultKind::LongByOne, 0, {}, 1), true},
    };
    // The device's values have not changed since the first run, so the table's bytes match before
    // and after whether a reply is taken or refused. Only the return value tells the rows apart.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        device().ClearFaults();
        device().InjectFault(row.fault);
        ASSERT_TRUE(layer.AddDataType(40, 0));
        ASSERT_TRUE(layer.AddDataType(42, 0));
        EXPECT_EQ(layer.ExecuteRequests(), row.ok);
        EXPECT_EQ(table().DataBytes(), before);
        EXPECT_EQ(Value(40), 0x1000u);
        EXPECT_EQ(Value(42), 0x1002u);
    }
}

TEST_F(EngineRtuTest, RequestAfterAFailedOneIsSentAlone)
{
    MixedLayout().LoadInto(layer);
    connection.SetPortNumber(7); // no such port: the exchange fails before sending
    ASSERT_TRUE(layer.AddDataType(42, 0));
    ASSERT_TRUE(layer.BuildDataRequest());
    EXPECT_FALSE(layer.RunDataRequest());
    EXPECT_FALSE(layer.GetProtocol()->RequestPdu().empty()) << "the failed request is still there";

    connection.SetPortNumber(1);
    // RunDataRequest resends the kept request without a new BuildDataRequest, so exactly one PDU
    // reaches the device.
    EXPECT_TRUE(layer.RunDataRequest());
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{4, 0, 2, 0, 1}}));
    EXPECT_EQ(Value(42), 0x1002u);
}

TEST_F(EngineTcpTest, OddByteRegisterReadSucceeds)
{
    // A byte-sized value alone asks for one register; the device sends the
    // byte count and two bytes.
    Layout().Struct(STRUCT_INPUT_REGISTERS).Element(60, 8).Element(61, 8).Words(62, 3).LoadInto(layer);
    ASSERT_TRUE(layer.AddDataType(60, 0));
    ASSERT_TRUE(layer.ExecuteRequests());
    EXPECT_EQ(Count(*layer.GetProtocol(), ErrorDataSizeMismatch), 0u);
    EXPECT_EQ(table().FindTypeAsULong(60, 0, 0, 0), 0xA1u) << "the register's first byte on the wire";
    ASSERT_EQ(server.ReceivedFrames().size(), 1u);
    // The frame is the Modbus TCP header with transaction 1, protocol 0 and length 6, followed by
    // a unit byte and a read of one register at 0.
    EXPECT_EQ(server.ReceivedFrames()[0], (Bytes{0, 1, 0, 0, 0, 6, 0, 4, 0, 0, 0, 1}));
}

TEST_F(EngineTcpTest, ReplyOneByteLongerIsRefused)
{
    Layout().Struct(STRUCT_INPUT_REGISTERS).Words(62, 3).LoadInto(layer);
    // Unlike RTU, where one trailing byte is accepted, Modbus TCP refuses it as a size mismatch.
    server.Device().InjectFault(Fault(FaultKind::LongByOne));
    ASSERT_TRUE(layer.AddDataType(63, 0));
    EXPECT_FALSE(layer.ExecuteRequests());
    EXPECT_EQ(Count(*layer.GetProtocol(), ErrorDataSizeMismatch), 1u);
}

TEST_F(EngineRtuTest, PortLockKeepsOtherLayersOffTheConnection)
{
    MixedLayout().LoadInto(layer);
    zvkTModbusApplicationLayer other;
    MixedLayout().LoadInto(other);
    auto *protocol = new zvkTModbusProtocol();
    protocol->SetConnection(&connection);
    other.AttachProtocol(protocol);
    other.SetAddress(1);
    other.SetBaudRate(9600);

    // Both layers share one connection, so the lock taken here keeps the second layer off it until
    // UnlockPort.
    ASSERT_TRUE(layer.LockPort(50));
    ASSERT_TRUE(layer.AddDataType(40, 0));
    EXPECT_TRUE(layer.ExecuteRequests()) << "the holder exchanges on the open port";
    ASSERT_TRUE(other.AddDataType(41, 0));
    // The refused run sends nothing, as the final PDU list shows: one read from each layer.
    EXPECT_FALSE(other.ExecuteRequests());
    EXPECT_EQ(connection.ErrorCount(ErrorPortLocked, 0), 1u);
    EXPECT_TRUE(layer.UnlockPort());

    ASSERT_TRUE(other.AddDataType(41, 0));
    EXPECT_TRUE(other.ExecuteRequests());
    EXPECT_EQ(device().ReceivedPdus(), (std::vector<Bytes>{{4, 0, 0, 0, 1}, {4, 0, 1, 0, 1}}));
}
