#include "frames/pages/link_failure.h"

#include "common/error_ids.h"
#include "common/tag_collection.h"
#include "devices/core/application_layer.h"
#include "transport/protocol.h"

#include <algorithm>
#include <optional>

namespace {

// The program's own code for an output the device refused: it names the
// output, not what the device answered.
bool NamesOutput(std::uint32_t code)
{
    return code >= ErrorTuFirst && code <= ErrorTuLast;
}

} // namespace

std::vector<LinkFailureWatch::Count> LinkFailureWatch::ErrorCounts(const zvkTApplicationLayer *layer)
{
    const zvkTProtocol *protocol = layer != nullptr ? layer->GetProtocol() : nullptr;
    std::vector<Count> counts;
    zvkTTagItem tag;
    for (std::size_t i = 0; protocol != nullptr && protocol->GetTag(i, tag); ++i)
        if (tag.Kind != kTagKindProgram || !IsPacketStatistic(tag.Code))
            counts.push_back({tag.Kind, tag.Code, tag.Count});
    return counts;
}

LinkFailureWatch::LinkFailureWatch(const zvkTApplicationLayer *layer) : layer_(layer), before_(ErrorCounts(layer))
{
}

std::string LinkFailureWatch::Told(const std::string &text) const
{
    const zvkTProtocol *protocol = layer_ != nullptr ? layer_->GetProtocol() : nullptr;
    if (protocol == nullptr)
        return text;
    // The errors counted since the watch began. A count that changed means
    // the command recorded its own, even where it ended on the same error
    // as the command before it.
    std::vector<std::uint32_t> answers;
    std::optional<std::uint32_t> output;
    for (const Count &now : ErrorCounts(layer_)) {
        const auto earlier = std::find_if(before_.begin(), before_.end(), [&](const Count &c) {
            return c.Kind == now.Kind && c.Code == now.Code;
        });
        const std::int64_t times = earlier == before_.end() ? 0 : earlier->Times;
        if (now.Times == times || now.Kind != kTagKindProgram)
            continue;
        // Outputs are sent in their order: the lowest refused went first.
        if (NamesOutput(now.Code))
            output = std::min(output.value_or(now.Code), now.Code);
        else
            answers.push_back(now.Code);
    }
    std::string reason;
    const auto append = [&](std::uint32_t code) {
        std::string part;
        if (!protocol->GetErrorText(code, 0, part) || part.empty())
            return;
        reason += reason.empty() ? part : ": " + part;
    };
    if (output)
        append(*output);
    if (!answers.empty()) {
        const std::uint32_t last = protocol->LastErrorCode();
        const bool lastIsOurs = std::find(answers.begin(), answers.end(), last) != answers.end();
        append(lastIsOurs ? last : answers.front());
    }
    if (reason.empty())
        return text;
    // A message that ends in a blank is shown so alone; before a colon the
    // blank goes.
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string::npos ? 0 : end + 1) + ": " + reason;
}
