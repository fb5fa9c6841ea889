#include "transport/modbus_tcp_protocol.h"

#include "common/error_ids.h"
#include "common/scope_guards.h"
#include "transport/tcpip_connection.h"

#include <chrono>

namespace {

// Identifiers run from 1 to 65535: 0 stands for a device that does not
// echo the request's.
constexpr std::uint32_t kTransactionRange = 65535;
constexpr std::uint16_t kLookBack = kTransactionRange / 2;

} // namespace

zvkTModbusTCPIPProtocol::~zvkTModbusTCPIPProtocol()
{
    ClearBuffers();
}

void zvkTModbusTCPIPProtocol::GetClassName(std::string &name) const
{
    name = "zvkTModbusTCPIPProtocol";
}

bool zvkTModbusTCPIPProtocol::PreparePort()
{
    // Only what arrives after the request can be its reply.
    if (connection_)
        connection_->DiscardArrived();
    return true;
}

bool zvkTModbusTCPIPProtocol::BuildFrame()
{
    requestFrame_.clear();
    const std::size_t length = requestPdu_.size() + 1;
    transaction_ = nextTransaction_;
    nextTransaction_ = nextTransaction_ == kTransactionRange ? 1 : static_cast<std::uint16_t>(nextTransaction_ + 1);
    if (framed_ < kLookBack)
        ++framed_;
    const std::uint8_t header[kHeaderSize] = {static_cast<std::uint8_t>(transaction_ >> 8),
                                              static_cast<std::uint8_t>(transaction_ & 0xFF),
                                              0,
                                              0,
                                              static_cast<std::uint8_t>(length >> 8),
                                              static_cast<std::uint8_t>(length & 0xFF),
                                              0};
    requestFrame_.assign(header, header + kHeaderSize);
    requestFrame_.insert(requestFrame_.end(), requestPdu_.begin(), requestPdu_.end());
    return FrameSizeAccepted();
}

std::size_t zvkTModbusTCPIPProtocol::PduStart() const
{
    return kHeaderSize;
}

std::size_t zvkTModbusTCPIPProtocol::FrameTrailerSize() const
{
    return 0;
}

bool zvkTModbusTCPIPProtocol::OpenAndKeep(std::uint32_t attempts)
{
    // The wait for the shared connection ends on a stop request too, and so
    // does the connect (itself bounded in time whatever the attempts).
    if (!connection_)
        return false;
    if (!connection_->LockWait(attempts, StopByte())) {
        RecordOpenFailure(ErrorPortLocked);
        ClearStop();
        return false;
    }
    connection_->SetAddressText(addressText_);
    bool opened = false;
    try {
        opened = connection_->Open(attempts, StopByte());
    } catch (...) {
        opened = false;
    }
    portLocked_ = opened ? 1 : 0;
    if (!opened) {
        RecordOpenFailure(ErrorTcpIpOpen);
        // A stop that ended the open has done its work.
        ClearStop();
    }
    return opened;
}

void zvkTModbusTCPIPProtocol::RecordOpenFailure(std::uint32_t code)
{
    // The connection counted the failure already; the device's own record
    // tells why its exchange did not take place.
    if (stop_.load() != 1)
        RecordOwnError(code, 0);
}

std::uint32_t zvkTModbusTCPIPProtocol::SetUpFailure() const
{
    return ErrorTcpIpOpen;
}

bool zvkTModbusTCPIPProtocol::RunExchange(std::int32_t expected)
{
    if (StopRequested() || !connection_ || !BuildFrame()) {
        ClearStop();
        return false;
    }
    TExceptionSafeUnlock closeGuard;
    if (!portLocked_) {
        const std::string address = addressText_;
        // A stop that ends the lock wait ends this exchange only.
        if (!connection_->LockWait(50, StopByte())) {
            RecordOpenFailure(ErrorPortLocked);
            ClearStop();
            return false;
        }
        connection_->SetAddressText(address);
        // A failed open gives the lock back itself.
        if (!OpenForExchange(1, closeGuard)) {
            RecordOpenFailure(ErrorTcpIpOpen);
            ClearStop();
            return false;
        }
    }
    auto fail = [this] {
        ClearStop();
        return false;
    };
    try {
        if (StopRequested() || !PreparePort() || StopRequested())
            return fail();
        return SendAndReceive(expected, false);
    } catch (...) {
        ClearPdu();
        connection_->ClearError();
        return fail();
    }
}

bool zvkTModbusTCPIPProtocol::ReceiveReply(std::int32_t expected)
{
    if (ReadReply(expected))
        return true;
    // A reply that came late, in part or not at all may still arrive on a
    // kept connection: the stream starts anew before the next request.
    connection_->Purge();
    return false;
}

bool zvkTModbusTCPIPProtocol::ReadReply(std::int32_t expected)
{
    expectedReplyLength_ = expected;
    replyData_.clear();
    replyAddress_ = 0xFFFFFFFFu;
    // A duplicate of an earlier reply is passed over while this one's may
    // still come within the time one reply is given.
    const auto deadline =
        std::chrono::steady_clock::now() + zvkTTCPIPConnection::kReplyWait + zvkTTCPIPConnection::kReadWait;
    for (;;) {
        if (!ReadFrame())
            return false;
        const auto id = static_cast<std::uint16_t>(replyFrame_[0] << 8 | replyFrame_[1]);
        // A device that does not echo the identifier answers with 0.
        if (id == transaction_ || id == 0)
            break;
        if (!IsEarlierTransaction(id)) {
            // Not the reply to any request of ours, however well it fits.
            SetError(ErrorReplyAddress, 0);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            SetError(ErrorReadFrame, 0);
            return false;
        }
    }
    return CheckReplyContent(expected, false);
}

bool zvkTModbusTCPIPProtocol::ReadFrame()
{
    replyFrame_.clear();
    std::uint8_t header[kHeaderSize];
    const bool gotHeader = connection_->Read(header, kHeaderSize, nullptr, StopByte());
    if (StopRequested())
        return false;
    if (!gotHeader) {
        SetError(ErrorReadFrame, 0);
        return false;
    }
    replyFrame_.assign(header, header + kHeaderSize);
    // The length decides how much more to read: a value no PDU can have
    // (0 would even ask for -1 bytes) refuses the reply.
    const std::uint16_t length = static_cast<std::uint16_t>(header[4] << 8 | header[5]);
    if (length < kMinLengthField || length > kMaxLengthField) {
        SetError(ErrorNotModbus, 0);
        return false;
    }
    Bytes rest(length - 1u);
    const bool gotRest = connection_->Read(rest.data(), rest.size(), nullptr, StopByte());
    if (StopRequested())
        return false;
    if (!gotRest) {
        SetError(ErrorReadFrame, 0);
        return false;
    }
    replyFrame_.insert(replyFrame_.end(), rest.begin(), rest.end());
    if (replyFrame_.size() <= kHeaderSize) {
        SetError(ErrorNotModbus, 0);
        return false;
    }
    return true;
}

bool zvkTModbusTCPIPProtocol::IsEarlierTransaction(std::uint16_t id) const
{
    if (id == 0 || framed_ < 2)
        return false;
    const std::uint32_t behind = (transaction_ + kTransactionRange - id) % kTransactionRange;
    return behind > 0 && behind < framed_;
}
