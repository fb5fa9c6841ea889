#pragma once

#include <cstdint>
#include <span>

// One id of the error numbering with its text.
struct ErrorTextEntry
{
    uint32_t Id;
    const char *Text;
};

// Every id that has a fixed text, ascending (the telecontrol-output ids,
// whose texts carry a number, are built by ErrorText).
std::span<const ErrorTextEntry> ErrorTextTable();

// Text in front of the output number of ids 1500 to 1508.
inline constexpr const char *kTuErrorTextPrefix = "Ошибка установки/сброса TU";
