#include "platform/kernel_termios.h"

// The kernel's own record; kept apart from <termios.h>, whose record of the
// same name is the C library's.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

bool SetKernelTerminalSettings(int fd, const KernelTerminalSettings &settings)
{
    struct termios k{};
    k.c_iflag = settings.InputFlags;
    k.c_oflag = settings.OutputFlags;
    k.c_cflag = settings.ControlFlags;
    k.c_lflag = settings.LocalFlags;
    k.c_line = settings.Line;
    std::copy_n(settings.ControlCharacters, std::min<std::size_t>(settings.ControlCharacterCount, NCCS), k.c_cc);
    return ::syscall(SYS_ioctl, fd, TCSETS, &k) == 0;
}

} // namespace platform
