#pragma once

// Terminal settings handed to the kernel in one call. The C library's
// tcsetattr converts its own longer record and reads the settings back
// before and after every change (three calls); a serial exchange that sets
// the line on every opening pays for that many times a second.

#include <cstddef>

namespace platform {

struct KernelTerminalSettings
{
    unsigned int InputFlags;
    unsigned int OutputFlags;
    unsigned int ControlFlags; // with the speed bits, as the C library keeps them
    unsigned int LocalFlags;
    unsigned char Line;
    const unsigned char *ControlCharacters;
    std::size_t ControlCharacterCount;
};

// Applies the settings at once (TCSETS); false with errno set when the
// device refuses them.
[[nodiscard]] bool SetKernelTerminalSettings(int fd, const KernelTerminalSettings &settings);

} // namespace platform
