/*
 * Turns a device's reply PDU into the bytes a serial or TCP client receives, applying at most one
 * fault on the way. ApplyFault runs first for both transports. It either silences the reply,
 * replaces the whole frame, sets a delay, marks the address to be changed, or alters the PDU
 * through ApplyPduFault. Only when it returns Framed does a shaper wrap the PDU. The RTU shaper
 * then adds the address and CRC and applies the faults that need the finished frame; the TCP
 * shaper builds the seven-byte header and may cut the reply.
 */
#include "devsim/reply_shaping.h"

#include "devsim/crc.h"

#include <algorithm>
#include <random>

namespace devsim {

namespace {

Bytes RandomBytes(int count)
{
    // The fixed seed and per-thread generator give each thread the same garbage sequence on every
    // run, so faulty exchanges repeat; a count of zero or less yields no bytes.
    static thread_local std::mt19937 generator{12345};
    Bytes bytes(static_cast<std::size_t>(count > 0 ? count : 0));
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(generator());
    return bytes;
}

// The faults that make a read reply's byte count disagree with its request;
// the PDU is function, byte count, data.
void ApplyByteCountFault(Bytes &pdu, const Fault &fault)
{
    // Only functions 1 to 4 carry a byte count at pdu[1]; other replies, and replies shorter than
    // two bytes, stay unchanged.
    if (pdu.size() < 2 || pdu[0] < 1 || pdu[0] > 4)
        return;
    if (fault.Kind == FaultKind::SurplusByteInFront) {
        // The count grows to cover the inserted byte, so it stays consistent while the data
        // shifts: count 4 plus a surplus byte becomes count 5.
        pdu.insert(pdu.begin() + 2, static_cast<std::uint8_t>(fault.Value));
        pdu[1] = static_cast<std::uint8_t>(pdu[1] + 1);
    } else {
        // The data stays as it is and only the count moves, wrapping modulo 256: count 4 with
        // Value -1 gives 3.
        pdu[1] = static_cast<std::uint8_t>(pdu[1] + fault.Value);
    }
}

// The faults that change the PDU itself, the same on every transport.
void ApplyPduFault(Bytes &pdu, const Fault &fault)
{
    switch (fault.Kind) {
    case FaultKind::SurplusByteInFront:
    case FaultKind::ByteCountOff:
        ApplyByteCountFault(pdu, fault);
        break;
    case FaultKind::Exception:
        // The exception uses the request's function with the high bit cleared; an empty PDU yields
        // function 0.
        pdu = ExceptionPdu(pdu.empty() ? 0 : static_cast<std::uint8_t>(pdu[0] & 0x7F),
                           static_cast<std::uint8_t>(fault.Value));
        break;
    case FaultKind::WrongFunction:
        if (!pdu.empty())
            pdu[0] = static_cast<std::uint8_t>((pdu[0] + 1) & 0x7F);
        break;
    case FaultKind::ShortByOne:
        if (!pdu.empty())
            pdu.pop_back();
        break;
    case FaultKind::LongByOne:
        pdu.push_back(0x00);
        break;
    default:
        break;
    }
}

} // namespace

std::chrono::nanoseconds CharacterTime(std::uint32_t baud)
{
    // Time is 11e9 ns divided by baud: 9600 gives 1,145,833 ns. A zero baud gives zero time
    // instead of dividing by zero.
    return std::chrono::nanoseconds(baud ? 11'000'000'000ull / baud : 0);
}

namespace {

enum class Shaping { Silent, Replaced, Framed };

// Applies a fault before framing: silence, a reply replaced whole, a delay,
// or a changed PDU; wrongAddress tells the framer to change the address.
Shaping ApplyFault(const std::optional<Fault> &fault, Bytes &pdu, WireReply &reply, bool &wrongAddress)
{
    // Cleared first so a caller's earlier value never carries over.
    wrongAddress = false;
    if (!fault)
        return Shaping::Framed;
    switch (fault->Kind) {
    case FaultKind::Silence: return Shaping::Silent;
    case FaultKind::Garbage: reply.Frame = RandomBytes(fault->Value); return Shaping::Replaced;
    case FaultKind::RawReply: reply.Frame = fault->Bytes; return Shaping::Replaced;
    // Delay and LateReply still frame the reply; LateReply also sets LineGoesOn.
    case FaultKind::Delay: reply.Delay = std::chrono::milliseconds(fault->Value); break;
    case FaultKind::LateReply:
        reply.Delay = std::chrono::milliseconds(fault->Value);
        reply.LineGoesOn = true;
        break;
    case FaultKind::WrongAddress: wrongAddress = true; break;
    default: ApplyPduFault(pdu, *fault); break;
    }
    return Shaping::Framed;
}

} // namespace

std::optional<WireReply> ShapeRtuReply(std::uint8_t address, Bytes pdu, const std::optional<Fault> &fault)
{
    WireReply reply;
    bool wrongAddress = false;
    switch (ApplyFault(fault, pdu, reply, wrongAddress)) {
    case Shaping::Silent: return std::nullopt;
    case Shaping::Replaced: return reply;
    case Shaping::Framed: break;
    }
    // Address 255 plus one wraps to 0.
    reply.Frame.push_back(static_cast<std::uint8_t>(wrongAddress ? address + 1 : address));
    reply.Frame.insert(reply.Frame.end(), pdu.begin(), pdu.end());
    // The CRC is computed before the CRC and trailing-byte faults, so WrongCrc damages a valid
    // last byte and trailing bytes fall outside the checked frame.
    AppendCrc(reply.Frame);
    if (fault && fault->Kind == FaultKind::WrongCrc)
        reply.Frame.back() ^= 0x5A;
    if (fault && fault->Kind == FaultKind::TrailingFF)
        reply.Frame.push_back(0xFF);
    if (fault && fault->Kind == FaultKind::TrailingZeros)
        reply.Frame.insert(reply.Frame.end(), static_cast<std::size_t>(std::max(fault->Value, 0)), 0x00);
    if (fault && fault->Kind == FaultKind::ForeignFrame) {
        // A Value of 0 puts the foreign bytes ahead of the reply; any other value puts them after
        // it.
        const auto at = fault->Value == 0 ? reply.Frame.begin() : reply.Frame.end();
        reply.Frame.insert(at, fault->Bytes.begin(), fault->Bytes.end());
    }
    if (fault && fault->Kind == FaultKind::PauseInReply) {
        // For a frame of 4 bytes or fewer, CutAt equals the size, and the line sends such a frame
        // whole.
        reply.CutAt = std::min<std::size_t>(4, reply.Frame.size());
        reply.CutPause = std::chrono::milliseconds(fault->Value);
    }
    return reply;
}

std::optional<WireReply> ShapeTcpReply(std::uint16_t transaction, std::uint8_t unit, Bytes pdu,
                                       const std::optional<Fault> &fault)
{
    WireReply reply;
    bool wrongAddress = false;
    switch (ApplyFault(fault, pdu, reply, wrongAddress)) {
    case Shaping::Silent: return std::nullopt;
    case Shaping::Replaced: return reply;
    case Shaping::Framed: break;
    }
    if (wrongAddress)
        unit = static_cast<std::uint8_t>(unit + 1);
    // The length counts the unit byte plus the PDU: a 5-byte PDU gives 6.
    const std::size_t length = pdu.size() + 1;
    reply.Frame = {static_cast<std::uint8_t>(transaction >> 8),
                   static_cast<std::uint8_t>(transaction & 0xFF),
                   0,
                   0,
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF),
                   unit};
    reply.Frame.insert(reply.Frame.end(), pdu.begin(), pdu.end());
    if (fault && fault->Kind == FaultKind::CutReply && fault->Value > 0) {
        // The cut is clamped to the frame; the rest follows 400 ms later.
        reply.CutAt = std::min(static_cast<std::size_t>(fault->Value), reply.Frame.size());
        reply.CutPause = std::chrono::milliseconds(400);
    }
    return reply;
}

} // namespace devsim
