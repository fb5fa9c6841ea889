// What a command's failure message tells of the errors its link recorded
// while it ran: which of several is the reason, an output the program names,
// and the message alone when the command recorded none.

#include "common/error_ids.h"
#include "common/error_text.h"
#include "devices/modbus/modbus_application_layer.h"
#include "frames/pages/link_failure.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Text(std::uint32_t code)
{
    std::string text;
    ErrorText(code, text);
    return text;
}

} // namespace

TEST(LinkFailureWatch, TellsTheCommandsOwnAnswer)
{
    constexpr std::uint32_t kSent = 22;
    constexpr std::uint32_t kReceived = 24;
    constexpr std::uint32_t kNoReply = 23;
    constexpr std::uint32_t kCrc = 25;
    constexpr std::uint32_t kNegative = 45;
    constexpr std::uint32_t kRefused = 4004;
    const std::string message = "Ошибка не могу получить информацию об устройстве ";
    struct Case
    {
        const char *name;
        std::vector<std::uint32_t> before; // recorded by the commands before
        std::vector<std::uint32_t> during;
        std::string told;
    };
    const Case cases[] = {
        {"nothing of its own: the message as it stands", {kRefused}, {kSent, kReceived}, message},
        {"ended on its answer after a retried request", {}, {kSent, kCrc, kSent, kNoReply},
         "Ошибка не могу получить информацию об устройстве: " + Text(kNoReply)},
        {"went on after it: its first, not the first the link ever met", {kRefused, kSent, kReceived},
         {kSent, kNoReply, kSent, kRefused, kSent, kReceived},
         "Ошибка не могу получить информацию об устройстве: " + Text(kNoReply)},
        {"refused outputs: the first named, with the device's answer", {kCrc},
         {kSent, kNegative, TuErrorId(1), kSent, kReceived, kSent, kCrc, TuErrorId(4), kSent, kReceived},
         "Ошибка не могу получить информацию об устройстве: " + Text(TuErrorId(1)) + ": " + Text(kNegative)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zvkTModbusApplicationLayer layer;
        auto *protocol = new zvkTModbusProtocol;
        layer.AttachProtocol(protocol);
        for (std::uint32_t code : c.before)
            protocol->SetError(code, 0);
        const LinkFailureWatch watch(layer);
        for (std::uint32_t code : c.during)
            protocol->SetError(code, 0);
        EXPECT_EQ(watch.Told(message), c.told);
    }
    EXPECT_EQ(LinkFailureWatch(nullptr).Told(message), message) << "no layer, nothing sent";
}
