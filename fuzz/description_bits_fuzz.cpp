// Random descriptions, cursors, buffers and bit moves against the description
// table. Besides memory and undefined-behaviour faults it checks what a reply
// separation relies on: a write changes only its element's bits, a read gives
// back what was written, and failures come only as the table's own exceptions.
// A twin table that walks the description instead of using the lookup index
// (as every table bound to a catalogue core does) gets the same calls and
// must give the same answers. Sizes range from a few bits to sizes whose sum
// passes 64 bits, where the index stands aside.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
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

void CheckedPut(zvkTDescriptionTable &table, const std::vector<uint8_t> &source, uint64_t sourceOffset, int32_t type,
                uint64_t count)
{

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

// One read, chosen by the input, on both tables; its answer (or the text of
// its failure) must be the same on both.
void RandomRead(const zvkTDescriptionTable &table, const zvkTDescriptionTable &twin, FuzzedDataProvider &input)
{
    const int32_t type = input.PickValueInArray(kTypes);
    const int byteOrder = input.ConsumeIntegralInRange(0, 1);
    const int64_t occurrence = input.ConsumeIntegralInRange<int64_t>(0, 2);
    const int kind = input.ConsumeIntegralInRange(0, 7);
    const int64_t entry = input.ConsumeIntegralInRange<int64_t>(-2, 70);
    const uint64_t start = input.ConsumeIntegralInRange<uint64_t>(0, 300);
    const uint64_t end = input.ConsumeIntegralInRange<uint64_t>(0, 400);
    auto answer = [&](const zvkTDescriptionTable &t) -> std::string {
        std::vector<uint8_t> out;
        try
        {
            switch (kind)
            {
            case 0:
                t.GetElementBits(out, entry);
                return std::string(out.begin(), out.end());
            case 1:
                return std::to_string(t.FindTypeAsLong64(type, 0, byteOrder, occurrence));
            case 2:
                return std::to_string(t.FindTypeAsSignedLong64(type, 0, byteOrder, occurrence));
            case 3:
                return t.FindTypeAsString(type, 0, occurrence);
            case 4:
                t.FindTypeAsBinary(out, type, 0, occurrence);
                return std::string(out.begin(), out.end());
            case 5:
            {
                std::int32_t structEntry = 0;
                const std::int32_t number = t.FindStructOfType(type, 0, t.CurrentMarker(), structEntry, occurrence);
                return std::to_string(number) + ' ' + std::to_string(structEntry) + ' ' +
                       std::to_string(t.GetTypeCountInMarker(type, 0, t.CurrentMarker())) + ' ' +
                       std::to_string(t.GetTypeBitOffset(type, 0, occurrence)) + ' ' +
                       std::to_string(t.FindTypeIndex(type, 0, occurrence));
            }
            case 6:
                return std::to_string(t.GetMarkerSizeInBits(STRUCT_MARKER_DATA)) + ' ' +
                       std::to_string(t.GetMarkerSizeInBits(STRUCT_MARKER_JOURNAL)) + ' ' +
                       std::to_string(t.GetBitsFromEntry(entry)) + ' ' + std::to_string(t.GetStructEntryCount(entry)) +
                       ' ' + std::to_string(t.GetCurrentStructEntryCount());
            default:
            {
                uint64_t offset = start;
                const TDescriptionPair found = t.FindTypeFromBitOffset(offset, end);
                return std::to_string(found.TypeId) + ' ' + std::to_string(offset) + ' ' +
                       std::to_string(t.FindTypeAtBitOffset(start).TypeId) + ' ' +
                       std::to_string(t.NoTypeStartsBetween(start, end));
            }
            }
        }
        catch (const std::exception &error)
        {
            return std::string("failed: ") + error.what();
        }
    };
    if (answer(table) != answer(twin))
        FailAt(__LINE__);
}

// The size of a test type: a few bits, a few thousand, or so many that the
// sizes of a description add up past 64 bits.
uint64_t PickSize(FuzzedDataProvider &input, bool &huge)
{
    switch (input.ConsumeIntegralInRange(0, 2))
    {
    case 0:
        return input.ConsumeIntegralInRange<uint64_t>(0, 70);
    case 1:
        return input.ConsumeIntegralInRange<uint64_t>(0, 5000);
    default:
        huge = true;
        return input.ConsumeIntegralInRange<uint64_t>(uint64_t{1} << 40, ~uint64_t{0});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    zvkTDescriptionTable table;
    zvkTDescriptionTable twin;
    twin.ForceWalk(true);
    const bool journal = input.ConsumeBool();

    std::vector<TDescriptionPair> description;
    const int entries = input.ConsumeIntegralInRange(0, 48);
    for (int i = 0; i < entries; ++i)
        description.push_back(TDescriptionPair{PickEntry(input), 0});
    bool huge = false;
    std::vector<TTypeDesciptionSize> testSizes;
    for (int32_t id = 9000; id <= 9002; ++id)
        testSizes.emplace_back(id, 0, PickSize(input, huge));
    for (zvkTDescriptionTable *t : {&table, &twin})
    {
        t->AddMarker(STRUCT_MARKER_DATA, 0);
        if (journal)
            t->AddMarker(STRUCT_MARKER_JOURNAL, 0);
        t->AppendDescription(description);
        t->AddTypeSizes(GlobalTypeDesciptionSizes);
        t->AddTypeSizes(testSizes);
    }

    // A record of wrapped size would allocate whatever the wrap leaves.
    const bool byMarker = input.ConsumeBool();
    const int32_t marker = input.ConsumeBool() ? STRUCT_MARKER_DATA : STRUCT_MARKER_JOURNAL;
    const bool allocate = input.ConsumeBool() && !huge;
    const int32_t structNumber = input.ConsumeIntegralInRange(-3, 9);
    const int64_t structOccurrence = input.ConsumeIntegralInRange<int64_t>(0, 2);
    const bool setData = input.ConsumeBool();
    const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 40));
    for (zvkTDescriptionTable *t : {&table, &twin})
    {
        if (byMarker)
            t->SelectMarker(marker, allocate);
        else
            t->SelectStruct(structNumber, STRUCT_MARKER_DATA, structOccurrence);
        if (setData)
            t->SetData(bytes);
    }

    while (input.remaining_bytes() > 0)
    {
        try
        {
            switch (input.ConsumeIntegralInRange(0, 3))
            {
            case 0:
            {
                // The same write on both; the twin must end with the same bytes.
                const std::vector<uint8_t> source = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 24));
                const uint64_t sourceOffset = input.ConsumeIntegralInRange<uint64_t>(0, 200);
                const int32_t type = input.PickValueInArray(kTypes);
                const uint64_t count = input.ConsumeIntegralInRange<uint64_t>(0, 90);
                try
                {
                    twin.PutElementBits(source, sourceOffset, type, 0, count);
                }
                catch (const PlainTextException &)
                {
                }
                CheckedPut(table, source, sourceOffset, type, count);
                if (table.DataBytes() != twin.DataBytes())
                    FailAt(__LINE__);
                break;
            }
            case 1:
                table.ResetToMarker();
                twin.ResetToMarker();
                break;
            case 2:
                table.RestoreCursor();
                twin.RestoreCursor();
                break;
            default:
                RandomRead(table, twin, input);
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
