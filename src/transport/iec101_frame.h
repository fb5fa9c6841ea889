#pragma once

// FT1.2 frames of the IEC 60870-5-101 link (one-byte link address) as pure
// byte work: the two frame builders, the control field of a request, the
// receive state machine fed from a byte source, and the two checks that
// turn a received frame into a link result. The protocol class puts these
// on a connection; tests and the fuzz target drive them directly.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace iec101 {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kFixedStart = 0x10;
inline constexpr std::uint8_t kVariableStart = 0x68;
inline constexpr std::uint8_t kFrameEnd = 0x16;
// The single control character: not part of this link, a received one is
// noise.
inline constexpr std::uint8_t kSingleCharacter = 0xE5;

// The largest ASDU a variable frame carries: L counts C and A as well and
// must stay below 256.
inline constexpr std::size_t kMaxAsduLength = 253;

// Bits of the control field.
inline constexpr std::uint8_t kControlPrm = 0x40;
inline constexpr std::uint8_t kControlFcbAcd = 0x20;
inline constexpr std::uint8_t kControlFcvDfc = 0x10;
inline constexpr std::uint8_t kControlFunction = 0x0F;

// Functions of requests and of replies.
inline constexpr std::uint8_t kFunctionResetLink = 0;
inline constexpr std::uint8_t kFunctionUserData = 3;
inline constexpr std::uint8_t kFunctionClass1 = 10;
inline constexpr std::uint8_t kFunctionClass2 = 11;
inline constexpr std::uint8_t kReplyAck = 0;
inline constexpr std::uint8_t kReplyNack = 1;
inline constexpr std::uint8_t kReplyUserData = 8;
inline constexpr std::uint8_t kReplyNoData = 9;

// Link results of a receive, a reply check or a link service; 0 is success.
enum LinkResult : std::int32_t
{
    LinkAccepted = 0,
    LinkNoFrame = 1,       // stop, no start byte, header or byte missing, L bytes differ, nothing written
    LinkPrmOrFunction = 2, // PRM set in a reply, or a confirmation with a function other than 0 and 1
    LinkWrongFrame = 3,    // a fixed frame where user data were expected, or an unexpected function
    LinkRefused = 4,       // end byte missing, other link address, a variable negative acknowledgement
    LinkFixedNack = 10,    // fixed negative acknowledgement (function 1)
    LinkFixedNoData = 11,  // fixed "requested data not available" (function 9)
    LinkChecksum = 100,    // checksum error (after the last send, for the services)
};

// Arithmetic sum modulo 256.
std::uint8_t Ft12Checksum(const std::uint8_t *bytes, std::size_t count);

// 10, C, A, CS, 16.
Bytes BuildFixedFrame(std::uint8_t control, std::uint8_t address);
// 68, L, L, 68, C, A, ASDU, CS, 16; false, with out untouched, for an ASDU
// longer than kMaxAsduLength.
bool BuildVariableFrame(std::uint8_t control, std::uint8_t address, const Bytes &asdu, Bytes &out);

// The control field of a request with FCV set: bit 7 kept from previous,
// PRM set, FCB the inverse of bit 0 of the frame-count state (the caller's
// state starts at 0 and no service toggles it, so FCB stays 1).
std::uint8_t RequestControl(std::uint8_t previous, std::uint8_t function, std::int32_t fcbState);
// The reset of the remote link: PRM only, FCB and FCV clear, bit 7 kept.
std::uint8_t ResetControl(std::uint8_t previous);

// How long a read of the receive may wait.
enum class Ft12Wait
{
    StartByte, // the reply's first byte: the device's response time
    FrameByte, // the bytes of a frame once it started
};

// Where the receive state machine takes its bytes from.
class Ft12ByteSource
{
public:
    virtual ~Ft12ByteSource() = default;
    // Reads up to count bytes within the wait; the number read.
    virtual std::size_t Read(std::uint8_t *buffer, std::size_t count, Ft12Wait wait) = 0;
    // Whether a stop is pending; asked before every attempt and byte.
    virtual bool StopPending() = 0;
    // The frame being received has count bytes still to come, back to back:
    // the source may let them collect rather than wake for each one. 0 ends
    // the notice.
    virtual void ExpectBytes(std::size_t /*count*/) {}
};

struct Ft12Reception
{
    std::int32_t Result = LinkNoFrame;
    // The frame as received, start byte first (what arrived of it on a
    // failure).
    Bytes Frame;
    // Error and statistics ids in the order they are to be recorded.
    std::vector<std::uint32_t> Ids;
    // The bytes took the shape of a frame: its header, all of its bytes and
    // its end byte came (the checksum and address aside).
    bool Shaped = false;
    // The request's echo came ahead of the frame (or of the silence).
    bool EchoPassed = false;
    // On a line known to echo, the request's copy came damaged or cut short
    // while its echo was due: the adapter still echoes, though its echo
    // told nothing intact.
    bool DamagedEchoPassed = false;
    // On a line known to echo, the echo was due and never came: a frame
    // that a secondary may send came (taken, or not told from a late one),
    // and nothing beside the frames held what an echo leaves (a whole copy
    // with one byte spoilt at most, or the request's first or last two
    // bytes or more in a row). The exchange tells that the echo is
    // missing, whether it took the frame or failed.
    bool EchoMissed = false;

    bool IsFixed() const { return !Frame.empty() && Frame[0] == kFixedStart; }
    // C of the frame; 0 when the frame did not get that far.
    std::uint8_t Control() const;
    // A of the frame; 0 when the frame did not get that far.
    std::uint8_t Address() const;
    // The ASDU of an accepted variable frame; empty otherwise.
    Bytes Asdu() const;
};

// Waits for the start byte that may pass in silence.
inline constexpr int kStartByteAttempts = 6;
// The most bytes one receive passes over: those of the longest frame of
// this link (4 + 255 + 2), which no Modbus RTU frame exceeds either, so
// that a late reply of either protocol ahead of the reply is passed over.
// Every byte read counts but those of the frame the receive ends with:
// bytes that start no frame, starts that take no shape, frames held, frames
// passed over, copies of the request and what a failed receive drains. A
// start byte read within the bound still has its frame read, so one receive
// reads at most 261 + 260 = 521 bytes; only the request's first intact echo
// starts the count afresh (at most 1042 bytes with it), and on a line known
// to echo a frame held at the bound has one byte more read behind it to
// tell whether the line fell silent (522 bytes without the echo).
inline constexpr std::size_t kMostBytesPassedOver = 261;
// The most bytes (the bus turnaround, a single character, a stray byte)
// that may come behind a frame held while the echo is due for it still to
// be the reply, when they are not two of the request's bytes in a row and
// none is the request's own first or last byte: more may carry a piece of
// the request, cut or spoilt, that no likeness can tell from stray bytes.
inline constexpr std::size_t kFewStrayBytes = 2;

// Receives one frame from a device with the link address (a value above 255
// never matches). expectedAsdu (-1 for any) only records a differing ASDU
// length, the frame is still accepted.
//
// request is the frame just sent (empty when none went out since the last
// receive). A frame that copies it byte for byte is its echo, as a two-wire
// RS-485 adapter without echo suppression hands every request back: a
// request carries PRM, which no secondary's reply does, so no reply can be
// such a copy. The echo is passed over, recorded nowhere, and the hunt goes
// on for the reply with its waits and bounds counted afresh from the echo
// (only the first copy restarts them, so copies that keep coming cannot
// hold the receive).
//
// On a line known to echo (lineEchoes) the echo is due until it comes, and
// it is known by its likeness to the request: whole, or damaged on the
// line, that is with one byte spoilt, or cut short at its start or its end
// with more than half of it left. Every byte that came while it was due is
// judged so, those of a frame that failed its checks as well: a frame that
// begins as the request cut short at its end is the echo, and the bytes it
// read past the request's last matching byte (an answer glued to the cut
// echo) are hunted again. Nothing else is the echo, and nothing else ends
// the wait for it: a turnaround byte (00, FF), a single character (E5,
// A2), a stray byte, a frame no secondary sends that is not like the
// request, another station's request are passed over. The first frame that
// a secondary may send (to any station) is held while the echo is due:
// - the echo behind it, whole or damaged, drops it and every frame behind
//   it (they came before the request went out), and what follows the echo
//   is judged as the reply; the echo counts whether a reply follows or not;
// - one reply time of silence behind it, and behind it nothing but bytes
//   that no copy of the request explains (no more than kFewStrayBytes, not
//   two of the request's bytes in a row, none the request's first or last
//   byte, which is all an echo cut to one byte leaves): it is the reply
//   (this echo was lost, or the adapter no longer echoes);
// - more behind it (a piece of the request that is no echo, whole or cut
//   and spoilt in more than one byte, a frame no secondary sends, a second
//   frame a secondary may send), then a reply time of silence with no echo:
//   the receive fails (no frame, error 23), as it cannot tell the frames
//   from late ones;
// - bytes behind it up to the bound: the receive fails as well.
// A damaged echo with nothing ahead of it is the echo all the same, and the
// reply behind it is judged as behind an intact one; a second copy of the
// request, damaged, behind the echo is passed over as an intact one is.
// The bytes a copy explains (its whole length with one byte spoilt, its
// first bytes in order) are never hunted again as a frame, though a spoilt
// byte may look like a start byte and the copy's tail like a frame; only
// what lies behind the copy is. A start byte among the copy's own bytes
// that are still hunted (its last byte, or the rest of a copy a pause cut
// short) may be a byte of the copy spoilt as well as the start of an
// answer glued to an echo cut by one: a frame it begins that goes on as
// the copy does is the result only when this station may have sent it,
// else the bytes behind that byte are hunted again (the frame's failure
// stands when no frame follows). A frame that failed its checks
// while the echo was due stays among the bytes judged for the copy, as a
// pause inside the echo may let one take shape from the copy's own bytes.
// A request's data may hold anything, a station's own frame too (a
// set-point's value, a file's bytes): a frame that lies wholly among the
// bytes of a copy, the copy's first bytes ahead of it and every byte up to
// its end the request's with one byte spoilt at most, is the request's own
// and never the reply, nor held, nor the receive's failure, however the
// echo's pauses cut the copy.
// The reception tells whether the echo came,
// intact or damaged, and whether a frame a secondary may send came with
// nothing beside it that an echo leaves (EchoMissed): such an exchange is
// evidence that the echo is missing whether it took the frame or failed,
// so that an adapter that stopped echoing is forgotten whatever trails
// its replies. A late frame is still taken where nothing can tell it: when
// it came alone (its echo and reply both lost), when the echo is lost and
// the device answers later than one reply time with no more than a couple
// of stray bytes between, and when the echo comes more than one reply time
// behind it.
//
// Bytes that cannot start a frame are passed over (a late reply of another
// protocol on the same line, say), and so is a start byte whose frame does
// not take shape (header, length or end byte wrong, a byte missing): the
// bytes read after it are searched for a start byte again. A frame that
// took shape is the result, whatever its checks say. When no frame comes,
// the result is the first start byte's failure, or no frame (error 23).
Ft12Reception ReceiveFt12Frame(Ft12ByteSource &source, std::uint64_t deviceAddress, std::int32_t expectedAsdu,
                               const Bytes &request = {}, bool lineEchoes = false);

// Whether the bytes one receive read hold an answer of the station at the
// address, taken as a frame or not: the single character E5 (the "no data"
// some stations give), or a whole frame the station may have sent (its
// address, PRM clear, its checksum holding), whatever came around it. The
// bytes of the request's copy are the request's own, however the line
// spoilt (one byte) or cut it (more than half left): an E5 or a frame among
// them answers nothing. A turnaround or filler byte an adapter adds behind
// the copy (00, FF), any other byte that starts no frame and a frame of
// another station are no answer either. request is the frame whose copy may be among the bytes
// (empty when none went out).
bool HoldsStationAnswer(const Bytes &received, const Bytes &request, std::uint64_t deviceAddress);

// The check of a reply to a request of data (user data expected).
std::int32_t CheckDataReply(Ft12Reception &reception);
// The check of a reply to user data or a reset (a confirmation expected,
// fixed or variable).
std::int32_t CheckConfirmReply(Ft12Reception &reception);

} // namespace iec101
