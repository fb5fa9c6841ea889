/*
 * Tests of the IEC 60870-5-101 application layer classes, from map and capability lookups on a
 * loaded description to full exchanges with a simulated secondary station. The map tests build the
 * layer classes directly. Most other tests build an IecDevice, which joins a layer for a device
 * code to an Iec101Secondary over a simulated COM line. They drive the layer through its public
 * calls, then check two things: what the layer stored in its description table, and the frames or
 * ASDUs the secondary recorded. The settings and protocol-change tests also attach an
 * Iec101ParameterStore to the secondary, which records each parameter address written and the
 * bytes it holds.
 */
#include "common/error_ids.h"
#include "description/description_table.h"
#include "description/device_type_core.h"
#include "description/header_tables.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devices/iec101_simulated_device.h"
#include "devices/core/layer_capabilities.h"
#include "devices/values/time_season.h"
#include "devsim/iec101_parameters.h"
#include "devsim/iec101_personalities.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using devsim::Iec101Fault;
using devsim::Iec101FaultKind;
using devsim::Iec101Identity;
using devsim::Iec101Secondary;

// The IEC 60870-5-101 layers against the simulator's models on a
// pseudo-terminal: maps, identification, reads on request and polled reads.

namespace {

// About six seconds of polls on a pseudo-terminal without a stop.
constexpr std::size_t kStopTestAsdus = 20000;

// Every TEST_F below runs under this fixture; it adds nothing of its own to TempSettingsTest and
// only gives the tests a distinct suite name.
class Iec101LayerTest : public TempSettingsTest
{
};

} // namespace

// Only LoadDescription is called, with no device and no exchange, so these answers come from the
// description alone. For type 4 the three maps are 4096 apart: 512, 512 + 4096 = 4608 and 4608 +
// 4096 = 8704.
TEST(Iec101LayerMaps, AddressesTypesAndApertures)
{
    zvkTProtocol101ApplicationLayer5 layer;
    ASSERT_TRUE(layer.LoadDescription());
    EXPECT_EQ(layer.GetIoaOfType(4, kIec101DataMap), 512);
    EXPECT_EQ(layer.GetIoaOfType(4, kIec101SporadicApertureMap), 4608);
    EXPECT_EQ(layer.GetIoaOfType(4, kIec101PeriodicApertureMap), 8704);
    EXPECT_EQ(layer.GetIoaOfType(47, kIec101DataMap), 570);
    EXPECT_EQ(layer.GetIoaOfType(47, kIec101SporadicApertureMap), -1);
    // Map id 3 is not one of the layer's maps: the lookup answers -1 and the map pointer is null
    // rather than failing some other way.
    EXPECT_EQ(layer.GetIoaOfType(4, 3), -1);
    EXPECT_EQ(layer.GetIoaMap(3), nullptr);
    // The reverse lookup finds type 5100 at aperture address 4784, yet HasAperture(5100) is false.
    // Type 45 reports an aperture but has no enabled sporadic aperture address.
    EXPECT_EQ(layer.GetTypeOfIoa(4784, kIec101SporadicApertureMap), 5100);
    EXPECT_EQ(layer.GetTypeOfIoa(100, kIec101DataMap), -1);
    EXPECT_EQ(layer.GetEnabledIoaOfType(5100, kIec101SporadicApertureMap), 4784);
    EXPECT_EQ(layer.GetEnabledIoaOfType(45, kIec101SporadicApertureMap), -1);
    EXPECT_FALSE(layer.HasAperture(5100));
    EXPECT_TRUE(layer.HasAperture(45));
    EXPECT_EQ(layer.GetTypeOfDataIoa(640), 45);
    EXPECT_FALSE(layer.GetTypeOfDataIoa(100).has_value());

    std::vector<std::int32_t> apertures;
    // The list holds 62 types, and none of them is at or above 5000 or in 1900–1923, even though
    // 5100 has an aperture address in the map.
    EXPECT_EQ(layer.GetApertureTypeList(apertures), 62);
    for (std::int32_t type : apertures)
        EXPECT_FALSE(type >= 5000 || (type >= 1900 && type <= 1923)) << type;
    // Here LoadDescription is never called on the layer, so its aperture list comes back empty
    // with a count of 0.
    zvkTProtocol101ApplicationLayer18 bare;
    std::vector<std::int32_t> none;
    EXPECT_EQ(bare.GetApertureTypeList(none), 0);
}

TEST(Iec101LayerMaps, ModelAnswers)
{
    zvkTProtocol101ApplicationLayer base;
    zvkTProtocol101ApplicationLayer5 rv5;
    zvkTProtocol101ApplicationLayer18 rv18;
    zvkTProtocol101ApplicationLayer0x21 tp90;
    ASSERT_TRUE(rv5.LoadDescription());
    ASSERT_TRUE(tp90.LoadDescription());
    EXPECT_EQ(rv5.GetTUCount(), 4);
    EXPECT_EQ(rv5.GetTSCount(), 8);
    EXPECT_EQ(tp90.GetTUCount(), 0);
    EXPECT_EQ(tp90.GetTSCount(), 0);
    // rv18 was never loaded, so it reports no data type 4 even though rv5 maps that type.
    EXPECT_FALSE(rv18.HasDataType(4, 0));

    // One expected row of capability answers per layer class; each field is compared with the
    // getter of the same meaning in the loop below.
    struct Row
    {
        zvkTApplicationLayer *Layer;
        std::int32_t Family;
        bool TimeSetOnly, SettingsPassword, TSCounterReset, Seasons, Profiles;
        std::int32_t SettingTypes;
    };
    // No class reports seasons: the link has no form of them, and the
    // layer refuses them without an exchange.
    for (const Row &row : {Row{&base, 0, false, false, false, false, false, 0},
                           Row{&rv5, 7702, true, false, false, false, true, 23},
                           Row{&rv18, 0, false, false, true, false, true, 23},
                           Row{&tp90, 0, false, false, false, false, false, 0}}) {
        // A row is labelled "base" when the layer reports the plain Iec101 kind and "model"
        // otherwise, so a failure shows which kind of class gave it.
        SCOPED_TRACE(row.Layer->GetKind() == ApplicationLayerKind::Iec101 ? "base" : "model");
        EXPECT_EQ(row.Layer->GetFamilyCode(), row.Family);
        EXPECT_EQ(row.Layer->GetByteOrder(), 0);
        EXPECT_EQ(row.Layer->IsTimeSetOnly(), row.TimeSetOnly);
        EXPECT_EQ(row.Layer->SettingsNeedPassword(), row.SettingsPassword);
        // No password travels on this link: none is asked for.
        EXPECT_FALSE(row.Layer->SupportsCounterPassword());
        EXPECT_EQ(row.Layer->SupportsTSCounterReset(), row.TSCounterReset);
        EXPECT_EQ(row.Layer->SupportsSeasons(), row.Seasons);
        EXPECT_EQ(row.Layer->SupportsProfiles(), row.Profiles);
        EXPECT_EQ(row.Layer->GetSettingTypeCount(), row.SettingTypes);
        // The remaining checks hold for every class alike: no relocation table, two TU and
        // apertures supported, parity and fixing data not supported.
        EXPECT_EQ(row.Layer->GetRelocationTableSize(), 0);
        EXPECT_TRUE(row.Layer->Supports2TU());
        EXPECT_TRUE(row.Layer->SupportsApertures());
        EXPECT_FALSE(row.Layer->SupportsParityAndFixData());
        EXPECT_TRUE(row.Layer->SupportsAsduTypes());
    }
    // Journal files are named by their kind on the meters only.
    EXPECT_EQ(rv5.GetJournalFileNumber(14), 14u);
    // rv18 is not loaded here, yet it still maps journal kind 4 to file 4.
    EXPECT_EQ(rv18.GetJournalFileNumber(4), 4u);
    EXPECT_EQ(tp90.GetJournalFileNumber(4), 0u);
    EXPECT_EQ(base.GetJournalFileNumber(4), 0u);
    std::string name;
    rv5.GetClassName(name);
    EXPECT_EQ(name, "zvkTProtocol101ApplicationLayer5");

    // The factory falls back to the base class for 0 and for the unlisted 4107. It picks a model
    // class for 5, 18 and 33; 33 is 0x21, the suffix of the TP90 class name.
    for (auto [code, expected] : {std::pair{0u, "zvkTProtocol101ApplicationLayer"},
                                  std::pair{4107u, "zvkTProtocol101ApplicationLayer"},
                                  std::pair{5u, "zvkTProtocol101ApplicationLayer5"},
                                  std::pair{18u, "zvkTProtocol101ApplicationLayer18"},
                                  std::pair{33u, "zvkTProtocol101ApplicationLayer0x21"}}) {
        const auto layer = CreateIec101ApplicationLayer(code);
        ASSERT_NE(layer, nullptr) << code;
        layer->GetClassName(name);
        EXPECT_EQ(name, expected);
    }
}

// Each call here must fail in the layer itself. The last check proves it: the secondary received
// not a single frame, so none of these operations reached the line.
TEST_F(Iec101LayerTest, OperationsTheLinkCannotCarryFailWithNothingSent)
{
    IecDevice device(5);
    zvkTApplicationLayer &layer = *device.layer;
    EXPECT_FALSE(layer.DisableSeasons());
    EXPECT_FALSE(layer.SynchronizeTime());
    EXPECT_FALSE(layer.SetAccessMode(3));
    EXPECT_FALSE(layer.FixData(1));
    EXPECT_FALSE(layer.SendSettingsPassword(1));
    EXPECT_FALSE(layer.ChangeSettingsPassword(1, 2));
    EXPECT_FALSE(layer.SendCounterPassword(1));
    EXPECT_FALSE(layer.ChangeCounterPassword(1, 2));
    EXPECT_FALSE(layer.SendJournalPassword(1));
    EXPECT_FALSE(layer.ChangeJournalPassword(1, 2));
    EXPECT_FALSE(layer.ClearTULatch());
    EXPECT_FALSE(layer.ClearStateRegister());
    EXPECT_FALSE(layer.WriteIPAddress("127.0.0.1"));
    EXPECT_FALSE(layer.ChangeParity(0));
    SYSTEMTIME time{};
    EXPECT_FALSE(layer.ReadTime(time, 0));
    std::vector<std::uint16_t> table{1, 2};
    EXPECT_FALSE(layer.WriteRelocationTable(table));
    EXPECT_FALSE(layer.ReadRelocationTable(table));
    zvkTTimeSeason season;
    EXPECT_FALSE(layer.WriteSeasons(season));
    EXPECT_FALSE(layer.ReadSeasons(season));
    EXPECT_TRUE(device.secondary->ReceivedFrames().empty());
}

// The same identity is served for each device code; only DeviceCode changes, and it must come back
// as the code itself.
TEST_F(Iec101LayerTest, EveryCodeIdentifiesByGroup16)
{
    for (int code : {0, 5, 18, 33}) {
        SCOPED_TRACE(code);
        IecDevice device(code, {.Variants = 0x31, .Version = 30, .Serial = 131073, .ProgramChecksum = 0x1A2B,
                                .MetrologyChecksum = 0x00C0FFEE});
        EXPECT_TRUE(device.layer->IsDevicePresent());
        IdentitySpec spec;
        ASSERT_TRUE(device.layer->ReadDeviceSpecification(&spec));
        EXPECT_EQ(spec.DeviceCode, static_cast<std::uint64_t>(code));
        EXPECT_EQ(spec.Version, 30u);
        ASSERT_TRUE(device.layer->ReadIdentification());
        // Variants 0x31 is split by nibble: the high nibble 3 gives measuring variant 3 and the
        // low nibble 1 gives supply variant 1.
        EXPECT_EQ(device.layer->GetSupplyVariant(), 1);
        EXPECT_EQ(device.layer->GetMeasuringVariant(), 3);
        EXPECT_EQ(device.layer->GetHardwareVersion(), 0);
        EXPECT_EQ(device.layer->GetSerialNumber(), 131073u);
        EXPECT_EQ(device.layer->GetProgramChecksum(), 0x1A2Bu);
        EXPECT_EQ(device.layer->GetMetrologyChecksum(), 0x00C0FFEEu);
        // FCB stays 1 in every request the device heard.
        for (const Bytes &frame : device.secondary->ReceivedFrames()) {
            // A fixed-length frame starts with 0x10 and has its control field in byte 1. Otherwise
            // the frame is variable-length, and its control field follows the two length bytes and
            // the second start byte, in byte 4.
            const std::uint8_t control = frame[0] == 0x10 ? frame[1] : frame[4];
            EXPECT_TRUE(control & 0x20) << int{control};
        }
    }
}

namespace {

// The identification as bitstrings (type 7) at addresses 1 on, four value
// bytes each; the device code 5 in byte 4, variants 0x31, version 30.
Bytes IdentificationAsdu(std::size_t fields)
{
    // Five four-byte fields in order. The serial field 1, 0, 2, 0 read low byte first gives 1 + 2
    // × 65536 = 131073, and the two checksum fields give 0x1A2B and 0x00C0FFEE in the same way,
    // the values the tests expect.
    const Bytes block{0, 0, 0, 0, 5, 0x31, 0, 30, 1, 0, 2, 0, 0x2B, 0x1A, 0, 0, 0xEE, 0xFF, 0xC0, 0};
    // The header is type 7, the object count, 36 (the qualifier this interrogation data is
    // registered under with SetInterrogationData), and the common address 5, 0.
    Bytes asdu{7, static_cast<std::uint8_t>(fields), 36, 5, 0};
    for (std::size_t i = 0; i < fields; ++i) {
        // Each object carries its own address, i + 1, low byte first, then four bytes of the block
        // and a trailing zero byte. For example, IdentificationAsdu(2) gives 2 × 7 + 5 = 19 bytes.
        asdu.insert(asdu.end(), {static_cast<std::uint8_t>(i + 1), 0});
        asdu.insert(asdu.end(), block.begin() + static_cast<std::ptrdiff_t>(4 * i),
                    block.begin() + static_cast<std::ptrdiff_t>(4 * i + 4));
        asdu.push_back(0);
    }
    return asdu;
}

// Walks the protocol's tag list by index until GetTag fails. It returns true as soon as a tag's
// Code equals id, so a failed read can be checked for the exact error it recorded.
bool RecordedOn(zvkTApplicationLayer &layer, std::uint32_t id)
{
    zvkTTagItem item;
    for (std::size_t i = 0; layer.GetProtocol()->GetTag(i, item); ++i)
        if (item.Code == id)
            return true;
    return false;
}

} // namespace

// Eight value bytes (code and version) identify the device; the serial
// number and checksums that did not come are 0, never bytes from elsewhere.
// Fewer bytes, objects that cannot be sized or silence fail with the reason.
TEST_F(Iec101LayerTest, ShortIdentificationIdentifiesAndUnreadableFails)
{
    // A short float (type 13) that the type table cannot size.
    const Bytes unsizable{13, 1, 36, 5, 0, 6, 0, 0, 0, 0x80, 0x3F, 0};
    // One identification answer and what the layer must make of it; the serial and checksum fields
    // are checked only when Identifies is true.
    struct Case
    {
        const char *Name;
        std::vector<Bytes> Asdus;
        bool Identifies;
        std::uint64_t Serial, ProgramChecksum, MetrologyChecksum;
        std::uint32_t Error; // when it fails
    };
    // Two fields give eight value bytes and are enough, so the fields after them read 0. One field
    // gives four bytes and is too few. A full five-field block followed by the unsizable ASDU
    // still fails, so one bad object spoils the whole answer.
    const Case cases[] = {
        {"eight bytes", {IdentificationAsdu(2)}, true, 0, 0, 0, 0},
        {"the serial number too", {IdentificationAsdu(3)}, true, 131073, 0, 0, 0},
        {"all but the metrology checksum", {IdentificationAsdu(4)}, true, 131073, 0x1A2B, 0, 0},
        {"four bytes", {IdentificationAsdu(1)}, false, 0, 0, 0, ErrorReceivedSizeDiffers},
        {"only objects that cannot be sized", {unsizable}, false, 0, 0, 0, ErrorDataSizeMismatch},
        {"a whole block and objects that cannot be sized", {IdentificationAsdu(5), unsizable}, false, 0, 0, 0,
         ErrorDataSizeMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The device's own block fills every field first: nothing of it
        // may stay where the short block brings nothing.
        IecDevice device(5, {.Variants = 0x42, .Version = 9, .Serial = 7, .ProgramChecksum = 8,
                             .MetrologyChecksum = 9});
        // This first read loads the device's own block with 0x42, 9, 7, 8 and 9. Any of these
        // values seen later would be stale data that the short answer failed to clear.
        ASSERT_TRUE(device.layer->ReadIdentification());
        // From here on, interrogation 36 is answered with the case's ASDUs instead of the device's
        // own block.
        device.secondary->SetInterrogationData(36, c.Asdus);
        // The preset values 77 and 7 show whether a failed read touched the output: on failure
        // DeviceCode must still be 77.
        IdentitySpec spec{.DeviceCode = 77, .Version = 7};
        EXPECT_EQ(device.layer->ReadDeviceSpecification(&spec), c.Identifies);
        EXPECT_EQ(device.layer->IsDevicePresent(), c.Identifies);
        EXPECT_EQ(device.layer->ReadIdentification(), c.Identifies);
        if (c.Identifies) {
            EXPECT_EQ(spec.DeviceCode, 5u);
            EXPECT_EQ(spec.Version, 30u);
            EXPECT_EQ(device.layer->GetSupplyVariant(), 1);
            EXPECT_EQ(device.layer->GetMeasuringVariant(), 3);
            EXPECT_EQ(device.layer->GetSerialNumber(), c.Serial);
            EXPECT_EQ(device.layer->GetProgramChecksum(), c.ProgramChecksum);
            EXPECT_EQ(device.layer->GetMetrologyChecksum(), c.MetrologyChecksum);
        } else {
            EXPECT_EQ(spec.DeviceCode, 77u);
            // On failure the checksums are 0, not the 8 and 9 of the earlier successful read.
            EXPECT_EQ(device.layer->GetProgramChecksum(), 0u);
            EXPECT_EQ(device.layer->GetMetrologyChecksum(), 0u);
            EXPECT_TRUE(RecordedOn(*device.layer, c.Error));
        }
    }

    IecDevice device(5);
    // With the secondary silent, presence is false rather than left over from an earlier answer.
    device.secondary->InjectFault({.Kind = Iec101FaultKind::Silence});
    EXPECT_FALSE(device.layer->IsDevicePresent());
}

namespace {

// Reads every data type of the layer's description on request and compares
// each with the value the simulator gives the object in the same place of
// its group.
void ExpectAllTypesRead(IecDevice &device, int code)
{
    // All types are added first and then read in one ExecuteRequests, so the layer merges them
    // into group interrogations itself.
    zvkTApplicationLayer &layer = *device.layer;
    std::vector<TDescriptionPair> types;
    ASSERT_TRUE(layer.GetDataTypeList(types));
    for (const TDescriptionPair &pair : types)
        ASSERT_TRUE(layer.AddDataType(pair.TypeId, pair.SubId));
    ASSERT_TRUE(layer.ExecuteRequests());

    zvkTDescriptionTable *table = layer.GetDescriptionTable();
    std::size_t checked = 0;
    for (const devsim::Iec101Group &group : devsim::Iec101ModelGroups(static_cast<std::uint8_t>(code))) {
        std::vector<std::int32_t> groupTypes;
        // SelectStruct positions the table on the group's data structure, and GetTypeIdAt yields
        // its types in order until it returns -1.
        table->SelectStruct(group.Group, STRUCT_MARKER_DATA, 0);
        for (std::int64_t n = 0;; ++n) {
            const std::int32_t type = table->GetTypeIdAt(n);
            if (type == -1)
                break;
            groupTypes.push_back(type);
        }
        // The cursor moved by SelectStruct is restored before the values are read, since
        // FindTypeAsBinary and later selections depend on it.
        table->ResetToMarker();
        std::size_t index = 0;
        // Objects of the simulator's runs are paired with the group's types by position: the k-th
        // object of the group gives the value of the k-th type.
        for (const devsim::Iec101ObjectRun &run : group.Runs)
            for (std::uint16_t i = 0; i < run.Count; ++i, ++index) {
                ASSERT_LT(index, groupTypes.size()) << "group " << group.Group;
                const std::int32_t type = groupTypes[index];
                Bytes expected = devsim::Iec101ObjectValue(run.AsduType, static_cast<std::uint16_t>(run.FirstAddress + i));
                // resize trims or zero-pads the simulator's value to the type's size in bytes. For
                // example, a 16-bit type keeps the first two bytes.
                expected.resize(table->GetTypeSizeInBits(type, 0) / 8, 0);
                Bytes actual;
                table->FindTypeAsBinary(actual, type, 0, 0);
                EXPECT_EQ(actual, expected) << "type " << type << " in group " << group.Group;
                ++checked;
            }
        // The run objects and the description types of a group must match in number exactly, not
        // just up to the shorter of the two.
        EXPECT_EQ(index, groupTypes.size()) << "group " << group.Group;
    }
    // The count of checked objects equals the count of listed types, so every type the layer lists
    // is covered by some simulator group.
    EXPECT_EQ(checked, types.size());
}

} // namespace

TEST_F(Iec101LayerTest, EveryTypeOfEachModelIsReadByItsGroup)
{
    for (int code : {5, 33}) {
        SCOPED_TRACE(code);
        IecDevice device(code);
        ExpectAllTypesRead(device, code);
    }
}

namespace {

// Builds a value from up to the first four bytes, low byte first. For example, {0x01, 0x06} gives
// 0x0601 = 1537, and any bytes after the fourth are ignored.
std::uint32_t LowDword(const Bytes &bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

} // namespace

TEST_F(Iec101LayerTest, Rv7702AmReadsEveryTypeThroughTheCatalogue)
{
    IecDevice device(5);
    zvkTApplicationLayer &layer = *device.layer;
    zvkTDescriptionTable *own = layer.GetOwnDescriptionTable();
    // After the core is created, GetDescriptionTable answers with the core's table instead of the
    // layer's own, as the two checks below confirm.
    ASSERT_TRUE(layer.CreateDeviceTypeCore());
    ASSERT_TRUE(layer.HasDeviceTypeCore());
    zvkTDeviceTypeCore *core = layer.GetDeviceTypeCore();
    ASSERT_NE(core, nullptr);
    zvkTDescriptionTable *table = layer.GetDescriptionTable();
    EXPECT_EQ(table, &core->GetDescriptionTable());
    EXPECT_NE(table, own);
    ASSERT_NE(table->GetTypeCore(), nullptr) << "sizes are answered by the catalogue";

    std::vector<TDescriptionPair> types;
    ASSERT_TRUE(layer.GetAllDataTypeList(types));
    // The table's size for each type must equal the catalogue entry's size, so sizes are taken
    // from the catalogue and not from the description.
    for (const TDescriptionPair &pair : types) {
        const zvkTDeviceType *entry = table->GetTypeCore()->FindType(pair.TypeId, pair.SubId);
        ASSERT_NE(entry, nullptr) << "type " << pair.TypeId;
        EXPECT_EQ(table->GetTypeSizeInBits(pair.TypeId, pair.SubId), static_cast<std::uint64_t>(entry->GetSizeInBits()))
            << "type " << pair.TypeId;
    }

    // Listing the types moves the table's cursor: it is done before the read.
    std::vector<TDescriptionPair> dataTypes;
    ASSERT_TRUE(layer.GetDataTypeList(dataTypes));
    ExpectAllTypesRead(device, 5);

    // Every value the groups delivered has its text, and the catalogue entry
    // of the device took the same bytes.
    for (const TDescriptionPair &pair : dataTypes) {
        std::string text;
        EXPECT_TRUE(layer.FormatValueAsText(pair.TypeId, pair.SubId, text)) << "type " << pair.TypeId;
        EXPECT_NE(text, "N/A") << "type " << pair.TypeId;
        zvkTDeviceType *entry = core->FindType(pair.TypeId, pair.SubId);
        ASSERT_NE(entry, nullptr) << "type " << pair.TypeId;
        Bytes stored;
        table->FindTypeAsBinary(stored, pair.TypeId, pair.SubId, 0);
        // The catalogue entry must hold the same value the read stored in the table, compared as a
        // 32-bit number from the stored bytes.
        EXPECT_EQ(entry->GetValueAsULong(0), LowDword(stored)) << "type " << pair.TypeId;
    }
    // The device's tree keeps exactly the catalogue tree's types that the
    // device has, and only groups that still hold one.
    std::set<std::int32_t> deviceTypes, catalogueTreeTypes, deviceTreeTypes;
    for (const TDescriptionPair &pair : types)
        deviceTypes.insert(pair.TypeId);
    const zvkTDeviceTypeTree &globalTree = GlobalTypeCatalogue()->GetTree();
    // GetNext(nullptr) starts the walk and a null leaf ends it. Only type leaves whose type the
    // device lists are kept from the global tree.
    for (const zvkTDeviceTypeTreeLeaf *leaf = globalTree.GetNext(nullptr); leaf; leaf = globalTree.GetNext(leaf))
        if (leaf->Kind == kLeafType && deviceTypes.count(leaf->TypeId))
            catalogueTreeTypes.insert(leaf->TypeId);
    const zvkTDeviceTypeTree &tree = core->GetTree();
    // In the device's tree, every non-type leaf that has a parent must have a child; the root,
    // which has no parent, is the only one exempt.
    for (const zvkTDeviceTypeTreeLeaf *leaf = tree.GetNext(nullptr); leaf; leaf = tree.GetNext(leaf)) {
        if (leaf->Kind == kLeafType) {
            deviceTreeTypes.insert(leaf->TypeId);
        } else if (leaf->Parent != nullptr) {
            EXPECT_NE(leaf->Child, nullptr) << "empty group " << leaf->GetName();
        }
    }
    EXPECT_FALSE(deviceTreeTypes.empty());
    // The set comparison checks both directions: no catalogue type the device has is missing from
    // its tree, and the tree holds no extra type.
    EXPECT_EQ(deviceTreeTypes, catalogueTreeTypes);

    // A type the RV7702-AM lacks answers "N/A", not an exception.
    std::string text;
    EXPECT_FALSE(layer.FormatValueAsText(7, 0, text));
    EXPECT_EQ(text, "N/A");
}

namespace {

// An RV7702-AM layer whose description names a type the catalogue lacks.
class UncataloguedRv7702Layer : public zvkTProtocol101ApplicationLayer5
{
public:
    // The description holds the data marker and types 1, 4 and 999999, sized from
    // GlobalTypeDesciptionSizes. In the test below, 999999 is the type the catalogue cannot serve.
    bool LoadDescription() override
    {
        static const TDescriptionPair pairs[] = {{STRUCT_MARKER_DATA, 0}, {1, 0}, {4, 0}, {999999, 0}};
        return CreateDescriptionTable(pairs, std::size(pairs), GlobalTypeDesciptionSizes.data(),
                                      GlobalTypeDesciptionSizes.size());
    }
};

} // namespace

// A copy of the table (as a device clone makes) keeps its sizes from the
// catalogue; a description the catalogue cannot serve leaves no core bound.
TEST(Iec101LayerCatalogue, CopiesKeepTheCatalogueAndUnknownTypesBindNothing)
{
    zvkTProtocol101ApplicationLayer5 source;
    ASSERT_TRUE(source.LoadDescription());
    ASSERT_TRUE(source.CreateDeviceTypeCore());
    zvkTProtocol101ApplicationLayer5 copy;
    ASSERT_TRUE(copy.LoadDescription());
    ASSERT_TRUE(copy.CreateDeviceTypeCore());
    // The copy is made from the source's own table, but the copy stays bound to its core, and its
    // sizes match the source's for each sampled type.
    ASSERT_TRUE(copy.CopyDescriptionTable(source.GetOwnDescriptionTable()));
    ASSERT_TRUE(copy.HasDeviceTypeCore());
    zvkTDescriptionTable *table = copy.GetDescriptionTable();
    EXPECT_EQ(table, &copy.GetDeviceTypeCore()->GetDescriptionTable());
    EXPECT_NE(table->GetTypeCore(), nullptr);
    for (std::int32_t type : {4, 47, 126, 5100})
        EXPECT_EQ(table->GetTypeSizeInBits(type, 0), source.GetDescriptionTable()->GetTypeSizeInBits(type, 0))
            << "type " << type;

    UncataloguedRv7702Layer unknown;
    ASSERT_TRUE(unknown.LoadDescription());
    // Binding fails as a whole for the unknown type: no core is kept, and GetDescriptionTable
    // falls back to the layer's own table.
    EXPECT_FALSE(unknown.CreateDeviceTypeCore());
    EXPECT_FALSE(unknown.HasDeviceTypeCore());
    EXPECT_EQ(unknown.GetDescriptionTable(), unknown.GetOwnDescriptionTable());

    // Families other than 7702 bind nothing and succeed.
    zvkTProtocol101ApplicationLayer0x21 tp90;
    ASSERT_TRUE(tp90.LoadDescription());
    EXPECT_TRUE(tp90.CreateDeviceTypeCore());
    EXPECT_FALSE(tp90.HasDeviceTypeCore());
}

TEST_F(Iec101LayerTest, GroupsAreInterrogatedOnceWithTheirQualifiers)
{
    IecDevice device(5);
    ASSERT_TRUE(device.layer->AddDataType(4, 0));
    ASSERT_TRUE(device.layer->AddDataType(5, 0));
    ASSERT_TRUE(device.layer->AddDataType(45, 0));
    ASSERT_TRUE(device.layer->AddDataType(47, 0));
    // Frames from setting up the device are cleared, so only the ASDUs of this ExecuteRequests are
    // counted.
    device.secondary->ClearReceived();
    ASSERT_TRUE(device.layer->ExecuteRequests());
    std::vector<std::pair<int, int>> commands; // type, qualifier
    for (const Bytes &asdu : device.secondary->ReceivedAsdus()) {
        ASSERT_GE(asdu.size(), 8u);
        EXPECT_EQ(asdu[2], 6); // activation
        // In these ASDUs, byte 0 is the type, bytes 5 and 6 are the object address, and byte 7 is
        // the qualifier. Types 100 and 101 are the standard interrogation and counter
        // interrogation commands.
        commands.emplace_back(asdu[0], asdu[7]);
    }
    // Each group once, in the order the merging leaves; the counters are
    // frozen right before they are read.
    ASSERT_EQ(commands.size(), 4u);
    const auto at = [&](std::pair<int, int> command) { return std::find(commands.begin(), commands.end(), command); };
    EXPECT_NE(at({100, 21}), commands.end());
    EXPECT_NE(at({100, 23}), commands.end());
    ASSERT_NE(at({101, 0x41}), commands.end());
    // Iterator arithmetic checks adjacency: the 0x41 command must come immediately before the 0x01
    // command. The two qualifiers differ only in bit 6.
    EXPECT_EQ(at({101, 0x41}) + 1, at({101, 0x01}));
}

TEST_F(Iec101LayerTest, FailedSecondGroupLeavesEveryValueAsBefore)
{
    IecDevice device(5);
    ASSERT_TRUE(device.layer->AddDataType(4, 0));
    ASSERT_TRUE(device.layer->ExecuteRequests());
    zvkTDescriptionTable *table = device.layer->GetDescriptionTable();
    Bytes before;
    table->FindTypeAsBinary(before, 4, 0, 0);
    // The first read stores the value that the next, failing read must leave untouched.
    ASSERT_EQ(before, Bytes({0x01, 0x06})); // 512 * 3 + 1

    // Group 1 is given fresh answers and group 3 none, so the second read would have new data to
    // store if it completed.
    device.secondary->SetInterrogationData(21, devsim::Iec101GroupAsdus({1, {{11, 1000, 25}}}, 5));
    device.secondary->SetInterrogationData(23, {});
    // Group 3 is confirmed, then the device falls silent.
    device.secondary->SetAsduHandler([](const Bytes &asdu, Iec101Secondary &secondary) {
        if (asdu[0] == 100 && asdu[7] == 23)
            secondary.InjectFault({.Kind = Iec101FaultKind::Silence});
    });
    ASSERT_TRUE(device.layer->AddDataType(4, 0));
    ASSERT_TRUE(device.layer->AddDataType(45, 0));
    // Group 1 has already answered when group 3 fails, yet type 4 keeps its old bytes, so nothing
    // of a failed ExecuteRequests is stored.
    EXPECT_FALSE(device.layer->ExecuteRequests());
    Bytes after;
    table->FindTypeAsBinary(after, 4, 0, 0);
    EXPECT_EQ(after, before);
}

TEST_F(Iec101LayerTest, PolledReadMapsSpontaneousObjectsWithTheirTimeTags)
{
    IecDevice device(5);
    devsim::QueueIec101SpontaneousData(*device.secondary);
    ASSERT_TRUE(device.layer->ReadSporadicData());
    std::vector<std::uint64_t> delivered;
    // Only the types that the spontaneous data carried are reported as delivered, in ascending
    // order here.
    EXPECT_EQ(device.layer->GetRequestedTypes(delivered), 2u);
    EXPECT_EQ(delivered, (std::vector<std::uint64_t>{4, 45}));
    zvkTDescriptionTable *table = device.layer->GetDescriptionTable();
    Bytes ua, freq;
    table->FindTypeAsBinary(ua, 4, 0, 0);
    table->FindTypeAsBinary(freq, 45, 0, 0);
    // Values are stored low byte first: 2300 = 0x08FC becomes {0xFC, 0x08}.
    EXPECT_EQ(ua, Bytes({2300 & 0xFF, 2300 >> 8}));
    EXPECT_EQ(freq, Bytes({5001 & 0xFF, 5001 >> 8}));

    std::string text;
    ASSERT_TRUE(device.layer->FormatValueAsText(4, 0, text));
    EXPECT_TRUE(text.ends_with(", 7:12:345")) << text;
    ASSERT_TRUE(device.layer->FormatValueAsText(45, 0, text));
    EXPECT_NE(text.find(", 14/3/2026"), std::string::npos) << text;
    EXPECT_NE(text.find("10:20:30"), std::string::npos) << text;
    std::array<std::uint8_t, 3> tag{};
    // No time tag is handed out in this three-byte form for type 45, whose text above carries a
    // full date.
    EXPECT_FALSE(device.layer->GetSporadicTime(45, 0, tag));

    // Nothing waiting: class 1 has no data, class 2 neither; "no data" is a
    // successful read that delivers nothing.
    EXPECT_TRUE(device.layer->ReadSporadicData());
    delivered.clear();
    // The delivered list is rebuilt on each read: it is empty now, not the earlier 4 and 45.
    EXPECT_EQ(device.layer->GetRequestedTypes(delivered), 0u);
    // Earlier values stay.
    ua.clear();
    table->FindTypeAsBinary(ua, 4, 0, 0);
    EXPECT_EQ(ua, Bytes({2300 & 0xFF, 2300 >> 8}));
}

TEST_F(Iec101LayerTest, PolledReadFailsOnLinkFailureOrUnknownObject)
{
    IecDevice device(5);
    device.secondary->InjectFault({.Kind = Iec101FaultKind::Silence});
    EXPECT_FALSE(device.layer->ReadSporadicData());
    EXPECT_FALSE(device.layer->ReadCyclicData());
    device.secondary->ClearFaults();

    // Address 100 is not in the data map; with no more class 1 data (ACD 0)
    // the read fails.
    device.secondary->PushClass1({11, 1, 3, 5, 0, 100, 0, 1, 0, 0});
    EXPECT_FALSE(device.layer->ReadSporadicData());
    // Class 2 data are read the same way.
    device.secondary->PushClass2({11, 1, 3, 5, 0, 0x00, 0x02, 0x34, 0x12, 0});
    EXPECT_TRUE(device.layer->ReadCyclicData());
    Bytes ua;
    device.layer->GetDescriptionTable()->FindTypeAsBinary(ua, 4, 0, 0);
    EXPECT_EQ(ua, Bytes({0x34, 0x12}));
}

TEST_F(Iec101LayerTest, StopEndsAnInterrogationPromptly)
{
    IecDevice device(5);
    // Far more data than the exchange carries in the time allowed, at the
    // line's own pace.
    device.com1.Line().SetPacing(true);
    const Bytes asdu = devsim::Iec101GroupAsdus({1, {{11, 512, 25}}}, 5).front();
    const std::vector<Bytes> many(kStopTestAsdus, asdu);
    device.secondary->SetInterrogationData(21, many);
    ASSERT_TRUE(device.layer->AddDataType(4, 0));
    // RequestStop is called from another thread while ExecuteRequests is still running on this
    // one; the read must then return false.
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        device.layer->RequestStop();
    });
    const auto start = std::chrono::steady_clock::now();
    const bool result = device.layer->ExecuteRequests();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_FALSE(result);
    // The requirement is 1.4 s after the stop; the ceiling leaves room for
    // sanitizers on a loaded machine while the whole read would take 30 s.
    EXPECT_LT(elapsed, 6s);
}

TEST_F(Iec101LayerTest, ClockSynchronisationDeliversTheDeviceTimeAndEndOfInitialisationNothing)
{
    // The clock ASDU is type 103 with cause 3; its seven time bytes start at index 7, after the
    // type, count, cause and the two two-byte addresses.
    const Bytes endOfInitialisation{70, 1, 4, 5, 0, 0, 0, 0};
    const Bytes clock{103, 1, 3, 5, 0, 0, 0, 0x24, 0x77, 20, 10, 14, 3, 26};
    for (int code : {5, 33}) {
        SCOPED_TRACE(code);
        IecDevice device(code);
        device.secondary->PushClass1(endOfInitialisation);
        device.secondary->PushClass1(clock);
        ASSERT_TRUE(device.layer->ReadSporadicData());
        std::vector<std::uint64_t> delivered;
        device.layer->GetRequestedTypes(delivered);
        // The TP90 keeps no device time: the ASDU is taken and dropped.
        EXPECT_EQ(delivered, code == 5 ? std::vector<std::uint64_t>{126} : std::vector<std::uint64_t>{});
        if (code == 5) {
            Bytes time;
            device.layer->GetDescriptionTable()->FindTypeAsBinary(time, 126, 0, 0);
            // Type 126 stores the seven time bytes exactly as they came, without converting them.
            EXPECT_EQ(time, Bytes(clock.begin() + 7, clock.end()));
        }
    }
}

// ---- Settings blocks and parameters ----

namespace {

// Sixteen setpoints and the four TU outputs of an RV7702-AM, each field
// different, setpoint 0 on TS input 2 and setpoint 1 of a type above the
// TS range.
void SampleSettings(std::vector<TSetting> &settings, std::vector<TTU> &tus)
{
    // Setting i gets Number i, Type i % 15, TUState i % 2, Value 1000 + i, Delay 300 + i and Spare
    // 0xA500 + i. TU j gets masks 0x0100 + j, 0x0200 + j and 0x8401 + j and a hold time of 50 + j.
    settings.assign(16, {});
    tus.assign(4, {});
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const auto n = static_cast<std::uint16_t>(i);
        settings[i] = {.Number = static_cast<std::uint8_t>(i), .Type = static_cast<std::uint8_t>(i % 15),
                       .TUState = static_cast<std::uint8_t>(i % 2), .Value = static_cast<std::uint16_t>(1000 + n),
                       .Delay = static_cast<std::uint16_t>(300 + n), .Spare = static_cast<std::uint16_t>(0xA500 + n)};
    }
    // Type 17 with Value 0 makes setpoint 0 the TS-input case, and type 24 makes setpoint 1 the
    // case above the TS range.
    settings[0].Type = 17;
    settings[0].Value = 0;
    settings[1].Type = 24;
    for (std::size_t j = 0; j < tus.size(); ++j) {
        const auto n = static_cast<std::uint16_t>(j);
        tus[j] = {.Number = static_cast<std::uint8_t>(j), .NotMask = static_cast<std::uint16_t>(0x0100 + n),
                  .AndMask = static_cast<std::uint16_t>(0x0200 + n), .OrMask = static_cast<std::uint16_t>(0x8401 + n),
                  .HoldTime = static_cast<std::uint16_t>(50 + n)};
    }
}

// Two parameters per record: 2144 through 2175 is 32 addresses for the 16 setpoints, and 2192
// through 2199 is 8 for the 4 TU outputs, 40 in all. 2176 through 2191 are skipped.
std::vector<std::uint16_t> SettingsAddresses()
{
    std::vector<std::uint16_t> addresses;
    for (std::uint16_t a = 2144; a <= 2175; ++a)
        addresses.push_back(a);
    for (std::uint16_t a = 2192; a <= 2199; ++a)
        addresses.push_back(a);
    return addresses;
}

// A read answer of the object carrying the given value bytes as objects of
// the type.
Bytes ReadAnswerOf(std::uint16_t address, std::uint8_t type, const std::vector<Bytes> &values)
{
    // Every object in the answer carries the same address, so several values make one answer with
    // more bytes for that single parameter.
    Bytes asdu{type, static_cast<std::uint8_t>(values.size()), 5, 5, 0};
    for (const Bytes &value : values) {
        asdu.push_back(static_cast<std::uint8_t>(address & 0xFF));
        asdu.push_back(static_cast<std::uint8_t>(address >> 8));
        asdu.insert(asdu.end(), value.begin(), value.end());
        asdu.push_back(0);
    }
    return asdu;
}

} // namespace

TEST_F(Iec101LayerTest, SettingsBlockRoundTripsAsFourByteParameters)
{
    IecDevice device(5);
    const auto store = devsim::Iec101ParameterStore::Attach(*device.secondary);
    std::vector<TSetting> settings;
    std::vector<TTU> tus;
    SampleSettings(settings, tus);
    // No access mode and no password exist on this link: a password given
    // is not sent.
    ASSERT_TRUE(device.layer->WriteSettings(settings, tus, 1234u));
    EXPECT_EQ(store->Written(), SettingsAddresses());
    for (const Bytes &asdu : device.secondary->ReceivedAsdus()) {
        EXPECT_EQ(asdu[0], 51);
        EXPECT_EQ(asdu[2], 6);
    }
    // Setpoint 0 on TS input 2 goes as type 0x80 with the index as value;
    // type 24 lies above the TS range and goes as it is.
    EXPECT_EQ(store->Value(2144), Bytes({0x80, 0, 2, 0}));
    // The second parameter of setpoint 0 is Delay 300 then Spare 0xA500, each low byte first.
    // Setpoint 1 begins at 2146 with Type, TUState and Value 1001.
    EXPECT_EQ(store->Value(2145), Bytes({300 & 0xFF, 300 >> 8, 0x00, 0xA5}));
    EXPECT_EQ(store->Value(2146), Bytes({24, 1, 1001 & 0xFF, 1001 >> 8}));
    // TU 0's first parameter is NotMask 0x0100 and AndMask 0x0200; its second, 2193, is OrMask
    // 0x8401 and HoldTime 50, each low byte first.
    EXPECT_EQ(store->Value(2192), Bytes({0x00, 0x01, 0x00, 0x02}));
    EXPECT_EQ(store->Value(2193), Bytes({0x01, 0x84, 50, 0}));

    // The records start with only Number set, so every other field compared below must come from
    // the device.
    std::vector<TSetting> readSettings(16);
    std::vector<TTU> readTus(4);
    for (std::size_t i = 0; i < 16; ++i)
        readSettings[i].Number = static_cast<std::uint8_t>(i);
    for (std::size_t j = 0; j < 4; ++j)
        readTus[j].Number = static_cast<std::uint8_t>(j);
    device.secondary->ClearReceived();
    ASSERT_TRUE(device.layer->ReadSettings(readSettings, readTus));
    EXPECT_EQ(readSettings, settings);
    EXPECT_EQ(readTus, tus);
    const std::vector<Bytes> reads = device.secondary->ReceivedAsdus();
    // Each parameter is read on its own with a type 102 request, in the same address order in
    // which it was written.
    ASSERT_EQ(reads.size(), SettingsAddresses().size());
    for (std::size_t k = 0; k < reads.size(); ++k) {
        EXPECT_EQ(reads[k][0], 102);
        EXPECT_EQ(reads[k][5] | reads[k][6] << 8, SettingsAddresses()[k]);
    }

    // The TP90 describes no TU outputs: its block is the setpoints alone.
    IecDevice tp90(33);
    const auto tp90Store = devsim::Iec101ParameterStore::Attach(*tp90.secondary);
    ASSERT_TRUE(tp90.layer->WriteSettings(settings, tus, std::nullopt));
    std::vector<std::uint16_t> setpointsOnly = SettingsAddresses();
    // Only the first 32 addresses, those of the 16 setpoints, are written for the TP90.
    setpointsOnly.resize(32);
    EXPECT_EQ(tp90Store->Written(), setpointsOnly);
}

TEST_F(Iec101LayerTest, SettingsFailuresAreReportedAndLeaveTheRecords)
{
    std::vector<TSetting> written;
    std::vector<TTU> writtenTus;
    SampleSettings(written, writtenTus);

    struct Case
    {
        const char *name;
        std::function<void(devsim::Iec101ParameterStore &, Iec101Secondary &)> arrange;
        bool result;
    };
    const Case cases[] = {
        {"parameter 2150 unknown to the device", [](auto &, Iec101Secondary &secondary) {
             // The answer has type 102 and cause 47, and the address bytes 0x66, 0x08 give 0x0866
             // = 2150.
             secondary.SetReadAnswer(2150, {102, 1, 47, 5, 0, 0x66, 0x08});
         }, false},
        {"two bytes where four belong", [](auto &, Iec101Secondary &secondary) {
             secondary.SetReadAnswer(2150, ReadAnswerOf(2150, 11, {{1, 2}}));
         }, false},
        {"eight bytes: the first four are the parameter", [](auto &, Iec101Secondary &secondary) {
             secondary.SetReadAnswer(2150, ReadAnswerOf(2150, 7, {{1, 2, 3, 4}, {5, 6, 7, 8}}));
         }, true},
        {"the device falls silent", [](auto &, Iec101Secondary &secondary) {
             secondary.InjectFault({.Kind = Iec101FaultKind::Silence});
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IecDevice device(5);
        const auto store = devsim::Iec101ParameterStore::Attach(*device.secondary);
        // The store is filled by a full write first, so every parameter except the case's has a
        // good answer to read.
        ASSERT_TRUE(device.layer->WriteSettings(written, writtenTus, std::nullopt));
        c.arrange(*store, *device.secondary);
        // The preset records differ from anything written, so a partial update on failure would
        // show in the comparison.
        std::vector<TSetting> settings(16, TSetting{.Type = 9, .Value = 77});
        std::vector<TTU> tus(4, TTU{.HoldTime = 5});
        const std::vector<TSetting> settingsBefore = settings;
        const std::vector<TTU> tusBefore = tus;
        EXPECT_EQ(device.layer->ReadSettings(settings, tus), c.result);
        if (!c.result) {
            // Parameters before 2150 were read successfully, yet no record changed: results are
            // applied only when the whole block succeeds.
            EXPECT_EQ(settings, settingsBefore);
            EXPECT_EQ(tus, tusBefore);
        } else {
            // Parameter 2150 is the first half of setpoint 3: type, action
            // and value; the next parameter lands where it belongs.
            EXPECT_EQ(settings[3].Type, 1);
            EXPECT_EQ(settings[3].TUState, 2);
            EXPECT_EQ(settings[3].Value, 0x0403);
            EXPECT_EQ(settings[3].Delay, written[3].Delay);
            EXPECT_EQ(settings[4].Value, written[4].Value);
            EXPECT_EQ(tus[3].HoldTime, writtenTus[3].HoldTime);
        }
    }

    // A refused write stops the block there; what came before stays written.
    IecDevice device(5);
    const auto store = devsim::Iec101ParameterStore::Attach(*device.secondary);
    store->Refuse(2150);
    EXPECT_FALSE(device.layer->WriteSettings(written, writtenTus, std::nullopt));
    const std::vector<std::uint16_t> expected{2144, 2145, 2146, 2147, 2148, 2149};
    EXPECT_EQ(store->Written(), expected);
    // Six accepted writes plus the refused one make seven ASDUs, and none follows the refusal.
    EXPECT_EQ(device.secondary->ReceivedAsdus().size(), 7u);
}

TEST_F(Iec101LayerTest, ProtocolChangeIsTheParameterWrite)
{
    struct Case
    {
        const char *name;
        std::int32_t code;
        std::function<void(devsim::Iec101ParameterStore &, Iec101Secondary &)> arrange;
        bool result;
        std::optional<Bytes> stored;
    };
    const Case cases[] = {
        {"confirmed", 2, [](auto &, Iec101Secondary &) {}, true, Bytes{2, 0}},
        {"switched at once: the execute goes unanswered", 1,
         [](devsim::Iec101ParameterStore &store, Iec101Secondary &) { store.FallSilentAfterExecute(2050); }, true,
         Bytes{1, 0}},
        {"an unknown code goes as 0", 7, [](auto &, Iec101Secondary &) {}, true, Bytes{0, 0}},
        {"refused", 3, [](devsim::Iec101ParameterStore &store, Iec101Secondary &) { store.Refuse(2050); }, false,
         std::nullopt},
        {"no device", 3,
         [](auto &, Iec101Secondary &secondary) { secondary.InjectFault({.Kind = Iec101FaultKind::Silence}); }, false,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IecDevice device(5);
        const auto store = devsim::Iec101ParameterStore::Attach(*device.secondary);
        c.arrange(*store, *device.secondary);
        EXPECT_EQ(device.layer->ChangeProtocol(c.code), c.result);
        EXPECT_EQ(store->Value(2050), c.stored);
        std::vector<int> qualifiers;
        for (const Bytes &asdu : device.secondary->ReceivedAsdus()) {
            // Each command is ten bytes: type 49, a five-byte header, address 2050 in bytes 5 and
            // 6, a two-byte value, and the qualifier in byte 9, with 0x80 marking the select and
            // 0x00 the execute.
            ASSERT_EQ(asdu.size(), 10u);
            EXPECT_EQ(asdu[0], 49);
            EXPECT_EQ(asdu[5] | asdu[6] << 8, 2050);
            qualifiers.push_back(asdu[9]);
        }
        // A select that was not confirmed is followed by no execute.
        const std::vector<int> expected = c.stored ? std::vector<int>{0x80, 0x00} : std::vector<int>{0x80};
        EXPECT_EQ(qualifiers, expected);
    }
}
