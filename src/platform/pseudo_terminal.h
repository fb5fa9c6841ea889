#pragma once

// A pseudo-terminal pair for simulated serial lines: the simulator works on
// the master end, the program opens the slave path like any serial device.

#include <termios.h>

#include <cstdint>
#include <string>

namespace platform {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Creates the pair with the slave in raw mode. The slave end stays open
    // here as well, so the master never sees a hang-up while the program
    // closes and reopens the port between exchanges.
    [[nodiscard]] bool Open();
    void Close();
    bool IsOpen() const { return master_ >= 0; }

    // Non-blocking master descriptor.
    int Master() const { return master_; }
    // Path of the slave device, such as /dev/pts/7.
    const std::string &SlavePath() const { return slavePath_; }
    // The line settings that the program set on the slave end.
    [[nodiscard]] bool SlaveSettings(termios &tio) const;
    // The output speed that the program set, in bits per second; 0 when
    // unknown.
    std::uint32_t SlaveSpeed() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace platform
