// The catalogue's typed value: identifiers, scaling and value texts.

#include "description/device_type.h"

#include <algorithm>
#include <array>

#include "common/byte_routines.h"
#include "common/time_routines.h"
#include "platform/text_codec.h"

std::uint64_t DeviceTypePairId(std::int32_t typeId, std::int32_t subId)
{
    // The sub id fills the high 32 bits and the type id the low 32 bits. Casting through uint32
    // stops a negative id from spreading sign bits into the other half. Type 5 with sub 2 gives
    // 0x0000000200000005.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(subId)) << 32) |
           static_cast<std::uint32_t>(typeId);
}

std::size_t Utf8CharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u)
            ++count;
    return count;
}

int zvkTDeviceType::GetScaleDivisor() const
{
    switch (ScaleKind)
    {
    case SCALE_MILLI:
        return 1000;
    case SCALE_CENTI:
        return 100;
    case SCALE_DECI:
        return 10;
    case SCALE_UNIT:
        return 1;
    default:
        // SCALE_PERIOD, SCALE_DIV32 and every other kind have no decimal divisor here and give 0.
        return 0;
    }
}

void zvkTDeviceType::SetName(std::string_view name)
{
    // The +1 reserves room for a terminator in the field size. A name that is too long is ignored,
    // and the old name stays.
    if (Utf8CharacterCount(name) + 1 <= kDeviceTypeNameField)
        Name.assign(name);
}

void zvkTDeviceType::GetName(std::string &name) const
{
    name = Name;
}

void zvkTDeviceType::SetKey(std::string_view key)
{
    if (Utf8CharacterCount(key) + 1 <= kDeviceTypeKeyField)
        Key.assign(key);
}

void zvkTDeviceType::GetKey(std::string &key) const
{
    key = Key;
}

void zvkTDeviceType::SetNameText(const char *name)
{
    // A null pointer is treated as an empty name.
    SetName(name == nullptr ? std::string_view{} : std::string_view{name});
}

const char *zvkTDeviceType::GetNameText() const
{
    // The pointer stays valid only until Name is next changed.
    return Name.c_str();
}

void zvkTDeviceType::SetKeyText(const char *key)
{
    SetKey(key == nullptr ? std::string_view{} : std::string_view{key});
}

const char *zvkTDeviceType::GetKeyText() const
{
    return Key.c_str();
}

int zvkTDeviceType::GetSizeInBits() const
{
    return SizeInBits;
}

int zvkTDeviceType::GetSizeInBytes() const
{
    // Integer division drops partial bytes, so 12 bits reports 1 byte.
    return SizeInBits / 8;
}

std::uint64_t zvkTDeviceType::GetId() const
{
    return DeviceTypePairId(TypeId, SubId);
}

std::uint64_t zvkTDeviceType::GetId3() const
{
    return DeviceTypePairId(TypeId3, SubId3);
}

std::uint64_t zvkTDeviceType::GetId2() const
{
    return DeviceTypePairId(TypeId2, SubId2);
}

int zvkTDeviceType::GetAux1() const
{
    return Aux1;
}

int zvkTDeviceType::GetAux2() const
{
    return Aux2;
}

bool zvkTDeviceType::IsNumeric() const
{
    return SignKind == kSignSigned || SignKind == kSignUnsigned;
}

void zvkTDeviceType::AssignTo(zvkTDeviceType &target) const
{
    if (&target == this)
        return;
    // The target's ValueText is saved across the whole-object copy and restored afterwards, so the
    // target keeps its own formatted text.
    std::string text = std::move(target.ValueText);
    target = *this;
    target.ValueText = std::move(text);
}

std::uint64_t zvkTDeviceType::RawNumber(int byteOrder, std::size_t maximumBytes) const
{
    // At most maximumBytes of the raw value are used. A byteOrder of 1 takes the swapped route,
    // and any other value is read little-endian.
    const std::size_t n = std::min(maximumBytes, RawValue.size());
    const std::span<const std::uint8_t> bytes(RawValue.data(), n);
    if (byteOrder == 1)
        return SwapBytePairsToUInt64(bytes, n);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

std::int32_t zvkTDeviceType::GetValueAsLong(int byteOrder) const
{
    std::uint64_t value = RawNumber(byteOrder, 4);
    // Sign extension from SizeInBits happens only when fewer than 4 raw bytes exist. With
    // SizeInBits 16 and bytes FF FF, 0xFFFF becomes -1.
    if (RawValue.size() < 4)
        value = static_cast<std::uint64_t>(SignExtend64(value, SizeInBits));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int16_t zvkTDeviceType::GetValueAsShort(int byteOrder) const
{
    return static_cast<std::int16_t>(GetValueAsLong(byteOrder));
}

std::uint32_t zvkTDeviceType::GetValueAsULong(int byteOrder) const
{
    // The unsigned reading never sign-extends.
    return static_cast<std::uint32_t>(RawNumber(byteOrder, 4));
}

std::uint16_t zvkTDeviceType::GetValueAsUShort(int byteOrder) const
{
    return static_cast<std::uint16_t>(GetValueAsULong(byteOrder));
}

std::uint8_t zvkTDeviceType::GetValueAsByte() const
{
    return RawValue.empty() ? 0 : RawValue.front();
}

void zvkTDeviceType::GetValueAsRawText(int byteOrder, std::string &text) const
{
    std::vector<std::uint8_t> buffer(RawValue);
    if (byteOrder == 1)
        SwapBytePairs(buffer);
    // The text stops at the first zero byte, or at the end of the buffer if there is none. The
    // search runs after any swap.
    const auto zero = std::find(buffer.begin(), buffer.end(), std::uint8_t{0});
    text = platform::Cp1251ToUtf8(
        std::string_view(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(zero - buffer.begin())));
}

void zvkTDeviceType::GetValueAsDateTime(std::span<std::uint8_t, 7> out, int byteOrder) const
{
    // Zero-filling first pads a raw value shorter than 7 bytes, and bytes past the seventh are
    // ignored.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    std::copy_n(RawValue.begin(), std::min<std::size_t>(7, RawValue.size()), out.begin());
    if (byteOrder == 1)
        SwapBytePairs(out);
}

void zvkTDeviceType::GetValueAs24Bit(std::span<std::uint8_t, 3> out, int byteOrder) const
{
    const std::uint32_t value = GetValueAsULong(byteOrder);
    // The low three bytes are written least significant first. Any swap has already been applied
    // inside GetValueAsULong.
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
}

void zvkTDeviceType::SetRawValue(const std::vector<std::uint8_t> &bytes)
{
    RawValue = bytes;
}

void zvkTDeviceType::PutValueBits(std::span<const std::uint8_t> source, std::uint64_t sourceBitOffset,
                                  std::uint64_t, std::uint64_t count, int)
{
    // The third and fifth parameters are not used. The element's own SizeInBits sets the width.
    const std::uint64_t size = SizeInBits;
    if (count == 0 || count > size)
        count = size;
    // Entries copied from the catalogue have an empty raw value; the bits
    // must land inside it.
    const std::size_t needed = static_cast<std::size_t>((size + 7) / 8);
    // The raw value only grows, never shrinks; bytes past the needed length are left alone.
    if (RawValue.size() < needed)
        RawValue.resize(needed, 0);
    const std::uint64_t sourceBits = static_cast<std::uint64_t>(source.size()) * 8;
    auto sourceBit = [&](std::uint64_t k) {
        // Source bits past the end of the span read as 0 instead of being read out of range.
        if (sourceBitOffset > sourceBits || k >= sourceBits - sourceBitOffset)
            return false;
        const std::uint64_t bit = sourceBitOffset + k;
        return ((source[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1u) != 0;
    };
    for (std::uint64_t k = 0; k < size; ++k)
    {
        std::uint8_t &byte = RawValue[static_cast<std::size_t>(k / 8)];
        const auto mask = static_cast<std::uint8_t>(1u << (k % 8));
        // Every bit up to size is written, and bits at or past count are cleared.
        if (k < count && sourceBit(k))
            byte = static_cast<std::uint8_t>(byte | mask);
        else
            byte = static_cast<std::uint8_t>(byte & ~mask);
    }
}

void zvkTDeviceType::SetValueBits(std::span<const std::uint8_t> source, std::uint64_t count, int ignored)
{
    // The bits are taken from the start of source.
    PutValueBits(source, 0, GetId(), count, ignored);
}

double zvkTDeviceType::GetValueAsDouble(int byteOrder) const
{
    if (!IsNumeric())
        return 0.0;
    // The sign kind decides whether the raw number is read signed or unsigned.
    const double raw = SignKind == kSignUnsigned ? static_cast<double>(GetValueAsULong(byteOrder))
                                                 : static_cast<double>(GetValueAsLong(byteOrder));
    switch (ScaleKind)
    {
    case SCALE_MILLI:
        return raw * 0.001;
    case SCALE_CENTI:
        return raw * 0.01;
    case SCALE_DECI:
        return raw * 0.1;
    case SCALE_UNIT:
        return raw;
    case SCALE_PERIOD:
        // A raw value of 0 gives 0 rather than dividing by zero. A raw value of 1024 gives 2400.
        return raw == 0.0 ? 0.0 : 2457600.0 / raw;
    case SCALE_DIV32:
        // This divides by 32, so a raw value of 64 gives 2.
        return raw * 0.03125;
    default:
        return 0.0;
    }
}

const std::string &zvkTDeviceType::GetValueAsText(int byteOrder)
{
    // The returned reference is to a member that the next call overwrites. Numeric kinds are
    // formatted with Decimals places; other kinds are chosen by ScaleKind.
    ValueText.clear();
    if (IsNumeric())
    {
        FormatFixed(GetValueAsDouble(byteOrder), ValueText, Decimals);
        return ValueText;
    }
    switch (ScaleKind)
    {
    case SCALE_DATE_TIME:
    {
        std::array<std::uint8_t, 7> bytes{};
        GetValueAsDateTime(bytes, byteOrder);
        SYSTEMTIME time{};
        Cp56Time2aToSystemTime(time, bytes);
        FormatShortDateTime(time, ValueText);
        break;
    }
    case SCALE_24BIT:
    {
        std::array<std::uint8_t, 3> bytes{};
        GetValueAs24Bit(bytes, byteOrder);
        Cp24Time2aToText(bytes, ValueText);
        break;
    }
    case SCALE_DIV32:
        // Non-numeric entries with this scale kind are shown as their raw text.
        GetValueAsRawText(byteOrder, ValueText);
        break;
    case SCALE_TWO_BITS:
    {
        const std::uint8_t byte = GetValueAsByte();
        // Bit 1 is written before bit 0, so a byte of 2 gives "10".
        ValueText.push_back((byte & 2u) != 0 ? '1' : '0');
        ValueText.push_back((byte & 1u) != 0 ? '1' : '0');
        break;
    }
    case SCALE_ONE_BIT:
        ValueText.push_back((GetValueAsByte() & 1u) != 0 ? '1' : '0');
        break;
    default:
        break;
    }
    return ValueText;
}
