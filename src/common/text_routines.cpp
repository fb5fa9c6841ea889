/*
 * Small text helpers: flag and bit-string formatting, blank trimming, digit and hex checks, and
 * copying between strings and char vectors.
 */
#include "common/text_routines.h"

#include "platform/number_format.h"

void BoolToText(bool flag, std::string &text)
{
    text = flag ? "1" : "0";
}

void AppendBinaryText(uint32_t value, std::string &text, unsigned bits)
{
    if (bits > 32)
        bits = 32;
    // The highest requested bit comes first: value 5 with bits 4 appends 0101, and bits 0 appends
    // nothing.
    for (unsigned i = bits; i > 0; --i)
        text += ((value >> (i - 1)) & 1u) ? '1' : '0';
}

void FormatWordHexBinary(uint16_t value, std::string &text, unsigned bits)
{
    // For value 10 with bits 8, the text becomes " 0xA (0b00001010) ".
    text = " 0x" + platform::FormatPrintf("%hX", static_cast<unsigned short>(value)) + " (0b";
    AppendBinaryText(value, text, bits);
    text += ") ";
}

std::string TrimBlanks(const std::string &text)
{
    // Like the classic Trim: every character up to the blank counts as blank.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    // An all-blank text leaves first equal to last, so an empty string comes back.
    while (first < last && isBlank(text[first]))
        ++first;
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool IsDigitsOnly(std::string &text)
{
    // The trimmed text is written back into the caller's string before the check, even when the
    // answer is false.
    text = TrimBlanks(text);
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsHexLetter(char c)
{
    return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsHexText(const std::string &text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        // Spaces may appear anywhere, so "0A 1F" passes, and so does a text of spaces only.
        if (!((c >= '0' && c <= '9') || IsHexLetter(c) || c == ' '))
            return false;
    }
    return true;
}

std::size_t TextToChars(std::vector<char> &chars, const std::string &text)
{
    chars.assign(text.begin(), text.end());
    return chars.size();
}

std::size_t CharsToText(std::string &text, const std::vector<char> &chars)
{
    text.assign(chars.begin(), chars.end());
    return text.size();
}
