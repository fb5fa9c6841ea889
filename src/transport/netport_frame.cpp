/*
 * Encodes and decodes the messages of a protocol that carries serial-port commands over a network.
 * A frame wraps each payload between two marker bytes and a 16-bit total length in front and a CRC
 * behind; an announce frame carries a single 16-bit length. Requests start with a 16-bit command,
 * and all but open and bye follow it with a 64-bit handle and the command's own fields. Replies
 * are bare payloads, and each Parse function accepts only their exact size. Multi-byte fields are
 * little-endian throughout, and the platform records travel as the raw bytes of their in-memory
 * layout.
 */
#include "transport/netport_frame.h"

#include "transport/modbus_crc.h"

#include <algorithm>
#include <cstring>

namespace netport {

namespace {

// Low byte first: 0x1234 goes out as 0x34, then 0x12.
void Put16(Bytes &out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The handle field: 64 bits, the server's handle in the low half.
void PutHandle(Bytes &out, std::uint32_t handle)
{
    Put32(out, handle);
    Put32(out, 0);
}

// Reads the order Put16 writes; the caller makes sure two bytes are there.
std::uint16_t Get16(const std::uint8_t *p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Copies the record's object bytes as they lie in memory, padding included, so both ends must
// share the record's layout.
template <class Record>
void PutRecord(Bytes &out, const Record &record)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(&record);
    out.insert(out.end(), p, p + sizeof(Record));
}

// The caller has checked that sizeof(Record) bytes follow p.
template <class Record>
void GetRecord(const std::uint8_t *p, Record &record)
{
    std::memcpy(&record, p, sizeof(Record));
}

// The answer to a get of a record: the ok byte, then the record (left alone
// when the ok byte is 0); none for a reply of another size or ok byte.
template <class Record>
std::optional<bool> ParseRecordReply(const Bytes &reply, Record &record)
{
    // An ok byte above 1 refuses the reply as well.
    if (reply.size() != 1 + sizeof(Record) || reply[0] > 1)
        return std::nullopt;
    if (reply[0] == 1)
        GetRecord(reply.data() + 1, record);
    return reply[0] == 1;
}

Bytes CommandOnly(Command command)
{
    Bytes out;
    Put16(out, std::uint16_t(command));
    return out;
}

// Payload sizes of the requests that carry fixed fields: command (2),
// handle (8), then the command's own fields.
constexpr std::size_t kHandleRequestSize = 10;
// 10 plus the 32-bit count or baud that follows the handle.
constexpr std::size_t kCountRequestSize = 14;

} // namespace

// An oversize payload yields an empty frame, which callers must take as failure; the length field
// counts the whole frame, markers and CRC included.
Bytes BuildFrame(const Bytes &payload)
{
    if (payload.size() > kMaxPayload)
        return {};
    Bytes frame;
    frame.reserve(payload.size() + kFrameOverhead);
    frame.push_back(kFrameMarker0);
    frame.push_back(kFrameMarker1);
    Put16(frame, std::uint16_t(payload.size() + kFrameOverhead));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Crc16 keeps the first wire byte of the Modbus order in its high half;
    // this frame sends the two bytes the other way round.
    Put16(frame, Crc16(frame.data(), frame.size()));
    return frame;
}

bool CheckFrame(const std::uint8_t *bytes, std::size_t size)
{
    // Checks, in order, the size bounds, both markers, that the length field equals the bytes
    // given and that the last two bytes, read low byte first, equal the CRC of all before them.
    if (size < kFrameOverhead || size > kMaxFrameSize)
        return false;
    if (bytes[0] != kFrameMarker0 || bytes[1] != kFrameMarker1)
        return false;
    if (Get16(bytes + 2) != size)
        return false;
    return Get16(bytes + size - 2) == Crc16(bytes, size - 2);
}

// Drops the markers and length (4 bytes) and the CRC (2); nothing is checked, so CheckFrame must
// come first.
Bytes FramePayload(const Bytes &frame)
{
    if (frame.size() < kFrameOverhead)
        return {};
    return Bytes(frame.begin() + 4, frame.end() - 2);
}

Bytes BuildAnnounce(std::uint16_t length)
{
    Bytes payload;
    Put16(payload, length);
    return BuildFrame(payload);
}

std::optional<std::uint16_t> ParseAnnounce(const std::uint8_t *bytes, std::size_t size)
{
    // Only a frame of exactly the announce size that passes CheckFrame counts.
    if (size != kAnnounceFrameSize || !CheckFrame(bytes, size))
        return std::nullopt;
    const std::uint16_t length = Get16(bytes + 4);
    // No frame could carry a larger payload, so such a length is refused.
    if (length > kMaxPayload)
        return std::nullopt;
    return length;
}

ParseResult ParseRequest(const Bytes &payload, Request &request)
{
    // UnknownCommand leaves request untouched; beyond the command check it is reset even when the
    // payload later proves malformed.
    if (payload.size() < 2)
        return ParseResult::Malformed;
    const std::uint16_t command = Get16(payload.data());
    if (command < 1 || command > 12)
        return ParseResult::UnknownCommand;
    request = Request{};
    request.Cmd = Command(command);
    const std::size_t size = payload.size();
    const std::uint8_t *p = payload.data();
    switch (request.Cmd) {
    // Command and one port byte, exactly 3 bytes.
    case Command::Open:
        if (size != 3)
            return ParseResult::Malformed;
        request.Port = p[2];
        return ParseResult::Ok;
    case Command::Bye:
        return size == 2 ? ParseResult::Ok : ParseResult::Malformed;
    default:
        break;
    }
    // Every other command carries the 64-bit handle at offset 2, whose high half must be zero, as
    // PutHandle writes it.
    if (size < kHandleRequestSize || Get32(p + 6) != 0)
        return ParseResult::Malformed;
    request.Handle = Get32(p + 2);
    switch (request.Cmd) {
    case Command::Close:
    case Command::GetBaud:
    case Command::GetTimeouts:
    case Command::Purge:
    case Command::GetDcb:
        return size == kHandleRequestSize ? ParseResult::Ok : ParseResult::Malformed;
    case Command::Write:
        if (size < kCountRequestSize)
            return ParseResult::Malformed;
        // A write of 3 bytes must arrive as a payload of 14 + 3 = 17 bytes.
        request.Count = Get32(p + 10);
        // The count must describe exactly the bytes that followed it.
        if (request.Count > kMaxWriteCount || size != kCountRequestSize + request.Count)
            return ParseResult::Malformed;
        request.Data.assign(p + kCountRequestSize, p + size);
        return ParseResult::Ok;
    case Command::Read:
        // A read carries only the count; the data comes back in the reply.
        if (size != kCountRequestSize)
            return ParseResult::Malformed;
        request.Count = Get32(p + 10);
        return request.Count <= kMaxReadCount ? ParseResult::Ok : ParseResult::Malformed;
    case Command::SetBaud:
        if (size != kCountRequestSize)
            return ParseResult::Malformed;
        request.Baud = Get32(p + 10);
        return ParseResult::Ok;
    case Command::SetTimeouts:
        // The record must fill the rest exactly, with no bytes over.
        if (size != kHandleRequestSize + sizeof(platform::CommTimeouts))
            return ParseResult::Malformed;
        GetRecord(p + kHandleRequestSize, request.Timeouts);
        return ParseResult::Ok;
    case Command::SetDcb:
        if (size != kHandleRequestSize + sizeof(platform::Dcb))
            return ParseResult::Malformed;
        GetRecord(p + kHandleRequestSize, request.Dcb);
        return ParseResult::Ok;
    default:
        return ParseResult::Malformed;
    }
}

Bytes OpenRequest(std::uint8_t port)
{
    Bytes out = CommandOnly(Command::Open);
    out.push_back(port);
    return out;
}

Bytes HandleRequest(Command command, std::uint32_t handle)
{
    Bytes out = CommandOnly(command);
    PutHandle(out, handle);
    return out;
}

// count is not checked here; ParseRequest refuses one above kMaxWriteCount.
Bytes WriteRequest(std::uint32_t handle, const std::uint8_t *bytes, std::uint32_t count)
{
    Bytes out = HandleRequest(Command::Write, handle);
    Put32(out, count);
    out.insert(out.end(), bytes, bytes + count);
    return out;
}

Bytes ReadRequest(std::uint32_t handle, std::uint32_t count)
{
    Bytes out = HandleRequest(Command::Read, handle);
    Put32(out, count);
    return out;
}

Bytes SetBaudRequest(std::uint32_t handle, std::uint32_t baud)
{
    Bytes out = HandleRequest(Command::SetBaud, handle);
    Put32(out, baud);
    return out;
}

Bytes SetTimeoutsRequest(std::uint32_t handle, const platform::CommTimeouts &timeouts)
{
    Bytes out = HandleRequest(Command::SetTimeouts, handle);
    PutRecord(out, timeouts);
    return out;
}

Bytes SetDcbRequest(std::uint32_t handle, const platform::Dcb &dcb)
{
    Bytes out = HandleRequest(Command::SetDcb, handle);
    PutRecord(out, dcb);
    return out;
}

Bytes ByeRequest()
{
    return CommandOnly(Command::Bye);
}

// Keeps the kNumberedHandle bit and steps the number in the other bits: 5 gives 6, while
// 0x7FFFFFFE or above gives 1.
std::uint32_t NextNumberedHandle(std::uint32_t previous)
{
    const std::uint32_t number = previous & ~kNumberedHandle;
    // The number after 0x7FFFFFFE would make kNoHandle.
    return kNumberedHandle | (number >= 0x7FFFFFFEu ? 1u : number + 1u);
}

// True only when previous is itself a numbered handle other than kNoHandle and handle is exactly
// the one NextNumberedHandle makes from it.
bool HandleFollows(std::uint32_t previous, std::uint32_t handle)
{
    return (previous & kNumberedHandle) != 0 && previous != kNoHandle && handle == NextNumberedHandle(previous);
}

// 8 bytes, the handle in the low half, which ParseOpenReply requires.
Bytes OpenReply(std::uint32_t handle)
{
    Bytes out;
    PutHandle(out, handle);
    return out;
}

Bytes OkReply(bool ok)
{
    return Bytes{std::uint8_t(ok ? 1 : 0)};
}

// A failed write reports 0 bytes written, whatever written holds.
Bytes WriteReply(bool ok, std::uint32_t written)
{
    Bytes out = OkReply(ok);
    Put32(out, ok ? written : 0);
    return out;
}

// A failure sends a count of 0 and no data, as ParseReadReply demands.
Bytes ReadReply(bool ok, const std::uint8_t *bytes, std::uint32_t count)
{
    Bytes out = OkReply(ok);
    Put32(out, ok ? count : 0);
    if (ok)
        out.insert(out.end(), bytes, bytes + count);
    return out;
}

// No ok byte: only the 32-bit baud.
Bytes GetBaudReply(std::uint32_t baud)
{
    Bytes out;
    Put32(out, baud);
    return out;
}

// The record follows even on failure, so the reply size stays fixed; ParseRecordReply leaves the
// caller's record alone when the ok byte is 0.
Bytes GetTimeoutsReply(bool ok, const platform::CommTimeouts &timeouts)
{
    Bytes out = OkReply(ok);
    PutRecord(out, timeouts);
    return out;
}

Bytes GetDcbReply(bool ok, const platform::Dcb &dcb)
{
    Bytes out = OkReply(ok);
    PutRecord(out, dcb);
    return out;
}

// Exactly 8 bytes with a zero high half, else no handle.
std::optional<std::uint32_t> ParseOpenReply(const Bytes &reply)
{
    if (reply.size() != 8 || Get32(reply.data() + 4) != 0)
        return std::nullopt;
    return Get32(reply.data());
}

std::optional<bool> ParseOkReply(const Bytes &reply)
{
    if (reply.size() != 1 || reply[0] > 1)
        return std::nullopt;
    return reply[0] == 1;
}

std::optional<WriteResult> ParseWriteReply(const Bytes &reply)
{
    if (reply.size() != 5 || reply[0] > 1)
        return std::nullopt;
    return WriteResult{reply[0] == 1, Get32(reply.data() + 1)};
}

// Five bytes of head (ok byte, count) and then exactly count bytes, no more than asked; a failed
// read must carry none. With asked 10, the head 1, 3, 0, 0, 0 and 3 more bytes gives those 3
// bytes.
std::optional<Bytes> ParseReadReply(const Bytes &reply, std::uint32_t asked)
{
    if (reply.size() < 5 || reply[0] > 1)
        return std::nullopt;
    const std::uint32_t n = Get32(reply.data() + 1);
    if (n > asked || reply.size() - 5 != n || (reply[0] == 0 && n != 0))
        return std::nullopt;
    return Bytes(reply.begin() + 5, reply.end());
}

std::optional<std::uint32_t> ParseGetBaudReply(const Bytes &reply)
{
    if (reply.size() != 4)
        return std::nullopt;
    return Get32(reply.data());
}

std::optional<bool> ParseGetTimeoutsReply(const Bytes &reply, platform::CommTimeouts &timeouts)
{
    return ParseRecordReply(reply, timeouts);
}

std::optional<bool> ParseGetDcbReply(const Bytes &reply, platform::Dcb &dcb)
{
    return ParseRecordReply(reply, dcb);
}

namespace {

constexpr char kQueryText[] = "KESTRUNE-NETPORT?";
constexpr char kAnswerText[] = "KESTRUNE-NETPORT";

// The terminating NUL is not included.
Bytes TextBytes(const char *text)
{
    return Bytes(text, text + std::strlen(text));
}

} // namespace

Bytes DiscoveryQuery()
{
    return TextBytes(kQueryText);
}

bool IsDiscoveryQuery(const Bytes &datagram)
{
    // Only an exact match counts: no extra bytes before or after the text.
    return datagram == TextBytes(kQueryText);
}

Bytes DiscoveryAnswer(std::uint16_t tcpPort)
{
    Bytes out = TextBytes(kAnswerText);
    Put16(out, tcpPort);
    return out;
}

// The answer text, then the port low byte first; port 0 is refused.
std::optional<std::uint16_t> ParseDiscoveryAnswer(const Bytes &datagram)
{
    const Bytes text = TextBytes(kAnswerText);
    if (datagram.size() != text.size() + 2 || !std::equal(text.begin(), text.end(), datagram.begin()))
        return std::nullopt;
    const std::uint16_t port = Get16(datagram.data() + text.size());
    if (port == 0)
        return std::nullopt;
    return port;
}

} // namespace netport
