// The catalogue's typed value: scaling and texts per scale kind, bounded
// names and keys, bit writes and copies.

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "description/device_type.h"

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Builds a test entry with ids 1 and 0, then its layout, then its raw bytes. The raw vector is
// stored as given, so an empty one leaves the entry with no value bytes.
zvkTDeviceType Entry(std::uint16_t bits, std::uint8_t sign, std::int32_t scale, std::uint8_t decimals, Bytes raw)
{
    zvkTDeviceType entry;
    entry.SetIds(1, 0);
    entry.SetLayout(bits, scale, decimals, sign);
    entry.SetRawValue(raw);
    return entry;
}

} // namespace

TEST(DeviceType, ScalingAndTextsPerScaleKind)
{
    // ByteOrder 0 reads the raw bytes as little-endian, and 1 exchanges the two bytes of each pair
    // before reading. Number and Text are the expected double and text for that order.
    struct Case
    {
        const char *Name;
        std::uint16_t Bits;
        std::uint8_t Sign;
        std::int32_t Scale;
        std::uint8_t Decimals;
        Bytes Raw;
        int ByteOrder;
        double Number;
        const char *Text;
    };
    // 0xFFFF is 65535 unsigned, which is 65.535 at milli, but -1 signed, which is -0.001. 0x3039
    // is 12345, which is 123.45 at centi, and 0x0040 is 64, which is 2.00 at div32. Texts carry
    // the decimals count, yet an exact zero shows as "0.0" and zero decimals end in a bare point.
    // The two-bit and one-bit kinds print only their low bits as binary digits, so 0x07 gives
    // "11". With no sign set, milli, unit, period and raw give neither a number nor a text, while
    // div32 reads characters up to the first zero byte.
    const Case cases[] = {
        {"unsigned milli", 16, kSignUnsigned, SCALE_MILLI, 3, {0xFF, 0xFF}, 0, 65.535, "65.535"},
        {"signed milli, sign from the size", 16, kSignSigned, SCALE_MILLI, 3, {0xFF, 0xFF}, 0, -0.001, "-0.001"},
        {"centi", 16, kSignUnsigned, SCALE_CENTI, 2, {0x39, 0x30}, 0, 123.45, "123.45"},
        {"deci", 16, kSignSigned, SCALE_DECI, 1, {0xF6, 0xFF}, 0, -1.0, "-1.0"},
        {"signed 32 bits at the bottom", 32, kSignSigned, SCALE_UNIT, 0, {0, 0, 0, 0x80}, 0, -2147483648.0,
         "-2147483648."},
        {"unsigned 32 bits at the top", 32, kSignUnsigned, SCALE_UNIT, 0, {0, 0, 0, 0x80}, 0, 2147483648.0,
         "2147483648."},
        {"unit, byte order 0", 16, kSignUnsigned, SCALE_UNIT, 0, {0x01, 0x02}, 0, 513.0, "513."},
        {"unit, pairs swapped", 16, kSignUnsigned, SCALE_UNIT, 0, {0x01, 0x02}, 1, 258.0, "258."},
        {"period of zero", 16, kSignUnsigned, SCALE_PERIOD, 3, {0, 0}, 0, 0.0, "0.0"},
        {"period", 16, kSignUnsigned, SCALE_PERIOD, 3, {0x00, 0xC0}, 0, 50.0, "50.000"},
        {"div32", 16, kSignSigned, SCALE_DIV32, 2, {0x40, 0x00}, 0, 2.0, "2.00"},
        {"exact zero with 3 decimals", 16, kSignSigned, SCALE_MILLI, 3, {0, 0}, 0, 0.0, "0.0"},
        {"two bits 10", 8, kSignNone, SCALE_TWO_BITS, 0, {0x02}, 0, 0.0, "10"},
        {"two bits 01", 8, kSignNone, SCALE_TWO_BITS, 0, {0x01}, 0, 0.0, "01"},
        {"two bits 11", 8, kSignNone, SCALE_TWO_BITS, 0, {0x07}, 0, 0.0, "11"},
        {"one bit", 8, kSignNone, SCALE_ONE_BIT, 0, {0x03}, 0, 0.0, "1"},
        {"no number, milli", 16, kSignNone, SCALE_MILLI, 3, {0x10, 0x00}, 0, 0.0, ""},
        {"no number, unit", 16, kSignNone, SCALE_UNIT, 0, {0x10, 0x00}, 0, 0.0, ""},
        {"no number, period", 16, kSignNone, SCALE_PERIOD, 0, {0x10, 0x00}, 0, 0.0, ""},
        {"raw", 16, kSignNone, SCALE_RAW, 0, {0x10, 0x00}, 0, 0.0, ""},
        {"unknown kind", 16, kSignUnsigned, 12, 0, {0x10, 0x00}, 0, 0.0, "0.0"},
        {"characters up to the first zero", 48, kSignNone, SCALE_DIV32, 0, {'A', 'b', 0xC0, 0, 'x', 'y'}, 0, 0.0,
         "AbА"},
        {"characters, pairs swapped", 32, kSignNone, SCALE_DIV32, 0, {'b', 'A', 'd', 'c'}, 1, 0.0, "Abcd"},
        {"date and time", 56, kSignNone, SCALE_DATE_TIME, 0, {0xA3, 0x23, 7, 14, 5, 3, 24}, 0, 0.0,
         "05/3/2024   14:07:09.123"},
        {"24-bit time", 24, kSignNone, SCALE_24BIT, 0, {0xA3, 0x23, 7}, 0, 0.0, "7:9:123"},
    };
    // In the date-time row, 0x23A3 = 9123 becomes seconds 9 and milliseconds 123. It is followed
    // by minutes 7, hours 14, day 5, month 3 and year 24, shown as 2024. The 24-bit kind prints
    // the same first three parts unpadded, as 7:9:123.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        zvkTDeviceType entry = Entry(c.Bits, c.Sign, c.Scale, c.Decimals, c.Raw);
        EXPECT_DOUBLE_EQ(entry.GetValueAsDouble(c.ByteOrder), c.Number);
        EXPECT_EQ(entry.GetValueAsText(c.ByteOrder), c.Text);
        // GetValueAsText also stores its result in ValueText, so the field equals the returned
        // text after the call.
        EXPECT_EQ(entry.ValueText, c.Text);
    }
}

TEST(DeviceType, ScaleDivisorsAndIds)
{
    // The period and raw kinds have no divisor and report 0.
    const std::pair<std::int32_t, int> divisors[] = {{SCALE_MILLI, 1000}, {SCALE_CENTI, 100}, {SCALE_DECI, 10},
                                                     {SCALE_UNIT, 1},     {SCALE_PERIOD, 0},  {SCALE_RAW, 0}};
    for (const auto &[scale, divisor] : divisors)
        EXPECT_EQ(Entry(16, kSignUnsigned, scale, 0, {}).GetScaleDivisor(), divisor) << scale;

    zvkTDeviceType entry;
    // A fresh entry's id has all 64 bits set. SetIds puts its second argument in the high 32 bits
    // and its first in the low 32, so (46, 2) gives 2·2^32 + 46. GetId2 stays at all ones.
    EXPECT_EQ(entry.GetId(), ~std::uint64_t{0});
    entry.SetIds(46, 2);
    EXPECT_EQ(entry.GetId(), (std::uint64_t{2} << 32) | 46u);
    EXPECT_EQ(entry.GetId2(), ~std::uint64_t{0});
    entry.SetLayout(33, SCALE_UNIT, 0, kSignSigned);
    EXPECT_EQ(entry.GetSizeInBytes(), 4);
    EXPECT_TRUE(entry.IsNumeric());
}

TEST(DeviceType, NamesAndKeysAreBoundedByCharacters)
{
    zvkTDeviceType entry;
    entry.SetName("Частота,Гц ");
    EXPECT_STREQ(entry.GetNameText(), "Частота,Гц ");

    // Cyrillic letters take two bytes each; the bound counts characters.
    const std::string longest = std::string(98, 'a') + "Ж";
    // 98 one-byte letters plus one two-byte letter make 99 characters in 100 bytes, which SetName
    // accepts. One more character makes 100, and then SetName keeps the old name rather than
    // cutting the new one.
    entry.SetName(longest);
    EXPECT_EQ(entry.Name, longest);
    entry.SetName(longest + "x");
    EXPECT_EQ(entry.Name, longest) << "a name of 100 characters is refused";

    entry.SetKey("ТU_1");
    const std::string key = entry.GetKeyText();
    // GetKeyText returns the key as UTF-8, so the Cyrillic Т is the two bytes D0 A2.
    EXPECT_EQ(key, "\xD0\xA2U_1");
    // Twenty one-byte characters are refused and the key stays as it was. Nineteen two-byte
    // characters (38 bytes) are kept, so the key's bound also counts characters, not bytes.
    entry.SetKey(std::string(20, 'k'));
    EXPECT_EQ(entry.Key, "ТU_1");
    std::string cyrillic;
    for (int i = 0; i < 19; ++i)
        cyrillic += "Ж";
    entry.SetKey(cyrillic);
    EXPECT_EQ(entry.Key, cyrillic) << "19 characters in 38 bytes fit";
}

TEST(DeviceType, BitWritesSizeTheRawValueFirst)
{
    struct Case
    {
        const char *Name;
        std::uint16_t Bits;
        Bytes Raw;
        Bytes Source;
        std::uint64_t Offset;
        std::uint64_t Count;
        Bytes Expected;
    };
    // Each write first sizes RawValue to the layout's bytes. Count 0 means the whole size, and a
    // larger count is cut to it. Source bits beyond the source read as 0, bits of the size left
    // unwritten are cleared, and bytes of a longer raw value beyond the size are kept. In the
    // second row, bits 4 to 15 of 0x3450 are 0x345, stored as {0x45, 0x03} with the old ones above
    // cleared.
    const Case cases[] = {
        {"12 bits from offset 4, into nothing", 16, {}, {0xF0, 0xFF, 0xFF}, 4, 12, {0xFF, 0x0F}},
        {"12 bits from offset 4 clear the rest", 16, {0xFF, 0xFF}, {0x50, 0x34, 0xFF}, 4, 12, {0x45, 0x03}},
        {"whole size for count 0", 16, {}, {0x12, 0x34}, 0, 0, {0x12, 0x34}},
        {"count cut to the size", 8, {}, {0xAB, 0xCD}, 0, 16, {0xAB}},
        {"aligned, shorter count zeroes the rest", 32, {}, {0x11, 0x22, 0x33, 0x44}, 0, 16, {0x11, 0x22, 0, 0}},
        {"source shorter than the count", 24, {}, {0xFF}, 0, 24, {0xFF, 0, 0}},
        {"source offset past the source", 16, {0xFF}, {0xFF}, 64, 16, {0, 0}},
        {"longer raw value keeps its tail", 8, {0xFF, 0x77}, {0x01}, 0, 8, {0x01, 0x77}},
        {"odd size", 5, {}, {0xFF}, 0, 0, {0x1F}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        zvkTDeviceType entry = Entry(c.Bits, kSignUnsigned, SCALE_UNIT, 0, c.Raw);
        // The entry's own id is passed along with the bit offset into Source and the bit count.
        entry.PutValueBits(c.Source, c.Offset, entry.GetId(), c.Count, 0);
        EXPECT_EQ(entry.RawValue, c.Expected);
    }
    zvkTDeviceType entry = Entry(16, kSignUnsigned, SCALE_UNIT, 0, {});
    // The two source bytes are read back little-endian as 0x1234.
    entry.SetValueBits(Bytes{0x34, 0x12}, 0, 0);
    EXPECT_EQ(entry.GetValueAsUShort(0), 0x1234);
}

TEST(DeviceType, AssignToKeepsTheTargetsText)
{
    zvkTDeviceType source = Entry(16, kSignUnsigned, SCALE_MILLI, 3, {0x01, 0x00});
    source.SetName("Мгн. ток A,A");
    source.SetKey("FastIA");
    // The source holds a copy of itself, so the target's list size shows that copies are carried
    // over. GetValueAsText fills the source's ValueText before the assignment.
    source.ValueCopies.push_back(source);
    source.GetValueAsText(0);

    zvkTDeviceType target;
    target.ValueText = "kept";
    // AssignTo copies the name, key, raw value and copies, but keeps the target's ValueText. The
    // target then computes its own text, 0.001, from raw 1 at milli.
    source.AssignTo(target);
    EXPECT_EQ(target.ValueText, "kept");
    EXPECT_EQ(target.Name, source.Name);
    EXPECT_EQ(target.Key, "FastIA");
    EXPECT_EQ(target.RawValue, source.RawValue);
    EXPECT_EQ(target.ValueCopies.size(), 1u);
    EXPECT_EQ(target.GetValueAsText(0), "0.001");
}

TEST(DeviceType, ShortRawValuesReadAsZeros)
{
    zvkTDeviceType entry = Entry(56, kSignNone, SCALE_DATE_TIME, 0, {});
    // With no raw bytes, the numeric reads give 0 instead of failing.
    EXPECT_EQ(entry.GetValueAsByte(), 0);
    EXPECT_EQ(entry.GetValueAsULong(1), 0u);
    std::array<std::uint8_t, 7> time{1, 2, 3, 4, 5, 6, 7};
    entry.SetRawValue({9, 8});
    // GetValueAsDateTime writes all seven slots: the raw bytes it has, then zeros for the rest,
    // overwriting the earlier 1 to 7.
    entry.GetValueAsDateTime(time, 0);
    EXPECT_EQ(time, (std::array<std::uint8_t, 7>{9, 8, 0, 0, 0, 0, 0}));
    entry.GetValueAsText(0); // must not read past the two bytes
}

// A program running under a Russian locale, whose decimal mark is a comma,
// still writes value texts with a point.
TEST(DeviceType, TextsIgnoreTheLocale)
{
    // The locale name is copied into a string because the next setlocale call may overwrite the
    // text the returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "ru_RU.UTF-8") == nullptr)
        GTEST_SKIP() << "no ru_RU.UTF-8 locale here";
    zvkTDeviceType entry = Entry(16, kSignUnsigned, SCALE_MILLI, 3, {0xFF, 0xFF});
    const std::string text = entry.GetValueAsText(0);
    zvkTDeviceType zero = Entry(16, kSignUnsigned, SCALE_MILLI, 3, {0, 0});
    const std::string zeroText = zero.GetValueAsText(0);
    // The old locale is restored before any check, so the rest of the suite runs under it whatever
    // the results.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(text, "65.535");
    EXPECT_EQ(zeroText, "0.0");
}
