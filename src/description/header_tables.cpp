// The journal kinds, the visual groups and the size records of the data types.

#include "description/header_tables.h"

namespace
{

// Consecutive ids with the same size, as (first id, last id, size in bits),
// in the order of the size records.
struct SizeRun
{
    // First and Last are both inclusive, so a run of one id has First equal to Last.
    std::int32_t First;
    std::int32_t Last;
    // Every id in the run gets this same size.
    std::uint64_t SizeInBits;
};

// The runs are not sorted by id. Their order fixes the order of the records in
// GlobalTypeDesciptionSizes. For example, {1, 6, 16} expands to six records, ids 1 to 6, each of
// 16 bits.
constexpr SizeRun kSizeRuns[] = {
    {1, 6, 16}, {7, 7, 32}, {8, 10, 16}, {11, 11, 32}, {12, 14, 16}, {15, 15, 32}, {16, 24, 16}, {25, 25, 32},
    {26, 28, 16}, {29, 29, 32}, {30, 32, 16}, {33, 33, 32}, {34, 36, 16}, {120, 125, 16}, {46, 49, 32},
    {45, 45, 16}, {256, 256, 16}, {57, 70, 16}, {50, 50, 16}, {257, 257, 16}, {3301, 3306, 16},
    {3307, 3307, 32}, {3308, 3310, 16}, {3311, 3311, 32}, {3312, 3314, 16}, {3315, 3315, 32},
    {3316, 3324, 16}, {3325, 3325, 32}, {3326, 3328, 16}, {3329, 3329, 32}, {3330, 3332, 16},
    {3333, 3333, 32}, {3334, 3336, 16}, {3346, 3349, 32}, {3337, 3337, 16}, {3350, 3355, 16},
    {3366, 3374, 16}, {1500, 1507, 1}, {1600, 1607, 1}, {1700, 1707, 1}, {1800, 1807, 1}, {3000, 3000, 1},
    {3001, 3001, 8}, {3002, 3002, 16}, {3003, 3003, 32}, {3004, 3004, 80}, {3005, 3005, 400},
    {3006, 3006, 800}, {3007, 3007, 4000}, {3008, 3008, 8000}, {3009, 3009, 80000}, {92, 92, 64},
    {3385, 3385, 64}, {3400, 3400, 16}, {117, 117, 16}, {5000, 5003, 8}, {5100, 5107, 8}, {5200, 5215, 8},
    {71, 77, 1}, {81, 81, 1}, {78, 80, 1}, {119, 119, 1}, {201, 206, 32}, {208, 210, 32}, {212, 214, 32},
    {216, 224, 32}, {226, 228, 32}, {230, 232, 32}, {234, 242, 32}, {258, 258, 32}, {243, 245, 32}, {246, 255, 16},
    {3201, 3206, 32}, {3208, 3210, 32}, {3212, 3214, 32}, {3216, 3224, 32}, {3226, 3228, 32},
    {3230, 3232, 32}, {3234, 3246, 32}, {82, 89, 32}, {103, 103, 16}, {90, 91, 16}, {93, 94, 64},
    {95, 102, 16}, {3375, 3382, 32}, {3383, 3384, 16}, {3386, 3387, 64}, {3388, 3396, 16}, {105, 106, 32},
    {3397, 3398, 32}, {3399, 3399, 16}, {107, 107, 16}, {108, 108, 1}, {110, 114, 1}, {109, 109, 1},
    {116, 116, 1}, {1900, 1901, 8}, {1920, 1923, 8}, {5057, 5058, 56}, {5067, 5067, 8}, {5062, 5062, 56},
    {5063, 5064, 8}, {5065, 5066, 16}, {104, 104, 8}, {256, 256, 16}, {5059, 5059, 8}, {118, 118, 56},
    {126, 126, 56},
};

// The function is constexpr so the static_assert below can call it. Each run adds Last - First +
// 1, so {3316, 3324, 16} adds 9.
constexpr std::size_t CountRunRecords()
{
    std::size_t count = 0;
    for (const SizeRun &run : kSizeRuns)
        count += static_cast<std::size_t>(run.Last - run.First + 1);
    return count;
}

// Adding or editing a run changes this count, and the build fails until kTypeSizeRecordCount
// matches. The expanded array therefore has no records left unfilled.
static_assert(CountRunRecords() == kTypeSizeRecordCount);

// The records start zeroed, and n advances across all runs in table order. Every record gets SubId
// 0. Because the count is asserted equal to the array size, n stops exactly at the end.
constexpr std::array<TTypeDesciptionSize, kTypeSizeRecordCount> ExpandSizeRuns()
{
    std::array<TTypeDesciptionSize, kTypeSizeRecordCount> records{};
    std::size_t n = 0;
    for (const SizeRun &run : kSizeRuns)
        for (std::int32_t id = run.First; id <= run.Last; ++id)
            records[n++] = TTypeDesciptionSize(id, 0, run.SizeInBits);
    return records;
}

} // namespace

// Seven kinds come in display order, followed by the terminator with kind 0. Every SubId is 0.
constinit const std::array<TJornalTypeName, kJornalTypeNameCount> GlobalJornalTypeNames = {{
    TJornalTypeName(4, 0, "Журнал событий"),
    TJornalTypeName(14, 0, "Журнал включения и выключения устройства"),
    TJornalTypeName(120, 0, "Журнал изменения входов"),
    TJornalTypeName(16, 0, "Журнал профилей"),
    TJornalTypeName(15, 0, "Журнал корректировки времени"),
    TJornalTypeName(13, 0, "Журнал превышения мощностей"),
    TJornalTypeName(5, 0, "Журнал доступа к флеш-памяти"),
    TJornalTypeName(0, 0, "END_OF_VISUAL_TYPE"),
}};

// Several names end in blanks that belong to the name: "Мгновенные " (group 5)
// and "Мгновенные" (group 1) are different captions.
constinit const std::array<TDesciptionVisualGroup, kVisualGroupCount> GlobalDesciptionVisualGroups = {{
    TDesciptionVisualGroup(-1, -1, "", 0),
    TDesciptionVisualGroup(10001, -1, "Фиксированные", 0),
    TDesciptionVisualGroup(10002, -1, "Нефиксированные", 0),
    TDesciptionVisualGroup(10003, 10002, "Другие", 0),
    TDesciptionVisualGroup(3, 10001, "Другие", 0),
    TDesciptionVisualGroup(10004, -1, "Состояние", 0),
    TDesciptionVisualGroup(1, 10001, "Мгновенные", 0),
    TDesciptionVisualGroup(2, 10001, "Интегрированые", 0),
    TDesciptionVisualGroup(20, 10001, "Мгновенные точные", 0),
    TDesciptionVisualGroup(21, 10001, "Интегрированые точные", 0),
    TDesciptionVisualGroup(4, 10001, "Энергия", 0),
    TDesciptionVisualGroup(9, 10001, "ТУ", 0),
    TDesciptionVisualGroup(11, 10001, "ТС", 0),
    TDesciptionVisualGroup(5, 10002, "Мгновенные ", 0),
    TDesciptionVisualGroup(6, 10002, "Интегрированые", 0),
    TDesciptionVisualGroup(22, 10002, "Мгновенные точные ", 0),
    TDesciptionVisualGroup(23, 10002, "Интегрированые точные ", 0),
    TDesciptionVisualGroup(7, 10002, "Энергия ", 0),
    TDesciptionVisualGroup(8, 10002, "ТУ ", 0),
    TDesciptionVisualGroup(10, 10002, "ТС ", 0),
    TDesciptionVisualGroup(12, 10002, "Счетчики ", 0),
    TDesciptionVisualGroup(13, 10002, "Дискретные входы ", 0),
    TDesciptionVisualGroup(14, 10002, "Дребезг контактов ", 0),
    TDesciptionVisualGroup(15, 10002, "Время ", 0),
    TDesciptionVisualGroup(16, 10001, "Счетчики ", 0),
    TDesciptionVisualGroup(17, 10001, "Дискретные входы ", 0),
    TDesciptionVisualGroup(18, 10001, "Дребезг контактов ", 0),
    TDesciptionVisualGroup(19, 10001, "Время  ", 0),
    TDesciptionVisualGroup(-2, -2, "", 0),
}};

// constinit forces this initialization at compile time, so the table is complete before any
// dynamic initializer can read it.
constinit const std::array<TTypeDesciptionSize, kTypeSizeRecordCount> GlobalTypeDesciptionSizes =
    ExpandSizeRuns();
