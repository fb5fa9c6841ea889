// Coding of the KX4123 thermocouple table and its file.

#include "devices/kx/kx4123_temperature_table.h"

#include "platform/file_bytes.h"
#include "platform/text_codec.h"

#include <charconv>
#include <cmath>

namespace {

// Value 0 codes to this word instead of being scaled.
constexpr std::uint16_t kZeroWord = 0x7FFF;
// The start temperature must fit a signed byte and the step an unsigned one; CheckTable refuses
// anything outside these ranges.
constexpr std::int32_t kStartMin = -128;
constexpr std::int32_t kStartMax = 127;
constexpr std::int32_t kStepMax = 255;

// A whole decimal integer, optionally signed, and nothing else.
std::optional<std::int32_t> ParseInteger(const std::string &text)
{
    std::int32_t value = 0;
    const char *first = text.data();
    const char *last = text.data() + text.size();
    // A leading '+' is skipped here because from_chars accepts only '-'. The first == last test
    // then refuses both "+" and "".
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    // The end != last test refuses trailing text such as "12a" or "1.5", and an overflowing number
    // fails with result_out_of_range.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

bool InRange(std::int32_t value)
{
    return value >= KX4123_TABLE_VALUE_MIN && value <= KX4123_TABLE_VALUE_MAX;
}

std::string CellName(std::size_t index)
{
    return "Ячейка " + std::to_string(index + 1) + " таблицы";
}

} // namespace

std::uint16_t RoundToWord(double x)
{
    // Rounding through int64 before masking keeps the two's-complement pattern of negative
    // results, so -41 becomes 0xFFD7.
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::round(x)) & 0xFFFF);
}

double ThermocoupleScale(double n)
{
    // Example: 100 × 0.4096 = 40.96 codes to 41, and -100 × 0.4095875 = -40.95875 codes to -41,
    // stored as 0xFFD7.
    return n >= 0 ? 0.4096 : 0.4095875;
}

std::uint16_t EncodeThermocoupleValue(std::int32_t value)
{
    if (value == 0)
        return kZeroWord;
    // Values 1 and -1 scale to under half and code to word 0, which decodes back as 0.
    return RoundToWord(value * ThermocoupleScale(value));
}

std::int32_t DecodeThermocoupleWord(std::uint16_t word)
{
    if (word == kZeroWord)
        return 0;
    // The word is read as signed, so words from 0x8000 up decode as negative: 0xFFD7 is -41, and
    // -41 / 0.4095875 ≈ -100.1 rounds to -100.
    const auto w = static_cast<std::int16_t>(word);
    return static_cast<std::int32_t>(std::round(w / ThermocoupleScale(w)));
}

void zvkTKX4123TemperatureTable::SetValues(const std::vector<std::int32_t> &values)
{
    values_ = values;
    // Values set from a block are all numbers, so an error from earlier text input must not
    // linger.
    badCell_.reset();
}

bool zvkTKX4123TemperatureTable::AddValueText(const std::string &text)
{
    // A cell left blank, or holding the sign the user began to type, is the
    // table's "no value" entry: a cleared table is written as it is shown.
    if (text.empty() || text == "-") {
        // 32767 lies inside the value range, so an empty cell passes CheckTable and codes like any
        // other value.
        values_.push_back(KX4123_TABLE_EMPTY_VALUE);
        return true;
    }
    const std::optional<std::int32_t> value = ParseInteger(text);
    // Only the first bad text is kept. Later bad texts still append 0 and return false, but
    // CheckTable reports the first.
    if (!value && !badCell_)
        badCell_ = BadCell{values_.size(), text};
    // The placeholder 0 keeps each later cell at its own index.
    values_.push_back(value.value_or(0));
    return value.has_value();
}

void zvkTKX4123TemperatureTable::ClearValues()
{
    values_.clear();
    badCell_.reset();
}

bool zvkTKX4123TemperatureTable::CheckTable(std::string &message) const
{
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // Cells are checked in index order, so the message names whichever comes first, a bad text
        // or an out-of-range value.
        if (badCell_ && badCell_->Index == i) {
            message = CellName(i) + ": \"" + badCell_->Text + "\" не целое число";
            return false;
        }
        if (!InRange(values_[i])) {
            message = CellName(i) + ": значение " + std::to_string(values_[i]) + " вне диапазона от " +
                      std::to_string(KX4123_TABLE_VALUE_MIN) + " до " + std::to_string(KX4123_TABLE_VALUE_MAX);
            return false;
        }
    }
    // The size test runs after the cell loop, so a 300-value table with an out-of-range value at
    // cell 280 reports that cell, not the size.
    if (values_.size() > KX4123_TABLE_SIZE) {
        message = "В таблице " + std::to_string(values_.size()) + " значений, а помещается " +
                  std::to_string(KX4123_TABLE_SIZE);
        return false;
    }
    if (startTemperature_ < kStartMin || startTemperature_ > kStartMax) {
        message = "Начальная температура " + std::to_string(startTemperature_) + " вне диапазона от " +
                  std::to_string(kStartMin) + " до " + std::to_string(kStartMax);
        return false;
    }
    if (step_ < 0 || step_ > kStepMax) {
        message = "Шаг " + std::to_string(step_) + " вне диапазона от 0 до " + std::to_string(kStepMax);
        return false;
    }
    return true;
}

bool KX4123TableToBlock(const zvkTKX4123TemperatureTable &table, KX4123TableBlock &block, std::string &message)
{
    if (!table.CheckTable(message))
        return false;
    std::vector<std::int32_t> values;
    table.GetValues(values);
    // A short table is padded with 0, which codes to 0x7FFF.
    values.resize(KX4123_TABLE_SIZE, 0);
    KX4123TableBlock out{};
    for (std::size_t i = 0; i < KX4123_TABLE_SIZE; ++i) {
        const std::uint16_t word = EncodeThermocoupleValue(values[i]);
        out[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    // Masking keeps the two's-complement byte: -5 is stored as 0xFB and read back as -5 through
    // int8_t.
    out[KX4123_TABLE_START_OFFSET] = static_cast<std::uint8_t>(table.GetStartTemperature() & 0xFF);
    out[KX4123_TABLE_STEP_OFFSET] = static_cast<std::uint8_t>(table.GetStep());
    std::string name;
    table.GetName(name);
    // Bytes past the name stay 0 from out{}, so a name shorter than six bytes ends in a zero byte,
    // and a longer one is cut at six bytes.
    const std::string bytes = platform::Utf8ToCp1251(name);
    for (std::size_t i = 0; i < KX4123_TABLE_NAME_LENGTH && i < bytes.size(); ++i)
        out[KX4123_TABLE_NAME_OFFSET + i] = static_cast<std::uint8_t>(bytes[i]);
    // The block is assigned only on success, so a refused table leaves the caller's block as it
    // was.
    block = out;
    return true;
}

void KX4123BlockToTable(const KX4123TableBlock &block, zvkTKX4123TemperatureTable &table)
{
    std::vector<std::int32_t> values(KX4123_TABLE_SIZE);
    for (std::size_t i = 0; i < KX4123_TABLE_SIZE; ++i)
        values[i] = DecodeThermocoupleWord(static_cast<std::uint16_t>(block[2 * i] | block[2 * i + 1] << 8));
    table.SetValues(values);
    // All six bytes are taken, zero bytes included.
    const std::string name(reinterpret_cast<const char *>(&block[KX4123_TABLE_NAME_OFFSET]), KX4123_TABLE_NAME_LENGTH);
    table.SetName(platform::Cp1251ToUtf8(name));
    // The start byte is read as signed and the step byte as unsigned, matching how they were
    // written.
    table.SetStartTemperature(static_cast<std::int8_t>(block[KX4123_TABLE_START_OFFSET]));
    table.SetStep(block[KX4123_TABLE_STEP_OFFSET]);
}

bool SaveKX4123TableFile(const zvkTKX4123TemperatureTable &table, const std::string &fileName, std::string &message)
{
    KX4123TableBlock block{};
    if (!KX4123TableToBlock(table, block, message))
        return false;
    const platform::FileSaveResult saved = platform::ReplaceFileBytes(fileName, block);
    if (!saved) {
        message = "Не удалось записать файл таблицы \"" + fileName + "\" (" + saved.Failure + ")";
        return false;
    }
    return true;
}

bool LoadKX4123TableFile(zvkTKX4123TemperatureTable &table, const std::string &fileName, std::string &message)
{
    std::vector<std::uint8_t> bytes;
    // TooLong falls through to the size check below, which refuses any byte count other than 520.
    switch (platform::ReadFileBytes(fileName, KX4123_TABLE_BLOCK_SIZE, bytes)) {
    case platform::FileReadStatus::Missing:
        message = "Файл таблицы \"" + fileName + "\" не найден";
        return false;
    case platform::FileReadStatus::Unreadable:
        message = "Файл таблицы \"" + fileName + "\" не читается";
        return false;
    case platform::FileReadStatus::TooLong:
    case platform::FileReadStatus::Read:
        break;
    }
    if (bytes.size() != KX4123_TABLE_BLOCK_SIZE) {
        message = "Файл таблицы \"" + fileName + "\" должен содержать ровно " +
                  std::to_string(KX4123_TABLE_BLOCK_SIZE) + " байт";
        return false;
    }
    KX4123TableBlock block{};
    // The size check above ensures that the bytes fill the block exactly.
    std::copy(bytes.begin(), bytes.end(), block.begin());
    KX4123BlockToTable(block, table);
    return true;
}
