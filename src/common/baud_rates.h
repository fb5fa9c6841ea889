#pragma once

#include <cstdint>
#include <string_view>

// Line speeds the serial side supports, indexes 0 to 7, ended by 0. Speed lists in
// the user interface are filled in this order, so index 3 is 9600.
inline constexpr std::int32_t BaudRateTable[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 0};
inline constexpr int BaudRateCount = 8;

// Index of the speed in BaudRateTable; -1 when it is not there.
int BaudRateIndex(std::int32_t speed);
// Speed at the index; -1 when the index is not 0 to 7.
std::int32_t BaudRateAt(int index);
// True for the eight speeds of the table.
bool IsValidBaudRate(std::int32_t speed);
// The speed the device search tries first (9600).
std::int32_t FirstSearchBaudRate();
// The next speed of the search: 9600, 115200, 19200, 38400, 57600, 4800, 2400,
// 1200, then 9600 again; 9600 after any other value.
std::int32_t NextSearchBaudRate(std::int32_t speed);
// True for 9600 (the search has come round).
bool IsFirstSearchBaudRate(std::int32_t speed);
// Time of one 11-bit character in ms; 10 for speed 0.
double CharTimeMs(std::int32_t speed);
// The number after the first "COM" of a port name ("COM12", "/dev/..COM12"); 0 when
// there is no "COM"; throws std::invalid_argument when what follows is no integer.
std::int32_t PortNumberFromName(std::string_view name);
