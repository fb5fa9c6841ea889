/*
 * Answers Modbus Read File Record (20) and Write File Record (21) requests against a map of files,
 * each a flat vector of 16-bit registers cut into records of RecordWords registers, and serves the
 * same registers through a register window. Every request is checked in full before a reply is
 * built. A malformed or out-of-range request gets an exception PDU: the function code with its top
 * bit set, followed by a code. ClearJournalFile empties one file and rewrites that file's
 * five-word header kept in file 1.
 */
#include "devsim/file_records.h"

namespace devsim {

namespace {

constexpr std::uint8_t kIllegalAddress = 2;
constexpr std::uint8_t kIllegalValue = 3;
constexpr std::uint8_t kReferenceType = 6;
// A reply PDU carries at most 253 bytes: function, byte count and 251 more.
constexpr std::size_t kMaxReplyBody = 251;

std::uint16_t Word(const Bytes &pdu, std::size_t at)
{
    // Big-endian: bytes 0x12, 0x34 give 0x1234.
    return static_cast<std::uint16_t>(pdu[at] << 8 | pdu[at + 1]);
}

void PutWord(Bytes &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

Bytes Exception(std::uint8_t function, std::uint8_t code)
{
    // Function 20 becomes the exception function 0x94.
    return Bytes{static_cast<std::uint8_t>(function | 0x80), code};
}

// The registers from the record's first register, when the file holds them.
const std::uint16_t *FileWords(const FileMap &files, std::uint16_t file, unsigned record, unsigned skip,
                               unsigned count)
{
    const auto found = files.find(file);
    if (found == files.end())
        return nullptr;
    // Offset in registers. For example, RecordWords 4, record 2 and skip 1 give 9, and a count of
    // 3 then needs at least 12 registers in the file, else null is returned.
    const std::size_t first = std::size_t{record} * found->second.RecordWords + skip;
    if (first + count > found->second.Words.size())
        return nullptr;
    return found->second.Words.data() + first;
}

} // namespace

Bytes ReadFileRecordReply(const FileMap &files, const Bytes &pdu)
{
    // Each sub-request is seven bytes: reference type, then file, record and length as big-endian
    // words. So the byte count must be a whole multiple of 7 within 7..0xF5 and must match the PDU
    // exactly; one sub-request makes a 9-byte PDU.
    if (pdu.size() < 2 || pdu[1] < 7 || pdu[1] > 0xF5 || pdu[1] % 7 != 0 || pdu.size() != 2u + pdu[1])
        return Exception(pdu[0], kIllegalValue);
    Bytes body;
    for (std::size_t at = 2; at < pdu.size(); at += 7) {
        if (pdu[at] != kReferenceType)
            return Exception(pdu[0], kIllegalAddress);
        const unsigned length = Word(pdu, at + 5);
        // Keeps one sub-response within the reply: 2 + 2 * 124 = 250 passes, while 125 registers
        // would need 252.
        if (length == 0 || 2 + 2 * length > kMaxReplyBody)
            return Exception(pdu[0], kIllegalValue);
        const std::uint16_t *words = FileWords(files, Word(pdu, at + 1), Word(pdu, at + 3), 0, length);
        if (words == nullptr)
            return Exception(pdu[0], kIllegalAddress);
        // The sub-response length counts the reference type byte plus the data bytes, so 3
        // registers give 7.
        body.push_back(static_cast<std::uint8_t>(1 + 2 * length));
        body.push_back(kReferenceType);
        for (unsigned i = 0; i < length; ++i)
            PutWord(body, words[i]);
    }
    // Several sub-requests can each pass the check above yet together exceed the reply size.
    if (body.size() > kMaxReplyBody)
        return Exception(pdu[0], kIllegalValue);
    Bytes reply{pdu[0], static_cast<std::uint8_t>(body.size())};
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

Bytes WriteFileRecordReply(FileMap &files, const Bytes &pdu)
{
    // At least one seven-byte sub-request header plus one register.
    if (pdu.size() < 2 || pdu[1] < 9 || pdu.size() != 2u + pdu[1])
        return Exception(pdu[0], kIllegalValue);
    // Every record is checked before any is written.
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 only checks each sub-request; pass 1 checks again and writes. A bad later
        // sub-request therefore returns before any register changes.
        for (std::size_t at = 2; at < pdu.size();) {
            if (at + 7 > pdu.size())
                return Exception(pdu[0], kIllegalValue);
            if (pdu[at] != kReferenceType)
                return Exception(pdu[0], kIllegalAddress);
            const std::uint16_t file = Word(pdu, at + 1);
            const unsigned record = Word(pdu, at + 3);
            const unsigned length = Word(pdu, at + 5);
            if (length == 0 || at + 7 + 2 * length > pdu.size())
                return Exception(pdu[0], kIllegalValue);
            if (FileWords(files, file, record, 0, length) == nullptr)
                return Exception(pdu[0], kIllegalAddress);
            if (pass == 1) {
                // FileWords just above confirmed the file exists, so the subscript never inserts a
                // new file.
                FileRecords &records = files[file];
                const std::size_t first = std::size_t{record} * records.RecordWords;
                for (unsigned i = 0; i < length; ++i)
                    records.Words[first + i] = Word(pdu, at + 7 + 2 * i);
            }
            at += 7 + 2 * length;
        }
    }
    // A successful write is answered with the request PDU itself.
    return pdu;
}

void ClearJournalFile(FileMap &files, std::uint16_t file)
{
    constexpr std::uint16_t kHeaderFile = 1;
    constexpr std::size_t kHeaderWords = 5;
    const auto journal = files.find(file);
    const auto headers = files.find(kHeaderFile);
    if (file < 2 || journal == files.end() || headers == files.end())
        return;
    std::vector<std::uint16_t> &words = headers->second.Words;
    // File 2's header starts at word 0 of file 1 and file 3's at word 5; files below 2 have no
    // header.
    const std::size_t at = std::size_t{static_cast<std::uint16_t>(file - 2)} * kHeaderWords;
    if (at + kHeaderWords > words.size())
        return;
    journal->second.Words.clear();
    // Clears the high bit of the first header word and zeroes the third; the second and fourth
    // words stay as they were.
    words[at] &= 0x7FFF;
    words[at + 2] = 0;
    unsigned sum = 0;
    // Both bytes of each of the first four words are summed and the low byte is inverted. Words
    // 0x0102, 0, 0, 0 sum to 3 and give 0xFC.
    for (std::size_t i = 0; i < 4; ++i)
        sum += (words[at + i] >> 8) + (words[at + i] & 0xFF);
    words[at + 4] = static_cast<std::uint16_t>((sum & 0xFF) ^ 0xFF);
}

std::optional<std::vector<std::uint16_t>> ReadFileWindow(const FileMap &files, std::uint16_t file,
                                                         std::uint16_t record, unsigned start, unsigned count)
{
    // Register start maps to offset start - 0xA002 within the record, so start 0xA004 with count 2
    // reads the record's third and fourth registers.
    if (start < kFileWindowDataRegister)
        return std::nullopt;
    const std::uint16_t *words = FileWords(files, file, record, start - kFileWindowDataRegister, count);
    if (words == nullptr)
        return std::nullopt;
    return std::vector<std::uint16_t>(words, words + count);
}

} // namespace devsim
