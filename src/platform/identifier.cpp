/*
 * Makes, checks and converts 16-byte identifiers. New fills the bytes from the kernel's random
 * source through FillRandom and stamps the version-4 and variant bits. ToText writes them as
 * braced upper-case hex in 8-4-4-4-12 groups, and FromText parses that form back, braces optional.
 */
#include "platform/identifier.h"

#include "platform/number_format.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace platform {

namespace {

// Loops because getrandom may give fewer bytes than asked, and a signal makes it fail with EINTR,
// which is simply retried.
void FillRandom(std::uint8_t *out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(out + done, size - done, 0);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No kernel source of randomness: identifiers only need to be distinct
            // within this run, which the standard generator still gives.
            static thread_local std::mt19937_64 fallback{std::random_device{}()};
            for (; done < size; ++done)
                out[done] = static_cast<std::uint8_t>(fallback());
        }
    }
}

} // namespace

Identifier Identifier::New()
{
    Identifier id;
    do {
        FillRandom(id.Bytes.data(), id.Bytes.size());
        // Keeps the low nibble of byte 6 under a version of 4 and the low six bits of byte 8 under
        // the bits 10; for example 0xFF becomes 0x4F and 0xBF.
        id.Bytes[6] = static_cast<std::uint8_t>((id.Bytes[6] & 0x0F) | 0x40);
        id.Bytes[8] = static_cast<std::uint8_t>((id.Bytes[8] & 0x3F) | 0x80);
    } while (id.IsNull());
    return id;
}

bool Identifier::IsNull() const
{
    for (std::uint8_t b : Bytes)
        if (b != 0)
            return false;
    return true;
}

std::string Identifier::ToText() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "{";
    for (std::size_t i = 0; i < Bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        // High nibble first, so 0x4F is written "4F".
        text += digits[Bytes[i] >> 4];
        text += digits[Bytes[i] & 0x0F];
    }
    text += '}';
    return text;
}

std::optional<Identifier> Identifier::FromText(std::string_view text)
{
    // Braces are stripped only as a pair; a single brace leaves 37 characters, which fails below.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    // 32 hex digits and 4 dashes.
    if (text.size() != 36)
        return std::nullopt;
    Identifier id;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // These text positions are where ToText puts its dashes. Every group has an even length,
        // so i + 1 stays inside the text and exactly 16 bytes are filled.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        id.Bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return id;
}

} // namespace platform
