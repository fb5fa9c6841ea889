/*
 * Checks Modbus device identification end to end: the request bytes, how reply objects land in
 * seven texts, and how those texts become a device code and firmware version under both the C and
 * a Russian locale. The parsing tests feed byte vectors built by Reply straight into the parser.
 * The line tests use SimulatedLink, which owns the simulated device, its line and the connection,
 * and then ask a layer to identify that device over a pseudo-terminal and over loopback TCP. The
 * last group checks which description table each layer class loads and, for one class, how the
 * firmware version picks the table.
 */
#include "common/settings_store.h"
#include "description/description_table.h"
#include "devices/search/identification_reply.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devsim/tcp_server.h"
#include "support/prerequisites.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using Texts = std::array<std::string, kIdentificationObjectCount>;

// Switches the process to a Russian locale (comma as decimal separator) for
// the test's lifetime, the way a Russian desktop starts the program.
class RussianLocale
{
public:
    RussianLocale()
    {
        // Passing nullptr only queries the current locale, so it can be restored later; a null
        // answer falls back to "C".
        const char *old = std::setlocale(LC_ALL, nullptr);
        previous_ = old ? old : "C";
        // The LC_ALL variable is saved apart from the locale, with a flag for whether it existed,
        // so the destructor can either restore the value or unset it.
        const char *env = std::getenv("LC_ALL");
        hadEnv_ = env != nullptr;
        if (env)
            previousEnv_ = env;
        // The environment is set as well as the locale, so anything that later reads LC_ALL, such
        // as setlocale(LC_ALL, ""), also gets Russian.
        setenv("LC_ALL", "ru_RU.UTF-8", 1);
        // This stays false when ru_RU.UTF-8 is not installed, and the tests then skip rather than
        // check under the C locale.
        available_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    }
    ~RussianLocale()
    {
        // The environment is restored first and the saved locale second, undoing the constructor's
        // steps in reverse.
        if (hadEnv_)
            setenv("LC_ALL", previousEnv_.c_str(), 1);
        else
            unsetenv("LC_ALL");
        std::setlocale(LC_ALL, previous_.c_str());
    }
    bool Available() const { return available_; }

private:
    std::string previous_;
    std::string previousEnv_;
    bool hadEnv_ = false;
    bool available_ = false;
};

// Reply data as the protocol hands it over: MEI type, read code, conformity,
// more follows, next object, object count, then the objects.
std::vector<std::uint8_t> Reply(std::uint8_t count, const std::vector<std::pair<std::uint8_t, std::string>> &objects)
{
    // The count byte comes from the caller and may differ from the number of objects appended,
    // which lets tests announce more objects than they send.
    std::vector<std::uint8_t> data{0x0E, 0x01, 0x81, 0x00, 0x00, count};
    for (const auto &[id, text] : objects) {
        data.push_back(id);
        // Each object's length is one byte, so a text must stay under 256 bytes or its length
        // wraps.
        data.push_back(static_cast<std::uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

TEST(IdentificationRequest, BasicAndRegularReadCodes)
{
    // Read code 1 asks for the basic objects, and any other code is sent as 2: the 7 below also
    // yields 0x02. The last byte asks to start from object 0.
    EXPECT_EQ(DeviceIdentificationRequest(1), (std::array<std::uint8_t, 4>{0x2B, 0x0E, 0x01, 0x00}));
    EXPECT_EQ(DeviceIdentificationRequest(2), (std::array<std::uint8_t, 4>{0x2B, 0x0E, 0x02, 0x00}));
    EXPECT_EQ(DeviceIdentificationRequest(7), (std::array<std::uint8_t, 4>{0x2B, 0x0E, 0x02, 0x00}));
}

struct ReplyCase
{
    const char *Name;
    std::vector<std::uint8_t> Data;
    Texts Expected;
};

TEST(IdentificationReply, ObjectsLandInTheirTexts)
{
    // One-letter texts show exactly which of the seven slots the parser overwrote.
    const Texts untouched{"v", "p", "r", "u", "n", "m", "a"};
    std::vector<std::uint8_t> truncated = Reply(3, {{0, "Vendor"}, {1, "4105"}, {2, "1.7"}});
    // After this the revision's length byte still says 3 but only 2 bytes follow, so the parser
    // must drop that object.
    truncated.resize(truncated.size() - 1); // the revision lacks its last byte
    // These two bytes are single-byte cp1251 text, and the case below expects them converted into
    // the UTF-8 text in its Expected.
    std::vector<std::uint8_t> cyrillic = Reply(1, {{0, std::string("\xCC\xCF", 2)}});
    // Only ids 0 to 6 map to slots: 0x80 and 7 are skipped while id 1 in between is kept. A
    // zero-length object must not swallow the id that follows it.
    const ReplyCase cases[] = {
        {"basic objects", Reply(3, {{0, "Vendor"}, {1, "4105"}, {2, "1.7"}}),
         {"Vendor", "4105", "1.7", "u", "n", "m", "a"}},
        {"empty object then the next right after its length",
         Reply(3, {{0, ""}, {1, "5"}, {2, "30"}}), {"", "5", "30", "u", "n", "m", "a"}},
        {"ids past 6 skipped", Reply(3, {{0x80, "private"}, {1, "18"}, {7, "x"}}),
         {"v", "18", "r", "u", "n", "m", "a"}},
        {"more objects announced than sent", Reply(5, {{1, "33"}}), {"v", "33", "r", "u", "n", "m", "a"}},
        {"an incomplete object is left out", truncated, {"Vendor", "4105", "r", "u", "n", "m", "a"}},
        {"header only", {0x0E, 0x01, 0x81, 0x00, 0x00}, untouched},
        {"no data", {}, untouched},
        {"cp1251 text", cyrillic, {"МП", "p", "r", "u", "n", "m", "a"}},
    };
    for (const ReplyCase &c : cases) {
        // Each case starts from the same letters, since the parser only overwrites the slots a
        // reply carries.
        Texts texts = untouched;
        ParseDeviceIdentificationReply(c.Data, texts);
        EXPECT_EQ(texts, c.Expected) << c.Name;
    }
}

// A nullopt means the text is rejected.
struct TextCase
{
    const char *Text;
    std::optional<std::int64_t> Code;
    std::optional<std::int32_t> Version;
};

// The identity texts come from the device: only plain numbers identify it.
const TextCase kTextCases[] = {
    {"4105", 4105, 4105},
    {" 5 ", 5, 5},
    {"1.7", std::nullopt, 1},
    {"29.99", std::nullopt, 29},
    {"3.9", std::nullopt, 3},
    {"-3.9", std::nullopt, -3},
    {"-1", -1, -1},
    {"2147483647", 2147483647, 2147483647},
    {"2147483648", std::nullopt, std::nullopt},
    {"1,7", std::nullopt, std::nullopt},
    {"", std::nullopt, std::nullopt},
    {"abc", std::nullopt, std::nullopt},
    {"12ab", std::nullopt, std::nullopt},
    {"nan", std::nullopt, std::nullopt},
    {"inf", std::nullopt, std::nullopt},
    {"1e400", std::nullopt, std::nullopt},
    {"+-5", std::nullopt, std::nullopt},
};

void CheckTexts()
{
    // Worked values: a device code must be a whole number, optionally padded with spaces. A
    // version takes the integer part of a dotted decimal, cutting toward zero ("29.99" gives 29,
    // "-3.9" gives -3). Both reject a comma, letters, nan, inf, 1e400 and 2147483648, which is one
    // past the int32 range, even though Code is int64.
    for (const TextCase &c : kTextCases) {
        EXPECT_EQ(ParseDeviceCodeText(c.Text), c.Code) << '"' << c.Text << '"';
        EXPECT_EQ(ParseFirmwareVersionText(c.Text), c.Version) << '"' << c.Text << '"';
    }
}

TEST(IdentificationTexts, PlainNumbersOnly)
{
    CheckTexts();
}

TEST(IdentificationTexts, SameUnderARussianLocale)
{
    // Under a locale whose decimal separator is a comma, "1,7" must still fail and "1.7" still
    // give 1, so the parsing must not depend on the locale.
    RussianLocale russian;
    if (!russian.Available())
        SKIP_FOR_MISSING("ru_RU.UTF-8 is not installed (scripts/deps.sh generates it)");
    CheckTexts();
}

// ---- Identification through the simulator, on a pseudo-terminal and on loopback TCP ----

enum class Line { Serial, Tcp };

const char *LineName(Line line)
{
    return line == Line::Serial ? "serial" : "tcp";
}

// A simulated device of the given code and firmware on the chosen line, and a
// layer of the given class talking to it.
class SimulatedLink
{
public:
    // The device answers at address 7 at 19200 baud. The layer is set to the same values in
    // MakeLayer.
    SimulatedLink(Line line, std::uint16_t code, std::uint16_t firmware)
        : line_(line), config_{.Address = 7, .DeviceCode = code, .Firmware = firmware, .Baud = 19200}
    {
        if (line == Line::Serial) {
            com_ = std::make_unique<SimulatedComPort>(4, std::initializer_list<devsim::DeviceConfig>{config_});
            com_->Line().SetPacing(false);
            auto connection = std::make_unique<zvkTCOMConnection>();
            // The connection uses port 4, the same number the simulated port was created on.
            connection->SetPortNumber(4);
            connection_ = std::move(connection);
        } else {
            tcp_ = std::make_unique<devsim::SimulatedTcpServer>(config_);
            // A failed start is recorded but construction goes on, so the test then fails on its
            // requests.
            if (!tcp_->Start())
                ADD_FAILURE() << "simulated TCP device did not start";
            // The connection finds the server through this registry key. settings_ is the first
            // member, so it is already built when the port is written here.
            GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, tcp_->Port());
            connection_ = std::make_unique<zvkTTCPIPConnection>();
        }
    }

    // The device comes from whichever of com_ or tcp_ the constructor created for the line.
    devsim::SimulatedDevice &Device() { return line_ == Line::Serial ? com_->Device() : tcp_->Device(); }

    // Attaches a protocol for the line to the layer, with the device's address and speed.
    template <class Layer>
    std::unique_ptr<Layer> MakeLayer()
    {
        auto layer = std::make_unique<Layer>();
        zvkTProtocol *protocol = nullptr;
        if (line_ == Line::Serial)
            protocol = new zvkTModbusProtocol;
        else
            protocol = new zvkTModbusTCPIPProtocol;
        // The protocol keeps a raw pointer to this link's connection, so the link must outlive the
        // layer. Tests declare the link first, which destroys the layer before it.
        protocol->SetConnection(connection_.get());
        protocol->SetAddressText("127.0.0.1");
        layer->AttachProtocol(protocol);
        layer->SetAddress(config_.Address);
        layer->SetBaudRate(static_cast<std::int32_t>(config_.Baud));
        layer->SetParityMode(0);
        return layer;
    }

private:
    TempSettings settings_;
    Line line_;
    devsim::DeviceConfig config_;
    std::unique_ptr<SimulatedComPort> com_;
    std::unique_ptr<devsim::SimulatedTcpServer> tcp_;
    std::unique_ptr<zvkTConnection> connection_;
};

struct IdentityCase
{
    const char *Name;
    std::uint16_t Code;
    // Objects 1 and 2 are set on the device for each case, so the code and firmware in the link's
    // constructor do not affect these cases.
    const char *ProductCode; // object 1 as the device sends it
    const char *Revision;    // object 2
    bool Identified;
    std::uint64_t ExpectedCode;
    std::uint32_t ExpectedVersion;
};

// Worked example: "29.99" yields version 29 and "30" yields 30. Letters in either object, a comma,
// or an empty revision make identification fail as a whole.
const IdentityCase kIdentityCases[] = {
    {"fractional revision", 4105, "4105", "1.7", true, 4105, 1},
    {"revision just below 30", 5, "5", "29.99", true, 5, 29},
    {"whole revision", 5, "5", "30", true, 5, 30},
    {"revision with letters", 5, "5", "V1.2", false, 0, 0},
    {"revision with a comma", 5, "5", "1,7", false, 0, 0},
    {"empty revision", 18, "18", "", false, 0, 0},
    {"product code with letters", 33, "TP90", "12", false, 0, 0},
};

class IdentificationOverLine : public ::testing::TestWithParam<Line>
{
};

TEST_P(IdentificationOverLine, CodeAndVersionFromTheTexts)
{
    SimulatedLink link(GetParam(), 5, 30);
    auto layer = link.MakeLayer<zvkTModbusApplicationLayer>();
    for (const IdentityCase &c : kIdentityCases) {
        link.Device().SetIdentification(1, c.ProductCode);
        link.Device().SetIdentification(2, c.Revision);
        // The record is preset to 123 and 456 so a field left unwritten would show up, though it
        // is checked only when identification succeeds.
        IdentitySpec spec{123, 456};
        EXPECT_EQ(layer->ReadDeviceSpecification(&spec), c.Identified) << c.Name;
        if (c.Identified) {
            EXPECT_EQ(spec.DeviceCode, c.ExpectedCode) << c.Name;
            EXPECT_EQ(spec.Version, c.ExpectedVersion) << c.Name;
        }
        // Without a record to fill the texts are not looked at.
        EXPECT_TRUE(layer->ReadDeviceSpecification(nullptr)) << c.Name;
    }
}

TEST_P(IdentificationOverLine, TextsThatDoNotParseUnderARussianLocale)
{
    RussianLocale russian;
    if (!russian.Available())
        SKIP_FOR_MISSING("ru_RU.UTF-8 is not installed (scripts/deps.sh generates it)");
    SimulatedLink link(GetParam(), 4105, 1);
    auto layer = link.MakeLayer<zvkTModbusApplicationLayer>();
    link.Device().SetIdentification(2, "1.7");
    IdentitySpec spec;
    ASSERT_TRUE(layer->ReadDeviceSpecification(&spec));
    // "1.7" gives version 1 even with the comma locale active, and the two texts after it must
    // fail.
    EXPECT_EQ(spec.Version, 1u);
    link.Device().SetIdentification(2, "1,7");
    EXPECT_FALSE(layer->ReadDeviceSpecification(&spec));
    link.Device().SetIdentification(2, "abc");
    EXPECT_FALSE(layer->ReadDeviceSpecification(&spec));
}

TEST_P(IdentificationOverLine, RequestAndObjects)
{
    SimulatedLink link(GetParam(), 4107, 3);
    auto layer = link.MakeLayer<zvkTModbusApplicationLayer>();
    // Received PDUs are cleared so that only the two identification requests below are counted.
    link.Device().ClearReceived();
    TModbusDeviceSpecification spec;
    spec.Objects[5] = "kept";
    ASSERT_TRUE(layer->ReadDeviceIdentification(spec, 1));
    EXPECT_EQ(spec.Objects[0], "devsim");
    EXPECT_EQ(spec.Objects[1], "4107");
    EXPECT_EQ(spec.Objects[2], "3");
    // A basic read overwrites only objects 0 to 2, so object 5 keeps the text set beforehand.
    EXPECT_EQ(spec.Objects[5], "kept"); // a basic reply holds objects 0 to 2 only
    ASSERT_TRUE(layer->ReadDeviceIdentification(spec, 3));
    const auto pdus = link.Device().ReceivedPdus();
    ASSERT_EQ(pdus.size(), 2u);
    EXPECT_EQ(pdus[0], (std::vector<std::uint8_t>{0x2B, 0x0E, 0x01, 0x00}));
    // The second read asked for code 3 but went out as read code 2, as DeviceIdentificationRequest
    // maps it.
    EXPECT_EQ(pdus[1], (std::vector<std::uint8_t>{0x2B, 0x0E, 0x02, 0x00}));
}

TEST_P(IdentificationOverLine, PresenceTest)
{
    SimulatedLink link(GetParam(), 18, 12);
    auto layer = link.MakeLayer<zvkTModbusApplicationLayer>();
    link.Device().SetIdentification(1, "not a number");
    // Presence succeeds even though object 1 is not a number.
    EXPECT_TRUE(layer->IsDevicePresent()); // the reply is not parsed
    link.Device().InjectFault({devsim::FaultKind::Exception, 1});
    // An injected exception reply makes both the presence check and the nullptr read fail.
    EXPECT_FALSE(layer->IsDevicePresent());
    EXPECT_FALSE(layer->ReadDeviceSpecification(nullptr));
    // Faults are cleared first, so only the silence is active for the last check.
    link.Device().ClearFaults();
    link.Device().InjectFault({devsim::FaultKind::Silence});
    EXPECT_FALSE(layer->IsDevicePresent());
}

// The name generator makes the instances end in "serial" and "tcp".
INSTANTIATE_TEST_SUITE_P(Lines, IdentificationOverLine, ::testing::Values(Line::Serial, Line::Tcp),
                         [](const ::testing::TestParamInfo<Line> &info) { return std::string(LineName(info.param)); });

TEST(IdentificationWithoutProtocol, NothingAnswers)
{
    zvkTModbusApplicationLayer layer;
    TModbusDeviceSpecification spec;
    IdentitySpec identity;
    // With no protocol attached, all three calls report failure.
    EXPECT_FALSE(layer.ReadDeviceIdentification(spec, 1));
    EXPECT_FALSE(layer.ReadDeviceSpecification(&identity));
    EXPECT_FALSE(layer.IsDevicePresent());
}

// ---- Descriptions chosen by class and firmware ----

std::size_t LoadedPairs(zvkTApplicationLayer &layer)
{
    // The load must succeed. A layer that loads no table counts as 0 pairs.
    EXPECT_TRUE(layer.LoadDescription());
    const zvkTDescriptionTable *table = layer.GetDescriptionTable();
    return table ? table->Entries().size() : 0;
}

TEST(ModelDescriptions, FirmwareChoosesTheRv7702AmDescription)
{
    // Types that tell the five descriptions apart: cos phi (252) from firmware
    // 30 on, the angle Ua-Ia (249) from 29 on, the profile-write status bit
    // (119) from 28 on, the precise current (201) from 20 on.
    const struct
    {
        std::uint32_t Version;
        std::size_t Pairs;
        bool CosA;
        bool ArcUaIa;
        bool ProfilesWrite;
        bool PreciseCurrent;
    } cases[] = {
        {0xFFFFFFFFu, 265, true, true, true, true}, {30, 265, true, true, true, true},
        {29, 261, false, true, true, true},        {28, 257, false, false, true, true},
        {27, 257, false, false, false, true},       {20, 257, false, false, false, true},
        {19, 209, false, false, false, false},      {0, 209, false, false, false, false},
    };
    // Worked example: version 29 loads 261 pairs, with 249, 119 and 201 present but not 252.
    // 0xFFFFFFFF cast to int32 becomes -1 and still loads the full 265-pair table, like 30.
    for (const auto &c : cases) {
        zvkTModbusApplicationLayerDevice5 layer;
        layer.SetFirmwareVersion(static_cast<std::int32_t>(c.Version));
        EXPECT_EQ(LoadedPairs(layer), c.Pairs) << c.Version;
        EXPECT_EQ(layer.HasDataType(252, 0), c.CosA) << c.Version;
        EXPECT_EQ(layer.HasDataType(249, 0), c.ArcUaIa) << c.Version;
        EXPECT_EQ(layer.HasDataType(119, 0), c.ProfilesWrite) << c.Version;
        EXPECT_EQ(layer.HasDataType(201, 0), c.PreciseCurrent) << c.Version;
        // Type 4 is present in every one of the five descriptions.
        EXPECT_TRUE(layer.HasDataType(4, 0)) << c.Version;
    }
}

TEST(ModelDescriptions, EveryClassLoadsItsOwn)
{
    const struct
    {
        const char *Name;
        std::unique_ptr<zvkTApplicationLayer> Layer;
        std::size_t Pairs;
    } cases[] = {
        {"code 6", std::make_unique<zvkTModbusApplicationLayerDevice6>(), 242},
        {"code 4", std::make_unique<zvkTModbusApplicationLayerDevice4_30>(), 188},
        {"RV7702-C", std::make_unique<zvkTModbusApplicationLayerDevice18>(), 269},
        {"RV7702-B", std::make_unique<zvkTModbusApplicationLayerDevice0x17>(), 14},
        {"TP90", std::make_unique<zvkTModbusApplicationLayerDevice0x21>(), 261},
        {"KX4105", std::make_unique<zvkTModbusApplicationLayerDevice4105>(), 28},
        {"KX4107", std::make_unique<zvkTModbusApplicationLayerDevice4107>(), 103},
        {"KX4109", std::make_unique<zvkTModbusApplicationLayerDevice4109>(), 71},
        {"KX4123", std::make_unique<zvkTModbusApplicationLayerDevice4123>(), 3},
        {"KX4136", std::make_unique<zvkTModbusApplicationLayerDevice4136>(), 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoadedPairs(*c.Layer), c.Pairs) << c.Name;

    // The plain Modbus layer has no description of its own.
    zvkTModbusApplicationLayer plain;
    EXPECT_TRUE(plain.LoadDescription());
    // Loading still reports success even though no table exists.
    EXPECT_EQ(plain.GetDescriptionTable(), nullptr);
}

TEST(ModelDescriptions, Rv7702BHasThreeEmptyStructs)
{
    zvkTModbusApplicationLayerDevice0x17 layer;
    ASSERT_TRUE(layer.LoadDescription());
    zvkTDescriptionTable *table = layer.GetDescriptionTable();
    ASSERT_NE(table, nullptr);
    std::vector<TDescriptionPair> numbers;
    // This class has exactly three data structs, numbered 3, 4 and 5, each 0 bits long, and type 0
    // also has size 0.
    ASSERT_TRUE(table->GetStructNumbers(STRUCT_MARKER_DATA, numbers));
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0].TypeId, 3);
    EXPECT_EQ(numbers[1].TypeId, 4);
    EXPECT_EQ(numbers[2].TypeId, 5);
    for (std::int32_t n : {3, 4, 5})
        EXPECT_EQ(table->GetStructSizeInBits(n, STRUCT_MARKER_DATA, 0), 0u) << n;
    EXPECT_EQ(table->GetTypeSizeInBits(0, 0), 0u);
}

// A second load replaces the table instead of adding to it.
TEST(ModelDescriptions, LoadingTwiceKeepsOneDescription)
{
    zvkTModbusApplicationLayerDevice4105 layer;
    EXPECT_EQ(LoadedPairs(layer), 28u);
    // The same count after a second load shows entries are not added twice.
    EXPECT_EQ(LoadedPairs(layer), 28u);
    EXPECT_TRUE(layer.HasStruct(STRUCT_COILS));
    EXPECT_TRUE(layer.HasStruct(STRUCT_STATUS_BITS));
    // The table keeps coils and status bits but has no input-register struct.
    EXPECT_FALSE(layer.HasStruct(STRUCT_INPUT_REGISTERS));
}

} // namespace
