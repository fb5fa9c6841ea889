// The RV7702 type catalogue: its rows, lookups with duplicate ids, device
// cores built from a description, value texts, and description tables that
// take their sizes from a core.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "description/device_type_catalogue.h"
#include "description/device_type_core.h"
#include "table_builders.h"
#include "thrown_message.h"

namespace
{

zvkTDeviceTypeCore &Global()
{
    // An EXPECT failure is recorded without stopping the test. A null catalogue is thrown instead,
    // so that no caller dereferences it.
    EXPECT_TRUE(CreateGlobalTypeCatalogue());
    zvkTDeviceTypeCore *core = GlobalTypeCatalogue();
    if (core == nullptr)
        throw std::runtime_error("no global catalogue");
    return *core;
}

// A device core over a data struct of the given types, as a layer makes it.
void LoadDevice(zvkTDeviceTypeCore &device, const std::vector<int32_t> &types)
{
    // The struct is number 4 under the data marker. The global core is set before the description
    // is assigned, and the assignment looks each type up: a type missing from the catalogue makes
    // it throw, as CatalogueOfADescription shows.
    zvkTDescriptionTable table;
    LoadTable(table, Describe({{STRUCT_MARKER_DATA, 4, types}}));
    device.SetGlobalCore(&Global());
    device.AssignDeviceDescription(table);
}

} // namespace

TEST(TypeCatalogue, RowsAsListed)
{
    zvkTDeviceTypeCore &core = Global();
    // The catalogue has 127 rows but only 116 distinct ids, so some ids repeat. Rows are checked
    // by position, and keys and names must match exactly, trailing spaces included.
    ASSERT_EQ(core.GetCatalogueCount(), 127);
    std::set<std::int32_t> ids;
    for (const zvkTDeviceType &entry : core.GetCatalogue())
        ids.insert(entry.TypeId);
    EXPECT_EQ(ids.size(), 116u);

    struct Row
    {
        std::size_t Index; // row number - 1
        std::int32_t Id;
        const char *Key;
        int Bits;
        std::int32_t Scale;
        int Decimals;
        int Sign;
        const char *Name;
    };
    const Row rows[] = {
        {0, 120, "FastPaSum", 16, SCALE_UNIT, 0, 1, "Мгн. активная мощность Сум.,Вт"},
        {6, 1, "FastIA", 16, SCALE_MILLI, 3, 2, "Мгн. ток A,A"},
        {18, 6, "FastUC", 16, SCALE_DECI, 1, 2, "Мгн. напряжение B,C"},
        {51, 45, "Freq", 16, SCALE_PERIOD, 3, 2, "Частота,Гц"},
        {52, 256, "Freq ", 16, SCALE_MILLI, 3, 2, "Частота,Гц "},
        {53, 46, "Freq ", 32, SCALE_UNIT, 3, 1, "Частота,Гц "},
        {54, 46, "EaReturn", 32, SCALE_UNIT, 0, 1, "Активная возвращенная энергия,Вт*час"},
        {58, 257, "Temperature10", 16, SCALE_DECI, 2, 1, "Температура,Градус цельсия "},
        {73, 5000, "\xD0\xA2U_1", 8, SCALE_TWO_BITS, 0, 0, "\xD0\xA2\xD0\xA3_1"},
        {77, 5100, "\xD0\xA2" "C_1", 8, SCALE_TWO_BITS, 0, 0, "\xD0\xA2" "C_1"},
        {84, 5107, "\xD0\xA2" "C_8", 8, SCALE_TWO_BITS, 0, 0, "\xD0\xA2" "C_8"},
        {124, 3008, "", 8000, SCALE_RAW, 0, 0, ""},
        {125, 3009, "", 0, SCALE_RAW, 0, 0, ""},
        {126, 3009, "", 0, SCALE_RAW, 0, 0, ""},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.Index + 1);
        const zvkTDeviceType &entry = core.GetCatalogueType(row.Index);
        EXPECT_EQ(entry.TypeId, row.Id);
        EXPECT_EQ(entry.SubId, 0);
        EXPECT_EQ(entry.Key, row.Key);
        EXPECT_EQ(entry.GetSizeInBits(), row.Bits);
        EXPECT_EQ(entry.ScaleKind, row.Scale);
        EXPECT_EQ(entry.Decimals, row.Decimals);
        EXPECT_EQ(entry.SignKind, row.Sign);
        EXPECT_EQ(entry.Name, row.Name);
        // Every checked row has TypeId2 and Aux1 set to -1.
        EXPECT_EQ(entry.TypeId2, -1);
        EXPECT_EQ(entry.Aux1, -1);
    }
}

TEST(TypeCatalogue, LookupsWithDuplicateIds)
{
    zvkTDeviceTypeCore &core = Global();
    struct Case
    {
        const char *Name;
        std::int32_t Id;
        const char *Key; // null: not found
    };
    // Id 46 has two rows with different keys, and the lookup returns the later one, EaReturn. An
    // id below the smallest or above the largest gives null.
    const Case cases[] = {
        {"first row of its kind", 1, "FastIA"},
        {"absent id", 7, nullptr},
        {"absent sub id", 1 + 0, "FastIA"},
        {"two equal rows", 24, "IntgrUC"},
        {"two rows that differ: the later one", 46, "EaReturn"},
        {"the largest id", 5215, "ST_16"},
        {"below the smallest", 0, nullptr},
        {"above the largest", 100000, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        const zvkTDeviceType *found = core.FindType(c.Id, 0);
        if (c.Key == nullptr)
        {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Key, c.Key);
    }
    // Sub id 1 is not found, even though id 1 exists with sub id 0.
    EXPECT_EQ(core.FindType(1, 1), nullptr);

    // Names match only as a whole: a trailing space picks another row, and a prefix finds nothing.
    const zvkTDeviceType *frequency = core.FindTypeByName("Частота,Гц");
    ASSERT_NE(frequency, nullptr);
    EXPECT_EQ(frequency->TypeId, 45);
    // Rows 53 (id 256) and 54 (id 46) share a name: the later one.
    const zvkTDeviceType *blank = core.FindTypeByName("Частота,Гц ");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->TypeId, 46);
    EXPECT_EQ(core.FindTypeByName("Частота"), nullptr);
    // The other keys are never set by the catalogue; without an index the
    // lookup walks the list.
    EXPECT_EQ(core.FindTypeById2(1, 0), nullptr);
    EXPECT_NE(core.FindTypeById3(-1, -1), nullptr);
}

// The index and the walk over an unsorted list give the same entry.
TEST(TypeCatalogue, SmallIndexesAndTheWalkAgree)
{
    // One id, two ids, and ids that repeat out of order. The names record the order of insertion,
    // so equal names mean the sorted and the unsorted core chose the same row. The probes cover
    // ids below, between, on and above the stored ones.
    for (const std::vector<int32_t> &ids :
         {std::vector<int32_t>{5}, std::vector<int32_t>{5, 9}, std::vector<int32_t>{9, 5, 9, 5}})
    {
        zvkTDeviceTypeCore sorted;
        zvkTDeviceTypeCore unsorted;
        int order = 0;
        for (const int32_t id : ids)
        {
            zvkTDeviceType entry;
            entry.SetIds(id, 0);
            entry.SetName("n" + std::to_string(order++));
            sorted.AddCatalogueType(entry);
            unsorted.AddCatalogueType(entry);
        }
        sorted.SortCatalogueById();
        for (const int32_t probe : {0, 4, 5, 6, 9, 10})
        {
            const zvkTDeviceType *a = sorted.FindType(probe, 0);
            const zvkTDeviceType *b = unsorted.FindType(probe, 0);
            ASSERT_EQ(a == nullptr, b == nullptr) << probe;
            if (a != nullptr)
            {
                EXPECT_EQ(a->Name, b->Name) << probe;
            }
        }
    }
}

TEST(TypeCatalogue, BuiltOnceFromAnyThread)
{
    std::vector<zvkTDeviceTypeCore *> seen(4, nullptr);
    std::vector<std::thread> threads;
    // Four threads create the catalogue at once. A thread whose call fails leaves null, which
    // would differ from a thread that succeeded; the ASSERT_NE then rules out all four being null.
    // A count of 127 shows that the one catalogue they share is complete.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            if (CreateGlobalTypeCatalogue())
                seen[i] = GlobalTypeCatalogue();
        });
    for (std::thread &thread : threads)
        thread.join();
    for (zvkTDeviceTypeCore *core : seen)
        EXPECT_EQ(core, seen.front());
    ASSERT_NE(seen.front(), nullptr);
    EXPECT_EQ(seen.front()->GetCatalogueCount(), 127);
}

TEST(DeviceTypeCore, CatalogueOfADescription)
{
    zvkTDeviceTypeCore device;
    // The filler 3000 is dropped and type 1, named twice, gives two rows. Id 46 resolves to
    // EaReturn, the same row FindType picks from its duplicates. Type 5 is in the catalogue but
    // not in this description, so the device does not find it.
    LoadDevice(device, {1, 3000, 4, 1, 46});
    ASSERT_EQ(device.GetCatalogueCount(), 4) << "fillers are left out, a pair named twice gives two";
    EXPECT_EQ(device.GetCatalogueType(0).TypeId, 1);
    EXPECT_EQ(device.GetCatalogueType(2).TypeId, 1);
    EXPECT_EQ(device.GetCatalogueType(3).Key, "EaReturn");
    EXPECT_NE(device.FindType(4, 0), nullptr);
    EXPECT_EQ(device.FindType(5, 0), nullptr);

    zvkTDeviceTypeCore missing;
    // Type 7 is not in the catalogue, so assigning the description throws this message.
    EXPECT_EQ(MessageOf([&] { LoadDevice(missing, {1, 7}); }), "Не найден тип 7");
}

TEST(DeviceTypeCore, ValueTexts)
{
    zvkTDeviceTypeCore device;
    LoadDevice(device, {4, 1, 5000});
    zvkTDescriptionTable &table = device.GetDescriptionTable();
    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    // Types 4 and 1 take 16 bits each and 5000 takes 8, which is 5 bytes.
    ASSERT_EQ(table.GetDataSize(), 5u);
    table.SetData(std::vector<std::uint8_t>{0xE8, 0x03, 0x10, 0x27, 0x02});
    table.ResetToMarker();

    // The first byte is the low one: 0x03E8 is 1000, shown as 100.0 in tenths. 0x2710 is 10000,
    // shown as 10.000 in thousandths.
    EXPECT_EQ(device.GetTypeValueText(4, 0), "100.0");
    EXPECT_EQ(device.GetTypeValueText(1, 0), "10.000");
    EXPECT_DOUBLE_EQ(device.GetTypeValue(1, 0), 10.0);
    EXPECT_EQ(device.GetTypeValueText(5000, 0), "10");
    device.SetByteOrder(1);
    // Byte order 1 reads 0xE803, which is 59395, shown as 5939.5. Type 2 is not in the device
    // catalogue, so asking for it throws.
    EXPECT_EQ(device.GetTypeValueText(4, 0), "5939.5");
    EXPECT_EQ(MessageOf([&] { device.GetTypeValueText(2, 0); }), kTypeCoreUnknownTypeMessage);

    // Stored values: the bytes last read stay in the entry.
    table.SetData(std::vector<std::uint8_t>(5, 0));
    device.SetByteOrder(0);
    // With stored values on, the value from the earlier read is shown although the data is now all
    // zeros. With them off, the zeros are read.
    device.SetUseStoredValues(1);
    EXPECT_EQ(device.GetTypeValueText(1, 0), "10.000");
    device.SetUseStoredValues(0);
    EXPECT_EQ(device.GetTypeValueText(1, 0), "0.0");
}

TEST(DeviceTypeCore, ValuedCopiesAndDeviceTypes)
{
    zvkTDeviceTypeCore device;
    LoadDevice(device, {1, 4});
    const std::vector<std::uint8_t> bytes{0x34, 0x12};
    // The bytes are kept as a copy tagged with type 4 in the entry of type 1, and the entry's own
    // RawValue stays empty. The call fails when either type is not in the device catalogue.
    EXPECT_TRUE(device.SetCatalogueTypeValue(1, 0, 4, 0, bytes, 0));
    zvkTDeviceType *entry = device.FindType(1, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->RawValue.empty());
    ASSERT_EQ(entry->ValueCopies.size(), 1u);
    EXPECT_EQ(entry->ValueCopies[0].TypeId, 4);
    EXPECT_EQ(entry->ValueCopies[0].RawValue, bytes);
    EXPECT_FALSE(device.SetCatalogueTypeValue(1, 0, 7, 0, bytes, 0));
    EXPECT_FALSE(device.SetCatalogueTypeValue(2, 0, 4, 0, bytes, 0));

    EXPECT_TRUE(device.AddDeviceTypeWithValue(1, 0, bytes, 12));
    EXPECT_FALSE(device.AddDeviceTypeWithValue(7, 0, bytes, 12));
    ASSERT_EQ(device.GetDeviceTypeCount(), 1);
    // Only 12 bits are kept: 0x1234 becomes 0x0234, which is 564, shown as 0.564 in thousandths.
    EXPECT_EQ(device.GetDeviceType(0).RawValue, (std::vector<std::uint8_t>{0x34, 0x02}));
    EXPECT_EQ(device.GetDeviceTypeValueText(0), "0.564");
    EXPECT_TRUE(device.SetDeviceTypeValue(0, 1, 0, bytes, 0));
    EXPECT_EQ(device.GetDeviceType(0).ValueCopies.size(), 1u);
    // Index 1 is past the single device type, so the call returns false. Asking for its text and
    // its value throws two different messages.
    EXPECT_FALSE(device.SetDeviceTypeValue(1, 1, 0, bytes, 0));
    EXPECT_EQ(MessageOf([&] { device.GetDeviceTypeValueText(1); }), kTypeCoreUnknownDeviceTypeMessage);
    EXPECT_EQ(MessageOf([&] { device.GetDeviceTypeValue(1); }), kTypeCoreUnknownTypeMessage);
    device.SortDeviceTypesById();
    EXPECT_NE(device.FindDeviceType(1, 0), nullptr);
    // The lookup by name returns a pointer to the element at index 0.
    EXPECT_EQ(device.FindDeviceTypeByName("Мгн. ток A,A"), &device.GetDeviceType(0));
}

// A table bound to a core takes sizes from the core's entries only.
TEST(DeviceTypeCore, DescriptionSizesThroughTheCore)
{
    zvkTDescriptionTable table;
    LoadTable(table, Describe({{STRUCT_MARKER_DATA, 4, {46, 1, 92, 5000}}}));
    // Before the table is bound to the core, type 92 takes 64 bits from the size records. After
    // binding, it gets 0, because the catalogue has no row for it.
    EXPECT_EQ(table.GetTypeSizeInBits(92, 0), 64u) << "from the size records";
    table.SetTypeCore(&Global());
    const std::pair<std::int32_t, std::uint64_t> sizes[] = {{46, 32}, {1, 16}, {92, 0}, {5000, 8}, {3009, 0}};
    for (const auto &[id, bits] : sizes)
        EXPECT_EQ(table.GetTypeSizeInBits(id, 0), bits) << id;
    // 32 + 16 + 0 + 8 = 56. Type 5000 starts after 46, 1 and the zero-sized 92, at 48, and the
    // offset is available without allocating data.
    EXPECT_EQ(table.GetMarkerSizeInBits(STRUCT_MARKER_DATA), 56u);
    table.SelectMarker(STRUCT_MARKER_DATA, false);
    EXPECT_EQ(table.GetTypeBitOffset(5000, 0, 0), 48u);
}

TEST(DeviceTypeCore, PlainDescriptionUsesTheSharedSizes)
{
    zvkTDeviceTypeCore core;
    const std::vector<TDescriptionPair> pairs = Describe({{STRUCT_MARKER_DATA, 4, {92, 1}}});
    // The plain table is not bound to a core, so the sizes come from its size records: 92 takes 64
    // bits and 1 takes 16, which gives 80.
    EXPECT_TRUE(core.LoadPlainDescription(pairs));
    EXPECT_EQ(core.GetPlainDescriptionTable().GetMarkerSizeInBits(STRUCT_MARKER_DATA), 80u);
    EXPECT_EQ(core.GetPlainDescriptionTable().GetTypeCore(), nullptr);
}
