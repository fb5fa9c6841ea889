#include "transport/protocol.h"

#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/error_text.h"

#include <algorithm>

namespace {

bool Overwrite(std::vector<std::uint8_t> &target, std::size_t position, const std::uint8_t *bytes, std::size_t count)
{
    if (position > target.size() || count > target.size() - position)
        return false;
    std::copy(bytes, bytes + count, target.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

void CopyRange(const std::vector<std::uint8_t> &source, std::vector<std::uint8_t> &out, std::size_t from,
               std::size_t to)
{
    if (to == 0 || to > source.size())
        to = source.size();
    if (from < to)
        out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(from),
                   source.begin() + static_cast<std::ptrdiff_t>(to));
}

// What a receive tells of a reply that stopped coming, or never began:
// nothing that came makes a reply (23), what came fails its check (25), or
// is too short to be a frame (33).
bool JudgesReplyThatStopped(std::uint32_t code)
{
    return code == ErrorReadFrame || code == ErrorCrc || code == ErrorNotModbus;
}

} // namespace

zvkTProtocol::zvkTProtocol() : identifier_(platform::Identifier::New()) {}

zvkTProtocol::~zvkTProtocol() = default;

bool zvkTProtocol::AppendRequest(const Bytes &bytes)
{
    requestFrame_.insert(requestFrame_.end(), bytes.begin(), bytes.end());
    return true;
}

bool zvkTProtocol::AppendRequestBytes(const std::uint8_t *bytes, std::size_t count)
{
    requestFrame_.insert(requestFrame_.end(), bytes, bytes + count);
    return true;
}

bool zvkTProtocol::AppendRequestByte(std::uint8_t byte)
{
    requestFrame_.push_back(byte);
    return true;
}

bool zvkTProtocol::AppendReplyBytes(const std::uint8_t *bytes, std::size_t count)
{
    replyFrame_.insert(replyFrame_.end(), bytes, bytes + count);
    return true;
}

bool zvkTProtocol::AppendReplyByte(std::uint8_t byte)
{
    replyFrame_.push_back(byte);
    return true;
}

bool zvkTProtocol::WriteRequestBytes(std::size_t position, const std::uint8_t *bytes, std::size_t count)
{
    return Overwrite(requestFrame_, position, bytes, count);
}

bool zvkTProtocol::WriteRequestByte(std::size_t position, std::uint8_t byte)
{
    return WriteRequestBytes(position, &byte, 1);
}

bool zvkTProtocol::WriteReplyBytes(std::size_t position, const std::uint8_t *bytes, std::size_t count)
{
    return Overwrite(replyFrame_, position, bytes, count);
}

bool zvkTProtocol::WriteReplyByte(std::size_t position, std::uint8_t byte)
{
    return WriteReplyBytes(position, &byte, 1);
}

std::size_t zvkTProtocol::ReplyLength() const
{
    return replyFrame_.size();
}

std::size_t zvkTProtocol::RequestLength() const
{
    return requestFrame_.size();
}

bool zvkTProtocol::CopyRequest(Bytes &out, std::size_t from, std::size_t to) const
{
    CopyRange(requestFrame_, out, from, to);
    return true;
}

bool zvkTProtocol::CopyReply(Bytes &out, std::size_t from, std::size_t to) const
{
    CopyRange(replyFrame_, out, from, to);
    return true;
}

bool zvkTProtocol::RunRequestClass1Data() { return false; }
bool zvkTProtocol::RunRequestClass2Data() { return false; }
bool zvkTProtocol::ActivateAndWaitTermination() { return false; }
bool zvkTProtocol::ReadRequest() { return false; }
bool zvkTProtocol::ExchangeAsdu(std::int32_t, std::int32_t, std::int32_t) { return false; }
bool zvkTProtocol::Activate() { return false; }
bool zvkTProtocol::ActivateThenDeactivate() { return false; }
bool zvkTProtocol::ReadFileSegments() { return true; }
void zvkTProtocol::GetReplyInfo(Bytes &) {}
void zvkTProtocol::SetRequestInfo(const Bytes &) {}
void zvkTProtocol::ClearRequestInfo() {}
void zvkTProtocol::ClearReplyInfo() {}

void zvkTProtocol::RecordOwnError(std::uint32_t code, std::uint32_t sub)
{
    lastError_ = zvkTTagItem{kTagKindProgram, code, sub, 0, 0, 1};
    tags_.Add(code, sub, kTagKindProgram);
}

zvkTProtocol::RecordMarks zvkTProtocol::MarkRecords() const
{
    RecordMarks marks;
    marks.Own = tags_.ErrorsRecorded();
    if (connection_)
        marks.Connection = connection_->GetTags()->ErrorsRecorded();
    return marks;
}

void zvkTProtocol::SettleFailure(const RecordMarks &marks, bool requestSent, std::uint32_t setUpFailure)
{
    // Counts are recorded as the operation goes (a request sent, a reply
    // taken): a failure behind one, on a path that records nothing of its
    // own, would leave the count as its reason, and one that recorded
    // nothing at all the last operation's record. Such paths are many
    // (every step of the port's set-up; a local port and a connected
    // program's session record their failures on the connection alone), so
    // the reason is settled here, once for them all, from what this
    // operation recorded.
    // The operation's own judgement of what came stands; counted already.
    // Not where it judged a reply that the loss of a connected program's
    // session cut short, lost while the reply was awaited or came in: that
    // nothing came, or that what came before the loss fails its checks or
    // is too short to be a frame, is the loss's doing, not the device's or
    // the line's. The loss (counted by the connection) is then the reason.
    // A judgement made before the loss (a whole reply damaged on the line,
    // the session lost while the line was drained behind it), or of what a
    // whole frame says, stands.
    const std::vector<zvkTTagItem> own = tags_.ErrorsSince(marks.Own);
    if (!own.empty()) {
        const bool judgedAfterLoss = replyCutByLoss_ && replyCutByLoss_->Connection > marks.Connection &&
                                     tags_.ErrorsRecorded() > replyCutByLoss_->Own;
        if (judgedAfterLoss && JudgesReplyThatStopped(own.back().Code)) {
            RecordOwnError(ErrorPipeConnect, 0);
            return;
        }
        if (IsPacketStatistic(lastError_.Code))
            lastError_ = zvkTTagItem{kTagKindProgram, own.back().Code, 0, 0, 0, 1};
        return;
    }
    // The connection's own failure, which it counted already: the session
    // lost mid-read, the port that would not open or take its settings.
    if (connection_) {
        const std::vector<zvkTTagItem> port = connection_->GetTags()->ErrorsSince(marks.Connection);
        if (!port.empty()) {
            RecordOwnError(port.back().Code, 0);
            return;
        }
    }
    // Nothing said why: a request that went out got no reply it could take.
    SetError(requestSent ? ErrorReadFrame : setUpFailure, 0);
}

void zvkTProtocol::NoteReplyCutByLoss()
{
    if (connection_)
        replyCutByLoss_ = MarkRecords();
}

void zvkTProtocol::SetError(std::uint32_t code, std::uint32_t sub)
{
    RecordOwnError(code, sub);
    if (connection_)
        connection_->SetError(code, sub);
}

double zvkTProtocol::CharTime(std::int32_t) const
{
    return 30.0;
}

bool zvkTProtocol::IsValidBaudRate(std::int32_t baud) const
{
    return ::IsValidBaudRate(baud);
}

bool zvkTProtocol::SetBaudRate(std::int32_t baud)
{
    if (!IsValidBaudRate(baud)) {
        SetError(ErrorBadBaudRate, 0);
        return false;
    }
    baudRate_ = baud;
    return true;
}

bool zvkTProtocol::SetParityMode(std::int32_t mode)
{
    parityMode_ = mode;
    return true;
}

std::int32_t zvkTProtocol::GetBaudRate() const
{
    return baudRate_;
}

void zvkTProtocol::ClearTags()
{
    tags_.Clear();
}

std::size_t zvkTProtocol::TagCount() const
{
    return tags_.ItemCount();
}

bool zvkTProtocol::GetTag(std::size_t index, zvkTTagItem &item) const
{
    const auto items = tags_.Snapshot();
    if (index >= items.size())
        return false;
    item = items[index];
    return true;
}

std::uint32_t zvkTProtocol::LastErrorCode() const
{
    return lastError_.Code;
}

void zvkTProtocol::GetConnectionClassName(std::string &name) const
{
    name.clear();
    if (connection_)
        connection_->GetClassName(name);
}

void zvkTProtocol::GetClassName(std::string &name) const
{
    name = "zvkTProtocol";
}

bool zvkTProtocol::GetErrorText(std::uint32_t code, std::uint32_t sub, std::string &text) const
{
    return ErrorText((std::uint64_t{sub} << 32) | code, text);
}

bool zvkTProtocol::SetAddress(std::uint64_t address)
{
    deviceAddress_ = address;
    return true;
}

std::uint32_t zvkTProtocol::GetAddress() const
{
    return static_cast<std::uint32_t>(deviceAddress_);
}

std::uint64_t zvkTProtocol::GetReplyAddress() const
{
    return replyAddress_;
}

std::uint64_t zvkTProtocol::BroadcastAddress() const { return 255; }
std::uint64_t zvkTProtocol::MinAddress() const { return 0; }
std::uint64_t zvkTProtocol::MaxAddress() const { return 255; }

bool zvkTProtocol::Transaction(std::int32_t)
{
    return true;
}

bool zvkTProtocol::AppendPdu(const Bytes &bytes)
{
    requestPdu_.insert(requestPdu_.end(), bytes.begin(), bytes.end());
    return true;
}

bool zvkTProtocol::ClearPdu()
{
    requestPdu_.clear();
    return true;
}

bool zvkTProtocol::ClearBuffers()
{
    requestPdu_.clear();
    replyData_.clear();
    replyFrame_.clear();
    requestFrame_.clear();
    return true;
}

bool zvkTProtocol::WritePduByte(std::size_t position, std::uint8_t byte)
{
    return WritePduBytes(position, &byte, 1);
}

bool zvkTProtocol::WritePduBytes(std::size_t position, const std::uint8_t *bytes, std::size_t count)
{
    return Overwrite(requestPdu_, position, bytes, count);
}

bool zvkTProtocol::AppendPduBytes(const std::uint8_t *bytes, std::size_t count, bool reversed)
{
    if (reversed)
        for (std::size_t i = count; i > 0; --i)
            requestPdu_.push_back(bytes[i - 1]);
    else
        requestPdu_.insert(requestPdu_.end(), bytes, bytes + count);
    return true;
}

bool zvkTProtocol::GetReplyDataFrom(Bytes &out, std::size_t from) const
{
    if (from >= replyData_.size())
        return false;
    CopyRange(replyData_, out, from, 0);
    return true;
}

bool zvkTProtocol::GetReplyData(Bytes &out) const
{
    out.insert(out.end(), replyData_.begin(), replyData_.end());
    return true;
}

bool zvkTProtocol::GetReplyDataToBuffer(std::span<std::uint8_t> out) const
{
    return GetReplyDataToBufferFrom(out, 0);
}

bool zvkTProtocol::GetReplyDataToBufferFrom(std::span<std::uint8_t> out, std::size_t from) const
{
    const std::size_t available = from < replyData_.size() ? replyData_.size() - from : 0;
    const std::size_t n = std::min(available, out.size());
    std::copy_n(replyData_.begin() + static_cast<std::ptrdiff_t>(std::min(from, replyData_.size())), n, out.begin());
    return n == out.size();
}

bool zvkTProtocol::GetReplyDataSwappedFrom(Bytes &out, std::size_t from) const
{
    for (std::size_t i = from; i < replyData_.size(); i += 2) {
        if (i + 1 < replyData_.size())
            out.push_back(replyData_[i + 1]);
        out.push_back(replyData_[i]);
    }
    return true;
}

bool zvkTProtocol::GetReplyDataSwappedToBuffer(std::span<std::uint8_t> out, std::size_t from) const
{
    Bytes swapped;
    GetReplyDataSwappedFrom(swapped, from);
    const std::size_t n = std::min(swapped.size(), out.size());
    std::copy_n(swapped.begin(), n, out.begin());
    return n == out.size();
}

bool zvkTProtocol::HasReplyData() const
{
    return !replyData_.empty();
}

bool zvkTProtocol::HasReply() const
{
    return ReplyLength() != 0;
}

bool zvkTProtocol::CopyWholeReply(Bytes &out) const
{
    return CopyReply(out, 0, 0);
}

bool zvkTProtocol::CopyWholeRequest(Bytes &out) const
{
    return CopyRequest(out, 0, 0);
}

std::size_t zvkTProtocol::SetAddressText(const std::string &text)
{
    addressText_ = text;
    return addressText_.size();
}

void zvkTProtocol::GetAddressText(std::string &text) const
{
    text = addressText_;
}

zvkTConnection *zvkTProtocol::GetConnection() const
{
    return connection_;
}

zvkTConnection *zvkTProtocol::SetConnection(zvkTConnection *connection)
{
    connection_ = connection;
    // Another connection's records are counted apart.
    replyCutByLoss_.reset();
    return connection_;
}

void zvkTProtocol::RequestStop()
{
    stop_.store(1);
}

void zvkTProtocol::HoldStop()
{
    stopHeld_.store(1);
    stop_.store(1);
}

void zvkTProtocol::ReleaseStop()
{
    stopHeld_.store(0);
    stop_.store(0);
}

bool zvkTProtocol::StopRequested()
{
    std::uint8_t expected = 1;
    if (!stop_.compare_exchange_strong(expected, 0))
        return false;
    if (stopHeld_.load() != 0)
        stop_.store(1);
    return true;
}

bool zvkTProtocol::ClearStop()
{
    stop_.store(0);
    if (stopHeld_.load() != 0)
        stop_.store(1);
    return true;
}

std::uint32_t zvkTProtocol::InterFramePause() const
{
    return 0;
}

bool zvkTProtocol::OpenAndKeep(std::uint32_t attempts)
{
    bool opened = false;
    try {
        // The wait for a port that another exchange holds ends on a stop
        // request too: a reader being stopped must not sit out the attempts.
        opened = connection_ && connection_->Open(attempts, StopByte());
    } catch (...) {
        opened = false;
    }
    portLocked_ = opened ? 1 : 0;
    // A stop that ended the open has done its work: left set, it would end
    // the next exchange before anything is sent.
    if (!opened)
        ClearStop();
    return opened;
}

bool zvkTProtocol::CloseKept()
{
    bool ok = true;
    try {
        if (connection_)
            connection_->Close();
    } catch (...) {
        ok = false;
    }
    portLocked_ = 0;
    return ok;
}

bool zvkTProtocol::PreparePort()
{
    return true;
}



void zvkTProtocol::SetFcbState(std::int32_t *state)
{
    fcbState_ = state;
}

bool zvkTProtocol::RunSendUserData() { return false; }
bool zvkTProtocol::RunRequestClass2WithData(std::int32_t) { return false; }
bool zvkTProtocol::RunPollClass2Data(std::int32_t) { return false; }
bool zvkTProtocol::RunResetRemoteLink() { return false; }
TASDU *zvkTProtocol::GetRequestAsdu() { return nullptr; }
bool zvkTProtocol::GetAcd() const { return false; }
bool zvkTProtocol::SetRequestType(std::int32_t) { return false; }

bool zvkTProtocol::AddPduByte(std::uint8_t byte)
{
    requestPdu_.push_back(byte);
    return true;
}

bool zvkTProtocol::AddPduWord(std::uint16_t value, bool lowFirst)
{
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value & 0xFF);
    requestPdu_.push_back(lowFirst ? low : high);
    requestPdu_.push_back(lowFirst ? high : low);
    return true;
}
