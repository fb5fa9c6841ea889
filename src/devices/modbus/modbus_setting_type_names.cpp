// The setpoint type names of the models with a settings block, and
// the identification registers the KX41xx modules are identified by.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/modbus/modbus_register_map.h"

#include <array>

namespace {

// Device codes 6, 18 and 33 over Modbus, 5 and 18 over IEC 60870-5-101. "Mин" starts with a Latin M; two of the texts
// have a doubled blank.
constexpr std::array<const char *, 23> kRv7702Names = {
    "Нет Уставки",
    "Max ток",
    "Min ток",
    "Max Напряжение",
    "Min Напряжение",
    "Max Активная мощность",
    "Min Активная мощность",
    "Max Реактивная мощность",
    "Min Реактивная мощность",
    "Max Частота",
    "Mин Частота",
    "Max ток нулевой посл.",
    "Min ток  нулевой посл.",
    "Max Напряжение нулевой посл.",
    "Min Напряжение  нулевой посл.",
    "ТС1",
    "ТС2",
    "ТС3",
    "ТС4",
    "ТС5",
    "ТС6",
    "ТС7",
    "ТС8",
};

// Device code 4 with firmware 30 and later.
constexpr std::array<const char *, 11> kRv7702A30Names = {
    "Ток максимальный", "Напряжение максимальное", "Напряжение минимальное", "Мощность активная",
    "Мощность реактивная", "Вход ТС1", "Вход ТС2", "Вход ТС3", "Вход ТС4", "Вход ТС5", "Вход ТС6",
};

constexpr std::size_t kMaxFrequencyIndex = 9;
constexpr std::size_t kMinFrequencyIndex = 10;

template <std::size_t N>
void NameFrom(const std::array<const char *, N> &names, std::int32_t index, std::string &name)
{
    if (index >= 0 && static_cast<std::size_t>(index) < N)
        name = names[static_cast<std::size_t>(index)];
}


std::uint32_t DoubleWord(const std::uint8_t *at)
{
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace

void zvkTModbusApplicationLayer::GetSettingTypeName(std::int32_t index, std::string &name) const
{
    name.clear();
    switch (GetKind()) {
    case ApplicationLayerKind::Modbus6:
    case ApplicationLayerKind::Modbus18:
    case ApplicationLayerKind::Modbus0x21:
    // Over IEC 60870-5-101 both meters with setpoints keep this order, the
    // RV7702-AM included.
    case ApplicationLayerKind::Iec101_5:
    case ApplicationLayerKind::Iec101_18: NameFrom(kRv7702Names, index, name); break;
    case ApplicationLayerKind::Modbus5:
        // The RV7702-AM lists the two frequency setpoints the other way round.
        if (index == static_cast<std::int32_t>(kMaxFrequencyIndex))
            index = static_cast<std::int32_t>(kMinFrequencyIndex);
        else if (index == static_cast<std::int32_t>(kMinFrequencyIndex))
            index = static_cast<std::int32_t>(kMaxFrequencyIndex);
        NameFrom(kRv7702Names, index, name);
        break;
    case ApplicationLayerKind::Modbus4_30: NameFrom(kRv7702A30Names, index, name); break;
    default: break;
    }
}

bool zvkTModbusApplicationLayer::ReadIdentificationRegisters()
{
    std::array<std::uint8_t, 2 * REG_IDENTIFICATION_COUNT> block{};
    if (!ReadInputRegisters(REG_IDENTIFICATION, REG_IDENTIFICATION_COUNT, block, true, kReadChunk))
        return false;
    hardwareVersion_ = block[2] | block[3] << 8;
    serialNumber_ = DoubleWord(&block[6]);
    // The checksums are extras: a device without them still counts as read.
    std::array<std::uint8_t, 2 * REG_IDENTIFICATION_EXT_COUNT> sums{};
    checksumsRead_ = ReadInputRegisters(REG_IDENTIFICATION_EXT, REG_IDENTIFICATION_EXT_COUNT, sums, true, kReadChunk);
    programChecksum_ = checksumsRead_ ? DoubleWord(&sums[0]) : 0;
    metrologyChecksum_ = checksumsRead_ ? DoubleWord(&sums[4]) : 0;
    return true;
}
