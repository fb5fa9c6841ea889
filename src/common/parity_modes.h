#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// Character formats of the serial line (1 start bit, 8 data bits) by number.
enum ParityMode : int
{
    ParityModeEven1 = 0,      // "1-8-Even-1"
    ParityModeOdd1 = 1,       // "1-8-Odd-1"
    ParityModeNone2 = 2,      // "1-8-NoParity-2"
    ParityModeNone1 = 3,      // "1-8-NoParity-1"
};
inline constexpr int ParityModeCount = 4;

// Line parity codes as the serial layer takes them.
inline constexpr int ParityCodeNone = 0;
inline constexpr int ParityCodeOdd = 1;
inline constexpr int ParityCodeEven = 2;
// Stop-bit codes as the serial layer takes them.
inline constexpr int StopBitsCodeOne = 0;
inline constexpr int StopBitsCodeTwo = 2;

// Not 0 = the device search tries that parity mode. All 0 at start; written by the
// user-interface thread from the stored list, read by the search thread.
extern std::array<std::atomic<std::int32_t>, ParityModeCount> ParityModeEnabled;

// The mode's text; "неизвестный паритет" for any other value.
void ParityModeText(int mode, std::string &text);
// The parity code of the mode; even for any other value.
int ParityModeToDcbParity(int mode);
// Two stop bits for mode 2, one for every other value.
int ParityModeToDcbStopBits(int mode);
// ParityModeEnabled[mode] != 0; false for a mode outside 0 to 3.
bool IsParityModeEnabled(int mode);
