// A read that fails leaves the values of the last good read as they were:
// every value text of the device is the same after a failed read as before
// it, and the description table is back in marker mode, whatever the fault
// and whatever the model. Each model is simulated with its own data blocks
// on a pseudo-terminal.

#include "description/description_table.h"
#include "devices/core/device.h"
#include "devsim/personalities.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using devsim::Fault;
using devsim::FaultKind;

// One model under test: Name labels the generated test names and failure messages, while Code and
// Firmware both look up the simulated personality and configure the device, so the two sides
// always describe the same model.
struct ModelCase
{
    const char *Name;
    std::uint16_t Code;
    std::uint16_t Firmware;
};

// Meters with coils, inputs, both register blocks and the status register,
// and the input modules, whose status bits carry the error flags.
const std::vector<ModelCase> &Models()
{
    // Built once on first call; the first test parameter is an index into this list, so Range(0,
    // Models().size()) covers each entry.
    static const std::vector<ModelCase> models = {
        {"RV7702-AM fw 31", 5, 31}, {"RV7702-C", 18, 12}, {"KX4105", 4105, 1},
        {"KX4107", 4107, 3},        {"KX4109", 4109, 3},
    };
    return models;
}

// One fault to inject into the simulated device; Name becomes the second half of the generated
// test name.
struct FaultCase
{
    const char *Name;
    Fault What;
};

const std::vector<FaultCase> &Faults()
{
    static const std::vector<FaultCase> faults = {
        {"silence", Fault(FaultKind::Silence)},
        {"wrong CRC", Fault(FaultKind::WrongCrc)},
        {"exception", Fault(FaultKind::Exception, 4)},
        {"cut-off reply", Fault(FaultKind::ShortByOne)},
    };
    return faults;
}

// Used both in the simulated device's config and in device_.SetAddress, so the two must stay equal
// or no request would be answered.
constexpr std::uint8_t kAddress = 1;
constexpr std::uint32_t kBaud = 115200;
// After the good read no value text may contain this, which shows that every kept type really
// received a value.
constexpr const char *kAbsent = "N/A";

// The parameter holds two indices, into Models() and Faults(); the Combine below makes every
// pairing, 5 × 4 = 20 cases.
class FailedReadValues : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>>
{
protected:
    const ModelCase &Model() const { return Models()[std::get<0>(GetParam())]; }
    const FaultCase &FaultOf() const { return Faults()[std::get<1>(GetParam())]; }

    // The simulated port on number 1 must exist before CreateApplicationLayer uses connection_ on
    // the same number; any failed ASSERT here ends the case before the test body runs.
    void SetUp() override
    {
        const auto personality = devsim::FindPersonality(Model().Code, Model().Firmware);
        ASSERT_TRUE(personality) << Model().Name;
        com_ = std::make_unique<SimulatedComPort>(
            1, std::initializer_list<devsim::DeviceConfig>{devsim::ConfigOf(*personality, kAddress, kBaud)});
        devsim::ApplyPersonality(com_->Device(), *personality);
        // Runs after ApplyPersonality, so wherever both write, the fill values are the ones the
        // reads see.
        FillDevice(com_->Device());

        connection_.SetPortNumber(1);
        device_.SetDeviceCode(Model().Code);
        device_.SetVersion(Model().Firmware);
        device_.SetAddress(kAddress);
        device_.SetBaudRate(kBaud);
        ASSERT_TRUE(device_.CreateApplicationLayer(&connection_, PROTOCOL_KIND_MODBUS));
        device_.InitApplicationLayer();
        table_ = device_.GetApplicationLayer()->GetDescriptionTable();
        ASSERT_NE(table_, nullptr);

        std::vector<TDescriptionPair> types;
        device_.GetDataTypeList(types);
        // Only types that occupy bits in the description table are kept, since the rest have no
        // value to compare; the ASSERT below keeps the test from passing on an empty list.
        for (const TDescriptionPair &type : types)
            if (table_->GetTypeSizeInBits(type.TypeId, type.SubId) != 0)
                types_.push_back(type);
        ASSERT_FALSE(types_.empty());
    }

    // Values that differ from register to register and from bit to bit, and
    // status bits with error flags set, so that a value taken from the wrong
    // place shows.
    static void FillDevice(devsim::SimulatedDevice &device)
    {
        std::vector<std::uint16_t> input(1024);
        std::vector<std::uint16_t> holding(1024);
        for (std::size_t r = 0; r < input.size(); ++r) {
            // Two different linear sequences, so a value taken from the wrong block or register
            // shows: register 2 holds 17 as input and 31 as holding. The largest, 1023 × 13 + 5 =
            // 13304, fits 16 bits.
            input[r] = static_cast<std::uint16_t>(r * 7 + 3);
            holding[r] = static_cast<std::uint16_t>(r * 13 + 5);
        }
        device.SetRegisters(0, input);
        device.SetHoldingRegisters(0, holding);
        for (std::uint16_t bit = 0; bit < 16; ++bit) {
            // Over the first 16 bits, coils are on at 0, 3, 6, 9, 12 and 15, and discrete inputs
            // at every odd bit.
            device.SetCoil(bit, bit % 3 == 0);
            device.SetDiscreteInput(bit, bit % 2 == 1);
        }
        device.SetDiagnosticRegister(0x8D0B);
    }

    // Queues every kept type and sends them all in one ExecuteRequests, whose result it returns; a
    // refused AddDataType is only recorded and the read still goes ahead.
    bool ReadAllTypes()
    {
        for (const TDescriptionPair &type : types_)
            EXPECT_TRUE(device_.AddDataType(type.TypeId, type.SubId)) << type.TypeId;
        return device_.ExecuteRequests();
    }

    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const TDescriptionPair &type : types_) {
            std::string text;
            device_.FormatValueAsText(type.TypeId, type.SubId, text);
            // The type id prefix makes a mismatch in the vector comparison show which type
            // changed; the result of FormatValueAsText is ignored, so a failed format contributes
            // an empty text.
            texts.push_back(std::to_string(type.TypeId) + ": " + text);
        }
        return texts;
    }

    // Marker mode here means automatic selection is on, the data marker is current, and neither a
    // struct nor an entry is selected (both -1); `when` names the phase that broke it.
    void ExpectMarkerMode(const char *when)
    {
        EXPECT_TRUE(table_->IsAutoSelect()) << when;
        EXPECT_EQ(table_->CurrentMarker(), STRUCT_MARKER_DATA) << when;
        EXPECT_EQ(table_->CurrentStructNumber(), -1) << when;
        EXPECT_EQ(table_->CurrentEntryIndex(), -1) << when;
    }

    // Members are destroyed in reverse order, so device_ goes before the connection_ it was given,
    // and the simulated port outlives both.
    TempSettings settings_;
    std::unique_ptr<SimulatedComPort> com_;
    zvkTCOMConnection connection_;
    zvkTDevice device_;
    // Owned by the application layer, not by the fixture; it stays valid only while device_ keeps
    // that layer.
    zvkTDescriptionTable *table_ = nullptr;
    std::vector<TDescriptionPair> types_;
};

TEST_P(FailedReadValues, ValueTextsAndMarkerModeOutliveAFailedRead)
{
    // The snapshot taken below is only meaningful if this read succeeded, hence ASSERT.
    ASSERT_TRUE(ReadAllTypes()) << "the first read";
    ExpectMarkerMode("after the good read");
    const std::vector<std::string> good = Texts();
    for (const std::string &text : good)
        EXPECT_EQ(text.find(kAbsent), std::string::npos) << text;

    com_->Device().InjectFault(FaultOf().What);
    // Clearing the count first makes RequestCount below cover only the faulted read, showing that
    // it failed under the fault and not because nothing was sent.
    com_->Device().ClearReceived();
    EXPECT_FALSE(ReadAllTypes()) << "the read under the fault";
    EXPECT_GT(com_->Device().RequestCount(), 0u) << "the request went out";
    ExpectMarkerMode("after the failed read");
    EXPECT_EQ(Texts(), good);

    com_->Device().ClearFaults();
    // The device data never changed, so the read after the fault must produce exactly the first
    // texts again.
    ASSERT_TRUE(ReadAllTypes()) << "the read after the fault";
    ExpectMarkerMode("after the next good read");
    EXPECT_EQ(Texts(), good);
}

// gtest accepts only letters, digits and underscores in names: "RV7702-AM fw 31" with "wrong CRC"
// becomes "RV7702_AM_fw_31_wrong_CRC". The cast avoids passing a negative char to isalnum.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>> &info)
{
    std::string name = std::string(Models()[std::get<0>(info.param)].Name) + "_" +
                       Faults()[std::get<1>(info.param)].Name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(ModelsAndFaults, FailedReadValues,
                         ::testing::Combine(::testing::Range<std::size_t>(0, Models().size()),
                                            ::testing::Range<std::size_t>(0, Faults().size())),
                         CaseName);

} // namespace
