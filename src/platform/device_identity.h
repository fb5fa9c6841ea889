#pragma once

// What names a device itself rather than one of its paths: two paths of one
// device (a link, another port name of the same adapter) give one identity,
// and a device file made anew (an adapter unplugged and another plugged in)
// gives another, even under the same path. A pseudo-terminal is the
// exception: the kernel gives a closed one's number, and with it its file,
// to the next one, so records keyed by it must not outlive their users.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct DeviceIdentity
{
    // The file system that holds the device file, and the file's number in it.
    std::uint64_t FileSystem = 0;
    std::uint64_t File = 0;
    auto operator<=>(const DeviceIdentity &) const = default;
};

// The identity of an open descriptor's file; none when the system cannot tell.
std::optional<DeviceIdentity> IdentityOfDescriptor(int descriptor);
// The identity of the file a path names, links followed; none when there is
// no such file.
std::optional<DeviceIdentity> IdentityOfPath(const std::string &path);

} // namespace platform
