#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Bit and byte counts, sign extension, byte orders and byte runs.
// Byte-order flag: false = least significant byte first (every caller),
// true = most significant byte first.

unsigned BitsToBytes(unsigned bits);
unsigned BitsToWords(unsigned bits);

// Copies bit (bits - 1) into bits bits..63; bits outside 1..63 return the
// value unchanged.
int64_t SignExtend64(uint64_t value, unsigned bits);

// The first count (at most 8) bytes with the bytes of every 16-bit pair
// swapped, as a little-endian number; for an odd count the last byte is 0.
// Bytes past the end of the source count as 0.
uint64_t SwapBytePairsToUInt64(std::span<const uint8_t> bytes, std::size_t count);
// Swaps the bytes of every whole pair in place; an odd last byte stays.
void SwapBytePairs(std::span<uint8_t> buffer);
// The byte sum modulo 256, XOR 0xFF.
uint8_t ComplementSum8(std::span<const uint8_t> bytes);

// Appends count bytes of the source, last to first when reversed.
void AppendBytes(std::vector<uint8_t> &bytes, const uint8_t *source, std::size_t count,
                 bool reversed = false);
void AppendUInt64s(std::vector<uint64_t> &ids, const uint64_t *source, std::size_t count,
                   bool reversed = false);
// Copies min(size, maximum) bytes to the destination; returns their number.
std::size_t CopyBytes(const std::vector<uint8_t> &bytes, uint8_t *destination, std::size_t maximum);
std::size_t CopyAllBytes(const std::vector<uint8_t> &bytes, uint8_t *destination);
// Appends, in source order, each source id the destination does not hold yet.
void MergeUniqueIds(std::vector<uint64_t> &destination, const std::vector<uint64_t> &source);

// Values from and to byte vectors. The reads throw std::out_of_range when the
// value does not lie wholly inside the bytes (the bytes may come from a peer).
uint16_t ReadUInt16(std::span<const uint8_t> bytes, std::size_t offset, bool msbFirst = false);
uint32_t ReadUInt32(std::span<const uint8_t> bytes, std::size_t offset, bool msbFirst = false);
uint64_t ReadUInt64(std::span<const uint8_t> bytes, std::size_t offset, bool msbFirst = false);
void AppendUInt16(uint16_t value, std::vector<uint8_t> &bytes, bool msbFirst = false);
void AppendUInt32(uint32_t value, std::vector<uint8_t> &bytes, bool msbFirst = false);
void AppendUInt64(uint64_t value, std::vector<uint8_t> &bytes, bool msbFirst = false);

// Angles.
double RadToDeg(double radians);
double DegToRad(double degrees);
