#pragma once

// The file transfer of a simulated IEC 60870-5-101 device: a directory of
// files (each one section) answered in batches with the last-file bit on the
// last entry, selection and call of a file, its segments, the last segment,
// the acknowledgements of section and file, and deletion. Its wire layout is
// written from the standard, apart from the program's tables.

#include "devsim/iec101_secondary.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace devsim {

struct Iec101SimFile
{
    std::uint16_t Name = 0;
    Bytes Data;
    // Bytes per segment; the last segment of the data may be shorter.
    std::uint8_t SegmentLength = 16;
    // CP56Time2a of the directory entry.
    std::array<std::uint8_t, 7> Time{};
};

class Iec101FileService
{
public:
    // The most entries one directory ASDU carries.
    static constexpr std::size_t kMaxEntriesPerReply = 18;

    // Adds the file, or replaces the one of its name.
    void AddFile(const Iec101SimFile &file);
    std::optional<Iec101SimFile> File(std::uint16_t name) const;
    // How many entries each directory reply carries (1 to 18).
    void SetEntriesPerReply(std::size_t entries);
    // Answers deletions with a negative file-ready confirmation.
    void SetRefuseDelete(bool refuse);
    std::size_t DirectoryCalls() const;
    // Acknowledgements received: of sections (AFQ 3) and of files (AFQ 1).
    std::size_t SectionAcknowledgements() const;
    std::size_t FileAcknowledgements() const;

    // Answers a file-service ASDU by queueing class 2 data; false for any
    // other ASDU.
    bool Handle(const Bytes &asdu, Iec101Secondary &secondary);

private:
    Bytes Directory(std::uint16_t commonAddress);
    Bytes FileReady(std::uint16_t commonAddress, std::uint16_t name, bool positive) const;
    Bytes SectionReady(std::uint16_t commonAddress, std::uint16_t name, std::uint8_t section) const;
    Bytes NextSegment(std::uint16_t commonAddress, std::uint16_t name, std::uint8_t section);
    Bytes LastSegment(std::uint16_t commonAddress, std::uint16_t name, std::uint8_t section) const;
    const Iec101SimFile *Find(std::uint16_t name) const;

    mutable std::mutex mutex_;
    std::vector<Iec101SimFile> files_;
    std::size_t entriesPerReply_ = kMaxEntriesPerReply;
    std::size_t directoryCursor_ = 0;
    std::size_t directoryCalls_ = 0;
    bool refuseDelete_ = false;
    std::optional<std::uint16_t> selected_;
    std::size_t offset_ = 0;
    std::size_t sectionAcks_ = 0;
    std::size_t fileAcks_ = 0;
};

} // namespace devsim
