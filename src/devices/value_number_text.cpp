#include "devices/value_number_text.h"

#include "platform/number_format.h"

#include <locale>
#include <stdexcept>

char UserDecimalSeparator()
{
    // Read afresh each time: the process locale is whatever Qt or the host set,
    // while the user's choice is what the environment names.
    try {
        return std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
    } catch (const std::runtime_error &) {
        return '.';
    }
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
