#include "transport/modbus_protocol.h"

#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/scope_guards.h"
#include "transport/modbus_crc.h"

#include <algorithm>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct LineTiming
{
    std::int32_t Baud;
    double ResponseLatency;
    double InterByteGap;
};

// How long devices of this family take to start a reply and how far apart
// the bytes of one reply may come, by line speed.
constexpr LineTiming kLineTimings[] = {
    {1200, 180, 100}, {2400, 90, 64}, {4800, 80, 56},  {9600, 50, 32},
    {19200, 50, 30},  {38400, 40, 24}, {57600, 40, 22}, {115200, 35, 12},
};

// How often a wait of the protocol's own looks for a stop: as often as the
// port's own waits do.
constexpr std::chrono::milliseconds kSilenceSlice{20};

const LineTiming *TimingOf(std::int32_t baud)
{
    for (const auto &t : kLineTimings)
        if (t.Baud == baud)
            return &t;
    return nullptr;
}

// Whether the CRC of frame[from, end) matches its last two bytes, with at
// least one byte before them.
bool CrcHoldsOver(const std::vector<std::uint8_t> &frame, std::size_t from, std::size_t end)
{
    return end >= from + 3 && end <= frame.size() &&
           Crc16(frame.data() + from, end - 2 - from) == (frame[end - 2] << 8 | frame[end - 1]);
}

// The last end in [from + 4, limit] at which the CRC of frame[from, end)
// matches its last two bytes; 0 when there is none. The CRC is carried
// along rather than computed anew for every end.
std::size_t LastCrcEnd(const std::vector<std::uint8_t> &frame, std::size_t from, std::size_t limit)
{
    std::size_t last = 0;
    std::uint8_t high = 0xFF;
    std::uint8_t low = 0xFF;
    for (std::size_t i = from; i + 2 < limit; ++i) {
        const std::uint8_t index = high ^ frame[i];
        high = low ^ modbus_crc::kTables.High[index];
        low = modbus_crc::kTables.Low[index];
        if (i >= from + 1 && frame[i + 1] == high && frame[i + 2] == low)
            last = i + 3;
    }
    return last;
}

} // namespace

zvkTModbusProtocol::zvkTModbusProtocol()
{
    writeTimeoutMultiplier_ = 40;
}

zvkTModbusProtocol::~zvkTModbusProtocol() = default;

void zvkTModbusProtocol::GetClassName(std::string &name) const
{
    name = "zvkTModbusProtocol";
}

double zvkTModbusProtocol::CharTime(std::int32_t baud) const
{
    return CharTimeMs(baud) + 10;
}

std::uint64_t zvkTModbusProtocol::BroadcastAddress() const { return 0; }
std::uint64_t zvkTModbusProtocol::MinAddress() const { return 1; }
std::uint64_t zvkTModbusProtocol::MaxAddress() const { return 255; }

std::uint32_t zvkTModbusProtocol::InterFramePause() const
{
    return 3 * static_cast<std::uint32_t>(CharTime(baudRate_));
}

double zvkTModbusProtocol::ResponseLatency(std::int32_t baud) const
{
    const LineTiming *t = TimingOf(baud);
    return t ? t->ResponseLatency : 0;
}

double zvkTModbusProtocol::InterByteGap(std::int32_t baud) const
{
    const LineTiming *t = TimingOf(baud);
    return t ? t->InterByteGap : 0;
}

bool zvkTModbusProtocol::AppendCrc()
{
    const std::uint16_t crc = Crc16(requestFrame_, 0, 0);
    requestFrame_.push_back(static_cast<std::uint8_t>(crc >> 8));
    requestFrame_.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return true;
}

std::uint8_t zvkTModbusProtocol::RequestFunction() const
{
    return requestFrame_.size() > 1 ? requestFrame_[1] : 0;
}

bool zvkTModbusProtocol::CheckCrc(const Bytes &frame, std::size_t from)
{
    const std::size_t n = frame.size();
    if (n == 0)
        return false;
    auto holds = [&](std::size_t end) { return CrcHoldsOver(frame, from, end); };
    if (frame[n - 1] != 0xFF)
        return holds(n);
    const bool a = holds(n);
    const bool b = holds(n - 1);
    if (a && b) {
        SetError(ErrorSuspiciousCrc, 0);
        return true;
    }
    if (b)
        return true;
    if (a) {
        SetError(31, 0);
        return true;
    }
    return false;
}

bool zvkTModbusProtocol::CheckAddress() const
{
    if (requestFrame_.empty() || replyFrame_.empty())
        return false;
    return requestFrame_[0] == BroadcastAddress() || requestFrame_[0] == replyFrame_[0];
}

bool zvkTModbusProtocol::BuildFrame()
{
    requestFrame_.clear();
    requestFrame_.push_back(static_cast<std::uint8_t>(deviceAddress_ & 0xFF));
    requestFrame_.insert(requestFrame_.end(), requestPdu_.begin(), requestPdu_.end());
    AppendCrc();
    return FrameSizeAccepted();
}

bool zvkTModbusProtocol::FrameSizeAccepted()
{
    if (requestFrame_.size() > kMaxFrameSize) {
        SetError(ErrorFrameTooLarge, 0);
        return false;
    }
    return true;
}

std::size_t zvkTModbusProtocol::PduStart() const
{
    return 1;
}

std::size_t zvkTModbusProtocol::FrameTrailerSize() const
{
    return 2;
}

bool zvkTModbusProtocol::ExtractReplyData()
{
    replyData_.clear();
    const std::size_t start = PduStart();
    const std::size_t trailer = FrameTrailerSize();
    if (replyFrame_.size() > start + 1 + trailer)
        replyData_.assign(replyFrame_.begin() + std::ptrdiff_t(start + 1), replyFrame_.end() - std::ptrdiff_t(trailer));
    return true;
}

std::uint8_t zvkTModbusProtocol::ExceptionCode() const
{
    const std::size_t start = PduStart();
    return replyFrame_.size() > start + 1 ? replyFrame_[start + 1] : 0;
}

bool zvkTModbusProtocol::IsExceptionReply() const
{
    return ExceptionStartsAt(0);
}

bool zvkTModbusProtocol::ExceptionStartsAt(std::size_t from) const
{
    const std::size_t start = PduStart();
    return replyFrame_.size() > from + start && requestFrame_.size() > start &&
           replyFrame_[from + start] == (requestFrame_[start] | 0x80);
}

bool zvkTModbusProtocol::FunctionMatches() const
{
    const std::size_t start = PduStart();
    return replyFrame_.size() > start && requestFrame_.size() > start && replyFrame_[start] == requestFrame_[start];
}

std::int32_t zvkTModbusProtocol::ConnectionSpeed() const
{
    return connection_ ? connection_->GetBaudRate() : 0;
}

bool zvkTModbusProtocol::ReadOneByte(std::uint8_t &byte)
{
    std::size_t n = 0;
    return connection_->Read(&byte, 1, &n, StopByte()) && n == 1;
}

bool zvkTModbusProtocol::ReadReplyByte(std::uint8_t &byte)
{
    std::size_t n = 0;
    bool wayLost = false;
    if (connection_->ReadTellingLoss(&byte, 1, &n, StopByte(), wayLost) && n == 1)
        return true;
    if (wayLost)
        NoteReplyCutByLoss();
    return false;
}

bool zvkTModbusProtocol::PreparePort()
{
    std::string kind;
    GetConnectionClassName(kind);
    if (kind != "zvkTCOMConnection" && kind != "zvkTPipeConnection")
        return true;
    try {
        if (!connection_->Purge()) {
            connection_->SetError(ErrorOpenComPort, 0);
            return false;
        }
        platform::Dcb dcb{};
        if (!connection_->GetCommState(dcb)) {
            SetError(ErrorOpenComPort, 0);
            return false;
        }
        dcb.BaudRate = 9600;
        dcb.ByteSize = 8;
        dcb.Parity = platform::kEvenParity;
        dcb.StopBits = platform::kOneStopBit;
        dcb.Flags |= platform::kDcbBinary | platform::kDcbParity | platform::kDcbAbortOnError;
        if (connection_->SetCommState(dcb))
            return true;
        connection_->SetError(ErrorOpenComPort, 0);
        return false;
    } catch (...) {
        return false;
    }
}

bool zvkTModbusProtocol::Transaction(std::int32_t expected)
{
    const RecordMarks marks = MarkRecords();
    requestSent_ = false;
    stopMet_ = false;
    const bool ok = RunExchange(expected);
    if (!ok)
        SettleFailure(marks);
    return ok;
}

void zvkTModbusProtocol::SettleFailure(const RecordMarks &marks)
{
    if (stopMet_)
        return;
    zvkTProtocol::SettleFailure(marks, requestSent_, SetUpFailure());
}

bool zvkTModbusProtocol::StopRequested()
{
    const bool stopped = zvkTProtocol::StopRequested();
    stopMet_ = stopMet_ || stopped;
    return stopped;
}

bool zvkTModbusProtocol::ClearStop()
{
    // Some waits end on the stop byte and leave it for this clear.
    stopMet_ = stopMet_ || stop_.load() == 1;
    return zvkTProtocol::ClearStop();
}

std::uint32_t zvkTModbusProtocol::SetUpFailure() const
{
    return ErrorOpenComPort;
}

bool zvkTModbusProtocol::RunExchange(std::int32_t expected)
{
    receivedBytes_.clear();
    takenReply_.reset();
    if (StopRequested() || !connection_) {
        ClearStop();
        return false;
    }
    if (!BuildFrame()) {
        ClearStop();
        return false;
    }
    TExceptionSafeUnlock closeGuard;
    if (portLocked_) {
        connection_->ResumeHeld(StopByte());
    } else if (!OpenForExchange(50, closeGuard)) {
        ClearStop();
        return false;
    }
    auto fail = [this] {
        ClearStop();
        return false;
    };
    try {
        if (StopRequested())
            return fail();
        // The preparation and the exchange's own speed and parity reach the
        // port as one change, before anything is sent: the driver is not
        // set to 9600 only to be set to the real speed a moment later. On a
        // path that gives up, what was asked so far is applied as it was.
        connection_->HoldLineSettings();
        TExceptionSafeUnlock applyHeld;
        // Only on a way out that already failed, whose error stands.
        applyHeld.Set([this] { (void)connection_->ApplyLineSettings(); });
        if (!PreparePort())
            return fail();
        if (StopRequested())
            return fail();
        if (!connection_->SetBaudRate(baudRate_) || !connection_->SetParityMode(parityMode_))
            return fail();
        applyHeld.Disarm();
        if (!connection_->ApplyLineSettings())
            return fail();
        // The connection reports 0 when it could not read its speed back;
        // timing built on that would be meaningless.
        const std::int32_t speed = connection_->GetBaudRate();
        if (speed <= 0)
            return fail();
        if (!connection_->SetTimeouts(static_cast<std::uint32_t>(writeTimeoutMultiplier_),
                                      static_cast<std::uint32_t>(CharTime(speed)), 1, 5, 0))
            return fail();
        if (StopRequested())
            return fail();
        return SendAndReceive(expected, true);
    } catch (...) {
        ClearPdu();
        connection_->ClearError();
        return fail();
    }
}

bool zvkTModbusProtocol::ReceiveReply(std::int32_t expected)
{
    bool stopped = false;
    const bool ok = ReceiveFrame(expected, stopped);
    // A well-framed exception reply is this request's answer; any other
    // failure may be a reply still on its way.
    const bool answered = replyAddress_ != 0xFFFFFFFFu && IsExceptionReply();
    if (!ok && !stopped && !answered && lateReply_ == LateReply::Drain)
        DrainLine(FirstByteWait(ConnectionSpeed()));
    return ok;
}

std::uint32_t zvkTModbusProtocol::FirstByteWait(std::int32_t baud) const
{
    const auto c = static_cast<std::uint32_t>(CharTime(baud));
    return static_cast<std::uint32_t>(double(requestFrame_.size()) * c + ResponseLatency(baud));
}

std::chrono::milliseconds zvkTModbusProtocol::ReplyWaitAfterEcho(std::int32_t baud) const
{
    // The request has left the line when its echo ends: the device's own
    // time to answer and one character remain.
    return std::chrono::milliseconds(static_cast<std::int64_t>(CharTime(baud) + ResponseLatency(baud)));
}

void zvkTModbusProtocol::DrainLine(std::uint32_t firstWaitMs)
{
    // A device that answers after the time-out would have its reply read as
    // the next request's (the write's purge comes before that reply does):
    // what arrives within the first wait (after a failed receive, one more
    // reply time-out) is read and thrown away, then the line is purged. A
    // line that keeps sending is left after the time its longest frame
    // takes; a stop ends the wait at once.
    const std::int32_t speed = ConnectionSpeed();
    if (speed > 0) {
        const auto gap = static_cast<std::uint32_t>(static_cast<std::uint32_t>(CharTime(speed)) + InterByteGap(speed));
        const auto deadline = connection_->LineNow() + std::chrono::milliseconds(firstWaitMs) +
                              ReplyTimeLimit(speed, kMaxReplyFrameSize + 1);
        std::uint32_t wait = firstWaitMs;
        std::uint8_t byte = 0;
        // What it reads is kept for those who show the exchange, up to one
        // longest frame: a line that keeps sending adds nothing to read.
        const std::size_t recordLimit = receivedBytes_.size() + kMaxReplyFrameSize + 1;
        while (stop_.load() != 1 && connection_->LineNow() < deadline &&
               connection_->SetTimeouts(40, wait, 0, 0, 0) && ReadOneByte(byte)) {
            if (receivedBytes_.size() < recordLimit)
                receivedBytes_.push_back(byte);
            wait = gap;
        }
    }
    connection_->Purge();
}

zvkTModbusProtocol::Burst zvkTModbusProtocol::ReadBurst(std::int32_t expected, std::uint32_t firstWaitMs,
                                                         bool &stopped, std::size_t carried)
{
    auto stopRequested = [this, &stopped] {
        stopped = StopRequested();
        return stopped;
    };
    replyFrame_.erase(replyFrame_.begin(), replyFrame_.end() - std::ptrdiff_t(std::min(carried, replyFrame_.size())));
    echoEnd_ = 0;
    replyStart_ = 0;
    const std::int32_t speed = ConnectionSpeed();
    if (!connection_->SetTimeouts(40, firstWaitMs, 0, 0, 0))
        return Burst::Failed;

    std::uint8_t byte = 0;
    const bool got = ReadReplyByte(byte);
    if (stopRequested())
        return Burst::Failed;
    if (!got)
        return Burst::None;
    replyFrame_.push_back(byte);
    // A line that keeps sending must not hold the exchange open or fill the
    // memory: past the longest frame this exchange can bring, or past the
    // time such a frame takes, what comes is no Modbus reply. Behind the
    // request's echo both count from the echo's end, so that the longest
    // reply fits behind it as it fits alone. The time is the line's: a
    // connected program's requests to its server do not count.
    const std::size_t longest = LongestReply(expected);
    const auto firstByteTime = connection_->LineNow();
    auto deadline = firstByteTime + ReplyTimeLimit(speed, longest);
    std::size_t bound = longest;
    bool bounded = false;
    {
        // A device sends the rest of a reply back to back: the port may let
        // its bytes collect rather than wake for each one. Behind the
        // request's address come at least the four bytes of the shortest
        // reply, and the function code among them tells an exception reply
        // (its code and CRC follow) from one of the expected length, so that
        // the port never waits for bytes of a frame that already ended. The
        // notice ends with the reply, so the watch for a trailing byte sees
        // it at once. An echo and a reply start alike: what is announced
        // while the bytes may still be the echo is only what both hold, and
        // it grows to the reply's length once they differ from the request;
        // at the echo's end the notice is taken back and given again from
        // the reply's own start.
        // Where the frame announced last ends in the reply frame.
        std::size_t announcedEnd = 0;
        TExceptionSafeUnlock endOfNotice;
        auto announce = [&] {
            const std::size_t size = replyFrame_.size();
            const std::size_t end = size + FrameRestDue(expected);
            if (end != announcedEnd && (end > size || announcedEnd > size)) {
                connection_->ExpectFrameBytes(end - size);
                announcedEnd = end;
                endOfNotice.Set([this] { connection_->ExpectFrameBytes(0); });
            }
        };
        // Where the request's echo ends, and the turnaround bytes behind
        // it, told at each byte as it comes. The first byte of a burst
        // counts as well: a burst that goes on with the echo's start
        // carried from the one before may end the echo with it (its last
        // byte handed over after a tick of the adapter's timer).
        auto judgeByte = [&] {
            const std::size_t size = replyFrame_.size();
            if (!echoSeen_ && echoEnd_ == 0 && EchoEndsAt(size)) {
                echoEnd_ = size;
                replyStart_ = size;
                echoTime_ = connection_->LineNow();
                bound = size + longest;
                deadline = std::max(firstByteTime + ReplyTimeLimit(speed, bound),
                                    echoTime_ + ReplyTimeLimit(speed, longest));
                connection_->ExpectFrameBytes(0);
                announcedEnd = size;
            } else if (echoEnd_ != 0) {
                PassTurnaround();
            }
        };
        judgeByte();
        announce();
        while (ReadNextByte(byte)) {
            // Bytes that may still be the echo are bounded by the request's
            // length and each pause between them by a reply's own gap, in
            // whatever pieces the adapter hands them over; the time limit
            // holds for what is no echo.
            if (replyFrame_.size() >= bound || (connection_->LineNow() > deadline && !EchoMayGoOn())) {
                bounded = true;
                break;
            }
            replyFrame_.push_back(byte);
            judgeByte();
            announce();
            if (stopRequested())
                return Burst::Failed;
        }
    }
    if (stopRequested())
        return Burst::Failed;
    if (bounded) {
        // What is still coming belongs to the same burst; the next exchange
        // must not take it for its reply.
        connection_->Purge();
        SetError(ErrorNotModbus, 0);
        return Burst::Failed;
    }
    return Burst::Read;
}

std::size_t zvkTModbusProtocol::FrameRestDue(std::int32_t expected) const
{
    // A connected program's server of an older version answers a read with
    // all the bytes asked or with none: a notice of more than the line
    // brings would lose what did come. Only what is certainly on its way
    // is announced.
    const std::size_t size = replyFrame_.size();
    if (expected < 0 || size <= replyStart_ || replyFrame_[replyStart_] != requestFrame_[0])
        return 0;
    const std::size_t got = size - replyStart_;
    // The request's address alone: every reply to a request is at least
    // five bytes long (an exception reply the shortest), so the function
    // code comes with the bytes behind it rather than in a read of its
    // own; an echo shorter than that is provided for below.
    std::size_t due = kShortestReplyFrame;
    if (StartsAsReply(replyStart_))
        due = ExceptionStartsAt(replyStart_) ? kShortestReplyFrame : static_cast<std::size_t>(expected) + 4;
    else if (got > 1)
        return 0;
    due = std::min(due, static_cast<std::size_t>(expected) + 4);
    // The request's echo starts as its reply does: while the bytes can
    // still be the echo's start, only what both frames hold is due.
    const bool mayBeEcho = EchoMayGoOn();
    // While they may be, a length of a reply that the bytes reached with
    // no CRC ending the frame there is no length of theirs: they are the
    // echo, or no reply at all.
    auto refuted = [&](std::size_t length) {
        return mayBeEcho && length <= got && !CrcHolds(replyStart_, replyStart_ + length);
    };
    // A read's own byte count may give it a shorter length than expected.
    if (const std::size_t own = ShapedFrameLength(replyStart_, size); own != 0 && !refuted(own))
        due = std::min(due, own);
    if (mayBeEcho)
        due = refuted(due) ? requestFrame_.size() : std::min(due, requestFrame_.size());
    return due > got ? due - got : 0;
}

bool zvkTModbusProtocol::EchoMayGoOn() const
{
    const std::size_t size = replyFrame_.size();
    return !echoSeen_ && echoEnd_ == 0 && (lineEchoes_ || EchoTellsFromReply()) && size >= replyStart_ &&
           size - replyStart_ < requestFrame_.size() &&
           std::equal(replyFrame_.begin() + std::ptrdiff_t(replyStart_), replyFrame_.end(), requestFrame_.begin());
}

bool zvkTModbusProtocol::CrcHolds(std::size_t from, std::size_t end) const
{
    return end >= from + 4 && CrcHoldsOver(replyFrame_, from, end);
}

bool zvkTModbusProtocol::StartsAsReply(std::size_t from) const
{
    const std::size_t start = PduStart();
    if (replyFrame_.size() < from + start + 1 || requestFrame_.size() <= start)
        return false;
    const std::uint8_t function = replyFrame_[from + start];
    return replyFrame_[from] == requestFrame_[0] &&
           (function == requestFrame_[start] || function == (requestFrame_[start] | 0x80));
}

std::size_t zvkTModbusProtocol::ShapedFrameLength(std::size_t from, std::size_t limit) const
{
    const std::size_t start = from + PduStart();
    if (start + 1 >= limit)
        return 0;
    const std::uint8_t function = replyFrame_[start];
    if ((function & 0x80) != 0)
        return 5; // address, function | 0x80, exception code, CRC
    if (function >= kReadCoilsFunction && function <= kReadInputRegistersFunction)
        return std::size_t(replyFrame_[start + 1]) + 5; // address, function, byte count, data, CRC
    if (function == 5 || function == 6 || function == 15 || function == 16)
        return 8; // the request's first four data bytes echoed
    return 0;
}

std::size_t zvkTModbusProtocol::FrameEnd(std::size_t from, std::size_t limit) const
{
    const std::size_t length = ShapedFrameLength(from, limit);
    if (length == 0)
        return from + PduStart() + 1 < limit ? LastCrcEnd(replyFrame_, from, limit) : 0;
    return from + length <= limit && CrcHolds(from, from + length) ? from + length : 0;
}

std::size_t zvkTModbusProtocol::RequestFrameEnd(std::size_t from, std::size_t limit) const
{
    const std::size_t start = from + PduStart();
    if (start + 6 > limit)
        return 0;
    const std::uint8_t function = replyFrame_[start];
    std::size_t length = 0;
    if (function >= kReadCoilsFunction && function <= 6)
        length = 8; // address, function, two words, CRC
    else if (function == 15 || function == 16)
        length = std::size_t(replyFrame_[start + 5]) + 9; // two words and a byte count ahead of the data
    return length != 0 && from + length <= limit && CrcHolds(from, from + length) ? from + length : 0;
}

std::optional<std::size_t> zvkTModbusProtocol::RequestedByteCount() const
{
    const std::size_t start = PduStart();
    if (requestFrame_.size() < start + 5)
        return std::nullopt;
    const std::uint8_t function = requestFrame_[start];
    if (function < kReadCoilsFunction || function > kReadInputRegistersFunction)
        return std::nullopt;
    const std::uint32_t quantity = static_cast<std::uint32_t>(requestFrame_[start + 3] << 8 | requestFrame_[start + 4]);
    // Coils and discrete inputs come eight to a byte, registers two bytes each.
    return function <= kReadDiscreteInputsFunction ? (quantity + 7) / 8 : 2 * quantity;
}

std::size_t zvkTModbusProtocol::FixedReplyLength(std::size_t from, std::int32_t expected) const
{
    const std::uint8_t function = replyFrame_[from + PduStart()];
    const std::uint8_t asked = requestFrame_[PduStart()];
    if (function != asked)
        return 5; // an exception reply
    if (expected >= 0)
        return static_cast<std::size_t>(expected) + 4;
    if (const auto bytes = RequestedByteCount())
        return *bytes + 5;
    return asked == 5 || asked == 6 || asked == 15 || asked == 16 ? 8 : 0;
}

bool zvkTModbusProtocol::CopiesRequest(std::size_t from, std::size_t length) const
{
    return length == requestFrame_.size() && from + length <= replyFrame_.size() &&
           std::equal(requestFrame_.begin(), requestFrame_.end(), replyFrame_.begin() + std::ptrdiff_t(from));
}

bool zvkTModbusProtocol::EchoTellsFromReply() const
{
    const std::size_t start = PduStart();
    if (requestFrame_.size() <= start)
        return false;
    const std::uint8_t function = requestFrame_[start];
    return function != 5 && function != 6 && function != 8 && function != 21 && function != 22;
}

bool zvkTModbusProtocol::EchoEndsAt(std::size_t end) const
{
    const std::size_t length = requestFrame_.size();
    return end >= length && (lineEchoes_ || EchoTellsFromReply()) && CopiesRequest(end - length, length) &&
           EchoMayStartAt(end - length);
}

bool zvkTModbusProtocol::EchoMayStartAt(std::size_t at, bool burstEnded) const
{
    for (std::size_t from = 0; from < at;) {
        std::size_t end = FrameEnd(from, at);
        if (end == 0)
            end = RequestFrameEnd(from, at);
        if (end > from) {
            from = end;
            continue;
        }
        // On a line known to echo, the rest of a frame whose start the
        // request's purge took (a late reply still coming in as the request
        // went out) may come ahead of the echo too. So may the start of
        // one (its first bytes, or only the address and function): while
        // the burst goes on, a reply of the station that starts there may
        // still hold the copy as its data; once it ended, only a whole one
        // that does makes the copy no echo.
        if (!lineEchoes_)
            return false;
        if (StartsAsReply(from) && (!burstEnded || HoldsCopy(from, at, expectedReplyLength_)))
            return false;
        ++from;
    }
    return true;
}

bool zvkTModbusProtocol::HoldsCopy(std::size_t from, std::size_t at, std::int32_t expected) const
{
    if (from >= at)
        return false;
    const std::size_t end = ReplyEnd(from, expected);
    if (end == 0 || end < std::min(at + requestFrame_.size(), replyFrame_.size()))
        return false;
    // Bytes ahead, the echo and the reply's first bytes may end in a CRC at
    // the reply's length by chance: the echo's address byte (or a late
    // reply's byte count) where a read's byte count would be then gives
    // them another length, or an odd count of register bytes, and they are
    // no frame. A function that gives no length leaves the CRC alone to
    // tell.
    const std::size_t own = ShapedFrameLength(from, end);
    if (own == 0)
        return true;
    const std::size_t start = from + PduStart();
    const std::uint8_t function = replyFrame_[start];
    const bool registers = function == kReadHoldingRegistersFunction || function == kReadInputRegistersFunction;
    return own == end - from && !(registers && replyFrame_[start + 1] % 2 != 0);
}

bool zvkTModbusProtocol::TellEchoInEndedBurst()
{
    const std::size_t length = requestFrame_.size();
    for (std::size_t at = 0; at + length <= replyFrame_.size(); ++at) {
        if (CopiesRequest(at, length) && EchoMayStartAt(at, true)) {
            echoEnd_ = at + length;
            replyStart_ = echoEnd_;
            echoTime_ = connection_->LineNow();
            PassTurnaround();
            return true;
        }
    }
    return false;
}

std::size_t zvkTModbusProtocol::UntoldEchoEnd() const
{
    if (!lineEchoes_ || echoSeen_ || echoEnd_ != 0)
        return 0;
    const std::size_t length = requestFrame_.size();
    for (std::size_t at = 0; at + length <= replyFrame_.size(); ++at)
        if (CopiesRequest(at, length))
            return at + length;
    return 0;
}

void zvkTModbusProtocol::PassTurnaround()
{
    while (replyStart_ < replyFrame_.size() && replyStart_ < echoEnd_ + 2 && IsTurnaround(replyStart_))
        ++replyStart_;
}

std::size_t zvkTModbusProtocol::EchoStartAtEnd() const
{
    const std::size_t size = replyFrame_.size();
    const std::size_t length = requestFrame_.size();
    if (length < 2 || size == 0)
        return 0;
    // The longest tail first: a shorter one inside it is the same echo's.
    for (std::size_t at = size - std::min(size, length - 1); at < size; ++at)
        if (std::equal(replyFrame_.begin() + std::ptrdiff_t(at), replyFrame_.end(), requestFrame_.begin()) &&
            EchoMayStartAt(at, true))
            return size - at;
    return 0;
}

bool zvkTModbusProtocol::IsTurnaround(std::size_t at) const
{
    const std::uint8_t b = replyFrame_[at];
    return (b == 0x00 || b == 0xFF) && !requestFrame_.empty() && b != requestFrame_[0];
}

std::size_t zvkTModbusProtocol::ReplyEnd(std::size_t from, std::int32_t expected) const
{
    if (!StartsAsReply(from))
        return 0;
    if (expected >= 0 && replyFrame_[from + PduStart()] == requestFrame_[PduStart()]) {
        const std::size_t end = from + static_cast<std::size_t>(expected) + 4;
        return CrcHolds(from, end) ? end : 0;
    }
    return FrameEnd(from, replyFrame_.size());
}

std::size_t zvkTModbusProtocol::PassedOverEnd(std::size_t from, std::size_t limit, std::int32_t expected,
                                              bool replyCopiesRequest, bool aheadOfCandidate) const
{
    // The adapter's echo of the request just sent, where the reply is not
    // a copy of the request.
    if (!replyCopiesRequest && CopiesRequest(from, requestFrame_.size()) && from + requestFrame_.size() <= limit)
        return from + requestFrame_.size();
    if (!StartsAsReply(from)) {
        // Another station's whole frame, reply or request, is passed over
        // as one: its data may hold this request's address and function
        // by chance.
        const std::size_t end = FrameEnd(from, limit);
        return end != 0 ? end : RequestFrameEnd(from, limit);
    }
    // A whole reply of this station whose own byte count gives it a length
    // that this request's reply cannot have, such as a late reply to a
    // read of another count. Only ahead of the candidate: a late reply
    // comes first, and one of another length behind it may be this
    // request's own reply with a wrong count, which leaves the candidate a
    // late one. A stretch whose length nothing in it gives could end
    // anywhere, and counts.
    if (!aheadOfCandidate)
        return 0;
    const std::size_t own = ShapedFrameLength(from, limit);
    const std::size_t fixed = FixedReplyLength(from, expected);
    const std::size_t end = FrameEnd(from, limit);
    return own != 0 && fixed != 0 && own != fixed && end != 0 ? end : 0;
}

bool zvkTModbusProtocol::AnotherReplyStarts(const ReceivedStretch &candidate, std::int32_t expected) const
{
    const std::size_t n = replyFrame_.size();
    const bool replyCopiesRequest = CopiesRequest(candidate.Offset, candidate.Length);
    for (std::size_t from = 0; from < n;) {
        if (from == candidate.Offset) {
            from += std::max<std::size_t>(candidate.Length, 1);
            continue;
        }
        const bool ahead = from < candidate.Offset;
        const std::size_t limit = ahead ? candidate.Offset : n;
        if (const std::size_t end = PassedOverEnd(from, limit, expected, replyCopiesRequest, ahead); end > from) {
            from = end;
            continue;
        }
        if (StartsAsReply(from))
            return true;
        ++from;
    }
    return false;
}

zvkTModbusProtocol::Pick zvkTModbusProtocol::TakeReplyFromBurst(std::int32_t expected, ReceivedStretch &taken)
{
    const std::size_t n = replyFrame_.size();
    // The burst as a whole is the reply when it starts as one and its CRC
    // holds over it, or over all but a trailing 0xFF (the CRC rule); its
    // checks then tell a wrong length.
    const bool whole = StartsAsReply(0) &&
                       (CrcHolds(0, n) || (replyFrame_[n - 1] == 0xFF && CrcHolds(0, n - 1)));
    // An echo of the request alone: the reply, when the request's is no
    // copy of it, may still come.
    if (whole && CopiesRequest(0, n)) {
        const std::size_t fixed = FixedReplyLength(0, expected);
        if (fixed != 0 && fixed != n)
            return Pick::NoReply;
    }
    std::vector<ReceivedStretch> candidates;
    if (whole)
        candidates.push_back({0, n});
    for (std::size_t from = 0; from + 4 <= n; ++from) {
        const std::size_t end = ReplyEnd(from, expected);
        if (end == 0 || (whole && from == 0 && (end == n || (end == n - 1 && replyFrame_[n - 1] == 0xFF))))
            continue;
        if (whole && from == 0 && n - end <= 2 &&
            std::all_of(replyFrame_.begin() + std::ptrdiff_t(end), replyFrame_.end(), [](std::uint8_t b) { return b == 0; })) {
            // The idle line at the turnaround leaves one or two zero bytes
            // behind the reply, and the CRC holds over them too (a CRC over
            // a frame with its own CRC is zero): the same reply, without
            // them.
            candidates.front() = {0, end};
            continue;
        }
        // A whole frame whose own byte count says it cannot be this
        // request's reply is passed over below, not counted.
        const std::size_t fixed = FixedReplyLength(from, expected);
        if (fixed != 0 && ShapedFrameLength(from, n) != 0 && end - from != fixed)
            continue;
        candidates.push_back({from, end - from});
    }
    // The adapter's echo of the request is no candidate beside a reply that
    // differs from it; beside one that is a copy of it (a write of one coil
    // or register) nothing tells which is the reply.
    if (candidates.size() > 1 &&
        std::any_of(candidates.begin(), candidates.end(), [&](const ReceivedStretch &c) { return !CopiesRequest(c.Offset, c.Length); }))
        std::erase_if(candidates, [&](const ReceivedStretch &c) { return CopiesRequest(c.Offset, c.Length); });
    // A late reply of this station followed by its real reply that came
    // damaged, cut short or with a pause in it (the burst ends at the pause)
    // leaves one stretch whose CRC holds: it is the late one, and taking it
    // would return another read's values. Anything else in the burst that
    // could be this request's reply, whole or not, is as good a claim.
    if (candidates.size() > 1 || (candidates.size() == 1 && AnotherReplyStarts(candidates.front(), expected)))
        return Pick::Ambiguous;
    if (candidates.empty())
        return StartsAsReply(0) ? Pick::DamagedReply : Pick::NoReply;
    const ReceivedStretch candidate = candidates.front();
    replyFrame_.erase(replyFrame_.begin() + static_cast<std::ptrdiff_t>(candidate.Offset + candidate.Length),
                      replyFrame_.end());
    replyFrame_.erase(replyFrame_.begin(), replyFrame_.begin() + static_cast<std::ptrdiff_t>(candidate.Offset));
    taken = candidate;
    return Pick::Reply;
}

bool zvkTModbusProtocol::ReceiveFrame(std::int32_t expected, bool &stopped)
{
    expectedReplyLength_ = expected;
    replyFrame_.clear();
    replyData_.clear();
    replyAddress_ = 0xFFFFFFFFu;
    receivedBytes_.clear();
    takenReply_.reset();

    // The reply must begin within the first-byte wait. Bytes in it that
    // hold no reply to this request (a late reply to an earlier request,
    // from another device or over another protocol) are passed over, and
    // the wait goes on; when nothing more comes, the checks below refuse
    // them for what they are.
    const std::uint32_t firstWait = FirstByteWait(ConnectionSpeed());
    auto firstByteDeadline = connection_->LineNow() + std::chrono::milliseconds(firstWait);
    auto timeLeft = [this, &firstByteDeadline] {
        return std::chrono::ceil<std::chrono::milliseconds>(firstByteDeadline - connection_->LineNow());
    };
    Bytes passedOver;
    echoSeen_ = false;
    lineEchoes_ = connection_->LineEchoes();
    // The wait that follows a burst: the time left, and once that ran out
    // (also while this thread was not running), one look at what already
    // came, so that no reply that waits in the port is lost.
    bool lookedLast = false;
    auto nextWait = [&](std::uint32_t &wait) {
        if (lookedLast)
            return false;
        const auto left = timeLeft();
        lookedLast = left.count() <= 0;
        wait = lookedLast ? 1u : static_cast<std::uint32_t>(left.count());
        return true;
    };
    // Nothing came that can be the reply: as with a silent station. On a
    // line that echoes, an exchange whose echo was not told says what its
    // bytes show of the echo; one whose echo came alone says nothing
    // against it.
    auto nothingCame = [this, expected] {
        if (lineEchoes_ && !echoSeen_)
            NoteEchoEvidence(expected);
        SetError(ErrorReadFrame, 0);
        return false;
    };
    // The bytes at the end of the burst before that may be the start of
    // the request's echo, which the next burst goes on with.
    std::size_t carried = 0;
    for (std::uint32_t wait = firstWait;;) {
        const Burst burst = ReadBurst(expected, wait, stopped, carried);
        // Where the reply frame starts in the exchange's bytes: the carried
        // bytes are there already.
        std::size_t burstStart = receivedBytes_.size() - carried;
        receivedBytes_.insert(receivedBytes_.end(), replyFrame_.begin() + std::ptrdiff_t(carried), replyFrame_.end());
        carried = 0;
        if (burst == Burst::Failed)
            return false;
        if (burst == Burst::None) {
            if (passedOver.empty())
                return nothingCame();
            replyFrame_ = std::move(passedOver);
            break;
        }
        // Bytes that start as the station's reply ahead of the echo keep
        // it from being told while they may still be a reply that holds a
        // copy of the request; once the burst ended, they are whole or not.
        const bool toldOnceEnded = lineEchoes_ && !echoSeen_ && echoEnd_ == 0 && TellEchoInEndedBurst();
        if (!echoSeen_ && echoEnd_ != 0) {
            // The echo of the request (with the bytes of the bus turnaround
            // behind it) marks when the request went out: neither it nor
            // what came ahead of it, in this burst or an earlier one, can
            // be this request's reply. With nothing behind it, the station
            // has not answered yet, and one that never does fails the
            // exchange as a silent station does. The station's time to
            // answer counts from the echo. Where the request's reply is a
            // copy of it too, a lone copy may as well be the reply of a
            // station behind an adapter that stopped echoing: it tells
            // nothing of the echo until a reply comes behind it. So does a
            // copy told only once its burst ended: a reply of the station
            // that a pause cut short ahead of it may hold it as its data.
            echoSeen_ = true;
            if (lineEchoes_ && EchoTellsFromReply() && !toldOnceEnded)
                connection_->NoteIntactEcho();
            passedOver.clear();
            replyFrame_.erase(replyFrame_.begin(), replyFrame_.begin() + std::ptrdiff_t(replyStart_));
            burstStart += replyStart_;
            firstByteDeadline = std::max(firstByteDeadline, echoTime_ + ReplyWaitAfterEcho(ConnectionSpeed()));
            if (replyFrame_.empty()) {
                if (!nextWait(wait))
                    return nothingCame();
                continue;
            }
        } else if (lineEchoes_ && !echoSeen_) {
            // On a line that echoes, whatever comes ahead of this request's
            // own echo, in any burst and after any pause, is no reply to
            // it: a late reply of the same shape would pass every check.
            // The adapter may hand the echo over in pieces (a USB one once
            // per tick of its latency timer), and behind a late reply the
            // burst then ends after the echo's first bytes, the pause
            // being longer than the watch for a trailing byte: the next
            // burst starts with them, so that the echo is still told
            // whole and the reply behind it found.
            carried = EchoStartAtEnd();
            if (!nextWait(wait))
                return nothingCame();
            continue;
        }
        ReceivedStretch taken;
        const Pick pick = TakeReplyFromBurst(expected, taken);
        if (pick == Pick::Reply) {
            takenReply_ = ReceivedStretch{burstStart + taken.Offset, taken.Length};
            // An intact echo ahead of a reply (for a write whose reply is a
            // copy of its request, the second copy): the line echoes.
            if (echoSeen_)
                connection_->NoteIntactEcho();
        }
        if (pick == Pick::Ambiguous) {
            // Two stretches that can each be the answer: whichever were
            // taken, it could be the reply to another request. The exchange
            // fails as a damaged reply does, and the line is drained.
            SetError(ErrorCrc, 0);
            return false;
        }
        if (pick != Pick::NoReply)
            break;
        if (!nextWait(wait))
            break;
        passedOver = std::move(replyFrame_);
    }

    if (replyFrame_.size() < 4) {
        SetError(ErrorNotModbus, 0);
        return false;
    }
    if (!CheckCrc(replyFrame_, 0)) {
        SetError(ErrorCrc, 0);
        return false;
    }
    if (!CheckAddress()) {
        SetError(ErrorReplyAddress, 0);
        return false;
    }
    replyAddress_ = replyFrame_[0];
    return CheckReplyContent(expected, true);
}

void zvkTModbusProtocol::NoteEchoEvidence(std::int32_t expected)
{
    // Every byte of the exchange is judged together: the echo may have come
    // in pieces across bursts, or behind bytes that kept it from being
    // told as the echo. The helpers read the reply frame, which holds
    // nothing more of use on this way out.
    Bytes burst = std::exchange(replyFrame_, receivedBytes_);
    const std::size_t size = replyFrame_.size();
    const std::size_t length = requestFrame_.size();
    // A copy of the request that a whole reply of the station holds is that
    // reply's data (registers that happen to hold the request's bytes), not
    // an echo: were it counted, an adapter that stopped echoing would never
    // be forgotten on such a read.
    auto insideReply = [&](std::size_t at) {
        for (std::size_t from = 0; from < at; ++from)
            if (HoldsCopy(from, at, expected))
                return true;
        return false;
    };
    std::size_t copies = 0;
    for (std::size_t from = 0; from < size;) {
        if (CopiesRequest(from, length) && !insideReply(from)) {
            ++copies;
            from += length;
            continue;
        }
        ++from;
    }
    bool replyCame = false;
    for (std::size_t from = 0; from < size && !replyCame; ++from)
        replyCame = ReplyEnd(from, expected) != 0;
    replyFrame_ = std::move(burst);
    // A request whose reply is a copy of it shows its echo only by two
    // copies: one alone may be the reply of a station behind an adapter
    // that stopped echoing.
    if (copies >= (EchoTellsFromReply() ? 1u : 2u))
        connection_->NoteIntactEcho();
    // An echoing adapter hands back every request, answered or not: a
    // reply of the station with no copy ahead of it, or no byte at all,
    // is one missed. Bytes that hold neither (a damaged echo, noise) may
    // hide the echo, and tell nothing.
    else if (copies == 0 && (size == 0 || replyCame))
        connection_->NoteEchoMissed();
}

std::size_t zvkTModbusProtocol::LongestReply(std::int32_t expected) const
{
    // Any frame up to the longest reply is still Modbus, and a reply of the
    // wrong length is told apart from noise by its own checks; longer is
    // noise. One byte more: the trailing byte that the CRC rule lets through.
    const std::size_t frame = expected >= 0 ? static_cast<std::size_t>(expected) + 4 : 0;
    return std::max(frame, kMaxReplyFrameSize) + 1;
}

std::chrono::milliseconds zvkTModbusProtocol::ReplyTimeLimit(std::int32_t baud, std::size_t longest) const
{
    // Twice the longest frame's time on the line, and room for ten pauses
    // as long as the gap that still keeps a frame together.
    const double gap = static_cast<std::uint32_t>(CharTime(baud)) + InterByteGap(baud);
    const double ms = 2 * double(longest) * CharTimeMs(baud) + 10 * gap;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms) + 1);
}

bool zvkTModbusProtocol::OpenForExchange(std::uint32_t attempts, TExceptionSafeUnlock &closeGuard)
{
    bool opened = false;
    try {
        opened = connection_->Open(attempts, StopByte());
    } catch (...) {
        opened = false;
    }
    if (opened)
        closeGuard.Set(connection_, &zvkTConnection::Close);
    return opened;
}

bool zvkTModbusProtocol::SendAndReceive(std::int32_t expected, bool broadcastUnanswered)
{
    if (!connection_->WriteVector(requestFrame_, StopByte())) {
        SetError(ErrorWriteFrame, 0);
        ClearStop();
        return false;
    }
    SetError(StatFramesSent, 0);
    requestSent_ = true;
    if (StopRequested()) {
        ClearStop();
        return false;
    }
    if (broadcastUnanswered && deviceAddress_ == BroadcastAddress()) {
        // No device answers a broadcast: what the previous exchange
        // received must not pass for this one's reply.
        replyFrame_.clear();
        replyData_.clear();
        replyAddress_ = 0xFFFFFFFFu;
        const bool silent = KeepLineSilent();
        ClearStop();
        return silent;
    }
    bool ok = ReceiveReply(expected);
    if (StopRequested())
        ok = false;
    ClearPdu();
    connection_->ClearError();
    if (!ok)
        ClearStop();
    return ok;
}

double zvkTModbusProtocol::SilenceAfterUnansweredMs(std::int32_t speed) const
{
    const double least = speed > 0 ? 3.5 * CharTimeMs(speed) : 0;
    return std::max(double(InterFramePause()), least);
}

bool zvkTModbusProtocol::KeepLineSilent()
{
    // A device tells one frame from the next only by the silence between
    // them: a request that follows a broadcast at once reads as one frame
    // with a wrong CRC, and both are lost. The write returns once the frame
    // has left the port, so the silence is counted from its last character;
    // waiting here, rather than before the next exchange, also keeps the
    // frame from that exchange's purge.
    const auto silence =
        std::chrono::microseconds(static_cast<std::int64_t>(SilenceAfterUnansweredMs(ConnectionSpeed()) * 1000.0));
    const auto until = std::chrono::steady_clock::now() + silence;
    // A stop ends the wait at once.
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        if (stop_.load() == 1)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, kSilenceSlice));
    }
    return stop_.load() != 1;
}

bool zvkTModbusProtocol::CheckReplyContent(std::int32_t expected, bool oneMoreByteAccepted)
{
    if (IsExceptionReply()) {
        SetError(ModbusExceptionErrorId(ExceptionCode()), 0);
        return false;
    }
    if (!FunctionMatches()) {
        SetError(ErrorReplyFunction, 0);
        return false;
    }
    ExtractReplyData();
    // A byte count that is not the one the request asked for leaves no way
    // to tell which bytes are the values: the reply is refused before the
    // one-byte tolerance below could take a surplus byte in front of them.
    if (!ByteCountMatchesRequest()) {
        SetError(ErrorDataSizeMismatch, 0);
        return false;
    }
    if (expected != -1 && replyData_.size() != static_cast<std::size_t>(expected)) {
        // One byte more is the trailing FF that the CRC rule let through.
        if (oneMoreByteAccepted && replyData_.size() == static_cast<std::size_t>(expected) + 1) {
            SetError(28, 0);
        } else {
            SetError(ErrorDataSizeMismatch, 0);
            return false;
        }
    }
    // A write's confirmation that names another register, value, quantity
    // or sub-function answers another request (a late reply to an earlier
    // write): the write is not confirmed.
    if (!ConfirmsRequest(oneMoreByteAccepted)) {
        SetError(ErrorReplyFunction, 0);
        return false;
    }
    SetError(StatFramesReceived, 0);
    return true;
}

bool zvkTModbusProtocol::ConfirmsRequest(bool oneMoreByteAccepted) const
{
    const std::size_t start = PduStart();
    const std::size_t trailer = FrameTrailerSize();
    if (requestFrame_.size() < start + 1 + trailer)
        return true;
    const auto requestData = std::span(requestFrame_).subspan(start + 1, requestFrame_.size() - start - 1 - trailer);
    // The reply's data begin with the first count bytes of the request's.
    auto repeats = [&](std::size_t count) {
        return count <= requestData.size() && replyData_.size() >= count &&
               std::equal(requestData.begin(), requestData.begin() + std::ptrdiff_t(count), replyData_.begin());
    };
    // The whole of the request's data, and nothing more but the one byte
    // that the length check lets through (28).
    auto copies = [&] {
        const std::size_t n = requestData.size();
        return repeats(n) && (replyData_.size() == n || (oneMoreByteAccepted && replyData_.size() == n + 1));
    };
    switch (requestFrame_[start]) {
    case 5:  // write single coil
    case 6:  // write single register
    case 21: // write file record
    case 22: // mask write register
        return copies();
    case 15: // write multiple coils: first address and quantity
    case 16: // write multiple registers
        return repeats(4);
    case 8: { // diagnostics: the sub-function, and its data where it echoes them
        if (!repeats(2))
            return false;
        const unsigned sub = unsigned(requestData[0]) << 8 | requestData[1];
        // Return query data, restart communications, change the input
        // delimiter, clear counters, clear the overrun counter.
        const bool echoesData = sub == 0 || sub == 1 || sub == 3 || sub == 10 || sub == 20;
        return !echoesData || copies();
    }
    default:
        return true;
    }
}

bool zvkTModbusProtocol::ByteCountMatchesRequest() const
{
    const auto bytes = RequestedByteCount();
    return !bytes || (!replyData_.empty() && replyData_[0] == *bytes);
}

bool zvkTModbusProtocol::ReadNextByte(std::uint8_t &byte)
{
    const std::int32_t speed = ConnectionSpeed();
    if (speed <= 0)
        return false;
    const auto c = static_cast<std::uint32_t>(CharTime(speed));
    const auto gap = static_cast<std::uint32_t>(c + InterByteGap(speed));
    if (expectedReplyLength_ == -1) {
        if (!connection_->SetTimeouts(40, gap, 0, 0, 0))
            return false;
        // With no length to go by, every byte may be one the reply still
        // lacks.
        return ReadReplyByte(byte);
    }
    std::size_t complete = replyStart_ + static_cast<std::size_t>(expectedReplyLength_) + 4;
    // While the bytes may still be the request's echo, they are a frame
    // whole only at the request's own length: an adapter hands its echo
    // over in pieces (a USB one once per tick of its latency timer), and a
    // pause between two of them is one inside a frame, waited out as a
    // reply's is. On a line not known to echo, bytes whose CRC holds at
    // the reply's length may as well be the reply, and are watched as one.
    if (EchoMayGoOn() && (lineEchoes_ || !CrcHolds(replyStart_, complete)))
        complete = std::max(complete, replyStart_ + requestFrame_.size());
    // A copy of the request that bytes starting as the station's reply came
    // ahead of is told as the echo only once the burst ended: the reply
    // behind it is waited for as one, so that a pause inside it does not
    // end the burst.
    if (const std::size_t echoEnd = UntoldEchoEnd(); echoEnd != 0)
        complete = std::max(complete, echoEnd + static_cast<std::size_t>(expectedReplyLength_) + 4);
    std::uint32_t used = 0;
    std::uint32_t limit = 0;
    do {
        std::uint32_t step;
        if (replyFrame_.size() < complete) {
            step = gap / 4;
            limit = gap;
        } else {
            // The reply is complete: watch the line for one character, for
            // a trailing byte.
            step = c;
            limit = 0;
        }
        if (!connection_->SetTimeouts(40, step, 0, 0, 0))
            return false;
        // What the reads below wait in all for the byte.
        connection_->ExpectFramePauses(std::chrono::milliseconds(limit == 0 ? 0 : (limit + step - 1) / step * step));
        // The watch for a trailing byte behind a reply that came whole: a
        // loss of the way to the port there cuts nothing of it short.
        if (limit == 0 ? ReadOneByte(byte) : ReadReplyByte(byte))
            return true;
        // Left set for the caller, which abandons the reply without
        // recording errors for a frame cut short by the stop.
        if (stop_.load() == 1)
            return false;
        used += step;
    } while (used < limit);
    return false;
}
