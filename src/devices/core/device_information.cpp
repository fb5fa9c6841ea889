// What the identification block tells about a device beyond its code and
// firmware: the ratings its input and supply variants stand for, and the
// rows of the device-information list. Every model uses these bodies; the
// Modbus read of the block is here too, the IEC 60870-5-101 layers fill the
// same fields from their group-16 interrogation.

#include "devices/core/application_layer.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devices/modbus/modbus_register_map.h"

#include <array>
#include <cstdio>

namespace {

// Ratings of the measuring-input variants 1 to 7.
struct InputRating
{
    int Phases;
    int Voltage; // V
    int Current; // A
};

constexpr std::array<InputRating, 7> kInputRatings = {{
    {3, 60, 1},
    {2, 100, 1},
    {3, 60, 5},
    {2, 100, 5},
    {3, 220, 5},
    {1, 220, 20},
    {0, 0, 0},
}};

// Ratings of the supply variants 1 to 3.
struct SupplyRating
{
    int Voltage; // V
    int Type;
};

constexpr std::array<SupplyRating, 3> kSupplyRatings = {{{220, 1}, {100, 1}, {24, 2}}};

// Pulses per kWh of the energy outputs by input variant 1 to 7.
constexpr std::array<int, 7> kPulsesRv7702AmAndTp90 = {40000, 10000, 10000, 10000, 10000, 0, 0};
constexpr std::array<int, 7> kPulsesRv7702A30 = {40000, 40000, 8000, 8000, 3000, 400, 1000};

// Captions of the device-information rows. "Входной ток,A" ends in a Latin A.
constexpr std::array<const char *, 15> kDeviceInfoCaptions = {
    "Название устройства",
    "Серийный номер",
    "Напряжение питания,В",
    "Входное напряжение,В",
    "Входной ток,A",
    "Количество фаз",
    "Количество ТУ",
    "Количество ТС",
    "Количество уставок",
    "Импульсов на Кв*Ч",
    "Програмная версия",
    "Аппаратная версия",
    "Код устройства",
    "КС всей программы",
    "КС метрологической части",
};

template <class Row, std::size_t N>
const Row *VariantRow(const std::array<Row, N> &table, std::int32_t variant)
{
    if (variant < 1 || static_cast<std::size_t>(variant) > N)
        return nullptr;
    return &table[static_cast<std::size_t>(variant - 1)];
}

std::string Hex8(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

constexpr std::uint16_t kIdentificationReadChunk = 125;

} // namespace

std::string zvkTApplicationLayer::ChecksumText(std::uint64_t checksum) const
{
    // A checksum not read must not look like one read as zero.
    return checksumsRead_ ? Hex8(checksum) : "N/A";
}

void zvkTApplicationLayer::GetDeviceNameText(std::string &text) const
{
    GetModelName(text);
    text += '/';
    text += std::to_string(measuringVariant_);
    text += std::to_string(supplyVariant_);
}

int zvkTApplicationLayer::GetPulsesPerKWh() const
{
    const std::array<int, 7> *table = nullptr;
    if (deviceCode_ == 33 || deviceCode_ == 5)
        table = &kPulsesRv7702AmAndTp90;
    else if (deviceCode_ == 4 && firmwareVersion_ >= 30)
        table = &kPulsesRv7702A30;
    if (table == nullptr)
        return 0;
    const int *pulses = VariantRow(*table, measuringVariant_);
    return pulses ? *pulses : 0;
}

int zvkTApplicationLayer::GetPhaseCount() const
{
    const InputRating *rating = VariantRow(kInputRatings, measuringVariant_);
    return rating ? rating->Phases : 0;
}

int zvkTApplicationLayer::GetNominalInputVoltage() const
{
    const InputRating *rating = VariantRow(kInputRatings, measuringVariant_);
    return rating ? rating->Voltage : 0;
}

int zvkTApplicationLayer::GetNominalInputCurrent() const
{
    const InputRating *rating = VariantRow(kInputRatings, measuringVariant_);
    return rating ? rating->Current : 0;
}

int zvkTApplicationLayer::GetSupplyVoltage() const
{
    const SupplyRating *rating = VariantRow(kSupplyRatings, supplyVariant_);
    return rating ? rating->Voltage : 0;
}

int zvkTApplicationLayer::GetSupplyType() const
{
    const SupplyRating *rating = VariantRow(kSupplyRatings, supplyVariant_);
    return rating ? rating->Type : 0;
}

int zvkTApplicationLayer::GetDeviceInfoCount() const
{
    return static_cast<int>(kDeviceInfoCaptions.size());
}

bool zvkTApplicationLayer::GetDeviceInfoCaption(int row, std::string &text) const
{
    if (row < 0 || row >= GetDeviceInfoCount())
        return false;
    text = kDeviceInfoCaptions[static_cast<std::size_t>(row)];
    return true;
}

bool zvkTApplicationLayer::GetDeviceInfoValue(int row, std::string &text)
{
    switch (row) {
    case 0: GetDeviceNameText(text); return true;
    case 1: text = std::to_string(serialNumber_); return true;
    case 2: text = std::to_string(GetSupplyVoltage()); return true;
    case 3: text = std::to_string(GetNominalInputVoltage()); return true;
    case 4: text = std::to_string(GetNominalInputCurrent()); return true;
    case 5: text = std::to_string(GetPhaseCount()); return true;
    case 6: text = std::to_string(GetTUCount()); return true;
    case 7: text = std::to_string(GetTSCount()); return true;
    case 8: text = std::to_string(GetSettingCount()); return true;
    case 9: text = std::to_string(GetPulsesPerKWh()); return true;
    case 10: text = std::to_string(firmwareVersion_); return true;
    case 11: text = std::to_string(hardwareVersion_); return true;
    case 12: text = std::to_string(deviceCode_); return true;
    // A meter that lacks the checksum registers shows zero sums for them.
    case 13: text = Hex8(programChecksum_); return true;
    case 14: text = Hex8(metrologyChecksum_); return true;
    default: return false;
    }
}

bool zvkTModbusApplicationLayer::ReadIdentification()
{
    // Registers are kept as little-endian words: register k is bytes 2k
    // (low) and 2k + 1 (high).
    std::array<std::uint8_t, 2 * REG_IDENTIFICATION_COUNT> block{};
    if (!ReadInputRegisters(REG_IDENTIFICATION, REG_IDENTIFICATION_COUNT, block, true,
                            kIdentificationReadChunk))
        return false;
    auto dword = [](const std::uint8_t *at) {
        return std::uint64_t{at[0]} | std::uint64_t{at[1]} << 8 | std::uint64_t{at[2]} << 16 |
               std::uint64_t{at[3]} << 24;
    };
    hardwareVersion_ = block[4];
    supplyVariant_ = block[3] & 0x0F;
    measuringVariant_ = block[3] >> 4;
    serialNumber_ = dword(&block[6]);
    // The checksums are extras: a device without them still counts as read.
    std::array<std::uint8_t, 2 * REG_IDENTIFICATION_EXT_COUNT> sums{};
    checksumsRead_ = ReadInputRegisters(REG_IDENTIFICATION_EXT, REG_IDENTIFICATION_EXT_COUNT, sums, true,
                                        kIdentificationReadChunk);
    programChecksum_ = checksumsRead_ ? dword(&sums[0]) : 0;
    metrologyChecksum_ = checksumsRead_ ? dword(&sums[4]) : 0;
    return true;
}
