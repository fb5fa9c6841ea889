#include "transport/iec101_protocol.h"

#include "transport/iec101_connection_source.h"

#include "common/error_ids.h"
#include "common/scope_guards.h"

#include <algorithm>

using namespace iec101;

namespace {

struct LinkTiming
{
    std::int32_t Baud;
    double CharacterExtra;
    double ResponseExtra;
};

// What devices of this family add to a character's time between the
// characters of a request, and to it before they start a reply.
constexpr LinkTiming kLinkTimings[] = {
    {1200, 60, 50}, {2400, 50, 44}, {4800, 40, 35},  {9600, 35, 30},
    {19200, 35, 30}, {38400, 35, 30}, {57600, 35, 30}, {115200, 30, 25},
};

const LinkTiming *TimingOf(std::int32_t baud)
{
    for (const auto &t : kLinkTimings)
        if (t.Baud == baud)
            return &t;
    return nullptr;
}

// Ten bits of one character in whole ms; 10 when the speed is unknown.
double CharacterMs(std::int32_t baud)
{
    if (baud <= 0)
        return 10;
    return static_cast<double>(10000 / baud);
}

} // namespace

// What the link records while it lives is held back; released (recorded in
// order) when Keep was called, dropped otherwise. Nested holds each keep
// their own.
class zvkTProtocol101::HeldRecords
{
public:
    explicit HeldRecords(zvkTProtocol101 &p) : p_(p), outer_(std::exchange(p.heldRecords_, &records_)) {}
    ~HeldRecords()
    {
        p_.heldRecords_ = outer_;
        if (keep_)
            for (const auto &[code, sub] : records_)
                p_.SetError(code, sub);
    }
    HeldRecords(const HeldRecords &) = delete;
    HeldRecords &operator=(const HeldRecords &) = delete;

    void Keep() { keep_ = true; }

private:
    zvkTProtocol101 &p_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> records_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> *outer_;
    bool keep_ = false;
};

// The frame around every operation: the connection opened for it unless the
// port is locked or an enclosing operation holds it already, the stop tested,
// the port prepared; at the end the connection closed again and, by the
// outermost frame, the stop cleared.
class zvkTProtocol101::ExchangeFrame
{
public:
    explicit ExchangeFrame(zvkTProtocol101 &p) : p_(p), outermost_(p.frameDepth_++ == 0) {}
    ~ExchangeFrame()
    {
        if (opened_)
            p_.connection_->Close();
        if (--p_.frameDepth_ == 0)
            p_.ClearStop();
    }
    ExchangeFrame(const ExchangeFrame &) = delete;
    ExchangeFrame &operator=(const ExchangeFrame &) = delete;

    bool Begin()
    {
        if (!p_.connection_)
            return false;
        if (outermost_ && !p_.portLocked_) {
            try {
                opened_ = p_.connection_->Open(50, p_.StopByte());
            } catch (...) {
                opened_ = false;
            }
            if (!opened_)
                return false;
        } else if (outermost_) {
            p_.connection_->ResumeHeld(p_.StopByte());
        }
        if (p_.StopPending())
            return false;
        // The preparation and the link's own speed reach the port as one
        // change: with the port held over many exchanges the line is set
        // once, not to 9600 and back for every frame (each a control request
        // on a USB adapter). On a path that gives up, what was asked so far
        // is applied as it was.
        p_.connection_->HoldLineSettings();
        TExceptionSafeUnlock applyHeld;
        // Only on a way out that already failed, whose error stands.
        applyHeld.Set([this] { (void)p_.connection_->ApplyLineSettings(); });
        if (!p_.PreparePort() || !p_.connection_->SetBaudRate(p_.baudRate_))
            return false;
        applyHeld.Disarm();
        return p_.connection_->ApplyLineSettings();
    }

private:
    zvkTProtocol101 &p_;
    bool outermost_;
    bool opened_ = false;
};

zvkTProtocol101::zvkTProtocol101()
{
    writeTimeoutMultiplier_ = 10;
}

zvkTProtocol101::~zvkTProtocol101() = default;

void zvkTProtocol101::GetClassName(std::string &name) const
{
    name = "zvkTProtocol101";
}

void zvkTProtocol101::SetError(std::uint32_t code, std::uint32_t sub)
{
    if (heldRecords_) {
        heldRecords_->emplace_back(code, sub);
        return;
    }
    zvkTProtocol::SetError(code, sub);
}

bool zvkTProtocol101::GetErrorText(std::uint32_t code, std::uint32_t, std::string &text) const
{
    return zvkTProtocol::GetErrorText(code, 0, text);
}

double zvkTProtocol101::CharTime(std::int32_t baud) const
{
    const LinkTiming *t = TimingOf(baud);
    return CharacterMs(baud) + (t ? t->CharacterExtra : 0);
}

double zvkTProtocol101::ResponseTimeout(std::int32_t baud) const
{
    // A speed outside the table is the connection failing to read its own:
    // wait as at the slowest speed rather than not at all.
    const LinkTiming *t = TimingOf(baud);
    if (!t)
        t = &kLinkTimings[0];
    return CharacterMs(t->Baud) + t->ResponseExtra;
}

bool zvkTProtocol101::SetsLine() const
{
    std::string kind;
    GetConnectionClassName(kind);
    return kind == "zvkTCOMConnection" || kind == "zvkTPipeConnection";
}

zvkTConnection::LineSetting zvkTProtocol101::LineOfExchanges() const
{
    // A connection without line settings reaches the device however the
    // link's speed is set.
    if (!SetsLine())
        return {};
    return {baudRate_, platform::kEvenParity};
}

bool zvkTProtocol101::PreparePort()
{
    if (!SetsLine())
        return true;
    try {
        platform::Dcb dcb{};
        const bool ok = connection_->Purge() && connection_->GetCommState(dcb) && [&] {
            dcb.BaudRate = 9600;
            dcb.ByteSize = 8;
            dcb.Parity = platform::kEvenParity;
            dcb.StopBits = platform::kOneStopBit;
            dcb.Flags |= platform::kDcbBinary | platform::kDcbAbortOnError;
            return connection_->SetCommState(dcb);
        }();
        if (!ok)
            connection_->SetError(ErrorOpenComPort, 0);
        return ok;
    } catch (...) {
        return false;
    }
}

std::int32_t zvkTProtocol101::ConnectionSpeed() const
{
    return connection_ ? connection_->GetBaudRate() : 0;
}

bool zvkTProtocol101::BuildFixedFrame(std::uint8_t control)
{
    requestFrame_ = iec101::BuildFixedFrame(control, static_cast<std::uint8_t>(deviceAddress_ & 0xFF));
    return true;
}

bool zvkTProtocol101::BuildVariableFrame(std::uint8_t control)
{
    if (!iec101::BuildVariableFrame(control, static_cast<std::uint8_t>(deviceAddress_ & 0xFF), requestPdu_,
                                    requestFrame_)) {
        SetError(ErrorFrameTooLarge, 0);
        return false;
    }
    return true;
}

void zvkTProtocol101::ExtractAsdu()
{
    replyData_.clear();
    if (replyFrame_.size() >= 8)
        replyData_.assign(replyFrame_.begin() + 6, replyFrame_.end() - 2);
}

bool zvkTProtocol101::Transaction(std::int32_t kind)
{
    if (StopPending() || !connection_)
        return false;
    if (!connection_->SetBaudRate(baudRate_))
        return false;
    const std::int32_t speed = ConnectionSpeed();
    if (speed <= 0)
        return false;
    if (!connection_->SetTimeouts(static_cast<std::uint32_t>(writeTimeoutMultiplier_),
                                  static_cast<std::uint32_t>(CharTime(speed)), 1, 5, 0))
        return false;
    if (StopPending())
        return false;
    if (kind == -1 ? !BuildVariableFrame(control_) : !BuildFixedFrame(control_))
        return false;
    if (!connection_->WriteVector(requestFrame_, StopByte())) {
        SetError(ErrorWriteFrame, 0);
        return false;
    }
    SetError(StatFramesSent, 0);
    ++framesWritten_;
    echoDue_ = true;
    return true;
}

std::int32_t zvkTProtocol101::ReceiveFrame(std::int32_t expected)
{
    replyFrame_.clear();
    replyData_.clear();
    replyAddress_ = 0xFFFFFFFFu;
    expectedReplyLength_ = expected;
    lastReceiveAnswered_ = false;
    lastReceiveEndedQuiet_ = false;
    const std::int32_t speed = ConnectionSpeed();
    if (speed <= 0 || !connection_)
        return LinkNoFrame;
    ConnectionSource source(*connection_, stop_, static_cast<std::uint32_t>(ResponseTimeout(speed)) + 40);
    // The request just written: an echoing line hands it back ahead of the
    // reply. It is the request's intact copy ahead of a frame that teaches
    // the port that it echoes; on a port known to echo an intact copy says
    // so whether a frame follows or not. The port forgets its echo only on
    // evidence: an exchange in which a station's frame came and nothing
    // beside it holds what an echo leaves is a miss, taken or failed, so
    // that an adapter that stopped echoing is forgotten whatever trails its
    // replies. An exchange that stayed silent, one that met a piece of the
    // request, and a damaged copy (the adapter echoes still, though no
    // intact copy came) tell nothing either way, and a stop tells nothing.
    // The port learns so from every protocol that uses it.
    const bool sent = std::exchange(echoDue_, false);
    const bool lineEchoes = connection_->LineEchoes();
    Ft12Reception r = ReceiveFt12Frame(source, deviceAddress_, expected, sent ? requestFrame_ : Bytes{}, lineEchoes);
    // Ahead of the records of what the receive judged.
    if (source.ReplyCutByLoss())
        NoteReplyCutByLoss();
    if (sent && r.EchoPassed && (r.Shaped || lineEchoes))
        connection_->NoteIntactEcho();
    else if (sent && lineEchoes && r.EchoMissed && !StopPending())
        connection_->NoteEchoMissed();
    replyFrame_ = r.Frame;
    // The station may have answered with what makes no frame here (E5, or
    // a frame spoilt by what trails it): it is there and at the line. What
    // an adapter adds behind the copy (00, FF) is not its answer.
    lastReceiveAnswered_ = r.Result == LinkAccepted || r.Result == LinkFixedNack || r.Result == LinkFixedNoData ||
                           HoldsStationAnswer(source.Received(), sent ? requestFrame_ : Bytes{}, deviceAddress_);
    lastReceiveEndedQuiet_ = source.QuietWaitsAtEnd() >= kStartByteAttempts - 1;
    RecordReceived(r.Ids);
    // A frame of the station with its address and a good checksum: it is
    // there, whatever the frame says.
    if (r.Result == LinkAccepted || r.Result == LinkFixedNack || r.Result == LinkFixedNoData)
        connection_->RecordStationAnswered(deviceAddress_, LineOfExchanges());
    if (r.Result != LinkAccepted)
        return r.Result;
    control_ = r.Control();
    replyAddress_ = r.Address();
    if (!r.IsFixed())
        ExtractAsdu();
    return LinkAccepted;
}

template <class Check>
std::int32_t zvkTProtocol101::ReceiveChecked(Check check)
{
    Ft12Reception r;
    r.Result = ReceiveFrame(expectedReplyLength_);
    r.Frame = replyFrame_;
    const std::int32_t result = check(r);
    RecordReceived(r.Ids);
    return result;
}

void zvkTProtocol101::RecordReceived(const std::vector<std::uint32_t> &ids)
{
    // The counts of frames first: a failure's reason is the last record,
    // and a frame counted ("no data" where a confirmation was due) is no
    // reason.
    for (const bool statistic : {true, false})
        for (std::uint32_t id : ids)
            if (IsPacketStatistic(id) == statistic)
                SetError(id, 0);
}

template <class Check>
std::int32_t zvkTProtocol101::Repeat(std::int32_t kind, Check check, bool confirmation)
{
    // Only the first request after the reading off can meet its trailing
    // "no data", and only a confirmation can tell it from its own reply: a
    // confirmation is never "no data". What it met is the reading off's, so
    // it is recorded only when it was the request's own.
    bool passNoData = std::exchange(noDataMayTrail_, false) && confirmation;
    std::int32_t result = LinkChecksum;
    lastSends_ = 0;
    for (int send = 0; send < sendsAllowed_ && result == LinkChecksum; ++send) {
        if (!Transaction(kind))
            return LinkNoFrame;
        ++lastSends_;
        if (std::exchange(passNoData, false)) {
            HeldRecords met(*this);
            result = ReceiveChecked(check);
            if (result != LinkFixedNoData) {
                met.Keep();
                continue;
            }
        }
        result = ReceiveChecked(check);
    }
    return result;
}

std::int32_t zvkTProtocol101::ResetRemoteLink()
{
    ClearPdu();
    control_ = ResetControl(control_);
    expectedReplyLength_ = -1;
    const std::int32_t result = Repeat(0, CheckConfirmReply, true);
    if (result == LinkAccepted && fcbState_)
        *fcbState_ = 0;
    return result;
}

std::int32_t zvkTProtocol101::SendUserData()
{
    control_ = RequestControl(control_, kFunctionUserData, fcbState_ ? *fcbState_ : 0);
    expectedReplyLength_ = -1;
    return Repeat(-1, CheckConfirmReply, true);
}

std::int32_t zvkTProtocol101::RequestClass2WithData(std::int32_t expected)
{
    control_ = RequestControl(control_, kFunctionClass2, fcbState_ ? *fcbState_ : 0);
    expectedReplyLength_ = expected;
    return Repeat(-1, CheckDataReply, false);
}

std::int32_t zvkTProtocol101::PollClass2Data(std::int32_t expected)
{
    control_ = RequestControl(control_, kFunctionClass2, fcbState_ ? *fcbState_ : 0);
    expectedReplyLength_ = expected;
    return Repeat(0, CheckDataReply, false);
}

bool zvkTProtocol101::RequestClass1Data()
{
    acd_ = 0;
    control_ = RequestControl(control_, kFunctionClass1, fcbState_ ? *fcbState_ : 0);
    expectedReplyLength_ = -1;
    lastLinkResult_ = Repeat(0, CheckDataReply, false);
    if (lastLinkResult_ != LinkAccepted)
        return false;
    acd_ = (control_ & kControlFcbAcd) ? 1 : 0;
    return true;
}

bool zvkTProtocol101::RequestClass2Data()
{
    control_ = RequestControl(control_, kFunctionClass2, fcbState_ ? *fcbState_ : 0);
    expectedReplyLength_ = -1;
    lastLinkResult_ = Repeat(0, CheckDataReply, false);
    return lastLinkResult_ == LinkAccepted;
}

bool zvkTProtocol101::GetAcd() const
{
    return acd_ != 0;
}

template <class Body>
bool zvkTProtocol101::InFrame(Body body)
{
    ExchangeFrame frame(*this);
    const bool outermost = frameDepth_ == 1;
    const RecordMarks marks = MarkRecords();
    const int written = framesWritten_;
    const bool done = [&] {
        if (!frame.Begin()) {
            lastLinkResult_ = LinkNoFrame;
            return false;
        }
        try {
            if (outermost && !ReadOffLeftReplies()) {
                lastLinkResult_ = LinkNoFrame;
                return false;
            }
            return body();
        } catch (...) {
            ClearPdu();
            connection_->ClearError();
            lastLinkResult_ = LinkNoFrame;
            return false;
        }
    }();
    // A failure tells why, whatever step failed: the port that would not
    // open or take its settings records that on the connection alone.
    if (!done && outermost && !StopPending())
        SettleFailure(marks, framesWritten_ != written, ErrorOpenComPort);
    return done;
}

bool zvkTProtocol101::RunRequestClass1Data()
{
    return InFrame([this] { return NotePollEnd(RequestClass1Data()); });
}

bool zvkTProtocol101::RunRequestClass2Data()
{
    return InFrame([this] { return NotePollEnd(RequestClass2Data()); });
}

bool zvkTProtocol101::NotePollEnd(bool data)
{
    // A poll answered "no data" was answered, as one is whose "no data" is
    // the single character E5 or came spoilt by what trails it; one whose
    // answer never came may be answered late, in front of the next
    // request's own reply.
    const bool answered = lastLinkResult_ == LinkAccepted || lastLinkResult_ == LinkFixedNoData ||
                          (lastLinkResult_ == LinkNoFrame && lastReceiveAnswered_);
    NoteExchangeEnd(lastSends_, answered);
    return data;
}

bool zvkTProtocol101::RunSendUserData()
{
    return InFrame([this] { return (lastLinkResult_ = SendUserData()) == LinkAccepted; });
}

bool zvkTProtocol101::RunRequestClass2WithData(std::int32_t expected)
{
    return InFrame([this, expected] { return (lastLinkResult_ = RequestClass2WithData(expected)) == LinkAccepted; });
}

bool zvkTProtocol101::RunPollClass2Data(std::int32_t expected)
{
    return InFrame([this, expected] { return (lastLinkResult_ = PollClass2Data(expected)) == LinkAccepted; });
}

bool zvkTProtocol101::RunResetRemoteLink()
{
    return InFrame([this] { return (lastLinkResult_ = ResetRemoteLink()) == LinkAccepted; });
}

bool zvkTProtocol101::FindLayout(std::int32_t type, ObjectLayout &layout) const
{
    if (!rules_ || !rules_->Layout(type, layout))
        return false;
    layout.ValueSize = std::max(layout.ValueSize, 0);
    layout.QualifierSize = std::max(layout.QualifierSize, 0);
    layout.TimeSize = std::max(layout.TimeSize, 0);
    return true;
}

bool zvkTProtocol101::SetRequestType(std::int32_t type)
{
    ObjectLayout layout;
    if (type < 0 || type > 255 || !FindLayout(type, layout))
        return false;
    requestAsdu_.assign(kAsduFirstValueOffset + static_cast<std::size_t>(layout.ValueSize + layout.QualifierSize +
                                                                         layout.TimeSize),
                        0);
    requestAsdu_[kAsduTypeOffset] = static_cast<std::uint8_t>(type);
    requestAsdu_[kAsduVsqOffset] = 1;
    return true;
}

bool zvkTProtocol101::SetRequestObjectAddress(std::uint16_t address)
{
    if (requestAsdu_.size() < kAsduFirstValueOffset)
        return false;
    requestAsdu_[kAsduFirstObjectOffset] = static_cast<std::uint8_t>(address & 0xFF);
    requestAsdu_[kAsduFirstObjectOffset + 1] = static_cast<std::uint8_t>(address >> 8);
    return true;
}

bool zvkTProtocol101::SetRequestQualifier(std::uint8_t qualifier)
{
    ObjectLayout layout;
    if (requestAsdu_.empty() || !FindLayout(requestAsdu_[kAsduTypeOffset], layout) || layout.QualifierSize == 0)
        return false;
    const std::size_t at = kAsduFirstValueOffset + static_cast<std::size_t>(layout.ValueSize);
    if (at >= requestAsdu_.size())
        return false;
    requestAsdu_[at] = qualifier;
    return true;
}

bool zvkTProtocol101::PrepareRequest(std::uint8_t cause, bool withValue)
{
    lastSends_ = 0;
    if (requestAsdu_.size() < kAsduFirstValueOffset)
        return false;
    if (withValue && !requestInfo_.empty()) {
        ObjectLayout layout;
        if (!FindLayout(requestAsdu_[kAsduTypeOffset], layout))
            return false;
        // A value that does not fit is refused rather than sent as zeros,
        // which a device would carry out as a real command.
        if (requestInfo_.size() > static_cast<std::size_t>(layout.ValueSize) ||
            kAsduFirstValueOffset + requestInfo_.size() > requestAsdu_.size()) {
            SetError(ErrorFrameTooLarge, 0);
            return false;
        }
        std::copy(requestInfo_.begin(), requestInfo_.end(), requestAsdu_.begin() + kAsduFirstValueOffset);
    }
    requestAsdu_[kAsduCauseOffset] = cause;
    requestAsdu_[kAsduCommonAddressOffset] = static_cast<std::uint8_t>(deviceAddress_ & 0xFF);
    requestAsdu_[kAsduCommonAddressOffset + 1] = static_cast<std::uint8_t>((deviceAddress_ >> 8) & 0xFF);
    ClearBuffers();
    AppendPdu(requestAsdu_);
    replyInfo_.clear();
    expectedType_ = requestAsdu_[kAsduTypeOffset];
    return true;
}

bool zvkTProtocol101::SendRequest(std::uint8_t cause, bool withValue)
{
    return PrepareRequest(cause, withValue) && (lastLinkResult_ = SendUserData()) == LinkAccepted;
}

bool zvkTProtocol101::PollReply()
{
    if ((lastLinkResult_ = PollClass2Data(-1)) != LinkAccepted)
        return false;
    TakeReply();
    return true;
}

void zvkTProtocol101::TakeReply()
{
    replyAsdu_ = replyData_;
}

std::int32_t zvkTProtocol101::ReplyType() const
{
    return replyAsdu_.size() > kAsduCauseOffset ? replyAsdu_[kAsduTypeOffset] : -1;
}

std::int32_t zvkTProtocol101::ReplyCause() const
{
    return replyAsdu_.size() > kAsduCauseOffset ? replyAsdu_[kAsduCauseOffset] : -1;
}

void zvkTProtocol101::AppendReplyValues()
{
    if (rules_)
        rules_->FirstAsduValues(replyAsdu_, replyInfo_);
}

bool zvkTProtocol101::ReplyIsWhole()
{
    ObjectLayout layout;
    bool whole = replyAsdu_.size() >= kAsduFirstValueOffset && (replyAsdu_[kAsduVsqOffset] & 0x7F) != 0;
    if (whole && FindLayout(replyAsdu_[kAsduTypeOffset], layout)) {
        const std::size_t objects = replyAsdu_[kAsduVsqOffset] & 0x7F;
        const std::size_t element = static_cast<std::size_t>(layout.ValueSize + layout.QualifierSize + layout.TimeSize);
        const bool sequence = (replyAsdu_[kAsduVsqOffset] & 0x80) != 0;
        const std::size_t length =
            kAsduFirstObjectOffset + (sequence ? 2 + objects * element : objects * (2 + element));
        // Segments say their own length; the type table gives them none.
        whole = replyAsdu_[kAsduTypeOffset] == kTypeSegment || length <= replyAsdu_.size();
    }
    if (!whole)
        SetError(ErrorDataSizeMismatch, 0);
    return whole;
}

bool zvkTProtocol101::ReplyNamesRequest(bool withQualifier) const
{
    ObjectLayout layout;
    const bool known = !requestAsdu_.empty() && FindLayout(requestAsdu_[kAsduTypeOffset], layout);
    return iec101::ReplyNamesRequest(requestAsdu_, replyAsdu_, known ? &layout : nullptr, withQualifier);
}

iec101::ConfirmationOwner zvkTProtocol101::JudgeConfirmation()
{
    ObjectLayout layout;
    const bool known = !requestAsdu_.empty() && FindLayout(requestAsdu_[kAsduTypeOffset], layout);
    const auto take = [&](iec101::StationConfirmations &station) {
        return iec101::TakeConfirmation(station, requestAsdu_, replyAsdu_, known ? &layout : nullptr);
    };
    if (!connection_) {
        iec101::StationConfirmations unknown;
        return take(unknown);
    }
    iec101::ConfirmationOwner owner = iec101::ConfirmationOwner::Another;
    connection_->UpdateStation(deviceAddress_, LineOfExchanges(),
                               [&](zvkTConnection::StationRecord &station) { owner = take(station.Confirmations); });
    return owner;
}

void zvkTProtocol101::NoteActivationEnd(int sends, bool ownConfirmationCame, SilenceAtNewAddress silence)
{
    if (sends == 0 || ownConfirmationCame || !connection_ || deviceAddress_ == BroadcastAddress())
        return;
    const zvkTConnection::LineSetting line = LineOfExchanges();
    if (silence == SilenceAtNewAddress::LeaveUnmarked && !connection_->Station(deviceAddress_, line).Answered)
        return;
    connection_->UpdateStation(deviceAddress_, line, [this](zvkTConnection::StationRecord &station) {
        iec101::NoteUnconfirmed(station.Confirmations, requestAsdu_);
    });
}

bool zvkTProtocol101::ReplyNamesFile() const
{
    if (replyAsdu_.size() < kAsduFirstValueOffset || requestAsdu_.size() < kAsduFirstValueOffset + 2 ||
        !std::equal(requestAsdu_.begin() + kAsduCommonAddressOffset, requestAsdu_.begin() + kAsduFirstObjectOffset,
                    replyAsdu_.begin() + kAsduCommonAddressOffset))
        return false;
    // The directory lists files of its own; every other answer names the
    // file of the request first. Object addresses differ among devices.
    if (replyAsdu_[kAsduTypeOffset] == kTypeFileDirectory)
        return true;
    return replyAsdu_.size() >= kAsduFirstValueOffset + 2 &&
           std::equal(requestAsdu_.begin() + kAsduFirstValueOffset, requestAsdu_.begin() + kAsduFirstValueOffset + 2,
                      replyAsdu_.begin() + kAsduFirstValueOffset);
}

bool zvkTProtocol101::Refused(std::int32_t cause)
{
    // The P/N bit, or an unknown type, cause, common address or object.
    return cause >= 0 && ((cause & 0x40) != 0 || ((cause & 0x3F) >= 44 && (cause & 0x3F) <= 47));
}

bool zvkTProtocol101::RefuseReplyCause()
{
    SetError(Refused(ReplyCause()) ? ErrorSendNack : ErrorReplyFunction, 0);
    return false;
}

template <class Poll>
bool zvkTProtocol101::AwaitOwnReply(Poll firstPoll, std::int32_t replyType, std::int32_t replyCause,
                                    bool matchObject)
{
    ownReplyCame_ = false;
    bool polled = firstPoll();
    bool otherCause = false;
    for (int passed = 0;; ++passed) {
        if (!polled) {
            // Nothing came but a reply of another cause: that is the reason.
            if (otherCause && lastLinkResult_ == LinkFixedNoData)
                SetError(ErrorReplyFunction, 0);
            return false;
        }
        const bool typeFits = replyType == -2 || ReplyType() == replyType;
        // The file services' replies are judged by type and file, the rest
        // must be whole before they are judged.
        if (matchObject && !ReplyIsWhole())
            return false;
        // An activation's confirmation is judged where an earlier
        // activation's, come late, is told from this one's.
        bool own = false;
        if (typeFits && !matchObject)
            own = ReplyNamesFile();
        else if (typeFits && replyCause == kCauseActivationConfirm)
            own = JudgeConfirmation() == iec101::ConfirmationOwner::ThisRequest;
        else if (typeFits)
            own = ReplyNamesRequest(replyType != -2);
        if (own && (ReplyCause() == replyCause || Refused(ReplyCause()))) {
            ownReplyCame_ = true;
            return ReplyCause() == replyCause || RefuseReplyCause();
        }
        // A reply to another request, left over when its confirmation was
        // lost, is none of this one's business; nor is one to an earlier
        // request of the same kind that comes with another cause (the
        // termination of an interrogation whose data were lost, while this
        // one's confirmation is awaited), nor the late confirmation of an
        // earlier activation of the same object, which ends that one's wait.
        otherCause = otherCause || own;
        SetError(typeFits && !own ? ErrorReplyAddress : ErrorReplyFunction, 0);
        if (passed >= kStaleRepliesPassed || StopPending())
            return false;
        polled = PollReply();
    }
}

bool zvkTProtocol101::ExchangeAsdu(std::int32_t cause, std::int32_t replyCause, std::int32_t replyType)
{
    return InFrame([&] {
        const bool sent = SendRequest(static_cast<std::uint8_t>(cause), true);
        const int sends = lastSends_;
        const std::int32_t type = replyType == -1 ? expectedType_ : replyType;
        // Only an activation names its object in its confirmation; the file
        // services answer with objects of their own, named by their file.
        const bool done =
            sent && AwaitOwnReply([this] { return PollReply(); }, type, replyCause, cause == kCauseActivation);
        NoteExchangeEnd(sends, sent && ownReplyCame_);
        if (cause == kCauseActivation)
            NoteActivationEnd(sends, sent && ownReplyCame_);
        if (done)
            AppendReplyValues();
        return done;
    });
}

bool zvkTProtocol101::ReadRequest()
{
    return InFrame([&] {
        if (!PrepareRequest(kCauseRequest, false))
            return false;
        int sends = 0;
        const auto first = [this, &sends] {
            lastLinkResult_ = RequestClass2WithData(-1);
            sends = lastSends_;
            if (lastLinkResult_ != LinkAccepted)
                return false;
            TakeReply();
            return true;
        };
        // The answer has the object's own type, not the read command's.
        const bool done = AwaitOwnReply(first, -2, kCauseRequest, true);
        NoteExchangeEnd(sends, ownReplyCame_);
        if (done)
            AppendReplyValues();
        return done;
    });
}

bool zvkTProtocol101::ActivateAndWaitTermination()
{
    return ActivateAndWaitTermination(SilenceAtNewAddress::Mark);
}

bool zvkTProtocol101::ActivateAndWaitTermination(SilenceAtNewAddress silence)
{
    collectedAsdus_.clear();
    // Seen by the reading off that an outermost operation begins with.
    const bool outerPasses = std::exchange(unheardPassesLeftOver_, silence == SilenceAtNewAddress::LeaveUnmarked);
    TExceptionSafeUnlock restore;
    restore.Set([this, outerPasses] { unheardPassesLeftOver_ = outerPasses; });
    return InFrame([&] {
        int sends = 0;
        bool confirmed = false;
        bool terminated = false;
        bool endless = false;
        const bool done = [&] {
            if (!PrepareRequest(kCauseActivation, true))
                return false;
            lastLinkResult_ = SendUserData();
            sends = lastSends_;
            if (lastLinkResult_ != LinkAccepted)
                return false;
            const bool accepted =
                AwaitOwnReply([this] { return PollReply(); }, expectedType_, kCauseActivationConfirm, true);
            confirmed = ownReplyCame_;
            if (!accepted)
                return false;
            // The device ends the data with the termination; a device that
            // has nothing more answers "no data", and a stop ends the wait.
            // One that keeps sending data is given up well after any real
            // group ended.
            const auto deadline = std::chrono::steady_clock::now() + kGroupTimeLimit;
            for (int asdus = 0;; ++asdus) {
                if (asdus >= kMaxGroupAsdus || std::chrono::steady_clock::now() > deadline) {
                    SetError(ErrorReceivedSizeDiffers, 0);
                    endless = true;
                    return false;
                }
                if (!PollReply())
                    return false;
                if (ReplyType() == expectedType_ && (ReplyCause() & 0x3F) == kCauseActivationTermination &&
                    ReplyNamesRequest(false)) {
                    terminated = true;
                    return (ReplyCause() & 0x40) == 0 || RefuseReplyCause();
                }
                // What a device sends of its own (cyclic data, a value that
                // changed) may come between any two replies; none of it
                // answers the interrogation.
                if (const std::int32_t cause = ReplyCause() & 0x3F;
                    cause >= kCausePeriodic && cause <= kCauseSpontaneous)
                    continue;
                if (!ReplyIsWhole())
                    return false;
                collectedAsdus_.push_back(replyAsdu_);
                AppendReplyValues();
            }
        }();
        // A device that heard the activation has queued its confirmation,
        // data and termination, and one that heard it twice (a damaged
        // confirmation makes the request go out again) has queued them
        // twice. What this exchange did not take would be taken for the next
        // activation's answer, which looks the same: the next read would show
        // these values as its own, and every read after it the values of the
        // one before.
        if (!endless)
            NoteExchangeEnd(sends, terminated, silence);
        NoteActivationEnd(sends, confirmed, silence);
        return done;
    });
}

void zvkTProtocol101::NoteExchangeEnd(int sends, bool lastReplyCame, SilenceAtNewAddress silence)
{
    if (sends == 0 || (lastReplyCame && sends == 1) || !connection_ || deviceAddress_ == BroadcastAddress())
        return;
    const zvkTConnection::LineSetting line = LineOfExchanges();
    if (silence == SilenceAtNewAddress::LeaveUnmarked && !connection_->Station(deviceAddress_, line).Answered)
        return;
    connection_->SetStationMayHoldReplies(deviceAddress_, true, line);
    // A stop may have left a poll's reply on its way. A reply that did not
    // come at all may yet come: the station may be slow to answer, or the
    // way to the port was lost before it came.
    if (StopPending())
        connection_->SetStationReplyMayTrail(deviceAddress_, true, line);
    else if (lastLinkResult_ == LinkNoFrame)
        connection_->SetStationMayAnswerLate(deviceAddress_, true, line);
}

bool zvkTProtocol101::ReadOffLeftReplies()
{
    noDataMayTrail_ = false;
    if (!connection_)
        return true;
    const zvkTConnection::LineSetting line = LineOfExchanges();
    // Another program that shares the port may have left replies at a
    // station, heard here or not: a connection's first operation with a
    // device saved from an earlier run (its tree, its time page) would take
    // them as its answer. The search's identification at an address never
    // heard (most of a search's) is not polled before: it passes what others
    // left over, and a poll there would cost a reply wait at every silent
    // address. The use by others is then left to be told to the station's
    // next operation.
    if (deviceAddress_ != BroadcastAddress() &&
        (!unheardPassesLeftOver_ || connection_->Station(deviceAddress_, line).Answered) &&
        connection_->UsedByOthersSinceAsked(deviceAddress_, line, &stop_))
        connection_->SetStationMayHoldReplies(deviceAddress_, true, line);
    const zvkTConnection::StationRecord station = connection_->Station(deviceAddress_, line);
    if (!station.MayHoldReplies)
        return true;
    switch (ReadOffQueuedReplies(station.MayAnswerLate)) {
    case ReadOffEnd::Emptied:
    case ReadOffEnd::Bound:
        // A device that still has data after the bound sends data of its
        // own (cyclic, or without end): what the abandoned exchange left
        // came first and is gone (no exchange leaves near the bound), and
        // what it sends passes none of the checks of an exchange's own
        // reply. Reading it off before every exchange would cost the bound
        // every time and never end.
        connection_->SetStationMayHoldReplies(deviceAddress_, false, line);
        connection_->SetStationReplyMayTrail(deviceAddress_, false, line);
        connection_->SetStationMayAnswerLate(deviceAddress_, false, line);
        // A poll's reply that an earlier stop left unread came in front of
        // this reading off's own, and the last poll's reply is still due;
        // unless the line was listened to until it was quiet.
        noDataMayTrail_ = station.ReplyMayTrail && !station.MayAnswerLate;
        return true;
    case ReadOffEnd::Stop:
        connection_->SetStationReplyMayTrail(deviceAddress_, true, line);
        return true;
    case ReadOffEnd::Damaged:
        // The station answers, but nothing it sends can be read: polling on
        // would only fill the line with polls, each answered the same way,
        // and what it holds stays unknown. The request is not sent and the
        // mark stays; the operation tells the damage.
        SetError(ErrorCrc, 0);
        return false;
    case ReadOffEnd::Silence:
        break;
    }
    // A station that may hold replies and sends nothing to the poll may be
    // working through what it heard, or its answers may be lost on their
    // way while it still hears every request and queues what it owes them:
    // whatever it sends next may be the answer to an earlier request (and
    // a link confirmation tells no request from another), so the request
    // is not sent, and what it heard stays as it was. The polls it did not
    // answer may be answered late as well. The mark stays until the
    // station answers a later operation's poll and is read off: neither
    // time nor operations passing tell that its late answers are over.
    connection_->SetStationMayAnswerLate(deviceAddress_, true, line);
    SetError(ErrorReadFrame, 0);
    return false;
}

zvkTProtocol101::ReadOffEnd zvkTProtocol101::ReadOffQueuedReplies(bool lateAnswersMayTrail)
{
    // Nothing the reading off meets is any exchange's failure or count: the
    // reason told, the link's counters and the error statistics stay as
    // the user's own exchanges left them.
    const HeldRecords dropped(*this);
    const std::int32_t linkResult = lastLinkResult_;
    const auto deadline = std::chrono::steady_clock::now() + kGroupTimeLimit;
    const ReadOffEnd end = [&] {
        std::int32_t result = LinkAccepted;
        // After "no data" from a station that may answer late: the line
        // is listened to, nothing sent, until it is quiet.
        bool listening = false;
        // A poll goes out three times at most, as every request does: a
        // damaged reply is answered by the poll again only while the poll
        // has sends left, counting the send whose reply came behind a frame
        // the poll could not take.
        int pollSends = 0;
        const int allowed = std::exchange(sendsAllowed_, 3);
        TExceptionSafeUnlock restoreAllowed;
        restoreAllowed.Set([this, allowed] { sendsAllowed_ = allowed; });
        for (int replies = 0; replies < kMaxGroupAsdus + 2 && std::chrono::steady_clock::now() <= deadline;
             ++replies) {
            if (StopPending())
                return ReadOffEnd::Stop;
            // A frame that a poll cannot take (the late confirmation of a
            // stopped exchange's request, a frame of another station) may
            // stand in front of the poll's own reply, which is still to
            // come: it is waited for before anything goes out again, or it
            // would be taken for the answer to the next request. A damaged
            // reply was the poll's own.
            if (!listening && (result == LinkAccepted || result == LinkChecksum)) {
                if (result == LinkAccepted)
                    pollSends = 0;
                if (pollSends >= 3)
                    return ReadOffEnd::Damaged;
                sendsAllowed_ = 3 - pollSends;
                result = PollClass2Data(-1);
                pollSends += lastSends_;
                // Every send of the poll came back damaged.
                if (result == LinkChecksum)
                    return ReadOffEnd::Damaged;
            } else {
                result = ReceiveChecked(CheckDataReply);
            }
            if (StopPending())
                return ReadOffEnd::Stop;
            // Data: the station may hold more. A damaged reply behind a
            // frame the poll could not take was the poll's own, and is
            // polled for again while the poll has sends left; one met while
            // listening is passed over.
            if (result == LinkAccepted) {
                listening = false;
                continue;
            }
            if (result == LinkChecksum)
                continue;
            // Nothing of the station came (silence, or only what an adapter
            // adds behind the poll's copy, or a start of a frame that took
            // no shape, the line quiet behind it): no reply of this poll is
            // on its way. A frame of another station may stand in front of
            // it.
            if (!lastReceiveAnswered_ && (result == LinkNoFrame || lastReceiveEndedQuiet_))
                return listening ? ReadOffEnd::Emptied : ReadOffEnd::Silence;
            if (!lastReceiveAnswered_)
                continue;
            // Any other answer serves the station: "no data" as a frame, as
            // E5 or spoilt by what trails it, a negative acknowledgement, a
            // late confirmation. A station that answers late answers the
            // frames it heard in turn, the polls of operations that met its
            // silence too: a "no data" may answer an earlier poll while the
            // answers to later ones, and to this one, are still to come.
            // They come one behind the other, so a quiet line tells they
            // are over; and a frame that a poll cannot take may stand in
            // front of the poll's own reply. A receive that ended on a
            // reply's time of silence behind the answer has listened
            // already.
            if (result == LinkFixedNoData && !lateAnswersMayTrail)
                return ReadOffEnd::Emptied;
            if (lastReceiveEndedQuiet_)
                return ReadOffEnd::Emptied;
            listening = true;
        }
        return StopPending() ? ReadOffEnd::Stop : ReadOffEnd::Bound;
    }();
    lastLinkResult_ = linkResult;
    return end;
}

bool zvkTProtocol101::ReadOffBeforeTimedRequest()
{
    return InFrame([this] { return !StopPending(); });
}

bool zvkTProtocol101::Activate()
{
    return InFrame([&] {
        const bool sent = SendRequest(kCauseActivation, true);
        const int sends = lastSends_;
        // The answer comes in the confirmation itself, and must be this
        // request's: a device may put older data there.
        if (sent)
            TakeReply();
        const bool own = sent && JudgeConfirmation() == iec101::ConfirmationOwner::ThisRequest;
        NoteExchangeEnd(sends, own);
        NoteActivationEnd(sends, own);
        if (!sent)
            return false;
        if (!own) {
            if (!replyAsdu_.empty())
                SetError(ErrorReplyAddress, 0);
            return false;
        }
        return ReplyCause() == kCauseActivationConfirm || RefuseReplyCause();
    });
}

bool zvkTProtocol101::ActivateThenDeactivate()
{
    return InFrame([&] {
        // Neither the confirmation nor the termination is waited for: the
        // device keeps them.
        const bool sent = SendRequest(kCauseActivation, true);
        NoteExchangeEnd(lastSends_, false);
        NoteActivationEnd(lastSends_, false);
        if (!sent)
            return false;
        // The deactivation names the object that was activated: a fresh
        // object at address 0 would deactivate another one, or nothing.
        const std::uint16_t address = static_cast<std::uint16_t>(requestAsdu_[kAsduFirstObjectOffset] |
                                                                 requestAsdu_[kAsduFirstObjectOffset + 1] << 8);
        const bool deactivated =
            SetRequestType(expectedType_) && SetRequestObjectAddress(address) && SendRequest(kCauseDeactivation, true);
        // Its confirmation is kept too; a lost link confirmation leaves the
        // station late.
        NoteExchangeEnd(lastSends_, false);
        return deactivated;
    });
}

bool zvkTProtocol101::SetRequestFileName(std::uint16_t file, std::uint8_t section)
{
    if (requestAsdu_.size() < kAsduFirstValueOffset + 3)
        return false;
    requestAsdu_[kAsduFirstValueOffset] = static_cast<std::uint8_t>(file & 0xFF);
    requestAsdu_[kAsduFirstValueOffset + 1] = static_cast<std::uint8_t>(file >> 8);
    requestAsdu_[kAsduFirstValueOffset + 2] = section;
    return true;
}

std::int32_t zvkTProtocol101::ReadFileSegments(std::uint16_t file, std::uint8_t section, std::uint8_t qualifier,
                                               std::int32_t *fcbState)
{
    ClearRequestInfo();
    SetFcbState(fcbState);
    if (!SetRequestType(kTypeSelectCallFile))
        return 1;
    SetRequestQualifier(qualifier);
    if (!SetRequestFileName(file, section))
        return 1;
    std::int32_t result = 1;
    InFrame([&] {
        const bool sent = SendRequest(kCauseFileTransfer, false);
        const int sends = lastSends_;
        const bool answered = sent && PollReply() && ReplyCause() == kCauseFileTransfer &&
                              (ReplyType() == kTypeSegment || ReplyType() == kTypeLastSegment);
        NoteExchangeEnd(sends, answered);
        if (!answered)
            return false;
        if (ReplyType() == kTypeSegment) {
            AppendReplyValues();
            result = 0;
        } else if (ReplyType() == kTypeLastSegment) {
            result = AcknowledgeFile(file, section, fcbState) == 0 ? 100 : 1;
        }
        return result != 1;
    });
    return result;
}

std::int32_t zvkTProtocol101::AcknowledgeFile(std::uint16_t file, std::uint8_t section, std::int32_t *fcbState)
{
    // Positive acknowledgement of the section, then of the file.
    const struct
    {
        std::uint8_t Qualifier;
        std::int32_t ReplyType;
    } steps[] = {{3, kTypeLastSegment}, {1, kTypeAcknowledgeFile}};
    for (const auto &step : steps) {
        SetFcbState(fcbState);
        if (!SetRequestType(kTypeAcknowledgeFile))
            return 1;
        if (!SetRequestFileName(file, section))
            return 1;
        SetRequestQualifier(step.Qualifier);
        if (!ExchangeAsdu(kCauseFileTransfer, kCauseFileTransfer, step.ReplyType))
            return 1;
    }
    return 0;
}

void zvkTProtocol101::GetReplyInfo(Bytes &out)
{
    out.insert(out.end(), replyInfo_.begin(), replyInfo_.end());
}

void zvkTProtocol101::SetRequestInfo(const Bytes &bytes)
{
    requestInfo_.insert(requestInfo_.end(), bytes.begin(), bytes.end());
}

void zvkTProtocol101::ClearRequestInfo()
{
    requestInfo_.clear();
}

void zvkTProtocol101::ClearReplyInfo()
{
    replyInfo_.clear();
}
