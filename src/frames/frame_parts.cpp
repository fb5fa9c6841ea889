/*
 * Registers the device-window frames and main-window child factories that show live device data,
 * and gathers them into the program's application parts. Each frame registration names the node
 * kind it appears for, the device codes it serves or skips, the page it opens on, and a factory
 * that builds the widget in a given pane and binds its callbacks. Module codes 4105, 4107, 4109,
 * 4123 and 4136 get frames of their own and are excluded from the common RV7702 frame. Each
 * register function has a matching unregister by instance name, and these pairs are added to the
 * parts as globals.
 */
#include "frames/frame_parts.h"

#include "frames/broadcast/broadcast_dialog_parts.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/rv7702/common_tcpip_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/data/device_data_form.h"
#include "frames/data/shown_read_failure.h"
#include "frames/kx/kx4105_frame.h"
#include "frames/kx/kx4107_frame.h"
#include "frames/kx/kx4123_frame.h"
#include "frames/kx/kx4136_frame.h"
#include "frames/ports/net_port_frame.h"
#include "frames/pages/profiles_chart_form.h"
#include "shell/application.h"
#include "shell/device_window_frames.h"
#include "shell/device_window_parts.h"
#include "shell/main_window.h"
#include "shell/port_sharing_server.h"
#include "shell/mdi_child_window.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The instance name identifies the registration; the unregister call passes the same constant, so
// the two always name the same frame.
constexpr const char *kCommonFrameName = "Common7702DeviceFrame1";
// The page the device window brings forward on the common frame.
constexpr int kCommonFramePage = Rv7702PageTag::Data;

// The modules with frames of their own.
const std::vector<std::uint64_t> &ModelFrameDeviceCodes()
{
    // A function-local static built on first use; the same list is passed as NotForCodes to the
    // common frame, and each code has a model frame registered below.
    static const std::vector<std::uint64_t> codes = {4105, 4107, 4109, 4123, 4136};
    return codes;
}

// Every device frame: a data read's failure of the device shown before does
// not stay in the status line as if it were this one's.
template <class Frame>
DeviceWindowFrame BindShownDeviceFrame(Frame *frame)
{
    // The bindings from BindDeviceFrame are kept and only SelectDevice is replaced, so the frame's
    // own selection still runs.
    DeviceWindowFrame bound = BindDeviceFrame(frame);
    bound.SelectDevice = [frame](int index) {
        // Runs before frame->SelectDevice, so another device's read failure is taken down before
        // the frame shows the chosen device.
        TakeDownReadFailureOfOtherDevice(index);
        frame->SelectDevice(index);
    };
    return bound;
}

constexpr const char *kTcpIpFrameName = "CommonTCPIPFrame1";

DeviceWindowFrame BuildTcpIpFrame(QWidget *pane)
{
    // The frame is a child of the pane; the binding keeps raw pointers to it in Widget and in the
    // lambda.
    auto *frame = new TCommonTCPIPFrame(pane);
    DeviceWindowFrame bound;
    bound.Widget = frame;
    // The connection argument is ignored; each showing reloads the frame's settings.
    bound.ShowForNode = [frame](zvkTConnection *) { frame->LoadSettings(); };
    return bound;
}

constexpr const char *kNetPortFrameName = "NetPortFrame1";

DeviceWindowFrame BuildNetPortFrame(QWidget *pane)
{
    auto *frame = new TNetPortFrame(pane);
    DeviceWindowFrame bound;
    bound.Widget = frame;
    bound.ShowForNode = [frame](zvkTConnection *) { frame->Activate(); };
    // When the window asks reading to stop, only this frame's timer is stopped.
    bound.StopReading = [frame] { frame->StopTimer(); };
    return bound;
}

} // namespace

void RegisterNetworkFrames()
{
    // Network frames are tied to root nodes rather than devices, so they list no codes and no
    // page.
    RegisterDeviceWindowFrame({.InstanceName = kTcpIpFrameName,
                               .ShownFor = DeviceWindowNode::TcpIpRoot,
                               .DeviceCodes = {},
                               .PageTag = std::nullopt,
                               .Create = &BuildTcpIpFrame});
    RegisterDeviceWindowFrame({.InstanceName = kNetPortFrameName,
                               .ShownFor = DeviceWindowNode::NetPortsRoot,
                               .DeviceCodes = {},
                               .PageTag = std::nullopt,
                               .Create = &BuildNetPortFrame});
}

void UnregisterNetworkFrames()
{
    UnregisterDeviceWindowFrame(kTcpIpFrameName);
    UnregisterDeviceWindowFrame(kNetPortFrameName);
}

void RegisterCommon7702DeviceFrame()
{
    // The modules' registers are not the meter's: the common frame would
    // read and show values that mean something else on them.
    RegisterDeviceWindowFrame({.InstanceName = kCommonFrameName,
                               .ShownFor = DeviceWindowNode::Device,
                               .DeviceCodes = {},
                               .PageTag = kCommonFramePage,
                               .Create =
                                   [](QWidget *pane) {
                                       // Configuration pages are added to each newly built frame
                                       // before it is bound.
                                       auto *frame = new TCommon7702DeviceFrame(pane);
                                       AddConfigurationPages(*frame);
                                       return BindShownDeviceFrame(frame);
                                   },
                               .NotForCodes = ModelFrameDeviceCodes()});
}

void UnregisterCommon7702DeviceFrame()
{
    UnregisterDeviceWindowFrame(kCommonFrameName);
}

namespace {

// Each module frame opens on its model page.
template <class Frame>
void RegisterModelFrame(const char *instanceName, std::uint64_t code)
{
    // Model frames differ only in class, instance name and code; KX4136 is registered by hand
    // because it has no page tag.
    RegisterDeviceWindowFrame({.InstanceName = instanceName,
                               .ShownFor = DeviceWindowNode::Device,
                               .DeviceCodes = {code},
                               .PageTag = KXModelPageTag::Model,
                               .Create = [](QWidget *pane) { return BindShownDeviceFrame(new Frame(pane)); }});
}

constexpr const char *kKX4105FrameName = "kx4105Frame1";
constexpr const char *kKX4107FrameName = "KX4107Frame1";
constexpr const char *kKX4109FrameName = "KX4109Frame1";
constexpr const char *kKX4123FrameName = "KX4123Frame1";
constexpr const char *kKX4136FrameName = "kx4136Frame1";

} // namespace

void RegisterModelFrames()
{
    // Each code passed here also appears in ModelFrameDeviceCodes, which keeps the common frame
    // off that module.
    RegisterModelFrame<TKX4105Frame>(kKX4105FrameName, 4105);
    RegisterModelFrame<TKX4107Frame>(kKX4107FrameName, 4107);
    RegisterModelFrame<TKX4109Frame>(kKX4109FrameName, 4109);
    RegisterModelFrame<TKX4123Frame>(kKX4123FrameName, 4123);
    // The KX4136 frame re-shows its own active page when a device is chosen.
    RegisterDeviceWindowFrame({.InstanceName = kKX4136FrameName,
                               .ShownFor = DeviceWindowNode::Device,
                               .DeviceCodes = {4136},
                               .PageTag = std::nullopt,
                               .Create = [](QWidget *pane) { return BindShownDeviceFrame(new Tkx4136Frame(pane)); }});
}

void UnregisterModelFrames()
{
    // Names match the registrations one for one.
    UnregisterDeviceWindowFrame(kKX4105FrameName);
    UnregisterDeviceWindowFrame(kKX4107FrameName);
    UnregisterDeviceWindowFrame(kKX4109FrameName);
    UnregisterDeviceWindowFrame(kKX4123FrameName);
    UnregisterDeviceWindowFrame(kKX4136FrameName);
}

void AddLiveDataFrames(ApplicationParts &parts)
{
    // Each global entry is a label with a set-up function and the tear-down that undoes it.
    parts.Globals.push_back({"data window directors", &BuildDataWindowDirectors, &FreeDataWindowDirectors});
    parts.Globals.push_back({"common RV7702 frame", &RegisterCommon7702DeviceFrame, &UnregisterCommon7702DeviceFrame});
    parts.Globals.push_back({"KX41xx model frames", &RegisterModelFrames, &UnregisterModelFrames});
    AddConfigurationForms(parts);
    parts.Globals.push_back({"network frames", &RegisterNetworkFrames, &UnregisterNetworkFrames});
    AddBroadcastDialogs(parts);
    // The earlier ConfigureMainWindow is moved into the new lambda and called first, so the
    // configuration added by other parts is kept and these factories are set after it.
    auto previous = std::move(parts.ConfigureMainWindow);
    parts.ConfigureMainWindow = [previous = std::move(previous)](TMDIFrame &mainWindow) {
        if (previous)
            previous(mainWindow);
        // Each call of a factory builds a new form.
        mainWindow.SetChildFactory(MdiChildTag::DataWindow, [] { return new TDeviceDataForm; });
        mainWindow.SetChildFactory(MdiChildTag::ProfileChartWindow, [] { return new TProfileChartForm; });
    };
}

ApplicationParts ProgramParts()
{
    // Built on the defaults: the port-sharing server, then the device window parts, then the live
    // data frames are added in that order.
    ApplicationParts parts = DefaultApplicationParts();
    parts.PipeServer = &ProgramPortSharingServer();
    AddDeviceWindowParts(parts);
    AddLiveDataFrames(parts);
    return parts;
}
