#pragma once

// What names a device itself rather than one of its paths: two paths of one
// device (a link, another port name of the same adapter) give one identity,
// and a device file made anew (an adapter unplugged and another plugged in)
// gives another, even under the same path. A pseudo-terminal is the
// exception: the kernel gives a closed one's number, and with it its file's
// identity, to the next one. A record that must end with its device holds
// the device's node as well (DeviceNode) and ends once the node is gone; one
// kept by the identity alone goes on for the next device that has it.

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

// A hold on the device file an open descriptor names, which tells whether
// that file is still the device's node: once the device is gone (a
// pseudo-terminal ended, an adapter unplugged) its node is taken out of its
// file system, and the held file is then linked nowhere, though a new
// device's node may have its number. Holding it opens nothing of the
// device: it is a path-only descriptor, which lsof and fuser list under the
// device's path, but no open port. It costs a descriptor, though, so one is
// held only where the program has plenty to spare. Move only; the hold ends
// with the object.
class DeviceNode
{
public:
    DeviceNode() = default;
    ~DeviceNode();
    DeviceNode(DeviceNode &&other) noexcept;
    DeviceNode &operator=(DeviceNode &&other) noexcept;
    DeviceNode(const DeviceNode &) = delete;
    DeviceNode &operator=(const DeviceNode &) = delete;

    // The node of the file the descriptor has open; none held when the
    // system cannot tell, or when the hold would not get a descriptor from
    // the lowest quarter of the program's limit: holds never take more than
    // that quarter, and none is taken once the program itself uses that
    // many, so that they never cost it a port or a socket.
    static DeviceNode OfDescriptor(int descriptor);
    bool IsHeld() const { return fd_ >= 0; }
    // Whether the held file is still linked in its file system; false when
    // none is held.
    bool StillLinked() const;

private:
    int fd_ = -1;
};

// Whether the program's descriptors run short: half of its limit or more
// are open, or none is free. Holds on device nodes are then given back.
bool DescriptorsRunShort();

// The identity of an open descriptor's file; none when the system cannot tell.
std::optional<DeviceIdentity> IdentityOfDescriptor(int descriptor);
// The identity of the file a path names, links followed; none when there is
// no such file.
std::optional<DeviceIdentity> IdentityOfPath(const std::string &path);

} // namespace platform
