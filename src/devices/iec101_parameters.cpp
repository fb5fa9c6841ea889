// Device parameters over IEC 60870-5-101: information objects at fixed
// addresses, read with the read command and written with the set-point
// command as select then execute.

#include "devices/iec101_application_layer.h"

#include "common/scope_guards.h"
#include "transport/iec101_frame.h"
#include "transport/iec101_protocol.h"

namespace {

// One ASDU type for both steps of a write; only the qualifier set afterwards tells select from
// execute.
constexpr std::int32_t kAsduSetPointScaled = 49; // C_SE_NB_1
constexpr std::int32_t kAsduRead = 102;          // C_RD_NA_1
constexpr std::uint8_t kQualifierSelect = 0x80;
constexpr std::uint8_t kQualifierExecute = 0x00;
// Attempts passed to LockPort before SelectAndExecuteParameter gives up without sending.
constexpr std::uint32_t kLockAttempts = 50;
constexpr std::uint16_t kProtocolParameter = 2050;

std::vector<std::uint8_t> WordBytes(std::uint16_t value)
{
    // Low byte first: 0x1234 becomes {0x34, 0x12}.
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

// The codes the protocol parameter knows; any other is sent as 0.
std::uint16_t ProtocolParameterCode(std::int32_t code)
{
    // Any code outside PROTOCOL_CODE_FT3 to PROTOCOL_CODE_IEC101 inclusive is sent as 0 rather
    // than refused.
    return code >= PROTOCOL_CODE_FT3 && code <= PROTOCOL_CODE_IEC101 ? static_cast<std::uint16_t>(code) : 0;
}

} // namespace

bool zvkTProtocol101ApplicationLayer::PrepareObjectRequest(std::int32_t type, std::uint16_t address,
                                                           const std::vector<std::uint8_t> &information)
{
    zvkTProtocol101 *link = Link();
    if (link == nullptr)
        return false;
    // Cleared first so that a read, whose information is empty, carries no bytes left from the
    // previous request.
    link->ClearRequestInfo();
    if (!information.empty())
        link->SetRequestInfo(information);
    // Each request is handed the layer's fcbState_, so the frame-count state carries over from one
    // request to the next.
    link->SetFcbState(&fcbState_);
    return link->SetRequestType(type) && link->SetRequestObjectAddress(address);
}

bool zvkTProtocol101ApplicationLayer::ReadParameter(std::uint16_t address, std::vector<std::uint8_t> &bytes)
{
    zvkTProtocol101 *link = Link();
    // Returns false with bytes unchanged if preparation or the read exchange fails.
    if (link == nullptr || !PrepareObjectRequest(kAsduRead, address, {}) || !link->ReadRequest())
        return false;
    std::vector<std::uint8_t> values;
    link->GetReplyInfo(values);
    // Appends rather than replaces, so callers pass an empty vector.
    bytes.insert(bytes.end(), values.begin(), values.end());
    return true;
}

bool zvkTProtocol101ApplicationLayer::SelectAndExecuteParameter(std::uint16_t address,
                                                                const std::vector<std::uint8_t> &bytes,
                                                                bool &executeUnanswered)
{
    // Reset first, so any false from the lock or select stage never reports an unanswered execute.
    executeUnanswered = false;
    zvkTProtocol101 *link = Link();
    if (link == nullptr)
        return false;
    // Both steps hold the port: nothing else may come between a select and
    // its execute.
    if (!LockPort(kLockAttempts))
        return false;
    TExceptionSafeUnlock unlock;
    // Releases the port on every return path after a successful lock.
    unlock.Set(static_cast<zvkTApplicationLayer *>(this), &zvkTApplicationLayer::UnlockPort);
    if (!PrepareObjectRequest(kAsduSetPointScaled, address, bytes) || !link->SetRequestQualifier(kQualifierSelect) ||
        !link->ExchangeAsdu(iec101::kCauseActivation, iec101::kCauseActivationConfirm, -1))
        return false;
    // The request is rebuilt with the same address and bytes, differing from the select only in
    // its qualifier.
    if (!PrepareObjectRequest(kAsduSetPointScaled, address, bytes) || !link->SetRequestQualifier(kQualifierExecute))
        return false;
    if (!link->ExchangeAsdu(iec101::kCauseActivation, iec101::kCauseActivationConfirm, -1)) {
        // Set only when no frame came back; any other failed execute leaves it false.
        executeUnanswered = link->LastLinkResult() == iec101::LinkNoFrame;
        return false;
    }
    return true;
}

bool zvkTProtocol101ApplicationLayer::WriteParameter(std::uint16_t address, const std::vector<std::uint8_t> &bytes)
{
    bool executeUnanswered = false;
    return SelectAndExecuteParameter(address, bytes, executeUnanswered);
}

bool zvkTProtocol101ApplicationLayer::WriteParameterWord(std::uint16_t address, std::uint16_t value)
{
    return WriteParameter(address, WordBytes(value));
}

bool zvkTProtocol101ApplicationLayer::ChangeProtocol(std::int32_t code)
{
    bool executeUnanswered = false;
    // An execute left without any reply counts as success: select confirmed, execute unanswered
    // gives true, while a failed select gives false.
    return SelectAndExecuteParameter(kProtocolParameter, WordBytes(ProtocolParameterCode(code)), executeUnanswered) ||
           executeUnanswered;
}
