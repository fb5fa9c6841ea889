// The application layer's own state: request list, type lists, busy event,
// protocol ownership, description ownership, password and the profile
// configuration record.

#include "common/settings_store.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devices/journals/profiles_config.h"
#include "devices/test_layouts.h"
#include "support/temp_settings.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Data structs 4 and -256, a journal of kind 4 and the profiles journal.
Layout TypeListLayout()
{
    // Structs 4 and -256 hold data types, with 3002 as a filler between types 1 and 2; journals 4
    // and 16 hold types 9 and 10, and 16 is the profiles journal.
    Layout layout;
    layout.Struct(STRUCT_INPUT_REGISTERS).Element(1, 16).Element(3002, 16).Element(2, 32);
    layout.Struct(-256).Element(7, 16);
    layout.Journal(4).Element(9, 32);
    layout.Journal(16).Element(10, 16);
    return layout;
}

// Keeps only the type ids of the pairs, in order, so that lists can be compared as plain vectors.
std::vector<std::int32_t> Ids(const std::vector<TDescriptionPair> &pairs)
{
    std::vector<std::int32_t> ids;
    for (const TDescriptionPair &pair : pairs)
        ids.push_back(pair.TypeId);
    return ids;
}

using Clock = std::chrono::steady_clock;

} // namespace

TEST(ApplicationLayer, QueueTakesOnlyDescribedDataTypesAndStructs)
{
    zvkTModbusApplicationLayer layer;
    TypeListLayout().LoadInto(layer);
    EXPECT_FALSE(layer.AddDataType(9, 0)) << "a type of a journal record is not data";
    EXPECT_FALSE(layer.AddDataType(1, 1)) << "another sub id";
    // Struct 3 is not in the layout, so AddStruct refuses it.
    EXPECT_FALSE(layer.AddStruct(3));
    EXPECT_TRUE(layer.AddDataType(2, 0));
    EXPECT_TRUE(layer.AddStruct(STRUCT_INPUT_REGISTERS));
    EXPECT_TRUE(layer.AddRawByte(0x41));
    // GetRequestedTypes appends to the vector it is given and returns how many it added: 99 stays
    // in front, then come type 2, struct 4 and the raw byte, in the order they were queued.
    std::vector<std::uint64_t> keys{99};
    EXPECT_EQ(layer.GetRequestedTypes(keys), 3u);
    EXPECT_EQ(keys, (std::vector<std::uint64_t>{99, 2, 4, 0x41}));
    layer.ClearRequests();
    keys.clear();
    EXPECT_EQ(layer.GetRequestedTypes(keys), 0u);

    zvkTModbusApplicationLayer withoutTable;
    // With no description loaded, data types and structs are both refused.
    EXPECT_FALSE(withoutTable.AddDataType(1, 0));
    EXPECT_FALSE(withoutTable.HasStruct(4));
}

TEST(ApplicationLayer, TypeListsStructsAndJournals)
{
    zvkTModbusApplicationLayer layer;
    TypeListLayout().LoadInto(layer);
    std::vector<TDescriptionPair> types;
    EXPECT_TRUE(layer.GetDataTypeList(types));
    EXPECT_EQ(Ids(types), (std::vector<std::int32_t>{1, 2})) << "no filler, no struct -256";
    types.clear();
    EXPECT_TRUE(layer.GetAllDataTypeList(types));
    // GetAllDataTypeList also takes the types of struct -256, here type 7, but still leaves out
    // the filler.
    EXPECT_EQ(Ids(types), (std::vector<std::int32_t>{1, 2, 7}));
    std::vector<std::int32_t> structs;
    EXPECT_TRUE(layer.GetStructList(structs));
    EXPECT_EQ(structs, (std::vector<std::int32_t>{4, -256}));

    std::vector<std::uint64_t> kinds;
    // The kinds list holds each journal of the layout in order, including the profiles journal 16,
    // even though HasJournal refuses it.
    layer.GetJournalKinds(kinds);
    EXPECT_EQ(kinds, (std::vector<std::uint64_t>{4, 16}));
    EXPECT_TRUE(layer.HasJournal(4));
    EXPECT_FALSE(layer.HasJournal(16)) << "the profiles journal is read its own way";
    EXPECT_FALSE(layer.HasJournal(5));

    zvkTModbusApplicationLayer journalsOnly;
    Layout().Journal(4).Element(9, 32).LoadInto(journalsOnly);
    types.clear();
    // A layout with only a journal has no data types, so both list calls return false and add
    // nothing.
    EXPECT_FALSE(journalsOnly.GetDataTypeList(types));
    EXPECT_FALSE(journalsOnly.GetAllDataTypeList(types));
    EXPECT_TRUE(types.empty());
}

TEST(ApplicationLayer, BusyEventLetsOneClaimantIn)
{
    zvkTModbusApplicationLayer layer;
    // The busy event starts free, so a 0 ms Acquire takes it without waiting.
    ASSERT_TRUE(layer.Acquire(0));
    auto other = std::async(std::launch::async, [&] {
        const auto start = Clock::now();
        // The 150 ms wait from another thread must run out, because the first claim is still held.
        const bool got = layer.Acquire(150);
        return std::pair{got, Clock::now() - start};
    });
    const auto [got, waited] = other.get();
    EXPECT_FALSE(got);
    EXPECT_GE(waited, 140ms);
    EXPECT_FALSE(layer.Acquire(0)) << "a timed-out wait leaves the claim with its holder";
    // Release frees the claim, so the next 0 ms Acquire succeeds.
    EXPECT_TRUE(layer.Release());
    EXPECT_TRUE(layer.Acquire(0));
    EXPECT_TRUE(layer.Release());
}

TEST(ApplicationLayer, ProtocolOwnershipAndCallsWithoutOne)
{
    zvkTModbusApplicationLayer layer;
    // Before a protocol is attached, the port and stop calls fail, the pause reads 0, and
    // RequestStop must not fail either.
    EXPECT_FALSE(layer.LockPort(1));
    EXPECT_FALSE(layer.UnlockPort());
    EXPECT_FALSE(layer.ClearStop());
    EXPECT_EQ(layer.GetInterFramePause(), 0u);
    layer.RequestStop();

    auto *protocol = new zvkTModbusProtocol();
    layer.AttachProtocol(protocol);
    layer.AttachProtocol(nullptr);
    EXPECT_EQ(layer.GetProtocol(), protocol) << "null keeps the protocol";
    // The address, speed and parity set on the layer pass through to the attached protocol.
    layer.SetAddress(17);
    layer.SetBaudRate(19200);
    layer.SetParityMode(2);
    EXPECT_EQ(protocol->GetAddress(), 17u);
    EXPECT_EQ(protocol->GetBaudRate(), 19200);
    EXPECT_EQ(protocol->GetParityMode(), 2);
    layer.SetIPAddressText("127.0.0.9");
    std::string text;
    layer.GetIPAddressText(text);
    EXPECT_EQ(text, "127.0.0.9");
    // With a protocol attached, ClearStop succeeds and the inter-frame pause becomes positive.
    EXPECT_TRUE(layer.ClearStop());
    EXPECT_GT(layer.GetInterFramePause(), 0u);
}

TEST(ApplicationLayer, DescriptionCopyReplacesTheOwnTable)
{
    zvkTModbusApplicationLayer source;
    TypeListLayout().LoadInto(source);
    zvkTModbusApplicationLayer target;
    Layout().Struct(STRUCT_COILS).Element(5, 1).LoadInto(target);
    // The copy is a separate table with equal entries, and the target's own struct with type 5 is
    // replaced.
    EXPECT_TRUE(target.CopyDescriptionTable(source.GetOwnDescriptionTable()));
    ASSERT_NE(target.GetOwnDescriptionTable(), source.GetOwnDescriptionTable());
    EXPECT_EQ(target.GetOwnDescriptionTable()->Entries(), source.GetOwnDescriptionTable()->Entries());
    EXPECT_TRUE(target.HasDataType(2, 0));
    EXPECT_FALSE(target.HasDataType(5, 0));
    // After DeleteDescriptionTable the layer has no table, so type lookups fail.
    target.DeleteDescriptionTable();
    EXPECT_EQ(target.GetDescriptionTable(), nullptr);
    EXPECT_FALSE(target.HasDataType(2, 0));
}

TEST(ApplicationLayer, OnlyA32BitEntryIsAPassword)
{
    // The device keeps 32 bits: a larger entry would quietly become another
    // password, and a negative one is no password at all.
    const std::vector<std::pair<std::int64_t, DevicePassword>> cases = {
        {0, 0u},
        {123456, 123456u},
        {4294967295LL, 4294967295u},
        {4294967296LL, std::nullopt},
        {-1, std::nullopt},
        {0x1000000001LL, std::nullopt},
    };
    // Entries from 0 to 4294967295 fit in 32 bits and come back unchanged; 4294967296, -1 and
    // 0x1000000001 are refused, where the last would otherwise keep only its low bits, which are
    // 1.
    for (const auto &[entered, expected] : cases) {
        // A fresh DevicePassword holds no value, and the refused cases compare against that.
        DevicePassword password;
        EXPECT_EQ(PasswordFromEntry(entered, password), expected.has_value()) << entered;
        EXPECT_EQ(password, expected) << entered;
    }
}

TEST(ApplicationLayer, ModelNamesAndClassNames)
{
    const std::vector<std::pair<std::int32_t, std::string>> names = {
        {0, "Датчик"},      {4, "RV7702-A"},    {6, "RV7702-A"}, {5, "RV7702-AM"},
        {18, "RV7702-C"},   {23, "RV7702-B"},   {33, "TP90"},    {4105, "KX4105"},
        {4107, "KX4107"},   {4109, "KX4109"},   {4123, "KX4123"}, {4136, "KX4136"},
        {24, "Неизвестный Датчик"}, {3, "Неизвестный Датчик"},
    };
    // One layer is reused for each code; code 6 shares its name with code 4, and codes without a
    // name, such as 3 and 24, get the unknown-sensor text.
    zvkTModbusApplicationLayer layer;
    for (const auto &[code, expected] : names) {
        layer.SetDeviceCode(code);
        std::string name;
        layer.GetModelName(name);
        EXPECT_EQ(name, expected) << "code " << code;
    }
    std::string className;
    layer.GetClassName(className);
    EXPECT_EQ(className, "zvkTModbusApplicationLayer");
}

TEST(ProfilesConfig, EqualityAndClear)
{
    // Clear undoes the fields that were set, so the cleared record equals a new one.
    TProfilesConfig fresh;
    TProfilesConfig cleared;
    cleared.TypeMask = 5;
    cleared.RecordInterval = 3;
    cleared.Clear();
    EXPECT_TRUE(fresh.IsEqual(cleared));

    TProfilesConfig a;
    // IsEqual compares field by field: a copy is equal, and changing RecordAfterStop alone makes
    // it unequal.
    a.TypeMask = 0x10003;
    a.RecordAfterStop = 4;
    TProfilesConfig b = a;
    EXPECT_TRUE(a.IsEqual(b));
    b.RecordAfterStop = 5;
    EXPECT_FALSE(a.IsEqual(b));
}

TEST_F(TempSettingsTest, ProfilesConfigSavesAndLoadsItsFiveKeys)
{
    // Loading when the keys are absent sets the fields to 0, overwriting the 9 set before.
    TProfilesConfig missing;
    missing.TypeMask = 9;
    missing.Load();
    EXPECT_TRUE(missing.IsEqual(TProfilesConfig{})) << "a missing key reads 0";

    TProfilesConfig saved;
    // The mask has its top bit set, which a signed 32-bit store holds as a negative number.
    saved.TypeMask = 0x80010003u;
    saved.IntervalType = 1;
    saved.RecordInterval = 15;
    saved.StopSetting = 0x0102;
    saved.RecordAfterStop = 7;
    saved.Save();
    const std::string file = settings.ReadSettingsFile();
    // The mask key is checked by name only, since its stored text is not fixed by this test;
    // 0x0102 is stored as 258.
    for (const char *key : {"ProfilesRecordInterval=15", "ProfilesIntervalType=1", "ProfilesStopSetting=258",
                            "RecordAfterStop=7", "ProfilesTypeMask="})
        EXPECT_NE(file.find(key), std::string::npos) << key;

    TProfilesConfig loaded;
    loaded.Load();
    // Loading into a fresh record restores all five values.
    EXPECT_TRUE(loaded.IsEqual(saved));
    EXPECT_EQ(loaded.TypeMask, 0x80010003u) << "the top bit survives the signed store";
}
