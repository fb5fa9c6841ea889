// Every Modbus model, simulated with its own data blocks, is identified over a
// pseudo-terminal and over loopback TCP, gets the layer class and description
// of its model, reads all its types and shows values computed here by hand
// from the model's register map.

#include "common/settings_store.h"
#include "description/description_table.h"
#include "devices/core/device.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devsim/personalities.h"
#include "devsim/tcp_server.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Selects the transport for one test case: a simulated serial port or a TCP server on loopback.
enum class Line { Serial, Tcp };

// Selects the simulated data block that a Check writes. Status does not address a block of its
// own; PutAll ORs the words of all Status checks into the one diagnostic register.
enum class Where { Input, Holding, Coil, Discrete, Status };

// One raw value put into the simulated device, and the text it must give.
// The status words of one model are combined into its one register.
struct Check
{
    // The data block that Words is written to, which decides how Put stores it.
    Where Place;
    std::uint16_t Address;
    // Multi-register values are split low word first, so {0xFE0C, 0xFFFF} is the 32-bit value
    // 0xFFFFFE0C, which is -500 and is shown as "-5.00".
    std::vector<std::uint16_t> Words; // registers, low word first; for bits one word, non-zero = on
    // The type read back after the device is built; it is always read with sub-id 0.
    std::int32_t TypeId;
    // The exact expected text, compared with EXPECT_EQ. It includes the leading and trailing
    // spaces of the hex formats and kAbsent for types the model does not describe.
    const char *Text;
};

// Texts of types that the model does not describe.
constexpr const char *kAbsent = "N/A";

// One simulated model. Code and Firmware select the simulator personality and are also the
// identity that identification must report.
struct ModelCase
{
    const char *Name;
    std::uint16_t Code;
    std::uint16_t Firmware;
    // The application layer kind that the built device must end up with.
    ApplicationLayerKind Kind;
    // May be empty. The model is then still identified, built, and all its readable types are read
    // and checked against kAbsent.
    std::vector<Check> Checks;
};

// The time 15 March 2024 13:45:30.250 as the meters keep it: milliseconds,
// hour and minute, month and day, year since 2000.
const std::vector<std::uint16_t> kTime{30250, 0x0D2D, 0x030F, 24};
// The word 0x0D2D gives hour 0x0D = 13 and minute 0x2D = 45, and 0x030F gives month 3 and day 15,
// which yields this text with its three-space gap.
const char *const kTimeText = "15/3/2024   13:45:30.250";
// 15 March 2024 24:01, which the input modules roll into the next day.
const std::vector<std::uint16_t> kHour24{0, 0x1801, 0x030F, 24};

// The head of the current-value block that every RV7702 meter and the TP90
// share: 512 registers of other data, then the fast values from register 512,
// frequency 568, temperature 569, counters of TC1 and TC2 from 578.
std::vector<Check> MeterChecks(const char *frequency)
{
    // Frequency is a parameter because the same raw value 49152 in register 568 gives "1.000" on
    // the RV7702-C and "50.000" on the other meters. The counter words 0x1170, 0x0001 form
    // 0x00011170, which is 70000. The holding words 0x0002, 0x0001 form 65538.
    return {
        {Where::Input, 512, {2200}, 4, "220.0"},
        {Where::Input, 515, {1234}, 1, "1.234"},
        {Where::Input, 518, {0xFE0C, 0xFFFF}, 7, "-5.00"},
        {Where::Input, 568, {49152}, 45, frequency},
        {Where::Input, 569, {800}, 50, "25.000"},
        {Where::Input, 578, {0x1170, 0x0001}, 105, "70000"},
        {Where::Holding, 512, {2311}, 3304, "231.1"},
        {Where::Holding, 578, {0x0002, 0x0001}, 3397, "65538"},
        {Where::Coil, 1, {1}, 1501, "1"},
        {Where::Coil, 0, {0}, 1500, "0"},
        {Where::Coil, 9, {1}, 1601, "1"},
        {Where::Discrete, 2, {1}, 1702, "1"},
        {Where::Discrete, 10, {1}, 1802, "1"},
        // Status bit b is bit b mod 8 of byte b div 8 of the register as
        // sent, high byte first: reset is bit 8 of the word, the packet CRC
        // error bit 15.
        {Where::Status, 0, {0x8100}, 71, "1"},
        {Where::Status, 0, {0x8100}, 74, "1"},
        {Where::Status, 0, {0x8100}, 76, "0"},
    };
}

// Takes a by value so that the result is a fresh list with b appended after a in order. This lets
// the model table nest Join calls on temporaries.
std::vector<Check> Join(std::vector<Check> a, const std::vector<Check> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Energy from 570, the device time from 582, active setpoints after it.
std::vector<Check> MeterTail(bool energy, bool time, std::uint16_t activeSettings)
{
    // The words 0xE240, 0x0001 form 0x0001E240, which is 123456. The activeSettings address
    // differs by model: 586 for most meters and 583 for the code 4 meter. Type 107 is expected in
    // hex and binary form for every meter regardless of the flags.
    return {
        {Where::Input, 570, {0xE240, 0x0001}, 47, energy ? "123456.000" : kAbsent},
        {Where::Input, 582, kTime, 92, time ? kTimeText : kAbsent},
        {Where::Holding, 582, kTime, 3385, time ? kTimeText : kAbsent},
        {Where::Input, activeSettings, {5}, 107, " 0x5 (0b0000000000000101) "},
    };
}

// The precise block from register 768 and the angles after it (ArcUaIa
// first on firmware 29 and later, ArcUaUb first where only two angles are
// kept), cos phi last.
std::vector<Check> PreciseChecks(bool precise, bool sixAngles, bool cosPhi)
{
    // Without the precise block, both the 768 value and the angle at 848 must read as kAbsent.
    if (!precise)
        return {{Where::Input, 768, {12345, 0}, 201, kAbsent}, {Where::Input, 848, {1200}, 246, kAbsent}};
    std::vector<Check> checks{{Where::Input, 768, {12345, 0}, 201, "1.2345"}};
    // With six angles, register 848 carries type 249 and 851 carries type 246. Otherwise 848
    // carries 246, 849 carries 248, and type 249 is absent. The raw 0xFFF6 is -10, shown as
    // "-1.00".
    if (sixAngles) {
        checks.push_back({Where::Input, 848, {1200}, 249, "120.00"});
        checks.push_back({Where::Input, 851, {0xFFF6}, 246, "-1.00"});
    } else {
        checks.push_back({Where::Input, 848, {0xFFF6}, 246, "-1.00"});
        checks.push_back({Where::Input, 849, {1200}, 248, "120.00"});
        checks.push_back({Where::Input, 850, {1200}, 249, kAbsent});
    }
    // 0xFC18 is -1000, shown as "-1", and 1000 is shown as "1". Without cos phi only type 252 is
    // checked, expecting kAbsent.
    if (cosPhi) {
        checks.push_back({Where::Input, 854, {0xFC18}, 252, "-1"});
        checks.push_back({Where::Input, 857, {1000}, 255, "1"});
    } else {
        checks.push_back({Where::Input, 854, {1000}, 252, kAbsent});
    }
    return checks;
}

// Bit 0x0080 of the diagnostic register drives type 119. Models without the profiles flag expect
// kAbsent even though the bit is set.
Check ProfilesWrite(bool present)
{
    return {Where::Status, 0, {0x0080}, 119, present ? "1" : kAbsent};
}

// Both checks contribute the same word 0x0800, so the combined register has only that bit. Type 74
// reads 1 and type 71 reads 0.
std::vector<Check> InputModuleStatus()
{
    // Reset, watchdog, framing, packet CRC: the CRC error is bit 3.
    return {{Where::Status, 0, {0x0800}, 74, "1"}, {Where::Status, 0, {0x0800}, 71, "0"}};
}

// Built once on first call as a function-local static. Tests index it by the first test parameter,
// so INSTANTIATE_TEST_SUITE_P's range must match its size of 15 entries.
const std::vector<ModelCase> &Models()
{
    static const std::vector<ModelCase> models = {
        {"RV7702-AM fw 31", 5, 31, ApplicationLayerKind::Modbus5,
         Join(Join(MeterChecks("50.000"), MeterTail(true, true, 586)),
              Join(PreciseChecks(true, true, true), {ProfilesWrite(true)}))},
        {"RV7702-AM fw 29", 5, 29, ApplicationLayerKind::Modbus5,
         Join(Join(MeterChecks("50.000"), MeterTail(true, true, 586)),
              Join(PreciseChecks(true, true, false), {ProfilesWrite(true)}))},
        {"RV7702-AM fw 28", 5, 28, ApplicationLayerKind::Modbus5,
         Join(Join(MeterChecks("50.000"), MeterTail(true, true, 586)),
              Join(PreciseChecks(true, false, false), {ProfilesWrite(true)}))},
        {"RV7702-AM fw 24", 5, 24, ApplicationLayerKind::Modbus5,
         Join(Join(MeterChecks("50.000"), MeterTail(true, true, 586)),
              Join(PreciseChecks(true, false, false), {ProfilesWrite(false)}))},
        {"RV7702-AM fw 17", 5, 17, ApplicationLayerKind::Modbus5,
         Join(Join(MeterChecks("50.000"), MeterTail(true, true, 586)),
              Join(PreciseChecks(false, false, false), {ProfilesWrite(false)}))},
        {"RV7702-A code 6", 6, 12, ApplicationLayerKind::Modbus6,
         Join(Join(MeterChecks("50.000"), MeterTail(true, false, 586)),
              Join(PreciseChecks(true, false, false),
                   {ProfilesWrite(false), {Where::Status, 0, {0x0001}, 80, "1"}}))},
        {"RV7702-A code 4", 4, 30, ApplicationLayerKind::Modbus4_30,
         Join(Join(MeterChecks("50.000"), MeterTail(true, false, 583)),
              Join(PreciseChecks(false, false, false),
                   {ProfilesWrite(false), {Where::Status, 0, {0x0001}, 80, "1"},
                    {Where::Discrete, 6, {1}, 1706, kAbsent}}))},
        {"RV7702-C", 18, 12, ApplicationLayerKind::Modbus18,
         Join(Join(MeterChecks("1.000"), MeterTail(true, true, 586)),
              Join(PreciseChecks(true, false, false), {ProfilesWrite(false)}))},
        {"TP90", 33, 12, ApplicationLayerKind::Modbus0x21,
         Join(Join(MeterChecks("50.000"), MeterTail(false, true, 586)),
              Join(PreciseChecks(true, true, false),
                   {ProfilesWrite(false), {Where::Coil, 3, {1}, 1503, kAbsent},
                    {Where::Discrete, 4, {1}, 1704, kAbsent}}))},
        {"RV7702-B", 23, 10, ApplicationLayerKind::Modbus0x17, {{Where::Input, 512, {2200}, 4, kAbsent}}},
        {"KX4105", 4105, 1, ApplicationLayerKind::Modbus4105,
         {{Where::Coil, 7, {1}, 1507, "1"},
          {Where::Coil, 0, {0}, 1500, "0"},
          {Where::Status, 0, {0x0200}, 74, "1"},
          {Where::Status, 0, {0x0200}, 71, "0"},
          {Where::Input, 512, {2200}, 4, kAbsent}}},
        {"KX4107", 4107, 3, ApplicationLayerKind::Modbus4107,
         Join(InputModuleStatus(),
              {{Where::Input, 512, {0x1170, 0x0001}, 82, "70000"},
               {Where::Input, 528, {0x00A5}, 103, " 0xA5 (0b10100101) "},
               {Where::Input, 529, {0x0105}, 90, " 0x105 (0b00000101) "},
               {Where::Input, 531, {300}, 95, "300"},
               {Where::Input, 539, kHour24, 92, "16/3/2024   00:01:00.000"},
               {Where::Holding, 512, {5, 0}, 3375, "5"},
               {Where::Holding, 539, kTime, 3385, kTimeText},
               {Where::Discrete, 7, {1}, 1707, "1"},
               {Where::Discrete, 9, {1}, 1801, "1"}})},
        {"KX4109", 4109, 3, ApplicationLayerKind::Modbus4109,
         Join(InputModuleStatus(),
              {{Where::Input, 522, {7, 0}, 87, "7"},
               {Where::Input, 525, {0x0105}, 90, " 0x105 (0b00000101) "},
               {Where::Input, 532, {42}, 100, "42"},
               {Where::Input, 533, kTime, 92, kTimeText},
               {Where::Coil, 2, {1}, 1502, "1"},
               {Where::Coil, 3, {1}, 1503, kAbsent},
               {Where::Discrete, 5, {1}, 1705, "1"},
               {Where::Discrete, 6, {1}, 1706, kAbsent}})},
        {"KX4123", 4123, 2, ApplicationLayerKind::Modbus4123, {}},
        {"KX4136", 4136, 2, ApplicationLayerKind::Modbus4136, {}},
    };
    // A reference to the static is returned, so Check::Text pointers and vectors stay valid for
    // the whole run.
    return models;
}

// Writes one check into its block. Bit blocks take only Words[0], and at(0) throws
// std::out_of_range if Words is empty.
void Put(devsim::SimulatedDevice &device, const Check &check)
{
    switch (check.Place) {
    case Where::Input: device.SetRegisters(check.Address, check.Words); break;
    case Where::Holding: device.SetHoldingRegisters(check.Address, check.Words); break;
    // Any non-zero word turns the coil on, matching the Check comment on bits.
    case Where::Coil: device.SetCoil(check.Address, check.Words.at(0) != 0); break;
    case Where::Discrete: device.SetDiscreteInput(check.Address, check.Words.at(0) != 0); break;
    case Where::Status: break; // one register for all: see PutAll
    }
}

// Status words are ORed together. For example, the fw 31 meter yields 0x8100 | 0x0080 = 0x8180,
// and the code 6 meter yields 0x8181. The register is written even when no Status check exists,
// which leaves it at 0 for such models.
void PutAll(devsim::SimulatedDevice &device, const std::vector<Check> &checks)
{
    std::uint16_t status = 0;
    for (const Check &check : checks) {
        Put(device, check);
        if (check.Place == Where::Status)
            status = static_cast<std::uint16_t>(status | check.Words.at(0));
    }
    // Written once after the loop, so the register holds the combination of all Status checks
    // rather than only the last one.
    device.SetDiagnosticRegister(status);
}

// The parameter is (index into Models(), Line). Each model runs once per transport.
class ModelOverLine : public ::testing::TestWithParam<std::tuple<std::size_t, Line>>
{
protected:
    // The same address and baud rate configure the simulated device, the identification probe and
    // the built device. A mismatch would leave identification without a matching device.
    static constexpr std::uint8_t kAddress = 9;
    static constexpr std::uint32_t kBaud = 38400;

    // Creates the simulator for the model's personality on the chosen line, then points device_ at
    // it. A failed ASSERT here stops SetUp, and the test body is not run.
    void SetUp() override
    {
        const ModelCase &model = Models()[std::get<0>(GetParam())];
        const auto personality = devsim::FindPersonality(model.Code, model.Firmware);
        ASSERT_TRUE(personality) << model.Name;
        const devsim::DeviceConfig config = devsim::ConfigOf(*personality, kAddress, kBaud);
        if (std::get<1>(GetParam()) == Line::Serial) {
            // Port number 2 must match the SetPortNumber(2) call below so that the COM connection
            // reaches the simulated port.
            com_ = std::make_unique<SimulatedComPort>(2, std::initializer_list<devsim::DeviceConfig>{config});
            device_ = &com_->Device();
            auto connection = std::make_unique<zvkTCOMConnection>();
            connection->SetPortNumber(2);
            connection_ = std::move(connection);
        } else {
            tcp_ = std::make_unique<devsim::SimulatedTcpServer>(config);
            ASSERT_TRUE(tcp_->Start());
            // The port the server actually bound is stored under kModbusTcpPortKey in the main
            // registry before any request is sent.
            GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, tcp_->Port());
            device_ = &tcp_->Device();
            connection_ = std::make_unique<zvkTTCPIPConnection>();
        }
        // Applied on both lines only after device_ is set, so the personality lands on whichever
        // simulator owns the device.
        devsim::ApplyPersonality(*device_, *personality);
    }

    bool Tcp() const { return std::get<1>(GetParam()) == Line::Tcp; }

    // What identification finds, as the device search would ask it.
    bool Identify(IdentitySpec &spec)
    {
        zvkTDevice probe;
        probe.SetAddress(kAddress);
        probe.SetBaudRate(kBaud);
        probe.SetParityMode(0);
        if (!probe.CreateApplicationLayer(connection_.get(), PROTOCOL_KIND_MODBUS))
            return false;
        if (Tcp())
            probe.GetProtocol()->SetAddressText("127.0.0.1");
        // For TCP the loopback address is set on the protocol, which exists only after
        // CreateApplicationLayer succeeds, so the order of these steps matters.
        return probe.GetApplicationLayer()->ReadDeviceSpecification(&spec);
    }

    // The code and version come from the identification result rather than from the model table.
    // The layer chosen is therefore the one identification leads to, and the test checks its kind
    // afterwards. Returns nullptr if no layer can be created.
    std::unique_ptr<zvkTDevice> Build(const IdentitySpec &spec)
    {
        auto device = std::make_unique<zvkTDevice>();
        device->SetDeviceCode(static_cast<std::uint32_t>(spec.DeviceCode));
        device->SetVersion(spec.Version);
        device->SetAddress(kAddress);
        device->SetBaudRate(kBaud);
        device->SetParityMode(0);
        if (Tcp())
            device->SetIPAddressText("127.0.0.1");
        if (!device->CreateApplicationLayer(connection_.get(), PROTOCOL_KIND_MODBUS))
            return nullptr;
        device->InitApplicationLayer();
        return device;
    }

    // Declared first, so it is destroyed after the connection and the simulators.
    TempSettings settings_;
    std::unique_ptr<SimulatedComPort> com_;
    std::unique_ptr<devsim::SimulatedTcpServer> tcp_;
    // Not owned. It points into com_ or tcp_, whichever SetUp created, and stays valid only while
    // that owner lives.
    devsim::SimulatedDevice *device_ = nullptr;
    // Destroyed first, before the simulators it talks to.
    std::unique_ptr<zvkTConnection> connection_;
};

TEST_P(ModelOverLine, IdentifiesLoadsAndReadsEveryType)
{
    const ModelCase &model = Models()[std::get<0>(GetParam())];
    // The data is loaded before identification so that the diagnostic register and all blocks are
    // in place for every request.
    PutAll(*device_, model.Checks);

    IdentitySpec spec;
    ASSERT_TRUE(Identify(spec));
    EXPECT_EQ(spec.DeviceCode, model.Code);
    EXPECT_EQ(spec.Version, model.Firmware);

    auto device = Build(spec);
    ASSERT_NE(device, nullptr);
    zvkTApplicationLayer *layer = device->GetApplicationLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetKind(), model.Kind);
    ASSERT_NE(layer->GetDescriptionTable(), nullptr);

    std::vector<TDescriptionPair> types;
    device->GetDataTypeList(types);
    // Types of zero bits (RV7702-B) are never sent; only real ones count.
    std::vector<TDescriptionPair> readable;
    for (const TDescriptionPair &type : types)
        if (layer->GetDescriptionTable()->GetTypeSizeInBits(type.TypeId, type.SubId) != 0)
            readable.push_back(type);
    for (const TDescriptionPair &type : readable)
        EXPECT_TRUE(device->AddDataType(type.TypeId, type.SubId)) << type.TypeId;
    // Clearing the request record first makes RequestCount count only the requests sent by
    // ExecuteRequests.
    device_->ClearReceived();
    // When no type is readable, ExecuteRequests is skipped and no request count is expected.
    if (!readable.empty()) {
        ASSERT_TRUE(device->ExecuteRequests()) << model.Name;
        EXPECT_GT(device_->RequestCount(), 0u);
    }

    // Every readable type must format successfully and must not read as kAbsent.
    for (const TDescriptionPair &type : readable) {
        std::string text;
        EXPECT_TRUE(device->FormatValueAsText(type.TypeId, type.SubId, text)) << model.Name << " type " << type.TypeId;
        EXPECT_NE(text, kAbsent) << model.Name << " type " << type.TypeId;
    }
    // The return value of FormatValueAsText is not checked here. Only the text is compared,
    // including kAbsent for types the model lacks.
    for (const Check &check : model.Checks) {
        std::string text;
        device->FormatValueAsText(check.TypeId, 0, text);
        EXPECT_EQ(text, check.Text) << model.Name << " type " << check.TypeId;
    }
}

// Replaces each non-alphanumeric character with '_'. For example, "RV7702-AM fw 31" on serial
// becomes "RV7702_AM_fw_31_serial".
std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::size_t, Line>> &info)
{
    std::string name = Models()[std::get<0>(info.param)].Name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + (std::get<1>(info.param) == Line::Serial ? "_serial" : "_tcp");
}

// 15 models times 2 lines gives 30 cases. The upper bound 15 must equal Models().size(), or cases
// would index past the table or be left out.
INSTANTIATE_TEST_SUITE_P(Models, ModelOverLine,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 15),
                                            ::testing::Values(Line::Serial, Line::Tcp)),
                         CaseName);

// Every personality of the simulator is one of the models above.
TEST(ModelPersonalities, OneCasePerPersonality)
{
    // Compares the counts and then requires each personality's code and firmware pair to appear in
    // the table.
    EXPECT_EQ(devsim::AllPersonalities().size(), Models().size());
    for (const devsim::Personality &p : devsim::AllPersonalities()) {
        bool found = false;
        for (const ModelCase &m : Models())
            found = found || (m.Code == p.DeviceCode && m.Firmware == p.Firmware);
        EXPECT_TRUE(found) << p.Name;
    }
}

} // namespace
