#pragma once

// One entry of the RV7702 type catalogue: a data type with its identifiers,
// its size, display name and key, a scaling rule, and the raw bytes of its
// last value with the text made from them. Entries are copied by value into
// the catalogue's sorted indexes, device lists and valued copies.
//
// Names and keys are UTF-8 texts kept to the byte (look-alike Latin and
// Cyrillic letters and trailing blanks included); their bounds (99 and 19
// characters) count characters, as the fixed fields of the device's own
// tables do.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Scaling rules of an entry (ScaleKind).
inline constexpr std::int32_t SCALE_MILLI = 1;
inline constexpr std::int32_t SCALE_CENTI = 2;
inline constexpr std::int32_t SCALE_DECI = 3;
inline constexpr std::int32_t SCALE_UNIT = 4;
inline constexpr std::int32_t SCALE_DATE_TIME = 5;
inline constexpr std::int32_t SCALE_24BIT = 6;
inline constexpr std::int32_t SCALE_PERIOD = 7;
inline constexpr std::int32_t SCALE_DIV32 = 8;
inline constexpr std::int32_t SCALE_TWO_BITS = 9;
inline constexpr std::int32_t SCALE_ONE_BIT = 10;
inline constexpr std::int32_t SCALE_RAW = 11;

// Sign kinds: no number (shown as a text by its scale kind), signed, unsigned.
inline constexpr std::uint8_t kSignNone = 0;
inline constexpr std::uint8_t kSignSigned = 1;
inline constexpr std::uint8_t kSignUnsigned = 2;

// The fixed fields of a name and of a key, terminating zero included.
inline constexpr std::size_t kDeviceTypeNameField = 100;
inline constexpr std::size_t kDeviceTypeKeyField = 20;

// A pair as one 64-bit id: sub id in the upper half, type id in the lower.
std::uint64_t DeviceTypePairId(std::int32_t typeId, std::int32_t subId);

// Number of characters (code points) of a UTF-8 text.
std::size_t Utf8CharacterCount(std::string_view text);

class zvkTDeviceType
{
public:
    zvkTDeviceType() = default;
    virtual ~zvkTDeviceType() = default;
    zvkTDeviceType(const zvkTDeviceType &) = default;
    zvkTDeviceType &operator=(const zvkTDeviceType &) = default;
    zvkTDeviceType(zvkTDeviceType &&) = default;
    zvkTDeviceType &operator=(zvkTDeviceType &&) = default;

    // 1000, 100, 10, 1 for the milli, centi, deci and unit kinds; else 0.
    virtual int GetScaleDivisor() const;
    virtual void Reserved2() {}
    // A text longer than the field leaves the old one in place.
    virtual void SetName(std::string_view name);
    virtual void GetName(std::string &name) const;
    virtual void SetKey(std::string_view key);
    virtual void GetKey(std::string &key) const;
    virtual void SetNameText(const char *name);
    virtual const char *GetNameText() const;
    virtual void SetKeyText(const char *key);
    virtual const char *GetKeyText() const;
    virtual int GetSizeInBits() const;
    virtual int GetSizeInBytes() const;
    virtual std::uint64_t GetId() const;
    virtual std::uint64_t GetId3() const;
    virtual std::uint64_t GetId2() const;
    virtual int GetAux1() const;
    virtual int GetAux2() const;
    virtual bool IsNumeric() const;
    virtual int Reserved19() const { return 0; }
    virtual int Reserved20() const { return 0; }
    virtual int Reserved21() const { return 0; }
    virtual int Reserved22() const { return 0; }
    virtual int Reserved23() const { return 0; }
    // Every field but the value text.
    virtual void AssignTo(zvkTDeviceType &target) const;

    // Byte order 0: the raw bytes as stored, first byte least significant;
    // 1: the bytes of every 16-bit pair swapped first.
    virtual std::int32_t GetValueAsLong(int byteOrder) const;
    virtual std::int16_t GetValueAsShort(int byteOrder) const;
    virtual std::uint32_t GetValueAsULong(int byteOrder) const;
    virtual std::uint16_t GetValueAsUShort(int byteOrder) const;
    // 0 for an empty raw value.
    virtual std::uint8_t GetValueAsByte() const;
    // The raw bytes up to the first zero, cp1251, as UTF-8.
    virtual void GetValueAsRawText(int byteOrder, std::string &text) const;
    // The first 7 raw bytes; missing bytes are 0.
    virtual void GetValueAsDateTime(std::span<std::uint8_t, 7> out, int byteOrder) const;
    virtual void GetValueAs24Bit(std::span<std::uint8_t, 3> out, int byteOrder) const;
    virtual void SetRawValue(const std::vector<std::uint8_t> &bytes);
    // Writes count bits (0 or more than the size: the whole size) of the
    // source from its bit sourceBitOffset into the raw value from bit 0 and
    // clears the raw value's remaining bits. The raw value is first grown to
    // the type's size; source bits past its end count as 0.
    virtual void PutValueBits(std::span<const std::uint8_t> source, std::uint64_t sourceBitOffset,
                              std::uint64_t ignoredId, std::uint64_t count, int ignored);
    virtual void SetValueBits(std::span<const std::uint8_t> source, std::uint64_t count, int ignored);
    // Fills and returns ValueText. Numbers are written with '.' whatever the
    // locale, and an exact zero as "0.0".
    virtual const std::string &GetValueAsText(int byteOrder);
    virtual double GetValueAsDouble(int byteOrder) const;

    // Filling (the catalogue rows).
    void SetIds(std::int32_t typeId, std::int32_t subId) { TypeId = typeId; SubId = subId; }
    void SetLayout(std::uint16_t sizeInBits, std::int32_t scaleKind, std::uint8_t decimals, std::uint8_t signKind)
    {
        SizeInBits = sizeInBits;
        ScaleKind = scaleKind;
        Decimals = decimals;
        SignKind = signKind;
    }

    std::string ValueText;
    std::vector<std::uint8_t> RawValue;
    std::vector<zvkTDeviceType> ValueCopies;
    std::int32_t TypeId = -1;
    std::int32_t SubId = -1;
    std::int32_t TypeId2 = -1;
    std::int32_t SubId2 = -1;
    std::int32_t TypeId3 = -1;
    std::int32_t SubId3 = -1;
    std::uint16_t SizeInBits = 0;
    std::int32_t ScaleKind = 0;
    std::string Name;
    std::string Key;
    std::uint8_t Decimals = 0;
    std::uint8_t SignKind = kSignNone;
    std::int32_t Aux1 = -1;
    std::int32_t Aux2 = -1;

private:
    std::uint64_t RawNumber(int byteOrder, std::size_t maximumBytes) const;
};
