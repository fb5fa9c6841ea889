/*
 * Carries one message over a TLS stream as three frames: the sender announces the payload length,
 * the receiver echoes it back, and then the sender sends the data frame. SendMessage and
 * ReceiveMessage are the two ends of this exchange, so each call on one side needs the other on
 * the peer. Both fail on any timeout, stop or unsound frame.
 */
#include "transport/netport_link.h"

namespace netport {

namespace {

bool SendFrame(platform::TlsStream &stream, const Bytes &frame, std::chrono::milliseconds timeout,
               const StopFlag *stop)
{
    // An empty frame is BuildFrame's refusal of an oversize payload, so nothing is sent.
    return !frame.empty() && stream.Send(frame.data(), frame.size(), timeout, stop);
}

std::optional<std::uint16_t> ReceiveAnnounce(platform::TlsStream &stream, std::chrono::milliseconds timeout,
                                             const StopFlag *stop)
{
    std::uint8_t frame[kAnnounceFrameSize];
    if (!stream.Receive(frame, sizeof frame, timeout, stop))
        return std::nullopt;
    // ParseAnnounce rejects lengths one data frame cannot carry, so the receive size built from
    // this length stays within kMaxFrameSize.
    return ParseAnnounce(frame, sizeof frame);
}

} // namespace

bool SendMessage(platform::TlsStream &stream, const Bytes &payload, std::chrono::milliseconds timeout,
                 const StopFlag *stop)
{
    // Checked before the 16-bit cast below, which would otherwise send a wrong length: 65536 would
    // become 0.
    if (payload.size() > kMaxPayload)
        return false;
    if (!SendFrame(stream, BuildAnnounce(std::uint16_t(payload.size())), timeout, stop))
        return false;
    // The echo only paces the exchange; its frame must still be sound.
    if (!ReceiveAnnounce(stream, timeout, stop))
        return false;
    return SendFrame(stream, BuildFrame(payload), timeout, stop);
}

bool ReceiveMessage(platform::TlsStream &stream, Bytes &payload, std::chrono::milliseconds firstWait,
                    std::chrono::milliseconds stepWait, const StopFlag *stop)
{
    payload.clear();
    const auto length = ReceiveAnnounce(stream, firstWait, stop);
    if (!length)
        return false;
    if (!SendFrame(stream, BuildAnnounce(*length), stepWait, stop))
        return false;
    // Exactly the announced size is read: the frame's own length field must
    // then agree with it.
    Bytes frame(std::size_t(*length) + kFrameOverhead);
    if (!stream.Receive(frame.data(), frame.size(), stepWait, stop) || !CheckFrame(frame))
        return false;
    payload = FramePayload(frame);
    return true;
}

} // namespace netport
