#pragma once

// The static descriptions of the device models: for each model (and, for the
// RV7702-AM, each firmware range) the flat list of (type id, sub id) pairs that lays
// out its register blocks, status bits and journal records. Marker pairs open a
// struct, the pair after a marker is the struct number, the elements follow in
// layout order; fillers (types 3000 to 3009) only take up space.

#include "description/description_pair.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct TStaticDescription
{
    const char *Name; // model and firmware range, for logs and test output
    const TDescriptionPair *Pairs;
    size_t Count;

    // What zvkTDescriptionTable::AppendDescription takes.
    std::span<const TDescriptionPair> AsSpan() const { return {Pairs, Count}; }
};

// zvkTModbusApplicationLayerDevice5, by firmware version.
const TStaticDescription &ModbusDevice5Firmware30Description();
const TStaticDescription &ModbusDevice5Firmware29Description();
const TStaticDescription &ModbusDevice5Firmware28Description();
const TStaticDescription &ModbusDevice5Firmware20To27Description();
const TStaticDescription &ModbusDevice5FirmwareBefore20Description();
// The description that a code-5 device with this firmware version loads.
const TStaticDescription &ModbusDevice5DescriptionForFirmware(uint32_t version);

const TStaticDescription &ModbusDevice6Description();    // RV7702-A, code 6
const TStaticDescription &ModbusDevice4_30Description(); // RV7702-A, code 4, firmware 30 and later
const TStaticDescription &ModbusDevice18Description();   // RV7702-C
const TStaticDescription &ModbusDevice0x17Description(); // RV7702-B
const TStaticDescription &ModbusDevice0x21Description(); // TP90
const TStaticDescription &ModbusDevice4105Description();
const TStaticDescription &ModbusDevice4107Description();
const TStaticDescription &ModbusDevice4109Description();
const TStaticDescription &ModbusDevice4123Description();
const TStaticDescription &ModbusDevice4136Description();
const TStaticDescription &Protocol101Device5Description();    // RV7702-AM over IEC 60870-5-101
const TStaticDescription &Protocol101Device0x21Description(); // TP90 over IEC 60870-5-101

// All seventeen, in the order above.
std::span<const TStaticDescription *const> AllModelDescriptions();
