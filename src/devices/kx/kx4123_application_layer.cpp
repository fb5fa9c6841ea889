// The KX4123 module's measured value, ADC mode, calibration, filter and
// thermocouple table.

#include "devices/kx/kx4123_application_layer.h"

#include "devices/modbus/modbus_register_map.h"
#include "devices/core/port_lock.h"

#include <array>

namespace {

// Writes and reads of the mode and filter wait longer for the port than
// other commands: the frame's own reader may be in the middle of a read.
constexpr std::uint32_t kLockAttempts = 150;
// The table block goes in chunks the module takes.
constexpr std::uint16_t kTableReadChunk = 23;
// With 260 table registers, reads of 23 take twelve exchanges (eleven full, one of 7) and writes
// of 25 take eleven (ten full, one of 10).
constexpr std::uint16_t kTableWriteChunk = 25;
constexpr std::uint16_t kModeCalibration = 6;
constexpr std::uint16_t kCalibrationCommand = 15;
constexpr std::uint16_t kModelDataRegisters = 4;

// Mode index i maps to kAdcCodes[i], so codes 1 to 8 are indices 0 to 7, 16 is index 8 and 33 is
// index 9; the array length must stay equal to KX4123_ADC_MODE_COUNT.
constexpr std::array<std::uint16_t, KX4123_ADC_MODE_COUNT> kAdcCodes = {1, 2, 3, 4, 5, 6, 7, 8, 16, 33};
// These two indices are the ones that RawToValue and GetMeasuredUnitText treat apart from the
// first eight.
constexpr int kCurrentMode = 8;
constexpr int kThermocoupleMode = 9;

} // namespace

double zvkTModbusApplicationLayerDevice4123::RawToValue(std::int32_t raw) const
{
    // An unknown code leaves -1 here, so the value reads 0.0 instead of being scaled. Example: raw
    // 1234567 in mode 3 gives 1.234567, and raw 253 in mode 9 gives 25.3.
    if (adcModeIndex_ < 0 || adcModeIndex_ >= KX4123_ADC_MODE_COUNT)
        return 0.0;
    // Volts and amperes in millionths, degrees in tenths.
    return adcModeIndex_ == kThermocoupleMode ? raw * 0.1 : raw * 0.000001;
}

int zvkTModbusApplicationLayerDevice4123::ADCCodeToModeIndex(std::uint16_t code) const
{
    // The search is linear, and the codes are distinct, so at most one index matches.
    for (std::size_t i = 0; i < kAdcCodes.size(); ++i)
        if (kAdcCodes[i] == code)
            return static_cast<int>(i);
    return -1;
}

std::optional<std::uint16_t> zvkTModbusApplicationLayerDevice4123::ModeIndexToADCCode(int index)
{
    if (index < 0 || index >= KX4123_ADC_MODE_COUNT)
        return std::nullopt;
    return kAdcCodes[static_cast<std::size_t>(index)];
}

bool zvkTModbusApplicationLayerDevice4123::TableToBlock(KX4123TableBlock &block, const zvkTKX4123TemperatureTable &table,
                                                        std::string &message)
{
    return KX4123TableToBlock(table, block, message);
}

void zvkTModbusApplicationLayerDevice4123::BlockToTable(const KX4123TableBlock &block, zvkTKX4123TemperatureTable &table)
{
    KX4123BlockToTable(block, table);
}

bool zvkTModbusApplicationLayerDevice4123::ReadTableBlock(KX4123TableBlock &block)
{
    // Register k carries block word k, low byte first, as the block lies.
    return ReadInputRegisters(REG_KX4123_TABLE_BLOCK, REG_KX4123_TABLE_BLOCK_COUNT, block, true,
                              kTableReadChunk);
}

bool zvkTModbusApplicationLayerDevice4123::WriteTableBlock(const KX4123TableBlock &block)
{
    return WriteMultipleRegisters(REG_KX4123_TABLE_BLOCK, REG_KX4123_TABLE_BLOCK_COUNT, block.data(), true,
                                  kTableWriteChunk);
}

bool zvkTModbusApplicationLayerDevice4123::ReadModelData()
{
    std::array<std::uint8_t, 2 * kModelDataRegisters> bytes{};
    // The four registers hold the ADC code, the value's low half, the value's high half and the
    // state word.
    if (!ReadInputRegisters(REG_KX4123_MEASUREMENT, kModelDataRegisters, bytes, true, kReadChunk))
        return false;
    // Rebuilds register i from its two bytes, low byte first.
    const auto word = [&](std::size_t i) { return static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    // The mode is stored before RawToValue runs, so the value is scaled by the mode reported in
    // this same read.
    adcModeIndex_ = ADCCodeToModeIndex(word(0));
    // Low 16 bits first.
    const std::uint32_t low = word(1);
    const std::uint32_t high = word(2);
    // Example: low 0xFFFF and high 0xFFFF give 0xFFFFFFFF, which is -1 as signed, so a voltage
    // mode shows -0.000001.
    const auto raw = static_cast<std::int32_t>(low | high << 16);
    measuredValue_ = RawToValue(raw);
    stateWord_ = word(3);
    return true;
}

bool zvkTModbusApplicationLayerDevice4123::ReadADCMode(int &index)
{
    std::int16_t code = 0;
    if (!ReadInputRegister(REG_KX4123_MEASUREMENT, code))
        return false;
    // An unknown code still returns true, with index -1.
    index = ADCCodeToModeIndex(static_cast<std::uint16_t>(code));
    return true;
}

bool zvkTModbusApplicationLayerDevice4123::WriteADCMode(int index)
{
    // An index outside 0 to 9 is refused before the lock is taken, so nothing goes to the device.
    const std::optional<std::uint16_t> code = ModeIndexToADCCode(index);
    if (!code)
        return false;
    // The lock spans the write and the read-back, so no other exchange through it can come between
    // them.
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked() || !WriteSingleRegister(REG_KX4123_ADC_MODE, *code))
        return false;
    // The mode is read back where the measurement reports it.
    std::int16_t readBack = 0;
    // The raw codes are compared, so a device that keeps a different code yields false even though
    // the write itself succeeded.
    return ReadInputRegister(REG_KX4123_MEASUREMENT, readBack) && static_cast<std::uint16_t>(readBack) == *code;
}

bool zvkTModbusApplicationLayerDevice4123::GetMeasuredUnitText(int index, std::string &text) const
{
    // Indices 0 to 7 get the first text, 8 the second and 9 the third; -1 or any other index
    // clears the text and still returns true.
    if (index >= 0 && index < kCurrentMode)
        text = "Напряжение,В";
    else if (index == kCurrentMode)
        text = "Ток,А";
    else if (index == kThermocoupleMode)
        text = "Температура,С";
    else
        text.clear();
    return true;
}

bool zvkTModbusApplicationLayerDevice4123::StartCalibration(int type, DevicePassword password)
{
    // Type 2, for example, writes kCalibrationCommand to the register two after
    // REG_KX4123_CALIBRATION_START.
    if (type < 0 || type >= KX4123_CALIBRATION_TYPES)
        return false;
    return ProtectedWrite(kModeCalibration, password, &zvkTModbusApplicationLayer::SendSettingsPassword,
                          static_cast<std::uint16_t>(REG_KX4123_CALIBRATION_START + type), kCalibrationCommand);
}

KX4123TableWriteResult zvkTModbusApplicationLayerDevice4123::WriteTemperatureTable(
    const zvkTKX4123TemperatureTable &table, std::string &message)
{
    KX4123TableBlock written{};
    // Coding comes before any exchange, so a refused table sends nothing and leaves CheckTable's
    // message for the caller.
    if (!TableToBlock(written, table, message))
        return KX4123TableWriteResult::Refused;
    if (!WriteTableBlock(written))
        return KX4123TableWriteResult::WriteFailed;
    KX4123TableBlock readBack{};
    if (!ReadTableBlock(readBack))
        return KX4123TableWriteResult::ReadBackFailed;
    // The whole 520-byte image is compared, including the name padding, the start and the step.
    return readBack == written ? KX4123TableWriteResult::Written : KX4123TableWriteResult::ReadBackDiffers;
}

bool zvkTModbusApplicationLayerDevice4123::ReadTemperatureTable(zvkTKX4123TemperatureTable &table)
{
    KX4123TableBlock block{};
    if (!ReadTableBlock(block))
        return false;
    BlockToTable(block, table);
    return true;
}

bool zvkTModbusApplicationLayerDevice4123::SaveTemperatureTable(const zvkTKX4123TemperatureTable &table,
                                                                const std::string &fileName, std::string &message)
{
    return SaveKX4123TableFile(table, fileName, message);
}

bool zvkTModbusApplicationLayerDevice4123::LoadTemperatureTable(zvkTKX4123TemperatureTable &table,
                                                                const std::string &fileName, std::string &message)
{
    return LoadKX4123TableFile(table, fileName, message);
}

KX4123FilterWriteResult zvkTModbusApplicationLayerDevice4123::WriteFilterRegister(std::uint8_t value)
{
    PortLock lock(*this, kLockAttempts);
    std::uint8_t readBack = 0;
    // The write and the read-back both run under this one lock, so the comparison sees the value
    // this call wrote.
    if (!lock.Locked() || !WriteSingleRegister(REG_KX4123_FILTER_WRITE, value) || !ReadFilterRegister(readBack))
        return KX4123FilterWriteResult::ExchangeFailed;
    return readBack == value ? KX4123FilterWriteResult::Written : KX4123FilterWriteResult::ReadBackDiffers;
}

bool zvkTModbusApplicationLayerDevice4123::ReadFilterRegister(std::uint8_t &value)
{
    std::int16_t raw = 0;
    if (!ReadInputRegister(REG_KX4123_FILTER_READ, raw))
        return false;
    // Only the low byte counts: raw 0x1205 gives 5, so the read-back matches an 8-bit write
    // whatever the high byte holds.
    value = static_cast<std::uint8_t>(raw & 0xFF);
    return true;
}
