// The KX4107 and KX4109 input modules: the model-data read, the contact-bounce
// block, the journal's input mask, the TS counter clear and the identity.

#include "description/description_table.h"
#include "devices/kx/kx_device_info.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devices/modbus/modbus_register_map.h"

#include <algorithm>
#include <array>

namespace {

// Written to the clear-counters register.
constexpr std::uint16_t kClearCounters = 0xFFFF;
constexpr int kStoredByteOrder = 1;
// Eight bounce times, one byte each, then the reading method: five registers.
constexpr std::size_t kBounceTimeCount = 8;
constexpr std::uint16_t kBounceRegisters = 5;
constexpr std::uint32_t kLargestBounceTime = 0xFF;

// These three types appear in both ModelDataTypes lists, so the description table holds them after
// the request.
constexpr std::int32_t kInputStatesType = 103;
constexpr std::int32_t kInputChangesType = 90;
constexpr std::int32_t kDeviceTimeType = 92;
// Counter k (1 to 8) has type 81 + k.
constexpr std::int32_t kCounterTypeBase = 81;

// GetJournalFileNumber maps these kinds: input changes to file 2, the header to file 1, anything
// else to kNoFile.
constexpr std::uint64_t kInputChangeJournal = 120;
constexpr std::uint64_t kJournalHeader = 0xFFFE;
constexpr std::uint64_t kNoFile = 0xFFFFFFFF;

// KX4109 setpoint types.
constexpr std::array<const char *, 8> kKx4109SettingTypes = {
    "Нет Уставки", "ТС1", "ТС2", "ТС3", "ТС4", "ТС5", "ТС6", "По времени",
};

} // namespace

const std::vector<std::int32_t> &zvkTModbusApplicationLayerDevice4107::ModelDataTypes() const
{
    // Input states, counters 1 to 8 (types 82 to 89, per kCounterTypeBase), input changes and
    // device time.
    static const std::vector<std::int32_t> types = {103, 82, 83, 84, 85, 86, 87, 88, 89, 90, 92};
    return types;
}

const std::vector<std::int32_t> &zvkTModbusApplicationLayerDevice4109::ModelDataTypes() const
{
    // The same as the KX4107 list but with counters 1 to 6 only.
    static const std::vector<std::int32_t> types = {82, 83, 84, 85, 86, 87, 103, 90, 92};
    return types;
}

void zvkTModbusApplicationLayerDevice4109::GetSettingTypeName(std::int32_t index, std::string &name) const
{
    // Cleared first, so an index outside the table leaves an empty name.
    name.clear();
    if (index >= 0 && static_cast<std::size_t>(index) < kKx4109SettingTypes.size())
        name = kKx4109SettingTypes[static_cast<std::size_t>(index)];
}

bool zvkTModbusInputModuleLayer::BuildModelDataRequest()
{
    // Earlier requests are dropped so only this model's types are asked for.
    ClearRequests();
    for (const std::int32_t type : ModelDataTypes())
        AddDataType(type, 0);
    return BuildDataRequest();
}

bool zvkTModbusInputModuleLayer::ReadModelData()
{
    if (!BuildModelDataRequest())
        return false;
    const bool read = RunDataRequest();
    // Requests are cleared whether or not the run succeeded.
    ClearRequests();
    const zvkTDescriptionTable *table = GetDescriptionTable();
    if (!read || table == nullptr)
        return false;
    // Works on a copy: values_ and deviceTimeText_ change together only after every lookup, and a
    // failed read leaves both as they were.
    std::array<std::int32_t, 10> values = values_;
    values[kInputStatesIndex] = table->FindTypeAsUShort(kInputStatesType, 0, kStoredByteOrder, 0);
    values[kInputChangesIndex] = table->FindTypeAsUShort(kInputChangesType, 0, kStoredByteOrder, 0);
    // Counter k goes to index k - 1, so only the model's counters are overwritten; the other slots
    // keep their earlier values.
    for (int k = 1; k <= ModelCounterCount(); ++k)
        values[static_cast<std::size_t>(k - 1)] =
            static_cast<std::int32_t>(table->FindTypeAsULong(kCounterTypeBase + k, 0, kStoredByteOrder, 0));
    std::string timeText;
    GetValueAsDateTimeText(timeText, kDeviceTimeType, 0, GetTimeLayout());
    values_ = values;
    deviceTimeText_ = timeText;
    return true;
}

bool zvkTModbusInputModuleLayer::ReadBounceConfig(std::vector<std::uint32_t> &times, std::uint32_t &method)
{
    std::array<std::uint8_t, 2 * kBounceRegisters> block{};
    if (!ReadInputRegisters(REG_KX4107_BOUNCE_CONFIG, kBounceRegisters, block, true, kReadChunk))
        return false;
    // The eight times are appended to what times already holds; the method comes from bytes 8 and
    // 9, low byte first.
    times.insert(times.end(), block.begin(), block.begin() + kBounceTimeCount);
    method = static_cast<std::uint32_t>(block[8] | block[9] << 8);
    return true;
}

bool zvkTModbusInputModuleLayer::WriteBounceConfig(const std::vector<std::uint32_t> &times, std::uint16_t method)
{
    // The method has its own register after the eight times: with any other
    // count it would land in a time, and a time above 255 would wrap.
    if (times.size() != kBounceTimeCount ||
        std::any_of(times.begin(), times.end(), [](std::uint32_t t) { return t > kLargestBounceTime; }))
        return false;
    std::array<std::uint8_t, 2 * kBounceRegisters> block{};
    // Each time is narrowed to one byte, which the check above keeps lossless.
    std::copy(times.begin(), times.end(), block.begin());
    block[8] = static_cast<std::uint8_t>(method);
    block[9] = static_cast<std::uint8_t>(method >> 8);
    return WriteMultipleRegisters(REG_KX4107_BOUNCE_CONFIG, kBounceRegisters, block.data(), true, kWriteChunk);
}

bool zvkTModbusInputModuleLayer::ReadInputMask(std::uint32_t &mask)
{
    std::int16_t value = 0;
    if (!ReadInputRegister(REG_KX4107_INPUT_MASK, value))
        return false;
    // Widened through uint16_t, so a register read as -1 gives 0xFFFF rather than 0xFFFFFFFF.
    mask = static_cast<std::uint16_t>(value);
    return true;
}

bool zvkTModbusInputModuleLayer::WriteInputMask(std::uint16_t mask)
{
    return WriteSingleRegister(REG_KX4107_INPUT_MASK, mask);
}

bool zvkTModbusInputModuleLayer::ClearTSCounters(DevicePassword /*password*/)
{
    // The password is not used; the access mode must be set before the clear is written, and the
    // write is skipped when it fails.
    return SetAccessMode(ACCESS_MODE_CLEAR_JOURNAL) && WriteSingleRegister(GetRegClearTSCounters(), kClearCounters);
}

std::uint64_t zvkTModbusInputModuleLayer::GetJournalFileNumber(std::uint64_t kind) const
{
    if (kind == kInputChangeJournal)
        return 2;
    if (kind == kJournalHeader)
        return 1;
    return kNoFile;
}

bool zvkTModbusInputModuleLayer::ReadIdentification()
{
    return ReadIdentificationRegisters();
}

int zvkTModbusInputModuleLayer::GetDeviceInfoCount() const
{
    return kKxDeviceInfoRowCount;
}

bool zvkTModbusInputModuleLayer::GetDeviceInfoValue(int row, std::string &text)
{
    return KxDeviceInfoValue(*this, row, GetTSCount(), text);
}

bool zvkTModbusInputModuleLayer::GetDeviceInfoCaption(int row, std::string &text) const
{
    return KxDeviceInfoCaption(row, kKxInputCountCaption, text);
}
