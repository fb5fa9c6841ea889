/*
 * Picks the RV7702-AM description that matches a firmware version and lists every static model
 * description in one array.
 */
#include "devices/descriptions/model_descriptions.h"

const TStaticDescription &ModbusDevice5DescriptionForFirmware(uint32_t version)
{
    // Checked from the newest range down, so each test only sees versions below the earlier ones:
    // 31 takes the firmware-30 layout, 25 the 20-to-27 one, and 19 or 0 the oldest.
    if (version >= 30)
        return ModbusDevice5Firmware30Description();
    if (version == 29)
        return ModbusDevice5Firmware29Description();
    if (version == 28)
        return ModbusDevice5Firmware28Description();
    if (version >= 20)
        return ModbusDevice5Firmware20To27Description();
    return ModbusDevice5FirmwareBefore20Description();
}

std::span<const TStaticDescription *const> AllModelDescriptions()
{
    // Filled on the first call only, in the order of the header's declarations.
    static const TStaticDescription *const all[] = {
        &ModbusDevice5Firmware30Description(),
        &ModbusDevice5Firmware29Description(),
        &ModbusDevice5Firmware28Description(),
        &ModbusDevice5Firmware20To27Description(),
        &ModbusDevice5FirmwareBefore20Description(),
        &ModbusDevice6Description(),
        &ModbusDevice4_30Description(),
        &ModbusDevice18Description(),
        &ModbusDevice0x17Description(),
        &ModbusDevice0x21Description(),
        &ModbusDevice4105Description(),
        &ModbusDevice4107Description(),
        &ModbusDevice4109Description(),
        &ModbusDevice4123Description(),
        &ModbusDevice4136Description(),
        &Protocol101Device5Description(),
        &Protocol101Device0x21Description(),
    };
    return all;
}
