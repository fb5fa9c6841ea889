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

ConfirmationOwner TakeConfirmation(StationConfirmations &station, const std::vector<std::uint8_t> &request,
                                   const std::vector<std::uint8_t> &reply, const ObjectLayout *layout)
{
    if (!ReplyNamesRequest(request, reply, layout, true))
        return ConfirmationOwner::Another;
    // Positive or negative.
    const bool confirmation = (reply[kAsduCauseOffset] & 0x3F) == kCauseActivationConfirm;
    // A station that gives back this request's information may give back
    // an earlier one's the same: the same command sent again.
    if (station.GivesBack && !GivesBack(request, reply)) {
        auto &sent = station.Unconfirmed;
        const auto it =
            std::find_if(sent.begin(), sent.end(), [&](const auto &one) { return GivesBack(one, reply); });
        if (it != sent.end()) {
            // A termination or the like that names it tells nothing of its
            // confirmation.
            if (confirmation)
                sent.erase(it);
            return ConfirmationOwner::EarlierRequest;
        }
    }
    const bool told = layout && (layout->QualifierSize > 0 ? layout->ValueSize > 0 : layout->ValueSize > 1);
    if (told && reply[kAsduCauseOffset] == kCauseActivationConfirm)
        station.GivesBack = GivesBack(request, reply);
    return ConfirmationOwner::ThisRequest;
}

void NoteUnconfirmed(StationConfirmations &station, const std::vector<std::uint8_t> &request)
{
    station.Unconfirmed.push_back(request);
    while (station.Unconfirmed.size() > kUnconfirmedActivationsKept)
        station.Unconfirmed.pop_front();
}

} // namespace iec101
