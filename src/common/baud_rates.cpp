/*
 * Maps line speeds to and from their places in BaudRateTable, steps the device search through its
 * order of speeds, gives the time of one character at a speed and reads the port number out of a
 * port name. The index lookups stop at BaudRateCount, so the table's closing 0 is never found or
 * returned.
 */
#include "common/baud_rates.h"

#include <charconv>
#include <stdexcept>
#include <string>

int BaudRateIndex(std::int32_t speed)
{
    for (int i = 0; i < BaudRateCount; ++i)
        if (BaudRateTable[i] == speed)
            return i;
    return -1;
}

std::int32_t BaudRateAt(int index)
{
    if (index < 0 || index >= BaudRateCount)
        return -1;
    return BaudRateTable[index];
}

bool IsValidBaudRate(std::int32_t speed)
{
    return BaudRateIndex(speed) >= 0;
}

std::int32_t FirstSearchBaudRate()
{
    return 9600;
}

std::int32_t NextSearchBaudRate(std::int32_t speed)
{
    // Most devices leave the factory at 9600 and are commonly reconfigured to
    // 115200, so those two come first; the slow speeds are the least likely.
    switch (speed) {
    case 9600: return 115200;
    case 115200: return 19200;
    case 19200: return 38400;
    case 38400: return 57600;
    case 57600: return 4800;
    case 4800: return 2400;
    case 2400: return 1200;
    default: return 9600;
    }
}

bool IsFirstSearchBaudRate(std::int32_t speed)
{
    return speed == FirstSearchBaudRate();
}

double CharTimeMs(std::int32_t speed)
{
    if (speed == 0)
        return 10;
    // At 9600 this is 1000 / (9600 / 11), about 1.146 ms per character.
    return 1000.0 / (static_cast<double>(speed) / 11.0);
}

std::int32_t PortNumberFromName(std::string_view name)
{
    const auto at = name.find("COM");
    if (at == std::string_view::npos)
        return 0;
    std::string_view rest = name.substr(at + 3);
    const std::string_view digits = (!rest.empty() && rest.front() == '+') ? rest.substr(1) : rest;
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // One leading '+' is skipped, but a '-' behind it is refused: "COM+5" gives 5, "COM-5" gives
    // -5 and "COM+-5" throws.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        (digits.size() != rest.size() && digits.front() == '-'))
        throw std::invalid_argument("'" + std::string(rest) + "' is not a valid integer value");
    return number;
}
