#pragma once

// The classes of the application-layer family as values, so that code that
// must tell them apart switches on a kind instead of comparing class names,
// and the class names that other parts of the program show or log.

#include <cstdint>
#include <string_view>

// The protocol kinds a device may speak.
inline constexpr std::uint32_t PROTOCOL_KIND_FT3 = 1;
inline constexpr std::uint32_t PROTOCOL_KIND_MODBUS = 2;
inline constexpr std::uint32_t PROTOCOL_KIND_IEC101 = 3;

enum class ApplicationLayerKind
{
    Base,          // zvkTApplicationLayer, never built by itself
    Modbus,        // zvkTModbusApplicationLayer
    Modbus0x21,    // TP90, code 33
    Modbus5,       // RV7702-AM
    Modbus6,       // RV7702-A, code 6
    Modbus0x17,    // RV7702-B, code 23
    Modbus18,      // RV7702-C
    Modbus4_30,    // RV7702-A, code 4, firmware 30 and later
    Modbus4136,    // KX4136, firmware 2 and later
    Modbus4107,    // KX4107
    Modbus4109,    // KX4109
    Modbus4105,    // KX4105
    Modbus4123,    // KX4123
    Iec101,        // zvkTProtocol101ApplicationLayer, every other code over IEC 60870-5-101
    Iec101_5,      // RV7702-AM over IEC 60870-5-101
    Iec101_18,     // RV7702-C over IEC 60870-5-101
    Iec101_0x21,   // TP90 over IEC 60870-5-101
};

// The class name of a kind, e.g. "zvkTModbusApplicationLayerDevice4_30".
std::string_view ApplicationLayerClassName(ApplicationLayerKind kind);
