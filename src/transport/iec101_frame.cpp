#include "transport/iec101_frame.h"

#include "common/error_ids.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace iec101 {

std::uint8_t Ft12Checksum(const std::uint8_t *bytes, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Bytes BuildFixedFrame(std::uint8_t control, std::uint8_t address)
{
    const std::uint8_t body[2] = {control, address};
    return {kFixedStart, control, address, Ft12Checksum(body, 2), kFrameEnd};
}

bool BuildVariableFrame(std::uint8_t control, std::uint8_t address, const Bytes &asdu, Bytes &out)
{
    if (asdu.size() > kMaxAsduLength)
        return false;
    const auto length = static_cast<std::uint8_t>(asdu.size() + 2);
    out.clear();
    out.reserve(asdu.size() + 8);
    out.insert(out.end(), {kVariableStart, length, length, kVariableStart, control, address});
    out.insert(out.end(), asdu.begin(), asdu.end());
    out.push_back(Ft12Checksum(out.data() + 4, out.size() - 4));
    out.push_back(kFrameEnd);
    return true;
}

std::uint8_t RequestControl(std::uint8_t previous, std::uint8_t function, std::int32_t fcbState)
{
    std::uint8_t c = static_cast<std::uint8_t>((previous & 0x80) | kControlPrm | kControlFcvDfc);
    if ((fcbState & 1) == 0)
        c |= kControlFcbAcd;
    return static_cast<std::uint8_t>(c | (function & kControlFunction));
}

std::uint8_t ResetControl(std::uint8_t previous)
{
    return static_cast<std::uint8_t>((previous & 0x80) | kControlPrm | kFunctionResetLink);
}

std::uint8_t Ft12Reception::Control() const
{
    if (IsFixed())
        return Frame.size() > 1 ? Frame[1] : 0;
    return Frame.size() > 4 ? Frame[4] : 0;
}

std::uint8_t Ft12Reception::Address() const
{
    if (IsFixed())
        return Frame.size() > 2 ? Frame[2] : 0;
    return Frame.size() > 5 ? Frame[5] : 0;
}

Bytes Ft12Reception::Asdu() const
{
    if (Result != LinkAccepted || IsFixed() || Frame.size() < 8)
        return {};
    return Bytes(Frame.begin() + 6, Frame.end() - 2);
}

namespace {

bool AddressMatches(std::uint64_t deviceAddress, std::uint8_t received)
{
    return deviceAddress == received;
}

Ft12Reception Fail(Ft12Reception r, std::int32_t result, std::uint32_t id)
{
    r.Ids.push_back(id);
    r.Result = result;
    return r;
}

Ft12Reception ReceiveVariable(Ft12ByteSource &source, Ft12Reception r, std::uint64_t deviceAddress,
                              std::int32_t expectedAsdu)
{
    if (source.StopPending())
        return r;
    std::uint8_t header[3] = {};
    const std::size_t got = source.Read(header, 3, Ft12Wait::FrameByte);
    r.Frame.insert(r.Frame.end(), header, header + got);
    if (got < 3 || header[2] != kVariableStart)
        return Fail(std::move(r), LinkNoFrame, ErrorReadFrame);
    // The length is read twice so that a damaged one is caught before the
    // body is waited for.
    if (header[0] != header[1])
        return Fail(std::move(r), LinkNoFrame, ErrorLengthCopyDiffers);
    const std::size_t length = header[0];
    // C and A at least: a shorter frame has no place for them.
    if (length < 2)
        return Fail(std::move(r), LinkNoFrame, ErrorReadFrame);
    // The header gave the length: the body and its end come at once, and
    // the bytes are still read (and their wait measured) one by one.
    struct EndOfNotice
    {
        Ft12ByteSource &Source;
        ~EndOfNotice() { Source.ExpectBytes(0); }
    } endOfNotice{source};
    source.ExpectBytes(length + 2);
    for (std::size_t i = 0; i < length + 2; ++i) {
        if (source.StopPending())
            return r;
        std::uint8_t byte = 0;
        if (source.Read(&byte, 1, Ft12Wait::FrameByte) != 1)
            return Fail(std::move(r), LinkNoFrame, ErrorReadFrame);
        r.Frame.push_back(byte);
    }
    const std::size_t n = r.Frame.size();
    if (r.Frame[n - 1] != kFrameEnd)
        return Fail(std::move(r), LinkRefused, ErrorReadFrame);
    r.Shaped = true;
    if (Ft12Checksum(r.Frame.data() + 4, length) != r.Frame[n - 2])
        return Fail(std::move(r), LinkChecksum, ErrorCrc);
    if (!AddressMatches(deviceAddress, r.Frame[5]))
        return Fail(std::move(r), LinkRefused, ErrorReplyAddress);
    r.Result = LinkAccepted;
    if (expectedAsdu != -1 && static_cast<std::size_t>(expectedAsdu) != length - 2)
        r.Ids.push_back(ErrorDataSizeMismatch);
    return r;
}

Ft12Reception ReceiveFixed(Ft12ByteSource &source, Ft12Reception r, std::uint64_t deviceAddress)
{
    std::uint8_t rest[4] = {};
    const std::size_t got = source.Read(rest, 4, Ft12Wait::FrameByte);
    r.Frame.insert(r.Frame.end(), rest, rest + got);
    if (got < 4 || rest[3] != kFrameEnd)
        return Fail(std::move(r), LinkRefused, ErrorReadFrame);
    r.Shaped = true;
    if (Ft12Checksum(r.Frame.data() + 1, 2) != r.Frame[3])
        return Fail(std::move(r), LinkChecksum, ErrorCrc);
    if (!AddressMatches(deviceAddress, r.Frame[2]))
        return Fail(std::move(r), LinkRefused, ErrorReplyAddress);
    switch (r.Frame[1] & kControlFunction) {
    case kReplyNack:
        r.Ids.push_back(ErrorSendNack);
        r.Ids.push_back(StatFixedFramesReceived);
        r.Result = LinkFixedNack;
        return r;
    case kReplyNoData:
        r.Ids.push_back(ErrorRequestNack);
        r.Ids.push_back(StatFixedFramesReceived);
        r.Result = LinkFixedNoData;
        return r;
    case kReplyAck:
    case kReplyUserData:
        r.Ids.push_back(StatFixedFramesReceived);
        break;
    default:
        break;
    }
    r.Result = LinkAccepted;
    return r;
}

// The line, with what it delivered in one receive kept while that is
// wanted: what came while the request's echo was due is compared with the
// request.
class RecordedSource : public Ft12ByteSource
{
public:
    RecordedSource(Ft12ByteSource &line, bool recording) : line_(line), recording_(recording) {}

    std::size_t Read(std::uint8_t *buffer, std::size_t count, Ft12Wait wait) override
    {
        const std::size_t n = line_.Read(buffer, count, wait);
        if (recording_)
            bytes_.insert(bytes_.end(), buffer, buffer + n);
        delivered_ += n;
        return n;
    }
    bool StopPending() override { return line_.StopPending(); }
    void ExpectBytes(std::size_t count) override { line_.ExpectBytes(count); }

    void StopRecording() { recording_ = false; }
    const Bytes &Recorded() const { return bytes_; }
    // Every byte the line delivered, recorded or not: while recording, as
    // many as were recorded.
    std::size_t Delivered() const { return delivered_; }

private:
    Ft12ByteSource &line_;
    bool recording_;
    Bytes bytes_;
    std::size_t delivered_ = 0;
};

// The source with the bytes of a start that took no shape put back in
// front, so that the hunt reads them again.
class RereadSource : public Ft12ByteSource
{
public:
    explicit RereadSource(Ft12ByteSource &line) : line_(line) {}

    std::size_t Read(std::uint8_t *buffer, std::size_t count, Ft12Wait wait) override
    {
        std::size_t n = 0;
        for (; n < count && !again_.empty(); ++n) {
            buffer[n] = again_.front();
            again_.pop_front();
        }
        return n < count ? n + line_.Read(buffer + n, count - n, wait) : n;
    }

    bool StopPending() override { return line_.StopPending(); }
    // Only what the line still owes is announced to it: bytes held here to
    // be read again are no longer on their way, and a connection that asks
    // its server for the announced bytes in one read would wait for ones
    // that never come and lose those that do.
    void ExpectBytes(std::size_t count) override
    {
        line_.ExpectBytes(count > again_.size() ? count - again_.size() : 0);
    }

    // Bytes [from, end) of what was read are read again, before the line.
    void ReadAgain(const Bytes &read, std::size_t from)
    {
        if (from < read.size())
            again_.insert(again_.begin(), read.begin() + static_cast<std::ptrdiff_t>(from), read.end());
    }
    // Bytes read from the line that are still to be read again.
    std::size_t Pending() const { return again_.size(); }

private:
    Ft12ByteSource &line_;
    std::deque<std::uint8_t> again_;
};

// A whole frame that a secondary may have sent, to this station or another:
// its checksum held and PRM is clear. A copy of a request, damaged or not,
// is none.
bool SecondaryMaySend(const Ft12Reception &r)
{
    return r.Shaped && r.Result != LinkChecksum && (r.Control() & kControlPrm) == 0;
}

// A whole frame that this station may have sent: one a secondary may send,
// with this station's address (a shaped frame is refused for its address
// only).
bool StationMaySend(const Ft12Reception &r)
{
    return SecondaryMaySend(r) && r.Result != LinkRefused;
}

// Whether the count bytes at bytes are the request's first count bytes with
// one byte at most spoilt.
bool AtMostOneByteDiffers(const std::uint8_t *bytes, const Bytes &request, std::size_t count)
{
    int differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != request[i] && ++differing > 1)
            return false;
    }
    return true;
}

// The fewest of the request's bytes, unspoilt and in a row, that a copy cut
// short keeps: more than half of it. Fewer are as likely a few stray bytes.
std::size_t MostOfRequest(const Bytes &request)
{
    return request.size() / 2 + 1;
}

// Whether the bytes hold the request whole with one byte spoilt at most,
// or its first or last fewest bytes (up to all of it) in a row.
bool HoldsCopyOrEnd(const std::uint8_t *bytes, std::size_t count, const Bytes &request, std::size_t fewest)
{
    const std::size_t size = request.size();
    if (size == 0 || fewest == 0 || fewest > size || count < fewest)
        return false;
    const std::uint8_t *end = bytes + count;
    const auto few = static_cast<std::ptrdiff_t>(fewest);
    if (std::search(bytes, end, request.begin(), request.begin() + few) != end ||
        std::search(bytes, end, request.end() - few, request.end()) != end)
        return true;
    for (std::size_t at = 0; at + size <= count; ++at) {
        if (AtMostOneByteDiffers(bytes + at, request, size))
            return true;
    }
    return false;
}

// Whether the bytes hold a copy of the request as the line may damage it:
// whole with one byte spoilt, or cut short at its start or its end, more
// than half of it left. What a secondary sends differs from a request in
// its control field and checksum at least, and a turnaround byte, a single
// character or a stray byte is far shorter: none of them is such a copy.
bool HoldsDamagedCopy(const std::uint8_t *bytes, std::size_t count, const Bytes &request)
{
    return HoldsCopyOrEnd(bytes, count, request, MostOfRequest(request));
}

// Whether the few bytes that came behind a frame held while the echo was
// due are such as no copy of the request explains: the bus turnaround, a
// single character, a stray byte, no more than kFewStrayBytes of them, not
// two of the request's bytes in a row, and none of them the request's own
// first or last byte (all that an echo cut to one byte leaves, the
// turnaround beside it or not). More may be a piece of the request, cut or
// spoilt, that no likeness tells from stray bytes.
bool NoCopyExplains(const Bytes &bytes, const Bytes &request)
{
    if (bytes.size() > kFewStrayBytes)
        return false;
    if (!request.empty() && std::any_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) {
            return b == request.front() || b == request.back();
        }))
        return false;
    for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
        const std::uint8_t pair[2] = {bytes[at], bytes[at + 1]};
        if (std::search(request.begin(), request.end(), pair, pair + 2) != request.end())
            return false;
    }
    return true;
}

// The fewest of the request's first or last bytes, in a row, that tell an
// echo cut short from stray bytes when the adapter is in question: a lone
// byte is as likely the bus turnaround or a stray start byte.
inline constexpr std::size_t kFewestOfACutEcho = 2;

// Whether the bytes, which hold no frame a secondary may send, hold what an
// echo of the request leaves: a whole copy with one byte spoilt at most, or
// its first or last kFewestOfACutEcho bytes or more in a row.
bool HoldsPieceOfEcho(const std::uint8_t *bytes, std::size_t count, const Bytes &request)
{
    return HoldsCopyOrEnd(bytes, count, request, std::min(kFewestOfACutEcho, request.size()));
}

// Whether a copy's last byte, which differs from the request's, is a start
// byte: it may as well begin an answer glued to an echo cut by one.
bool LastMayStartAnswer(std::uint8_t last, const Bytes &request)
{
    return last != request.back() && (last == kFixedStart || last == kVariableStart);
}

// Whether the byte at at is the last byte of a whole copy of the request
// ahead of it, spoilt into a start byte (the copy's only spoilt byte).
bool EndsCopyAsStartByte(const std::uint8_t *bytes, std::size_t at, const Bytes &request)
{
    const std::size_t size = request.size();
    return size > 0 && at + 1 >= size && LastMayStartAnswer(bytes[at], request) &&
           AtMostOneByteDiffers(bytes + at + 1 - size, request, size);
}

// Whether a frame begins as the request's bytes from offset on (as far as
// both go), one byte spoilt at most: a copy's rest, a spoilt byte of it
// taken for a start byte.
bool BeginsAsCopyRest(const Bytes &frame, const Bytes &request, std::size_t offset)
{
    const std::size_t count = std::min(frame.size(), request.size() - offset);
    int differing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (frame[i] != request[offset + i] && ++differing > 1)
            return false;
    }
    return true;
}

// How many bytes of a frame at frameAt among count bytes a copy of the
// request that starts ahead of it explains: the copy, one byte spoilt at
// most, ran on into the frame, and a spoilt byte or one of the copy's own
// started it. 0 where no such copy reaches it; else copyAt tells where the
// copy begins. A frame that starts at the copy's last byte, spoilt into a
// start byte, is no part of it: the echo may have been cut by one and the
// answer glued to it, as when the copy is read as one frame.
std::size_t CopyReachesInto(const std::uint8_t *bytes, std::size_t count, std::size_t frameAt, const Bytes &request,
                            std::size_t &copyAt)
{
    const std::size_t size = request.size();
    for (std::size_t at = frameAt >= size ? frameAt - size + 1 : 0; at < frameAt; ++at) {
        const std::size_t end = std::min(at + size, count);
        if (at + size - 1 == frameAt && LastMayStartAnswer(bytes[frameAt], request))
            continue;
        if (end - at >= MostOfRequest(request) && AtMostOneByteDiffers(bytes + at, request, end - at)) {
            copyAt = at;
            return end - frameAt;
        }
    }
    return 0;
}

// Whether the length bytes of a frame at frameAt lie wholly among the bytes
// of a copy of the request that begins at copyAt, ahead of the frame, all of
// them up to the frame's end as the request's with one byte spoilt at most:
// the request's data may hold anything, a station's own frame as well (a
// set-point's value, a file's bytes), and no byte of the copy is its answer.
bool LiesInsideCopy(const std::uint8_t *bytes, std::size_t copyAt, std::size_t frameAt, std::size_t length,
                    const Bytes &request)
{
    return copyAt < frameAt && frameAt + length - copyAt <= request.size() &&
           AtMostOneByteDiffers(bytes + copyAt, request, frameAt + length - copyAt);
}

// Where a copy of the request begins, at from or behind it, that holds the
// frame at frameAt of length bytes as LiesInsideCopy tells; none where none
// does.
std::optional<std::size_t> CopyHolding(const std::uint8_t *bytes, std::size_t from, std::size_t frameAt,
                                       std::size_t length, const Bytes &request)
{
    const std::size_t size = request.size();
    for (std::size_t at = std::max(from, frameAt + length >= size ? frameAt + length - size : 0); at < frameAt; ++at) {
        if (LiesInsideCopy(bytes, at, frameAt, length, request))
            return at;
    }
    return std::nullopt;
}

// Bytes already read, as a source for the frame receives: whether a frame
// that starts among them is whole is told by the receives' own checks.
class ReadBytes : public Ft12ByteSource
{
public:
    ReadBytes(const std::uint8_t *bytes, std::size_t count) : bytes_(bytes), left_(count) {}

    std::size_t Read(std::uint8_t *buffer, std::size_t count, Ft12Wait) override
    {
        const std::size_t n = std::min(count, left_);
        std::copy(bytes_, bytes_ + n, buffer);
        bytes_ += n;
        left_ -= n;
        return n;
    }
    bool StopPending() override { return false; }

private:
    const std::uint8_t *bytes_;
    std::size_t left_;
};

// The length of a whole frame that a secondary may send (to any station)
// that begins at from, all of it among the bytes; 0 where none does.
std::size_t SecondaryFrameLengthAt(const Bytes &bytes, std::size_t from)
{
    const std::uint8_t start = bytes[from];
    if (start != kFixedStart && start != kVariableStart)
        return 0;
    ReadBytes rest(bytes.data() + from + 1, bytes.size() - from - 1);
    Ft12Reception r;
    r.Frame.push_back(start);
    // No station has an address above 255: the address is not asked.
    constexpr std::uint64_t anyStation = 0x100;
    r = start == kVariableStart ? ReceiveVariable(rest, std::move(r), anyStation, -1)
                                : ReceiveFixed(rest, std::move(r), anyStation);
    return SecondaryMaySend(r) ? r.Frame.size() : 0;
}

// Whether a variable frame's header starts at from and reaches past the
// first common bytes, with a frame behind it that runs on past the bytes:
// what of the frame lies among them cannot tell whether it is whole.
bool VariableHeaderRunsPast(const Bytes &bytes, std::size_t from, std::size_t common)
{
    if (bytes[from] != kVariableStart || from + 3 < common || from + 3 >= bytes.size())
        return false;
    const std::size_t length = bytes[from + 1];
    return length >= 2 && bytes[from + 2] == bytes[from + 1] && bytes[from + 3] == kVariableStart &&
           from + length + 6 > bytes.size();
}

// How many of the first bytes of a frame that failed its checks are the
// request's copy as the line may damage it; the bytes behind them are
// hunted again, the copy's own never (a spoilt byte inside it may look like
// a start byte, and the copy's tail like a frame).
// - The request's whole length with one byte spoilt at most: the request's
//   length (but a last byte that may start an answer).
// - More than half of the request unspoilt at the frame's start: the
//   adapter may have cut the echo short, and the frame read on, by the
//   length the echo's header gave, into what came behind it. Where a frame
//   a secondary may send starts inside the matching bytes and runs on past
//   them, the answer behind a cut echo began as the request goes on, and
//   the copy ends there. A frame that a pause cut short and that is the
//   request's first bytes but one is the copy all through: the rest of the
//   copy follows.
//   Else the copy ends with the last matching byte.
// - 0 when the frame is no such copy.
std::size_t EchoCopyLength(const Bytes &frame, const Bytes &request)
{
    if (request.empty())
        return 0;
    const std::size_t size = request.size();
    if (frame.size() >= size && AtMostOneByteDiffers(frame.data(), request, size)) {
        // A last byte that differs as a start byte may as well begin an
        // answer glued to an echo cut by one: it alone is hunted again.
        return LastMayStartAnswer(frame[size - 1], request) ? size - 1 : size;
    }
    const auto common =
        static_cast<std::size_t>(std::mismatch(frame.begin(), frame.end(), request.begin(), request.end()).first -
                                 frame.begin());
    if (common < MostOfRequest(request))
        return 0;
    for (std::size_t at = MostOfRequest(request); at < common; ++at) {
        // A frame wholly within the matching bytes is the request's own
        // data, which may hold anything: only one that runs on past them
        // is the answer. A long one may run on past the bytes read as
        // well: where its header reaches past the matching bytes, it is
        // hunted again and told whole by its own checks.
        if (at + SecondaryFrameLengthAt(frame, at) > common || VariableHeaderRunsPast(frame, at, common))
            return at;
    }
    if (frame.size() < request.size() && AtMostOneByteDiffers(frame.data(), request, frame.size()))
        return frame.size();
    return common;
}

// Notes why the reply is refused and gives the link result.
std::int32_t Refuse(Ft12Reception &reception, std::int32_t result, std::uint32_t id)
{
    reception.Ids.push_back(id);
    return result;
}

} // namespace

Ft12Reception ReceiveFt12Frame(Ft12ByteSource &source, std::uint64_t deviceAddress, std::int32_t expectedAsdu,
                               const Bytes &request, bool lineEchoes)
{
    const bool echoExpected = lineEchoes && !request.empty();
    RecordedSource recorded(source, echoExpected);
    RereadSource line(recorded);
    std::optional<Ft12Reception> firstFailure;
    // On a line known to echo, the first frame that a secondary may send
    // that came while the request's echo was still due, and where, among
    // the bytes recorded, the bytes behind it begin.
    std::optional<Ft12Reception> aheadOfEcho;
    std::size_t behindAheadOfEcho = 0;
    int silentWaits = 0;
    // Every byte read but those of the frame that is the result, and of
    // the request's first intact echo.
    std::size_t bytesRead = 0;
    bool echoPassed = false;
    // The request's copy, damaged or cut short, came while its echo was
    // due.
    bool damagedEchoPassed = false;
    // While the echo is due: where, among the bytes recorded, those begin
    // that no frame has taken up since the last one.
    std::size_t looseFrom = 0;
    const auto echoDue = [&] { return echoExpected && !echoPassed && !damagedEchoPassed; };
    // Where the hunt stands among the bytes the line delivered (while the
    // echo is due, among the bytes recorded).
    const auto huntedTo = [&] { return recorded.Delivered() - line.Pending(); };
    // Where the request's copy began, when the hunt may meet its bytes up
    // to its whole length: its last byte read again as a start byte, or
    // the rest of a copy that a pause cut short. A start byte among them
    // may be a byte of the copy spoilt as well as the start of the answer
    // glued to the copy.
    std::optional<std::size_t> copyAt;
    // Where, among the bytes recorded, the damaged copy that was passed
    // began, when that is known: a frame among its bytes is never taken.
    std::optional<std::size_t> damagedCopyAt;
    const auto damagedEchoBefore = [&](std::size_t to) {
        return HoldsDamagedCopy(recorded.Recorded().data() + looseFrom, to - looseFrom, request);
    };
    // The frames held ahead of it came before the request went out, and the
    // reply's waits count from the echo, as from an intact one.
    const auto passDamagedEcho = [&] {
        aheadOfEcho.reset();
        damagedEchoPassed = true;
        silentWaits = 0;
        firstFailure.reset();
    };
    // While the echo is due: where, among the bytes recorded, the frames
    // that a secondary may send lie, those held and those passed over.
    std::vector<std::pair<std::size_t, std::size_t>> secondaryFrames;
    // The evidence of an exchange in which the echo never came, intact or
    // damaged: a frame that a secondary may send came (the device answers,
    // to this request or a late one), and nothing beside the frames holds
    // what an echo leaves. Whether the exchange takes the frame or fails
    // for what it cannot tell, an adapter that stopped echoing, whatever
    // trails its replies, is so forgotten; one that still echoes leaves its
    // copy or a piece of it in the bytes.
    const auto echoMissed = [&] {
        if (!echoExpected || echoPassed || damagedEchoPassed || secondaryFrames.empty())
            return false;
        const Bytes &all = recorded.Recorded();
        std::size_t from = 0;
        for (const auto &[at, end] : secondaryFrames) {
            if (at > from && HoldsPieceOfEcho(all.data() + from, at - from, request))
                return false;
            from = std::max(from, end);
        }
        return !(all.size() > from && HoldsPieceOfEcho(all.data() + from, all.size() - from, request));
    };
    const auto told = [&](Ft12Reception r) {
        r.EchoPassed = echoPassed;
        r.DamagedEchoPassed = damagedEchoPassed;
        r.EchoMissed = echoMissed();
        return r;
    };
    // At the bound, a frame held with nothing behind it yet still has the
    // wait that tells whether it is the reply.
    while (silentWaits < kStartByteAttempts &&
           (bytesRead < kMostBytesPassedOver || (aheadOfEcho && huntedTo() == behindAheadOfEcho))) {
        if (line.StopPending())
            return told({});
        std::uint8_t byte = 0;
        if (line.Read(&byte, 1, Ft12Wait::StartByte) != 1) {
            if (echoDue() && damagedEchoBefore(huntedTo())) {
                // The echo came damaged, and a reply time passed behind it.
                passDamagedEcho();
                silentWaits = 1;
                continue;
            }
            if (aheadOfEcho) {
                // A reply time of silence behind the frame, and behind it
                // no more than a few bytes that no copy of the request
                // explains: the echo was lost, or the adapter no longer
                // echoes, and the frame is the reply. With more behind it
                // (a piece of the request, a frame no secondary sends, a
                // second frame) it cannot be told from a late one: the
                // exchange fails, the line drained by the silence.
                const Bytes &all = recorded.Recorded();
                const auto at = [&](std::size_t i) { return all.begin() + static_cast<std::ptrdiff_t>(i); };
                if (!NoCopyExplains(Bytes(at(behindAheadOfEcho), at(huntedTo())), request))
                    return told(Fail(Ft12Reception{}, LinkNoFrame, ErrorReadFrame));
                return told(std::move(*aheadOfEcho));
            }
            ++silentWaits;
            continue;
        }
        ++bytesRead;
        // Past the bound the line keeps sending: a held frame is not told
        // to be the reply.
        if (aheadOfEcho && bytesRead > kMostBytesPassedOver)
            break;
        // Bytes that cannot start a frame are passed over; while the echo
        // is due they are judged with the others that no frame takes up.
        if (byte != kVariableStart && byte != kFixedStart)
            continue;
        const std::size_t start = huntedTo() - 1;
        Ft12Reception r;
        r.Frame.push_back(byte);
        r = byte == kVariableStart ? ReceiveVariable(line, std::move(r), deviceAddress, expectedAsdu)
                                   : ReceiveFixed(line, std::move(r), deviceAddress);
        if (r.Shaped && !request.empty() && r.Frame == request) {
            // The request's echo: the device starts its reply only once the
            // request has left the line, and nothing ahead of it answers it.
            // The frames held ahead of it counted when they were held.
            aheadOfEcho.reset();
            recorded.StopRecording();
            if (!echoPassed) {
                echoPassed = true;
                silentWaits = 0;
                bytesRead = 0;
                firstFailure.reset();
            } else {
                bytesRead += r.Frame.size() - 1;
            }
            continue;
        }
        if (!r.Shaped && line.StopPending())
            return told(std::move(r));
        if (echoExpected && !SecondaryMaySend(r)) {
            // A frame that failed its checks, or one no secondary sends,
            // that is the request's copy damaged or cut short: the echo,
            // or a second copy of it. What the frame read past the copy
            // came behind it, and is hunted again.
            if (const std::size_t copy = EchoCopyLength(r.Frame, request); copy > 0) {
                if (echoDue())
                    passDamagedEcho();
                else if (!firstFailure && r.Shaped)
                    firstFailure = r; // as it would have been without the copy's likeness
                if (copy + 1 == request.size() || (copy == r.Frame.size() && copy < request.size()))
                    copyAt = start;
                if (damagedEchoPassed && !echoPassed)
                    damagedCopyAt = start;
                bytesRead += copy - 1;
                line.ReadAgain(r.Frame, copy);
                continue;
            }
        }
        if (echoDue() && r.Shaped) {
            // The echo, damaged or cut short, among the bytes no frame took
            // up ahead of this one: this one is judged as behind an echo,
            // unless it is the copy's own tail.
            if (damagedEchoBefore(start)) {
                passDamagedEcho();
                const std::uint8_t *loose = recorded.Recorded().data() + looseFrom;
                std::size_t reachingCopyAt = 0;
                if (const std::size_t tail = CopyReachesInto(loose, start + r.Frame.size() - looseFrom,
                                                             start - looseFrom, request, reachingCopyAt);
                    tail > 0) {
                    damagedCopyAt = looseFrom + reachingCopyAt;
                    bytesRead += tail - 1;
                    line.ReadAgain(r.Frame, tail);
                    continue;
                }
                if (EndsCopyAsStartByte(loose, start - looseFrom, request))
                    copyAt = start + 1 - request.size();
            } else if (SecondaryMaySend(r)) {
                // A frame that lies among the first bytes of a copy that
                // is still coming is the request's own data: it is neither
                // held nor ends the bytes judged for the copy. A frame that
                // failed its checks stays among the loose bytes: a pause
                // inside the echo may have let one take shape from the
                // copy's own bytes.
                if (CopyHolding(recorded.Recorded().data(), looseFrom, start, r.Frame.size(), request)) {
                    bytesRead += r.Frame.size() - 1;
                    continue;
                }
                looseFrom = start + r.Frame.size();
            }
        }
        // A frame among the bytes of the damaged copy passed, the request's
        // own data, is neither the answer nor the receive's failure.
        if (r.Shaped && damagedCopyAt && !echoDue() && start + r.Frame.size() <= recorded.Recorded().size() &&
            LiesInsideCopy(recorded.Recorded().data(), *damagedCopyAt, start, r.Frame.size(), request)) {
            bytesRead += r.Frame.size() - 1;
            continue;
        }
        if (echoDue() && r.Shaped) {
            bytesRead += r.Frame.size() - 1;
            // A frame no secondary sends (a checksum that fails, PRM set):
            // it may be a late reply damaged on the line, or another
            // station's request, and is passed over as noise is: the echo
            // is still looked for. The echo comes right behind a frame
            // that came ahead of it, but an adapter's latency may hold it
            // back a little: the first frame that a secondary may send is
            // held for the reply time. Whatever comes behind it counts
            // against it being the reply, a second such frame too, and the
            // hunt goes on for the echo behind them all.
            if (SecondaryMaySend(r))
                secondaryFrames.emplace_back(start, start + r.Frame.size());
            if (SecondaryMaySend(r) && !aheadOfEcho) {
                aheadOfEcho = std::move(r);
                behindAheadOfEcho = huntedTo();
            }
            continue;
        }
        // A frame begun among the copy's bytes, as the copy's rest, is the
        // answer only when it holds: else its start byte was the copy's,
        // spoilt, and the answer glued to the copy begins behind it. Should
        // none follow, the frame's failure is the receive's.
        const bool copyMayBeginIt = copyAt && start >= *copyAt && start - *copyAt < request.size() &&
                                    !StationMaySend(r) && BeginsAsCopyRest(r.Frame, request, start - *copyAt);
        if (r.Shaped && !copyMayBeginIt)
            return told(std::move(r));
        line.ReadAgain(r.Frame, 1);
        if (!firstFailure || (r.Shaped && !firstFailure->Shaped))
            firstFailure = std::move(r);
    }
    // A frame still held had bytes behind it up to the bound: it is not
    // told to be the reply. The bytes may still have held the echo.
    if (echoDue() && damagedEchoBefore(huntedTo()))
        passDamagedEcho();
    if (firstFailure)
        return told(std::move(*firstFailure));
    return told(Fail(Ft12Reception{}, LinkNoFrame, ErrorReadFrame));
}

namespace {

// Which of the bytes a copy of the request explains, judged as
// HoldsCopyOrEnd judges a copy: the request whole with one byte spoilt at
// most, anywhere among them, or cut short with more than half of it left
// where the bytes begin (its start cut) or end (its end cut).
std::vector<bool> CopyExplained(const Bytes &bytes, const Bytes &request)
{
    std::vector<bool> explained(bytes.size(), false);
    const std::size_t size = request.size();
    const auto mark = [&](std::size_t from, std::size_t count) {
        std::fill_n(explained.begin() + static_cast<std::ptrdiff_t>(from), count, true);
    };
    for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); ++at)
        if (AtMostOneByteDiffers(bytes.data() + at, request, size))
            mark(at, size);
    for (std::size_t left = MostOfRequest(request); left < size && left <= bytes.size(); ++left) {
        const auto kept = static_cast<std::ptrdiff_t>(left);
        if (std::equal(request.end() - kept, request.end(), bytes.begin()))
            mark(0, left);
        if (std::equal(request.begin(), request.begin() + kept, bytes.end() - kept))
            mark(bytes.size() - left, left);
    }
    return explained;
}

} // namespace

bool HoldsStationAnswer(const Bytes &received, const Bytes &request, std::uint64_t deviceAddress)
{
    const std::vector<bool> explained = CopyExplained(received, request);
    for (std::size_t at = 0; at < received.size(); ++at) {
        const std::uint8_t byte = received[at];
        if (explained[at])
            continue;
        if (byte == kSingleCharacter)
            return true;
        if (byte != kFixedStart && byte != kVariableStart)
            continue;
        ReadBytes rest(received.data() + at + 1, received.size() - at - 1);
        Ft12Reception r;
        r.Frame.push_back(byte);
        r = byte == kVariableStart ? ReceiveVariable(rest, std::move(r), deviceAddress, -1)
                                   : ReceiveFixed(rest, std::move(r), deviceAddress);
        if (StationMaySend(r))
            return true;
    }
    return false;
}

std::int32_t CheckDataReply(Ft12Reception &reception)
{
    if (reception.Result != LinkAccepted)
        return reception.Result;
    if (reception.IsFixed())
        return Refuse(reception, LinkWrongFrame, ErrorExpectedVariableFrame);
    const std::uint8_t c = reception.Control();
    if (c & kControlPrm)
        return Refuse(reception, LinkPrmOrFunction, ErrorPrmBit);
    switch (c & kControlFunction) {
    case kReplyNoData: return Refuse(reception, LinkRefused, ErrorRequestNack);
    case kReplyUserData:
    case kFunctionClass2: reception.Ids.push_back(StatFramesReceived); return LinkAccepted;
    default: return Refuse(reception, LinkWrongFrame, ErrorControlFunction);
    }
}

std::int32_t CheckConfirmReply(Ft12Reception &reception)
{
    if (reception.Result != LinkAccepted)
        return reception.Result;
    const std::uint8_t c = reception.Control();
    if (c & kControlPrm)
        return Refuse(reception, LinkPrmOrFunction, ErrorPrmBit);
    switch (c & kControlFunction) {
    case kReplyAck: reception.Ids.push_back(StatFramesReceived); return LinkAccepted;
    case kReplyNack: return Refuse(reception, LinkRefused, ErrorSendNack);
    default: return Refuse(reception, LinkPrmOrFunction, ErrorControlFunction);
    }
}

} // namespace iec101
