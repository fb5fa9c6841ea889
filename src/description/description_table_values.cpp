// Typed extraction and insertion of element bits in the description table.

#include "description/description_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "common/byte_routines.h"
#include "common/plain_text_exception.h"
#include "platform/text_codec.h"

namespace
{

// Byte i lands at bits 8*i, so {0x34, 0x12} gives 0x1234; only the first 8 bytes are used, so a
// wider element keeps just its low 64 bits.
std::uint64_t LittleEndianValue(const std::vector<std::uint8_t> &bytes)
{
    std::uint64_t value = 0;
    const std::size_t n = std::min<std::size_t>(bytes.size(), 8);
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

std::uint64_t SwappedValue(const std::vector<std::uint8_t> &bytes)
{
    // The byte count is capped at 8, the same as in LittleEndianValue.
    return SwapBytePairsToUInt64(bytes, std::min<std::size_t>(bytes.size(), 8));
}

// A zero-size element has no sign bit: it reads as 0.
std::int64_t SignExtendElement(std::uint64_t value, std::uint64_t sizeInBits)
{
    if (sizeInBits == 0)
        return 0;
    // The callers here reject widths over 64 before this point, so the narrowing cast to unsigned
    // loses nothing.
    return SignExtend64(value, static_cast<unsigned>(sizeInBits));
}

bool BitAt(std::span<const std::uint8_t> bytes, std::uint64_t bit)
{
    // Bit numbering starts at the least significant bit of byte 0, so bit 10 is bit 2 of byte 1.
    // There is no bounds check, so callers must first confirm the bit lies inside bytes.
    return ((bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1u) != 0;
}

void SetBitAt(std::vector<std::uint8_t> &bytes, std::uint64_t bit, bool value)
{
    std::uint8_t &byte = bytes[static_cast<std::size_t>(bit / 8)];
    // Only the addressed bit changes. Neighbouring bits in the same byte keep their values, so an
    // unaligned write does not disturb adjacent elements.
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    byte = value ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

} // namespace

// Every bit of the element must lie inside Data: a description whose layout
// runs past the buffer (a short reply, a buffer sized for another struct)
// must fail instead of reading or writing beyond it.
bool zvkTDescriptionTable::FitsInData(std::uint64_t bitOffset, std::uint64_t sizeInBits) const
{
    const std::uint64_t dataBits = static_cast<std::uint64_t>(Data.size()) * 8;
    // The kNoBitOffset sentinel and any offset past the end are rejected first.
    if (bitOffset == kNoBitOffset || bitOffset > dataBits)
        return false;
    // The size is compared with the bits remaining rather than computing offset plus size, so a
    // huge size cannot wrap around. With 4 bytes (32 bits) and offset 24, a size of 8 fits but 9
    // does not.
    return sizeInBits <= dataBits - bitOffset;
}

bool zvkTDescriptionTable::LocateElement(TDescriptionPair pair, std::uint64_t &bitOffset,
                                         std::uint64_t &sizeInBits) const
{
    // The position comes from the pair's type and sub ids, not from the entry's index in
    // Description.
    bitOffset = GetTypeBitOffset(pair.TypeId, pair.SubId, 0);
    sizeInBits = GetTypeSizeInBits(pair.TypeId, pair.SubId);
    return FitsInData(bitOffset, sizeInBits);
}

bool zvkTDescriptionTable::LocateEntry(std::int64_t entryIndex, std::uint64_t &bitOffset,
                                       std::uint64_t &sizeInBits) const
{
    // A negative index is refused before the cast to size_t, where it would otherwise become a
    // huge index.
    if (entryIndex < 0 || !EntryBitOffset(static_cast<std::size_t>(entryIndex), bitOffset))
        return false;
    const TDescriptionPair pair = Description[static_cast<std::size_t>(entryIndex)];
    sizeInBits = GetTypeSizeInBits(pair.TypeId, pair.SubId);
    return FitsInData(bitOffset, sizeInBits);
}

std::int64_t zvkTDescriptionTable::FindTypeIndexOrThrow(std::int32_t typeId, std::int32_t subId,
                                                        std::int64_t occurrence, const char *message) const
{
    // A -1 from FindTypeIndex becomes an exception carrying the caller's own message, so each
    // typed Find reports its own text.
    const std::int64_t index = FindTypeIndex(typeId, subId, occurrence);
    if (index == -1)
        throw std::runtime_error(message);
    return index;
}

void zvkTDescriptionTable::GetElementBits(std::vector<std::uint8_t> &out, std::int64_t entryIndex) const
{
    // With no data, out is left unchanged, and the numeric readers then turn the empty byte list
    // into 0.
    if (Data.empty())
        return;
    // The index is checked against Description before it is used to index it.
    if (entryIndex < 0 || static_cast<std::uint64_t>(entryIndex) >= Description.size())
        throw std::runtime_error(kElementOutsideDataMessage);
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (!LocateElement(Description[static_cast<std::size_t>(entryIndex)], offset, size))
        throw std::runtime_error(kElementOutsideDataMessage);

    // Fast path for a byte-aligned start and a whole-byte size: bytes are appended directly.
    // Offset 16 with size 32 appends Data[2] through Data[5].
    if (offset % 8 == 0 && size % 8 == 0)
    {
        const auto first = Data.begin() + static_cast<std::ptrdiff_t>(offset / 8);
        out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(size / 8));
        return;
    }
    // Unaligned: bit by bit, the last partial byte padded with zeros (a
    // zero-size element off a byte boundary gives one zero byte).
    const std::size_t bytes = size == 0 ? 1 : static_cast<std::size_t>((size + 7) / 8);
    // Bytes are appended after whatever out already holds, so start marks where this element
    // begins. Offset 4 with size 12 yields 2 bytes: Data bits 4..15 become out bits 0..11 and the
    // top 4 bits stay 0.
    const std::size_t start = out.size();
    out.resize(start + bytes, 0);
    for (std::uint64_t j = 0; j < size; ++j)
        if (BitAt(Data, offset + j))
            out[start + static_cast<std::size_t>(j / 8)] |= static_cast<std::uint8_t>(1u << (j % 8));
}

void zvkTDescriptionTable::PutElementBits(std::span<const std::uint8_t> source, std::uint64_t sourceBitOffset,
                                          std::int32_t typeId, std::int32_t subId, std::uint64_t bitCount)
{
    // The lookup is by type and sub id with occurrence 0. A missing pair raises the same message
    // as an element lying outside the data.
    const std::int64_t index = FindTypeIndex(typeId, subId, 0);
    if (index == -1)
        throw PlainTextException(kElementOutsideDataMessage);
    PutEntryBits(source, sourceBitOffset, index, bitCount);
}

void zvkTDescriptionTable::PutEntryBits(std::span<const std::uint8_t> source, std::uint64_t sourceBitOffset,
                                        std::int64_t entryIndex, std::uint64_t bitCount)
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    if (!LocateEntry(entryIndex, offset, size))
        throw PlainTextException(kElementOutsideDataMessage);
    // A bitCount of 0, or one larger than the element, means the whole element. For a 16-bit
    // element, 0 becomes 16.
    if (bitCount == 0 || bitCount > size)
        bitCount = size;
    // The reply buffer must hold the bits asked for; a short one is refused
    // before anything is written.
    const std::uint64_t sourceBits = static_cast<std::uint64_t>(source.size()) * 8;
    if (sourceBitOffset > sourceBits || bitCount > sourceBits - sourceBitOffset)
        throw PlainTextException(kElementOutsideDataMessage);

    // The byte copy is used only when the target offset, element size, bit count and source offset
    // are all multiples of 8.
    if (offset % 8 == 0 && size % 8 == 0 && bitCount % 8 == 0 && sourceBitOffset % 8 == 0)
    {
        std::uint8_t *target = Data.data() + offset / 8;
        const std::size_t copied = static_cast<std::size_t>(bitCount / 8);
        // Skipping memcpy when nothing is copied avoids passing the pointer of a possibly empty
        // span.
        if (copied != 0)
            std::memcpy(target, source.data() + sourceBitOffset / 8, copied);
        // The rest of the element after the copied bytes is zeroed. For a 32-bit element with
        // bitCount 16, 2 bytes are copied and 2 are cleared.
        std::fill(target + copied, target + size / 8, std::uint8_t{0});
        return;
    }
    // Slow path: bits are copied one at a time, then the bits from bitCount to size are cleared,
    // so no stale bits remain in the element.
    for (std::uint64_t k = 0; k < bitCount; ++k)
        SetBitAt(Data, offset + k, BitAt(source, sourceBitOffset + k));
    for (std::uint64_t k = bitCount; k < size; ++k)
        SetBitAt(Data, offset + k, false);
}

// ---- Reads by entry index ----

std::int64_t zvkTDescriptionTable::SignedElementValue(std::int64_t entryIndex, bool swapped) const
{
    std::vector<std::uint8_t> bytes;
    // The bytes are read first, so an index or bounds failure is raised before the width check.
    GetElementBits(bytes, entryIndex);
    const TDescriptionPair pair = EntryAt(entryIndex);
    const std::uint64_t size = GetTypeSizeInBits(pair.TypeId, pair.SubId);
    // A sign bit beyond bit 63 cannot be represented in int64, so wider elements are refused here.
    if (size > 64)
        throw std::runtime_error(kSignedTooWideMessage);
    // The element's bit size picks the sign bit. A 12-bit element read as 0xFFF gives -1.
    return SignExtendElement(swapped ? SwappedValue(bytes) : LittleEndianValue(bytes), size);
}

std::int64_t zvkTDescriptionTable::GetTypeAsSignedLong64(std::int64_t entryIndex) const
{
    return SignedElementValue(entryIndex, false);
}

std::int64_t zvkTDescriptionTable::GetTypeAsSignedLong64Swapped(std::int64_t entryIndex) const
{
    return SignedElementValue(entryIndex, true);
}

std::uint64_t zvkTDescriptionTable::GetTypeAsLong64(std::int64_t entryIndex) const
{
    std::vector<std::uint8_t> bytes;
    // There is no width check on the unsigned path; an element wider than 8 bytes is cut to its
    // first 8 bytes.
    GetElementBits(bytes, entryIndex);
    return LittleEndianValue(bytes);
}

std::uint64_t zvkTDescriptionTable::GetTypeAsLong64Swapped(std::int64_t entryIndex) const
{
    std::vector<std::uint8_t> bytes;
    GetElementBits(bytes, entryIndex);
    return SwappedValue(bytes);
}

std::string zvkTDescriptionTable::GetTypeAsString(std::int64_t entryIndex) const
{
    std::vector<std::uint8_t> bytes;
    GetElementBits(bytes, entryIndex);
    // All the element's bytes, including any zero bytes, are converted from CP1251 to UTF-8.
    // Nothing is cut at a terminator.
    return platform::Cp1251ToUtf8(
        std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

std::int8_t zvkTDescriptionTable::GetTypeAsChar(std::int64_t entryIndex) const
{
    // Narrowing keeps only the low bits, so an element value of 300 reads as 44.
    return static_cast<std::int8_t>(GetTypeAsSignedLong64(entryIndex));
}

std::int16_t zvkTDescriptionTable::GetTypeAsShort(std::int64_t entryIndex) const
{
    return static_cast<std::int16_t>(GetTypeAsSignedLong64(entryIndex));
}

std::int32_t zvkTDescriptionTable::GetTypeAsLong(std::int64_t entryIndex) const
{
    return static_cast<std::int32_t>(GetTypeAsSignedLong64(entryIndex));
}

// ---- Reads by data-type id ----

std::uint64_t zvkTDescriptionTable::FindTypeAsLong64(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                     std::int64_t occurrence) const
{
    const std::int64_t index = FindTypeIndexOrThrow(typeId, subId, occurrence, kNotFoundLong64Message);
    // A byteOrder of 1 selects the swapped reading; any other value reads little-endian.
    return byteOrder == 1 ? GetTypeAsLong64Swapped(index) : GetTypeAsLong64(index);
}

std::int64_t zvkTDescriptionTable::FindTypeAsSignedLong64(std::int32_t typeId, std::int32_t subId,
                                                          int byteOrder, std::int64_t occurrence) const
{
    const std::int64_t index = FindTypeIndexOrThrow(typeId, subId, occurrence, kNotFoundLong64Message);
    return byteOrder == 1 ? GetTypeAsSignedLong64Swapped(index) : GetTypeAsSignedLong64(index);
}

double zvkTDescriptionTable::FindTypeAsSignedDouble(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                    std::int64_t occurrence) const
{
    // Values beyond 2^53 in magnitude lose precision when converted to double.
    return static_cast<double>(FindTypeAsSignedLong64(typeId, subId, byteOrder, occurrence));
}

double zvkTDescriptionTable::FindTypeAsDouble(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                              std::int64_t occurrence) const
{
    return static_cast<double>(FindTypeAsLong64(typeId, subId, byteOrder, occurrence));
}

double zvkTDescriptionTable::FindTypeIdAsSignedDouble(std::int32_t typeId) const
{
    // The Id variants fix sub id, byte order and occurrence at 0.
    return FindTypeAsSignedDouble(typeId, 0, 0, 0);
}

double zvkTDescriptionTable::FindTypeIdAsDouble(std::int32_t typeId) const
{
    return FindTypeAsDouble(typeId, 0, 0, 0);
}

std::string zvkTDescriptionTable::FindTypeAsString(std::int32_t typeId, std::int32_t subId,
                                                   std::int64_t occurrence) const
{
    return GetTypeAsString(FindTypeIndexOrThrow(typeId, subId, occurrence, kNotFoundStringMessage));
}

void zvkTDescriptionTable::FindTypeAsBinary(std::vector<std::uint8_t> &out, std::int32_t typeId,
                                            std::int32_t subId, std::int64_t occurrence) const
{
    // Bytes are appended to out. When Data is empty, out is left as it was.
    GetElementBits(out, FindTypeIndexOrThrow(typeId, subId, occurrence, kNotFoundBinaryMessage));
}

std::unique_ptr<std::uint8_t[]> zvkTDescriptionTable::FindTypeAsBinaryArray(std::size_t &length,
                                                                           std::int32_t typeId,
                                                                           std::int32_t subId,
                                                                           std::int64_t occurrence) const
{
    std::vector<std::uint8_t> bytes;
    FindTypeAsBinary(bytes, typeId, subId, occurrence);
    // The array is sized from the copied bytes, and length is set to match, including when it is
    // 0.
    auto array = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), array.get());
    length = bytes.size();
    return array;
}

std::int8_t zvkTDescriptionTable::FindTypeAsChar(std::int32_t typeId, std::int32_t subId,
                                                 std::int64_t occurrence) const
{
    return GetTypeAsChar(FindTypeIndexOrThrow(typeId, subId, occurrence, kNotFoundCharMessage));
}

std::int8_t zvkTDescriptionTable::FindTypeAsByte(std::int32_t typeId, std::int32_t subId,
                                                 std::int64_t occurrence) const
{
    // This gives the same signed result as FindTypeAsChar.
    return FindTypeAsChar(typeId, subId, occurrence);
}

std::int16_t zvkTDescriptionTable::FindTypeAsShort(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                   std::int64_t occurrence) const
{
    // The signed types go through the sign-extending path, while the unsigned ones below go
    // through FindTypeAsLong64.
    return static_cast<std::int16_t>(FindTypeAsSignedLong64(typeId, subId, byteOrder, occurrence));
}

std::uint16_t zvkTDescriptionTable::FindTypeAsUShort(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                     std::int64_t occurrence) const
{
    return static_cast<std::uint16_t>(FindTypeAsLong64(typeId, subId, byteOrder, occurrence));
}

std::uint32_t zvkTDescriptionTable::FindTypeAsULong(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                    std::int64_t occurrence) const
{
    return static_cast<std::uint32_t>(FindTypeAsLong64(typeId, subId, byteOrder, occurrence));
}

std::int32_t zvkTDescriptionTable::FindTypeAsLong(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                  std::int64_t occurrence) const
{
    return static_cast<std::int32_t>(FindTypeAsSignedLong64(typeId, subId, byteOrder, occurrence));
}
