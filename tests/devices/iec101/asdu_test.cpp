/*
 * Tests TASDU, a container of IEC 60870-5-101 ASDUs, and TASDUObjectDescriptor, its table of
 * per-type object sizes. Assign splits a byte buffer into back-to-back ASDUs and counts them.
 * SelectASDU moves a cursor, and most getters and setters then act on the selected ASDU, with
 * object sizes looked up from its type id. InitASDU builds a request from the table instead. The
 * last group feeds truncated and oversized buffers and requires every reader either to match the
 * complete ASDU or to fail without appending anything.
 */
#include "devices/iec101/asdu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only assigns; no ASDU is selected, so each test calls SelectASDU itself where it needs one.
TASDU Assigned(const Bytes &bytes)
{
    TASDU asdu;
    asdu.Assign(bytes);
    return asdu;
}

// ---- the type table ----------------------------------------------------------

struct TypeRow
{
    int type;
    int objectSize;
    int valueSize;
    int timeSize;
    int qualifierSize;
};

// FillTable clears the vector and fills 30 rows in ascending type order. Lookup copies one row's
// sizes into the descriptor.
TEST(AsduTypeTable, RowsAsTheStandardsTypesNeedThem)
{
    // The default row placed first would make the size 31 if FillTable appended instead of
    // clearing.
    std::vector<TASDUObjectDescriptor> table{TASDUObjectDescriptor{}};
    TASDUObjectDescriptor::FillTable(table);
    ASSERT_EQ(table.size(), 30u) << "FillTable empties out first";
    EXPECT_EQ(table.front().TypeId, 1);
    EXPECT_EQ(table[4].TypeId, 31) << "M_DP_TB_1 follows M_DP_TA_1";
    EXPECT_EQ(table.back().TypeId, 126);

    // Columns are type, object size, value size, time size and qualifier size. Type 35 gives 2 IOA
    // bytes + 2 value + 1 qualifier + 7 time = 12. Value size -1 for the segment marks a length
    // set by the data.
    const TypeRow rows[] = {
        {2, 6, 1, 3, 0},    // single point with CP24 tag
        {31, 10, 1, 7, 0},  // double point with CP56 tag
        {7, 7, 4, 0, 1},    // bitstring of 32 bits
        {11, 5, 2, 0, 1},   // scaled value
        {35, 12, 2, 7, 1},  // scaled value with CP56 tag
        {37, 14, 4, 7, 1},  // integrated total with CP56 tag
        {51, 6, 4, 0, 0},   // bitstring command
        {102, 2, 0, 0, 0},  // read command: an address only
        {103, 9, 7, 0, 0},  // clock synchronisation: the time is the value
        {121, 9, 6, 0, 1},  // section ready
        {123, 7, 5, 0, 0},  // last section: LSQ and checksum inside the value
        {125, 1, -1, 0, 0}, // segment
        {126, 15, 13, 0, 0} // directory
    };
    for (const TypeRow &row : rows) {
        TASDUObjectDescriptor descriptor;
        ASSERT_TRUE(descriptor.Lookup(row.type)) << row.type;
        EXPECT_EQ(descriptor.TypeId, row.type);
        EXPECT_EQ(descriptor.ObjectSize, row.objectSize) << row.type;
        EXPECT_EQ(descriptor.ValueSize, row.valueSize) << row.type;
        EXPECT_EQ(descriptor.TimeSize, row.timeSize) << row.type;
        EXPECT_EQ(descriptor.QualifierSize, row.qualifierSize) << row.type;
        EXPECT_EQ(descriptor.ReservedSize, 0) << row.type;
    }

    // Checks object size = 2-byte IOA + value + qualifier + time for every row except the segment,
    // e.g. type 37: 2 + 4 + 1 + 7 = 14.
    for (const TASDUObjectDescriptor &row : table) {
        if (row.TypeId != kAsduTypeSegment) {
            EXPECT_EQ(row.ObjectSize, 2 + row.ValueSize + row.QualifierSize + row.TimeSize) << row.TypeId;
        }
    }
}

TEST(AsduTypeTable, UnknownTypeKeepsTheSizesAndReadsAsZero)
{
    TASDUObjectDescriptor descriptor;
    ASSERT_TRUE(descriptor.Lookup(11));
    // The failed lookup does not reset the descriptor, so the sizes of type 11 stay (object size
    // 5).
    EXPECT_FALSE(descriptor.Lookup(13)) << "short floating point is not in the table";
    EXPECT_EQ(descriptor.ObjectSize, 5) << "a failed lookup leaves the sizes";

    // Size getters start from a fresh descriptor.
    TASDU asdu = Assigned({13, 0x02, 3, 1, 0, 0x01, 0x02, 0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(asdu.SelectASDU(0));
    // The size getters look up the selected ASDU's type themselves, so the stale sizes above do
    // not leak into them.
    EXPECT_EQ(descriptor.GetValueSize(asdu), 0);
    EXPECT_EQ(descriptor.GetObjectSize(asdu), 0);
    // Type 13 has object size 0, so the ASDU ends after its 5 header bytes despite VSQ announcing
    // 2 objects. The remaining 5 bytes are counted as a second ASDU, which gives a count of 2.
    EXPECT_EQ(asdu.GetASDULength(0), 5) << "an unknown type has no objects";
    EXPECT_EQ(asdu.GetCount(), 2) << "so what follows its header is the next ASDU";

    TASDU empty;
    // With nothing selected, the size getters return 0 rather than failing.
    ASSERT_FALSE(empty.SelectASDU(0));
    EXPECT_EQ(descriptor.GetTimeSize(empty), 0);
    EXPECT_EQ(descriptor.GetQualifierSize(empty), 0);
}

// ---- reading and building whole ASDUs ----------------------------------------

TEST(Asdu, EmptyContainer)
{
    TASDU asdu;
    EXPECT_EQ(asdu.GetCount(), 0);
    // The cursor starts at 0 before any selection; a failed SelectASDU sets it to -1.
    EXPECT_EQ(asdu.GetCursor(), 0);
    EXPECT_EQ(asdu.GetASDUOffset(0), -1);
    EXPECT_EQ(asdu.GetTypeId(), -1) << "cursor 0 on no bytes";
    EXPECT_FALSE(asdu.SelectASDU(0));
    EXPECT_EQ(asdu.GetCursor(), -1);
    EXPECT_EQ(asdu.GetTypeId(), -1);
    EXPECT_EQ(asdu.GetCOT(), -1);
    EXPECT_FALSE(asdu.SetCOT(7));
    EXPECT_EQ(asdu.GetObjectsLength(0), -1);
    Bytes out;
    EXPECT_FALSE(asdu.GetAllValues(out));
    // GetAllValues needs a selected ASDU, while CollectAllValues succeeds over zero ASDUs and
    // appends nothing.
    EXPECT_TRUE(asdu.CollectAllValues(out)) << "no ASDU is no damaged ASDU";
    EXPECT_TRUE(out.empty());
}

TEST(Asdu, TwoScaledValueAsdusBackToBack)
{
    // Type 11, VSQ 0x02 (two objects), COT 3, common address 5. Each object is a 2-byte IOA, a
    // 2-byte value and a quality byte, so the ASDU is 5 + 2×5 = 15 bytes and the second one starts
    // at offset 15.
    const Bytes one = {11, 0x02, 3, 5, 0, 0x00, 0x02, 0x10, 0x11, 0x00, 0x01, 0x02, 0x20, 0x21, 0x00};
    Bytes both = one;
    both.insert(both.end(), {11, 0x02, 20, 5, 0, 0x10, 0x02, 0x30, 0x31, 0x80, 0x11, 0x02, 0x40, 0x41, 0x00});
    TASDU asdu = Assigned(both);
    EXPECT_EQ(asdu.GetCount(), 2);
    EXPECT_EQ(asdu.GetASDUOffset(0), 0);
    EXPECT_EQ(asdu.GetASDUOffset(1), 15);
    EXPECT_EQ(asdu.GetASDUOffset(2), -1);

    ASSERT_TRUE(asdu.SelectASDU(1));
    EXPECT_EQ(asdu.GetCOT(), 20);
    // IOA bytes 0x11, 0x02 are read low byte first, giving 0x0211.
    EXPECT_EQ(asdu.GetObjectIOA(1), 0x0211);
    Bytes values;
    ASSERT_TRUE(asdu.GetAllValues(values));
    EXPECT_EQ(values, (Bytes{0x30, 0x31, 0x40, 0x41}));

    Bytes all;
    // CollectAllValues concatenates the values of every ASDU in buffer order and then restores the
    // cursor to the ASDU that was selected (15).
    ASSERT_TRUE(asdu.CollectAllValues(all));
    EXPECT_EQ(all, (Bytes{0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41}));
    EXPECT_EQ(asdu.GetCursor(), 15) << "the cursor is put back";
}

TEST(Asdu, SequenceOfElementsBehindOneAddress)
{
    // IOA 513, three scaled values with their quality bytes.
    TASDU asdu = Assigned({11, 0x83, 3, 1, 0, 0x01, 0x02, 0x01, 0x02, 0xF0, 0x03, 0x04, 0xF1, 0x05, 0x06, 0xF2});
    // VSQ 0x83 sets SQ with 3 elements. One IOA (0x01, 0x02 = 513) is followed by 3 × (2 value + 1
    // quality) bytes, so the length is 5 + 2 + 9 = 16.
    ASSERT_TRUE(asdu.SelectASDU(0));
    EXPECT_EQ(asdu.GetASDULength(0), 16);
    EXPECT_EQ(asdu.GetCount(), 1);
    EXPECT_EQ(asdu.GetAddressCount(), 1);
    // Element IOAs count up from the single address: element 2 is 513 + 2 = 515.
    EXPECT_EQ(asdu.GetElementIOA(2), 515);
    EXPECT_EQ(asdu.GetObjectIOA(0), 513);
    EXPECT_EQ(asdu.GetObjectIOA(1), -1);
    // Three elements of 2 value bytes each give 6; the quality bytes are not counted.
    EXPECT_EQ(asdu.GetObjectValueSize(), 6);
    Bytes values;
    ASSERT_TRUE(asdu.GetAllValues(values));
    EXPECT_EQ(values, (Bytes{1, 2, 3, 4, 5, 6}));

    Bytes block;
    // In a sequence the only object is the whole block: the 2 IOA bytes plus 9 element bytes make
    // 11.
    ASSERT_TRUE(asdu.GetObjectBytes(0, block));
    EXPECT_EQ(block.size(), 11u);
    EXPECT_FALSE(asdu.GetObjectBytes(1, block));

    // Element values and qualifiers are written in their own places.
    const std::array<std::uint8_t, 2> value{0xAB, 0xCD};
    // In a sequence the index selects an element, so element 1's value goes to offset 10 and
    // element 2's qualifier to offset 15. Index 3 is past the element count and is refused.
    ASSERT_TRUE(asdu.SetObjectValue(1, value));
    ASSERT_TRUE(asdu.SetObjectQualifier(2, 0x00));
    EXPECT_FALSE(asdu.SetObjectValue(3, value));
    EXPECT_EQ(asdu.Bytes(), (Bytes{11, 0x83, 3, 1, 0, 0x01, 0x02, 0x01, 0x02, 0xF0, 0xAB, 0xCD, 0xF1, 0x05, 0x06, 0x00}));
}

TEST(Asdu, HeaderBits)
{
    TASDU asdu;
    ASSERT_TRUE(asdu.InitASDU(45, false));
    // Only the low 7 bits of VSQ hold the count: 200 = 0xC8 is stored as 0x48 while SQ is clear.
    ASSERT_TRUE(asdu.SetObjectCount(200));
    EXPECT_EQ(asdu.Bytes()[1], 0x48);
    ASSERT_TRUE(asdu.SetSQ(true));
    // With SQ set, the byte reads 0xC8 but GetObjectCount still masks it to 0x48; SetSQ(false)
    // clears only bit 7.
    ASSERT_TRUE(asdu.SetObjectCount(200));
    EXPECT_EQ(asdu.Bytes()[1], 0xC8);
    EXPECT_EQ(asdu.GetSQ(), 1);
    EXPECT_EQ(asdu.GetObjectCount(), 0x48);
    ASSERT_TRUE(asdu.SetSQ(false));
    EXPECT_EQ(asdu.Bytes()[1], 0x48);

    // GetCOT returns the whole byte, so bit 6 of 0x47 survives the round trip.
    ASSERT_TRUE(asdu.SetCOT(0x47)) << "test and P/N bits are kept";
    EXPECT_EQ(asdu.GetCOT(), 0x47);
    // The common address is stored low byte first at offsets 3 and 4.
    ASSERT_TRUE(asdu.SetCommonAddress(0x1234));
    EXPECT_EQ(asdu.Bytes()[3], 0x34);
    EXPECT_EQ(asdu.Bytes()[4], 0x12);
}

TEST(Asdu, BuildingRequests)
{
    TASDU read;
    ASSERT_TRUE(read.InitASDU(102, false));
    // InitASDU writes a header with count 1 and one zeroed object sized from the table (2 bytes
    // for type 102), sets the cursor to 0 and counts one ASDU.
    EXPECT_EQ(read.Bytes(), (Bytes{0x66, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(read.GetCursor(), 0);
    EXPECT_EQ(read.GetCount(), 1);
    // A container that already holds bytes refuses InitASDU and keeps its 7 bytes.
    EXPECT_FALSE(read.InitASDU(100, false)) << "a second ASDU is not laid over the first";
    EXPECT_EQ(read.Bytes().size(), 7u);

    // General interrogation of group 1 (QOI 21) at common address 5.
    TASDU interrogation;
    ASSERT_TRUE(interrogation.InitASDU(100, false));
    interrogation.SetCOT(6);
    interrogation.SetCommonAddress(5);
    interrogation.SetIOA(0, 0);
    const std::array<std::uint8_t, 1> qoi{21};
    ASSERT_TRUE(interrogation.SetObjectValue(0, qoi));
    Bytes sent;
    interrogation.GetBytes(sent);
    // Type 100 carries the QOI as its one value byte at offset 7, after the zeroed IOA, so the
    // request is 8 bytes.
    EXPECT_EQ(sent, (Bytes{0x64, 0x01, 0x06, 0x05, 0x00, 0x00, 0x00, 0x15}));

    // A setpoint value longer than the type's value is refused untouched.
    TASDU setpoint;
    ASSERT_TRUE(setpoint.InitASDU(49, false));
    const std::array<std::uint8_t, 3> tooLong{1, 2, 3};
    // Type 49 has a 2-byte value, so a 3-byte value is refused and all 10 bytes stay zero.
    EXPECT_FALSE(setpoint.SetObjectValue(0, tooLong));
    EXPECT_EQ(setpoint.Bytes(), (Bytes{49, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(setpoint.SetObjectQualifier(0, 0x80));
    EXPECT_EQ(setpoint.Bytes()[9], 0x80) << "select bit in QOS after the value";
    // Only object 0 was built, so index 1 is refused.
    EXPECT_FALSE(setpoint.SetObjectQualifier(1, 0x80));

    // File services carry their qualifier after the value; a type without
    // one takes the call and writes nothing.
    TASDU call;
    ASSERT_TRUE(call.InitASDU(122, false));
    ASSERT_TRUE(call.SetObjectQualifier(0, 6));
    EXPECT_EQ(call.Bytes().back(), 6);
    TASDU command;
    ASSERT_TRUE(command.InitASDU(45, false));
    // Type 45 has no qualifier slot: the call returns true and the 8 bytes stay as InitASDU wrote
    // them.
    ASSERT_TRUE(command.SetObjectQualifier(0, 0x81));
    EXPECT_EQ(command.Bytes(), (Bytes{45, 1, 0, 0, 0, 0, 0, 0}));
}

// Every type of the table built as a request and read back as a reply.
TEST(Asdu, RoundTripOfEveryType)
{
    // Each type is built with value bytes 0x50, 0x51, … and qualifier 0x9C, then the wire bytes
    // are assigned to a fresh container and read back.
    std::vector<TASDUObjectDescriptor> table;
    TASDUObjectDescriptor::FillTable(table);
    for (const TASDUObjectDescriptor &row : table) {
        SCOPED_TRACE("type " + std::to_string(row.TypeId));
        TASDU request;
        ASSERT_TRUE(request.InitASDU(static_cast<std::uint8_t>(row.TypeId), false));
        ASSERT_TRUE(request.SetCOT(0x43));
        ASSERT_TRUE(request.SetCommonAddress(0x0102));
        ASSERT_TRUE(request.SetIOA(0, 0xA0B1));
        Bytes value;
        for (int k = 0; k < row.ValueSize; ++k)
            value.push_back(static_cast<std::uint8_t>(0x50 + k));
        // The segment's value size is -1, so the loop above adds nothing and no value is set.
        if (row.ValueSize >= 0) {
            ASSERT_TRUE(request.SetObjectValue(0, value));
        }
        // Called for every type; for types without a qualifier it writes nothing, as the else
        // branch below checks.
        ASSERT_TRUE(request.SetObjectQualifier(0, 0x9C));
        Bytes wire;
        request.GetBytes(wire);

        TASDU reply = Assigned(wire);
        ASSERT_EQ(reply.GetCount(), 1);
        ASSERT_TRUE(reply.SelectASDU(0));
        ASSERT_TRUE(reply.IsCompleteAt(0));
        EXPECT_EQ(reply.GetTypeId(), row.TypeId);
        EXPECT_EQ(reply.GetCOT(), 0x43);
        EXPECT_EQ(wire[3], 0x02);
        EXPECT_EQ(wire[4], 0x01);
        EXPECT_EQ(reply.GetObjectCount(), 1);
        EXPECT_EQ(reply.GetObjectIOA(0), 0xA0B1);
        Bytes values;
        ASSERT_TRUE(reply.GetAllValues(values));
        if (row.TypeId == kAsduTypeSegment) {
            // 5 header bytes + 2 IOA + 2 file + 1 section + 1 LOS of 0 make 11.
            EXPECT_EQ(wire.size(), 11u) << "address, file, section and an empty segment";
            EXPECT_TRUE(values.empty());
            continue;
        }
        EXPECT_EQ(static_cast<int>(wire.size()), 5 + row.ObjectSize);
        EXPECT_EQ(values, value);
        if (row.QualifierSize == 1) {
            // The qualifier sits directly after the value, at 7 + value size; any time tag follows
            // it.
            EXPECT_EQ(wire[7 + row.ValueSize], 0x9C);
        } else {
            EXPECT_EQ(wire.size(), 7u + row.ValueSize + row.TimeSize) << "nothing but the value was written";
        }
        Bytes time;
        // GetObjectTime succeeds only for time-tagged types and then returns exactly TimeSize
        // bytes.
        EXPECT_EQ(reply.GetObjectTime(0, time), row.TimeSize > 0);
        EXPECT_EQ(static_cast<int>(time.size()), row.TimeSize);
    }
}

TEST(Asdu, SporadicTimeTags)
{
    // Two single points with CP24 tags, then a clock synchronisation, which
    // carries a time but no tag.
    const Bytes twoTagged = {2, 0x01, 3, 1, 0, 0xB0, 0x02, 0x01, 0x11, 0x12, 0x13,
                             2, 0x01, 3, 1, 0, 0xB1, 0x02, 0x00, 0x21, 0x22, 0x23,
                             103, 0x01, 7, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    TASDU asdu = Assigned(twoTagged);
    ASSERT_EQ(asdu.GetCount(), 3);
    // ASDU 1 is selected, yet the result holds the tag of ASDU 0 as well, and the cursor is put
    // back to 11 afterwards. The type 103 ASDU adds nothing.
    asdu.SelectASDU(1);
    std::vector<TSporadicTimeChunk> times(1);
    ASSERT_TRUE(asdu.GetSporadicTimes(times));
    // The one default chunk already in the vector is kept and the two tags are appended after it.
    ASSERT_EQ(times.size(), 3u) << "appended to what was there";
    EXPECT_EQ(times[1].Ioa, 0x02B0u);
    EXPECT_EQ(times[1].Time, (std::array<std::uint8_t, 3>{0x11, 0x12, 0x13}));
    EXPECT_EQ(times[2].Ioa, 0x02B1u);
    EXPECT_EQ(asdu.GetCursor(), 11);
    std::vector<TSporadicModbusTimeChunk> long_times;
    EXPECT_FALSE(asdu.GetSporadicModbusTimes(long_times)) << "no CP56 tags here";

    // Type 30: IOA 0x10, 0x00 = 16, one value byte and a 7-byte CP56 tag.
    const Bytes cp56 = {30, 0x01, 3, 1, 0, 0x10, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7};
    TASDU tagged = Assigned(cp56);
    tagged.SelectASDU(0);
    ASSERT_TRUE(tagged.GetSporadicModbusTimes(long_times));
    EXPECT_EQ(long_times[0].Ioa, 16u);
    EXPECT_EQ(long_times[0].Time, (std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));

    TASDU sequence = Assigned({2, 0x81, 3, 1, 0, 0xB0, 0x02, 0x01, 0x11, 0x12, 0x13});
    sequence.SelectASDU(0);
    std::vector<TSporadicTimeChunk> none;
    // A sequence ASDU is refused and nothing is appended.
    EXPECT_FALSE(sequence.GetSporadicTimes(none));
    EXPECT_TRUE(none.empty());
}

TEST(Asdu, FileSegmentValues)
{
    // IOA 0, file 4, section 1, LOS 4, four bytes of the file.
    TASDU asdu = Assigned({125, 0x01, 13, 1, 0, 0, 0, 4, 0, 1, 4, 0xDE, 0xAD, 0xBE, 0xEF});
    // 5 header + 2 IOA + 2 file + 1 section + 1 LOS + 4 data = 15 bytes, exactly the buffer.
    EXPECT_EQ(asdu.GetCount(), 1) << "the segment is as long as its LOS says";
    ASSERT_TRUE(asdu.SelectASDU(0));
    Bytes values;
    ASSERT_TRUE(asdu.GetAllValues(values));
    EXPECT_EQ(values, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    // GetAllValues gives the segment's data, but GetObjectValue needs a fixed value size and
    // fails.
    EXPECT_FALSE(asdu.GetObjectValue(0, values)) << "a segment's value has no fixed size";
}

// ---- truncated and oversized buffers -----------------------------------------

// Complete ASDUs of several layouts. Every prefix of each must answer every
// getter either with exactly what the complete ASDU gives or with a failure,
// and must fail wherever the bytes asked for are not all there.
struct WholeAsdu
{
    const char *name;
    Bytes bytes;
};

// The directory's object is 2 IOA + 2 file + 3 length + 1 status + 7 time = 15 bytes, so the ASDU
// is 20 bytes.
const WholeAsdu kWholeAsdus[] = {
    {"scaled values", {11, 0x02, 3, 1, 0, 0x00, 0x02, 0x10, 0x11, 0x00, 0x01, 0x02, 0x20, 0x21, 0x00}},
    {"scaled sequence", {11, 0x83, 3, 1, 0, 0x01, 0x02, 0x01, 0x02, 0xF0, 0x03, 0x04, 0xF1, 0x05, 0x06, 0xF2}},
    {"points with CP24", {2, 0x02, 3, 1, 0, 0xB0, 0x02, 0x01, 0x11, 0x12, 0x13, 0xB1, 0x02, 0x00, 0x21, 0x22, 0x23}},
    {"scaled with CP56", {35, 0x01, 3, 1, 0, 0x00, 0x02, 0x34, 0x12, 0x00, 1, 2, 3, 4, 5, 6, 7}},
    {"totals with CP56", {37, 0x01, 37, 1, 0, 0x40, 0x02, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16}},
    {"segment", {125, 0x01, 13, 1, 0, 0, 0, 4, 0, 1, 4, 0xDE, 0xAD, 0xBE, 0xEF}},
    {"directory", {126, 0x01, 5, 1, 0, 0, 0, 4, 0, 0xB0, 0x04, 0, 0x20, 1, 2, 3, 4, 5, 6, 7}},
};

// What a reader gives: its result and, on success, the bytes it appended.
struct Reading
{
    std::string what;
    bool ok;
    Bytes bytes;
};

// A getter's number, -1 meaning failure, as a reading.
Reading Number(const std::string &what, int value)
{
    // Encodes a non-negative number as its two low bytes, so getter numbers and byte readers are
    // compared the same way; 16-bit IOAs fit.
    if (value < 0)
        return {what, false, {}};
    return {what, true, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}};
}

std::vector<Reading> ReadEverything(TASDU &asdu)
{
    std::vector<Reading> readings;
    readings.push_back(Number("type", asdu.GetTypeId()));
    readings.push_back(Number("sq", asdu.GetSQ()));
    readings.push_back(Number("count", asdu.GetObjectCount()));
    readings.push_back(Number("cot", asdu.GetCOT()));
    // Indices -1 through 3 cover a negative index and indices past the objects of every case.
    for (int i = -1; i <= 3; ++i) {
        const std::string index = " " + std::to_string(i);
        // Each reading starts with empty bytes, so only what the getter appended is compared.
        Reading reading{"object bytes" + index, false, {}};
        reading.ok = asdu.GetObjectBytes(i, reading.bytes);
        readings.push_back(reading);
        reading = Reading{"value" + index, false, {}};
        reading.ok = asdu.GetObjectValue(i, reading.bytes);
        readings.push_back(reading);
        reading = Reading{"time" + index, false, {}};
        reading.ok = asdu.GetObjectTime(i, reading.bytes);
        readings.push_back(reading);
        readings.push_back(Number("ioa" + index, asdu.GetObjectIOA(i)));
        readings.push_back(Number("element ioa" + index, asdu.GetElementIOA(i)));
    }
    Reading all{"all values", false, {}};
    all.ok = asdu.GetAllValues(all.bytes);
    readings.push_back(all);
    Reading collected{"collected values", false, {}};
    collected.ok = asdu.CollectAllValues(collected.bytes);
    readings.push_back(collected);
    return readings;
}

TEST(AsduTruncated, EveryPrefixReadsOnlyWhatItHolds)
{
    for (const WholeAsdu &whole : kWholeAsdus) {
        TASDU complete = Assigned(whole.bytes);
        ASSERT_TRUE(complete.SelectASDU(0)) << whole.name;
        ASSERT_EQ(complete.GetASDULength(0), static_cast<int>(whole.bytes.size())) << whole.name;
        // The complete ASDU gives the reference readings that every prefix is held to.
        const std::vector<Reading> expected = ReadEverything(complete);
        // The last reading is CollectAllValues, which must succeed on the whole ASDU.
        EXPECT_TRUE(expected.back().ok) << whole.name;

        for (std::size_t length = 1; length < whole.bytes.size(); ++length) {
            SCOPED_TRACE(std::string(whole.name) + ", " + std::to_string(length) + " bytes");
            TASDU truncated = Assigned(Bytes(whole.bytes.begin(), whole.bytes.begin() + length));
            // A prefix is still counted as one ASDU, even one shorter than the header.
            EXPECT_EQ(truncated.GetCount(), 1) << "counted, so that its readers refuse it";
            ASSERT_TRUE(truncated.SelectASDU(0));
            EXPECT_FALSE(truncated.IsCompleteAt(0));
            const std::vector<Reading> got = ReadEverything(truncated);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t k = 0; k < got.size(); ++k) {
                // A success on a prefix must equal the complete reading; a failure must leave its
                // bytes empty.
                if (got[k].ok) {
                    EXPECT_TRUE(expected[k].ok) << got[k].what;
                    EXPECT_EQ(got[k].bytes, expected[k].bytes) << got[k].what;
                } else {
                    EXPECT_TRUE(got[k].bytes.empty()) << got[k].what << ": a failure appends nothing";
                }
            }
            // The values of the whole ASDU are never given from a part of it.
            Bytes values{0x77};
            EXPECT_FALSE(truncated.GetAllValues(values));
            EXPECT_FALSE(truncated.CollectAllValues(values));
            EXPECT_EQ(values, Bytes{0x77});
            // Header fields read exactly when their byte is there.
            EXPECT_EQ(truncated.GetSQ() >= 0, length >= 2);
            EXPECT_EQ(truncated.GetCOT() >= 0, length >= 3);
            EXPECT_EQ(truncated.SetCommonAddress(1), length >= 5);
        }
    }
}

TEST(AsduTruncated, ObjectsThatFitStillRead)
{
    // Two scaled values, the second cut after its value.
    TASDU asdu = Assigned({11, 0x02, 3, 1, 0, 0x00, 0x02, 0x10, 0x11, 0x00, 0x01, 0x02, 0x20, 0x21});
    ASSERT_TRUE(asdu.SelectASDU(0));
    Bytes value;
    EXPECT_TRUE(asdu.GetObjectValue(0, value));
    EXPECT_EQ(value, (Bytes{0x10, 0x11}));
    // IOA bytes 0x00, 0x02 read low byte first give 0x0200.
    EXPECT_EQ(asdu.GetObjectIOA(0), 0x0200);
    EXPECT_FALSE(asdu.GetObjectValue(1, value)) << "the object is damaged though its value is there";
    EXPECT_EQ(asdu.GetObjectIOA(1), -1);
    const std::array<std::uint8_t, 2> data{1, 2};
    EXPECT_FALSE(asdu.SetObjectValue(1, data));
    EXPECT_FALSE(asdu.SetIOA(1, 7));
    // The refused setters did not grow the buffer.
    EXPECT_EQ(asdu.Bytes().size(), 14u);
}

struct OversizedCase
{
    const char *name;
    Bytes bytes;
    bool complete;
    int readableObjects; // objects whose bytes are all there
};

TEST(AsduTruncated, LengthsAnnouncedBeyondTheData)
{
    // readableObjects counts whole objects. 0x7F announces 127 objects of 5 bytes and only one
    // arrived. 0xFF is SQ with 127 elements, one block of 2 + 127×3 bytes that never arrived, so 0
    // are readable. The directory has one whole 15-byte object and 4 bytes of the next.
    const OversizedCase cases[] = {
        {"127 scaled values, one sent", {11, 0x7F, 3, 1, 0, 0x00, 0x02, 0x10, 0x11, 0x00}, false, 1},
        {"127-element sequence, one sent", {11, 0xFF, 3, 1, 0, 0x00, 0x02, 0x10, 0x11, 0x00}, false, 0},
        {"directory of 3, one and a half sent",
         {126, 0x03, 5, 1, 0, 0, 0, 4, 0, 0xB0, 0x04, 0, 0x20, 1, 2, 3, 4, 5, 6, 7, 1, 0, 5, 0}, false, 1},
        {"segment with LOS 255, four bytes sent", {125, 0x01, 13, 1, 0, 0, 0, 4, 0, 1, 255, 1, 2, 3, 4}, false, 0},
        {"segment cut before its LOS", {125, 0x01, 13, 1, 0, 0, 0, 4, 0}, false, 0},
        // A negative value size times 127 elements must not make a length
        // that runs backwards: the segment is as long as its LOS says.
        {"segment claiming 127 elements", {125, 0xFF, 13, 1, 0, 0, 0, 4, 0, 1, 2, 9, 9}, true, 1},
    };
    for (const OversizedCase &c : cases) {
        SCOPED_TRACE(c.name);
        TASDU asdu = Assigned(c.bytes);
        EXPECT_EQ(asdu.GetCount(), 1);
        ASSERT_TRUE(asdu.SelectASDU(0));
        ASSERT_EQ(asdu.IsCompleteAt(0), c.complete);
        Bytes values;
        if (c.complete) {
            EXPECT_TRUE(asdu.GetAllValues(values));
        } else {
            EXPECT_FALSE(asdu.GetAllValues(values));
            EXPECT_FALSE(asdu.CollectAllValues(values));
            EXPECT_TRUE(values.empty());
        }
        int readable = 0;
        // 128 covers the largest count VSQ can hold, 127.
        for (int i = 0; i < 128; ++i) {
            Bytes object;
            if (asdu.GetObjectBytes(i, object))
                ++readable;
        }
        EXPECT_EQ(readable, c.readableObjects);
    }
}

TEST(AsduTruncated, DamagedAsduInsideASequence)
{
    // A complete point with its CP24 tag, then one cut inside its tag.
    const Bytes bytes = {2, 0x01, 3, 1, 0, 0xB0, 0x02, 0x01, 0x11, 0x12, 0x13,
                         2, 0x01, 3, 1, 0, 0xB1, 0x02, 0x00, 0x21};
    TASDU asdu = Assigned(bytes);
    EXPECT_EQ(asdu.GetCount(), 2);
    Bytes values;
    EXPECT_FALSE(asdu.CollectAllValues(values));
    EXPECT_TRUE(values.empty()) << "no partial reply taken for the whole";
    ASSERT_TRUE(asdu.SelectASDU(0));
    std::vector<TSporadicTimeChunk> times;
    ASSERT_TRUE(asdu.GetSporadicTimes(times));
    ASSERT_EQ(times.size(), 1u) << "only the tag that arrived whole";
    EXPECT_EQ(times[0].Ioa, 0x02B0u);

    // The count stays as assigned while the header is rewritten, so a
    // sequence reader meets ASDUs that no longer exist and refuses.
    ASSERT_TRUE(asdu.SelectASDU(0));
    // The second object on ASDU 0 plus a third of 6 bytes would need 5 + 18 = 23 bytes of the 20
    // present. GetCount keeps 2, but the offset of ASDU 1 can no longer be found.
    ASSERT_TRUE(asdu.SetObjectCount(3));
    EXPECT_EQ(asdu.GetASDUOffset(1), -1);
    EXPECT_FALSE(asdu.CollectAllValues(values));
    // The failed collection still puts the cursor back to ASDU 0.
    EXPECT_EQ(asdu.GetCursor(), 0);
}

TEST(AsduTruncated, SettersStayInsideTheBuffer)
{
    // A one-byte buffer: only the type byte exists, so SetTypeId succeeds and every other setter
    // fails without growing the buffer.
    TASDU asdu = Assigned({49});
    ASSERT_TRUE(asdu.SelectASDU(0));
    const std::array<std::uint8_t, 2> value{1, 2};
    EXPECT_TRUE(asdu.SetTypeId(11));
    EXPECT_FALSE(asdu.SetSQ(true));
    EXPECT_FALSE(asdu.SetObjectCount(1));
    EXPECT_FALSE(asdu.SetCOT(6));
    EXPECT_FALSE(asdu.SetCommonAddress(1));
    EXPECT_FALSE(asdu.SetIOA(0, 1));
    EXPECT_FALSE(asdu.SetObjectValue(0, value));
    EXPECT_FALSE(asdu.SetObjectQualifier(0, 1));
    EXPECT_EQ(asdu.Bytes(), Bytes{11});

    // Replaces the contents with 5 zero header bytes without counting them as an ASDU.
    asdu.ResetHeader();
    EXPECT_EQ(asdu.Bytes(), Bytes(5, 0));
    EXPECT_EQ(asdu.GetCount(), 0) << "ResetHeader does not count";
}

} // namespace
