#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace platform {

namespace {

// Length of the UTF-8 sequence starting with lead byte b (1 for a stray byte, so
// a malformed sequence costs one replacement per byte).
std::size_t Utf8SequenceLength(unsigned char b)
{
    if (b < 0x80)
        return 1;
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Converts with iconv, writing '?' for every input unit iconv refuses and skipping
// it (one byte for cp1251 input, one character for UTF-8 input).
std::string Convert(std::string_view input, const char *to, const char *from, bool inputIsUtf8)
{
    std::string output;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without the converter only ASCII can be trusted to pass unchanged.
        for (unsigned char c : input)
            output += c < 0x80 ? static_cast<char>(c) : '?';
        return output;
    }
    char *in = const_cast<char *>(input.data());
    std::size_t inLeft = input.size();
    char buffer[512];
    while (inLeft > 0) {
        char *out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        if (result != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated sequence at the end): replace and skip.
        std::size_t skip = inputIsUtf8 ? Utf8SequenceLength(static_cast<unsigned char>(*in)) : 1;
        if (skip > inLeft)
            skip = inLeft;
        if (inputIsUtf8) {
            // A lead byte whose continuation bytes are missing is skipped alone.
            for (std::size_t i = 1; i < skip; ++i)
                if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
                    skip = i;
                    break;
                }
        }
        output += '?';
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return output;
}

} // namespace

std::string Cp1251ToUtf8(std::string_view cp1251)
{
    return Convert(cp1251, "UTF-8", "CP1251", false);
}

std::string Utf8ToCp1251(std::string_view utf8)
{
    return Convert(utf8, "CP1251", "UTF-8", true);
}

} // namespace platform
