/*
 * Table tests for the byte, text, IPv4 and setpoint-record helpers. Bit counts round up to whole
 * bytes and to whole 16-bit words, and sign extension treats the top bit of the given width as the
 * sign. Byte runs are appended forwards or reversed. Pair swaps and readers in little- and
 * big-endian order are checked, and a read past the end must throw std::out_of_range. The IPv4
 * tables cover parsing that tolerates blanks and leaves text and address alone on failure,
 * counting with carry, and whether a mask and a device address may be used. Setpoint records turn
 * into nine-byte little-endian images and back.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

#include "common/byte_routines.h"
#include "common/ipv4.h"
#include "common/setpoint_records.h"
#include "common/text_routines.h"

using Bytes = std::vector<uint8_t>;

TEST(ByteRoutines, CountsAndSignExtension)
{
    struct
    {
        unsigned bits, bytes, words;
    } counts[] = {{0, 0, 0}, {1, 1, 1}, {8, 1, 1}, {9, 2, 1}, {16, 2, 1}, {17, 3, 2}};
    for (auto c : counts) {
        EXPECT_EQ(BitsToBytes(c.bits), c.bytes) << c.bits;
        EXPECT_EQ(BitsToWords(c.bits), c.words) << c.bits;
    }

    // Bit bits-1 of the value is the sign: 0x80 in 8 bits has it set and becomes -128, 0xFFFF in
    // 32 bits has it clear and stays 65535, and a width of 1 turns 1 into -1.
    struct
    {
        uint64_t value;
        unsigned bits;
        int64_t result;
    } signs[] = {
        {0x80, 8, -128},
        {0x7F, 8, 127},
        {0x800000000000ull, 48, static_cast<int64_t>(0xFFFF800000000000ull)},
        {0x7FFFFFFFFFFFull, 48, 0x7FFFFFFFFFFFll},
        {1, 1, -1},
        {0x8000000000000000ull, 64, static_cast<int64_t>(0x8000000000000000ull)},
        {0xFFFF, 32, 0xFFFF},
    };
    for (auto c : signs)
        EXPECT_EQ(SignExtend64(c.value, c.bits), c.result) << std::hex << c.value << " " << std::dec << c.bits;
}

TEST(ByteRoutines, PairSwapsAndChecksum)
{
    const Bytes b{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    // Each pair is read high byte first into a 16-bit word, and the words fill from the low end:
    // 01 02 03 04 gives 0x0102 low and 0x0304 above, 0x03040102. A lone third byte is left out.
    EXPECT_EQ(SwapBytePairsToUInt64(Bytes{0x01, 0x02, 0x03}, 3), 0x0102u);
    EXPECT_EQ(SwapBytePairsToUInt64(b, 4), 0x03040102u);
    EXPECT_EQ(SwapBytePairsToUInt64(b, 8), 0x0708050603040102u);
    EXPECT_EQ(SwapBytePairsToUInt64(b, 20), 0x0708050603040102u) << "at most 8 bytes";
    EXPECT_EQ(SwapBytePairsToUInt64(Bytes{0x01, 0x02}, 4), 0x0102u) << "nothing read past the bytes";

    // The swap works in place and leaves an odd last byte where it is.
    Bytes odd{1, 2, 3, 4, 5, 6, 7};
    SwapBytePairs(odd);
    EXPECT_EQ(odd, (Bytes{2, 1, 4, 3, 6, 5, 7}));

    // The sum is the 8-bit total with carries dropped, then complemented: 01+02 is 03, giving
    // 0xFC, while 01+FF wraps to 00 and gives 0xFF, as does an empty run.
    struct
    {
        Bytes bytes;
        uint8_t sum;
    } sums[] = {{{}, 0xFF}, {{0x01, 0xFF}, 0xFF}, {{0x80, 0x80}, 0xFF}, {{0x01, 0x02}, 0xFC}};
    for (const auto &c : sums)
        EXPECT_EQ(ComplementSum8(c.bytes), c.sum);
}

TEST(ByteRoutines, RunsAndIds)
{
    const uint8_t src[] = {1, 2, 3};
    Bytes out{9};
    // True appends the run reversed, so 1 2 3 goes on as 3 2 1 after the existing 9; then the
    // first two go on in order.
    AppendBytes(out, src, 3, true);
    AppendBytes(out, src, 2, false);
    EXPECT_EQ(out, (Bytes{9, 3, 2, 1, 1, 2}));

    const uint64_t ids[] = {10, 20};
    std::vector<uint64_t> idOut;
    // The same flag reverses 64-bit ids: 10 20 goes on as 20 10.
    AppendUInt64s(idOut, ids, 2, true);
    EXPECT_EQ(idOut, (std::vector<uint64_t>{20, 10}));

    std::vector<uint64_t> merged{5, 7};
    // Only ids not yet present are added, and each only once even when the input repeats it.
    MergeUniqueIds(merged, {7, 9, 9});
    EXPECT_EQ(merged, (std::vector<uint64_t>{5, 7, 9}));

    std::array<uint8_t, 4> dest{};
    // CopyBytes copies the given count from a longer source and returns it; CopyAllBytes then
    // copies the whole two-byte source and leaves the rest of dest unchanged.
    EXPECT_EQ(CopyBytes(Bytes{1, 2, 3, 4, 5, 6}, dest.data(), 4), 4u);
    EXPECT_EQ(dest, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(CopyAllBytes(Bytes{7, 8}, dest.data()), 2u);
    EXPECT_EQ(dest, (std::array<uint8_t, 4>{7, 8, 3, 4}));
}

TEST(ByteRoutines, ByteOrders)
{
    Bytes v;
    // AppendUInt16 and AppendUInt64 write low byte first by default; true on AppendUInt32 writes
    // high byte first, so 0x89ABCDEF lands as 89 AB CD EF at offsets 2 to 5.
    AppendUInt16(0x1234, v);
    AppendUInt32(0x89ABCDEF, v, true);
    AppendUInt64(0x0102030405060708ull, v);
    EXPECT_EQ(v, (Bytes{0x34, 0x12, 0x89, 0xAB, 0xCD, 0xEF, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(ReadUInt16(v, 0), 0x1234);
    EXPECT_EQ(ReadUInt16(v, 0, true), 0x3412);
    EXPECT_EQ(ReadUInt32(v, 2, true), 0x89ABCDEFu);
    // The eight bytes at offsets 6 to 13 read back low byte first as 0x0102030405060708.
    EXPECT_EQ(ReadUInt64(v, 6), 0x0102030405060708ull);
    // Bytes from a peer may be short: a read past the end throws instead of reading memory.
    EXPECT_THROW(ReadUInt64(v, 7), std::out_of_range);
    // v holds 14 bytes: a 2-byte read at 13 needs byte 14, just past the end, and the 8-byte read
    // at 7 above fails the same way.
    EXPECT_THROW(ReadUInt16(v, 13), std::out_of_range);
    EXPECT_THROW(ReadUInt16(v, 100), std::out_of_range);
}

TEST(TextRoutines, NumbersAndChecks)
{
    std::string text = "keep";
    // The text is replaced, not appended: 0xA5 with 8 binary digits gives " 0xA5 (0b10100101) ",
    // and zero with 4 digits keeps its leading zeros.
    FormatWordHexBinary(0x00A5, text, 8);
    EXPECT_EQ(text, " 0xA5 (0b10100101) ");
    FormatWordHexBinary(0, text, 4);
    EXPECT_EQ(text, " 0x0 (0b0000) ");
    text = "x";
    // AppendBinaryText adds to the text, putting 5 in 3 digits after x as 101, while BoolToText
    // below replaces the whole text.
    AppendBinaryText(5, text, 3);
    EXPECT_EQ(text, "x101");
    BoolToText(true, text);
    EXPECT_EQ(text, "1");

    struct
    {
        const char *in;
        bool digits;
        const char *out;
    } digitCases[] = {{"  42 ", true, "42"}, {"", false, ""}, {"4 2", false, "4 2"}, {"-1", false, "-1"}};
    for (const auto &c : digitCases) {
        std::string t = c.in;
        EXPECT_EQ(IsDigitsOnly(t), c.digits) << c.in;
        EXPECT_EQ(t, c.out) << c.in;
    }
    // Hex digits of either case and blanks pass, but an empty text and a 0x prefix do not.
    EXPECT_TRUE(IsHexText("01 aF"));
    EXPECT_FALSE(IsHexText(""));
    EXPECT_FALSE(IsHexText("0x1"));
    EXPECT_NEAR(RadToDeg(DegToRad(90)), 90.0, 1e-12);
}

TEST(IPv4, ParsingTable)
{
    struct
    {
        const char *in;
        bool valid;
        const char *out;
        IPv4Address address;
    } cases[] = {
        {"192.168.001.10", true, "192.168.001.10", {192, 168, 1, 10}},
        {"10 .0  .0  .1  ", true, "10.0.0.1", {10, 0, 0, 1}},
        {" 255.255.255.255", true, "255.255.255.255", {255, 255, 255, 255}},
        {"10.0.0", false, nullptr, {}},
        {"10.0.0.1.5", false, nullptr, {}},
        {"256.1.1.1", false, nullptr, {}},
        {"a.b.c.d", false, nullptr, {}},
        {"-1.0.0.0", false, nullptr, {}},
        {"1.2..4", false, nullptr, {}},
        {"1.2.3.4 5", false, nullptr, {}},
    };
    for (const auto &c : cases) {
        std::string text = c.in;
        EXPECT_EQ(IsIPv4Text(text), c.valid) << c.in;
        EXPECT_EQ(text, c.in) << "IsIPv4Text leaves the text";
        IPv4Address address{7, 7, 7, 7};
        EXPECT_EQ(TextToIPv4(address, text), c.valid) << c.in;
        if (c.valid) {
            EXPECT_EQ(text, c.out);
            EXPECT_EQ(address, c.address) << c.in;
        } else {
            EXPECT_EQ(text, c.in);
            EXPECT_EQ(address, (IPv4Address{7, 7, 7, 7})) << c.in;
        }
    }
}

TEST(IPv4, TextsComparisonAndCounting)
{
    std::string text;
    EXPECT_TRUE(IPv4ToText(text, {169, 254, 1, 10}));
    EXPECT_EQ(text, "169.254.1.10");
    EXPECT_TRUE(IsEqualIPv4(IPv4Address{1, 2, 3, 4}, IPv4Address{1, 2, 3, 4}));
    EXPECT_FALSE(IsEqualIPv4(IPv4Address{1, 2, 3, 4}, IPv4Address{1, 2, 3, 5}));
    // A three-byte vector does not equal the four-byte address.
    EXPECT_FALSE(IsEqualIPv4(IPv4Address{1, 2, 3, 4}, std::vector<uint8_t>{1, 2, 3}));

    struct
    {
        IPv4Address from, to;
    } steps[] = {{{10, 0, 0, 1}, {10, 0, 0, 2}},
                 {{10, 0, 0, 255}, {10, 0, 1, 0}},
                 {{10, 255, 255, 255}, {11, 0, 0, 0}},
                 {{255, 255, 255, 255}, {0, 0, 0, 1}}};
    for (auto s : steps) {
        IncrementIPv4(s.from);
        EXPECT_EQ(s.from, s.to);
    }
}

// What a device's own address and mask must be before either is written.
TEST(IPv4, DeviceAddressAndMaskTable)
{
    struct
    {
        const char *name;
        IPv4Address address, mask;
        bool mask_ok, unicast, host;
    } cases[] = {
        {"usual /24", {192, 168, 1, 10}, {255, 255, 255, 0}, true, true, true},
        {"/16 host ending in 0", {172, 16, 1, 0}, {255, 255, 0, 0}, true, true, true},
        {"/16 host ending in 255", {172, 16, 0, 255}, {255, 255, 0, 0}, true, true, true},
        {"/1 and /30 are masks", {10, 0, 0, 1}, {128, 0, 0, 0}, true, true, true},
        {"last host of a /30", {10, 0, 0, 2}, {255, 255, 255, 252}, true, true, true},
        {"network of /24", {192, 168, 1, 0}, {255, 255, 255, 0}, true, true, false},
        {"broadcast of /24", {192, 168, 1, 255}, {255, 255, 255, 0}, true, true, false},
        {"broadcast of /30", {10, 0, 0, 3}, {255, 255, 255, 252}, true, true, false},
        {"/32 leaves no host part", {10, 0, 0, 1}, {255, 255, 255, 255}, true, true, false},
        {"nines are no mask", {10, 0, 0, 1}, {99, 99, 99, 99}, false, true, false},
        {"a hole in the ones", {10, 0, 0, 1}, {255, 0, 255, 0}, false, true, false},
        {"ones from the bottom", {10, 0, 0, 1}, {0, 0, 0, 255}, false, true, false},
        {"zero mask", {10, 0, 0, 1}, {0, 0, 0, 0}, false, true, false},
        {"zero address", {0, 0, 0, 0}, {255, 255, 255, 0}, true, false, false},
        {"limited broadcast", {255, 255, 255, 255}, {255, 255, 255, 0}, true, false, false},
        {"first multicast", {224, 0, 0, 0}, {255, 255, 255, 0}, true, false, false},
        {"last below multicast", {223, 255, 255, 254}, {255, 255, 255, 0}, true, true, true},
        {"reserved", {240, 1, 1, 1}, {255, 0, 0, 0}, true, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNetMask(c.mask), c.mask_ok);
        EXPECT_EQ(IsUnicastIPv4(c.address), c.unicast);
        // Network and broadcast address are asked about only with a mask.
        if (c.mask_ok) {
            EXPECT_EQ(IsHostOfNetwork(c.address, c.mask), c.host);
        }
    }
}

TEST(SetpointRecords, NineByteLittleEndianImages)
{
    // TSetting's image is its three single bytes followed by three 16-bit fields, low byte first,
    // 9 bytes in all.
    const TSetting setting{3, 16, 1, 0x1234, 0xABCD, 0x0102};
    const auto bytes = SettingToBytes(setting);
    EXPECT_EQ(bytes, (std::array<uint8_t, 9>{3, 16, 1, 0x34, 0x12, 0xCD, 0xAB, 0x02, 0x01}));
    // Reading the image back must give an equal record.
    EXPECT_EQ(SettingFromBytes(bytes), setting);

    // TTU's image is one byte and four 16-bit fields, low byte first: 300 is 0x012C, so the image
    // ends 2C 01.
    const TTU tu{2, 0x0001, 0x8000, 0x00FF, 300};
    const auto tuBytes = TuToBytes(tu);
    EXPECT_EQ(tuBytes, (std::array<uint8_t, 9>{2, 0x01, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x2C, 0x01}));
    EXPECT_EQ(TuFromBytes(tuBytes), tu);
}
