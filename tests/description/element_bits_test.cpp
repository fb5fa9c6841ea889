/*
 * Checks how a description table reads and writes elements packed bit by bit in the data of its
 * selected struct. A struct is a list of type and sub id pairs laid end to end over the data
 * bytes, each with a size in bits. LoadTable takes the description and any extra size records,
 * SelectStruct picks the struct and SetData gives the bytes. Elements are read as bits, as signed
 * or unsigned numbers with or without swapped byte pairs, as text or as bytes, and failures throw
 * fixed messages. Writes put source bits into one element and leave every other bit as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "description/description_table.h"
#include "common/plain_text_exception.h"
#include "table_builders.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Test-only types: sizes that no shared record has.
constexpr int32_t k12Bits = 9001;
constexpr int32_t k24Bits = 9002;
constexpr int32_t k5Bits = 9003;

// Struct 1 under the data marker lists the types. The extra records give the test-only ids their
// sizes as (type, sub id, bits). The struct is selected before the data is set, and the element
// reads below then start from the first byte of this data.
void LoadStruct(zvkTDescriptionTable &table, const std::vector<int32_t> &types, const Bytes &data)
{
    LoadTable(table, Describe({{STRUCT_MARKER_DATA, 1, types}}),
              {{k12Bits, 0, 12}, {k24Bits, 0, 24}, {k5Bits, 0, 5}});
    ASSERT_TRUE(table.SelectStruct(1, STRUCT_MARKER_DATA, 0));
    table.SetData(data);
}

// Errors of the plain text kind get the prefix "plain: ", so the rows below can tell which kind a
// failing call throws. "no exception" marks a call that returned normally.
std::string MessageOf(const std::function<void()> &action)
{
    try
    {
        action();
    }
    catch (const std::exception &e)
    {
        return e.what();
    }
    catch (const PlainTextException &e)
    {
        return "plain: " + e.Text();
    }
    return "no exception";
}

} // namespace

// Both suites take the boolean parameter of IndexAndWalk, so every test below runs for each of its
// two values.
class ElementBits : public IndexAndWalk
{
};

class PutElementBits : public IndexAndWalk
{
};


TEST_P(ElementBits, ExtractionCases)
{
    struct Row
    {
        const char *what;
        std::vector<int32_t> types;
        Bytes data;
        int32_t type;
        Bytes bits;
        uint64_t value;
        uint64_t swapped;
        std::optional<int64_t> signedValue; // empty: the signed read fails
    };
    // value is the plain read, and swapped is the read with the two bytes of each pair exchanged.
    // So {1, 2, 3, 4} gives 0x04030201 and 0x03040102, the words keeping their order, and of three
    // bytes only the first pair is read. Signed reads extend the top bit of the element's own
    // size: 0xCDA, the 12 bits from bit 4 of 0xCDAB, gives 3290 - 4096 = -806. Each 3000 entry
    // here fills one bit, so Repeat(3000, n) moves the next element n bits on.
    const Row rows[] = {
        {"16 bits at 0", {4}, {0x34, 0x12}, 4, {0x34, 0x12}, 0x1234, 0x3412, 0x1234},
        {"16 bits negative", {4}, {0xFE, 0xFF}, 4, {0xFE, 0xFF}, 0xFFFE, 0xFEFF, -2},
        {"32 bits, words keep their order", {7}, {1, 2, 3, 4}, 7, {1, 2, 3, 4}, 0x04030201, 0x03040102,
         0x04030201},
        {"3 bytes swapped: the odd byte has no partner", {k24Bits}, {0x11, 0x22, 0x33}, k24Bits,
         {0x11, 0x22, 0x33}, 0x332211, 0x1122, 0x332211},
        {"1 byte swapped reads 0", {5000}, {0x85}, 5000, {0x85}, 0x85, 0, -123},
        {"12 bits at bit 4", Concat({Repeat(3000, 4), {k12Bits}}), {0xAB, 0xCD}, k12Bits, {0xDA, 0x0C}, 0xCDA,
         0xDA0C, -806},
        {"1 bit at bit 10", Concat({Repeat(3000, 10), {1500}}), {0x00, 0x04}, 1500, {0x01}, 1, 0, -1},
        {"zero size on a byte boundary", {3001, 1508}, {0xAA, 0xBB}, 1508, {}, 0, 0, 0},
        {"zero size off a byte boundary", Concat({Repeat(3000, 3), {1508}}), {0xAA}, 1508, {0x00}, 0, 0, 0},
        {"80 bits: the first 8 bytes", {3004}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3004,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x0807060504030201, 0x0708050603040102, std::nullopt},
        {"5 bits between neighbours", {1500, k5Bits, 1501}, {0xFF}, k5Bits, {0x1F}, 0x1F, 0, -1},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        zvkTDescriptionTable table;
        LoadStruct(table, row.types, row.data);
        // The Get forms take this entry position. The Find forms take the type, sub id, a swap
        // flag and which occurrence of the pair to use.
        const int64_t index = table.FindTypeIndex(row.type, 0, 0);
        ASSERT_NE(index, -1);

        Bytes bits;
        table.GetElementBits(bits, index);
        EXPECT_EQ(bits, row.bits);
        EXPECT_EQ(table.GetTypeAsLong64(index), row.value);
        EXPECT_EQ(table.FindTypeAsLong64(row.type, 0, 0, 0), row.value);
        EXPECT_EQ(table.FindTypeAsLong64(row.type, 0, 1, 0), row.swapped);
        // The double forms return the same integers converted to double.
        EXPECT_EQ(table.FindTypeAsDouble(row.type, 0, 0, 0), static_cast<double>(row.value));
        if (row.signedValue)
        {
            EXPECT_EQ(table.GetTypeAsSignedLong64(index), *row.signedValue);
            EXPECT_EQ(table.FindTypeAsSignedLong64(row.type, 0, 0, 0), *row.signedValue);
            EXPECT_EQ(table.FindTypeAsSignedDouble(row.type, 0, 0, 0), static_cast<double>(*row.signedValue));
            // The short and long forms return the signed value cut to 16 and 32 bits.
            EXPECT_EQ(table.GetTypeAsShort(index), static_cast<int16_t>(*row.signedValue));
            EXPECT_EQ(table.FindTypeAsLong(row.type, 0, 0, 0), static_cast<int32_t>(*row.signedValue));
        }
        else
        {
            // Signed reads of an element over 8 bytes throw kSignedTooWideMessage, whether swapped
            // or not. The 80-bit row still gives all ten bytes as bits and its first eight as the
            // unsigned number.
            EXPECT_EQ(MessageOf([&] { table.GetTypeAsSignedLong64(index); }), kSignedTooWideMessage);
            EXPECT_EQ(MessageOf([&] { table.GetTypeAsSignedLong64Swapped(index); }), kSignedTooWideMessage);
        }
    }
}

TEST_P(ElementBits, NarrowAndSwappedSignedForms)
{
    zvkTDescriptionTable table;
    // Type 4 takes bytes 0 and 1, and type 7 bytes 2 to 5. Swapping the pairs of 80 FF FF 7F gives
    // FF 80 7F FF, read as 0xFF7F80FF. Swapped type 4 reads FF FE, which is -257 signed.
    LoadStruct(table, {4, 7}, {0xFE, 0xFF, 0x80, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(table.FindTypeAsSignedLong64(4, 0, 1, 0), -257); // FF FE
    EXPECT_EQ(table.FindTypeAsShort(4, 0, 0, 0), -2);
    EXPECT_EQ(table.FindTypeAsUShort(4, 0, 0, 0), 0xFFFE);
    EXPECT_EQ(table.FindTypeAsUShort(4, 0, 1, 0), 0xFEFF);
    EXPECT_EQ(table.FindTypeAsULong(7, 0, 0, 0), 0x7FFFFF80u);
    EXPECT_EQ(table.FindTypeAsULong(7, 0, 1, 0), 0xFF7F80FFu);
    EXPECT_EQ(table.FindTypeAsLong(7, 0, 1, 0), static_cast<int32_t>(0xFF7F80FFu));
    // The char and byte forms read the element's low byte, 0xFE here, as signed -2.
    EXPECT_EQ(table.FindTypeAsChar(4, 0, 0), -2);
    EXPECT_EQ(table.FindTypeAsByte(4, 0, 0), -2);
    // These forms take the type alone: the unsigned one gives 65534 and the signed one -2.
    EXPECT_EQ(table.FindTypeIdAsDouble(4), 65534.0);
    EXPECT_EQ(table.FindTypeIdAsSignedDouble(4), -2.0);
    const int64_t index = table.FindTypeIndex(7, 0, 0);
    EXPECT_EQ(table.GetTypeAsLong64Swapped(index), 0xFF7F80FFu);
    // For the 32-bit element, the char form takes its lowest byte, 0x80.
    EXPECT_EQ(table.GetTypeAsChar(index), static_cast<int8_t>(0x80));
    EXPECT_EQ(table.GetTypeAsLong(index), 0x7FFFFF80);
}

TEST_P(ElementBits, TextsAndByteArrays)
{
    zvkTDescriptionTable table;
    // 'A', a zero byte and the single-byte Cyrillic А: three characters.
    LoadStruct(table, {k24Bits}, {0x41, 0x00, 0xC0});
    const std::string text = table.FindTypeAsString(k24Bits, 0, 0);
    // The text keeps the zero byte, and 0xC0 is written as the two UTF-8 bytes D0 90, so three
    // characters give four bytes.
    EXPECT_EQ(text, std::string("A\0\xD0\x90", 4));

    size_t length = 0;
    // FindTypeAsBinaryArray returns an owning array and writes its length into its first argument.
    const auto array = table.FindTypeAsBinaryArray(length, k24Bits, 0, 0);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(Bytes(array.get(), array.get() + length), (Bytes{0x41, 0x00, 0xC0}));

    Bytes out = {0x99};
    table.FindTypeAsBinary(out, k24Bits, 0, 0);
    EXPECT_EQ(out, (Bytes{0x99, 0x41, 0x00, 0xC0})) << "bytes are appended";
}

TEST_P(ElementBits, EmptyDataReadsNothing)
{
    zvkTDescriptionTable table;
    LoadStruct(table, {4, k24Bits}, {});
    // With no data bytes at all, the reads give 0 and empty results instead of failing the way a
    // read past nonempty data does.
    EXPECT_EQ(table.FindTypeAsLong64(4, 0, 0, 0), 0u);
    EXPECT_EQ(table.FindTypeAsSignedLong64(4, 0, 1, 0), 0);
    EXPECT_EQ(table.FindTypeAsString(k24Bits, 0, 0), "");
    Bytes out;
    table.FindTypeAsBinary(out, 4, 0, 0);
    EXPECT_TRUE(out.empty());
}

TEST_P(ElementBits, FailureMessages)
{
    zvkTDescriptionTable table;
    // Type 242 stands twice; the 16-bit element 5 runs 8 bits past 4 bytes of data.
    LoadStruct(table, {242, 3001, 242, 5}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // SetData replaces the 11 bytes with 10. With 242 taking 32 bits and 3001 taking 8, element 5
    // covers bits 72 to 87 of the 80 there are.
    table.SetData(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

    // Occurrence 1 finds the second entry but reads the bits of the first.
    EXPECT_EQ(table.FindTypeAsULong(242, 0, 0, 1), 0x04030201u);
    EXPECT_EQ(table.FindTypeAsULong(242, 0, 0, 0), 0x04030201u);

    struct Row
    {
        const char *what;
        std::function<void()> action;
        std::string message;
    };
    // The integer and double forms share one not-found text, while strings, binaries and the char
    // and byte forms have their own.
    const std::string notLong64 = kNotFoundLong64Message;
    // The failures are: occurrence 2 of the pair that stands twice, the absent type 99, the right
    // type with a wrong sub id, element 5 past the data, and an entry index past the description.
    // The three writes throw the plain text kind with the out-of-data text, even for an absent
    // type. They do so too for a 24-bit source read from source bit 4 into a 32-bit element.
    const std::vector<Row> rows = {
        {"unsigned", [&] { table.FindTypeAsLong64(242, 0, 0, 2); }, notLong64},
        {"signed", [&] { table.FindTypeAsSignedLong64(99, 0, 0, 0); }, notLong64},
        {"short", [&] { table.FindTypeAsShort(99, 0, 1, 0); }, notLong64},
        {"ushort", [&] { table.FindTypeAsUShort(99, 0, 1, 0); }, notLong64},
        {"long", [&] { table.FindTypeAsLong(99, 0, 1, 0); }, notLong64},
        {"ulong", [&] { table.FindTypeAsULong(99, 0, 1, 0); }, notLong64},
        {"double", [&] { table.FindTypeAsDouble(99, 0, 0, 0); }, notLong64},
        {"signed double", [&] { table.FindTypeIdAsSignedDouble(99); }, notLong64},
        {"sub id is part of the pair", [&] { table.FindTypeAsLong64(242, 1, 0, 0); }, notLong64},
        {"string", [&] { table.FindTypeAsString(99, 0, 0); }, kNotFoundStringMessage},
        {"binary",
         [&] {
             Bytes out;
             table.FindTypeAsBinary(out, 99, 0, 0);
         },
         kNotFoundBinaryMessage},
        {"char", [&] { table.FindTypeAsChar(99, 0, 0); }, kNotFoundCharMessage},
        {"byte", [&] { table.FindTypeAsByte(99, 0, 0); }, kNotFoundCharMessage},
        {"element runs past the data", [&] { table.FindTypeAsUShort(5, 0, 0, 0); }, kElementOutsideDataMessage},
        {"entry index outside the description",
         [&] {
             Bytes out;
             table.GetElementBits(out, 100);
         },
         kElementOutsideDataMessage},
        {"write runs past the data",
         [&] { table.PutElementBits(Bytes{1, 2}, 0, 5, 0, 0); },
         std::string("plain: ") + kElementOutsideDataMessage},
        {"write of a type the struct lacks",
         [&] { table.PutElementBits(Bytes{1, 2}, 0, 99, 0, 0); },
         std::string("plain: ") + kElementOutsideDataMessage},
        {"write from a source too short",
         [&] { table.PutElementBits(Bytes{1, 2, 3}, 4, 242, 0, 0); },
         std::string("plain: ") + kElementOutsideDataMessage},
    };
    // The data is kept so the check can show that the refused writes leave every byte as it was.
    const Bytes before = table.DataBytes();
    for (const Row &row : rows)
        EXPECT_EQ(MessageOf(row.action), row.message) << row.what;
    EXPECT_EQ(table.DataBytes(), before) << "failed writes change nothing";

    // The exact texts, blanks included.
    EXPECT_EQ(std::string(kElementOutsideDataMessage),
              "Ошибка  индех превышает размер структуры  (FindTypeAsBinary)");
    EXPECT_EQ(std::string(kSignedTooWideMessage),
              "Signed number не может быть больше 8 байтов GetTypeAsSignedLong64");
}

TEST_P(ElementBits, ElementStartingBeyondTheDataFails)
{
    zvkTDescriptionTable table;
    // Element 4 begins after 3008, beyond the two data bytes, so the read fails.
    LoadStruct(table, {3008, 4}, {1, 2});
    EXPECT_EQ(MessageOf([&] { table.FindTypeAsUShort(4, 0, 0, 0); }), kElementOutsideDataMessage);
    // An element that ends exactly at the end of the data is inside it.
    LoadStruct(table, {3001, 4}, {1, 2, 3});
    // 3001 fills 8 bits, so element 4 covers bytes 1 and 2 and ends exactly at the end of the
    // data.
    EXPECT_EQ(table.FindTypeAsUShort(4, 0, 0, 0), 0x0302);
}

TEST_P(PutElementBits, Cases)
{
    struct Row
    {
        const char *what;
        std::vector<int32_t> types;
        Bytes data;
        Bytes source;
        uint64_t sourceOffset;
        int32_t type;
        uint64_t count;
        Bytes after;
    };
    // PutElementBits takes the source, a bit offset into it, the type, the sub id and a count,
    // where 0 means the element's size and a larger count is cut to that size. Element bits beyond
    // the count are cleared, while neighbours keep theirs. In the 3-into-5 row the element holds
    // bits 2 to 6: writing 101, clearing two bits and keeping bits 0, 1 and 7 of 0xFF gives 0x97.
    // Source offset 4 into 40 23 01 gives 0x1234.
    const Row rows[] = {
        {"whole element", {3002, 4}, {0xAA, 0xAA, 0xAA, 0xAA}, {0x34, 0x12}, 0, 4, 0, {0xAA, 0xAA, 0x34, 0x12}},
        {"8 of 16 bits, the rest cleared", {3002, 4}, {0xAA, 0xAA, 0xAA, 0xAA}, {0x34, 0x12}, 0, 4, 8,
         {0xAA, 0xAA, 0x34, 0x00}},
        {"count above the size is the size", {3002, 4}, {0, 0, 0, 0}, {0x34, 0x12, 0x56}, 0, 4, 24,
         {0, 0, 0x34, 0x12}},
        {"from a later source byte", {4}, {0, 0}, {0x00, 0x78, 0x56}, 8, 4, 0, {0x78, 0x56}},
        {"3 bits into 5, neighbours kept", {1500, 1501, k5Bits, 1502}, {0xFF, 0xFF}, {0x05}, 0, k5Bits, 3,
         {0x97, 0xFF}},
        {"unaligned source", {4}, {0, 0}, {0x40, 0x23, 0x01}, 4, 4, 0, {0x34, 0x12}},
        {"1 bit set among zeros", Concat({Repeat(3000, 10), {1500}}), {0, 0}, {0x01}, 0, 1500, 0, {0x00, 0x04}},
        {"1 bit cleared among ones", Concat({Repeat(3000, 10), {1500}}), {0xFF, 0xFF}, {0x00}, 0, 1500, 0,
         {0xFF, 0xFB}},
        {"zero-size element writes nothing", {3001, 1508}, {0x5A}, {0xFF}, 0, 1508, 0, {0x5A}},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        zvkTDescriptionTable table;
        LoadStruct(table, row.types, row.data);
        table.PutElementBits(row.source, row.sourceOffset, row.type, 0, row.count);
        EXPECT_EQ(table.DataBytes(), row.after);
    }
}

// Whatever the offset, a value put into an element reads back the same, and
// not one bit around it changes.
TEST_P(PutElementBits, RoundTripAtAlignedAndUnalignedOffsets)
{
    // The value for each size is the low bits of this 64-bit pattern.
    const uint64_t pattern = 0xF0E1D2C3B4A59687u;
    for (uint64_t size : {1u, 5u, 8u, 12u, 16u, 24u, 32u, 40u, 64u})
    {
        for (int offset : {0, 3, 8, 13, 16})
        {
            for (uint64_t sourceOffset : {0u, 5u, 8u})
            {
                SCOPED_TRACE("size " + std::to_string(size) + " offset " + std::to_string(offset) + " source " +
                             std::to_string(sourceOffset));
                // Each size gets its own test-only type, 9100 + size, sized by the record passed
                // to LoadTable. The 3000 entries put it at the chosen bit, and the 8-bit 5000
                // after it is a neighbour that must not change.
                const int32_t type = 9100 + static_cast<int32_t>(size);
                zvkTDescriptionTable table;
                LoadTable(table,
                          Describe({{STRUCT_MARKER_DATA, 3, Concat({Repeat(3000, offset), {type, 5000}})}}),
                          {{type, 0, size}});
                ASSERT_TRUE(table.SelectStruct(3, STRUCT_MARKER_DATA, 0));
                // The buffer has enough bytes for the offset, the element and the 8-bit neighbour,
                // rounded up: offset 13 and size 12 give (13 + 12 + 8 + 7) / 8 = 5.
                const size_t dataBytes = (static_cast<size_t>(offset) + size + 8 + 7) / 8;
                Bytes data(dataBytes);
                // The fill mixes set and clear bits, so any bit changed outside the element shows.
                for (size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
                table.SetData(data);

                // Shifting a 64-bit value by 64 is undefined in C++, so the full mask is written
                // out for size 64.
                const uint64_t mask = size == 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
                const uint64_t value = pattern & mask;
                // Ten bytes cover the largest case: 8 offset bits plus 64 value bits make 72 bits.
                Bytes source(10, 0);
                for (uint64_t k = 0; k < size; ++k)
                    if ((value >> k) & 1)
                        source[(sourceOffset + k) / 8] |= static_cast<uint8_t>(1u << ((sourceOffset + k) % 8));
                table.PutElementBits(source, sourceOffset, type, 0, 0);

                EXPECT_EQ(table.FindTypeAsLong64(type, 0, 0, 0), value);
                // The expected signed value has every bit above the size set when the element's
                // top bit is 1.
                const int64_t expectedSigned =
                    size < 64 && ((value >> (size - 1)) & 1) ? static_cast<int64_t>(value | ~mask)
                                                            : static_cast<int64_t>(value);
                EXPECT_EQ(table.FindTypeAsSignedLong64(type, 0, 0, 0), expectedSigned);
                // Every bit outside the element, the neighbour's included, must match the data set
                // before the write.
                for (uint64_t bit = 0; bit < data.size() * 8; ++bit)
                {
                    if (bit >= static_cast<uint64_t>(offset) && bit < offset + size)
                        continue;
                    const bool was = (data[bit / 8] >> (bit % 8)) & 1;
                    const bool now = (table.DataBytes()[bit / 8] >> (bit % 8)) & 1;
                    ASSERT_EQ(was, now) << "bit " << bit;
                }
            }
        }
    }
}

// The order in which a Modbus reply is cut into the table: the whole record
// is allocated under the marker, each piece is located in its struct and
// written under the marker, and values are read under the marker at the end.
TEST_P(PutElementBits, ReplyCycleUnderTheMarker)
{
    zvkTDescriptionTable table;
    LoadTable(table, Rv7702HeadDescription());
    // Selecting the marker with true gives a fresh record, which the loop shows reads 0 for each
    // listed type.
    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    for (int32_t type : {1500, 1603, 4, 5, 1, 242, 243})
        EXPECT_EQ(table.FindTypeAsLong64(type, 0, 1, 0), 0u) << "a fresh record reads 0: " << type;

    // Registers 512 and 513 of the input block as they arrive: high byte first.
    const Bytes reply = {0x12, 0x34, 0x56, 0x78};
    ASSERT_TRUE(table.SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0));
    // FindTypeFromBitOffset is given a cursor 3 bits before the block's first element at 8192 and
    // a bound of 8192 + 32. Each found element's size then advances both the cursor and the
    // position in the reply.
    uint64_t cursor = 8192 - 3;
    uint64_t position = 0;
    for (int32_t expected : {4, 5})
    {
        const TDescriptionPair pair = table.FindTypeFromBitOffset(cursor, 8192 + 32);
        ASSERT_EQ(pair.TypeId, expected);
        // The write is made under the marker, addressing the whole record, and RestoreCursor
        // returns to the struct for the next search.
        table.ResetToMarker();
        table.PutElementBits(reply, position, pair.TypeId, pair.SubId, 0);
        table.RestoreCursor();
        const uint64_t size = table.GetTypeSizeInBits(pair.TypeId, pair.SubId);
        cursor += size;
        position += size;
    }
    table.ResetToMarker();
    // Reads with the swap flag give back the reply as it arrived, so 12 34 reads as 0x1234. Type 6
    // was never written and stays 0.
    EXPECT_EQ(table.FindTypeAsUShort(4, 0, 1, 0), 0x1234);
    EXPECT_EQ(table.FindTypeAsUShort(5, 0, 1, 0), 0x5678);
    EXPECT_EQ(table.FindTypeAsUShort(6, 0, 1, 0), 0);
    // FastUA starts at record bit 12 + 8192, half-way into byte 1025: its
    // low nibble goes to the high half, the filler bits below stay 0.
    EXPECT_EQ(table.DataBytes()[1025], 0x20);
    EXPECT_EQ(table.DataBytes()[1024], 0x00);
}

// A layout that names a pair twice in a struct (the RV7702-AM block holds
// 242 twice): a reply cut by offset writes each entry at its own place, and
// a read by type gives the first.
TEST_P(PutElementBits, EntryOfARepeatedPairIsWrittenAtItsOwnPlace)
{
    zvkTDescriptionTable table;
    LoadTable(table, Rv7702HeadDescription());
    ASSERT_TRUE(table.SelectMarker(STRUCT_MARKER_DATA, true));
    ASSERT_TRUE(table.SelectStruct(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0));
    // In the struct the first 242 starts at bit 8288, the second at 8320.
    uint64_t firstOffset = 8288 - 5;
    // FindEntryFromBitOffset moves the offset onto the start of the entry it finds and returns
    // that entry's index, so firstOffset goes from 8288 - 5 to 8288.
    const int64_t first = table.FindEntryFromBitOffset(firstOffset, 8288 + 32);
    uint64_t secondOffset = 8320;
    const int64_t second = table.FindEntryFromBitOffset(secondOffset, 8320 + 32);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    EXPECT_EQ(firstOffset, 8288u);
    EXPECT_EQ(secondOffset, 8320u);
    EXPECT_EQ(table.Entries()[static_cast<size_t>(first)], (TDescriptionPair{242, 0}));
    EXPECT_EQ(table.Entries()[static_cast<size_t>(second)], (TDescriptionPair{242, 0}));
    EXPECT_EQ(second, first + 1);

    table.ResetToMarker();
    // PutEntryBits addresses an entry by its index rather than by type, so each 242 gets its own
    // bytes, while a read by type gives the first.
    table.PutEntryBits(Bytes{0x11, 0x22, 0x33, 0x44}, 0, first, 0);
    table.PutEntryBits(Bytes{0x55, 0x66, 0x77, 0x88}, 0, second, 0);
    EXPECT_EQ(table.FindTypeAsULong(242, 0, 0, 0), 0x44332211u);
    EXPECT_EQ(table.FindTypeAsULong(243, 0, 0, 0), 0u) << "the neighbour keeps its bits";
    // Under the marker the second place starts at record bit 12 + 8320.
    uint64_t secondBits = 0;
    // Bits are gathered one at a time, low bit first, because the place starts 4 bits into a byte:
    // (12 + 8320) % 8 = 4.
    for (uint64_t k = 0; k < 32; ++k)
    {
        const uint64_t bit = 12 + 8320 + k;
        secondBits |= static_cast<uint64_t>((table.DataBytes()[bit / 8] >> (bit % 8)) & 1u) << k;
    }
    EXPECT_EQ(secondBits, 0x88776655u);

    const std::string refused = std::string("plain: ") + kElementOutsideDataMessage;
    const Bytes source{1, 2, 3, 4};
    // Entries 14 and 15 are the marker and number of the input block, 2 a
    // coil and 32 a field of the journal record.
    for (int64_t entry : {int64_t{-1}, int64_t{14}, int64_t{15}, int64_t{32}, int64_t{1000}})
        EXPECT_EQ(MessageOf([&] { table.PutEntryBits(source, 0, entry, 0); }), refused) << "entry " << entry;
    table.RestoreCursor();
    EXPECT_EQ(MessageOf([&] { table.PutEntryBits(source, 0, 2, 0); }), refused)
        << "a coil is outside the selected input block";
}

// Each suite runs once with the parameter false and once with it true, and IndexOrWalkName names
// the two runs.
INSTANTIATE_TEST_SUITE_P(IndexAndWalk, ElementBits, ::testing::Bool(), IndexOrWalkName);

INSTANTIATE_TEST_SUITE_P(IndexAndWalk, PutElementBits, ::testing::Bool(), IndexOrWalkName);
