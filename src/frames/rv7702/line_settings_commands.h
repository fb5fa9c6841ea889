#pragma once

// What the options pages of the device frames share about the device's line
// settings: the lists the user picks a speed and a parity from, the code of
// the protocol picked, and the busy main window around a line command.

#include <cstdint>
#include <functional>
#include <optional>

class NumberEdit;
class QComboBox;

// The main window disabled and its status busy while the object lives,
// given back on every way out (a command may throw).
class MainWindowBusy
{
public:
    MainWindowBusy();
    ~MainWindowBusy();
    MainWindowBusy(const MainWindowBusy &) = delete;
    MainWindowBusy &operator=(const MainWindowBusy &) = delete;
};

// The command's result, run with the main window busy.
int RunWithMainWindowBusy(const std::function<int()> &command);

// The speeds the line knows, in the order of the baud-rate table.
void FillSpeedList(QComboBox &list);
// The four parity modes, the first chosen.
void FillParityList(QComboBox &list);

// The address typed in the edit. None, and nothing to send, when the text
// is no address: the user learns which addresses the device takes and the
// edit gets the focus.
std::optional<std::int64_t> AddressOrTell(NumberEdit &edit);

// The item of a protocol list as the protocol code of the data director's
// command: item 0 is "FT.3" (code 1), item n after it code n - 1.
std::int32_t ProtocolIndexToCode(int index);
