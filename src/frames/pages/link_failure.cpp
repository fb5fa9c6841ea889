#include "frames/pages/link_failure.h"

#include "common/error_ids.h"
#include "common/tag_collection.h"
#include "devices/core/application_layer.h"
#include "transport/connection.h"
#include "transport/protocol.h"

#include <optional>
#include <vector>

namespace {

// The program's own code for an output the device refused: it names the
// output, not what the device answered.
bool NamesOutput(std::uint32_t code)
{
    return code >= ErrorTuFirst && code <= ErrorTuLast;
}

std::uint64_t ErrorsRecorded(const zvkTApplicationLayer *layer)
{
    zvkTProtocol *protocol = layer != nullptr ? layer->GetProtocol() : nullptr;
    return protocol != nullptr ? protocol->GetTags()->ErrorsRecorded() : 0;
}

zvkTConnection *PortOf(const zvkTApplicationLayer *layer)
{
    zvkTProtocol *protocol = layer != nullptr ? layer->GetProtocol() : nullptr;
    return protocol != nullptr ? protocol->GetConnection() : nullptr;
}

std::uint64_t PortErrorsRecorded(const zvkTApplicationLayer *layer)
{
    zvkTConnection *port = PortOf(layer);
    return port != nullptr ? port->GetTags()->ErrorsRecorded() : 0;
}

// The failures a port records of its own, as opposed to what the links on
// it pass on: others' exchanges on the same port between this command's
// add theirs.
bool IsPortFailure(std::uint32_t code)
{
    switch (code) {
    case ErrorLockAbandoned:
    case ErrorClosePort:
    case ErrorWrite:
    case ErrorRead:
    case ErrorPurge:
    case ErrorOpenComPort:
    case ErrorSetBaudRate:
    case ErrorBadBaudRate:
    case ErrorGetBaudRate:
    case ErrorSetTimeouts:
    case ErrorGetTimeouts:
    case ErrorPortLocked:
    case ErrorPipeConnect:
    case ErrorTcpIpOpen:
        return true;
    default:
        return false;
    }
}

} // namespace

LinkFailureWatch::LinkFailureWatch(const zvkTApplicationLayer *layer)
    : layer_(layer), errorsBefore_(ErrorsRecorded(layer)), portErrorsBefore_(PortErrorsRecorded(layer))
{
}

std::string LinkFailureWatch::Told(const std::string &text) const
{
    zvkTProtocol *protocol = layer_ != nullptr ? layer_->GetProtocol() : nullptr;
    if (protocol == nullptr)
        return text;
    // The program's errors since the watch began, in the order recorded:
    // a recorded one is the command's own even where the command before it
    // ended on the same.
    std::vector<std::uint32_t> answers;
    std::optional<std::uint32_t> output;
    for (const zvkTTagItem &error : protocol->GetTags()->ErrorsSince(errorsBefore_)) {
        if (error.Kind != kTagKindProgram)
            continue;
        if (!NamesOutput(error.Code))
            answers.push_back(error.Code);
        else if (!output)
            output = error.Code;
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
    // The link's last record is a packet count or an output's code where
    // the command went on after its answer.
    if (!answers.empty())
        append(protocol->LastErrorCode() == answers.back() ? answers.back() : answers.front());
    zvkTConnection *port = protocol->GetConnection();
    if (reason.empty() && port != nullptr) {
        std::optional<std::uint32_t> failure;
        for (const zvkTTagItem &error : port->GetTags()->ErrorsSince(portErrorsBefore_))
            if (error.Kind == kTagKindProgram && IsPortFailure(error.Code))
                failure = error.Code;
        if (failure)
            append(*failure);
    }
    if (reason.empty())
        return text;
    // A message that ends in a blank is shown so alone; before a colon the
    // blank goes.
    const std::size_t end = text.find_last_not_of(' ');
    return text.substr(0, end == std::string::npos ? 0 : end + 1) + ": " + reason;
}
