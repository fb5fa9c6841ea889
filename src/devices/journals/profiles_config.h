#pragma once

// The configuration of a device's profile journal: which channels are recorded,
// how the interval is counted and how long it is, which setpoints stop the
// recording and how many records follow a stop. Every application layer holds
// one as the device's current configuration; the profile frames keep copies
// and store them in the settings.
//
// The same configuration describes the journal's records, so it also carries
// the cursor that walks the fields of one record: an optional time field,
// one field per recorded channel, then the incompleteness byte. The cursor
// never reads outside the record it was given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The channels a profile record can hold, one per bit of the type mask;
// bits beyond the table name no channel and are ignored.
inline constexpr std::size_t kProfileChannelCount = 21;
// Field kinds besides a channel number.
inline constexpr std::int32_t kProfileTimeField = -1;
inline constexpr std::int32_t kProfileIncompletenessField = -2;
// What NextProfileField gives for the incompleteness byte and past the end.
inline constexpr std::int32_t kProfileIncompletenessBit = 32;
inline constexpr std::int32_t kProfilePastEnd = -1;
// The size of the configuration block on the device.
inline constexpr std::size_t kProfilesBlockSize = 12;

class TProfilesConfig
{
public:
    TProfilesConfig();
    virtual ~TProfilesConfig();
    TProfilesConfig(const TProfilesConfig &) = default;
    TProfilesConfig &operator=(const TProfilesConfig &) = default;

    // True when all five settings are equal.
    virtual bool IsEqual(const TProfilesConfig &other) const;
    // Writes the five settings into the settings store.
    virtual void Save() const;
    // Reads the five settings from the settings store, 0 for a missing key.
    virtual void Load();
    virtual void Clear();

    // ---- The device's block ----

    // Only the low 16 bits of the last four settings travel.
    std::array<std::uint8_t, kProfilesBlockSize> ToBlock() const;
    // Words are widened without sign.
    void FromBlock(std::span<const std::uint8_t, kProfilesBlockSize> block);
    // Interval type 0 (network periods) or 1 (seconds); anything else, such
    // as a choice never made, cannot be written.
    bool HasValidIntervalType() const;

    // ---- Columns of the journal ----

    bool HasTimeField() const { return IntervalType == 1; }
    int ColumnCount() const;
    // The size in bytes of one record.
    std::size_t RecordSize() const;
    // Appends the captions of all channels, in bit order.
    static void ChannelNames(std::vector<std::string> &names);
    // Appends the captions of the columns, in order.
    void ColumnCaptions(std::vector<std::string> &captions) const;
    // False, text unchanged, for a column outside the list.
    bool ColumnCaption(int column, std::string &text) const;

    // ---- Field cursor ----

    // Puts the cursor on the first field of the record.
    void FirstField(std::span<const std::uint8_t> record);
    // The channel bit of the next field, kProfileIncompletenessBit for the
    // incompleteness byte, kProfilePastEnd after it.
    std::int32_t NextField();
    // The cursor on field n (the time field, when present, is field 0);
    // 0, or kProfilePastEnd when the record has no field n.
    std::int32_t SeekField(int n, std::span<const std::uint8_t> record);
    // kind: the field's channel bit; size: that channel's size (0 for a field
    // that is not a channel).
    void FieldGeometry(std::int32_t &kind, std::int32_t &size) const;
    // The next three are false, output unchanged, when the current field does
    // not lie wholly inside the record.
    bool FieldBytes(std::vector<std::uint8_t> &bytes) const;
    // Channel values with their decimals, the state and incompleteness bytes
    // in hexadecimal and binary, the time as day/month/year and time.
    bool FieldText(std::string &text, std::int32_t deviceCode) const;
    // Only channels 0 to 19 have a value.
    bool FieldValue(double &value, std::int32_t deviceCode) const;

    // Decoding cursor.
    std::int32_t FieldKind = 0;   // channel, kProfileTimeField or kProfileIncompletenessField
    std::int32_t FieldSize = 0;   // bytes
    std::int32_t FieldBit = -1;   // -1 before the first channel, 33 on the incompleteness byte
    std::int32_t FieldOffset = 0; // bytes from the record's start
    std::span<const std::uint8_t> FieldRecord;

    std::uint32_t TypeMask = 0;        // bit mask of the recorded channels
    std::uint32_t IntervalType = 0;    // how the interval is counted (0 or 1)
    std::uint32_t RecordInterval = 0;  // in units of the interval type
    std::uint32_t StopSetting = 0;     // bit mask of the setpoints that stop the recording
    std::uint32_t RecordAfterStop = 0; // records written after a stop

private:
    // The current field's bytes, or none when they leave the record.
    std::span<const std::uint8_t> CurrentField() const;
};
