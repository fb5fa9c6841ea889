// The profile-record decoder: columns and captions of a configuration, the
// field cursor over a record, and the texts and values of the fields.

#include "devices/core/application_layer.h"
#include "devices/journals/profiles_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Captions are compared as whole strings, so the padding and the no-break space inside the time
// caption must match what ColumnCaptions produces.
const char *const kTimeCaption = "   Время\u00A0      ";
const char *const kIncompletenessCaption = "   Бит неполноты    ";

// Only the type mask and the interval type are set; every other field keeps its default.
TProfilesConfig Config(std::uint32_t mask, std::uint32_t intervalType)
{
    TProfilesConfig config;
    config.TypeMask = mask;
    config.IntervalType = intervalType;
    return config;
}

// (kind, offset, size) of every field, walking the cursor to the end.
struct Field
{
    // Kind is the mask bit of a channel; the cases below give -1 for the time field and -2 for the
    // incompleteness byte.
    std::int32_t Kind, Offset, Size;
    friend bool operator==(const Field &, const Field &) = default;
};

// The current field is recorded before the cursor moves, so the first field is kept even when
// NextField at once reports kProfilePastEnd; the limit of 40 ends the loop if the end is never
// reported.
std::vector<Field> Walk(TProfilesConfig &config, const Bytes &record)
{
    std::vector<Field> fields;
    config.FirstField(record);
    do
        fields.push_back({config.FieldKind, config.FieldOffset, config.FieldSize});
    while (config.NextField() != kProfilePastEnd && fields.size() < 40);
    return fields;
}

// Each failing step returns its own marker text, so a mismatch shows whether the seek or the text
// conversion failed; the default device code 5 is the one the layer test sets.
std::string FieldText(TProfilesConfig &config, const Bytes &record, int field, std::int32_t deviceCode = 5)
{
    std::string text = "untouched";
    if (config.SeekField(field, record) != 0)
        return "no field";
    if (!config.FieldText(text, deviceCode))
        return "outside the record";
    return text;
}

} // namespace

TEST(ProfilesDecoder, ColumnsOfAConfiguration)
{
    struct Case
    {
        const char *name;
        std::uint32_t mask, intervalType;
        std::vector<std::string> captions;
        std::size_t recordSize;
    };
    // Record sizes are the field sizes summed. The time field takes 8 bytes and the incompleteness
    // byte 1, so seconds with an empty mask give 9. Bits 17, 18 and 20 give 2 + 4 + 2 + 1 = 9, and
    // bit 0 alone gives 2 + 1 = 3, with the high bits adding nothing.
    const Case cases[] = {
        {"empty mask, seconds", 0, 1, {kTimeCaption, kIncompletenessCaption}, 9},
        {"empty mask, network periods", 0, 0, {kIncompletenessCaption}, 1},
        {"frequency, active sum, states", 1u << 17 | 1u << 18 | 1u << 20, 0,
         {" Freq  ", " Pasum  ", " TUTC   ", kIncompletenessCaption}, 9},
        {"bits 21 to 31 name no channel", 0xFFE00001u, 0, {"  Ia   ", kIncompletenessCaption}, 3},
    };
    for (const Case &c : cases) {
        const TProfilesConfig config = Config(c.mask, c.intervalType);
        std::vector<std::string> captions;
        config.ColumnCaptions(captions);
        EXPECT_EQ(captions, c.captions) << c.name;
        EXPECT_EQ(config.ColumnCount(), static_cast<int>(c.captions.size())) << c.name;
        EXPECT_EQ(config.RecordSize(), c.recordSize) << c.name;
        std::string caption = "x";
        // Asking for the column one past the last fails and leaves the output as it was.
        EXPECT_FALSE(config.ColumnCaption(static_cast<int>(c.captions.size()), caption)) << c.name;
        EXPECT_EQ(caption, "x");
    }
    std::vector<std::string> names;
    TProfilesConfig::ChannelNames(names);
    // One name per mask bit 0 to 20, which is why bits 21 to 31 produce no column.
    ASSERT_EQ(names.size(), 21u);
    EXPECT_EQ(names[13], " Ulbc  ");
}

TEST(ProfilesDecoder, CursorWalksTheFields)
{
    struct Case
    {
        const char *name;
        std::uint32_t mask, intervalType;
        std::vector<Field> fields;
    };
    // Offsets are running sums of the sizes: 2, 4 and 2 bytes put the fields at 0, 2 and 6 and the
    // incompleteness byte at 8.
    const Case cases[] = {
        {"empty mask, seconds: time, then the incompleteness byte", 0, 1, {{-1, 0, 8}, {-2, 8, 1}}},
        {"empty mask, network periods: straight on the incompleteness byte", 0, 0, {{-2, 0, 1}}},
        {"bits 17, 18 and 20", 1u << 17 | 1u << 18 | 1u << 20, 0, {{17, 0, 2}, {18, 2, 4}, {20, 6, 2}, {-2, 8, 1}}},
        {"a channel after the time field", 1u << 3, 1, {{-1, 0, 8}, {3, 8, 2}, {-2, 10, 1}}},
        {"bits 21 to 31 ignored", 0xFFE00000u | 1u << 20, 0, {{20, 0, 2}, {-2, 2, 1}}},
    };
    for (Case c : cases) {
        TProfilesConfig config = Config(c.mask, c.intervalType);
        // A zeroed record of exactly RecordSize bytes, so every field lies inside it.
        const Bytes record(config.RecordSize(), 0);
        EXPECT_EQ(Walk(config, record), c.fields) << c.name;
        EXPECT_EQ(config.SeekField(static_cast<int>(c.fields.size()) - 1, record), 0) << c.name;
        // Seeking is by field index: the last index is found, and the one past it reports
        // kProfilePastEnd.
        EXPECT_EQ(config.SeekField(static_cast<int>(c.fields.size()), record), kProfilePastEnd) << c.name;
    }
}

TEST(ProfilesDecoder, FieldTextsAndValues)
{
    struct Case
    {
        const char *name;
        int bit;
        Bytes bytes;
        std::string text;
    };
    // Channel bytes are little-endian. Power is signed with one decimal (0xFFFF is -1, shown as
    // -0.1), current is unsigned with three (65535 shown as 65.535), and voltage 0x0898 = 2200 is
    // shown as 220.0. The active sum 0xFFFFFE0C is -500, shown as -5.000. Frequency comes from a
    // tick period, and a raw 0 gives 0.0.
    const Case cases[] = {
        {"signed power 0xFFFF", 2, {0xFF, 0xFF}, "-0.1"},
        {"unsigned current 0xFFFF", 0, {0xFF, 0xFF}, "65.535"},
        {"voltage", 1, {0x98, 0x08}, "220.0"},
        {"zero shows 0.0 whatever the decimals", 0, {0, 0}, "0.0"},
        {"frequency raw 0", 17, {0, 0}, "0.0"},
        {"frequency of a period of 49152 ticks", 17, {0x00, 0xC0}, "50.000"},
        {"active sum -5.00", 18, {0x0C, 0xFE, 0xFF, 0xFF}, "-5.000"},
        {"states", 20, {0x05, 0xA0}, " 0x5 (0b00000101)  0xA0 (0b10100000) "},
    };
    for (const Case &c : cases) {
        TProfilesConfig config = Config(1u << c.bit, 0);
        Bytes record = c.bytes;
        // With interval type 0 there is no time field, so the channel bytes start the record and
        // the appended 0x81 is the incompleteness byte, field 1.
        record.push_back(0x81);
        EXPECT_EQ(FieldText(config, record, 0), c.text) << c.name;
        // Status bytes are shown in hex and in binary, padded with spaces.
        EXPECT_EQ(FieldText(config, record, 1), " 0x81 (0b10000001) ") << c.name;
    }

    TProfilesConfig power = Config(1u << 2, 0);
    const Bytes record = {0xFF, 0xFF, 0};
    power.FirstField(record);
    double value = 0;
    // FieldValue gives the same scaled number as the text, with a raw -1 becoming -0.1.
    ASSERT_TRUE(power.FieldValue(value, 5));
    EXPECT_DOUBLE_EQ(value, -0.1);
    power.NextField();
    value = 7;
    EXPECT_FALSE(power.FieldValue(value, 5)) << "the incompleteness byte has no value";
    EXPECT_EQ(value, 7);

    TProfilesConfig timed = Config(0, 1);
    // 12:34:56.789 on 5 March 2024 as CP56Time2a, then the spare byte.
    const Bytes timedRecord = {0xD5, 0xDD, 34, 12, 5, 3, 24, 0, 0};
    // 0xDDD5 is 56789 ms, shown as 56 s and 789 ms. The day is padded to two digits but the month
    // is not, and year 24 is shown as 2024.
    EXPECT_EQ(FieldText(timed, timedRecord, 0), "05/3/2024   12:34:56.789");
}

TEST(ProfilesDecoder, FieldsBeyondTheRecordAreRefused)
{
    // A record shorter than its configuration says: the cursor still moves,
    // but nothing is read outside the record.
    TProfilesConfig config = Config(1u << 18 | 1u << 19, 1);
    const Bytes shortRecord(10, 0x11);
    // The seek succeeds although field 1 (bit 18, bytes 8 to 11) ends past the record, since
    // positions come from the configuration; only the reads below check the record length.
    ASSERT_EQ(config.SeekField(1, shortRecord), 0);
    std::vector<std::uint8_t> bytes;
    std::string text = "kept";
    double value = 3;
    EXPECT_FALSE(config.FieldBytes(bytes)) << "bytes 8 to 11 of a 10-byte record";
    EXPECT_FALSE(config.FieldText(text, 5));
    EXPECT_FALSE(config.FieldValue(value, 5));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(value, 3);
    // Field 0, the 8-byte time field, lies wholly inside the 10 bytes, so its bytes are given.
    ASSERT_EQ(config.SeekField(0, shortRecord), 0);
    EXPECT_TRUE(config.FieldBytes(bytes));
    EXPECT_EQ(bytes.size(), 8u);
}

TEST(ProfilesDecoder, TheLayerDecodesWithItsOwnConfiguration)
{
    zvkTApplicationLayer layer;
    layer.SetDeviceCode(5);
    // Bits 0 and 17 with no time field give three columns: current, frequency and the
    // incompleteness byte.
    layer.SetProfilesConfig(Config(1u << 0 | 1u << 17, 0));
    EXPECT_EQ(layer.GetProfileColumnCount(), 3);
    std::string caption;
    ASSERT_TRUE(layer.GetProfileColumnCaption(1, caption));
    EXPECT_EQ(caption, " Freq  ");
    // 0x04D2 = 1234 reads as current 1.234, and 0xC000 = 49152 ticks reads as 50 Hz, as in the
    // decoder case; the last byte is the incompleteness byte.
    const Bytes record = {0xD2, 0x04, 0x00, 0xC0, 0};
    ASSERT_EQ(layer.SeekProfileField(1, record), 0);
    std::int32_t kind = 0, size = 0;
    // Reports the kind and size of the field the cursor is on.
    layer.GetProfileFieldGeometry(kind, size);
    EXPECT_EQ(kind, 17);
    EXPECT_EQ(size, 2);
    double hz = 0;
    ASSERT_TRUE(layer.GetProfileFieldValue(hz));
    EXPECT_DOUBLE_EQ(hz, 50.0);
    layer.FirstProfileField(record);
    std::string text;
    ASSERT_TRUE(layer.GetProfileFieldText(text));
    EXPECT_EQ(text, "1.234");
    // NextProfileField returns the kind of the field it moved to, and kProfilePastEnd once past
    // the last.
    EXPECT_EQ(layer.NextProfileField(), 17);
    EXPECT_EQ(layer.NextProfileField(), kProfileIncompletenessBit);
    EXPECT_EQ(layer.NextProfileField(), kProfilePastEnd);
}
