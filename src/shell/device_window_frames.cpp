/*
 * Holds the process-wide registry of frame kinds in registration order, keyed by instance name.
 */
#include "shell/device_window_frames.h"

#include <algorithm>
#include <utility>

namespace {

std::vector<DeviceWindowFrameKind> &Kinds()
{
    static std::vector<DeviceWindowFrameKind> kinds;
    return kinds;
}

} // namespace

void RegisterDeviceWindowFrame(DeviceWindowFrameKind kind)
{
    auto &kinds = Kinds();
    const auto same = std::find_if(kinds.begin(), kinds.end(), [&](const DeviceWindowFrameKind &k) {
        return k.InstanceName == kind.InstanceName;
    });
    // A re-registered name replaces its kind in place, keeping the first registration's position.
    if (same != kinds.end())
        *same = std::move(kind);
    else
        kinds.push_back(std::move(kind));
}

void UnregisterDeviceWindowFrame(const std::string &instanceName)
{
    auto &kinds = Kinds();
    std::erase_if(kinds, [&](const DeviceWindowFrameKind &k) { return k.InstanceName == instanceName; });
}

std::vector<DeviceWindowFrameKind> RegisteredDeviceWindowFrames()
{
    // Returns a copy, so later registry changes do not alter what a caller already took.
    return Kinds();
}
