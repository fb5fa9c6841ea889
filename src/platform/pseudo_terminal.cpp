/*
 * Wraps openpty. Open makes a raw 9600 bit/s pair and keeps both descriptors and the slave's name.
 * Close releases them and resets the fields, so it can be called again safely. SlaveSettings and
 * SlaveSpeed read back, through the master, what the program set on the slave.
 */
#include "platform/pseudo_terminal.h"

#include "platform/serial_port.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <climits>

namespace platform {

PseudoTerminal::~PseudoTerminal()
{
    Close();
}

bool PseudoTerminal::Open()
{
    Close();
    int master = -1;
    int slave = -1;
    char name[PATH_MAX] = {};
    termios tio{};
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // openpty applies tio to the slave as the slave is created, and writes the slave's device name
    // into name.
    if (::openpty(&master, &slave, name, &tio, nullptr) != 0)
        return false;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
    return true;
}

void PseudoTerminal::Close()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = master_ = -1;
    slavePath_.clear();
}

bool PseudoTerminal::SlaveSettings(termios &tio) const
{
    // On a master descriptor the terminal ioctls act on the slave end.
    return master_ >= 0 && ::tcgetattr(master_, &tio) == 0;
}

std::uint32_t PseudoTerminal::SlaveSpeed() const
{
    termios tio{};
    if (!SlaveSettings(tio))
        return 0;
    // A speed that is missing from the serial port's speed table comes back as 0.
    return SpeedOfConstant(cfgetospeed(&tio));
}

} // namespace platform
