/*
 * Encodes and decodes aperture records byte by byte in little-endian order, whatever the host's
 * byte order. Also gives each aperture kind its value range and checks whether a double fits that
 * range.
 */
#include "frames/pages/aperture_file.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Kind 2 is periodic; every other kind, 1 included, takes the range -32767..32767.
constexpr int kPeriodicKind = 2;

// Writes the low count bytes of value, lowest first: 0x01020304 with count 4 gives 04 03 02 01.
void PutLittle(std::vector<std::uint8_t> &bytes, std::uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t GetLittle(const std::uint8_t *bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

} // namespace

std::vector<std::uint8_t> EncodeApertureRecords(const std::vector<TAppertureFileRecord> &records)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(records.size() * kApertureRecordSize);
    for (const TAppertureFileRecord &record : records) {
        PutLittle(bytes, static_cast<std::uint32_t>(record.Address), 4);
        // The double's bits go out unchanged, so decoding gives back the same value.
        PutLittle(bytes, std::bit_cast<std::uint64_t>(record.Value), 8);
    }
    return bytes;
}

std::vector<TAppertureFileRecord> DecodeApertureRecords(const std::vector<std::uint8_t> &bytes)
{
    std::vector<TAppertureFileRecord> records;
    // Stops at the last whole record: 25 bytes give two records and leave one byte unread.
    for (std::size_t at = 0; at + kApertureRecordSize <= bytes.size(); at += kApertureRecordSize) {
        TAppertureFileRecord record;
        // Passing through uint32 makes the four bytes a two's-complement address: FF FF FF FF
        // gives -1.
        record.Address = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittle(&bytes[at], 4)));
        record.Value = std::bit_cast<double>(GetLittle(&bytes[at + 4], 8));
        records.push_back(record);
    }
    return records;
}

int ApertureMinimum(int kind)
{
    return kind == kPeriodicKind ? 0 : -32767;
}

int ApertureMaximum(int kind)
{
    return kind == kPeriodicKind ? 1 : 32767;
}

std::optional<std::int16_t> ApertureValueInRange(double value, int kind)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Truncation comes before the range check: on the periodic kind, 1.9 gives 1, -0.5 gives 0,
    // and 2.0 gives none.
    const double whole = std::trunc(value);
    if (whole < ApertureMinimum(kind) || whole > ApertureMaximum(kind))
        return std::nullopt;
    return static_cast<std::int16_t>(whole);
}
