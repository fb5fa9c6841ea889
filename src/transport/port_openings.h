#pragma once

// The openings of each serial port of this computer inside this program,
// numbered in one sequence per device: the host's own connections and the
// sharing server's sessions alike, under whichever of the device's names
// (two COM numbers of one adapter, a link to it) each opened it. A user
// whose new opening's number does not follow its own last one knows that
// someone else had the port in between and may have left replies at its
// devices.

#include "platform/device_identity.h"

#include <cstdint>
#include <optional>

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
    // Whether a session of the sharing server had the device before this
    // opening, at any time in this program.
    bool SharedBefore = false;
};

// Numbers a new opening of the device (the identity of the open port);
// called by the opener while it holds the port, so that the numbers follow
// the order in which the port was had. The first opening of a device in
// this program numbers from a random place: a client whose last opening was
// numbered by a program before this one would otherwise find the number
// after its own once as many openings were made here. An opening whose
// device has no identity follows no record: its number is a random one and
// it counts as shared before. The record lives until the program is gone.
PortOpening NumberPortOpening(const std::optional<platform::DeviceIdentity> &device, PortOpener opener);
