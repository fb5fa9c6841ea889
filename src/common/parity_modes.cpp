/*
 * Maps the four parity-mode numbers to their display text and to the serial layer's parity and
 * stop-bit codes, and reads the shared atomic flags that record which modes the search tries.
 */
#include "common/parity_modes.h"

std::array<std::atomic<std::int32_t>, ParityModeCount> ParityModeEnabled{};

void ParityModeText(int mode, std::string &text)
{
    switch (mode) {
    case ParityModeEven1: text = "1-8-Even-1"; break;
    case ParityModeOdd1: text = "1-8-Odd-1"; break;
    case ParityModeNone2: text = "1-8-NoParity-2"; break;
    case ParityModeNone1: text = "1-8-NoParity-1"; break;
    default: text = "неизвестный паритет";
    }
}

int ParityModeToDcbParity(int mode)
{
    switch (mode) {
    case ParityModeOdd1: return ParityCodeOdd;
    case ParityModeNone2:
    case ParityModeNone1: return ParityCodeNone;
    // Even is both Even1's code and the code for any unknown mode.
    default: return ParityCodeEven;
    }
}

int ParityModeToDcbStopBits(int mode)
{
    return mode == ParityModeNone2 ? StopBitsCodeTwo : StopBitsCodeOne;
}

bool IsParityModeEnabled(int mode)
{
    // Checking the range first keeps an out-of-range mode from indexing past the array.
    if (mode < 0 || mode >= ParityModeCount)
        return false;
    return ParityModeEnabled[static_cast<std::size_t>(mode)].load() != 0;
}
