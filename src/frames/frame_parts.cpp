#include "frames/frame_parts.h"

#include "frames/broadcast_dialog_parts.h"
#include "frames/common_7702_device_frame.h"
#include "frames/configuration_pages.h"
#include "frames/device_data_form.h"
#include "shell/application.h"
#include "shell/device_window_frames.h"
#include "shell/device_window_parts.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr const char *kCommonFrameName = "Common7702DeviceFrame1";
// The page the device window brings forward on the common frame.
constexpr int kCommonFramePage = Rv7702PageTag::Data;

// The modules with frames of their own.
const std::vector<std::uint64_t> &ModelFrameDeviceCodes()
{
    static const std::vector<std::uint64_t> codes = {4105, 4107, 4109, 4123, 4136};
    return codes;
}

} // namespace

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
                                       auto *frame = new TCommon7702DeviceFrame(pane);
                                       AddConfigurationPages(*frame);
                                       return BindDeviceFrame(frame);
                                   },
                               .NotForCodes = ModelFrameDeviceCodes()});
}

void UnregisterCommon7702DeviceFrame()
{
    UnregisterDeviceWindowFrame(kCommonFrameName);
}

void AddLiveDataFrames(ApplicationParts &parts)
{
    parts.Globals.push_back({"data window directors", &BuildDataWindowDirectors, &FreeDataWindowDirectors});
    parts.Globals.push_back({"common RV7702 frame", &RegisterCommon7702DeviceFrame, &UnregisterCommon7702DeviceFrame});
    AddConfigurationForms(parts);
    AddBroadcastDialogs(parts);
    auto previous = std::move(parts.ConfigureMainWindow);
    parts.ConfigureMainWindow = [previous = std::move(previous)](TMDIFrame &mainWindow) {
        if (previous)
            previous(mainWindow);
        mainWindow.SetChildFactory(MdiChildTag::DataWindow, [] { return new TDeviceDataForm; });
    };
}

ApplicationParts ProgramParts()
{
    ApplicationParts parts = DefaultApplicationParts();
    AddDeviceWindowParts(parts);
    AddLiveDataFrames(parts);
    return parts;
}
