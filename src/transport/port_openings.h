#pragma once

// The openings of each serial port of this computer inside this program,
// numbered in one sequence per port: the host's own connections and the
// sharing server's sessions alike. A user whose new opening's number does
// not follow its own last one knows that someone else had the port in
// between and may have left replies at its devices.

#include <cstdint>
#include <string>

// Who opens the port: a connection of the host's own, or a session of the
// sharing server for another program.
enum class PortOpener
{
    Host,
    Session,
};

struct PortOpening
{
    // A numbered handle (netport::kNumberedHandle): the server gives it to
    // its client as the handle of the opening.
    std::uint32_t Number = 0;
    // Whether a session of the sharing server had the port before this
    // opening, at any time in this program.
    bool SharedBefore = false;
};

// Numbers a new opening of the device; called by the opener while it holds
// the port, so that the numbers follow the order in which the port was had.
// The first opening of a port in this program numbers from a random place:
// a client whose last opening was numbered by a program before this one
// would otherwise find the number after its own once as many openings were
// made here.
PortOpening NumberPortOpening(const std::string &device, PortOpener opener);
