#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Small texts of numbers and checks of typed texts.

// "1" or "0".
void BoolToText(bool flag, std::string &text);
// Appends bits characters (1 to 32), most significant bit first.
void AppendBinaryText(uint32_t value, std::string &text, unsigned bits);
// " 0x" + upper-case hex without leading zeros + " (0b" + bits + ") ",
// replacing the text.
void FormatWordHexBinary(uint16_t value, std::string &text, unsigned bits);
// Removes leading and trailing blanks and control characters.
std::string TrimBlanks(const std::string &text);
// Trims the text in place; true when the result is not empty and all digits.
bool IsDigitsOnly(std::string &text);
bool IsHexLetter(char c);
// Not empty, and every character a digit, a hex letter or a blank.
bool IsHexText(const std::string &text);

// Character arrays (texts without terminator); both return the count.
std::size_t TextToChars(std::vector<char> &chars, const std::string &text);
std::size_t CharsToText(std::string &text, const std::vector<char> &chars);
