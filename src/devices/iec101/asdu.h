#pragma once

// IEC 60870-5-101 application service data units: one or more ASDUs back to
// back with a cursor on the current one. This system's ASDUs have a one-byte
// cause of transmission, a two-byte common address and two-byte information
// object addresses:
//
//   0 type identification
//   1 variable structure qualifier: bit 7 SQ, bits 0-6 the number of objects
//     (SQ = 0) or of elements behind one address (SQ = 1)
//   2 cause of transmission, stored and compared whole
//   3 common address, low byte first
//   5 information objects
//
// How long an object of a type is comes from the type table. Replies come
// off the line, so no reader trusts a header: a getter whose bytes do not lie
// wholly inside the buffer fails (-1 or false) and reads nothing, and no setter
// writes outside the buffer. Nothing throws.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class TASDU;

// Segment of a file (F_SG_NA_1): its value length stands in the ASDU itself.
inline constexpr int kAsduTypeSegment = 125;
inline constexpr int kAsduTypeEndOfInitialisation = 70;
inline constexpr int kAsduTypeClockSynchronisation = 103;
inline constexpr int kAsduHeaderSize = 5;
inline constexpr int kAsduAddressSize = 2;

// One row of the type table: the sizes of one information object of a type.
struct TASDUObjectDescriptor
{
    std::int32_t TypeId = 0;
    // One object including its address (SQ = 0).
    std::int32_t ObjectSize = 0;
    // -1 for the segment type.
    std::int32_t ValueSize = 0;
    // 0, 3 (CP24Time2a) or 7 (CP56Time2a).
    std::int32_t TimeSize = 0;
    std::int32_t ReservedSize = 0;
    // A separate qualifier byte after the value: 0 or 1.
    std::int32_t QualifierSize = 0;

    // Empties out and appends every row of the type table.
    static void FillTable(std::vector<TASDUObjectDescriptor> &out);

    void Reset();
    // Copies the sizes of the first row with the type; false, with the sizes
    // left as they were, when the table lacks it.
    bool Lookup(int typeId);

    // Sizes for the current ASDU of asdu. A type the table lacks, or no
    // current ASDU, gives 0 for every size.
    int GetValueSize(const TASDU &asdu);
    int GetTimeSize(const TASDU &asdu);
    int GetReservedSize(const TASDU &asdu);
    int GetQualifierSize(const TASDU &asdu);
    // One object (SQ = 0) or the whole block of address and elements (SQ = 1).
    int GetObjectSize(const TASDU &asdu);

    // Value, qualifier, time and reserved bytes of one element of an SQ = 1
    // ASDU; never below 0 (the segment's -1 value size counts as nothing).
    int ElementSize() const;
};

// The rows of the type table, in table order.
std::span<const TASDUObjectDescriptor> AsduTypeTable();

// The address of an object with its CP24Time2a tag as received.
struct TSporadicTimeChunk
{
    std::uint64_t Ioa = 0;
    std::array<std::uint8_t, 3> Time{};
};

// The address of an object with its CP56Time2a tag as received.
struct TSporadicModbusTimeChunk
{
    std::uint64_t Ioa = 0;
    std::array<std::uint8_t, 7> Time{};
};

class TASDU
{
public:
    TASDU() = default;

    // The whole container.
    // Copies the bytes and counts the ASDUs; the cursor stays where it was.
    void Assign(std::span<const std::uint8_t> bytes);
    void GetBytes(std::vector<std::uint8_t> &out) const;
    const std::vector<std::uint8_t> &Bytes() const { return bytes_; }
    // Empties the bytes and the count; the cursor stays where it was.
    void Clear();
    // Clear, then five zero header bytes.
    void ResetHeader();
    // Builds one zeroed ASDU of the type with one object (or one element) at
    // offset 0 and makes it current. False, with nothing changed, when the
    // container still holds bytes: a second ASDU would overwrite nothing and
    // leave the count wrong.
    bool InitASDU(std::uint8_t typeId, bool sq);
    // ASDUs whose first byte lies inside the buffer, a truncated last one
    // included: it is counted so that readers see it and fail on it.
    int CountASDUs() const;
    int GetCount() const { return count_; }
    int GetCursor() const { return cursor_; }
    // Byte offset of ASDU n, -1 when there is none.
    int GetASDUOffset(int n) const;
    // The length the header of the ASDU at offset announces, which may run
    // past the buffer; -1 for an offset outside the buffer.
    int GetASDULength(int offset) const;
    int GetObjectsLength(int offset) const;
    int GetObjectSizeAt(int offset) const;
    // True when the ASDU at offset lies wholly inside the buffer.
    bool IsCompleteAt(int offset) const;
    // Makes ASDU n current; false, with no current ASDU, when it does not exist.
    bool SelectASDU(int n);

    // The header of the current ASDU. Getters give -1, and setters write
    // nothing and give false, without a current ASDU or its header byte.
    bool SetTypeId(std::uint8_t typeId);
    int GetTypeId() const;
    bool SetSQ(bool sq);
    int GetSQ() const;
    // Keeps the SQ bit: VSQ := SQ bit | (count & 0x7F).
    bool SetObjectCount(std::uint8_t count);
    int GetObjectCount() const;
    bool SetCOT(std::uint8_t cot);
    int GetCOT() const;
    bool SetCommonAddress(std::uint16_t address);

    // The information objects of the current ASDU; i counts from 0. With
    // SQ = 1 the objects are elements behind one address, and the whole
    // block is object 0 for GetObjectBytes, GetObjectIOA and GetObjectValue.
    int GetAddressCount() const;
    bool GetObjectBytes(int i, std::vector<std::uint8_t> &out) const;
    int GetObjectIOA(int i) const;
    int GetElementIOA(int i) const;
    bool SetIOA(int i, std::uint16_t ioa);
    int GetValueSize() const;
    int GetObjectValueSize() const;
    bool GetObjectValue(int i, std::vector<std::uint8_t> &out) const;
    // False, with nothing written, when data is longer than the value.
    bool SetObjectValue(int i, std::span<const std::uint8_t> data);
    // Writes nothing, but succeeds, for a type without a qualifier byte.
    bool SetObjectQualifier(int i, std::uint8_t qualifier);
    // The time tag of object i (element i with SQ = 1).
    bool GetObjectTime(int i, std::vector<std::uint8_t> &out) const;
    bool GetObjectTime3(int i, std::array<std::uint8_t, 3> &out) const;
    bool GetObjectTime7(int i, std::array<std::uint8_t, 7> &out) const;

    // Readers over the whole sequence. On failure they append nothing.
    // The value bytes of the current ASDU; for a segment its LOS data bytes.
    // False when the ASDU does not lie wholly inside the buffer.
    bool GetAllValues(std::vector<std::uint8_t> &out) const;
    // GetAllValues of every counted ASDU but the end-of-initialisation ones,
    // in order. False when one of them is missing or truncated, so that a
    // caller never takes the values of a damaged reply for the whole of it.
    bool CollectAllValues(std::vector<std::uint8_t> &out);
    // Every object's CP24Time2a tag over all counted ASDUs but the clock
    // synchronisation ones. False at once when the current ASDU has SQ = 1;
    // else true when out holds a chunk afterwards (out is appended to).
    bool GetSporadicTimes(std::vector<TSporadicTimeChunk> &out);
    bool GetSporadicModbusTimes(std::vector<TSporadicModbusTimeChunk> &out);

private:
    // The sizes of the ASDU that starts at offset, from the header bytes the
    // buffer holds (a missing byte reads as an unknown type or an empty VSQ).
    struct Layout
    {
        int Type = -1;
        bool Sequence = false;
        int Number = 0;
        TASDUObjectDescriptor Sizes;
        int ObjectsLength = 0; // bytes after the header
        int Objects = 0;       // valid object (SQ = 0) or element (SQ = 1) indexes
        int ObjectSize = 0;    // stride of the objects (SQ = 0)
    };
    Layout LayoutAt(std::size_t offset) const;
    bool HasCurrentByte(int index) const;
    bool CurrentLayout(Layout &layout) const;
    // The bytes GetObjectBytes (i) gives, when they lie inside the buffer.
    bool ObjectRange(const Layout &layout, int i, std::int64_t &begin, std::int64_t &length) const;
    // Where the value of object i (SQ = 0) or of element i (SQ = 1) begins,
    // when its object or its block of elements lies inside the buffer.
    bool ElementStart(const Layout &layout, int i, std::int64_t &valueBegin) const;
    bool Inside(std::int64_t begin, std::int64_t length) const;
    template <std::size_t N> bool GetObjectTimeN(int i, std::array<std::uint8_t, N> &out) const;
    template <typename Chunk> bool CollectTimes(std::vector<Chunk> &out);

    int cursor_ = 0;
    std::vector<std::uint8_t> bytes_;
    int count_ = 0;
};
