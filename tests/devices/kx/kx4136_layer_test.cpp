// The KX4136 layer against a simulated module: the sensor table in both
// temperature formats, the limits, the TU output, the reference temperature
// and the sensor search with their access modes and password.

#include "common/settings_keys.h"
#include "devices/kx/kx4136_application_layer.h"
#include "devices/kx_module_bench.h"
#include "devsim/model_registers.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bench = ModuleBench<zvkTModbusApplicationLayerDevice4136>;
using Bytes = Bench::Bytes;
using Units = std::vector<TKX4136TemperatureUnitData>;

// The password the simulated module is preset to accept; refusals are tested with kPassword + 1 or
// with no password at all.
constexpr std::uint32_t kPassword = devsim::kDefaultPassword;

// Builds one simulated sensor from a raw temperature in sixteenths of a degree, a fixed set of
// seven address bytes and whether its address check passes. Every sensor here shares those bytes,
// so every record expects kAddress.
devsim::KX4136Sensor Sensor(std::uint16_t temperature, bool checked = true)
{
    return {temperature, {0x5a, 0x00, 0x0f, 0x1e, 0x64, 0xff, 0x28}, checked};
}

// The seven address bytes of Sensor written from last to first, as dotted lower-case hex.
constexpr const char *kAddress = "28.ff.64.1e.0f.00.5a";

class KX4136Test : public TempSettingsTest
{
protected:
    // A fresh bench for each test, with device code 4136 and firmware 2; the bench constructor
    // clears the module's received PDUs.
    Bench bench{4136, 2};
};

TEST_F(KX4136Test, SensorTableInBothFormats)
{
    // oneDecimal picks the temperature format through the setting. reportedCount, when set, is the
    // sensor count handed to the simulator along with the list.
    struct Case
    {
        const char *name;
        std::vector<devsim::KX4136Sensor> sensors;
        std::optional<std::uint16_t> reportedCount;
        int oneDecimal;
        std::vector<std::string> temperatures;
    };
    // 0x0010 is 16 sixteenths, so each of these sensors reads 1.0 degree. The last two cases
    // report counts of 9 and 0xFFFF, yet each expects exactly these eight records.
    const std::vector<devsim::KX4136Sensor> eight(8, Sensor(0x0010));
    // 0x0190 is 400 sixteenths, which is 25.0, and 0xFF90 as a signed word is -112, which is -7.0.
    // 0x0001 is 0.0625, which rounds to 0.1 in the one-decimal format, while zero prints as 0.0 in
    // both formats rather than 0.0000.
    const std::vector<Case> cases = {
        {"two sensors", {Sensor(0x0190), Sensor(0xFF90)}, {}, 0, {"25.0000", "-7.0000"}},
        {"two sensors, one decimal", {Sensor(0x0190), Sensor(0xFF90)}, {}, 1, {"25.0", "-7.0"}},
        {"zero and one sixteenth", {Sensor(0x0000), Sensor(0x0001)}, {}, 0, {"0.0", "0.0625"}},
        {"zero and one sixteenth, one decimal", {Sensor(0x0000), Sensor(0x0001)}, {}, 1, {"0.0", "0.1"}},
        {"no sensors", {}, {}, 0, {}},
        {"a count of 9 reads the eight records", eight, 9, 0, std::vector<std::string>(8, "1.0000")},
        {"a count past the table", eight, 0xFFFF, 1, std::vector<std::string>(8, "1.0")},
    };
    for (const Case &c : cases) {
        // Rewritten before each read so the format under test is the one ReadSensors applies.
        Settings::DegreeTemperature4136.Write(c.oneDecimal);
        devsim::SetKX4136Sensors(bench.device(), c.sensors, c.reportedCount);
        Units units;
        ASSERT_TRUE(bench.layer().ReadSensors(units)) << c.name;
        ASSERT_EQ(units.size(), c.temperatures.size()) << c.name;
        for (std::size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].Temperature, c.temperatures[i]) << c.name << ", sensor " << i;
            EXPECT_EQ(units[i].Address, kAddress) << c.name;
            EXPECT_EQ(units[i].Check, "Ok") << c.name;
        }
        const auto pdus = bench.Take();
        ASSERT_EQ(pdus.size(), 1u) << c.name << ": the whole table in one read";
        // Function 4 reads 41 registers from 0x0200 in every case, including no sensors and counts
        // past eight. The fixed request size means the count only decides how many records are
        // decoded.
        EXPECT_EQ(pdus[0], (Bytes{4, 0x02, 0x00, 0, 41})) << c.name;
    }
}

TEST_F(KX4136Test, FailedAddressCheckIsShownAndAFailedReadLeavesTheList)
{
    const devsim::KX4136Sensor sensors[] = {Sensor(0x0190, false)};
    devsim::SetKX4136Sensors(bench.device(), sensors);
    Units units{{"kept", "", ""}};
    ASSERT_TRUE(bench.layer().ReadSensors(units));
    ASSERT_EQ(units.size(), 2u) << "records are appended to what the list holds";
    EXPECT_EQ(units[1], (TKX4136TemperatureUnitData{"25.0000", kAddress, "Error"}));

    // An exception reply and a reply with a bad CRC must both fail the read without appending
    // anything, so only the placeholder remains.
    for (const devsim::Fault &fault : {devsim::Fault(devsim::FaultKind::Exception, 2, {}, 1),
                                       devsim::Fault(devsim::FaultKind::WrongCrc, 0, {}, -1)}) {
        bench.device().InjectFault(fault);
        units = {{"kept", "", ""}};
        EXPECT_FALSE(bench.layer().ReadSensors(units));
        EXPECT_EQ(units, (Units{{"kept", "", ""}}));
        bench.device().ClearFaults();
    }
}

TEST_F(KX4136Test, PortHeldElsewhereSendsNothing)
{
    // Another exchange keeps the port: the poll gives up after its 50
    // attempts (2.5 s) without a request.
    zvkTModbusProtocol other;
    other.SetConnection(&bench.connection());
    ASSERT_TRUE(other.OpenAndKeep(1));
    Units units;
    EXPECT_FALSE(bench.layer().ReadSensors(units));
    EXPECT_TRUE(bench.Take().empty());
    EXPECT_TRUE(units.empty());
    // Once the port is released the same poll succeeds, which ties the earlier failure to the held
    // port alone.
    other.CloseKept();
    EXPECT_TRUE(bench.layer().ReadSensors(units));
}

TEST_F(KX4136Test, LimitsAreWrittenInSixteenthsAfterModeAndPassword)
{
    zvkTKX4136Setting setting;
    setting.SetHighLimit(85.5);
    setting.SetLowLimit(-10.0625);
    setting.SetSensorIndex(1);
    ASSERT_TRUE(bench.layer().WriteLimits(setting, kPassword));
    // 85.5 * 16 = 1368 = 0x0558 and -10.0625 * 16 = -161 = 0xFF5F. Access mode 2 goes first, then
    // the password block, then high limit, low limit and sensor index as one block at 0x1000.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{Bench::Single(0x8010, 2), Bench::Password(kPassword),
                                                Bench::Block(0x1000, {0x0558, 0xFF5F, 1})}));

    zvkTKX4136Setting read;
    ASSERT_TRUE(bench.layer().ReadLimits(read));
    EXPECT_EQ(read.GetHighLimit(), 85.5);
    EXPECT_EQ(read.GetLowLimit(), -10.0625);
    EXPECT_EQ(read.GetSensorIndex(), 1);
    EXPECT_EQ(bench.Take().size(), 3u) << "one read per register";

    // A read-back that the module garbled is what the layer reports.
    bench.device().SetWrongReadBack(true);
    ASSERT_TRUE(bench.layer().WriteLimits(setting, kPassword));
    ASSERT_TRUE(bench.layer().ReadLimits(read));
    EXPECT_NE(read.GetHighLimit(), 85.5);
    bench.device().SetWrongReadBack(false);
    bench.Take();

    // The module enforces the password: without one the block is refused, and with a wrong one the
    // password block itself is refused.
    EXPECT_FALSE(bench.layer().WriteLimits(setting, std::nullopt)) << "the module wants the password";
    EXPECT_EQ(bench.Take().size(), 2u) << "the block is refused after the mode";
    EXPECT_FALSE(bench.layer().WriteLimits(setting, kPassword + 1));
    EXPECT_EQ(bench.Take().size(), 2u) << "nothing is written after a refused password";

    // 2048 degrees is 32768 sixteenths: it would wrap into -2048.
    zvkTKX4136Setting tooHigh = setting;
    tooHigh.SetHighLimit(2048.0);
    // The range check comes before any exchange, so not even the access-mode write is sent.
    EXPECT_FALSE(bench.layer().WriteLimits(tooHigh, kPassword));
    EXPECT_TRUE(bench.Take().empty());

    // A failed ReadLimits must leave the setting as passed in: the high limit stays 1.0 and the
    // low limit keeps its default of 0.0.
    bench.device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 2, {}, -1));
    zvkTKX4136Setting untouched;
    untouched.SetHighLimit(1.0);
    EXPECT_FALSE(bench.layer().ReadLimits(untouched));
    EXPECT_EQ(untouched.GetHighLimit(), 1.0);
    EXPECT_EQ(untouched.GetLowLimit(), 0.0);
}

TEST_F(KX4136Test, TuOutputReferenceTemperatureAndSensorSearch)
{
    ASSERT_TRUE(bench.layer().WriteTUState(1));
    // TU writes use access mode 4 and a three-word block at 0x7FE0 whose first word is the state;
    // no password is sent in this mode.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{Bench::Single(0x8010, 4), Bench::Block(0x7FE0, {1, 0x39, 0})}));
    int state = -1;
    ASSERT_TRUE(bench.layer().ReadTUState(state));
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(bench.layer().WriteTUState(0));
    ASSERT_TRUE(bench.layer().ReadTUState(state));
    EXPECT_EQ(state, 0);
    bench.Take();

    // The module refuses the access-mode write, so WriteTUState stops after that single PDU.
    bench.device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4, {}, 1));
    EXPECT_FALSE(bench.layer().WriteTUState(1));
    EXPECT_EQ(bench.Take().size(), 1u) << "no TU block after a refused access mode";

    ASSERT_TRUE(bench.layer().WriteReferenceTemperature(-3.53, kPassword));
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{Bench::Single(0x8010, 6), Bench::Password(kPassword),
                                                Bench::Single(0x1101, 0xFFC8)}))
        << "-3.53 degrees is -56.48 sixteenths, truncated toward zero";
    double reference = 0;
    ASSERT_TRUE(bench.layer().ReadReferenceTemperature(reference));
    // Reading back 0xFFC8, which is -56 sixteenths, gives -3.5, so the truncated part is lost on
    // the round trip. The read is one input register at 0x1003.
    EXPECT_EQ(reference, -3.5);
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{{4, 0x10, 0x03, 0, 1}}));

    struct Search
    {
        const char *name;
        std::uint16_t mode;
        DevicePassword password;
        bool done;
        std::vector<Bytes> pdus;
    };
    // Mode 1 adds sensors without a password block, and mode 0 restarts the search and needs the
    // password. Any other mode is rejected before anything is sent, while each accepted mode is
    // preceded by access mode 7.
    const std::vector<Search> searches = {
        {"add sensors: no password", 1, kPassword, true, {Bench::Single(0x8010, 7), Bench::Single(0x1100, 1)}},
        {"search anew", 0, kPassword, true,
         {Bench::Single(0x8010, 7), Bench::Password(kPassword), Bench::Single(0x1100, 0)}},
        {"search anew without the password", 0, std::nullopt, false,
         {Bench::Single(0x8010, 7), Bench::Single(0x1100, 0)}},
        {"no such mode", 2, kPassword, false, {}},
    };
    for (const Search &s : searches) {
        EXPECT_EQ(bench.layer().StartSensorSearch(s.mode, s.password), s.done) << s.name;
        EXPECT_EQ(bench.Take(), s.pdus) << s.name;
    }
}

} // namespace

namespace {

TEST_F(KX4136Test, DeviceInformationRowsFromTheIdentificationRegisters)
{
    // Hardware version 3, serial number 0x00015678; checksums over two registers each.
    bench.device().SetRegisters(0x2000, {0, 3, 0, 0x5678, 0x0001, 0xBEEF, 0xDEAD, 0x0001, 0x0000});
    // The software-version row comes from the version set here, not from the registers.
    bench.layer().SetFirmwareVersion(2);
    ASSERT_TRUE(bench.layer().ReadIdentification());
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{{4, 0x20, 0x00, 0, 5}, {4, 0x20, 0x05, 0, 4}}))
        << "the identification registers only";
    // The serial number 0x00015678 = 87672 is assembled from 0x5678 and 0x0001 low word first. The
    // checksums are built the same way, so 0xBEEF, 0xDEAD gives DEADBEEF. The device-code row
    // repeats the bench's 4136.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Название устройства", "KX4136"}, {"Серийный номер", "87672"},         {"Програмная версия", "2"},
        {"Аппаратная версия", "3"},        {"Код устройства", "4136"},          {"КС всей программы", "DEADBEEF"},
        {"КС метрологической части", "00000001"},
    };
    ASSERT_EQ(bench.layer().GetDeviceInfoCount(), static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string caption;
        std::string value;
        EXPECT_TRUE(bench.layer().GetDeviceInfoCaption(static_cast<int>(i), caption));
        EXPECT_TRUE(bench.layer().GetDeviceInfoValue(static_cast<int>(i), value));
        EXPECT_EQ(caption, rows[i].first);
        EXPECT_EQ(value, rows[i].second) << caption;
    }
    std::string text = "?";
    // The seven rows fill indices 0 to 6, so both 7 and -1 fall outside the list and must return
    // false.
    EXPECT_FALSE(bench.layer().GetDeviceInfoValue(7, text));
    EXPECT_FALSE(bench.layer().GetDeviceInfoCaption(-1, text));
    EXPECT_EQ(text, "?") << "a row outside the list leaves the text alone";
}

} // namespace
