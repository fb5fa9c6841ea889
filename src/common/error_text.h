#pragma once

#include <cstdint>
#include <string>

// Text of an id without one.
inline constexpr const char *kUnknownErrorText = "Ошибка неизвестна";

// The Russian text of a 64-bit error or statistics id (code in the low half,
// sub-code in the high half; only ids with a zero high half have a text).
// False, with kUnknownErrorText, for an id without text.
bool ErrorText(uint64_t id, std::string &text);

// The operating system's message for one of its error codes; empty when the
// system has none.
void SystemErrorText(uint32_t code, std::string &text);
