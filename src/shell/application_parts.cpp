/*
 * Assembles the shell's part of the start-up: one global step that registers the port page as the
 * frame of port nodes, a main-window set-up that installs the manual-send child factory and the
 * about handler, and two dialog-form steps that build the about form and the global tools. Each
 * step pairs a build with a teardown that undoes exactly that build. The about handler reaches its
 * form through a file-level pointer, so it has an effect only between the about step's build and
 * its teardown.
 */
#include "shell/application.h"

#include <utility>

#include "shell/about_form.h"
#include "shell/com_port_option_frame.h"
#include "shell/device_window_frames.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/modbus_send_window.h"
#include "shell/report_tools.h"

namespace {

// Set by the "TAboutForm" step and nulled by its teardown; the about handler tests it, so a click
// before that step or after its teardown does nothing.
TAboutForm *g_aboutForm = nullptr;

constexpr const char *kComPortFrameName = "TComPortOptionFrame1";

// The page is created with the pane as its parent, and the two callbacks capture the same pointer:
// showing a node passes that node's connection to the page, and stopping halts it.
DeviceWindowFrame BuildComPortFrame(QWidget *pane)
{
    auto *frame = new TTComPortOptionFrame(pane);
    DeviceWindowFrame bound;
    bound.Widget = frame;
    bound.ShowForNode = [frame](zvkTConnection *connection) { frame->SetConnection(connection); };
    bound.StopReading = [frame] { frame->Halt(); };
    return bound;
}

} // namespace

// The shell's windows and global objects as the start-up builds them. Each
// window that the shell gains registers its factory here.
ApplicationParts DefaultApplicationParts()
{
    ApplicationParts parts;
    // One constant names the frame in both the registration and the removal, so the teardown
    // removes the same entry the build added.
    parts.Globals.push_back({"TTComPortOptionFrame",
                             [] {
                                 RegisterDeviceWindowFrame(
                                     {kComPortFrameName, DeviceWindowNode::PortNode, {}, std::nullopt, BuildComPortFrame});
                             },
                             [] { UnregisterDeviceWindowFrame(kComPortFrameName); }});
    // Runs on the main window before it is shown; the about handler is only stored here, so the
    // form it calls may be built later by the form steps.
    parts.ConfigureMainWindow = [](TMDIFrame &window) {
        window.SetChildFactory(MdiChildTag::ManualSendWindow, [] { return new TModbusSend(); });
        window.SetAboutHandler([] {
            if (g_aboutForm != nullptr)
                g_aboutForm->ShowAbout();
        });
    };
    parts.Forms.push_back({"TAboutForm", [] { g_aboutForm = new TAboutForm(); },
                           [] {
                               // Nulled after the delete so that the about handler, which still
                               // lives in the main window, sees no form instead of a freed one.
                               delete g_aboutForm;
                               g_aboutForm = nullptr;
                           }});
    parts.Forms.push_back({"TTools", [] { SetGlobalTools(new TTools()); },
                           [] {
                               // The global pointer is read, deleted and then reset, so nothing
                               // keeps pointing at the freed tools.
                               delete GlobalTools();
                               SetGlobalTools(nullptr);
                           }});
    return parts;
}
