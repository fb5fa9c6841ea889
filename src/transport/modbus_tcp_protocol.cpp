#include "transport/modbus_tcp_protocol.h"

#include "common/error_ids.h"
#include "common/scope_guards.h"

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
    return true;
}

bool zvkTModbusTCPIPProtocol::BuildFrame()
{
    requestFrame_.clear();
    const std::size_t length = requestPdu_.size() + 1;
    transaction_ = nextTransaction_++;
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
    if (!connection_ || !connection_->LockWait(attempts, StopByte()))
        return false;
    connection_->SetAddressText(addressText_);
    bool opened = false;
    try {
        opened = connection_->Open(attempts, StopByte());
    } catch (...) {
        opened = false;
    }
    portLocked_ = opened ? 1 : 0;
    return opened;
}

bool zvkTModbusTCPIPProtocol::Transaction(std::int32_t expected)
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
            ClearStop();
            return false;
        }
        connection_->SetAddressText(address);
        // A failed open gives the lock back itself.
        if (!OpenForExchange(1, closeGuard)) {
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
    replyFrame_.clear();
    replyData_.clear();
    replyAddress_ = 0xFFFFFFFFu;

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
    // The reply to another request (one given up on earlier) is not this
    // one's, however well it fits.
    if ((header[0] << 8 | header[1]) != transaction_) {
        SetError(ErrorReplyAddress, 0);
        return false;
    }
    return CheckReplyContent(expected, false);
}
