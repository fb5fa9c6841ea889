#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "description/iec_address_maps.h"
#include "description/real_types_table.h"

namespace
{

struct Maps
{
    zvkTRealTypesTable data;
    zvkTRealTypesTable sporadic;
    zvkTRealTypesTable periodic;

    Maps() { FillIecAddressMaps(data, sporadic, periodic); }

    const zvkTRealTypesTable &ByKind(int kind) const
    {
        return kind == 0 ? data : kind == 1 ? sporadic : periodic;
    }
};

// Address of a type in a map as the layer finds it (through the pending
// list), -1 when absent.
std::int64_t AddressOf(const zvkTRealTypesTable &map, std::int32_t type)
{
    const zvkTRealTypes *entry = map.FindPendingByTypeId(type, 0);
    return entry ? static_cast<std::int64_t>(entry->Address) : -1;
}

std::int32_t TypeAt(const zvkTRealTypesTable &map, std::uint32_t address)
{
    const zvkTRealTypes *entry = map.FindByAddress(address, 0);
    return entry ? entry->TypeId : -1;
}

} // namespace

TEST(IecAddressMaps, Counts)
{
    const Maps maps;
    EXPECT_EQ(maps.data.GetCount(), 102);
    EXPECT_EQ(maps.sporadic.GetCount(), 96);
    EXPECT_EQ(maps.periodic.GetCount(), 96);
    // One commit each: the pending lists hold the same entries.
    EXPECT_EQ(maps.data.Pending().size(), 102u);
    EXPECT_EQ(maps.sporadic.Pending().size(), 96u);
    EXPECT_EQ(maps.periodic.Pending().size(), 96u);

    int discrete = 0;
    for (const zvkTRealTypes &entry : maps.sporadic.Entries())
        discrete += entry.Flag == 1 ? 1 : 0;
    EXPECT_EQ(discrete, 34);
    for (const zvkTRealTypes &entry : maps.data.Entries())
        EXPECT_EQ(entry.Flag, 0u) << entry.TypeId;
}

TEST(IecAddressMaps, AddressesAreUniqueAndInTheirRanges)
{
    const Maps maps;
    const std::uint32_t low[] = {512, 4608, 8704};
    const std::uint32_t high[] = {759, 4855, 8951};
    for (int kind = 0; kind < 3; ++kind)
    {
        std::set<std::uint64_t> addresses;
        std::set<std::int32_t> types;
        for (const zvkTRealTypes &entry : maps.ByKind(kind).Entries())
        {
            EXPECT_GE(entry.Address, low[kind]);
            EXPECT_LE(entry.Address, high[kind]);
            EXPECT_EQ(entry.SubId, 0);
            addresses.insert(entry.Address);
            types.insert(entry.TypeId);
        }
        EXPECT_EQ(addresses.size(), maps.ByKind(kind).Entries().size()) << "map " << kind;
        EXPECT_EQ(types.size(), maps.ByKind(kind).Entries().size()) << "map " << kind;
    }
    // Nothing in the gaps between the blocks.
    for (std::uint32_t gap : {537u, 569u, 601u, 639u, 652u, 687u, 696u, 703u, 708u, 719u, 736u, 751u, 754u, 755u})
        EXPECT_EQ(TypeAt(maps.data, gap), -1) << gap;
}

struct SpotEntry
{
    std::int32_t type;
    std::int64_t data;     // -1: absent
    std::int64_t sporadic; // -1: absent
    std::uint64_t apertureFlag;
};

TEST(IecAddressMaps, SpotEntries)
{
    const SpotEntry spots[] = {
        {4, 512, 4608, 0},      // FastUA, the first entry
        {3, 517, 4613, 0},      // FastIC
        {122, 536, 4632, 0},    // FastSrSumW, end of the instant values
        {47, 570, -1, 0},       // EaCustom: counters have no apertures
        {106, 575, -1, 0},      // CountTC2
        {22, 576, 4672, 0},     // IntgrUA
        {125, 600, 4696, 0},    // integrated apparent power sum
        {45, 640, 4736, 0},     // Freq
        {246, 645, 4741, 0},    // ArcUaUb after the three current angles
        {255, 651, 4747, 0},    // CosSum
        {5100, 688, 4784, 1},   // TC_1
        {5107, 695, 4791, 1},   // TC_8
        {5003, 707, 4803, 1},   // TU_4
        {5200, 720, 4816, 1},   // ST_1
        {5215, 735, 4831, 1},   // ST_16
        {1901, 753, 4849, 1},   // TwoPosTU2
        {1920, 756, 4852, 1},   // TwoPosTC1
        {1923, 759, 4855, 1},   // TwoPosTC4, the last address
        {7, -1, -1, 0},         // not an IEC object
    };
    const Maps maps;
    for (const SpotEntry &spot : spots)
    {
        SCOPED_TRACE(spot.type);
        EXPECT_EQ(AddressOf(maps.data, spot.type), spot.data);
        EXPECT_EQ(AddressOf(maps.sporadic, spot.type), spot.sporadic);
        EXPECT_EQ(AddressOf(maps.periodic, spot.type), spot.sporadic < 0 ? -1 : spot.sporadic + 4096);
        if (spot.data >= 0)
        {
            EXPECT_EQ(TypeAt(maps.data, static_cast<std::uint32_t>(spot.data)), spot.type);
        }
        if (spot.sporadic >= 0)
        {
            const zvkTRealTypes *sporadic = maps.sporadic.FindByAddress(static_cast<std::uint32_t>(spot.sporadic), 0);
            const zvkTRealTypes *periodic =
                maps.periodic.FindByAddress(static_cast<std::uint32_t>(spot.sporadic + 4096), 0);
            ASSERT_NE(sporadic, nullptr);
            ASSERT_NE(periodic, nullptr);
            EXPECT_EQ(sporadic->TypeId, spot.type);
            EXPECT_EQ(sporadic->Flag, spot.apertureFlag);
            EXPECT_EQ(periodic->Flag, spot.apertureFlag);
        }
    }
}

TEST(IecAddressMaps, FillingOrder)
{
    const Maps maps;
    const std::vector<zvkTRealTypes> &data = maps.data.Entries();
    ASSERT_EQ(data.size(), 102u);
    // Instant values, integrated values, other values, TS, TU, setpoint
    // states; then the counters at 570, though their addresses come earlier;
    // then the two-position objects.
    EXPECT_EQ(data[0].Address, 512u);
    EXPECT_EQ(data[24].Address, 536u);
    EXPECT_EQ(data[25].Address, 576u);
    EXPECT_EQ(data[50].Address, 640u);
    EXPECT_EQ(data[62].Address, 688u);
    EXPECT_EQ(data[70].Address, 704u);
    EXPECT_EQ(data[74].Address, 720u);
    EXPECT_EQ(data[89].Address, 735u);
    EXPECT_EQ(data[90].TypeId, 47);
    EXPECT_EQ(data[90].Address, 570u);
    EXPECT_EQ(data[91].TypeId, 46);
    EXPECT_EQ(data[92].TypeId, 49);
    EXPECT_EQ(data[93].TypeId, 48);
    EXPECT_EQ(data[95].Address, 575u);
    EXPECT_EQ(data[96].TypeId, 1900);
    EXPECT_EQ(data[101].TypeId, 1923);

    // The aperture maps keep the data map's order without the counters.
    const std::vector<zvkTRealTypes> &sporadic = maps.sporadic.Entries();
    EXPECT_EQ(sporadic[89].TypeId, 5215);
    EXPECT_EQ(sporadic[90].TypeId, 1900);
}

TEST(IecAddressMaps, CommittedAddressesRefuseDuplicates)
{
    Maps maps;
    EXPECT_FALSE(maps.data.AddPendingValues(999, 0, 512, 0, 0, 0));
    EXPECT_FALSE(maps.sporadic.AddPendingValues(999, 0, 4855, 0, 0, 0));
    EXPECT_EQ(maps.data.GetCount(), 102);
}
