#pragma once

// The KX4123 thermocouple normalisation table: 256 values with a start
// temperature, a step and a six-character name, as the user edits it, and
// its 520-byte image, the same in the device's registers and in a table file:
//
//   offset 0    256 coded values, 16-bit little-endian words (0x7FFF: value 0)
//   offset 512  start temperature, signed byte, degrees Celsius
//   offset 513  step, unsigned byte
//   offset 514  name, six cp1251 bytes; a shorter name ends in a zero byte
//
// A table that cannot be coded faithfully (a cell that is empty or no number,
// a value whose coded word does not fit, a start or step past its byte) is
// refused with a message naming the cell, so nothing wrong reaches a device
// or a file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::size_t KX4123_TABLE_SIZE = 256;
inline constexpr std::size_t KX4123_TABLE_NAME_LENGTH = 6;
inline constexpr std::size_t KX4123_TABLE_BLOCK_SIZE = 520;
inline constexpr std::size_t KX4123_TABLE_START_OFFSET = 512;
inline constexpr std::size_t KX4123_TABLE_STEP_OFFSET = 513;
inline constexpr std::size_t KX4123_TABLE_NAME_OFFSET = 514;

// The values that code into a word of their own: beyond them the word no
// longer fits 16 bits, and the two just above the top code to the word of
// value 0.
inline constexpr std::int32_t KX4123_TABLE_VALUE_MIN = -80003;
inline constexpr std::int32_t KX4123_TABLE_VALUE_MAX = 79996;
// The value an empty cell (or a lone "-") enters the table as.
inline constexpr std::int32_t KX4123_TABLE_EMPTY_VALUE = 32767;

using KX4123TableBlock = std::array<std::uint8_t, KX4123_TABLE_BLOCK_SIZE>;

// Rounds to the nearest integer, halves away from zero, and keeps the low
// 16 bits.
std::uint16_t RoundToWord(double x);
// The scale of the coding: 0.4096 for values and words from 0 up, 0.4095875 below.
double ThermocoupleScale(double n);
// 0 codes to 0x7FFF; any other value v to RoundToWord(v * scale).
std::uint16_t EncodeThermocoupleValue(std::int32_t value);
// 0x7FFF decodes to 0; any other word w (signed) to w / scale, rounded.
std::int32_t DecodeThermocoupleWord(std::uint16_t word);

class zvkTKX4123TemperatureTable
{
public:
    virtual ~zvkTKX4123TemperatureTable() = default;

    virtual void GetValues(std::vector<std::int32_t> &values) const { values = values_; }
    // Replaces the values; any cell error noted by AddValueText is forgotten.
    virtual void SetValues(const std::vector<std::int32_t> &values);
    // Appends the integer that the text holds; an empty text or "-" appends
    // KX4123_TABLE_EMPTY_VALUE. Any other text that is no integer (letters,
    // fractions, blanks) appends a placeholder and marks the cell, so that
    // CheckTable refuses the table. False for such a text.
    virtual bool AddValueText(const std::string &text);
    virtual void ClearValues();
    virtual void GetName(std::string &name) const { name = name_; }
    // UTF-8; stored in the block as cp1251, cut to six bytes.
    virtual void SetName(const std::string &name) { name_ = name; }
    virtual void SetStartTemperature(std::int32_t value) { startTemperature_ = value; }
    virtual std::int32_t GetStartTemperature() const { return startTemperature_; }
    virtual void SetStep(std::int32_t value) { step_ = value; }
    virtual std::int32_t GetStep() const { return step_; }

    // True when the table can be coded as it is; else false with a message
    // that names the first faulty cell (counted from 1) or field.
    bool CheckTable(std::string &message) const;

private:
    struct BadCell
    {
        std::size_t Index;
        std::string Text;
    };

    std::vector<std::int32_t> values_;
    std::int32_t startTemperature_ = 0;
    std::int32_t step_ = 0;
    std::string name_;
    std::optional<BadCell> badCell_;
};

// The table as a block; false (block unchanged, message set) when CheckTable
// refuses it. Values missing from a short table code as 0; values past the
// 256th are not part of the table and are refused.
bool KX4123TableToBlock(const zvkTKX4123TemperatureTable &table, KX4123TableBlock &block, std::string &message);
// The block into the table: 256 decoded values, the start, the step and the
// six name bytes (a zero byte stays a character of the name).
void KX4123BlockToTable(const KX4123TableBlock &block, zvkTKX4123TemperatureTable &table);

// The table file is the bare block. Save writes a new file in place of the
// old one; Load reads a file of exactly 520 bytes and never creates one.
// Each gives false with a message for the user when it cannot.
[[nodiscard]] bool SaveKX4123TableFile(const zvkTKX4123TemperatureTable &table, const std::string &fileName,
                                       std::string &message);
[[nodiscard]] bool LoadKX4123TableFile(zvkTKX4123TemperatureTable &table, const std::string &fileName,
                                       std::string &message);
