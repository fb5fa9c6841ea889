#pragma once

// How frames join the right pane of the device window. The device window
// knows no frame class: each frame kind registers a factory here, and every
// device window that opens takes the kinds in registration order and builds
// a kind's frame into its pane the first time the frame is to be shown. Exactly one frame is in front at a time, chosen by the
// selected tree node:
//   - a device node: the frame of the kind whose DeviceCodes hold the
//     device's code, else the kind registered with no codes (the common
//     frame of every other code) unless its NotForCodes hold the code;
//     none: the pane stays empty;
//   - root 1, root 2, a port node: the kind registered for that node;
//   - root 0: the device window's own COM root settings frame.
// Whenever the user leaves the frame in front (another node, closing or
// leaving the window) or a command needs the lines, the window calls the
// stop hook of every frame and waits for it (StopAllFrames).
//
// A frame is a widget; its hooks are plain functions bound to it, so a
// frame class needs no base class of the shell:
//
//     RegisterDeviceWindowFrame({"kx4105Frame1", DeviceWindowNode::Device, {4105}, 5,
//         [](QWidget *pane) { return BindDeviceFrame(new TKX4105Frame(pane)); }});

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class QWidget;
class zvkTConnection;

// The node kinds a frame can be shown for.
enum class DeviceWindowNode
{
    TcpIpRoot,    // root 1, "Ethernet TCP/IP"
    NetPortsRoot, // root 2, "Сетевые порты"
    PortNode,     // a port under root 0 or root 2
    Device,       // a device node
};

// One frame built into a device window's pane, with its hooks. A hook left
// empty does nothing.
struct DeviceWindowFrame
{
    // Parented to the pane; the pane owns it.
    QWidget *Widget = nullptr;
    // Device frames: bind the frame to the device at this index of
    // GlobalDeviceManager (the frame sets CurrentDevice and prepares its pages).
    std::function<void(int deviceIndex)> SelectDevice;
    // Device frames: bring the page with the tag forward and run its logic.
    std::function<void(int pageTag, bool flag)> ShowPageByTag;
    // Root and port frames: the frame comes forward for its node; the
    // connection of a port node, none for a root.
    std::function<void(zvkTConnection *connection)> ShowForNode;
    // End every periodic work of the frame (readers, polling, timers) and
    // wait for its workers.
    std::function<void()> StopReading;
};

struct DeviceWindowFrameKind
{
    // The frame's objectName in the device window ("KX4123Frame1", ...).
    std::string InstanceName;
    DeviceWindowNode ShownFor = DeviceWindowNode::Device;
    // Device frames: the device codes the frame shows; empty: every code
    // that no other kind claims.
    std::vector<std::uint64_t> DeviceCodes;
    // Device frames: the page brought forward after SelectDevice; none: only
    // SelectDevice is called.
    std::optional<int> PageTag;
    // Builds the frame into the pane of a device window, when it is first
    // to be shown there.
    std::function<DeviceWindowFrame(QWidget *pane)> Create;
    // Device frames registered with no codes: codes never shown here even
    // while no other kind claims them (codes whose own frames are to come;
    // their nodes show an empty pane meanwhile).
    std::vector<std::uint64_t> NotForCodes = {};
};

// Adds a kind (a kind of the same instance name is replaced). Device
// windows opened from then on offer it.
void RegisterDeviceWindowFrame(DeviceWindowFrameKind kind);
void UnregisterDeviceWindowFrame(const std::string &instanceName);
std::vector<DeviceWindowFrameKind> RegisteredDeviceWindowFrames();

// Binds the hooks a frame class offers (SelectDevice, ShowPageByTag,
// StopReading) to a new frame.
template <class Frame>
DeviceWindowFrame BindDeviceFrame(Frame *frame)
{
    DeviceWindowFrame bound;
    bound.Widget = frame;
    if constexpr (requires { frame->SelectDevice(0); })
        bound.SelectDevice = [frame](int index) { frame->SelectDevice(index); };
    if constexpr (requires { frame->ShowPageByTag(0, false); })
        bound.ShowPageByTag = [frame](int tag, bool flag) { frame->ShowPageByTag(tag, flag); };
    if constexpr (requires { frame->StopReading(); })
        bound.StopReading = [frame] { frame->StopReading(); };
    return bound;
}
