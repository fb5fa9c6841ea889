#pragma once

// The one number text that follows the user's locale: the general form used
// for cos phi, which the engineer reads next to the values of other programs
// on the same computer.

#include <string>

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, LANG);
// '.' when the locale cannot be had.
char UserDecimalSeparator();

// The shortest general decimal text of the value with up to 15 significant
// digits, with the user's decimal separator.
std::string FormatGeneralNumber(double value);
