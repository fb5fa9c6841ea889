/*
 * Formats and parses numbers independently of the process locale. VFormat switches only the
 * calling thread to a shared "C" locale object through CLocaleScope, and restores the previous
 * locale on return, so FormatPrintf and FormatFixed always print "." as the decimal separator.
 * ParseDouble uses from_chars, which ignores the locale.
 */
#include "platform/number_format.h"

#include <locale.h>

#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {

locale_t CLocale()
{
    // Created once, on the first call, and kept for the life of the process. It is null when
    // newlocale fails, and CLocaleScope then leaves the thread's locale alone.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Switches the calling thread to the "C" locale for its lifetime; other threads
// and the process locale are not touched.
class CLocaleScope
{
public:
    // uselocale returns the locale the thread had before the switch, and the destructor puts that
    // locale back.
    CLocaleScope() : previous_(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CLocaleScope()
    {
        if (previous_)
            uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t previous_;
};

std::string VFormat(const char *format, va_list args)
{
    CLocaleScope scope;
    va_list copy;
    // args is walked twice, once to measure and once to print, so the first pass must use a copy.
    va_copy(copy, args);
    char small[128];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0)
        return {};
    if (static_cast<std::size_t>(needed) < sizeof small)
        return std::string(small, static_cast<std::size_t>(needed));
    // Example: if 300 characters are needed, the buffer gets 301 bytes to hold the terminating
    // zero, and is then resized to 300.
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

} // namespace

std::string FormatPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    return text;
}

std::string FormatFixed(double value, int decimals, bool alwaysPoint)
{
    if (decimals < 0)
        decimals = 0;
    return alwaysPoint ? FormatPrintf("%#.*f", decimals, value) : FormatPrintf("%.*f", decimals, value);
}

std::optional<double> ParseDouble(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    // from_chars accepts no leading "+", so it is stripped here. A "+-" that is left after the
    // strip is refused rather than read as a negative number.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace platform
