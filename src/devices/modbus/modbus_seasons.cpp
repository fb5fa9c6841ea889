// The daylight-saving record of a Modbus device: six bytes, one per rule
// value, written as three registers at one address and read at another.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/modbus/modbus_register_map.h"

#include <array>

namespace {


} // namespace

bool zvkTModbusApplicationLayer::DisableSeasons()
{
    return WriteSeasons(zvkTTimeSeason{});
}

bool zvkTModbusApplicationLayer::WriteSeasons(const zvkTTimeSeason &season)
{
    // Byte pairs (first = low byte) make the three registers.
    const std::array<std::uint8_t, 6> record = {
        static_cast<std::uint8_t>(season.SummerMonth), static_cast<std::uint8_t>(season.SummerWeek),
        static_cast<std::uint8_t>(season.SummerHour),  static_cast<std::uint8_t>(season.WinterMonth),
        static_cast<std::uint8_t>(season.WinterWeek),  static_cast<std::uint8_t>(season.WinterHour),
    };
    return WriteMultipleRegisters(GetRegSeasonsWrite(), REG_SEASONS_COUNT, record.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayer::ReadSeasons(zvkTTimeSeason &season)
{
    std::array<std::uint8_t, 6> record{};
    if (!ReadInputRegisters(GetRegSeasonsRead(), REG_SEASONS_COUNT, record, true, kReadChunk))
        return false;
    season.SetRules(record[0], record[1], record[2], record[3], record[4], record[5]);
    return true;
}
