// The settings block over Modbus: access mode 2, the settings password when
// the device needs one and the user gave one, then the block from register
// 0x1000. Reads unpack only after the whole block arrived.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/modbus/modbus_register_map.h"
#include "devices/values/settings_blocks.h"

#include <algorithm>

namespace {

// These are the layouts GetSettingFormat can report. Any other value means the model has no
// settings block, so WriteSettings and ReadSettings return true without any exchange.
constexpr std::int32_t kFormat1 = 1;
constexpr std::int32_t kFormat2 = 2;

} // namespace

// Unpacking calls this on a local copy of each setting item, so the block as read is not changed
// while the type byte is converted.
void zvkTModbusApplicationLayer::SettingTypeFromDevice(std::uint8_t *item)
{
    SettingItemTypeFromDevice(item);
}

// The conversion to the device's encoding is given the model's TS count and works in place on the
// item already packed into the block.
void zvkTModbusApplicationLayer::SettingTypeToDevice(std::uint8_t *item)
{
    SettingItemTypeToDevice(item, GetTSCount());
}

// Writes settingCount setting items and then tuCount TU items into block, kSettingsItemSize bytes
// each, so TU j sits at item settingCount + j. The block must hold that many items. Only the first
// settingCount and tuCount vector entries are used. The type conversion runs after all fields of
// an item are in place.
void zvkTModbusApplicationLayer::PackSettingsFormat2(const std::vector<TSetting> &settings,
                                                     const std::vector<TTU> &tus, std::uint8_t *block,
                                                     std::size_t settingCount, std::size_t tuCount)
{
    for (std::size_t i = 0; i < settingCount; ++i) {
        std::uint8_t *item = block + kSettingsItemSize * i;
        item[0] = settings[i].Type;
        item[1] = settings[i].TUState;
        PutBlockWord(item + 2, settings[i].Value);
        PutBlockWord(item + 4, settings[i].Delay);
        PutBlockWord(item + 6, settings[i].Spare);
        SettingTypeToDevice(item);
    }
    for (std::size_t j = 0; j < tuCount; ++j) {
        std::uint8_t *item = block + kSettingsItemSize * (settingCount + j);
        PutBlockWord(item, tus[j].NotMask);
        PutBlockWord(item + 2, tus[j].AndMask);
        PutBlockWord(item + 4, tus[j].OrMask);
        PutBlockWord(item + 6, tus[j].HoldTime);
    }
}

// Mirrors PackSettingsFormat2. Setting items have their type converted on a copy before their
// fields are taken, while TU items are read straight from the block.
void zvkTModbusApplicationLayer::UnpackSettingsFormat2(std::vector<TSetting> &settings, std::vector<TTU> &tus,
                                                       const std::uint8_t *block, std::size_t settingCount,
                                                       std::size_t tuCount)
{
    for (std::size_t i = 0; i < settingCount; ++i) {
        std::uint8_t item[kSettingsItemSize];
        std::copy(block + kSettingsItemSize * i, block + kSettingsItemSize * (i + 1), item);
        SettingTypeFromDevice(item);
        settings[i].Type = item[0];
        settings[i].TUState = item[1];
        settings[i].Value = BlockWordAt(item + 2);
        settings[i].Delay = BlockWordAt(item + 4);
        settings[i].Spare = BlockWordAt(item + 6);
    }
    for (std::size_t j = 0; j < tuCount; ++j) {
        const std::uint8_t *item = block + kSettingsItemSize * (settingCount + j);
        tus[j].NotMask = BlockWordAt(item);
        tus[j].AndMask = BlockWordAt(item + 2);
        tus[j].OrMask = BlockWordAt(item + 4);
        tus[j].HoldTime = BlockWordAt(item + 6);
    }
}

// The counts come from the model, not from the vectors. A negative count becomes 0, and longer
// vectors pass with their extra entries ignored. With GetSettingCount() = 4 and 3 settings, the
// result is false and the callers exchange nothing.
bool zvkTModbusApplicationLayer::SettingsFormat2Counts(const std::vector<TSetting> &settings,
                                                       const std::vector<TTU> &tus, std::size_t &settingCount,
                                                       std::size_t &tuCount)
{
    settingCount = static_cast<std::size_t>(std::max(GetSettingCount(), 0));
    tuCount = static_cast<std::size_t>(std::max(GetTUCount(), 0));
    return settings.size() >= settingCount && tus.size() >= tuCount;
}

bool zvkTModbusApplicationLayer::WriteSettings(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                                               DevicePassword password)
{
    switch (GetSettingFormat()) {
    case kFormat1: return WriteSettingsFormat1(settings, tus, password);
    case kFormat2: return WriteSettingsFormat2(settings, tus, password);
    default: return true; // no settings block to write
    }
}

bool zvkTModbusApplicationLayer::ReadSettings(std::vector<TSetting> &settings, std::vector<TTU> &tus)
{
    switch (GetSettingFormat()) {
    case kFormat1: return ReadSettingsFormat1(settings, tus);
    case kFormat2: return ReadSettingsFormat2(settings, tus);
    default: return true;
    }
}

// Sizes are checked and the block packed before any exchange. Access mode goes first, then the
// password, then the write, and a failed step returns false and skips the rest. When the device
// needs a password and none is given, the write goes ahead without one.
bool zvkTModbusApplicationLayer::WriteSettingsFormat1(const std::vector<TSetting> &settings,
                                                      const std::vector<TTU> &tus, DevicePassword password)
{
    if (settings.size() < kSettingsFormat1Setpoints || tus.size() < kSettingsFormat1Outputs)
        return false;
    SettingsFormat1Block block{};
    PackSettingsFormat1(settings, tus, block);
    if (!SetAccessMode(ACCESS_MODE_SETTINGS))
        return false;
    if (SettingsNeedPassword() && password && !SendSettingsPassword(*password))
        return false;
    return WriteMultipleRegisters(GetRegSettingsFormat1(), REG_SETTINGS_FORMAT1_COUNT, block.data(), true,
                                  kWriteChunk);
}

// Unlike the write, no access mode or password is sent. A short vector or a failed read returns
// false with the vectors unchanged.
bool zvkTModbusApplicationLayer::ReadSettingsFormat1(std::vector<TSetting> &settings, std::vector<TTU> &tus)
{
    if (settings.size() < kSettingsFormat1Setpoints || tus.size() < kSettingsFormat1Outputs)
        return false;
    SettingsFormat1Block block{};
    if (!ReadInputRegisters(GetRegSettingsFormat1(), REG_SETTINGS_FORMAT1_COUNT, block, true, kReadChunk))
        return false;
    UnpackSettingsFormat1(settings, tus, block);
    return true;
}

bool zvkTModbusApplicationLayer::WriteSettingsFormat2(const std::vector<TSetting> &settings,
                                                      const std::vector<TTU> &tus, DevicePassword password)
{
    std::size_t settingCount = 0;
    std::size_t tuCount = 0;
    if (!SettingsFormat2Counts(settings, tus, settingCount, tuCount))
        return false;
    // Each register holds two bytes: with 3 setpoints and 2 outputs the block is 5 items, and the
    // register count below is 5 * kSettingsItemSize / 2. The zero fill leaves any item bytes the
    // packing skips at 0.
    std::vector<std::uint8_t> block(kSettingsItemSize * (settingCount + tuCount), 0);
    PackSettingsFormat2(settings, tus, block.data(), settingCount, tuCount);
    if (!SetAccessMode(ACCESS_MODE_SETTINGS))
        return false;
    if (SettingsNeedPassword() && password && !SendSettingsPassword(*password))
        return false;
    return WriteMultipleRegisters(GetRegSettingsFormat2(), static_cast<std::uint16_t>(block.size() / 2),
                                  block.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayer::ReadSettingsFormat2(std::vector<TSetting> &settings, std::vector<TTU> &tus)
{
    std::size_t settingCount = 0;
    std::size_t tuCount = 0;
    if (!SettingsFormat2Counts(settings, tus, settingCount, tuCount))
        return false;
    std::vector<std::uint8_t> block(kSettingsItemSize * (settingCount + tuCount), 0);
    // Sized from the same counts and start register as the write, so a read covers exactly the
    // registers a write sets.
    if (!ReadInputRegisters(GetRegSettingsFormat2(), static_cast<std::uint16_t>(block.size() / 2), block,
                            true, kReadChunk))
        return false;
    UnpackSettingsFormat2(settings, tus, block.data(), settingCount, tuCount);
    return true;
}
