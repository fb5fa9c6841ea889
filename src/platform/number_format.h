#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Texts of numbers that do not depend on the process locale: Qt sets the locale
// from the environment, and under a Russian one "%f" would print a comma, which
// devices, files and the user interface do not expect.

// value printed with decimals digits after the point ("%.Nf"); with alwaysPoint the
// point is printed even for 0 decimals ("%#.Nf"). Negative decimals count as 0.
std::string FormatFixed(double value, int decimals, bool alwaysPoint = false);
// printf into a std::string under the "C" locale.
std::string FormatPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A decimal number with "." as separator (blanks around it allowed); nullopt when
// the text is not one number.
std::optional<double> ParseDouble(std::string_view text);
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigit(char c);

} // namespace platform
