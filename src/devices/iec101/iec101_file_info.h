#pragma once

// What IEC 60870-5-101 file transfer gives a journal reader: one entry of a
// device's file directory as it came off the line, and the journal header
// derived from an entry and the first segment of the file (one record per
// segment).

#include "platform/local_time.h"

#include <array>
#include <cstdint>

// The 13 value bytes of one directory object (F_DR_TA_1), kept as received.
struct TFileInfo101
{
    static constexpr std::size_t kSize = 13;
    std::array<std::uint8_t, kSize> Bytes{};

    std::uint16_t NameOfFile() const { return static_cast<std::uint16_t>(Bytes[0] | Bytes[1] << 8); }
    std::uint32_t LengthOfFile() const
    {
        return std::uint32_t{Bytes[2]} | std::uint32_t{Bytes[3]} << 8 | std::uint32_t{Bytes[4]} << 16;
    }
    std::uint8_t StatusOfFile() const { return Bytes[5]; }
    // The last file of the directory.
    bool IsLastFile() const { return (Bytes[5] & 0x20) != 0; }
};

// A journal kept in a file: its record size is the length of the file's
// first segment, its capacity the file length in whole records.
struct TIec101FileHeader
{
    std::uint32_t RecordSize = 0;
    std::uint32_t Capacity = 0;
    std::uint32_t RecordsWritten = 0;
    std::uint32_t RecordsAvailable = 0;
    // 1: the file is cleared without a password.
    std::uint32_t AccessCode = 0;
    SYSTEMTIME FileTime{};
};
