// Random descriptions, cursors, buffers and bit moves against the description
// table. Besides memory and undefined-behaviour faults it checks what a reply
// separation relies on: a write changes only its element's bits, a read gives
// back what was written, and failures come only as the table's own exceptions.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "description/description_table.h"
#include "common/plain_text_exception.h"

namespace
{

// Types with the sizes the shared records give them (0 for 1508, which has
// none), and test types whose sizes the input chooses.
constexpr int32_t kTypes[] = {4, 7, 92, 118, 1500, 1501, 1508, 3000, 3001, 3002, 3004, 5000, 9000, 9001, 9002};

int32_t PickEntry(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange(0, 9))
    {
    case 0:
        return STRUCT_MARKER_DATA;
    case 1:
        return STRUCT_MARKER_JOURNAL;
    case 2:
        return input.ConsumeIntegralInRange(-4, 9); // struct numbers, markers and odd values
    default:
        return input.PickValueInArray(kTypes);
    }
}

bool Bit(const std::vector<uint8_t> &bytes, uint64_t bit)
{
    return (bytes[bit / 8] >> (bit % 8)) & 1u;
}

// A broken invariant is a finding: say where, and crash so the input is kept.
void FailAt(int line)
{
    std::fprintf(stderr, "invariant broken at line %d\n", line);
    std::abort();
}

void CheckedPut(zvkTDescriptionTable &table, FuzzedDataProvider &input)
{
    const std::vector<uint8_t> source = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 24));
    const uint64_t sourceOffset = input.ConsumeIntegralInRange<uint64_t>(0, 200);
    const int32_t type = input.PickValueInArray(kTypes);
    const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, 90);

    const std::vector<uint8_t> before = table.DataBytes();
    const uint64_t offset = table.GetTypeBitOffset(type, 0, 0);
    const uint64_t size = table.GetTypeSizeInBits(type, 0);
    try
    {
        table.PutElementBits(source, sourceOffset, type, 0, count);
    }
    catch (const PlainTextException &)
    {
        if (table.DataBytes() != before)
            FailAt(__LINE__); // a refused write must leave the data alone
        return;
    }
    const std::vector<uint8_t> &after = table.DataBytes();
    if (after.size() != before.size() || offset == kNoBitOffset || offset + size > after.size() * 8)
        FailAt(__LINE__);
    const uint64_t written = count == 0 || count > size ? size : count;
    for (uint64_t bit = 0; bit < after.size() * 8; ++bit)
    {
        if (bit < offset || bit >= offset + size)
        {
            if (Bit(after, bit) != Bit(before, bit))
                FailAt(__LINE__); // a neighbour changed
        }
        else
        {
            const uint64_t k = bit - offset;
            const bool expected = k < written && Bit(source, sourceOffset + k);
            if (Bit(after, bit) != expected)
                FailAt(__LINE__);
        }
    }

    // Reading the element back gives the bits just written.
    const int64_t index = table.FindTypeIndex(type, 0, 0);
    std::vector<uint8_t> read;
    table.GetElementBits(read, index);
    // One byte per started group of 8 bits; a zero-size element off a byte
    // boundary still gives one zero byte.
    const uint64_t expectedBytes = size == 0 ? (offset % 8 == 0 ? 0 : 1) : (size + 7) / 8;
    if (read.size() != expectedBytes)
        FailAt(__LINE__);
    for (uint64_t k = 0; k < read.size() * 8; ++k)
        if (Bit(read, k) != (k < written && Bit(source, sourceOffset + k)))
            FailAt(__LINE__);
}

void RandomRead(const zvkTDescriptionTable &table, FuzzedDataProvider &input)
{
    const int32_t type = input.PickValueInArray(kTypes);
    const int byteOrder = input.ConsumeIntegralInRange(0, 1);
    const int64_t occurrence = input.ConsumeIntegralInRange<int64_t>(0, 2);
    std::vector<uint8_t> out;
    switch (input.ConsumeIntegralInRange(0, 5))
    {
    case 0:
        table.GetElementBits(out, input.ConsumeIntegralInRange<int64_t>(-2, 70));
        break;
    case 1:
        table.FindTypeAsLong64(type, 0, byteOrder, occurrence);
        break;
    case 2:
        table.FindTypeAsSignedLong64(type, 0, byteOrder, occurrence);
        break;
    case 3:
        table.FindTypeAsString(type, 0, occurrence);
        break;
    case 4:
        table.FindTypeAsBinary(out, type, 0, occurrence);
        break;
    default:
    {
        uint64_t offset = input.ConsumeIntegralInRange<uint64_t>(0, 300);
        table.FindTypeFromBitOffset(offset, input.ConsumeIntegralInRange<uint64_t>(0, 400));
        table.NoTypeStartsBetween(offset, input.ConsumeIntegralInRange<uint64_t>(0, 400));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    zvkTDescriptionTable table;
    table.AddMarker(STRUCT_MARKER_DATA, 0);
    if (input.ConsumeBool())
        table.AddMarker(STRUCT_MARKER_JOURNAL, 0);

    std::vector<TDescriptionPair> description;
    const int entries = input.ConsumeIntegralInRange(0, 48);
    for (int i = 0; i < entries; ++i)
        description.push_back(TDescriptionPair{PickEntry(input), 0});
    table.AppendDescription(description);
    table.AddTypeSizes(GlobalTypeDesciptionSizes);
    for (int32_t id = 9000; id <= 9002; ++id)
        table.AddTypeSizes(std::vector<TTypeDesciptionSize>{
            TTypeDesciptionSize(id, 0, input.ConsumeIntegralInRange<uint64_t>(0, 70))});

    if (input.ConsumeBool())
        table.SelectMarker(input.ConsumeBool() ? STRUCT_MARKER_DATA : STRUCT_MARKER_JOURNAL, input.ConsumeBool());
    else
        table.SelectStruct(input.ConsumeIntegralInRange(-3, 9), STRUCT_MARKER_DATA,
                           input.ConsumeIntegralInRange<int64_t>(0, 2));
    if (input.ConsumeBool())
        table.SetData(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 40)));

    while (input.remaining_bytes() > 0)
    {
        try
        {
            switch (input.ConsumeIntegralInRange(0, 3))
            {
            case 0:
                CheckedPut(table, input);
                break;
            case 1:
                table.ResetToMarker();
                break;
            case 2:
                table.RestoreCursor();
                break;
            default:
                RandomRead(table, input);
                break;
            }
        }
        catch (const std::exception &)
        {
            // The table's own failures: type not found, element outside the
            // data, signed value wider than 64 bits.
        }
    }
    return 0;
}
