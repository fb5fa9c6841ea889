#include "transport/iec101_confirmations.h"

#include <algorithm>

namespace iec101 {

namespace {

// The reply repeats the request's type, addresses and every information
// byte; the cause is the one byte a confirmation changes.
bool GivesBack(const std::vector<std::uint8_t> &request, const std::vector<std::uint8_t> &reply)
{
    return request.size() >= kAsduFirstValueOffset && reply.size() >= request.size() &&
           reply[kAsduTypeOffset] == request[kAsduTypeOffset] &&
           std::equal(request.begin() + kAsduCommonAddressOffset, request.end(),
                      reply.begin() + kAsduCommonAddressOffset);
}

} // namespace

bool ReplyNamesRequest(const std::vector<std::uint8_t> &request, const std::vector<std::uint8_t> &reply,
                       const ObjectLayout *layout, bool withQualifier)
{
    if (reply.size() < kAsduFirstValueOffset || request.size() < kAsduFirstValueOffset)
        return false;
    if (!std::equal(request.begin() + kAsduCommonAddressOffset, request.begin() + kAsduFirstValueOffset,
                    reply.begin() + kAsduCommonAddressOffset))
        return false;
    if (!withQualifier)
        return true;
    if (reply[kAsduTypeOffset] != request[kAsduTypeOffset] || !layout)
        return false;
    // Single, double and interrogation commands carry their qualifier in
    // their one value byte: select or execute, the state, the group.
    std::size_t at = 0;
    if (layout->QualifierSize > 0)
        at = kAsduFirstValueOffset + static_cast<std::size_t>(layout->ValueSize);
    else if (layout->ValueSize == 1)
        at = kAsduFirstValueOffset;
    else
        return true;
    return at < reply.size() && at < request.size() && reply[at] == request[at];
}

ConfirmationOwner JudgeConfirmation(const std::vector<std::uint8_t> &request, const std::vector<std::uint8_t> &reply,
                                    const ObjectLayout *layout, const UnconfirmedActivations &earlier)
{
    if (!ReplyNamesRequest(request, reply, layout, true))
        return ConfirmationOwner::Another;
    // A station that gives back this request's information may give back
    // an earlier one's the same: the same command sent again.
    if (GivesBack(request, reply))
        return ConfirmationOwner::ThisRequest;
    const bool earlierOne =
        std::any_of(earlier.begin(), earlier.end(), [&](const auto &sent) { return GivesBack(sent, reply); });
    return earlierOne ? ConfirmationOwner::EarlierRequest : ConfirmationOwner::ThisRequest;
}

void NoteUnconfirmed(UnconfirmedActivations &earlier, const std::vector<std::uint8_t> &request)
{
    earlier.push_back(request);
    while (earlier.size() > kUnconfirmedActivationsKept)
        earlier.pop_front();
}

void ForgetConfirmed(UnconfirmedActivations &earlier, const std::vector<std::uint8_t> &reply)
{
    const auto it =
        std::find_if(earlier.begin(), earlier.end(), [&](const auto &sent) { return GivesBack(sent, reply); });
    if (it != earlier.end())
        earlier.erase(it);
}

} // namespace iec101
