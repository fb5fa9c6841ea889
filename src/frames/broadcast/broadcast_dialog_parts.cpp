/*
 * Registers the two broadcast dialogs as program parts: one global entry that installs and removes
 * device-window commands, and two form entries that create and destroy the global dialog objects.
 * Installing and removing both read the current command set, change only their three entries and
 * store it back, so entries set by other parts survive either step. Each command looks up its
 * global form when it runs and does nothing while that pointer is null.
 */
#include "frames/broadcast/broadcast_dialog_parts.h"

#include "frames/broadcast/set_circular_address_form.h"
#include "frames/broadcast/synk_time_form.h"
#include "shell/application.h"
#include "shell/device_window_commands.h"

#include <utility>

namespace {

void InstallCommands()
{
    // Keeps the commands that other parts installed.
    DeviceWindowCommands commands = CurrentDeviceWindowCommands();
    // Binds the chosen port to the dialog before showing it, so a send goes to that port.
    commands.SyncTime = [](zvkTConnection *port) {
        if (TSynkTimeForm *form = GlobalSynkTimeForm()) {
            form->SetConnection(port);
            form->Execute();
        }
    };
    commands.SetCircularAddress = [](zvkTConnection *port) {
        if (TfmSetCircularAddress *form = GlobalSetCircularAddressForm()) {
            form->SetConnection(port);
            form->Execute();
        }
    };
    // The dialogs are modeless and keep their port until "Ok": a rescan
    // takes it from them before the port is deleted.
    commands.ForgetPorts = [] {
        if (TSynkTimeForm *form = GlobalSynkTimeForm())
            form->ForgetConnection();
        if (TfmSetCircularAddress *form = GlobalSetCircularAddressForm())
            form->ForgetConnection();
    };
    // Nothing changes until the whole set is stored back.
    SetDeviceWindowCommands(std::move(commands));
}

void RemoveCommands()
{
    DeviceWindowCommands commands = CurrentDeviceWindowCommands();
    // Clearing only these three entries leaves every command installed by other parts in place.
    commands.SyncTime = nullptr;
    commands.SetCircularAddress = nullptr;
    commands.ForgetPorts = nullptr;
    SetDeviceWindowCommands(std::move(commands));
}

} // namespace

void AddBroadcastDialogs(ApplicationParts &parts)
{
    parts.Globals.push_back({"broadcast commands", &InstallCommands, &RemoveCommands});
    parts.Forms.push_back({"TSynkTimeForm", [] { SetGlobalSynkTimeForm(new TSynkTimeForm()); },
                           [] {
                               delete GlobalSynkTimeForm();
                               // Nulling after the delete makes the commands' null checks skip the
                               // freed dialog.
                               SetGlobalSynkTimeForm(nullptr);
                           }});
    parts.Forms.push_back({"TfmSetCircularAddress",
                           [] { SetGlobalSetCircularAddressForm(new TfmSetCircularAddress()); },
                           [] {
                               delete GlobalSetCircularAddressForm();
                               SetGlobalSetCircularAddressForm(nullptr);
                           }});
}
