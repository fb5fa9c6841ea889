/*
 * Serves a directory of simulated files over IEC 60870-5-101 file transfer and queues every answer
 * as class 2 data. Handle takes select/call and acknowledge ASDUs. A directory call pages through
 * the files, and a select fixes the selected file and rewinds the read offset. A file call reports
 * its single section, and each section call sends the next segment until a last-section ASDU with
 * a checksum follows; a file acknowledgement clears the selection. The file list, selection,
 * offset, directory cursor and counters share one mutex, which every public method takes and which
 * the private builders expect to be held.
 */
#include "devsim/iec101_file_service.h"

#include <algorithm>

namespace devsim {

namespace {

constexpr std::uint8_t kFileReady = 120;     // F_FR_NA_1
constexpr std::uint8_t kSectionReady = 121;  // F_SR_NA_1
constexpr std::uint8_t kSelectCall = 122;    // F_SC_NA_1
constexpr std::uint8_t kLastSection = 123;   // F_LS_NA_1
constexpr std::uint8_t kAcknowledge = 124;   // F_AF_NA_1
constexpr std::uint8_t kSegment = 125;       // F_SG_NA_1
constexpr std::uint8_t kDirectory = 126;     // F_DR_TA_1
constexpr std::uint8_t kRequest = 5;
constexpr std::uint8_t kFileTransfer = 13;

constexpr std::uint8_t kCallDirectory = 0;
constexpr std::uint8_t kSelectFile = 1;
constexpr std::uint8_t kRequestFile = 2;
constexpr std::uint8_t kDeleteFile = 4;
constexpr std::uint8_t kRequestSection = 6;
constexpr std::uint8_t kAckFile = 1;
constexpr std::uint8_t kAckSection = 3;

constexpr std::uint8_t kNegative = 0x80;
constexpr std::uint8_t kLastFileOfDirectory = 0x20;
// Last section transfer without deactivation.
constexpr std::uint8_t kSectionTransferEnded = 3;

void Append16(Bytes &bytes, std::uint32_t value)
{
    // Little-endian, low byte first.
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void Append24(Bytes &bytes, std::uint32_t value)
{
    Append16(bytes, value);
    bytes.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFF));
}

// Header and the address of object 0.
Bytes Start(std::uint8_t type, std::uint8_t vsq, std::uint8_t cause, std::uint16_t commonAddress)
{
    // Type, variable structure qualifier and cause, then the two-byte common address and object
    // address 0: seven bytes in all.
    Bytes asdu{type, vsq, cause};
    Append16(asdu, commonAddress);
    Append16(asdu, 0);
    return asdu;
}

std::uint8_t Checksum(const Bytes &data)
{
    std::uint8_t sum = 0;
    for (std::uint8_t byte : data)
        sum = static_cast<std::uint8_t>(sum + byte);
    return sum;
}

} // namespace

void Iec101FileService::AddFile(const Iec101SimFile &file)
{
    std::lock_guard lock(mutex_);
    // A directory holds one file of a name: a later one replaces it.
    const auto it =
        std::find_if(files_.begin(), files_.end(), [&file](const Iec101SimFile &f) { return f.Name == file.Name; });
    if (it != files_.end())
        *it = file;
    else
        files_.push_back(file);
}

std::optional<Iec101SimFile> Iec101FileService::File(std::uint16_t name) const
{
    std::lock_guard lock(mutex_);
    const Iec101SimFile *file = Find(name);
    return file ? std::optional(*file) : std::nullopt;
}

void Iec101FileService::SetEntriesPerReply(std::size_t entries)
{
    std::lock_guard lock(mutex_);
    // Kept between 1 and kMaxEntriesPerReply, so a directory reply carries at least one entry
    // whenever files exist.
    entriesPerReply_ = std::clamp<std::size_t>(entries, 1, kMaxEntriesPerReply);
}

void Iec101FileService::SetRefuseDelete(bool refuse)
{
    std::lock_guard lock(mutex_);
    refuseDelete_ = refuse;
}

std::size_t Iec101FileService::DirectoryCalls() const
{
    std::lock_guard lock(mutex_);
    return directoryCalls_;
}

std::size_t Iec101FileService::SectionAcknowledgements() const
{
    std::lock_guard lock(mutex_);
    return sectionAcks_;
}

std::size_t Iec101FileService::FileAcknowledgements() const
{
    std::lock_guard lock(mutex_);
    return fileAcks_;
}

const Iec101SimFile *Iec101FileService::Find(std::uint16_t name) const
{
    const auto it =
        std::find_if(files_.begin(), files_.end(), [name](const Iec101SimFile &f) { return f.Name == name; });
    // The pointer stays valid only until files_ changes, and callers hold the mutex.
    return it == files_.end() ? nullptr : &*it;
}

Bytes Iec101FileService::Directory(std::uint16_t commonAddress)
{
    ++directoryCalls_;
    // A cursor past the end restarts the listing, so repeated calls cycle through the directory.
    if (directoryCursor_ >= files_.size())
        directoryCursor_ = 0;
    // For example, five files at two per reply give entries 0-1, then 2-3, then 4 with the
    // last-file flag, and the next call starts at 0 again. With no files, the reply has no
    // entries.
    const std::size_t count = std::min(entriesPerReply_, files_.size() - directoryCursor_);
    // The entries follow one address as a sequence.
    Bytes asdu = Start(kDirectory, static_cast<std::uint8_t>(0x80 | count), kRequest, commonAddress);
    for (std::size_t i = 0; i < count; ++i) {
        const Iec101SimFile &file = files_[directoryCursor_ + i];
        Append16(asdu, file.Name);
        Append24(asdu, static_cast<std::uint32_t>(file.Data.size()));
        const bool last = directoryCursor_ + i + 1 == files_.size();
        asdu.push_back(last ? kLastFileOfDirectory : 0);
        // Each entry holds the name, a three-byte length, a status byte and the file's time bytes.
        asdu.insert(asdu.end(), file.Time.begin(), file.Time.end());
    }
    directoryCursor_ += count;
    return asdu;
}

Bytes Iec101FileService::FileReady(std::uint16_t commonAddress, std::uint16_t name, bool positive) const
{
    const Iec101SimFile *file = Find(name);
    Bytes asdu = Start(kFileReady, 1, kFileTransfer, commonAddress);
    Append16(asdu, name);
    Append24(asdu, file ? static_cast<std::uint32_t>(file->Data.size()) : 0);
    // Negative when the caller asks for it or when no such file exists; an unknown file reports
    // length 0.
    asdu.push_back(positive && file ? 0 : kNegative);
    return asdu;
}

Bytes Iec101FileService::SectionReady(std::uint16_t commonAddress, std::uint16_t name, std::uint8_t section) const
{
    // Only the selected file has a section, and that section's length is the whole file.
    const Iec101SimFile *file = selected_ == name ? Find(name) : nullptr;
    Bytes asdu = Start(kSectionReady, 1, kFileTransfer, commonAddress);
    Append16(asdu, name);
    asdu.push_back(section);
    Append24(asdu, file ? static_cast<std::uint32_t>(file->Data.size()) : 0);
    asdu.push_back(file ? 0 : kNegative);
    return asdu;
}

Bytes Iec101FileService::LastSegment(std::uint16_t commonAddress, std::uint16_t name, std::uint8_t section) const
{
    const Iec101SimFile *file = Find(name);
    Bytes asdu = Start(kLastSection, 1, kFileTransfer, commonAddress);
    Append16(asdu, name);
    asdu.push_back(section);
    asdu.push_back(kSectionTransferEnded);
    // The checksum covers the whole file, matching its one section.
    asdu.push_back(file ? Checksum(file->Data) : 0);
    return asdu;
}

Bytes Iec101FileService::NextSegment(std::uint16_t commonAddress, std::uint16_t name, std::uint8_t section)
{
    const Iec101SimFile *file = selected_ == name ? Find(name) : nullptr;
    if (file == nullptr)
        return FileReady(commonAddress, name, false);
    if (offset_ >= file->Data.size())
        return LastSegment(commonAddress, name, section);
    // A segment is at most SegmentLength bytes and at least one, so a zero length still advances.
    // A 50-byte file at 20 per segment goes out as 20, 20 and 10, and the next call returns the
    // last-section ASDU.
    const std::size_t length = std::min<std::size_t>(std::max<std::uint8_t>(file->SegmentLength, 1),
                                                     file->Data.size() - offset_);
    Bytes asdu = Start(kSegment, 1, kFileTransfer, commonAddress);
    Append16(asdu, name);
    asdu.push_back(section);
    asdu.push_back(static_cast<std::uint8_t>(length));
    const auto from = file->Data.begin() + static_cast<std::ptrdiff_t>(offset_);
    asdu.insert(asdu.end(), from, from + static_cast<std::ptrdiff_t>(length));
    offset_ += length;
    return asdu;
}

bool Iec101FileService::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    // Header, object address, name of file, name of section, qualifier.
    if (asdu.size() < 11 || (asdu[0] != kSelectCall && asdu[0] != kAcknowledge))
        return false;
    // Bytes 3-4 hold the common address, 7-8 the file name, 9 the section and 10 the qualifier;
    // the object address in bytes 5-6 is not read.
    const auto commonAddress = static_cast<std::uint16_t>(asdu[3] | asdu[4] << 8);
    const auto name = static_cast<std::uint16_t>(asdu[7] | asdu[8] << 8);
    const std::uint8_t section = asdu[9];
    const std::uint8_t qualifier = asdu[10];
    Bytes reply;
    {
        std::lock_guard lock(mutex_);
        if (asdu[0] == kAcknowledge) {
            if (qualifier == kAckSection) {
                ++sectionAcks_;
                // A section acknowledgement is answered with the last-section ASDU again, checksum
                // included.
                reply = LastSegment(commonAddress, name, section);
            } else if (qualifier == kAckFile) {
                ++fileAcks_;
                // A file acknowledgement ends the transfer: the selection is dropped and the
                // acknowledgement is echoed.
                selected_.reset();
                reply = Start(kAcknowledge, 1, kFileTransfer, commonAddress);
                Append16(reply, name);
                reply.push_back(section);
                reply.push_back(kAckFile);
            }
        } else if (qualifier == kCallDirectory && asdu[2] == kRequest) {
            reply = Directory(commonAddress);
        } else if (asdu[2] == kFileTransfer) {
            switch (qualifier) {
            case kSelectFile:
                // Selecting an unknown file clears any earlier selection, and the reply is
                // negative.
                selected_ = Find(name) ? std::optional(name) : std::nullopt;
                offset_ = 0;
                reply = FileReady(commonAddress, name, true);
                break;
            case kRequestFile: reply = SectionReady(commonAddress, name, section); break;
            case kRequestSection: reply = NextSegment(commonAddress, name, section); break;
            case kDeleteFile: {
                const bool deleted = !refuseDelete_ && Find(name) != nullptr;
                // The reply is built before the erase, so a positive reply still reports the
                // deleted file's length.
                reply = FileReady(commonAddress, name, deleted);
                if (deleted)
                    std::erase_if(files_, [name](const Iec101SimFile &f) { return f.Name == name; });
                break;
            }
            default: break;
            }
        }
    }
    // An acknowledgement with another qualifier, or a select with an unhandled qualifier, leaves
    // the ASDU for the other services.
    if (reply.empty())
        return false;
    // Queued after the lock's scope ends, so the service's mutex is not held during the push.
    secondary.PushClass2(reply);
    return true;
}

} // namespace devsim
