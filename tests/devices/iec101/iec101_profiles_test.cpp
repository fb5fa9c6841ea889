#include "devices/iec101_simulated_device.h"
#include "devices/journals/profiles_config.h"
#include "devsim/iec101_parameters.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

// The journal masks and the profile configuration of the RV7702-AM over
// IEC 60870-5-101 against a simulated device that keeps them as parameters.

using Bytes = std::vector<std::uint8_t>;

namespace {

class Iec101ProfilesTest : public TempSettingsTest
{
};

struct ParameterDevice : IecDevice
{
    explicit ParameterDevice(int code) : IecDevice(code) { store = devsim::Iec101ParameterStore::Attach(*secondary); }

    std::shared_ptr<devsim::Iec101ParameterStore> store;
};

TProfilesConfig SampleProfiles()
{
    TProfilesConfig config;
    config.TypeMask = 0x00160005;
    config.IntervalType = 1;
    config.RecordInterval = 15;
    config.StopSetting = 3;
    config.RecordAfterStop = 40;
    return config;
}

} // namespace

TEST_F(Iec101ProfilesTest, JournalMasksTravelAsObject2112)
{
    ParameterDevice device(5);
    // Setpoints 1 and 16, inputs 1 and 8, debounce 128 units.
    const Bytes masks{0x01, 0x80, 0x81, 0x80};
    ASSERT_TRUE(device.layer->WriteJournalMaskConfig(0, masks));
    EXPECT_EQ(device.store->Written(), (std::vector<std::uint16_t>{2112}));
    EXPECT_EQ(device.store->Value(2112), masks);
    const Bytes last = device.secondary->ReceivedAsdus().back();
    EXPECT_EQ(last[0], 51) << "a 32-bit bitstring";
    EXPECT_EQ(last[2], 6) << "activation";

    Bytes read{0xEE};
    ASSERT_TRUE(device.layer->ReadJournalMaskConfig(0, read));
    EXPECT_EQ(read, (Bytes{0xEE, 0x01, 0x80, 0x81, 0x80})) << "appended to the list";

    // A refused write is false; a short list is not sent at all.
    device.store->Refuse(2112);
    EXPECT_FALSE(device.layer->WriteJournalMaskConfig(0, masks));
    const std::size_t sent = device.secondary->ReceivedAsdus().size();
    EXPECT_FALSE(device.layer->WriteJournalMaskConfig(0, {0x01, 0x80}));
    EXPECT_EQ(device.secondary->ReceivedAsdus().size(), sent);

    // Codes 18 and 33 have no such object: nothing is sent, nothing read.
    for (int code : {18, 33}) {
        ParameterDevice other(code);
        Bytes bytes;
        EXPECT_FALSE(other.layer->WriteJournalMaskConfig(0, masks)) << code;
        EXPECT_FALSE(other.layer->ReadJournalMaskConfig(0, bytes)) << code;
        EXPECT_TRUE(bytes.empty());
        EXPECT_TRUE(other.secondary->ReceivedAsdus().empty()) << code;
    }
}

TEST_F(Iec101ProfilesTest, ProfilesAreWrittenAsThreeParametersAndVerified)
{
    const TProfilesConfig config = SampleProfiles();
    // Both meters that record profiles keep them in the same objects.
    for (int code : {5, 18}) {
        ParameterDevice device(code);
        ASSERT_TRUE(device.layer->SupportsProfiles()) << code;
        EXPECT_EQ(device.layer->WriteProfilesConfig(&config, std::nullopt), zvkTApplicationLayer::kProfilesDone)
            << code;
        EXPECT_EQ(device.store->Written(), (std::vector<std::uint16_t>{2113, 2114, 2115})) << code;
        EXPECT_EQ(device.store->Value(2113), (Bytes{0x05, 0x00, 0x16, 0x00})) << code;
        EXPECT_EQ(device.store->Value(2114), (Bytes{0x01, 0x00, 15, 0x00})) << code;
        EXPECT_EQ(device.store->Value(2115), (Bytes{3, 0x00, 40, 0x00})) << code;

        // What the device holds, not what was sent, is read back.
        device.store->Set(2115, {7, 0x00, 41, 0x00});
        TProfilesConfig read;
        ASSERT_EQ(device.layer->ReadProfilesConfig(&read), zvkTApplicationLayer::kProfilesDone) << code;
        EXPECT_EQ(read.StopSetting, 7u) << code;
        EXPECT_EQ(read.RecordAfterStop, 41u) << code;
        EXPECT_EQ(read.TypeMask, config.TypeMask) << code;
    }

    // The write stops at the first refused parameter; those before it stay.
    struct Case
    {
        std::uint16_t refused;
        std::vector<std::uint16_t> written;
    };
    for (const Case &c : std::vector<Case>{{2113, {}}, {2115, {2113, 2114}}}) {
        ParameterDevice faulty(5);
        faulty.store->Refuse(c.refused);
        EXPECT_EQ(faulty.layer->WriteProfilesConfig(&config, std::nullopt), zvkTApplicationLayer::kProfilesWriteFailed)
            << c.refused;
        EXPECT_EQ(faulty.store->Written(), c.written) << c.refused;
    }

    // An unset interval type is refused before anything is sent.
    ParameterDevice fresh(5);
    TProfilesConfig unset = config;
    unset.IntervalType = 0xFFFF;
    EXPECT_EQ(fresh.layer->WriteProfilesConfig(&unset, std::nullopt), zvkTApplicationLayer::kProfilesWriteFailed);
    EXPECT_TRUE(fresh.secondary->ReceivedAsdus().empty());
}

TEST_F(Iec101ProfilesTest, RecordingIsASingleCommandOn2116)
{
    for (int code : {18, 5}) {
        ParameterDevice device(code);
        device.store->Set(2116, {0, 0, 0, 0});
        EXPECT_EQ(device.layer->GetProfilesRecording(), 0) << code;
        ASSERT_TRUE(device.layer->SetProfilesRecording(true)) << code;
        const Bytes command = device.secondary->ReceivedAsdus().back();
        EXPECT_EQ(command[0], 45) << code;
        EXPECT_EQ(command[5] | command[6] << 8, 2116) << code;
        EXPECT_EQ(command[7], 0x0D) << "execute, persistent, on; no select before it";
        EXPECT_EQ(device.layer->GetProfilesRecording(), 1) << code;
        ASSERT_TRUE(device.layer->SetProfilesRecording(false)) << code;
        EXPECT_EQ(device.layer->GetProfilesRecording(), 0) << code;
        if (code != 5)
            continue;

        // With a select object the select goes first; a refused select sends no execute.
        auto *layer = device.layer.get();
        ASSERT_TRUE(layer->SendObjectCommand(2116, -1, 2116, 0, 1));
        const auto asdus = device.secondary->ReceivedAsdus();
        EXPECT_EQ(asdus[asdus.size() - 2][7], 0x8D);
        EXPECT_EQ(asdus.back()[7], 0x0D);
        device.store->Refuse(2116);
        const std::size_t sent = device.secondary->ReceivedAsdus().size();
        EXPECT_FALSE(layer->SendObjectCommand(2116, -1, 2116, 0, 1));
        EXPECT_EQ(device.secondary->ReceivedAsdus().size(), sent + 1);
    }
}
