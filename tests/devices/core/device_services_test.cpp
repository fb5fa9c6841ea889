// The device services of the Modbus layers against the simulator, over a
// pseudo-terminal (RTU) and loopback TCP: register exchanges, parameters
// with their access modes, passwords, clears, seasons, settings blocks.

#include "common/baud_rates.h"
#include "common/settings_store.h"
#include "common/time_routines.h"
#include "devices/core/device.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devices/kx/kx_device_info.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devices/values/settings_blocks.h"
#include "devices/services_bench.h"
#include "devices/test_layouts.h"
#include "devices/values/time_season.h"
#include "devsim/personalities.h"
#include "devsim/tcp_server.h"
#include "support/child_process.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds a function-6 request PDU, with the register and the value each sent high byte first; for
// example, WriteSingle(0x8010, 2) gives {6, 0x80, 0x10, 0, 2}.
Bytes WriteSingle(std::uint16_t reg, std::uint16_t value)
{
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// Reads bytes 1 and 2 of a request PDU high byte first: the start register of a read or of a
// function-16 write.
std::uint16_t StartOf(const Bytes &pdu) { return static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]); }
// Bytes 3 and 4 of the same PDUs: the number of registers or coils asked for.
std::uint16_t QuantityOf(const Bytes &pdu) { return static_cast<std::uint16_t>(pdu[3] << 8 | pdu[4]); }

// Reads the simulator's register memory directly rather than over the link, so the result shows
// what the writes left behind without going through the layer.
std::vector<std::uint16_t> Registers(devsim::SimulatedDevice &device, std::uint16_t first, std::size_t count)
{
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(device.Register(static_cast<std::uint16_t>(first + i)));
    return values;
}

// A settings-format-2 layer with 16 setpoints, 8 outputs and 8 TS inputs,
// without a description that would have to list them.
class FormatTwoLayer : public zvkTModbusApplicationLayer
{
public:
    std::int32_t GetSettingFormat() const override { return 2; }
    std::int32_t GetSettingCount() const override { return 16; }
    std::int32_t GetTUCount() override { return 8; }
    std::int32_t GetTSCount() override { return 8; }
    // A write of the settings block without a password fails on this layer, as the setpoint test
    // shows.
    bool SettingsNeedPassword() const override { return true; }
};

// The parameter picks the link for each Bench: false runs Modbus RTU over the pseudo-terminal,
// true runs Modbus TCP over loopback.
class ServicesTest : public TempSettingsTest, public ::testing::WithParamInterface<bool>
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P(RtuAndTcp, ServicesTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tcp" : "Rtu"; });

TEST_P(ServicesTest, BlocksGoInChunksAndCoilsBeyondTwoBytesAreRead)
{
    Bench bench(GetParam());
    std::vector<std::uint16_t> values(250);
    Bytes bytes;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each value is packed low byte first, which is the byte order WriteMultipleRegisters
        // takes; the register check below confirms this.
        values[i] = static_cast<std::uint16_t>(0x5000 + i * 3);
        bytes.push_back(static_cast<std::uint8_t>(values[i]));
        bytes.push_back(static_cast<std::uint8_t>(values[i] >> 8));
    }
    // With at most 120 registers a request, 250 registers become 120 + 120 + 10, starting at
    // 0x0300, 0x0378 (0x0300 + 120) and 0x03F0 (0x0378 + 120).
    ASSERT_TRUE(bench.layer().WriteMultipleRegisters(0x0300, 250, bytes.data(), true, 120));
    const auto writes = bench.Take();
    ASSERT_EQ(writes.size(), 3u);
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> chunks = {{0x0300, 120}, {0x0378, 120}, {0x03F0, 10}};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(writes[i][0], 16);
        EXPECT_EQ(StartOf(writes[i]), chunks[i].first);
        EXPECT_EQ(QuantityOf(writes[i]), chunks[i].second);
    }
    EXPECT_EQ(Registers(bench.device(), 0x0300, 250), values);

    Bytes back(500);
    // With a limit of 125 the same 250 registers come back in two reads of 125.
    ASSERT_TRUE(bench.layer().ReadInputRegisters(0x0300, 250, back, true, 125));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(bench.Take().size(), 2u);

    // 40 coils: five data bytes, more than any fixed two-byte reply.
    for (std::uint16_t c = 0; c < 40; ++c)
        bench.device().SetCoil(static_cast<std::uint16_t>(0x20 + c), c % 3 == 0 || c == 39);
    // 40 coils fill five bytes, and coil c lands in bit c % 8 of byte c / 8. The 0xEE fill makes
    // any byte left unwritten show up as a mismatch.
    Bytes coils(5, 0xEE);
    ASSERT_TRUE(bench.layer().ReadCoils(0x20, coils, 40)) << bench.layer().GetProtocol()->LastErrorCode();
    for (std::uint16_t c = 0; c < 40; ++c)
        EXPECT_EQ((coils[c / 8] >> (c % 8)) & 1, (c % 3 == 0 || c == 39) ? 1 : 0) << "coil " << c;
    bench.Take();
    EXPECT_FALSE(bench.layer().ReadCoils(0x20, coils, 64));
    EXPECT_TRUE(bench.Take().empty()) << "64 coils are refused before sending";

    ASSERT_TRUE(bench.layer().WriteSingleCoil(0x10, 1));
    EXPECT_TRUE(bench.device().Coil(0x10));
    // A value of 2 leaves the coil off; only 1 turned it on.
    ASSERT_TRUE(bench.layer().WriteSingleCoil(0x10, 2));
    EXPECT_FALSE(bench.device().Coil(0x10));
    bench.device().SetRegister(0x44, 0x1234);
    std::int16_t one = 0;
    ASSERT_TRUE(bench.layer().ReadInputRegister(0x44, one));
    EXPECT_EQ(one, 0x1234);
    EXPECT_EQ(bench.layer().Diagnostics(2, 0), 2);
}

TEST_P(ServicesTest, ParametersAreWrittenAfterTheirAccessMode)
{
    // Each case names a service call, the access mode that must be written to 0x8010 first, and
    // the registers the simulator must hold afterwards.
    struct Case
    {
        const char *name;
        std::function<bool(zvkTModbusApplicationLayer &)> run;
        std::uint16_t mode;
        std::uint16_t reg;
        std::vector<std::uint16_t> values;
    };
    const std::vector<Case> cases = {
        {"IP address", [](auto &l) { return l.WriteIPAddress("192.168.1.20"); }, 0, 0x8014, {0x0114, 0xC0A8}},
        {"net mask", [](auto &l) { return l.WriteNetMask("255.255.255.0"); }, 0, 0x8016, {0xFF00, 0xFFFF}},
        {"speed 57600", [](auto &l) { return l.ChangeBaudRate(57600); }, 1, 0x8012, {18}},
        {"speed 14400 has no code", [](auto &l) { return l.ChangeBaudRate(14400); }, 1, 0x8012, {0}},
        {"parity", [](auto &l) { return l.ChangeParity(2); }, 1, 0x8014, {2}},
        {"protocol", [](auto &l) { return l.ChangeProtocol(3); }, 4, 0x8013, {3}},
    };
    for (const Case &c : cases) {
        Bench bench(GetParam());
        ASSERT_TRUE(c.run(bench.layer())) << c.name;
        const auto pdus = bench.Take();
        // At least the mode write and then the parameter write itself.
        ASSERT_GE(pdus.size(), 2u) << c.name;
        EXPECT_EQ(pdus[0], WriteSingle(0x8010, c.mode)) << c.name;
        EXPECT_EQ(Registers(bench.device(), c.reg, c.values.size()), c.values) << c.name;
    }

    Bench bench(GetParam());
    ASSERT_TRUE(bench.layer().WriteIPAddress("192.168.1.20"));
    std::string text;
    ASSERT_TRUE(bench.layer().ReadIPAddress(text));
    EXPECT_EQ(text, "192.168.1.20");
    bench.Take();
    // An address with only three octets fails in the layer, before anything reaches the link.
    EXPECT_FALSE(bench.layer().WriteIPAddress("192.168.1"));
    EXPECT_TRUE(bench.Take().empty()) << "a bad address text is refused before sending";

    // 256 entries 513, 515, 517 and so on, so a shifted or reversed table cannot match; they land
    // from register 256 onwards.
    std::vector<std::uint16_t> table(256);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint16_t>(513 + 2 * i);
    ASSERT_TRUE(bench.layer().WriteRelocationTable(table));
    EXPECT_EQ(Registers(bench.device(), 256, 256), table);
    std::vector<std::uint16_t> back;
    ASSERT_TRUE(bench.layer().ReadRelocationTable(back));
    EXPECT_EQ(back, table);

    ASSERT_TRUE(bench.layer().WriteTUOutputs({1, 0, 1}, {5, 0, 10}));
    EXPECT_EQ(Registers(bench.device(), 0x7FE0, 5), (std::vector<std::uint16_t>{5, 57, 5, 0, 10}));

    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 3;
    time.wDay = 14;
    time.wHour = 15;
    time.wMinute = 9;
    time.wSecond = 26;
    ASSERT_TRUE(bench.layer().WriteTime(time, 0));
    // Each of the four clock registers holds two CP56Time2a bytes, low byte first, starting at
    // 0x8020. A byte index past the end of the array counts as 0.
    std::array<std::uint8_t, kCp56Time2aSize> cp56{};
    SystemTimeToCp56Time2a(cp56, time);
    const auto clock = Registers(bench.device(), 0x8020, 4);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t high = 2 * k + 1 < cp56.size() ? cp56[2 * k + 1] : 0;
        EXPECT_EQ(clock[k], cp56[2 * k] | high << 8) << "clock register " << k;
    }
    bench.Take();
    ASSERT_TRUE(bench.layer().SynchronizeTime());
    ASSERT_TRUE(bench.layer().FixData(15));
    // Both commands are single writes of 15 with no access-mode write before them: synchronisation
    // to 0x801F and the data freeze to 0x8000.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteSingle(0x801F, 15), WriteSingle(0x8000, 15)}));
}

// The clock is read as the device time of the current values (type 92),
// which the meter keeps in the same register layout as the clock write.
TEST(DeviceServices, ReadTimeGivesTheDeviceTimeOfTheCurrentValues)
{
    TempSettings temp;
    // The meter model with code 5 and firmware 30; its description table provides where type 92
    // sits.
    const std::optional<devsim::Personality> personality = devsim::FindPersonality(5, 30);
    ASSERT_TRUE(personality);
    SimulatedComPort com1{1, {devsim::ConfigOf(*personality, 1, 115200)}};
    devsim::ApplyPersonality(com1.Device(), *personality);
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTDevice device;
    device.SetDeviceCode(personality->DeviceCode);
    device.SetVersion(personality->Firmware);
    device.SetAddress(1);
    device.SetBaudRate(115200);
    ASSERT_TRUE(device.CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS));
    ASSERT_TRUE(device.InitApplicationLayer());
    zvkTApplicationLayer &layer = *device.GetApplicationLayer();
    // The offset is in bits within the input-register structure. It must fall on a register
    // boundary, so dividing by 16 gives the register to load.
    const std::uint64_t bit =
        layer.GetDescriptionTable()->GetStructTypeBitOffset(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0, 92, 0, 0);
    ASSERT_NE(bit, kNoBitOffset);
    ASSERT_EQ(bit % 16, 0u);
    const auto timeRegister = static_cast<std::uint16_t>(bit / 16);

    struct Case
    {
        const char *name;
        SYSTEMTIME time;
    };
    const Case cases[] = {
        {"an afternoon in March", {.wYear = 2026, .wMonth = 3, .wDayOfWeek = 6, .wDay = 14, .wHour = 15,
                                   .wMinute = 9, .wSecond = 26, .wMilliseconds = 535}},
        {"the last moment of a leap year", {.wYear = 2028, .wMonth = 12, .wDayOfWeek = 7, .wDay = 31, .wHour = 23,
                                            .wMinute = 59, .wSecond = 59, .wMilliseconds = 999}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than a CP56Time2a, so the fourth word can read index 7 without going out
        // of bounds, and that byte stays 0.
        std::array<std::uint8_t, kCp56Time2aSize + 1> cp56{};
        ASSERT_TRUE(SystemTimeToCp56Time2a(Cp56Time2aOut(cp56.data(), kCp56Time2aSize), c.time));
        std::vector<std::uint16_t> words;
        for (std::size_t k = 0; k < 4; ++k)
            words.push_back(static_cast<std::uint16_t>(cp56[2 * k] | cp56[2 * k + 1] << 8));
        com1.Device().SetRegisters(timeRegister, words);
        SYSTEMTIME read{};
        ASSERT_TRUE(layer.ReadTime(read, layer.GetTimeLayout()));
        EXPECT_EQ(read.wYear, c.time.wYear);
        EXPECT_EQ(read.wMonth, c.time.wMonth);
        EXPECT_EQ(read.wDay, c.time.wDay);
        EXPECT_EQ(read.wHour, c.time.wHour);
        EXPECT_EQ(read.wMinute, c.time.wMinute);
        EXPECT_EQ(read.wSecond, c.time.wSecond);
        EXPECT_EQ(read.wMilliseconds, c.time.wMilliseconds);
    }

    // A device that does not answer gives no time, and the one held stays.
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    // Preset to 1999 so the check can show that a failed read leaves the caller's time as it was.
    SYSTEMTIME kept{.wYear = 1999};
    EXPECT_FALSE(layer.ReadTime(kept, layer.GetTimeLayout()));
    EXPECT_EQ(kept.wYear, 1999);
}

TEST(DeviceServices, AddressAndSpeedTakeEffectAfterTheReply)
{
    TempSettings settings;
    Bench bench(false);
    // The simulator takes the new address after it has replied, but the layer still polls the old
    // one. It has to be pointed at 7 before the next exchange, whereas ChangeBaudRate also updates
    // the layer's own speed, as GetBaudRate shows.
    ASSERT_TRUE(bench.layer().ChangeAddress(7));
    EXPECT_EQ(bench.device().Address(), 7);
    bench.layer().SetAddress(7);
    ASSERT_TRUE(bench.layer().ChangeBaudRate(57600));
    EXPECT_EQ(bench.device().Baud(), 57600u);
    EXPECT_EQ(bench.layer().GetBaudRate(), 57600);
    EXPECT_TRUE(bench.layer().FixData(15)) << "the layer follows the device to its new address and speed";
}

TEST_P(ServicesTest, AWriteWithoutItsAccessModeIsRefusedAndChangesNothing)
{
    struct Case
    {
        const char *name;
        std::optional<std::uint16_t> mode; // written first, when any
        std::uint16_t reg;
        std::uint16_t value;
    };
    // Modes as used across these tests: 0 address, 1 line, 2 settings, 3 password, 4 protocol, 5
    // clear. Each case writes a register under a missing or different mode.
    const std::vector<Case> cases = {
        {"address without a mode", std::nullopt, 0x8011, 9},
        {"address after the line mode", 1, 0x8011, 9},
        {"speed after the address mode", 0, 0x8012, 18},
        {"protocol after the clear mode", 5, 0x8013, 3},
        {"settings block after the line mode", 1, 0x1000, 0x4444},
        {"clear after the settings mode", 2, 0x8025, 0xFFFF},
    };
    for (const Case &c : cases) {
        Bench bench(GetParam());
        const std::uint16_t before = bench.device().Register(c.reg);
        if (c.mode) {
            ASSERT_TRUE(bench.layer().SetAccessMode(*c.mode)) << c.name;
        }
        EXPECT_FALSE(bench.layer().WriteSingleRegister(c.reg, c.value)) << c.name;
        // A device exception is reported as 4000 plus its exception code.
        EXPECT_EQ(bench.layer().GetProtocol()->LastErrorCode(), 4000u + devsim::kRefusedException) << c.name;
        EXPECT_EQ(bench.device().Register(c.reg), before) << c.name;
        EXPECT_EQ(bench.device().ClearCount(), 0u) << c.name;
    }
}

TEST_P(ServicesTest, PasswordsAreSentOnlyWhenGivenAndAWrongOneChangesNothing)
{
    Bench bench(GetParam());
    // A wrong old password stops the change before the new one is sent.
    EXPECT_FALSE(bench.layer().ChangeSettingsPassword(kSimPassword + 1, 777));
    auto pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(pdus[0], WriteSingle(0x8010, 3));
    EXPECT_EQ(bench.device().SettingsPassword(), kSimPassword);

    ASSERT_TRUE(bench.layer().ChangeCounterPassword(kSimPassword, 0x00ABCDEF));
    EXPECT_EQ(bench.device().CounterPassword(), 0x00ABCDEFu);
    pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 3u);
    // The third PDU writes the new password to 0x7FD2 as two registers: 0xCDEF first, then 0x00AB.
    EXPECT_EQ(pdus[2], (Bytes{16, 0x7F, 0xD2, 0, 2, 4, 0xCD, 0xEF, 0x00, 0xAB})) << "low word first";

    // A clear without a password sends none.
    ASSERT_TRUE(bench.layer().ClearTSCounters(std::nullopt));
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteSingle(0x8010, 5), WriteSingle(0x8025, 0xFFFF)}));
    EXPECT_EQ(bench.device().ClearCount(), 1u);

    bench.device().SetClearNeedsPassword(true);
    EXPECT_FALSE(bench.layer().ClearEnergyCounters(std::nullopt));
    // kSimPassword is no longer the counter password, because the change above set it to
    // 0x00ABCDEF.
    EXPECT_FALSE(bench.layer().ClearEnergyCounters(kSimPassword)) << "the counter password was changed";
    ASSERT_TRUE(bench.layer().ClearEnergyCounters(0x00ABCDEFu));
    EXPECT_EQ(bench.device().ClearCount(), 2u);

    bench.Take();
    ASSERT_TRUE(bench.layer().ClearTULatch());
    ASSERT_TRUE(bench.layer().ClearStateRegister());
    // Both are single writes of 15 with no mode before them: 0x8002 for the output latch and
    // 0x8001 for the state register.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteSingle(0x8002, 15), WriteSingle(0x8001, 15)}));
}

TEST_P(ServicesTest, SeasonsGoAsThreeRegistersAndComeBack)
{
    Bench bench(GetParam());
    zvkTTimeSeason season;
    // The six values are packed as bytes 03 05 02 0A 05 03, low byte first in each register, which
    // gives 0x0503, 0x0A02 and 0x0305. They are written at 0x8027 and, as the mbpoll test shows,
    // read back from input registers at 0x024D.
    season.SetRules(3, 5, 2, 10, 5, 3);
    ASSERT_TRUE(bench.layer().WriteSeasons(season));
    EXPECT_EQ(Registers(bench.device(), 0x8027, 3), (std::vector<std::uint16_t>{0x0503, 0x0A02, 0x0305}));
    zvkTTimeSeason back;
    ASSERT_TRUE(bench.layer().ReadSeasons(back));
    EXPECT_EQ(back, season);

    ASSERT_TRUE(bench.layer().DisableSeasons());
    EXPECT_EQ(Registers(bench.device(), 0x024D, 3), (std::vector<std::uint16_t>{0, 0, 0}));
    ASSERT_TRUE(bench.layer().ReadSeasons(back));
    EXPECT_EQ(back, zvkTTimeSeason{});
}

TEST(TimeSeason, RuleTexts)
{
    struct Case
    {
        std::uint32_t month, week, hour;
        const char *text;
    };
    // Week 5 gives the last-Sunday text and week 1 the first. A month or an hour of 0 gives the
    // text for a forbidden change, and an out-of-range month (13) or week (6) shows as "Bad" in
    // its place.
    const std::vector<Case> cases = {
        {3, 5, 2, "Март,  последнее воскресенье в 2:00"},
        {10, 1, 3, "Октябрь,  первое воскресенье в 3:00"},
        {0, 0, 0, "Переход запрещен."},
        {3, 5, 0, "Переход запрещен."},
        {13, 1, 3, "Bad,  первое воскресенье в 3:00"},
        {4, 6, 1, "Апрель,  Bad воскресенье в 1:00"},
    };
    for (const Case &c : cases) {
        zvkTTimeSeason season;
        season.SetRules(c.month, c.week, c.hour, c.month, c.week, c.hour);
        std::string summer;
        std::string winter;
        season.GetSummerText(summer);
        season.GetWinterText(winter);
        EXPECT_EQ(summer, c.text);
        EXPECT_EQ(winter, c.text);
    }
}

TEST(TimeSeason, RulesOfTheComputersTimeZone)
{
    // TZ is saved here and restored at the end, so the zones set below do not leak into later
    // tests.
    const char *old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case
    {
        const char *zone;
        zvkTTimeSeason expected;
    };
    zvkTTimeSeason central;
    central.SetRules(3, 5, 2, 10, 5, 3);
    zvkTTimeSeason eastern; // second Sunday of March, first of November, 2:00
    eastern.SetRules(3, 2, 2, 11, 1, 2);
    const std::vector<Case> cases = {
        {"Europe/Berlin", central},
        {"Europe/Moscow", zvkTTimeSeason{}},
        {"America/New_York", eastern},
        {"UTC", zvkTTimeSeason{}},
    };
    for (const Case &c : cases) {
        setenv("TZ", c.zone, 1);
        zvkTTimeSeason season;
        // Preset to 1s, so a zone without daylight saving must actively overwrite the rules with
        // zeros to match an empty season.
        season.SetRules(1, 1, 1, 1, 1, 1);
        season.LoadFromWindows();
        EXPECT_EQ(season, c.expected) << c.zone << ": " << season.SummerMonth << "/" << season.SummerWeek << "/"
                                      << season.SummerHour << " " << season.WinterMonth << "/" << season.WinterWeek
                                      << "/" << season.WinterHour;
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(SettingsBlocks, PackCases)
{
    std::vector<TSetting> settings(16);
    std::vector<TTU> tus(8);
    tus[0].OrMask = 1u << 0 | 1u << 5 | 1u << 10;
    settings[10].Delay = 300;
    SettingsFormat1Block block{};
    // The delay of 300 is 0x012C, and only its low byte 0x2C (44) fits the format-1 block. The
    // output mask comes back exactly as packed, and the delay comes back as 44.
    PackSettingsFormat1(settings, tus, block);
    EXPECT_EQ(block[18] | block[19] << 8, 0x8401);
    EXPECT_EQ(block[44 + 5], 44) << "delay 300 keeps its low byte";
    std::vector<TSetting> back(16);
    std::vector<TTU> tusBack(8);
    tusBack[0].OrMask = 0xFFFF;
    UnpackSettingsFormat1(back, tusBack, block);
    EXPECT_EQ(tusBack[0].OrMask, tus[0].OrMask);
    EXPECT_EQ(back[10].Delay, 44);

    struct TypeCase
    {
        std::uint8_t type;
        std::uint8_t deviceType;
        std::uint16_t deviceValue;
        std::uint8_t typeBack;
    };
    // With 8 TS inputs: types 15 to 23 travel as TS inputs.
    for (const TypeCase &c : std::vector<TypeCase>{{17, 0x80, 2, 17}, {15, 0x80, 0, 15}, {24, 24, 99, 24}, {9, 9, 99, 9}}) {
        // With 8 TS inputs, types 15 to 23 travel as type 0x80, with the TS index (type minus 15)
        // in bytes 2 and 3, low byte first: 17 gives 2 and 15 gives 0. Types 24 and 9 travel
        // unchanged, and their value of 99 is kept.
        std::uint8_t item[8] = {c.type, 1, 99, 0, 0, 0, 0, 0};
        SettingItemTypeToDevice(item, 8);
        EXPECT_EQ(item[0], c.deviceType) << int(c.type);
        EXPECT_EQ(item[2] | item[3] << 8, c.deviceValue) << int(c.type);
        SettingItemTypeFromDevice(item);
        EXPECT_EQ(item[0], c.typeBack) << int(c.type);
    }
}

TEST_P(ServicesTest, SettingsBlockOfSixteenSetpointsAndEightOutputs)
{
    Bench bench(GetParam(), std::make_unique<FormatTwoLayer>());
    std::vector<TSetting> settings(16);
    std::vector<TTU> tus(8);
    // Every third setpoint is type 17, a TS-input setpoint; the others take types i % 15. All
    // fields differ per item, so the round trip checks every position.
    for (std::uint8_t i = 0; i < 16; ++i)
        settings[i] = {i, static_cast<std::uint8_t>(i % 3 == 0 ? 17 : i % 15), 1, static_cast<std::uint16_t>(100 + i),
                       static_cast<std::uint16_t>(300 + i), static_cast<std::uint16_t>(i)};
    for (std::uint8_t j = 0; j < 8; ++j)
        tus[j] = {j, static_cast<std::uint16_t>(j), static_cast<std::uint16_t>(2 * j), static_cast<std::uint16_t>(1u << j),
                  static_cast<std::uint16_t>(10 * j)};
    for (auto &s : settings)
        if (s.Type == 17)
            s.Value = 0; // a TS-input setpoint carries no value

    // The refused write must not reach the block, so register 0x1000 still holds its initial 0.
    EXPECT_FALSE(bench.layer().WriteSettings(settings, tus, std::nullopt)) << "this device wants its password";
    EXPECT_EQ(bench.device().Register(0x1000), 0);
    bench.Take();
    // Three PDUs: mode 2, the password at 0x7FD0, then the whole block as 96 registers from
    // 0x1000.
    ASSERT_TRUE(bench.layer().WriteSettings(settings, tus, kSimPassword));
    const auto pdus = bench.Take();
    ASSERT_EQ(pdus.size(), 3u);
    EXPECT_EQ(pdus[0], WriteSingle(0x8010, 2));
    EXPECT_EQ(StartOf(pdus[1]), 0x7FD0);
    EXPECT_EQ(StartOf(pdus[2]), 0x1000);
    EXPECT_EQ(QuantityOf(pdus[2]), 96);
    EXPECT_EQ(bench.device().Register(0x1000), 0x0180) << "type 17 travels as 0x80 with action 1";
    EXPECT_EQ(bench.device().Register(0x1001), 2) << "the TS index in the value";

    std::vector<TSetting> back(16);
    std::vector<TTU> tusBack(8);
    // The numbers are preset to match the written items so that the whole-struct comparison below
    // can hold.
    for (std::uint8_t i = 0; i < 16; ++i)
        back[i].Number = i;
    for (std::uint8_t j = 0; j < 8; ++j)
        tusBack[j].Number = j;
    ASSERT_TRUE(bench.layer().ReadSettings(back, tusBack));
    EXPECT_EQ(back, settings);
    EXPECT_EQ(tusBack, tus);
}

TEST(SettingsBlocks, LayersWithoutABlockSendNothing)
{
    TempSettings temp;
    // This model's layer reports success for both calls but sends no PDU at all.
    Bench bench(false, std::make_unique<zvkTModbusApplicationLayerDevice4109>());
    std::vector<TSetting> settings(16);
    std::vector<TTU> tus(8);
    EXPECT_TRUE(bench.layer().ReadSettings(settings, tus));
    EXPECT_TRUE(bench.layer().WriteSettings(settings, tus, kSimPassword));
    EXPECT_TRUE(bench.Take().empty());
}

TEST(SetpointValues, Conversions)
{
    struct Case
    {
        std::int32_t code;
        std::int32_t type;
        double value;
        bool ok;
        double valueAfter;
        double raw;
    };
    // Type 1 on code 6 clamps 70 to 65.535 (raw 65535) and fails. Type 3 scales by 10, so 230.0
    // gives 2300, while -1 is clamped to 0 and fails. Type 9 gives raw 49152 for 50.0 on code 5
    // but 50000 on code 33, and 0.0 fails. Type 10 clamps to raw 65535, which is 2457600 / 65535
    // (about 37.5). For types 0 and 15 the call fails and leaves both the value and the caller's
    // raw of 7 alone.
    const std::vector<Case> cases = {
        {6, 1, 70.0, false, 65.535, 65535},  {6, 3, -1.0, false, 0.0, 0},        {6, 3, 230.0, true, 230.0, 2300},
        {5, 9, 50.0, true, 50.0, 49152},     {33, 9, 50.0, true, 50.0, 50000},   {5, 10, 10.0, false, 2457600.0 / 65535, 65535},
        {5, 9, 0.0, false, 0.0, 7},          {6, 0, 5.0, false, 5.0, 7},         {6, 15, 5.0, false, 5.0, 7},
    };
    for (const Case &c : cases) {
        zvkTModbusApplicationLayer layer;
        layer.SetDeviceCode(c.code);
        double value = c.value;
        double raw = 7; // preset by the caller
        EXPECT_EQ(layer.SettingValueToRaw(c.type, value, raw), c.ok) << c.code << "/" << c.type << "/" << c.value;
        EXPECT_NEAR(value, c.valueAfter, 1e-9) << c.code << "/" << c.type << "/" << c.value;
        EXPECT_NEAR(raw, c.raw, 1e-9) << c.code << "/" << c.type << "/" << c.value;
    }
    zvkTModbusApplicationLayer layer;
    layer.SetDeviceCode(5);
    // Raw 0 still converts back to 0.0, even though writing a value of 0.0 for type 9 fails above.
    EXPECT_DOUBLE_EQ(layer.SettingRawToValue(9, 49152), 50.0);
    EXPECT_DOUBLE_EQ(layer.SettingRawToValue(9, 0), 0.0);
    EXPECT_DOUBLE_EQ(layer.SettingRawToValue(3, 2300), 230.0);
}

TEST(SetpointValues, FrequencyOfCode33ReadsBackAsWritten)
{
    TempSettings temp;
    Bench bench(false, std::make_unique<FormatTwoLayer>());
    bench.layer().SetDeviceCode(33);
    // 49.9 on code 33 goes through a full settings-block write and read and must convert back to
    // within 1e-9.
    double value = 49.9;
    double raw = 0;
    ASSERT_TRUE(bench.layer().SettingValueToRaw(9, value, raw));
    std::vector<TSetting> settings(16);
    std::vector<TTU> tus(8);
    settings[0].Type = 9;
    settings[0].Value = static_cast<std::uint16_t>(raw);
    ASSERT_TRUE(bench.layer().WriteSettings(settings, tus, kSimPassword));
    std::vector<TSetting> back(16);
    std::vector<TTU> tusBack(8);
    ASSERT_TRUE(bench.layer().ReadSettings(back, tusBack));
    EXPECT_NEAR(bench.layer().SettingRawToValue(9, back[0].Value), 49.9, 1e-9);
}

TEST(ProtocolNames, CodesNamesAndTheCurrentProtocol)
{
    // The look-up is case-sensitive: "modbus" is not found and gives 0.
    EXPECT_EQ(zvkTApplicationLayer::GetProtocolCode("FT.3"), 1);
    EXPECT_EQ(zvkTApplicationLayer::GetProtocolCode("Modbus"), 2);
    EXPECT_EQ(zvkTApplicationLayer::GetProtocolCode("МЭК 60870-101"), 3);
    EXPECT_EQ(zvkTApplicationLayer::GetProtocolCode("modbus"), 0);
    std::vector<std::string> names;
    std::string name;
    // The loop ends on the first index without a name, and that failing call leaves the name
    // empty.
    for (std::int32_t i = 0; zvkTApplicationLayer::GetProtocolName(i, name); ++i)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"FT.3", "Modbus", "МЭК 60870-101"}));
    EXPECT_TRUE(name.empty());

    TempSettings temp;
    Bench rtu(false);
    Bench tcp(true);
    ASSERT_TRUE(rtu.layer().GetCurrentProtocolName(name));
    EXPECT_EQ(name, "Modbus");
    ASSERT_TRUE(tcp.layer().GetCurrentProtocolName(name));
    EXPECT_EQ(name, "ModbusTCPIP");
    // A layer with no connection has no current protocol name and clears the text it was given.
    EXPECT_FALSE(zvkTModbusApplicationLayer{}.GetCurrentProtocolName(name));
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(tcp.layer().IsTCPIPConnection());
    EXPECT_FALSE(rtu.layer().IsTCPIPConnection());
    // Over TCP the frame time is a fixed 5 ms; over RTU it is 17 character times at 9600 baud.
    EXPECT_DOUBLE_EQ(tcp.layer().GetFrameTime(true), 5.0);
    EXPECT_DOUBLE_EQ(rtu.layer().GetFrameTime(true), 17 * CharTimeMs(9600));
}

TEST(DeviceServices, ProtocolChangeCountsAMissingReplyButNotARefusal)
{
    TempSettings temp;
    using devsim::FaultKind;
    {
        // The device switches before it answers the protocol write.
        Bench bench(false);
        // The access mode is answered but the protocol write is not, because the device has
        // already switched. The layer counts that as success, and the register confirms protocol 3
        // was taken.
        bench.device().InjectFault({FaultKind::AnswerOnceThenSilent});
        EXPECT_TRUE(bench.layer().ChangeProtocol(3));
        EXPECT_EQ(bench.device().Register(0x8013), 3);
    }
    {
        // The protocol write is refused.
        Bench bench(false);
        // The first fault only delays the access-mode reply; the second answers the protocol write
        // with exception 4.
        bench.device().InjectFault({FaultKind::Delay, 0, {}, 1}); // the access mode passes
        bench.device().InjectFault({FaultKind::Exception, 4, {}, 1});
        EXPECT_FALSE(bench.layer().ChangeProtocol(3));
    }
    {
        // Nobody there: not even the access mode was taken.
        Bench bench(false);
        // No simulated device answers at address 42.
        bench.layer().SetAddress(42);
        EXPECT_FALSE(bench.layer().ChangeProtocol(3));
    }
}

TEST(DeviceServices, AnIndependentMasterReadsWhatOurWritesLeft)
{
    // An external Modbus master reads back the simulator. Without it the test is skipped, except
    // when CI is "true", where the absence is a failure.
    const std::string mbpoll = "/usr/bin/mbpoll";
    if (!std::filesystem::exists(mbpoll)) {
        if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "mbpoll is not installed (package mbpoll)";
        GTEST_SKIP() << "mbpoll is not installed (package mbpoll)";
    }
    TempSettings temp;
    Bench bench(true);
    ASSERT_TRUE(bench.layer().WriteIPAddress("192.168.1.20"));
    zvkTTimeSeason season;
    season.SetRules(3, 5, 2, 10, 5, 3);
    ASSERT_TRUE(bench.layer().WriteSeasons(season));

    struct Read
    {
        std::uint16_t first;
        std::vector<std::uint16_t> values;
    };
    for (const Read &r : std::vector<Read>{{0x8014, {0x0114, 0xC0A8}}, {0x024D, {0x0503, 0x0A02, 0x0305}}}) {
        int code = -1;
        // Input registers (function 4), references from 0.
        const std::string output =
            RunAndCapture({mbpoll, "-m", "tcp", "-p", std::to_string(bench.Port()), "-a", "1", "-t", "3:hex", "-0",
                           "-r", std::to_string(r.first), "-c", std::to_string(r.values.size()), "-1", "127.0.0.1"},
                          code);
        ASSERT_EQ(code, 0) << output;
        for (std::size_t i = 0; i < r.values.size(); ++i) {
            std::ostringstream line;
            // The expected output line gives the register in decimal and the value as four
            // upper-case hex digits; for example, 0x8014 becomes "[32788]: \t0x0114".
            line << "[" << (r.first + i) << "]: \t0x" << std::uppercase << std::hex;
            line.width(4);
            line.fill('0');
            line << r.values[i];
            EXPECT_NE(output.find(line.str()), std::string::npos) << line.str() << " in\n" << output;
        }
    }
}

TEST(DeviceServices, SettingTypeNamesOfTheModels)
{
    struct Case
    {
        std::unique_ptr<zvkTModbusApplicationLayer> layer;
        std::int32_t index;
        const char *name;
    };
    // The same index names a different setpoint type per model, and an index a model does not list
    // yields an empty name that replaces "old". Code 5 over Modbus has the minimum frequency at 9
    // and the maximum at 10, while its IEC 101 layer has them the other way round.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice6>(), 9, "Max Частота"});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice0x21>(), 12, "Min ток  нулевой посл."});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice18>(), 22, "ТС8"});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice5>(), 9, "Mин Частота"});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice5>(), 10, "Max Частота"});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice4_30>(), 10, "Вход ТС6"});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayerDevice4_30>(), 11, ""});
    cases.push_back({std::make_unique<zvkTModbusApplicationLayer>(), 1, ""});
    // Over IEC 60870-5-101 the RV7702-AM keeps the order of the other meters.
    cases.push_back({std::make_unique<zvkTProtocol101ApplicationLayer5>(), 9, "Max Частота"});
    cases.push_back({std::make_unique<zvkTProtocol101ApplicationLayer5>(), 10, "Mин Частота"});
    cases.push_back({std::make_unique<zvkTProtocol101ApplicationLayer18>(), 0, "Нет Уставки"});
    cases.push_back({std::make_unique<zvkTProtocol101ApplicationLayer18>(), 22, "ТС8"});
    cases.push_back({std::make_unique<zvkTProtocol101ApplicationLayer18>(), 23, ""});
    cases.push_back({std::make_unique<zvkTProtocol101ApplicationLayer0x21>(), 1, ""});
    for (const Case &c : cases) {
        std::string name = "old";
        c.layer->GetSettingTypeName(c.index, name);
        EXPECT_EQ(name, c.name) << c.index;
    }
}

TEST(DeviceServices, IdentificationRegisters)
{
    TempSettings temp;
    Bench bench(false);
    // Here register 0x2001 gives the hardware version as the whole word 0x0102. Each 32-bit value
    // is taken low word first: 0x5678 and 0x1234 make serial 0x12345678, and the two checksums are
    // built the same way.
    bench.device().SetRegisters(0x2000, {0x0005, 0x0102, 0, 0x5678, 0x1234, 0xBEEF, 0xDEAD, 0x2222, 0x1111});
    ASSERT_TRUE(bench.layer().ReadIdentificationRegisters());
    EXPECT_EQ(bench.layer().GetHardwareVersion(), 0x0102);
    EXPECT_EQ(bench.layer().GetSerialNumber(), 0x12345678u);
    EXPECT_EQ(bench.layer().GetProgramChecksum(), 0xDEADBEEFu);
    EXPECT_EQ(bench.layer().GetMetrologyChecksum(), 0x11112222u);
    // The KX4105 and KX4107 information rows of the two checksums.
    auto checksumRows = [&bench] {
        std::string program;
        std::string metrology;
        // Information rows 6 and 7 of those models show the program and metrology checksums as
        // eight hex digits.
        EXPECT_TRUE(KxDeviceInfoValue(bench.layer(), 6, 0, program));
        EXPECT_TRUE(KxDeviceInfoValue(bench.layer(), 7, 0, metrology));
        return program + " " + metrology;
    };
    EXPECT_EQ(checksumRows(), "DEADBEEF 11112222");

    // The checksum block unanswered: still read, the checksums not: they
    // show as not available, not as a checksum of 0.
    bench.device().InjectFault({devsim::FaultKind::AnswerOnceThenSilent});
    // The first block is answered but the checksum block is not; the call still succeeds and
    // leaves the serial number in place.
    ASSERT_TRUE(bench.layer().ReadIdentificationRegisters());
    EXPECT_EQ(bench.layer().GetSerialNumber(), 0x12345678u);
    EXPECT_EQ(bench.layer().GetProgramChecksum(), 0u);
    EXPECT_EQ(bench.layer().GetMetrologyChecksum(), 0u);
    EXPECT_EQ(checksumRows(), "N/A N/A");
    EXPECT_FALSE(bench.layer().ReadIdentificationRegisters()) << "silent from the first block on";
}

TEST(DeviceServices, PointCountsFollowTheDescription)
{
    // Counting stops at the first missing type: 1708 is missing, so 1709
    // does not count.
    Layout layout;
    layout.Struct(STRUCT_INPUT_REGISTERS).Words(1700, 8).Element(1709, 16).Words(1500, 3).Words(1920, 2);
    zvkTModbusApplicationLayer layer;
    layout.LoadInto(layer);
    // The gap at 1708 stops the TS count at 8. The three 1500 words give the outputs and the two
    // 1920 words the two-position TC points; no type here counts as a two-position output.
    EXPECT_EQ(layer.GetTSCount(), 8);
    EXPECT_EQ(layer.GetTUCount(), 3);
    EXPECT_EQ(layer.GetTwoPosTUCount(), 0);
    EXPECT_EQ(layer.GetTwoPosTCCount(), 2);
}

TEST(DeviceServices, BroadcastAddressWriteReachesTheDevice)
{
    TempSettings temp;
    Bench bench(false);
    // Address 0 is the broadcast, so the write gets no reply. The loop below waits at most 500 ×
    // 10 ms, 5 s in all, for the simulator to take the new address.
    bench.layer().SetAddress(0);
    ASSERT_TRUE(bench.layer().WriteDeviceAddress(9));
    // Nothing answers a broadcast: wait for the device to have taken it.
    for (int i = 0; i < 500 && bench.device().Address() != 9; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exactly two PDUs: mode 0, then the new address written to 0x8011.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{WriteSingle(0x8010, 0), WriteSingle(0x8011, 9)}));
    EXPECT_EQ(bench.device().Address(), 9);
}
