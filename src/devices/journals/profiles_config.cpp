/*
 * Holds five device settings of the profile journal and moves them between three places: the
 * settings store (Save, Load), the device's 12-byte block of little-endian words (ToBlock,
 * FromBlock), and another copy for comparison (IsEqual). The type mask and interval type also fix
 * the layout of one journal record: an 8-byte time field when IntervalType is 1, one field per set
 * channel bit in bit order with sizes from kProfileChannels, then one incompleteness byte. A
 * cursor stored in the object walks that layout: FirstField or SeekField must come first,
 * NextField advances, and FieldBytes, FieldText and FieldValue read the field under it through
 * CurrentField, which yields nothing for a field that leaves the record.
 */
#include "devices/journals/profiles_config.h"

#include "common/settings_keys.h"
#include "common/text_routines.h"
#include "common/time_routines.h"
#include "devices/values/calc_functions.h"
#include "devices/journals/profiles_channels.h"
#include "devices/values/value_conversions.h"

#include <bit>

TProfilesConfig::TProfilesConfig()
{
    // A new configuration has every setting at zero: no channel is recorded and interval type 0
    // means no time field, so a record is just the incompleteness byte.
    Clear();
}

TProfilesConfig::~TProfilesConfig() = default;

bool TProfilesConfig::IsEqual(const TProfilesConfig &other) const
{
    // Only the five settings are compared, not the cursor, so a read-back copy matches a written
    // one whatever field either cursor stands on.
    return TypeMask == other.TypeMask && IntervalType == other.IntervalType &&
           RecordInterval == other.RecordInterval && StopSetting == other.StopSetting &&
           RecordAfterStop == other.RecordAfterStop;
}

// The store keeps signed 32-bit integers; the bit patterns travel unchanged.
void TProfilesConfig::Save() const
{
    Settings::ProfilesRecordInterval.Write(static_cast<std::int32_t>(RecordInterval));
    Settings::ProfilesTypeMask.Write(static_cast<std::int32_t>(TypeMask));
    Settings::ProfilesIntervalType.Write(static_cast<std::int32_t>(IntervalType));
    Settings::ProfilesStopSetting.Write(static_cast<std::int32_t>(StopSetting));
    Settings::RecordAfterStop.Write(static_cast<std::int32_t>(RecordAfterStop));
}

void TProfilesConfig::Load()
{
    // The cast back restores the stored bit pattern, e.g. a stored -1 becomes 0xFFFFFFFF.
    RecordInterval = static_cast<std::uint32_t>(Settings::ProfilesRecordInterval.Read());
    TypeMask = static_cast<std::uint32_t>(Settings::ProfilesTypeMask.Read());
    IntervalType = static_cast<std::uint32_t>(Settings::ProfilesIntervalType.Read());
    StopSetting = static_cast<std::uint32_t>(Settings::ProfilesStopSetting.Read());
    RecordAfterStop = static_cast<std::uint32_t>(Settings::RecordAfterStop.Read());
}

void TProfilesConfig::Clear()
{
    TypeMask = 0;
    IntervalType = 0;
    RecordInterval = 0;
    StopSetting = 0;
    RecordAfterStop = 0;
}

// ---- The device's block ----

namespace {

// Writes the low 16 bits low byte first; higher bits are dropped, e.g. 0x12345 is written as 0x45,
// 0x23.
void PutWord(std::uint8_t *at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Reads two bytes low byte first, e.g. 0x34, 0x12 gives 0x1234; bytes at and at + 1 must
    // exist.
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

// Channel bits of the mask that name a channel.
constexpr std::uint32_t kChannelBits = (1u << kProfileChannelCount) - 1;

} // namespace

std::array<std::uint8_t, kProfilesBlockSize> TProfilesConfig::ToBlock() const
{
    std::array<std::uint8_t, kProfilesBlockSize> block{};
    // The type mask is the only setting that takes two words, low word first, so bits 16 to 31
    // reach the device.
    PutWord(&block[0], TypeMask);
    PutWord(&block[2], TypeMask >> 16);
    PutWord(&block[4], IntervalType);
    PutWord(&block[6], RecordInterval);
    PutWord(&block[8], StopSetting);
    PutWord(&block[10], RecordAfterStop);
    return block;
}

void TProfilesConfig::FromBlock(std::span<const std::uint8_t, kProfilesBlockSize> block)
{
    // Reassembles the mask from its two words, e.g. bytes 05 00 01 00 give 0x00010005.
    TypeMask = WordAt(block, 0) | WordAt(block, 2) << 16;
    IntervalType = WordAt(block, 4);
    RecordInterval = WordAt(block, 6);
    StopSetting = WordAt(block, 8);
    RecordAfterStop = WordAt(block, 10);
}

bool TProfilesConfig::HasValidIntervalType() const
{
    return IntervalType == 0 || IntervalType == 1;
}

// ---- Columns ----

int TProfilesConfig::ColumnCount() const
{
    // One column for the incompleteness byte, one for the time when present, one per set channel
    // bit; bits above the table are masked off, e.g. IntervalType 1 with TypeMask 0x3 gives 1 + 1
    // + 2 = 4.
    return 1 + (HasTimeField() ? 1 : 0) + std::popcount(TypeMask & kChannelBits);
}

std::size_t TProfilesConfig::RecordSize() const
{
    // Example: with the time field and bits 0 (size 2) and 18 (size 4) set, 8 + 1 + 2 + 4 = 15
    // bytes; the loop stops at the table's end, so higher bits add nothing.
    std::size_t size = (HasTimeField() ? 8 : 0) + 1;
    for (std::size_t bit = 0; bit < kProfileChannelCount; ++bit)
        if (TypeMask >> bit & 1)
            size += static_cast<std::size_t>(kProfileChannels[bit].Size);
    return size;
}

void TProfilesConfig::ChannelNames(std::vector<std::string> &names)
{
    // Gives all 21 captions whatever the mask holds, and keeps what the vector already contained.
    for (const ProfileChannel &channel : kProfileChannels)
        names.emplace_back(channel.Caption);
}

void TProfilesConfig::ColumnCaptions(std::vector<std::string> &captions) const
{
    // The order matches the cursor's field order, so caption n names the field that SeekField(n)
    // reaches.
    if (HasTimeField())
        captions.emplace_back(kProfileTimeCaption);
    for (std::size_t bit = 0; bit < kProfileChannelCount; ++bit)
        if (TypeMask >> bit & 1)
            captions.emplace_back(kProfileChannels[bit].Caption);
    captions.emplace_back(kProfileIncompletenessCaption);
}

bool TProfilesConfig::ColumnCaption(int column, std::string &text) const
{
    // The whole list is rebuilt on each call.
    std::vector<std::string> captions;
    ColumnCaptions(captions);
    if (column < 0 || static_cast<std::size_t>(column) >= captions.size())
        return false;
    text = captions[static_cast<std::size_t>(column)];
    return true;
}

// ---- Field cursor ----

void TProfilesConfig::FirstField(std::span<const std::uint8_t> record)
{
    // With a time field the cursor stays on it at offset 0 with FieldBit -1, so the first
    // NextField scans from bit 0; otherwise FieldSize 0 lets NextField land on the first channel
    // at offset 0.
    FieldOffset = 0;
    FieldRecord = record;
    FieldBit = -1;
    if (HasTimeField()) {
        FieldKind = kProfileTimeField;
        FieldSize = 8;
        return;
    }
    FieldSize = 0;
    NextField();
}

std::int32_t TProfilesConfig::NextField()
{
    // FieldBit is set to 33 on the incompleteness byte, so any further call stops here without
    // moving the offset.
    if (FieldBit > kProfileIncompletenessBit)
        return kProfilePastEnd;
    // The offset advances by the size of the field being left, before the next field is chosen.
    FieldOffset += FieldSize;
    // Bits 21 to 31 name no channel: a device that sets them still gets its
    // known channels decoded at the right offsets.
    for (std::int32_t bit = FieldBit + 1; bit < static_cast<std::int32_t>(kProfileChannelCount); ++bit) {
        if (TypeMask >> bit & 1) {
            FieldBit = bit;
            FieldGeometry(FieldKind, FieldSize);
            return bit;
        }
    }
    FieldKind = kProfileIncompletenessField;
    FieldSize = 1;
    // Example, mask 0x1 and no time field: FirstField lands on bit 0 at offset 0, size 2; the next
    // call reaches the incompleteness byte at offset 2, size 1; the call after returns
    // kProfilePastEnd.
    FieldBit = kProfileIncompletenessBit + 1;
    return kProfileIncompletenessBit;
}

std::int32_t TProfilesConfig::SeekField(int n, std::span<const std::uint8_t> record)
{
    // Example, mask 0x1 with the time field: field 0 is the time, 1 the channel, 2 the
    // incompleteness byte; n = 3 makes the third NextField return kProfilePastEnd.
    FirstField(record);
    for (int i = 0; i < n; ++i)
        if (NextField() == kProfilePastEnd)
            return kProfilePastEnd;
    return 0;
}

void TProfilesConfig::FieldGeometry(std::int32_t &kind, std::int32_t &size) const
{
    kind = FieldBit;
    // The kind is FieldBit itself, so the time field gives -1 and the incompleteness byte 33, each
    // with size 0.
    size = FieldBit >= 0 && FieldBit < static_cast<std::int32_t>(kProfileChannelCount)
               ? kProfileChannels[static_cast<std::size_t>(FieldBit)].Size
               : 0;
}

std::span<const std::uint8_t> TProfilesConfig::CurrentField() const
{
    if (FieldOffset < 0 || FieldSize <= 0)
        return {};
    const auto offset = static_cast<std::size_t>(FieldOffset);
    const auto size = static_cast<std::size_t>(FieldSize);
    // Comparing against the bytes left after the offset means offset + size is never computed.
    if (offset > FieldRecord.size() || size > FieldRecord.size() - offset)
        return {};
    return FieldRecord.subspan(offset, size);
}

bool TProfilesConfig::FieldBytes(std::vector<std::uint8_t> &bytes) const
{
    const std::span<const std::uint8_t> field = CurrentField();
    if (field.empty())
        return false;
    // Appends, so bytes the caller already holds stay in front.
    bytes.insert(bytes.end(), field.begin(), field.end());
    return true;
}

namespace {

double RawChannelValue(std::span<const std::uint8_t> field, ProfileConversion conversion)
{
    // Every conversion starts from the first word; Power sign-extends it, e.g. 0xFFFE gives -2,
    // SumPower joins it with the second word as a signed 32-bit value, and the rest keep it
    // unsigned.
    const std::uint32_t word = WordAt(field, 0);
    switch (conversion) {
    case ProfileConversion::Power: return static_cast<std::int16_t>(word);
    case ProfileConversion::SumPower: return static_cast<std::int32_t>(word | WordAt(field, 2) << 16);
    default: return word;
    }
}

double ChannelValue(std::span<const std::uint8_t> field, ProfileConversion conversion, std::int32_t deviceCode)
{
    const double raw = RawChannelValue(field, conversion);
    switch (conversion) {
    case ProfileConversion::Current: return static_cast<double>(clcGetCurrent(raw));
    case ProfileConversion::Voltage: return static_cast<double>(clcGetVoltage(raw));
    case ProfileConversion::Power: return static_cast<double>(clcGetPower(raw));
    case ProfileConversion::SumPower: return static_cast<double>(clcGetSumPower(raw));
    // Frequency alone depends on the device code; the other conversions scale the raw number in
    // the same way for every model.
    case ProfileConversion::Frequency: return FrequencyFromRaw(raw, deviceCode);
    case ProfileConversion::States: break;
    }
    return 0.0;
}

} // namespace

bool TProfilesConfig::FieldValue(double &value, std::int32_t deviceCode) const
{
    if (FieldKind < 0 || FieldKind >= static_cast<std::int32_t>(kProfileChannelCount))
        return false;
    const ProfileChannel &channel = kProfileChannels[static_cast<std::size_t>(FieldKind)];
    if (channel.Conversion == ProfileConversion::States)
        return false;
    const std::span<const std::uint8_t> field = CurrentField();
    if (field.empty())
        return false;
    value = ChannelValue(field, channel.Conversion, deviceCode);
    return true;
}

bool TProfilesConfig::FieldText(std::string &text, std::int32_t deviceCode) const
{
    const std::span<const std::uint8_t> field = CurrentField();
    if (field.empty())
        return false;
    text.clear();
    // The time field is decoded from its first kCp56Time2aSize bytes.
    if (FieldKind == kProfileTimeField) {
        SYSTEMTIME time{};
        Cp56Time2aToSystemTime(time, field.first<kCp56Time2aSize>());
        FormatShortDateTime(time, text);
    } else if (FieldKind == kProfileIncompletenessField) {
        FormatWordHexBinary(field[0], text, 8);
    } else if (FieldKind >= 0 && FieldKind < static_cast<std::int32_t>(kProfileChannelCount)) {
        const ProfileChannel &channel = kProfileChannels[static_cast<std::size_t>(FieldKind)];
        if (channel.Conversion == ProfileConversion::States) {
            std::string second;
            // Each state byte is formatted on its own and the second text is appended after the
            // first.
            FormatWordHexBinary(field[0], text, 8);
            FormatWordHexBinary(field[1], second, 8);
            text += second;
        } else {
            // Example: a current channel has 3 decimals, so its value is shown with three digits
            // after the point.
            FormatFixed(ChannelValue(field, channel.Conversion, deviceCode), text, channel.Decimals);
        }
    }
    return true;
}
