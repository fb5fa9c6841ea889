// The profile journal of an application layer: its columns and the decoding
// of its records with the layer's own configuration, and the Modbus
// exchanges of the configuration block and of the recording switch.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/modbus/modbus_register_map.h"

namespace {


} // namespace

// ---- Columns and fields ----

int zvkTApplicationLayer::GetProfileColumnCount() const
{
    return profilesConfig_.ColumnCount();
}

void zvkTApplicationLayer::GetProfileChannelNames(std::vector<std::string> &names) const
{
    TProfilesConfig::ChannelNames(names);
}

void zvkTApplicationLayer::GetProfileColumnCaptions(std::vector<std::string> &captions) const
{
    profilesConfig_.ColumnCaptions(captions);
}

bool zvkTApplicationLayer::GetProfileColumnCaption(int column, std::string &text) const
{
    return profilesConfig_.ColumnCaption(column, text);
}

void zvkTApplicationLayer::FirstProfileField(std::span<const std::uint8_t> record)
{
    profilesConfig_.FirstField(record);
}

std::int32_t zvkTApplicationLayer::NextProfileField()
{
    return profilesConfig_.NextField();
}

std::int32_t zvkTApplicationLayer::SeekProfileField(int n, std::span<const std::uint8_t> record)
{
    return profilesConfig_.SeekField(n, record);
}

bool zvkTApplicationLayer::GetProfileFieldBytes(std::vector<std::uint8_t> &bytes) const
{
    return profilesConfig_.FieldBytes(bytes);
}

bool zvkTApplicationLayer::GetProfileFieldText(std::string &text) const
{
    return profilesConfig_.FieldText(text, deviceCode_);
}

bool zvkTApplicationLayer::GetProfileFieldValue(double &value) const
{
    return profilesConfig_.FieldValue(value, deviceCode_);
}

void zvkTApplicationLayer::GetProfileFieldGeometry(std::int32_t &kind, std::int32_t &size) const
{
    profilesConfig_.FieldGeometry(kind, size);
}

namespace {

// Points the layer's field cursor at field n of a copy of the record and
// lets the caller read it; the cursor is taken off the copy afterwards, so
// that it never outlives the bytes it points into. A field the reader cannot
// decode (the incompleteness byte or a states word asked for a number) is
// no value: the answer is false, not the reader's untouched default.
template <typename ReadField>
bool WithProfileField(zvkTApplicationLayer &layer, std::uint32_t record, int field, ReadField read)
{
    std::vector<std::uint8_t> bytes;
    if (layer.FindFileRequest(JOURNAL_KIND_PROFILES) == -1 ||
        !layer.GetJournalRecord(JOURNAL_KIND_PROFILES, record, bytes))
        return false;
    bool ok = false;
    std::vector<std::uint8_t> fieldBytes;
    if (layer.SeekProfileField(field, bytes) != -1 && layer.GetProfileFieldBytes(fieldBytes))
        ok = read();
    layer.FirstProfileField({});
    return ok;
}

} // namespace

bool zvkTApplicationLayer::GetProfileValueText(std::uint32_t record, int field, std::string &text)
{
    std::string decoded;
    if (!WithProfileField(*this, record, field, [&] { return GetProfileFieldText(decoded); }))
        return false;
    text = std::move(decoded);
    return true;
}

bool zvkTApplicationLayer::GetProfileValue(std::uint32_t record, int field, double &value)
{
    return WithProfileField(*this, record, field, [&] { return GetProfileFieldValue(value); });
}

// ---- Read-back ----

int zvkTApplicationLayer::ReadBackProfilesConfig(const TProfilesConfig &written)
{
    TProfilesConfig readBack;
    if (ReadProfilesConfig(&readBack) != kProfilesDone)
        return kProfilesReadBackFailed;
    return written.IsEqual(readBack) ? kProfilesDone : kProfilesReadBackDiffers;
}

// ---- Modbus exchanges ----

int zvkTModbusApplicationLayer::ReadProfilesConfig(TProfilesConfig *config)
{
    if (!SupportsProfiles())
        return kProfilesWriteFailed;
    std::array<std::uint8_t, kProfilesBlockSize> block{};
    if (!ReadInputRegisters(GetRegProfilesConfig(), REG_PROFILES_CONFIG_COUNT, block, true, kReadChunk))
        return kProfilesWriteFailed;
    (config ? *config : profilesConfig_).FromBlock(block);
    return kProfilesDone;
}

int zvkTModbusApplicationLayer::WriteProfilesConfig(const TProfilesConfig *config, DevicePassword password)
{
    const TProfilesConfig source = config ? *config : profilesConfig_;
    // An interval type never chosen would reach the device as 0xFFFF.
    if (!SupportsProfiles() || !source.HasValidIntervalType())
        return kProfilesWriteFailed;
    if (!SetAccessMode(ACCESS_MODE_CLEAR_JOURNAL))
        return kProfilesWriteFailed;
    if (password && !SendJournalPassword(*password))
        return kProfilesPasswordRefused;
    const std::array<std::uint8_t, kProfilesBlockSize> block = source.ToBlock();
    if (!WriteMultipleRegisters(GetRegProfilesConfig(), REG_PROFILES_CONFIG_COUNT, block.data(), true, kWriteChunk))
        return kProfilesWriteFailed;
    return ReadBackProfilesConfig(source);
}

bool zvkTModbusApplicationLayer::SetProfilesRecording(bool on)
{
    return SupportsProfiles() && WriteSingleRegister(GetRegProfilesRecording(), on ? 1 : 0);
}

int zvkTModbusApplicationLayer::GetProfilesRecording()
{
    std::int16_t value = 0;
    if (!SupportsProfiles() || !ReadInputRegister(GetRegProfilesRecording(), value))
        return -1;
    return static_cast<std::uint16_t>(value);
}
