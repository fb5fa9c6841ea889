/*
 * Parses, prints and tests dotted IPv4 addresses held as four octets, the first octet most
 * significant. Text goes through SplitIPv4, which cuts at the first three dots, checks each part
 * with ParseOctet and rebuilds the text from the trimmed parts. The public parsers write back that
 * text, and the octets, only on success. The tests work on the 32-bit number that IPv4ToNumber
 * builds from the octets.
 */
#include "common/ipv4.h"

#include <charconv>
#include <optional>

#include "common/text_routines.h"

namespace {

constexpr uint8_t kFirstReservedOctet = 224;

// A part of an address: an optional sign and decimal digits, 0 to 255.
std::optional<unsigned> ParseOctet(const std::string &part)
{
    const std::string trimmed = TrimBlanks(part);
    const char *begin = trimmed.data();
    const char *end = begin + trimmed.size();
    // std::from_chars does not accept a leading '+', so it is skipped here. A lone "+" then leaves
    // nothing and fails. A '-' reaches from_chars and is rejected by the range test.
    if (begin != end && *begin == '+')
        ++begin;
    long value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr != end rejects trailing characters, such as "4.5" in the last part of "1.2.3.4.5".
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    if (value < 0 || value > 255)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

// The trimmed parts and their numbers when the text is a dotted address.
bool SplitIPv4(const std::string &text, std::string &normalised, IPv4Address &octets)
{
    std::string rest = text;
    std::string out;
    for (int i = 0; i < 4; ++i) {
        std::string part;
        if (i < 3) {
            const std::size_t dot = rest.find('.');
            if (dot == std::string::npos)
                return false;
            part = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
        } else {
            part = rest; // a fourth dot leaves a part that is no number
        }
        const std::optional<unsigned> value = ParseOctet(part);
        if (!value)
            return false;
        octets[static_cast<std::size_t>(i)] = static_cast<uint8_t>(*value);
        // Each part keeps its own spelling apart from blanks, so " +010 " becomes "+010", not
        // "10".
        out += TrimBlanks(part);
        if (i < 3)
            out += '.';
    }
    normalised = out;
    return true;
}

} // namespace

// The text is rewritten only when it parses.
bool IsValidIPv4Text(std::string &text)
{
    std::string normalised;
    IPv4Address octets{};
    if (!SplitIPv4(text, normalised, octets))
        return false;
    text = normalised;
    return true;
}

bool IsIPv4Text(const std::string &text)
{
    std::string copy = text;
    return IsValidIPv4Text(copy);
}

bool TextToIPv4(IPv4Address &address, std::string &text)
{
    std::string normalised;
    IPv4Address octets{};
    if (!SplitIPv4(text, normalised, octets))
        return false;
    text = normalised;
    address = octets;
    return true;
}

bool IPv4ToText(std::string &text, const IPv4Address &address)
{
    // Always succeeds; every four octets have a text.
    text = IPv4ToText(address);
    return true;
}

std::string IPv4ToText(const IPv4Address &address)
{
    return std::to_string(address[0]) + '.' + std::to_string(address[1]) + '.' +
           std::to_string(address[2]) + '.' + std::to_string(address[3]);
}

bool IsEqualIPv4(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    // Spans of any length compare equal when they match byte for byte; two empty spans are equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

void IncrementIPv4(IPv4Address &address)
{
    for (;;) {
        for (std::size_t i = address.size(); i > 0; --i) {
            address[i - 1] = static_cast<uint8_t>(address[i - 1] + 1);
            if (address[i - 1] != 0)
                return;
        }
        // Every octet wrapped: start again at the last one, so 255.255.255.255
        // becomes 0.0.0.1 and never the all-zero address.
    }
}

uint32_t IPv4ToNumber(const IPv4Address &address)
{
    return static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
           static_cast<uint32_t>(address[2]) << 8 | address[3];
}

bool IsNetMask(const IPv4Address &mask)
{
    const uint32_t word = IPv4ToNumber(mask);
    // The zeros below the ones, seen from the bottom, are one unbroken run.
    const uint32_t hostPart = ~word;
    return word != 0 && (hostPart & (hostPart + 1)) == 0;
}

bool IsUnicastIPv4(const IPv4Address &address)
{
    // The address must be nonzero and its first octet below 224.
    return IPv4ToNumber(address) != 0 && address[0] < kFirstReservedOctet;
}

bool IsThisNetworkIPv4(const IPv4Address &address)
{
    return address[0] == 0;
}

bool IsHostOfNetwork(const IPv4Address &address, const IPv4Address &mask)
{
    const uint32_t hostPart = IPv4ToNumber(address) & ~IPv4ToNumber(mask);
    return hostPart != 0 && hostPart != ~IPv4ToNumber(mask);
}
