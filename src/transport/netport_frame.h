#pragma once

// The wire format that shares serial ports between copies of the program:
// the frame, the three-frame message exchange and the twelve port commands
// with their request and reply payloads. Everything here is pure: it builds
// bytes and checks bytes received from a peer, whose every length is taken
// as a claim to verify, never as a size to trust.

#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace netport {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFrameMarker0 = 0x05;
inline constexpr std::uint8_t kFrameMarker1 = 0x64;
// Marker, length and CRC around the payload.
inline constexpr std::size_t kFrameOverhead = 6;
inline constexpr std::size_t kMaxFrameSize = 65535;
inline constexpr std::size_t kMaxPayload = kMaxFrameSize - kFrameOverhead; // 65529
// Announce and echo frames carry one 16-bit length.
inline constexpr std::size_t kAnnounceFrameSize = 8;
// A READ reply is ok, a 32-bit count and the bytes, and must fit one data
// frame: a larger count would wrap the 16-bit lengths.
inline constexpr std::uint32_t kMaxReadCount = kMaxPayload - 5; // 65524
// A WRITE request is the command, the handle, the count and the bytes.
inline constexpr std::uint32_t kMaxWriteCount = kMaxPayload - 14; // 65515
// The low half of the OPEN reply when the port could not be opened.
inline constexpr std::uint32_t kNoHandle = 0xFFFFFFFFu;
// The handles this program's server gives: the openings of each port
// numbered in turn, with the top bit set, which no system descriptor has
// (and none is 0 or kNoHandle). To a client a handle is only what it sends
// back, so a peer of any version takes them; this program's client learns
// from them whether another session opened the port since its own last
// one.
inline constexpr std::uint32_t kNumberedHandle = 0x80000000u;
// The handle of the opening after the one that got previous; the first
// opening's after 0.
std::uint32_t NextNumberedHandle(std::uint32_t previous);
// Whether handle is the numbered one right after previous: nobody else (a
// session, or the serving program's own connection) had the port between
// the two openings.
bool HandleFollows(std::uint32_t previous, std::uint32_t handle);

enum class Command : std::uint16_t {
    Open = 1,
    Close = 2,
    Write = 3,
    Read = 4,
    SetBaud = 5,
    GetBaud = 6,
    SetTimeouts = 7,
    GetTimeouts = 8,
    Purge = 9,
    SetDcb = 10,
    GetDcb = 11,
    Bye = 12,
};

// A frame around the payload; empty when the payload is too long for one.
Bytes BuildFrame(const Bytes &payload);
// Marker bytes, the length field equal to the bytes received, and the CRC.
bool CheckFrame(const std::uint8_t *bytes, std::size_t size);
inline bool CheckFrame(const Bytes &frame) { return CheckFrame(frame.data(), frame.size()); }
// The payload of a frame that passed CheckFrame.
Bytes FramePayload(const Bytes &frame);

// The announce (and echo) frame that carries a message length.
Bytes BuildAnnounce(std::uint16_t length);
// The length an 8-byte announce or echo frame carries; none when the frame
// is bad or the length could not be carried by one data frame.
std::optional<std::uint16_t> ParseAnnounce(const std::uint8_t *bytes, std::size_t size);

// A request as the server receives it, with its fields checked.
struct Request {
    Command Cmd = Command::Bye;
    std::uint8_t Port = 0;      // Open
    std::uint32_t Handle = 0;   // every command but Open and Bye
    std::uint32_t Count = 0;    // Write, Read
    std::uint32_t Baud = 0;     // SetBaud
    Bytes Data;                 // Write
    platform::CommTimeouts Timeouts{}; // SetTimeouts
    platform::Dcb Dcb{};        // SetDcb
};

enum class ParseResult {
    Ok,
    // A command number outside 1 to 12: logged, no reply, the session goes on.
    UnknownCommand,
    // A known command whose payload length does not match its fields, a
    // handle whose high half is not 0, or a count above the cap.
    Malformed,
};

ParseResult ParseRequest(const Bytes &payload, Request &request);

// Request payloads, as the client sends them.
Bytes OpenRequest(std::uint8_t port);
Bytes HandleRequest(Command command, std::uint32_t handle); // Close, GetBaud, GetTimeouts, Purge, GetDcb
Bytes WriteRequest(std::uint32_t handle, const std::uint8_t *bytes, std::uint32_t count);
Bytes ReadRequest(std::uint32_t handle, std::uint32_t count);
Bytes SetBaudRequest(std::uint32_t handle, std::uint32_t baud);
Bytes SetTimeoutsRequest(std::uint32_t handle, const platform::CommTimeouts &timeouts);
Bytes SetDcbRequest(std::uint32_t handle, const platform::Dcb &dcb);
Bytes ByeRequest();

// Reply payloads, as the server sends them.
Bytes OpenReply(std::uint32_t handle);
Bytes OkReply(bool ok);
Bytes WriteReply(bool ok, std::uint32_t written);
// ok is sent only with all count bytes; otherwise 0 and a zero count.
Bytes ReadReply(bool ok, const std::uint8_t *bytes, std::uint32_t count);
Bytes GetBaudReply(std::uint32_t baud);
Bytes GetTimeoutsReply(bool ok, const platform::CommTimeouts &timeouts);
Bytes GetDcbReply(bool ok, const platform::Dcb &dcb);

// Reply parsers of the client: none when the reply's length does not match
// what the command answers.
std::optional<std::uint32_t> ParseOpenReply(const Bytes &reply);
std::optional<bool> ParseOkReply(const Bytes &reply);
struct WriteResult { bool Ok; std::uint32_t Written; };
std::optional<WriteResult> ParseWriteReply(const Bytes &reply);
// The bytes read; an empty vector for ok 0. None as well when the reply
// holds more bytes than were asked for.
std::optional<Bytes> ParseReadReply(const Bytes &reply, std::uint32_t asked);
std::optional<std::uint32_t> ParseGetBaudReply(const Bytes &reply);
std::optional<bool> ParseGetTimeoutsReply(const Bytes &reply, platform::CommTimeouts &timeouts);
std::optional<bool> ParseGetDcbReply(const Bytes &reply, platform::Dcb &dcb);

// The small UDP exchange by which a client finds servers: a query sent to
// the server's port (broadcast or to one address), answered with the TCP
// port it serves on. The answer is no larger than the query.
Bytes DiscoveryQuery();
bool IsDiscoveryQuery(const Bytes &datagram);
Bytes DiscoveryAnswer(std::uint16_t tcpPort);
std::optional<std::uint16_t> ParseDiscoveryAnswer(const Bytes &datagram);

} // namespace netport
