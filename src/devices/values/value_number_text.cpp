#include "devices/values/value_number_text.h"

#include "platform/number_format.h"

#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The locale name that decides the numbers' form, by the usual precedence.
std::string NumericLocaleName()
{
    for (const char *variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char *value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return {};
}

char SeparatorOfLocale(const std::string &name)
{
    try {
        return std::use_facet<std::numpunct<char>>(std::locale(name.empty() ? "C" : name.c_str())).decimal_point();
    } catch (const std::runtime_error &) {
        return '.';
    }
}

} // namespace

char UserDecimalSeparator()
{
    // The process locale is whatever Qt or the host set, while the user's
    // choice is what the environment names; the environment is asked each
    // time, but a locale is built only when the name it gives changed (a
    // grid fill asks for every value). Each thread keeps its own answer.
    thread_local std::string cachedName;
    thread_local char cachedSeparator = 0;
    std::string name = NumericLocaleName();
    if (cachedSeparator == 0 || name != cachedName) {
        cachedSeparator = SeparatorOfLocale(name);
        cachedName = std::move(name);
    }
    return cachedSeparator;
}

std::string FormatGeneralNumber(double value)
{
    std::string text = platform::FormatPrintf("%.15g", value);
    const char separator = UserDecimalSeparator();
    if (separator != '.') {
        for (char &c : text)
            if (c == '.')
                c = separator;
    }
    return text;
}
