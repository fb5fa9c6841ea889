/*
 * Holds a byte buffer of one or more IEC 101 ASDUs laid end to end, with a cursor at the start of
 * the selected one. Each ASDU's layout comes from its type byte, looked up in AsduTypeTable for
 * per-element sizes, and from its VSQ byte. The VSQ byte gives the SQ bit and the object count,
 * except that a segment takes its length from its LOS byte. Every header and object accessor works
 * relative to the cursor and returns -1, 0 or false when the bytes it needs are missing. The
 * collectors walk every ASDU through SelectASDU and put the cursor back afterwards.
 */
#include "devices/iec101/asdu.h"

#include <algorithm>

namespace
{

// A segment's object: address, name of file, name of section, length of
// segment (LOS), then LOS bytes of the file.
constexpr int kSegmentLosOffset = 10;
// ObjectsLength of a segment is these 6 bytes plus LOS, so with LOS 20 the segment's objects take
// 26 bytes.
constexpr int kSegmentFixedObjectBytes = 6;

// The sizes of the current ASDU's type, or none when the table lacks it.
TASDUObjectDescriptor &SizesOfCurrent(TASDUObjectDescriptor &descriptor, const TASDU &asdu)
{
    // Reset comes first because Lookup leaves the descriptor untouched on a miss, so an unknown
    // type gets the default sizes rather than the previous type's.
    descriptor.Reset();
    descriptor.Lookup(asdu.GetTypeId());
    return descriptor;
}

} // namespace

// ---- the type table's rows -------------------------------------------------

void TASDUObjectDescriptor::FillTable(std::vector<TASDUObjectDescriptor> &out)
{
    const std::span<const TASDUObjectDescriptor> table = AsduTypeTable();
    out.assign(table.begin(), table.end());
}

void TASDUObjectDescriptor::Reset()
{
    *this = TASDUObjectDescriptor{};
}

// On a match the whole first matching row is copied over *this; duplicates later in the table are
// never reached.
bool TASDUObjectDescriptor::Lookup(int typeId)
{
    for (const TASDUObjectDescriptor &row : AsduTypeTable())
    {
        if (row.TypeId == typeId)
        {
            *this = row;
            return true;
        }
    }
    return false;
}

int TASDUObjectDescriptor::GetValueSize(const TASDU &asdu)
{
    return SizesOfCurrent(*this, asdu).ValueSize;
}

int TASDUObjectDescriptor::GetTimeSize(const TASDU &asdu)
{
    return SizesOfCurrent(*this, asdu).TimeSize;
}

int TASDUObjectDescriptor::GetReservedSize(const TASDU &asdu)
{
    return SizesOfCurrent(*this, asdu).ReservedSize;
}

int TASDUObjectDescriptor::GetQualifierSize(const TASDU &asdu)
{
    return SizesOfCurrent(*this, asdu).QualifierSize;
}

// The looked-up sizes are not used for the result; it comes from the layout at the ASDU's cursor,
// which for SQ = 1 and for segments spans the whole objects block.
int TASDUObjectDescriptor::GetObjectSize(const TASDU &asdu)
{
    SizesOfCurrent(*this, asdu);
    return asdu.GetObjectSizeAt(asdu.GetCursor());
}

// A negative ValueSize counts as no value bytes, so value 2, qualifier 1, time 3 and reserved 0
// give 6, and value -1 with the same others gives 4.
int TASDUObjectDescriptor::ElementSize() const
{
    return std::max(0, ValueSize) + QualifierSize + TimeSize + ReservedSize;
}

// ---- layout ----------------------------------------------------------------

TASDU::Layout TASDU::LayoutAt(std::size_t offset) const
{
    // A field whose byte lies past the end of the buffer keeps its Layout default, so a truncated
    // ASDU still yields a layout.
    Layout layout;
    if (offset < bytes_.size())
        layout.Type = bytes_[offset];
    if (offset + 1 < bytes_.size())
    {
        // For example, VSQ 0x83 means a sequence of 3 elements.
        layout.Sequence = (bytes_[offset + 1] & 0x80) != 0;
        layout.Number = bytes_[offset + 1] & 0x7F;
    }
    layout.Sizes.Lookup(layout.Type);
    if (layout.Type == kAsduTypeSegment)
    {
        // The table cannot say how long a segment is; its LOS byte does. A
        // segment is one object whatever its VSQ says.
        const std::size_t los = offset + kSegmentLosOffset;
        layout.ObjectsLength = kSegmentFixedObjectBytes + (los < bytes_.size() ? bytes_[los] : 0);
        layout.Objects = 1;
        layout.ObjectSize = layout.ObjectsLength;
    }
    else if (layout.Sequence)
    {
        // One address followed by Number elements, so 3 elements of 6 bytes take kAsduAddressSize
        // + 18.
        layout.ObjectsLength = kAsduAddressSize + layout.Number * layout.Sizes.ElementSize();
        layout.Objects = layout.Number;
        layout.ObjectSize = layout.ObjectsLength;
    }
    else
    {
        // Without SQ each object carries its own address, and its size is the table's ObjectSize.
        layout.ObjectsLength = layout.Number * layout.Sizes.ObjectSize;
        layout.Objects = layout.Number;
        layout.ObjectSize = layout.Sizes.ObjectSize;
    }
    return layout;
}

// The arithmetic is 64-bit, so begin + length cannot wrap, and negative inputs are rejected.
bool TASDU::Inside(std::int64_t begin, std::int64_t length) const
{
    return begin >= 0 && length >= 0 && begin + length <= static_cast<std::int64_t>(bytes_.size());
}

// A cursor of -1, left by a failed SelectASDU, makes this false, so every accessor fails until a
// select succeeds.
bool TASDU::HasCurrentByte(int index) const
{
    return cursor_ >= 0 && static_cast<std::size_t>(cursor_) + index < bytes_.size();
}

bool TASDU::CurrentLayout(Layout &layout) const
{
    if (!HasCurrentByte(0))
        return false;
    layout = LayoutAt(static_cast<std::size_t>(cursor_));
    return true;
}

// With SQ only index 0 exists and covers the whole block. Otherwise object i starts i * ObjectSize
// after the header. Ranges running past the buffer are refused.
bool TASDU::ObjectRange(const Layout &layout, int i, std::int64_t &begin, std::int64_t &length) const
{
    if (layout.Sequence && layout.Type != kAsduTypeSegment)
    {
        // The address and every element are one block.
        if (i != 0)
            return false;
        begin = cursor_ + kAsduHeaderSize;
        length = layout.ObjectsLength;
    }
    else
    {
        if (i < 0 || i >= layout.Objects)
            return false;
        begin = cursor_ + kAsduHeaderSize + static_cast<std::int64_t>(i) * layout.ObjectSize;
        length = layout.ObjectSize;
    }
    return Inside(begin, length);
}

bool TASDU::ElementStart(const Layout &layout, int i, std::int64_t &valueBegin) const
{
    std::int64_t begin = 0;
    std::int64_t length = 0;
    if (layout.Sequence && layout.Type != kAsduTypeSegment)
    {
        // Element i lies inside the single SQ block, after its one address, so its value starts at
        // begin + address + i * ElementSize.
        if (i < 0 || i >= layout.Number || !ObjectRange(layout, 0, begin, length))
            return false;
        valueBegin = begin + kAsduAddressSize + static_cast<std::int64_t>(i) * layout.Sizes.ElementSize();
        return true;
    }
    // Without SQ, element i is object i, and an object shorter than an address has no value.
    if (!ObjectRange(layout, i, begin, length) || length < kAsduAddressSize)
        return false;
    valueBegin = begin + kAsduAddressSize;
    return true;
}

// ---- the whole container ---------------------------------------------------

void TASDU::Assign(std::span<const std::uint8_t> bytes)
{
    bytes_.assign(bytes.begin(), bytes.end());
    // cursor_ is left as it was, so a SelectASDU call should follow.
    count_ = CountASDUs();
}

void TASDU::GetBytes(std::vector<std::uint8_t> &out) const
{
    out = bytes_;
}

void TASDU::Clear()
{
    bytes_.clear();
    count_ = 0;
}

void TASDU::ResetHeader()
{
    Clear();
    // The buffer is no longer empty and count_ stays 0, so InitASDU refuses it afterwards.
    bytes_.assign(kAsduHeaderSize, 0);
}

bool TASDU::InitASDU(std::uint8_t typeId, bool sq)
{
    // InitASDU works only on an empty buffer. VSQ 0x81 or 0x01 declares one object, with or
    // without SQ, and the buffer is then zero-filled to that type's length.
    if (!bytes_.empty())
        return false;
    bytes_ = {typeId, static_cast<std::uint8_t>(sq ? 0x81 : 0x01), 0, 0, 0};
    bytes_.resize(kAsduHeaderSize + LayoutAt(0).ObjectsLength, 0);
    cursor_ = 0;
    count_ = 1;
    return true;
}

int TASDU::CountASDUs() const
{
    // Every length is at least a header, so the walk ends.
    int count = 0;
    // A trailing partial ASDU is still counted; IsCompleteAt tells it apart.
    for (std::size_t offset = 0; offset < bytes_.size(); offset += kAsduHeaderSize + LayoutAt(offset).ObjectsLength)
        ++count;
    return count;
}

int TASDU::GetASDUOffset(int n) const
{
    if (bytes_.empty() || n < 0)
        return -1;
    std::size_t offset = 0;
    for (int i = 0; i < n; ++i)
    {
        offset += kAsduHeaderSize + LayoutAt(offset).ObjectsLength;
        // A start at or past the end is -1, so two ASDUs of 10 and 12 bytes give 10 for n = 1 and
        // -1 for n = 2.
        if (offset >= bytes_.size())
            return -1;
    }
    return static_cast<int>(offset);
}

int TASDU::GetObjectsLength(int offset) const
{
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes_.size())
        return -1;
    return LayoutAt(static_cast<std::size_t>(offset)).ObjectsLength;
}

int TASDU::GetASDULength(int offset) const
{
    const int objects = GetObjectsLength(offset);
    return objects < 0 ? -1 : kAsduHeaderSize + objects;
}

int TASDU::GetObjectSizeAt(int offset) const
{
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes_.size())
        return 0;
    return LayoutAt(static_cast<std::size_t>(offset)).ObjectSize;
}

bool TASDU::IsCompleteAt(int offset) const
{
    const int length = GetASDULength(offset);
    // An ASDU is complete only when all of its computed length lies in the buffer.
    return length >= 0 && Inside(offset, length);
}

bool TASDU::SelectASDU(int n)
{
    cursor_ = GetASDUOffset(n);
    return cursor_ >= 0;
}

// ---- the header of the current ASDU ----------------------------------------

bool TASDU::SetTypeId(std::uint8_t typeId)
{
    if (!HasCurrentByte(0))
        return false;
    bytes_[cursor_] = typeId;
    return true;
}

int TASDU::GetTypeId() const
{
    return HasCurrentByte(0) ? bytes_[cursor_] : -1;
}

bool TASDU::SetSQ(bool sq)
{
    if (!HasCurrentByte(1))
        return false;
    std::uint8_t &vsq = bytes_[cursor_ + 1];
    // Only bit 7 changes; the count bits are kept.
    vsq = static_cast<std::uint8_t>(sq ? vsq | 0x80 : vsq & 0x7F);
    return true;
}

int TASDU::GetSQ() const
{
    return HasCurrentByte(1) ? (bytes_[cursor_ + 1] >> 7) : -1;
}

bool TASDU::SetObjectCount(std::uint8_t count)
{
    if (!HasCurrentByte(1))
        return false;
    std::uint8_t &vsq = bytes_[cursor_ + 1];
    // The count is masked to 7 bits and SQ is kept, so count 130 stores 2. The buffer is not
    // resized.
    vsq = static_cast<std::uint8_t>((vsq & 0x80) | (count & 0x7F));
    return true;
}

int TASDU::GetObjectCount() const
{
    return HasCurrentByte(1) ? (bytes_[cursor_ + 1] & 0x7F) : -1;
}

bool TASDU::SetCOT(std::uint8_t cot)
{
    if (!HasCurrentByte(2))
        return false;
    bytes_[cursor_ + 2] = cot;
    return true;
}

int TASDU::GetCOT() const
{
    return HasCurrentByte(2) ? bytes_[cursor_ + 2] : -1;
}

bool TASDU::SetCommonAddress(std::uint16_t address)
{
    // The address is stored low byte first, so 0x1234 is written as 0x34, 0x12.
    if (!HasCurrentByte(4))
        return false;
    bytes_[cursor_ + 3] = static_cast<std::uint8_t>(address);
    bytes_[cursor_ + 4] = static_cast<std::uint8_t>(address >> 8);
    return true;
}

// ---- the information objects of the current ASDU ---------------------------

int TASDU::GetAddressCount() const
{
    const int sq = GetSQ();
    // With SQ one address serves every element.
    return sq == 1 ? 1 : GetObjectCount();
}

bool TASDU::GetObjectBytes(int i, std::vector<std::uint8_t> &out) const
{
    Layout layout;
    std::int64_t begin = 0;
    std::int64_t length = 0;
    if (!CurrentLayout(layout) || !ObjectRange(layout, i, begin, length))
        return false;
    out.insert(out.end(), bytes_.begin() + begin, bytes_.begin() + begin + length);
    return true;
}

int TASDU::GetObjectIOA(int i) const
{
    Layout layout;
    std::int64_t begin = 0;
    std::int64_t length = 0;
    if (!CurrentLayout(layout) || !ObjectRange(layout, i, begin, length) || length < kAsduAddressSize)
        return -1;
    // The IOA is two bytes, low byte first.
    return bytes_[begin] | (bytes_[begin + 1] << 8);
}

int TASDU::GetElementIOA(int i) const
{
    // In a sequence, element i's address is the first address plus i, so with 100 element 2 is
    // 102.
    if (GetSQ() == 1 && GetTypeId() != kAsduTypeSegment)
    {
        const int ioa = GetObjectIOA(0);
        return ioa < 0 || i < 0 ? -1 : ioa + i;
    }
    return GetObjectIOA(i);
}

bool TASDU::SetIOA(int i, std::uint16_t ioa)
{
    Layout layout;
    std::int64_t begin = 0;
    std::int64_t length = 0;
    if (!CurrentLayout(layout))
        return false;
    // With SQ = 1 the ASDU has one address, whatever i says.
    if (layout.Sequence && layout.Type != kAsduTypeSegment)
        i = 0;
    if (!ObjectRange(layout, i, begin, length) || length < kAsduAddressSize)
        return false;
    bytes_[begin] = static_cast<std::uint8_t>(ioa);
    bytes_[begin + 1] = static_cast<std::uint8_t>(ioa >> 8);
    return true;
}

int TASDU::GetValueSize() const
{
    Layout layout;
    return CurrentLayout(layout) ? layout.Sizes.ValueSize : 0;
}

int TASDU::GetObjectValueSize() const
{
    Layout layout;
    if (!CurrentLayout(layout))
        return 0;
    // With SQ the object is the whole block, so its value size is that of all the elements.
    return layout.Sequence ? layout.Sizes.ValueSize * layout.Number : layout.Sizes.ValueSize;
}

bool TASDU::GetObjectValue(int i, std::vector<std::uint8_t> &out) const
{
    Layout layout;
    // A negative ValueSize marks a type without value bytes.
    if (!CurrentLayout(layout) || layout.Sizes.ValueSize < 0)
        return false;
    const int valueSize = layout.Sizes.ValueSize;
    std::int64_t begin = 0;
    if (layout.Sequence && layout.Type != kAsduTypeSegment)
    {
        // Object 0 is every element's value in turn, without their
        // qualifier, time and reserved bytes.
        std::int64_t length = 0;
        if (!ObjectRange(layout, i, begin, length))
            return false;
        // Each e is below Number and the block's range was already checked, so ElementStart
        // succeeds here.
        for (int e = 0; e < layout.Number; ++e)
        {
            ElementStart(layout, e, begin);
            out.insert(out.end(), bytes_.begin() + begin, bytes_.begin() + begin + valueSize);
        }
        return true;
    }
    if (!ElementStart(layout, i, begin))
        return false;
    out.insert(out.end(), bytes_.begin() + begin, bytes_.begin() + begin + valueSize);
    return true;
}

bool TASDU::SetObjectValue(int i, std::span<const std::uint8_t> data)
{
    Layout layout;
    std::int64_t begin = 0;
    // Data shorter than ValueSize overwrites only the leading bytes; the rest keep their contents.
    if (!CurrentLayout(layout) || static_cast<std::int64_t>(data.size()) > layout.Sizes.ValueSize ||
        !ElementStart(layout, i, begin))
        return false;
    std::copy(data.begin(), data.end(), bytes_.begin() + begin);
    return true;
}

bool TASDU::SetObjectQualifier(int i, std::uint8_t qualifier)
{
    Layout layout;
    std::int64_t begin = 0;
    if (!CurrentLayout(layout) || !ElementStart(layout, i, begin))
        return false;
    // A type without a qualifier accepts the call and changes nothing.
    if (layout.Sizes.QualifierSize > 0)
        bytes_[begin + std::max(0, layout.Sizes.ValueSize)] = qualifier;
    return true;
}

bool TASDU::GetObjectTime(int i, std::vector<std::uint8_t> &out) const
{
    Layout layout;
    std::int64_t begin = 0;
    if (!CurrentLayout(layout) || layout.Sizes.TimeSize == 0 || !ElementStart(layout, i, begin))
        return false;
    // The time follows the value and the qualifier.
    begin += std::max(0, layout.Sizes.ValueSize) + layout.Sizes.QualifierSize;
    out.insert(out.end(), bytes_.begin() + begin, bytes_.begin() + begin + layout.Sizes.TimeSize);
    return true;
}

template <std::size_t N> bool TASDU::GetObjectTimeN(int i, std::array<std::uint8_t, N> &out) const
{
    std::vector<std::uint8_t> time;
    // The size must match exactly, so a 7-byte time makes the 3-byte reader fail.
    if (!GetObjectTime(i, time) || time.size() != N)
        return false;
    std::copy(time.begin(), time.end(), out.begin());
    return true;
}

bool TASDU::GetObjectTime3(int i, std::array<std::uint8_t, 3> &out) const
{
    return GetObjectTimeN(i, out);
}

bool TASDU::GetObjectTime7(int i, std::array<std::uint8_t, 7> &out) const
{
    return GetObjectTimeN(i, out);
}

// ---- readers over the whole sequence ---------------------------------------

bool TASDU::GetAllValues(std::vector<std::uint8_t> &out) const
{
    if (!IsCompleteAt(cursor_))
        return false;
    // A segment yields its raw file data: LOS bytes starting after the LOS byte.
    if (GetTypeId() == kAsduTypeSegment)
    {
        const std::int64_t begin = cursor_ + kSegmentLosOffset + 1;
        const std::int64_t length = bytes_[cursor_ + kSegmentLosOffset];
        out.insert(out.end(), bytes_.begin() + begin, bytes_.begin() + begin + length);
        return true;
    }
    // Values gather in a local vector so that a failure leaves out unchanged.
    std::vector<std::uint8_t> values;
    const int addresses = GetAddressCount();
    for (int j = 0; j < addresses; ++j)
        if (!GetObjectValue(j, values))
            return false;
    out.insert(out.end(), values.begin(), values.end());
    return true;
}

bool TASDU::CollectAllValues(std::vector<std::uint8_t> &out)
{
    // The cursor is restored even on failure. End-of-initialisation ASDUs are skipped, and out
    // grows only when every ASDU succeeds.
    const int saved = cursor_;
    std::vector<std::uint8_t> values;
    bool complete = true;
    for (int n = 0; n < count_ && complete; ++n)
    {
        if (!SelectASDU(n))
            complete = false;
        else if (GetTypeId() != kAsduTypeEndOfInitialisation)
            complete = GetAllValues(values);
    }
    cursor_ = saved;
    if (complete)
        out.insert(out.end(), values.begin(), values.end());
    return complete;
}

template <typename Chunk> bool TASDU::CollectTimes(std::vector<Chunk> &out)
{
    // Only the current ASDU's SQ is checked here. A cursor of -1 gives GetSQ -1, so the walk still
    // runs.
    if (GetSQ() == 1)
        return false;
    const int saved = cursor_;
    for (int n = 0; n < count_; ++n)
    {
        // Clock-synchronisation ASDUs are skipped.
        if (!SelectASDU(n) || GetTypeId() == kAsduTypeClockSynchronisation)
            continue;
        const int addresses = GetAddressCount();
        for (int j = 0; j < addresses; ++j)
        {
            Chunk chunk;
            // Elements whose time size differs from the chunk's array are skipped.
            if (GetObjectTimeN(j, chunk.Time))
            {
                chunk.Ioa = static_cast<std::uint64_t>(GetElementIOA(j));
                out.push_back(chunk);
            }
        }
    }
    cursor_ = saved;
    // Entries already in out before the call also make this true.
    return !out.empty();
}

bool TASDU::GetSporadicTimes(std::vector<TSporadicTimeChunk> &out)
{
    // The chunk type fixes the time size through the length of its Time array.
    return CollectTimes(out);
}

bool TASDU::GetSporadicModbusTimes(std::vector<TSporadicModbusTimeChunk> &out)
{
    return CollectTimes(out);
}
