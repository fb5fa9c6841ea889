#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/settings_file.h"

// The program's settings store and the getters of its common settings. Every read
// sees the settings file as it is now, every write is saved at once.

// The settings object of the whole program (the store's own section is the empty
// one). Alive for the whole run; follows env KESTRUNE_SETTINGS at each operation.
// The first of its writes in a run that cannot be saved tells the user so and
// why, in a message and in the log, unless the user was told already (by the
// reports below); later ones say nothing more.
platform::SettingsFile *GetMainRegistry();

// When the settings file exists but cannot be read, tells the user so in a
// message box and writes it to the program log: the program runs on the
// defaults and leaves the file alone. Says it once for each time the file
// becomes unreadable; true when it was said.
bool ReportUnreadableSettings();
// Where the user may not write the settings file, make a file in its folder
// or open its lock file, the file keeps its bytes and no change of a setting
// outlasts the run: says so, and why, in a message and in the log. False when
// there is nothing to tell (writes may go ahead, the file is unreadable, which
// ReportUnreadableSettings tells, or the user was told already in this run).
bool ReportUnwritableSettings();

// "MAX_FIND_COM_ADDRESS", default 255.
std::int32_t GetMaxFindComAddress();
// "MIN_FIND_COM_ADDRESS", default 1.
std::int32_t GetMinFindComAddress();
// "MAX_FIND_TCPIP_ADDRESS_STRING" into text, default "169.254.1.10".
void GetMaxFindTcpIpAddress(std::string &text);
// "MIN_FIND_TCPIP_ADDRESS_STRING" into text, default "169.254.1.0" (the search command's default).
void GetMinFindTcpIpAddress(std::string &text);
// "TCPIP_BREAK_FIND_ON_FIRST_DEVICE", default 0.
std::int32_t GetTcpIpBreakFindOnFirstDevice();
// "TCPIP_BREAK_FIND_ON_FIRST_DEVICE" != 0.
bool IsTcpIpBreakFindOnFirstDevice();
// "FIND_DEVICE_BY_LOOP_ADDRESS" != 0, default 1.
bool IsFindDeviceByLoopAddress();
// "BREAK_FIND_ON_FIRST_DEVICE" != 0, default 0.
bool IsBreakFindOnFirstDevice();
// "regGetPipeServerState" != 0, default 1.
bool GetPipeServerState();
// Writes "regGetPipeServerState" as 1 or 0.
void SetPipeServerState(bool on);
// "COM_READ_TIMEOT", default 140.
std::int32_t GetComReadTimeout();
// "CICLE_OPERATION_TIMEOUT", default 40 (ms between two passes of a cyclic read).
std::int32_t GetCycleOperationTimeout();

// "GlobalComState" followed by the decimal port number.
void GetGlobalComStateKey(std::int32_t portNumber, std::string &text);
// The same for a connection (any type with GetPortNumber()).
template <class Connection>
    requires requires(Connection *c) { c->GetPortNumber(); }
void GetGlobalComStateKey(Connection *connection, std::string &text)
{
    GetGlobalComStateKey(static_cast<std::int32_t>(connection->GetPortNumber()), text);
}
