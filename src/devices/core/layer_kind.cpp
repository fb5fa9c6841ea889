/*
 * Turns an ApplicationLayerKind into the name of the class it stands for, through one switch with
 * a case per enumerator. The returned views point at string literals, so they stay valid for the
 * whole run and callers may keep them.
 */
#include "devices/core/layer_kind.h"

std::string_view ApplicationLayerClassName(ApplicationLayerKind kind)
{
    // The switch has no default case, so a compiler that warns on unhandled enumerators flags a
    // kind added to the enum but not named here.
    switch (kind) {
    case ApplicationLayerKind::Base: return "zvkTApplicationLayer";
    case ApplicationLayerKind::Modbus: return "zvkTModbusApplicationLayer";
    case ApplicationLayerKind::Modbus0x21: return "zvkTModbusApplicationLayerDevice0x21";
    case ApplicationLayerKind::Modbus5: return "zvkTModbusApplicationLayerDevice5";
    case ApplicationLayerKind::Modbus6: return "zvkTModbusApplicationLayerDevice6";
    case ApplicationLayerKind::Modbus0x17: return "zvkTModbusApplicationLayerDevice0x17";
    case ApplicationLayerKind::Modbus18: return "zvkTModbusApplicationLayerDevice18";
    case ApplicationLayerKind::Modbus4_30: return "zvkTModbusApplicationLayerDevice4_30";
    case ApplicationLayerKind::Modbus4136: return "zvkTModbusApplicationLayerDevice4136";
    case ApplicationLayerKind::Modbus4107: return "zvkTModbusApplicationLayerDevice4107";
    case ApplicationLayerKind::Modbus4109: return "zvkTModbusApplicationLayerDevice4109";
    case ApplicationLayerKind::Modbus4105: return "zvkTModbusApplicationLayerDevice4105";
    case ApplicationLayerKind::Modbus4123: return "zvkTModbusApplicationLayerDevice4123";
    case ApplicationLayerKind::Iec101: return "zvkTProtocol101ApplicationLayer";
    case ApplicationLayerKind::Iec101_5: return "zvkTProtocol101ApplicationLayer5";
    case ApplicationLayerKind::Iec101_18: return "zvkTProtocol101ApplicationLayer18";
    case ApplicationLayerKind::Iec101_0x21: return "zvkTProtocol101ApplicationLayer0x21";
    }
    // Reached only by a value outside the listed enumerators, for instance an integer cast to the
    // enum type.
    return "";
}
