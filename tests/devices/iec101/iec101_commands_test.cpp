/*
 * Drives the application layer's command methods against a simulated secondary with the device
 * services installed at common address 5. It checks three things: the ASDUs the secondary
 * received, the state the command service then holds, and the error codes the protocol recorded.
 * Most tests loop over a table of cases under SCOPED_TRACE and build a fresh CommandDevice per
 * case, so no received ASDU, refusal or late-confirmation setting carries over. Where one device
 * is reused on purpose, ClearReceived empties its received list between steps.
 */
#include "common/error_ids.h"
#include "common/time_routines.h"
#include "description/description_table.h"
#include "devices/iec101_simulated_device.h"
#include "devices/values/sporadic_aperture.h"
#include "devsim/iec101_device_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// IEC 60870-5-101 commands of the layer against a simulated RV7702-AM:
// telecontrol as select then execute, parameters, apertures, counter resets
// and the clock, as the ASDUs the device receives.

using Bytes = std::vector<std::uint8_t>;

namespace {

// Adds nothing of its own; each test gets whatever TempSettingsTest prepares.
class Iec101CommandsTest : public TempSettingsTest
{
};

// The same 5 goes to IecDevice and to the installed services, so the commands the layer sends
// reach the services.
struct CommandDevice : IecDevice
{
    CommandDevice() : IecDevice(5)
    {
        services = devsim::InstallIec101Services(*secondary, 5);
        // Clearing after installation makes ReceivedAsdus start empty, so HeardAsdus shows only
        // what a test's own commands caused.
        secondary->ClearReceived();
    }

    devsim::Iec101CommandService &Commands() { return services->Commands; }

    // Type, cause, object address and the bytes after it of every ASDU heard.
    struct Heard
    {
        int Type, Cause, Address;
        Bytes Value;
        bool operator==(const Heard &) const = default;
    };
    // Byte 0 is the type, byte 2 the cause, bytes 5 and 6 the object address low byte first, and
    // everything from byte 7 on is the value. For example {45,1,6,5,0,0xC1,0x12,0x8D} gives type
    // 45, cause 6, address 0x12C1 = 4801 and value {0x8D}. Every received ASDU is expected to hold
    // at least these seven header bytes.
    std::vector<Heard> HeardAsdus() const
    {
        std::vector<Heard> heard;
        for (const Bytes &asdu : secondary->ReceivedAsdus())
            heard.push_back({asdu[0], asdu[2], asdu[5] | asdu[6] << 8, Bytes(asdu.begin() + 7, asdu.end())});
        return heard;
    }

    // Walks the protocol's tags from index 0 until GetTag returns false, keeping each Code in
    // index order; empty when nothing was recorded.
    std::vector<std::uint32_t> ProtocolErrors() const
    {
        std::vector<std::uint32_t> codes;
        zvkTTagItem item;
        for (std::size_t i = 0; layer->GetProtocol()->GetTag(i, item); ++i)
            codes.push_back(item.Code);
        return codes;
    }

    // Held for the device's lifetime so the reference Commands() returns stays valid.
    std::shared_ptr<devsim::Iec101DeviceServices> services;
};

using Heard = CommandDevice::Heard;

} // namespace

TEST_F(Iec101CommandsTest, TelecontrolIsSelectedThenExecuted)
{
    struct Case
    {
        const char *Name;
        std::function<bool(zvkTProtocol101ApplicationLayer &)> Command;
        int Type, Address;
        std::uint8_t Select, Execute, State;
    };
    // Type 45 outputs sit at 4800 plus the output number and type 46 channels at 4848 plus the
    // channel. In every row the select byte is the execute byte with 0x80 added. Output 3 with
    // state 3 sends the same bytes as state 1.
    const Case cases[] = {
        {"output 1 on", [](auto &l) { return l.ExecuteTUCommand(1, 1); }, 45, 4801, 0x8D, 0x0D, 1},
        {"output 1 off", [](auto &l) { return l.ExecuteTUCommand(1, 0); }, 45, 4801, 0x8C, 0x0C, 0},
        {"output 3, only bit 0 of the state", [](auto &l) { return l.ExecuteTUCommand(3, 3); }, 45, 4803, 0x8D,
         0x0D, 1},
        {"2TU channel 0 on", [](auto &l) { return l.Write2TU(0, 1); }, 46, 4848, 0x8E, 0x0E, 2},
        {"2TU channel 1 off", [](auto &l) { return l.Write2TU(1, 0); }, 46, 4849, 0x8D, 0x0D, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh device per case makes the select and execute pair the only ASDUs heard.
        CommandDevice device;
        ASSERT_TRUE(c.Command(*device.layer));
        EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{c.Type, 6, c.Address, {c.Select}},
                                                           {c.Type, 6, c.Address, {c.Execute}}}));
        const auto address = static_cast<std::uint16_t>(c.Address);
        EXPECT_EQ(device.Commands().State(address), c.State);
    }
}

TEST_F(Iec101CommandsTest, RefusedOrUnknownTelecontrolIsFalse)
{
    CommandDevice device;
    // Refusing 4801, the address of output 1, makes the select itself fail.
    device.Commands().Refuse(4801);
    // The negative confirmation of the select: no execute follows.
    EXPECT_FALSE(device.layer->ExecuteTUCommand(1, 1));
    EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{45, 6, 4801, {0x8D}}}));
    EXPECT_FALSE(device.Commands().State(4801).has_value());

    // An output the data map lacks: nothing is sent.
    device.secondary->ClearReceived();
    // Output 7 and 2TU channel 9 have no address, so the check below expects no ASDU at all.
    EXPECT_FALSE(device.layer->ExecuteTUCommand(7, 1));
    EXPECT_FALSE(device.layer->Write2TU(9, 1));
    EXPECT_TRUE(device.secondary->ReceivedAsdus().empty());

    // Every output is tried; the failed one is recorded and fails the whole.
    EXPECT_FALSE(device.layer->WriteTUOutputs({1, 1, 1}, {5, 5, 5}));
    EXPECT_EQ(device.Commands().State(4800), 1);
    EXPECT_EQ(device.Commands().State(4802), 1);
    EXPECT_FALSE(device.Commands().State(4801).has_value());
    const std::vector<std::uint32_t> errors = device.ProtocolErrors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), ErrorTuFirst + 1), errors.end());
    EXPECT_EQ(std::find(errors.begin(), errors.end(), ErrorTuFirst), errors.end());
    // With 4801 still refused, the two-output call fails on output 1, while the one-output call
    // touches only 4800 and succeeds.
    EXPECT_FALSE(device.layer->WriteTUOutputs({0, 0}, {}));
    EXPECT_TRUE(device.layer->WriteTUOutputs({0}, {}));
}

TEST_F(Iec101CommandsTest, ParametersAreWrittenSelectThenExecuteAndReadBack)
{
    CommandDevice device;
    // 60 goes out as 0x3C,0x00 low byte first; the trailing byte is 0x80 on the select and 0x00 on
    // the execute.
    ASSERT_TRUE(device.layer->SetPeriodicInterval(60));
    EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{49, 6, 2051, {0x3C, 0x00, 0x80}},
                                                       {49, 6, 2051, {0x3C, 0x00, 0x00}}}));
    device.secondary->ClearReceived();
    std::uint32_t interval = 0;
    ASSERT_TRUE(device.layer->GetPeriodicInterval(interval));
    EXPECT_EQ(interval, 60u);
    // The read is a type 102 ASDU with cause 5 and no value bytes.
    EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{102, 5, 2051, {}}}));

    struct Case
    {
        const char *Name;
        std::function<bool(zvkTProtocol101ApplicationLayer &)> Write;
        std::uint16_t Address, Word;
    };
    // An unknown speed or protocol is still written, as word 0, and the write reports success.
    const Case cases[] = {
        {"unknown speed", [](auto &l) { return l.ChangeBaudRate(14400); }, 2049, 0},
        {"speed 115200", [](auto &l) { return l.ChangeBaudRate(115200); }, 2049, 19},
        {"protocol Modbus", [](auto &l) { return l.ChangeProtocol(2); }, 2050, 2},
        {"unknown protocol", [](auto &l) { return l.ChangeProtocol(9); }, 2050, 0},
        {"address", [](auto &l) { return l.ChangeAddress(17); }, 2048, 17},
        {"2TU delay of channel 1", [](auto &l) { return l.Set2TUTimeout(1, 250); }, 2073, 250},
        {"sporadic counter ASDU type", [](auto &l) { return l.SetSporadicCounterAsduType(16); }, 2066, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(c.Write(*device.layer));
        EXPECT_EQ(device.Commands().Word(c.Address), c.Word);
    }
    std::uint32_t delay = 0;
    ASSERT_TRUE(device.layer->Get2TUTimeout(1, delay));
    EXPECT_EQ(delay, 250u);

    // Refused writes report failure; out of range values are not sent cut short.
    device.Commands().Refuse(2050);
    EXPECT_FALSE(device.layer->ChangeProtocol(3));
    device.secondary->ClearReceived();
    // Neither the 70000 interval, which does not fit two bytes and would wrap to 4464, nor the
    // channel 2 timeout reaches the device.
    EXPECT_FALSE(device.layer->SetPeriodicInterval(70000));
    EXPECT_FALSE(device.layer->Set2TUTimeout(2, 10));
    EXPECT_TRUE(device.secondary->ReceivedAsdus().empty());
    // A read the device cannot answer keeps the caller's value.
    std::uint32_t kept = 7;
    EXPECT_FALSE(device.layer->Get2TUTimeout(5, kept));
    // Object 0x0816 = 2070 answers with one value byte, where the answers in the other read test
    // carry three; Get2TUCount fails on it.
    device.secondary->SetReadAnswer(2070, {11, 1, 5, 5, 0, 0x16, 0x08, 0x02});
    EXPECT_FALSE(device.layer->Get2TUCount(kept));
    EXPECT_EQ(kept, 7u);
}

TEST_F(Iec101CommandsTest, AperturesAreTruncatedAndReadBackUnsigned)
{
    CommandDevice device;
    const auto address = device.layer->GetIoaOfType(4, kIec101SporadicApertureMap);
    // 4608 is the address both the writes and the read-backs below use.
    ASSERT_EQ(address, 4608);
    struct Case
    {
        double Value;
        Bytes Sent;
        double ReadBack;
    };
    // 12.9 is truncated to 12 (0x0C,0x00). -5 goes out as the two's complement 0xFB,0xFF and reads
    // back unsigned as 65536 - 5 = 65531.
    for (const Case &c : {Case{12.9, {0x0C, 0x00}, 12}, Case{-5, {0xFB, 0xFF}, 65531}}) {
        SCOPED_TRACE(c.Value);
        device.secondary->ClearReceived();
        ASSERT_TRUE(device.layer->WriteAperture(zvkTSporadicApperture(address, c.Value)));
        Bytes expected = c.Sent;
        expected.push_back(0); // QPM
        // A single type 111 ASDU with cause 6 is heard, with no separate select before it.
        EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{111, 6, 4608, expected}}));
        // Preset to 99 so a read that left the value untouched would not pass.
        zvkTSporadicApperture check(address, 99);
        ASSERT_TRUE(device.layer->ReadAperture(check));
        EXPECT_TRUE(check.IsEqual(zvkTSporadicApperture(address, c.ReadBack)));
    }
    // No aperture at the address: both fail and the aperture stays.
    zvkTSporadicApperture none(100, 3);
    EXPECT_FALSE(device.layer->WriteAperture(none));
    EXPECT_FALSE(device.layer->ReadAperture(none));
    EXPECT_TRUE(none.IsEqual(zvkTSporadicApperture(100, 3)));
    // 70000 exceeds the two bytes an aperture is sent in, so the write fails.
    EXPECT_FALSE(device.layer->WriteAperture(zvkTSporadicApperture(address, 70000)));
}

TEST_F(Iec101CommandsTest, CounterResetsNeedTheirConfirmation)
{
    CommandDevice device;
    ASSERT_TRUE(device.layer->ClearEnergyCounters(std::nullopt));
    ASSERT_TRUE(device.layer->ClearTSCounters(1234u));
    // Both resets go to object address 0 as type 101, with 0xC1 for the energy counters and 0xC2
    // for the TS counters; the 1234 passed to ClearTSCounters is not among the bytes heard.
    EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{101, 6, 0, {0xC1}}, {101, 6, 0, {0xC2}}}));
    EXPECT_EQ(device.Commands().CounterResets(1), 1u);
    EXPECT_EQ(device.Commands().CounterResets(2), 1u);
    // Nothing of the resets is left waiting, and the energy counters read
    // zero afterwards.
    EXPECT_EQ(device.secondary->Class2Pending(), 0u);
    // Requesting type 47 and executing the requests fills the description table with the device's
    // current energy values.
    ASSERT_TRUE(device.layer->AddDataType(47, 0));
    ASSERT_TRUE(device.layer->ExecuteRequests());
    Bytes energy;
    device.layer->GetDescriptionTable()->FindTypeAsBinary(energy, 47, 0, 0);
    EXPECT_EQ(energy, Bytes(energy.size(), 0));
    // Guards the all-zero comparison above, which an empty read would pass trivially.
    EXPECT_FALSE(energy.empty());

    // Both resets use address 0, so refusing it refuses the energy reset.
    device.Commands().Refuse(0);
    EXPECT_FALSE(device.layer->ClearEnergyCounters(std::nullopt));
}

TEST_F(Iec101CommandsTest, ClockWriteIsConfirmedAndReadBack)
{
    CommandDevice device;
    SYSTEMTIME time{};
    EXPECT_FALSE(device.layer->ReadTime(time, 0)) << "no time was confirmed yet";

    const SYSTEMTIME written{.wYear = 2026, .wMonth = 12, .wDayOfWeek = 6, .wDay = 12, .wHour = 20, .wMinute = 30,
                             .wSecond = 15, .wMilliseconds = 250};
    ASSERT_TRUE(device.layer->WriteTime(written, 0));
    Bytes cp56(kCp56Time2aSize);
    // The expected bytes come from the same encoder, so the test checks the ASDU carries exactly
    // the encoding of the written time.
    ASSERT_TRUE(SystemTimeToCp56Time2a(Cp56Time2aOut(cp56.data(), kCp56Time2aSize), written));
    EXPECT_EQ(device.HeardAsdus(), (std::vector<Heard>{{103, 6, 0, cp56}}));
    EXPECT_EQ(device.Commands().Clock(), cp56);
    ASSERT_TRUE(device.layer->ReadTime(time, 0));
    EXPECT_EQ(time.wYear, 2026);
    EXPECT_EQ(time.wMonth, 12);
    EXPECT_EQ(time.wDay, 12);
    EXPECT_EQ(time.wHour, 20);
    EXPECT_EQ(time.wMinute, 30);
    EXPECT_EQ(time.wSecond, 15);
    EXPECT_EQ(time.wMilliseconds, 250);

    // A refused write keeps the last confirmed time; a time that cannot be
    // encoded is not sent.
    device.Commands().Refuse(0);
    EXPECT_FALSE(device.layer->WriteTime(SYSTEMTIME{.wYear = 2027, .wMonth = 1, .wDay = 1}, 0));
    device.secondary->ClearReceived();
    EXPECT_FALSE(device.layer->WriteTime(SYSTEMTIME{.wYear = 1999, .wMonth = 1, .wDay = 1}, 0));
    EXPECT_TRUE(device.secondary->ReceivedAsdus().empty());
    // Neither the refused 2027 write nor the unencodable 1999 one replaced the confirmed time.
    ASSERT_TRUE(device.layer->ReadTime(time, 0));
    EXPECT_EQ(time.wYear, 2026);
}

namespace {

// Linear search over the codes ProtocolErrors collected.
bool Recorded(const std::vector<std::uint32_t> &errors, std::uint32_t id)
{
    return std::find(errors.begin(), errors.end(), id) != errors.end();
}

} // namespace

// A device that confirms one command late hands the next command the
// confirmation of the one before. Each first command fails for want of its
// confirmation; the second is refused by the device and must not pass for
// done on the confirmation of the first.
TEST_F(Iec101CommandsTest, ConfirmationOfAnotherCommandIsNotTaken)
{
    const std::uint16_t aperture = 4608;
    struct Case
    {
        const char *Name;
        std::function<void(devsim::Iec101CommandService &)> Refuse;
        std::function<bool(zvkTProtocol101ApplicationLayer &)> First, Second;
        // Checks that the refused second command left the service as it was: no state for 4802 or
        // 4849, word 2052 still 60 rather than 7, aperture word still 0 rather than 4, no TS reset
        // counted.
        std::function<bool(devsim::Iec101CommandService &)> Unchanged;
    };
    const Case cases[] = {
        {"TU2 off after TU1 on, its execute refused", [](auto &s) { s.RefuseExecute(4802); },
         [](auto &l) { return l.ExecuteTUCommand(1, 1); }, [](auto &l) { return l.ExecuteTUCommand(2, 0); },
         [](auto &s) { return !s.State(4802).has_value(); }},
        {"2TU channel 1 after channel 0", [](auto &s) { s.RefuseExecute(4849); },
         [](auto &l) { return l.Write2TU(0, 1); }, [](auto &l) { return l.Write2TU(1, 1); },
         [](auto &s) { return !s.State(4849).has_value(); }},
        {"parameter 2052 after 2051", [](auto &s) { s.RefuseExecute(2052); },
         [](auto &l) { return l.SetPeriodicInterval(5); }, [](auto &l) { return l.SetSporadicEnergyTime(7); },
         [](auto &s) { return s.Word(2052) == 60; }},
        {"aperture after another aperture", [](auto &s) { s.Refuse(aperture + 1); },
         [](auto &l) { return l.WriteAperture(zvkTSporadicApperture(aperture, 3)); },
         [](auto &l) { return l.WriteAperture(zvkTSporadicApperture(aperture + 1, 4)); },
         [](auto &s) { return s.Word(aperture + 1) == 0; }},
        {"TS counter reset after the energy reset", [](auto &s) { s.Refuse(0); },
         [](auto &l) { return l.ClearEnergyCounters(std::nullopt); },
         [](auto &l) { return l.ClearTSCounters(std::nullopt); }, [](auto &s) { return s.CounterResets(2) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CommandDevice device;
        // Set before any command, so the first command already waits in vain for its own
        // confirmation.
        device.secondary->SetLateConfirmations(true);
        EXPECT_FALSE(c.First(*device.layer)) << "its confirmation has not come yet";
        // The refusal is set only after the first command, so it touches just the second.
        c.Refuse(device.Commands());
        EXPECT_FALSE(c.Second(*device.layer));
        EXPECT_TRUE(c.Unchanged(device.Commands()));
        // Expected in every case, including the counter resets where both commands use object
        // address 0.
        EXPECT_TRUE(Recorded(device.ProtocolErrors(), ErrorReplyAddress));
    }
}

// A parameter read answered with another object's value fails: the value
// would otherwise be shown as the one asked for.
TEST_F(Iec101CommandsTest, ReadAnsweredForAnotherObjectFails)
{
    for (const std::uint16_t address : {2052, 2070, 2112}) {
        SCOPED_TRACE(address);
        CommandDevice device;
        // The answer carries object 0x0803 = 2051, which is none of the three addresses asked for.
        device.secondary->SetReadAnswer(address, {11, 1, 5, 5, 0, 0x03, 0x08, 0x0A, 0x00, 0});
        Bytes value;
        EXPECT_FALSE(device.layer->ReadParameter(address, value));
        EXPECT_TRUE(value.empty());
        EXPECT_TRUE(Recorded(device.ProtocolErrors(), ErrorReplyAddress));
        // The device's own answer to another common address is not taken either.
        device.secondary->SetReadAnswer(address, {11, 1, 5, 6, 0, static_cast<std::uint8_t>(address & 0xFF),
                                                  static_cast<std::uint8_t>(address >> 8), 0x0A, 0x00, 0});
        EXPECT_FALSE(device.layer->ReadParameter(address, value));
    }
}

// Every refusal leaves its reason in the port's errors.
TEST_F(Iec101CommandsTest, RefusalsRecordTheirReason)
{
    struct Case
    {
        const char *Name;
        Bytes Confirmation; // empty: the device's own negative confirmation
        std::uint32_t Error;
    };
    // A 45 ASDU with 0 objects and no address, one claiming 3 objects while holding one, and one
    // of only 3 bytes: each is a size mismatch.
    const Case cases[] = {
        {"negative confirmation", {}, ErrorSendNack},
        {"empty ASDU", {45, 0, 7, 5, 0}, ErrorDataSizeMismatch},
        {"more objects than the frame holds", {45, 3, 7, 5, 0, 0xC1, 0x12, 0x8D}, ErrorDataSizeMismatch},
        {"header only", {45, 1, 7}, ErrorDataSizeMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        CommandDevice device;
        if (c.Confirmation.empty())
            device.Commands().Refuse(4801);
        else
            device.secondary->SetAsduHandler([&c](const Bytes &, devsim::Iec101Secondary &secondary) {
                secondary.PushClass2(c.Confirmation);
            });
        EXPECT_FALSE(device.layer->ExecuteTUCommand(1, 1));
        EXPECT_TRUE(Recorded(device.ProtocolErrors(), c.Error));
    }
    // A read of an object the device does not know (cause 47).
    CommandDevice device;
    Bytes value;
    // 3000 is not a parameter the device knows, and the refusal is recorded as ErrorSendNack.
    EXPECT_FALSE(device.layer->ReadParameter(3000, value));
    EXPECT_TRUE(Recorded(device.ProtocolErrors(), ErrorSendNack));
}

// What a command switched is what the device then reports.
TEST_F(Iec101CommandsTest, ExecutedOutputsShowInTheReportedTelecontrolStates)
{
    CommandDevice device;
    zvkTDescriptionTable *table = device.layer->GetDescriptionTable();
    // Queues types 5000 and 5001, runs the requests, then reads both back from the description
    // table. Calling it before and after compares what the device reports.
    const auto states = [&] {
        std::vector<Bytes> values;
        for (std::int32_t type : {5000, 5001}) {
            EXPECT_TRUE(device.layer->AddDataType(type, 0));
        }
        EXPECT_TRUE(device.layer->ExecuteRequests());
        for (std::int32_t type : {5000, 5001}) {
            Bytes value;
            table->FindTypeAsBinary(value, type, 0, 0);
            values.push_back(value);
        }
        return values;
    };
    const std::vector<Bytes> before = states();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_FALSE(before[0].empty());
    // Flipping bit 0 of the reported state makes each command a real change whatever the device
    // started with.
    ASSERT_TRUE(device.layer->ExecuteTUCommand(0, before[0][0] ^ 1));
    ASSERT_TRUE(device.layer->ExecuteTUCommand(1, before[1][0] ^ 1));
    const std::vector<Bytes> after = states();
    // Each type reads back as exactly one byte, its earlier byte with bit 0 flipped.
    EXPECT_EQ(after[0], Bytes{static_cast<std::uint8_t>(before[0][0] ^ 1)});
    EXPECT_EQ(after[1], Bytes{static_cast<std::uint8_t>(before[1][0] ^ 1)});
}
