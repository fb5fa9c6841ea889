#include "frames/pages/link_failure.h"

#include "common/error_ids.h"
#include "common/tag_collection.h"
#include "devices/core/application_layer.h"
#include "transport/protocol.h"

namespace {

// How many errors the link has recorded, packet counts left out: a command
// recorded its own when this changed, even where it ended on the same error
// as the command before it.
std::int64_t ErrorsRecorded(const zvkTApplicationLayer &layer)
{
    const zvkTProtocol *protocol = layer.GetProtocol();
    std::int64_t recorded = 0;
    zvkTTagItem tag;
    for (std::size_t i = 0; protocol != nullptr && protocol->GetTag(i, tag); ++i)
        if (tag.Kind != kTagKindProgram || !IsPacketStatistic(tag.Code))
            recorded += tag.Count;
    return recorded;
}

} // namespace

LinkFailureWatch::LinkFailureWatch(const zvkTApplicationLayer &layer)
    : layer_(layer), errorsBefore_(ErrorsRecorded(layer))
{
}

std::string LinkFailureWatch::Told(const std::string &text) const
{
    const zvkTProtocol *protocol = layer_.GetProtocol();
    if (protocol == nullptr || ErrorsRecorded(layer_) == errorsBefore_)
        return text;
    const std::uint32_t error = protocol->LastErrorCode();
    std::string reason;
    if (error == 0 || IsPacketStatistic(error) || !protocol->GetErrorText(error, 0, reason) || reason.empty())
        return text;
    return text + ": " + reason;
}
