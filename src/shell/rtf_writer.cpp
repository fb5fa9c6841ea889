#include "shell/rtf_writer.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at text[i], moving i past it.
char32_t NextCodePoint(std::string_view text, std::size_t &i)
{
    // The lead byte's high bits give the sequence length. For example, C3 A9 has lead C3, so one
    // continuation byte follows and cp becomes (0x03 << 6) | 0x29 = 0xE9.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        // On a bad or missing continuation byte, the offending byte is not consumed, so the next
        // call reads it again as a new lead.
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not characters.
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

void AppendUnit(std::string &out, std::uint16_t unit)
{
    out += "\\u";
    out += std::to_string(static_cast<std::int16_t>(unit));
    // The fallback for readers without Unicode is "?", written as a hex
    // escape: some readers take a literal "?" for the delimiter and then
    // skip the character after it.
    out += "\\'3f";
}

} // namespace

std::string RtfEscape(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t cp = NextCodePoint(utf8, i);
        switch (cp) {
        case U'\\':
            out += "\\\\";
            break;
        case U'{':
            out += "\\{";
            break;
        case U'}':
            out += "\\}";
            break;
        case U'\n':
            out += "\\line ";
            break;
        // A CR is dropped, so a CRLF line end yields a single \line.
        case U'\r':
            break;
        case U'\t':
            out += "\\tab ";
            break;
        default:
            if (cp >= 0x20 && cp < 0x7F) {
                out += static_cast<char>(cp);
            } else if (cp < 0x20 || cp == 0x7F) {
                // Other control characters have no place in a report.
            } else if (cp <= 0xFFFF) {
                AppendUnit(out, static_cast<std::uint16_t>(cp));
            } else {
                // Example: U+1F600 gives v = 0xF600, so the two units are D83D and DE00.
                const char32_t v = cp - 0x10000;
                AppendUnit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
                AppendUnit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
            }
        }
    }
    return out;
}

std::string RtfDocument(const std::vector<std::string> &lines, std::string_view fontName, int fontHalfPoints)
{
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\uc1{\\fonttbl{\\f0\\fmodern\\fcharset204 ";
    out += RtfEscape(fontName);
    out += ";}}\n\\f0\\fs";
    out += std::to_string(fontHalfPoints);
    out += '\n';
    for (const std::string &line : lines) {
        out += RtfEscape(line);
        out += "\\par\n";
    }
    out += "}\n";
    return out;
}
