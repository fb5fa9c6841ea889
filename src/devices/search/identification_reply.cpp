/*
 * Builds the Read Device Identification request, reads the reply's objects into texts, and turns
 * the product-code and revision texts into numbers. Each step accepts device data of any shape: a
 * short or cut reply keeps the objects read so far, and a text that is not a whole number gives
 * none.
 */
#include "devices/search/identification_reply.h"

#include "platform/number_format.h"
#include "platform/text_codec.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr std::uint8_t kFunctionDeviceIdentification = 0x2B;
constexpr std::uint8_t kMeiReadDeviceIdentification = 0x0E;
// In the reply data, byte 0 is the MEI type and byte 5 is the object count, as the Modbus layout
// places them; objects follow from byte 6.
constexpr std::size_t kObjectCountByte = 5;
constexpr std::size_t kFirstObjectByte = 6;

std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::array<std::uint8_t, 4> DeviceIdentificationRequest(std::uint32_t readCode)
{
    return {kFunctionDeviceIdentification, kMeiReadDeviceIdentification,
            static_cast<std::uint8_t>(readCode == 1 ? 1 : 2), 0x00};
}

void ParseDeviceIdentificationReply(std::span<const std::uint8_t> replyData,
                                    std::array<std::string, kIdentificationObjectCount> &texts)
{
    if (replyData.size() <= kObjectCountByte)
        return;
    const unsigned objectCount = replyData[kObjectCountByte];
    std::size_t at = kFirstObjectByte;
    for (unsigned i = 0; i < objectCount; ++i) {
        // Each object is id, length, value: at 6 with length 4 the value is bytes 8-11 and the
        // next object starts at 12. A header or value that would run past the end stops the walk.
        if (at + 2 > replyData.size())
            return;
        const std::uint8_t id = replyData[at];
        const std::size_t length = replyData[at + 1];
        at += 2;
        if (at + length > replyData.size())
            return;
        if (id < kIdentificationObjectCount) {
            const std::string_view raw(reinterpret_cast<const char *>(replyData.data() + at), length);
            texts[id] = platform::Cp1251ToUtf8(raw);
        }
        at += length;
    }
}

std::optional<std::int64_t> ParseDeviceCodeText(std::string_view text)
{
    text = TrimSpaces(text);
    // from_chars takes no leading '+', so one is dropped here; a sign right after it is refused,
    // since '+-5' would otherwise read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::int32_t> ParseFirmwareVersionText(std::string_view text)
{
    const std::optional<double> value = platform::ParseDouble(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // Truncation is toward zero, so '-2.7' gives -2.
    const double whole = std::trunc(*value);
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(whole);
}
