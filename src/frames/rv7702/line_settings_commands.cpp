/*
 * Implements the line-setting helpers that the options pages share. MainWindowBusy disables the
 * main window and marks its status busy when it is built, and undoes both when it is destroyed;
 * each step is followed by a short event pump so the change is painted. The speed and parity lists
 * are filled from their tables, and AddressOrTell turns an unusable address into a message.
 */
#include "frames/rv7702/line_settings_commands.h"

#include "common/baud_rates.h"
#include "common/parity_modes.h"
#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "shell/number_edit.h"

#include <QComboBox>

#include <string>

namespace {

// The pause after the main window was disabled or enabled, so it repaints.
constexpr unsigned kRepaintMs = 10;

} // namespace

MainWindowBusy::MainWindowBusy()
{
    ShowMainReadyStatus(false);
    DisableMainWindow(true);
    ProcessEventsFor(kRepaintMs);
}

MainWindowBusy::~MainWindowBusy()
{
    DisableMainWindow(false);
    ShowMainReadyStatus(true);
    ProcessEventsFor(kRepaintMs);
}

int RunWithMainWindowBusy(const std::function<int()> &command)
{
    // The destructor runs after command() returns or throws, so the window is enabled again either
    // way.
    const MainWindowBusy busy;
    return command();
}

void FillSpeedList(QComboBox &list)
{
    list.clear();
    // BaudRateAt returns -1 past the table's last entry, which ends the loop. Each item's position
    // therefore equals its table index.
    for (int i = 0; BaudRateAt(i) != -1; ++i)
        list.addItem(QString::number(BaudRateAt(i)));
}

void FillParityList(QComboBox &list)
{
    list.clear();
    // Item n holds mode n, so the list's current index can be used as the parity mode in both
    // directions.
    for (int mode = 0; mode < 4; ++mode) {
        std::string text;
        ParityModeText(mode, text);
        list.addItem(QString::fromStdString(text));
    }
    list.setCurrentIndex(0);
}

std::int32_t ProtocolIndexToCode(int index)
{
    return index <= 0 ? PROTOCOL_CODE_FT3 : index - 1;
}

std::optional<std::int64_t> AddressOrTell(NumberEdit &edit)
{
    const std::optional<std::int64_t> address = edit.Value();
    if (!address) {
        ShowMessageBox(edit.RangeText(), kCaptionError);
        edit.setFocus();
    }
    return address;
}
