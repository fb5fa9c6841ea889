/*
 * Small helpers with no shared state. They cover rounded-up bit counts, sign extension, byte-pair
 * swaps, a complemented 8-bit sum, appending and copying runs, merging id lists, fixed-width
 * unsigned values in either byte order, and angle conversion. All six fixed-width reads and
 * appends go through one private routine each, which puts byte i at significance i, or at size-1-i
 * when the most significant byte comes first. Only the reads check bounds. The copy and append
 * routines trust the caller's pointers and counts.
 */
#include "common/byte_routines.h"

#include <algorithm>
#include <stdexcept>

unsigned BitsToBytes(unsigned bits)
{
    // Rounds up, so any leftover bit needs a whole byte: 9 bits give 1 + 1 = 2 bytes, and 0 bits
    // give 0.
    return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

unsigned BitsToWords(unsigned bits)
{
    // Rounds up to whole 16-bit words the same way: 17 bits give 2 words.
    return bits / 16 + (bits % 16 != 0 ? 1 : 0);
}

int64_t SignExtend64(uint64_t value, unsigned bits)
{
    if (bits == 0 || bits >= 64)
        return static_cast<int64_t>(value);
    // Tests the top bit of the field. For bits 12 and value 0x800, bit 11 is set, so ones fill
    // bits 12..63 and the result is -2048.
    if ((value >> (bits - 1)) & 1u)
        value |= ~uint64_t{0} << bits;
    return static_cast<int64_t>(value);
}

uint64_t SwapBytePairsToUInt64(std::span<const uint8_t> bytes, std::size_t count)
{
    count = std::min<std::size_t>(count, 8);
    // An index past the span reads as 0 instead of going out of bounds.
    auto byteAt = [&](std::size_t i) -> uint64_t { return i < bytes.size() ? bytes[i] : 0; };
    uint64_t result = 0;
    // Bytes 0x11, 0x22, 0x33 with count 3 give 0x22 at shift 0, 0x11 at shift 8 and 0 for the
    // unpaired third byte: 0x1122.
    for (std::size_t i = 0; i < count; ++i) {
        uint64_t b;
        if (i % 2 == 0)
            b = i + 1 < count ? byteAt(i + 1) : 0; // odd count: no partner for the last byte
        else
            b = byteAt(i - 1);
        result |= b << (8 * i);
    }
    return result;
}

void SwapBytePairs(std::span<uint8_t> buffer)
{
    // The i + 1 test stops before a final unpaired byte, and an empty buffer does nothing.
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2)
        std::swap(buffer[i], buffer[i + 1]);
}

uint8_t ComplementSum8(std::span<const uint8_t> bytes)
{
    uint8_t sum = 0;
    // Adds with wraparound modulo 256: bytes 0x80 and 0x90 sum to 0x10, which XOR 0xFF gives 0xEF.
    // An empty span gives 0xFF.
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(sum ^ 0xFF);
}

namespace {

template <class T>
void AppendRun(std::vector<T> &to, const T *source, std::size_t count, bool reversed)
{
    if (count == 0)
        return;
    // The reverse iterators walk from source[count - 1] down to source[0].
    if (reversed)
        to.insert(to.end(), std::reverse_iterator(source + count), std::reverse_iterator(source));
    else
        to.insert(to.end(), source, source + count);
}

} // namespace

void AppendBytes(std::vector<uint8_t> &bytes, const uint8_t *source, std::size_t count, bool reversed)
{
    AppendRun(bytes, source, count, reversed);
}

void AppendUInt64s(std::vector<uint64_t> &ids, const uint64_t *source, std::size_t count, bool reversed)
{
    AppendRun(ids, source, count, reversed);
}

std::size_t CopyBytes(const std::vector<uint8_t> &bytes, uint8_t *destination, std::size_t maximum)
{
    // The destination must have room for n bytes; nothing here checks it.
    const std::size_t n = std::min(bytes.size(), maximum);
    std::copy_n(bytes.begin(), n, destination);
    return n;
}

std::size_t CopyAllBytes(const std::vector<uint8_t> &bytes, uint8_t *destination)
{
    // The destination must hold the whole vector.
    return CopyBytes(bytes, destination, bytes.size());
}

void MergeUniqueIds(std::vector<uint64_t> &destination, const std::vector<uint64_t> &source)
{
    for (uint64_t id : source) {
        // A linear search for each id. An id repeated in the source is added only the first time,
        // because the first copy is already in the destination when the second is checked.
        if (std::find(destination.begin(), destination.end(), id) == destination.end())
            destination.push_back(id);
    }
}

namespace {

uint64_t ReadUnsigned(std::span<const uint8_t> bytes, std::size_t offset, std::size_t size, bool msbFirst)
{
    // Tests offset first so that bytes.size() - offset cannot wrap around. The remaining length is
    // compared rather than adding offset + size, which could overflow.
    if (offset > bytes.size() || bytes.size() - offset < size)
        throw std::out_of_range("ReadUInt: value outside the bytes");
    uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // For size 2 over bytes 0x12, 0x34: msbFirst gives 0x1234, otherwise 0x3412.
        const std::size_t significance = msbFirst ? size - 1 - i : i;
        value |= uint64_t{bytes[offset + i]} << (8 * significance);
    }
    return value;
}

void AppendUnsigned(uint64_t value, std::size_t size, std::vector<uint8_t> &bytes, bool msbFirst)
{
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t significance = msbFirst ? size - 1 - i : i;
        // The cast keeps the low 8 bits of each shift, so only the low size bytes of the value are
        // written.
        bytes.push_back(static_cast<uint8_t>(value >> (8 * significance)));
    }
}

} // namespace

uint16_t ReadUInt16(std::span<const uint8_t> bytes, std::size_t offset, bool msbFirst)
{
    return static_cast<uint16_t>(ReadUnsigned(bytes, offset, 2, msbFirst));
}

uint32_t ReadUInt32(std::span<const uint8_t> bytes, std::size_t offset, bool msbFirst)
{
    return static_cast<uint32_t>(ReadUnsigned(bytes, offset, 4, msbFirst));
}

uint64_t ReadUInt64(std::span<const uint8_t> bytes, std::size_t offset, bool msbFirst)
{
    return ReadUnsigned(bytes, offset, 8, msbFirst);
}

void AppendUInt16(uint16_t value, std::vector<uint8_t> &bytes, bool msbFirst)
{
    AppendUnsigned(value, 2, bytes, msbFirst);
}

void AppendUInt32(uint32_t value, std::vector<uint8_t> &bytes, bool msbFirst)
{
    AppendUnsigned(value, 4, bytes, msbFirst);
}

void AppendUInt64(uint64_t value, std::vector<uint8_t> &bytes, bool msbFirst)
{
    AppendUnsigned(value, 8, bytes, msbFirst);
}

double RadToDeg(double radians)
{
    // The factor is 180/pi.
    return radians * 57.29577951308232;
}

double DegToRad(double degrees)
{
    // The factor is pi/180.
    return degrees * 0.017453292519943295;
}
