/*
 * Checks the text an application layer gives for one stored value. Each case builds a layer of one
 * kind: plain Modbus, the KX4107 Modbus layer, a Modbus layer reading bytes in stored order, or
 * IEC 60870-5-101. It loads a description of one input-register block holding the listed types,
 * fills the block with raw bytes and asks FormatValueAsText for one type. A failure comes back as
 * false with the text "N/A". Further tests show the getters throwing where the text gives N/A, cos
 * phi following the user's locale, and the frequency and truncation helpers on their own.
 */
#include "description/description_table.h"
#include "description/header_tables.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devices/modbus/modbus_model_layers.h"
#include "devices/values/value_conversions.h"
#include "devices/values/value_number_text.h"
#include "support/prerequisites.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A layer that takes multi-byte values as received, as the IEC 60870-5-101
// layers do.
class StoredOrderLayer : public zvkTModbusApplicationLayer
{
public:
    // Reporting byte order 0 makes the inherited Modbus code take values as stored: the same seven
    // time bytes parse as a date on this layer, but the plain Modbus layer, reading them swapped,
    // finds the field too short and gives N/A.
    int GetByteOrder() const override { return 0; }
};

enum class Layer { Modbus, Kx4107, StoredOrder, Iec101 };

// Only the IEC layer is built from the device code; Modbus leaves the switch and, like any value
// outside it, gets the plain Modbus layer.
std::unique_ptr<zvkTApplicationLayer> MakeLayer(Layer kind, std::int32_t deviceCode)
{
    switch (kind) {
    case Layer::Iec101: return CreateIec101ApplicationLayer(static_cast<std::uint32_t>(deviceCode));
    case Layer::Kx4107: return std::make_unique<zvkTModbusApplicationLayerDevice4107>();
    case Layer::StoredOrder: return std::make_unique<StoredOrderLayer>();
    case Layer::Modbus: break;
    }
    return std::make_unique<zvkTModbusApplicationLayer>();
}

// One register block holding the given types back to back, filled with raw
// bytes as they came off the wire, and the layer ready to show its values.
std::unique_ptr<zvkTApplicationLayer> LayerWithData(Layer kind, std::int32_t deviceCode,
                                                    const std::vector<std::int32_t> &types,
                                                    const std::vector<std::uint8_t> &data)
{
    std::unique_ptr<zvkTApplicationLayer> layer = MakeLayer(kind, deviceCode);
    // The code is set on every kind of layer because value rules hang on it: the same frequency
    // bytes read differently under codes 4, 24 and 4107.
    layer->SetDeviceCode(deviceCode);
    // Data marker, then the input-register struct, then one pair per type, so the types lie back
    // to back in the order given; sizes come from the global size table.
    std::vector<TDescriptionPair> pairs{{STRUCT_MARKER_DATA, 0}, {STRUCT_INPUT_REGISTERS, 0}};
    for (std::int32_t type : types)
        pairs.push_back({type, 0});
    layer->CreateDescriptionTable(pairs.data(), pairs.size(), GlobalTypeDesciptionSizes.data(),
                                  GlobalTypeDesciptionSizes.size());
    zvkTDescriptionTable *table = layer->GetDescriptionTable();
    table->SelectMarker(STRUCT_MARKER_DATA, false);
    table->SetData(data);
    return layer;
}

// Data holds the raw bytes; TypeId and SubId pick the value to show; Text and Result are the
// expected text and return value.
struct ValueCase
{
    const char *Name;
    Layer Kind;
    std::int32_t DeviceCode;
    std::vector<std::int32_t> Types;
    std::vector<std::uint8_t> Data; // registers high byte first, 32-bit values low word first
    std::int32_t TypeId;
    std::int32_t SubId;
    const char *Text;
    bool Result;
};

// The time of a Modbus time register block: the CP56Time2a bytes
// (ms low, ms high, minute, hour, day, month, year) in four registers whose
// bytes travel swapped.
std::vector<std::uint8_t> ModbusTime(unsigned ms, unsigned minute, unsigned hour, unsigned day, unsigned month,
                                     unsigned year)
{
    // Each register's two bytes are swapped against the CP56Time2a order: ms 30250 is 0x762A,
    // stored as 0x76 then 0x2A, hour before minute, month before day, and the year behind a zero
    // byte.
    return {static_cast<std::uint8_t>(ms >> 8),  static_cast<std::uint8_t>(ms & 0xFF),
            static_cast<std::uint8_t>(hour),     static_cast<std::uint8_t>(minute),
            static_cast<std::uint8_t>(month),    static_cast<std::uint8_t>(day),
            0x00,                                static_cast<std::uint8_t>(year)};
}

const std::vector<ValueCase> &ValueCases()
{
    // Worked readings: current bytes 04 D2 are 1234, shown as 1.234. The 32-bit sum power FE 0C FF
    // FF puts the low word first, giving 0xFFFFFE0C, that is -500, shown as -5.00. Energy E2 40 00
    // 01 is 0x0001E240 = 123456, and FF FF FF FF as a counter shows -1. State types share one byte
    // bit by bit in listed order: with 1500 to 1503 and byte 0x08, only 1503 reads 1. IEC bytes 20
    // 03 are 800 in tenths, shown as 80.000.
    static const std::vector<ValueCase> cases = {
        {"current raw 0 reads 0.0", Layer::Modbus, 5, {1}, {0x00, 0x00}, 1, 0, "0.0", true},
        {"current raw 1234", Layer::Modbus, 5, {1}, {0x04, 0xD2}, 1, 0, "1.234", true},
        {"fixed current", Layer::Modbus, 5, {3301}, {0x04, 0xD2}, 3301, 0, "1.234", true},
        {"voltage raw 2200", Layer::Modbus, 5, {4}, {0x08, 0x98}, 4, 0, "220.0", true},
        {"sum power raw -500", Layer::Modbus, 5, {7}, {0xFE, 0x0C, 0xFF, 0xFF}, 7, 0, "-5.00", true},
        {"phase power raw -1234", Layer::Modbus, 5, {8}, {0xFB, 0x2E}, 8, 0, "-123.4", true},
        {"sum power in watts", Layer::Modbus, 5, {120}, {0x05, 0xDC}, 120, 0, "1500.0", true},
        {"frequency of code 4", Layer::Modbus, 4, {45}, {0xC0, 0x00}, 45, 0, "50.000", true},
        {"frequency raw 0", Layer::Modbus, 4, {45}, {0x00, 0x00}, 45, 0, "0.0", true},
        {"frequency of code 24", Layer::Modbus, 24, {45}, {0xC3, 0x50}, 45, 0, "50.000", true},
        {"frequency of code 4107", Layer::Modbus, 4107, {45}, {0x12, 0x34}, 45, 0, "1.000", true},
        {"energy over two registers", Layer::Modbus, 5, {46}, {0xE2, 0x40, 0x00, 0x01}, 46, 0, "123456.000", true},
        {"temperature raw 800", Layer::Modbus, 5, {50}, {0x03, 0x20}, 50, 0, "25.000", true},
        {"temperature below zero", Layer::Modbus, 5, {50}, {0xFF, 0xE0}, 50, 0, "-1.000", true},
        {"linear voltage", Layer::Modbus, 5, {57}, {0x0E, 0xE3}, 57, 0, "381.1", true},
        {"zero-sequence current", Layer::Modbus, 5, {61}, {0x00, 0x05}, 61, 0, "0.005", true},
        {"precise current raw 12345", Layer::Modbus, 5, {201}, {0x30, 0x39, 0x00, 0x00}, 201, 0, "1.2345", true},
        {"precise voltage", Layer::Modbus, 5, {204}, {0x55, 0xFC, 0x00, 0x00}, 204, 0, "220.12", true},
        {"precise voltage id 242", Layer::Modbus, 5, {242}, {0x55, 0xFC, 0x00, 0x00}, 242, 0, "220.12", true},
        {"precise power below zero", Layer::Modbus, 5, {208}, {0xFF, 0x6A, 0xFF, 0xFF}, 208, 0, "-1.50", true},
        {"angle", Layer::Modbus, 5, {246}, {0x04, 0xB0}, 246, 0, "120.00", true},
        {"state bit set", Layer::Modbus, 5, {71}, {0x01}, 71, 0, "1", true},
        {"state bit clear", Layer::Modbus, 5, {71, 72}, {0x02}, 71, 0, "0", true},
        {"counter", Layer::Modbus, 5, {82}, {0x11, 0x70, 0x00, 0x01}, 82, 0, "70000", true},
        {"counter past 2^31", Layer::Modbus, 5, {82}, {0xFF, 0xFF, 0xFF, 0xFF}, 82, 0, "-1", true},
        {"bounce duration", Layer::Modbus, 5, {95}, {0x01, 0x2C}, 95, 0, "300", true},
        {"input changes show 8 bits", Layer::Modbus, 5, {90}, {0x01, 0x05}, 90, 0, " 0x105 (0b00000101) ", true},
        {"active setpoints show 16 bits", Layer::Modbus, 5, {107}, {0x00, 0x05}, 107, 0,
         " 0x5 (0b0000000000000101) ", true},
        {"device time", Layer::Modbus, 5, {92}, ModbusTime(30250, 45, 13, 15, 3, 24), 92, 0,
         "15/3/2024   13:45:30.250", true},
        {"hour 24 kept on a meter", Layer::Modbus, 5, {92}, ModbusTime(0, 1, 24, 15, 3, 24), 92, 0,
         "15/3/2024   24:01:00.000", true},
        {"hour 24 normalised on KX4107", Layer::Kx4107, 4107, {92}, ModbusTime(0, 1, 24, 15, 3, 24), 92, 0,
         "16/3/2024   00:01:00.000", true},
        {"minute 0 not normalised on KX4107", Layer::Kx4107, 4107, {92}, ModbusTime(0, 0, 24, 15, 3, 24), 92, 0,
         "15/3/2024   24:00:00.000", true},
        {"month 13 on a meter", Layer::Modbus, 5, {92}, ModbusTime(30250, 45, 13, 15, 13, 21), 92, 0,
         "Incorrect Date   13:45:30.250", true},
        {"month 13 on KX4107", Layer::Kx4107, 4107, {92}, ModbusTime(30250, 45, 13, 15, 13, 21), 92, 0,
         "Incorrect Date   13:45:30.250", true},
        {"day 0 on KX4107", Layer::Kx4107, 4107, {92}, ModbusTime(0, 1, 12, 0, 3, 24), 92, 0,
         "Incorrect Date   12:01:00.000", true},
        {"time as received", Layer::StoredOrder, 5, {126}, {0x2A, 0x76, 0x2D, 0x0D, 0x0F, 0x03, 0x18}, 126, 0,
         "15/3/2024   13:45:30.250", true},
        {"swapped time field too short", Layer::Modbus, 5, {126}, {0x2A, 0x76, 0x2D, 0x0D, 0x0F, 0x03, 0x18},
         126, 0, "N/A", false},
        {"two-position state raw 2", Layer::StoredOrder, 0, {1900}, {0x02}, 1900, 0, "1,0", true},
        {"two-position state raw 1", Layer::StoredOrder, 0, {1921}, {0x01}, 1921, 0, "0,1", true},
        {"TU state over IEC", Layer::StoredOrder, 5, {5001}, {0x03}, 5001, 0, "1", true},
        {"setpoint state bit 0 only", Layer::StoredOrder, 5, {5200}, {0x02}, 5200, 0, "0", true},
        {"TU4", Layer::Modbus, 5, {1500, 1501, 1502, 1503}, {0x08}, 1503, 0, "1", true},
        {"TU3", Layer::Modbus, 5, {1500, 1501, 1502, 1503}, {0x08}, 1502, 0, "0", true},
        {"fixed TU1", Layer::Modbus, 5, {1600}, {0x01}, 1600, 0, "1", true},
        {"TS1", Layer::Modbus, 5, {1700, 1701}, {0x02}, 1701, 0, "1", true},
        {"fixed TS4", Layer::Modbus, 5, {1800, 1801, 1802, 1803}, {0x08}, 1803, 0, "1", true},
        // IEC 60870-5-101 devices send tenths of a degree and mHz, values low byte first.
        {"IEC temperature raw 800", Layer::Iec101, 5, {50}, {0x20, 0x03}, 50, 0, "80.000", true},
        {"IEC temperature below zero", Layer::Iec101, 33, {50}, {0x61, 0xFE}, 50, 0, "-41.500", true},
        {"IEC frequency on code 5", Layer::Iec101, 5, {45}, {0x50, 0xC3}, 45, 0, "50.000", true},
        {"IEC frequency on code 18", Layer::Iec101, 18, {45}, {0x50, 0xC3}, 45, 0, "50.000", true},
        {"IEC frequency on code 33", Layer::Iec101, 33, {45}, {0x2E, 0xC3}, 45, 0, "49.966", true},
        {"IEC frequency on another code", Layer::Iec101, 0, {45}, {0x38, 0xC1}, 45, 0, "49.464", true},
        {"sub id 1", Layer::Modbus, 5, {1}, {0x04, 0xD2}, 1, 1, "N/A", false},
        {"type not described", Layer::Modbus, 5, {1}, {0x04, 0xD2}, 2, 0, "N/A", false},
        {"TU state not described", Layer::Modbus, 5, {1}, {0x04, 0xD2}, 1505, 0, "N/A", false},
        {"type without a rule", Layer::Modbus, 5, {3002}, {0x00, 0x00}, 3002, 0, "N/A", false},
        {"value outside the read data", Layer::Modbus, 5, {1, 4}, {0x04, 0xD2}, 4, 0, "N/A", false},
    };
    return cases;
}

TEST(ValueTexts, TableOfCases)
{
    // Each case gets a fresh layer, and the text starts as "stale", so every case, the failing
    // ones included, shows that the call overwrote it.
    for (const ValueCase &c : ValueCases()) {
        auto layer = LayerWithData(c.Kind, c.DeviceCode, c.Types, c.Data);
        std::string text = "stale";
        const bool result = layer->FormatValueAsText(c.TypeId, c.SubId, text);
        EXPECT_EQ(text, c.Text) << c.Name;
        EXPECT_EQ(result, c.Result) << c.Name;
    }
}

// The getters themselves pass the failure on; only the text turns it into N/A.
TEST(ValueTexts, GettersThrowForAMissingType)
{
    // Only type 1 is described, so the current reads 1.234 while the voltage of type 4 and the TU
    // state throw where FormatValueAsText would answer N/A.
    auto layer = LayerWithData(Layer::Modbus, 5, {1}, {0x04, 0xD2});
    EXPECT_DOUBLE_EQ(layer->GetCurrent(1, 0), 1.234);
    EXPECT_THROW(layer->GetVoltage(4, 0), std::exception);
    EXPECT_THROW(layer->GetTUState(0, 0), std::exception);
}

TEST(ValueTexts, WithoutADescription)
{
    // No description table is ever created; the call still returns false and sets "N/A".
    zvkTModbusApplicationLayer layer;
    std::string text;
    EXPECT_FALSE(layer.FormatValueAsText(1, 0, text));
    EXPECT_EQ(text, "N/A");
}

// Switches the user's locale to Russian for the test's lifetime.
class RussianUserLocale
{
public:
    // LC_ALL is saved, or its absence noted, so the destructor can put the environment back as it
    // was; setenv and unsetenv are the POSIX calls.
    RussianUserLocale()
    {
        const char *env = std::getenv("LC_ALL");
        hadEnv_ = env != nullptr;
        if (env)
            previous_ = env;
        setenv("LC_ALL", "ru_RU.UTF-8", 1);
    }
    ~RussianUserLocale()
    {
        if (hadEnv_)
            setenv("LC_ALL", previous_.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string previous_;
    bool hadEnv_ = false;
};

// Cos phi is the one value shown with the user's decimal separator; every
// other number keeps the point whatever the locale.
TEST(ValueTexts, CosPhiFollowsTheUserLocale)
{
    // Bytes 03 D9 make 985 for type 252 and FC 27 make -985 for type 253, shown as 0.985 and
    // -0.985; 04 D2 is the current 1234 of type 1.
    auto layer = LayerWithData(Layer::Modbus, 5, {252, 253, 1}, {0x03, 0xD9, 0xFC, 0x27, 0x04, 0xD2});
    std::string text;
    {
        // Under the C locale the separator is the point; LC_ALL is unset afterwards so the Russian
        // part starts without it.
        setenv("LC_ALL", "C", 1);
        EXPECT_TRUE(layer->FormatValueAsText(252, 0, text));
        EXPECT_EQ(text, "0.985");
        EXPECT_TRUE(layer->FormatValueAsText(253, 0, text));
        EXPECT_EQ(text, "-0.985");
        unsetenv("LC_ALL");
    }
    // Without the Russian locale the remaining checks cannot hold, so the test is skipped rather
    // than failed.
    if (!RussianLocaleInstalled())
        SKIP_FOR_MISSING("ru_RU.UTF-8 is not installed (scripts/deps.sh generates it)");
    RussianUserLocale russian;
    // The environment change alone must already yield a comma from UserDecimalSeparator; the C
    // library locale is switched too before formatting.
    ASSERT_EQ(UserDecimalSeparator(), ',');
    std::setlocale(LC_ALL, "ru_RU.UTF-8");
    EXPECT_TRUE(layer->FormatValueAsText(252, 0, text));
    EXPECT_EQ(text, "0,985");
    // The current is a number other than cos phi, so it keeps the point under the same locale.
    EXPECT_TRUE(layer->FormatValueAsText(1, 0, text));
    EXPECT_EQ(text, "1.234");
    // The C locale is put back so later tests format with the point.
    std::setlocale(LC_ALL, "C");
}

TEST(ValueConversions, FrequencyAndTruncation)
{
    // The same raw 49152 reads 50.0 under code 5 but 1.0 under code 18, and code 24 takes 50000
    // for 50.0, so the scale depends on the device code.
    EXPECT_DOUBLE_EQ(FrequencyFromRaw(49152, 5), 50.0);
    EXPECT_DOUBLE_EQ(FrequencyFromRaw(0, 33), 0.0);
    EXPECT_DOUBLE_EQ(FrequencyFromRaw(50000, 24), 50.0);
    EXPECT_DOUBLE_EQ(FrequencyFromRaw(49152, 18), 1.0);
    EXPECT_EQ(TruncateToInt64(3.9), 3);
    EXPECT_EQ(TruncateToInt64(-3.9), -3);
    // TruncateToInt64 drops the fraction toward zero and throws range_error for NaN or for a value
    // beyond the int64 range such as 1e19.
    EXPECT_THROW(TruncateToInt64(1e19), std::range_error);
    EXPECT_THROW(TruncateToInt64(std::nan("")), std::range_error);
}

} // namespace
