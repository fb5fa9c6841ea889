// The texts and engineering values of device data: every value that a frame
// shows is taken out of the layer's description table, scaled by a fixed
// factor of its type and formatted here.

#include "common/plain_text_exception.h"
#include "common/text_routines.h"
#include "common/time_routines.h"
#include "description/description_table.h"
#include "devices/core/application_layer.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devices/values/value_conversions.h"
#include "devices/values/value_number_text.h"
#include "devices/values/value_rules.h"

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Shown, with a false result, whenever FormatValueAsText cannot produce a value.
constexpr const char *kNotAvailableText = "N/A";

// Bytes as stored, whatever the layer's order: the TU and TS states and the
// device state bits are single bytes or bits.
constexpr int kStoredByteOrder = 0;

// The state ids form four banks of kStateBankSize each: 1500–1599 TU, 1600–1699 latched TU,
// 1700–1799 TS and 1800–1899 latched TS.
constexpr std::int32_t kTUStateFirst = 1500;
constexpr std::int32_t kFixedTUStateFirst = 1600;
constexpr std::int32_t kTSStateFirst = 1700;
constexpr std::int32_t kFixedTSStateFirst = 1800;
// Each bank therefore holds outputs or inputs 0 to 99.
constexpr std::int32_t kStateBankSize = 100;

// Every reader below goes through this lookup. A layer with no description table throws
// runtime_error, which FormatValueAsText turns into "N/A".
const zvkTDescriptionTable &TableOf(const zvkTApplicationLayer &layer)
{
    const zvkTDescriptionTable *table = layer.GetDescriptionTable();
    if (!table)
        throw std::runtime_error("Нет таблицы описания устройства");
    return *table;
}

// Reads the raw value as unsigned, in the layer's byte order, with the last argument fixed at 0.
double UnsignedValue(const zvkTApplicationLayer &layer, std::int32_t typeId, std::int32_t subId)
{
    return TableOf(layer).FindTypeAsDouble(typeId, subId, layer.GetByteOrder(), 0);
}

// The same reading as UnsignedValue but signed, for quantities that can be negative, such as
// powers and angles.
double SignedValue(const zvkTApplicationLayer &layer, std::int32_t typeId, std::int32_t subId)
{
    return TableOf(layer).FindTypeAsSignedDouble(typeId, subId, layer.GetByteOrder(), 0);
}

// Always reads sub id 0 in stored byte order. A value that no int64 holds throws range_error from
// TruncateToInt64.
int StateValue(const zvkTApplicationLayer &layer, std::int32_t typeId)
{
    return static_cast<int>(TruncateToInt64(TableOf(layer).FindTypeAsDouble(typeId, 0, kStoredByteOrder, 0)));
}

// A time record of the description table as a 7-byte CP56Time2a. The Modbus
// layers hold a time as four registers whose bytes arrive swapped, so the
// record is bytes 1, 0, 3, 2, 5, 4 and 7 of the field.
std::array<std::uint8_t, kCp56Time2aSize> TimeRecordOf(const zvkTApplicationLayer &layer, std::int32_t typeId,
                                                       std::int32_t subId)
{
    // FindTypeAsBinaryArray sets length to the size of the field it returns.
    std::size_t length = 0;
    const std::unique_ptr<std::uint8_t[]> bytes = TableOf(layer).FindTypeAsBinaryArray(length, typeId, subId, 0);
    std::array<std::uint8_t, kCp56Time2aSize> record{};
    // Byte order 1 needs index 7, so 8 bytes. Any other order copies the first 7 bytes straight.
    // Bytes past those are ignored in both cases.
    if (layer.GetByteOrder() == 1) {
        // A field shorter than four registers holds no whole time.
        if (length < 8)
            throw std::runtime_error("Время устройства короче 8 байтов");
        static constexpr std::array<std::size_t, kCp56Time2aSize> kSwapped{1, 0, 3, 2, 5, 4, 7};
        for (std::size_t i = 0; i < kCp56Time2aSize; ++i)
            record[i] = bytes[kSwapped[i]];
    } else {
        if (length < kCp56Time2aSize)
            throw std::runtime_error("Время устройства короче 7 байтов");
        for (std::size_t i = 0; i < kCp56Time2aSize; ++i)
            record[i] = bytes[i];
    }
    // The function either returns a full record or throws. A short field never yields a partly
    // zero record.
    return record;
}

// Only reorders the arguments so that the value-first call sites read alike.
void FixedText(double value, int decimals, std::string &text)
{
    FormatFixed(value, text, decimals);
}

} // namespace

// Each getter reads the raw value through UnsignedValue or SignedValue and multiplies it by a
// fixed factor. Here raw 12345 gives 1.2345.
double zvkTApplicationLayer::GetPreciseCurrent(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.0001;
}

double zvkTApplicationLayer::GetPreciseVoltage(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.01;
}

double zvkTApplicationLayer::GetPrecisePower(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId) * 0.01;
}

double zvkTApplicationLayer::GetAngle(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId) * 0.1;
}

double zvkTApplicationLayer::GetCosPhi(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId) * 0.001;
}

double zvkTApplicationLayer::GetCurrent(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.001;
}

double zvkTApplicationLayer::GetVoltage(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.1;
}

double zvkTApplicationLayer::GetPower(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId) * 0.1;
}

// No scaling: the raw signed value is returned as is.
double zvkTApplicationLayer::GetTotalPower(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId);
}

int zvkTApplicationLayer::GetBitValue(std::int32_t typeId, std::int32_t subId)
{
    // Only the lowest bit is kept, so raw 6 gives 0 and raw 7 gives 1.
    return static_cast<int>(TruncateToInt64(UnsignedValue(*this, typeId, subId)) & 1);
}

double zvkTApplicationLayer::GetSumPower(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId) * 0.01;
}

double zvkTApplicationLayer::GetLinearVoltage(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.1;
}

double zvkTApplicationLayer::GetUnsignedTenths(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.1;
}

double zvkTApplicationLayer::GetSequenceCurrent(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.001;
}

// Gives the same reading as GetUnsignedTenths.
double zvkTApplicationLayer::GetUnsignedTenths2(std::int32_t typeId, std::int32_t subId)
{
    return UnsignedValue(*this, typeId, subId) * 0.1;
}

double zvkTApplicationLayer::GetSignedThousandths(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId) * 0.001;
}

double zvkTApplicationLayer::GetTemperature(std::int32_t typeId, std::int32_t subId)
{
    // The factor is 1/32, so raw 800 gives 25.
    return SignedValue(*this, typeId, subId) * 0.03125;
}

double zvkTApplicationLayer::GetFrequency(std::int32_t typeId, std::int32_t subId)
{
    // The formula depends on GetDeviceCode, and for an unknown model the result is always 1.
    return FrequencyFromRaw(UnsignedValue(*this, typeId, subId), GetDeviceCode());
}

double zvkTProtocol101ApplicationLayer::GetTemperature(std::int32_t typeId, std::int32_t subId)
{
    // The IEC 101 layer scales temperature by 0.1 instead of 1/32, so raw 250 gives 25.
    return SignedValue(*this, typeId, subId) * 0.1;
}

double zvkTProtocol101ApplicationLayer::GetFrequency(std::int32_t typeId, std::int32_t subId)
{
    // The IEC 101 layer reads frequency as thousandths whatever the device code is, so raw 50000
    // gives 50.
    return UnsignedValue(*this, typeId, subId) * 0.001;
}

double zvkTApplicationLayer::GetEnergy(std::int32_t typeId, std::int32_t subId)
{
    return SignedValue(*this, typeId, subId);
}

void zvkTApplicationLayer::GetValueAsDateTime(SYSTEMTIME &time, std::int32_t typeId, std::int32_t subId)
{
    const std::array<std::uint8_t, kCp56Time2aSize> record = TimeRecordOf(*this, typeId, subId);
    const Cp56Time2aBytes bytes(record);
    // The four masked fields of the record are tested. If any of them is zero, or the layer's time
    // layout is 0, the record takes the plain Cp56Time2aToSystemTime conversion instead of
    // DecodeDeviceTime.
    const bool anyFieldZero =
        (record[3] & 0x1F) == 0 || (record[2] & 0x3F) == 0 || (record[4] & 0x1F) == 0 || (record[5] & 0x0F) == 0;
    // Normalising a time with a zero field would roll it into another day
    // or month; such a time is shown as the device sent it.
    if (!anyFieldZero && GetTimeLayout() != 0)
        DecodeDeviceTime(bytes, time);
    else
        Cp56Time2aToSystemTime(time, bytes);
}

// The layout argument is ignored. A short or missing time throws out of GetValueAsDateTime and is
// not caught here.
bool zvkTApplicationLayer::GetValueAsDateTimeText(std::string &text, std::int32_t typeId, std::int32_t subId,
                                                  int /*layout: the layer's own decides*/)
{
    SYSTEMTIME time{};
    GetValueAsDateTime(time, typeId, subId);
    return FormatShortDateTime(time, text);
}

int zvkTApplicationLayer::GetTUState(int output, int bank)
{
    // Any nonzero bank selects the latched bank, so output 3 with bank 1 reads id 1603.
    return StateValue(*this, (bank == 0 ? kTUStateFirst : kFixedTUStateFirst) + output);
}

int zvkTApplicationLayer::GetTSState(int input, int bank)
{
    // Input 5 with bank 0 reads id 1705, and the same input with bank 2 reads id 1805.
    return StateValue(*this, (bank == 0 ? kTSStateFirst : kFixedTSStateFirst) + input);
}

void zvkTApplicationLayer::GetValueAsHexText(std::string &text, std::int32_t typeId, std::int32_t subId, int bits)
{
    // Read as a 16-bit word in the layer's byte order. The bits argument passes through unchanged
    // as the count of binary digits to show.
    const std::uint16_t value = TableOf(*this).FindTypeAsUShort(typeId, subId, GetByteOrder(), 0);
    FormatWordHexBinary(value, text, static_cast<unsigned>(bits));
}

void zvkTApplicationLayer::GetValueAsBitPairText(std::string &text, std::int32_t typeId, std::int32_t subId)
{
    // Only the low byte is kept, and bit 1 is printed before bit 0: raw 2 gives "1,0" and raw 3
    // gives "1,1".
    const auto value = static_cast<std::uint8_t>(TruncateToInt64(UnsignedValue(*this, typeId, subId)));
    text = (value & 0x02) ? "1" : "0";
    text += ',';
    text += (value & 0x01) ? "1" : "0";
}

bool zvkTApplicationLayer::FormatValueAsText(std::int32_t typeId, std::int32_t subId, std::string &text)
{
    // text is cleared first, so even a path that ends in an exception leaves no trace of the
    // previous value.
    text.clear();
    try {
        // A nonzero sub id is never formatted and gives "N/A" with false.
        if (subId != 0) {
            text = kNotAvailableText;
            return false;
        }
        // The rule table is consulted before the state banks, so an id in both would take its
        // table rule.
        const TValueRule rule = FindValueRule(static_cast<std::uint32_t>(typeId));
        const int decimals = ValueRuleDecimals(rule);
        switch (rule) {
        case TValueRule::Current: FixedText(GetCurrent(typeId, subId), decimals, text); return true;
        case TValueRule::Voltage: FixedText(GetVoltage(typeId, subId), decimals, text); return true;
        case TValueRule::SumPower: FixedText(GetSumPower(typeId, subId), decimals, text); return true;
        case TValueRule::Power: FixedText(GetPower(typeId, subId), decimals, text); return true;
        case TValueRule::TotalPower: FixedText(GetTotalPower(typeId, subId), decimals, text); return true;
        case TValueRule::Frequency: FixedText(GetFrequency(typeId, subId), decimals, text); return true;
        case TValueRule::Energy: FixedText(GetEnergy(typeId, subId), decimals, text); return true;
        case TValueRule::Temperature: FixedText(GetTemperature(typeId, subId), decimals, text); return true;
        case TValueRule::LinearVoltage: FixedText(GetLinearVoltage(typeId, subId), decimals, text); return true;
        case TValueRule::SequenceCurrent: FixedText(GetSequenceCurrent(typeId, subId), decimals, text); return true;
        case TValueRule::PreciseCurrent: FixedText(GetPreciseCurrent(typeId, subId), decimals, text); return true;
        case TValueRule::PreciseVoltage: FixedText(GetPreciseVoltage(typeId, subId), decimals, text); return true;
        case TValueRule::PrecisePower: FixedText(GetPrecisePower(typeId, subId), decimals, text); return true;
        case TValueRule::Angle: FixedText(GetAngle(typeId, subId), decimals, text); return true;
        // CosPhi takes the locale's decimal separator through FormatGeneralNumber, while the fixed
        // texts do not go through it.
        case TValueRule::CosPhi: text = FormatGeneralNumber(GetCosPhi(typeId, subId)); return true;
        case TValueRule::StateBit: {
            // The state bit is read signed in stored byte order. Any nonzero value, negative
            // included, counts as set.
            const double value = TableOf(*this).FindTypeAsSignedDouble(typeId, subId, kStoredByteOrder, 0);
            BoolToText(TruncateToInt64(value) != 0, text);
            return true;
        }
        case TValueRule::Counter: {
            // A 32-bit count past 2^31 shows negative, as the device's own
            // tools show it.
            const auto count = static_cast<std::int32_t>(TruncateToInt64(UnsignedValue(*this, typeId, subId)));
            text = std::to_string(count);
            return true;
        }
        case TValueRule::BounceDuration:
            // Shows the raw 16-bit word in the layer's byte order, unscaled.
            text = std::to_string(TableOf(*this).FindTypeAsUShort(typeId, subId, GetByteOrder(), 0));
            return true;
        case TValueRule::HexByte: GetValueAsHexText(text, typeId, subId, 8); return true;
        case TValueRule::HexWord: GetValueAsHexText(text, typeId, subId, 16); return true;
        case TValueRule::DateTime: GetValueAsDateTimeText(text, typeId, subId, GetTimeLayout()); return true;
        case TValueRule::BitPair: GetValueAsBitPairText(text, typeId, subId); return true;
        case TValueRule::BitValue: text = std::to_string(GetBitValue(typeId, subId)); return true;
        // None breaks out of the switch so that the state banks below are tested.
        case TValueRule::None: break;
        }
        // Bank membership turns the id back into a 0–99 index for GetTUState or GetTSState. For
        // example, 1642 becomes output 42 of the latched TU bank.
        if (typeId >= kTUStateFirst && typeId < kTUStateFirst + kStateBankSize) {
            text = std::to_string(GetTUState(typeId - kTUStateFirst, 0));
            return true;
        }
        if (typeId >= kFixedTUStateFirst && typeId < kFixedTUStateFirst + kStateBankSize) {
            text = std::to_string(GetTUState(typeId - kFixedTUStateFirst, 1));
            return true;
        }
        if (typeId >= kTSStateFirst && typeId < kTSStateFirst + kStateBankSize) {
            text = std::to_string(GetTSState(typeId - kTSStateFirst, 0));
            return true;
        }
        if (typeId >= kFixedTSStateFirst && typeId < kFixedTSStateFirst + kStateBankSize) {
            text = std::to_string(GetTSState(typeId - kFixedTSStateFirst, 1));
            return true;
        }
    } catch (const std::exception &) {
    } catch (const PlainTextException &) {
    }
    // Reached for an id with no rule outside the four banks, or after an exception. Either way the
    // result is "N/A" with false.
    text = kNotAvailableText;
    return false;
}
