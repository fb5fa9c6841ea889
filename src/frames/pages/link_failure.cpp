#include "frames/pages/link_failure.h"

#include "common/error_ids.h"
#include "common/tag_collection.h"
#include "devices/core/application_layer.h"
#include "transport/protocol.h"

#include <algorithm>

std::vector<LinkFailureWatch::Count> LinkFailureWatch::ErrorCounts(const zvkTApplicationLayer &layer)
{
    const zvkTProtocol *protocol = layer.GetProtocol();
    std::vector<Count> counts;
    zvkTTagItem tag;
    for (std::size_t i = 0; protocol != nullptr && protocol->GetTag(i, tag); ++i)
        if (tag.Kind != kTagKindProgram || !IsPacketStatistic(tag.Code))
            counts.push_back({tag.Kind, tag.Code, tag.Count});
    return counts;
}

LinkFailureWatch::LinkFailureWatch(const zvkTApplicationLayer &layer) : layer_(layer), before_(ErrorCounts(layer))
{
}

std::string LinkFailureWatch::Told(const std::string &text) const
{
    const zvkTProtocol *protocol = layer_.GetProtocol();
    if (protocol == nullptr)
        return text;
    // The errors counted since the watch began, in the order the link
    // first met them. A count that changed means the command recorded its
    // own, even where it ended on the same error as the command before it.
    std::vector<std::uint32_t> recorded;
    for (const Count &now : ErrorCounts(layer_)) {
        const auto earlier = std::find_if(before_.begin(), before_.end(), [&](const Count &c) {
            return c.Kind == now.Kind && c.Code == now.Code;
        });
        const std::int64_t times = earlier == before_.end() ? 0 : earlier->Times;
        if (now.Times != times && now.Kind == kTagKindProgram)
            recorded.push_back(now.Code);
    }
    if (recorded.empty())
        return text;
    const std::uint32_t last = protocol->LastErrorCode();
    const bool lastIsOurs = std::find(recorded.begin(), recorded.end(), last) != recorded.end();
    std::string reason;
    if (!protocol->GetErrorText(lastIsOurs ? last : recorded.front(), 0, reason) || reason.empty())
        return text;
    return text + ": " + reason;
}
