#pragma once

// A device's data layout, bit by bit, with the raw bytes read from the device
// in that layout and typed reads and writes by data-type id.
//
// A description is a flat list of (type id, sub id) entries. A marker entry
// (one entered with AddMarker) opens a struct; the entry after it is the
// struct number; the struct's elements follow up to the next marker entry or
// the end. Elements are packed back to back without padding; the structs under
// one marker, concatenated in description order, form the marker record.
// In the data, bit offset b is bit (b mod 8), least significant first, of
// byte (b div 8).
//
// Two cursor modes:
// - struct mode (SelectStruct, RestoreCursor): one struct is selected and
//   offsets count from its start;
// - marker mode (SelectMarker, ResetToMarker): each type lookup finds the
//   struct under the marker that holds the type's first occurrence, and
//   offsets count from the start of the marker record.
//
// The table takes no locks: one thread at a time works on a table. This holds
// for reading too: the const lookups build and extend a lookup index on first
// use, so a table is never shared between threads without a lock, not even
// by readers only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "description/description_pair.h"
#include "description/header_tables.h"

class zvkTDeviceTypeCore;

// Markers and the struct numbers the Modbus layers give the data structs.
inline constexpr std::int32_t STRUCT_MARKER_DATA = -2;
inline constexpr std::int32_t STRUCT_MARKER_JOURNAL = -3;
inline constexpr std::int32_t STRUCT_COILS = 1;
inline constexpr std::int32_t STRUCT_DISCRETE_INPUTS = 2;
inline constexpr std::int32_t STRUCT_HOLDING_REGISTERS = 3;
inline constexpr std::int32_t STRUCT_INPUT_REGISTERS = 4;
inline constexpr std::int32_t STRUCT_STATUS_BITS = 8;

// Fillers (ids 3000 to 3009, sub id 0) only occupy space: 1 bit, then 1, 2,
// 4, 10, 50, 100, 500, 1000 and 10,000 bytes.
inline constexpr std::int32_t FillerTypeId = 3000;
inline constexpr std::int32_t LastFillerTypeId = 3009;

// Results that mean "none".
inline constexpr std::uint64_t kNoBitOffset = ~std::uint64_t{0};        // GetTypeBitOffset
inline constexpr std::uint64_t kNoStructBitOffset = 0xFFFFFFFFu;         // GetStructBitOffset

// The exact failure texts of the typed reads and writes.
inline constexpr const char *kElementOutsideDataMessage =
    "Ошибка  индех превышает размер структуры  (FindTypeAsBinary)";
inline constexpr const char *kSignedTooWideMessage =
    "Signed number не может быть больше 8 байтов GetTypeAsSignedLong64";
inline constexpr const char *kNotFoundLong64Message = "Не найден TypeDescription (FindTypeAsLong64)";
inline constexpr const char *kNotFoundStringMessage = "Не найден TypeDescription (FindTypeAsString)";
inline constexpr const char *kNotFoundBinaryMessage = "Не найден TypeDescription (FindTypeAsBinary)";
inline constexpr const char *kNotFoundCharMessage = "Не найден TypeDescription (FindTypeAsChar)";

class zvkTDescriptionTable
{
public:
    zvkTDescriptionTable();
    virtual ~zvkTDescriptionTable();

    // Copies go through Assign, which deliberately leaves the cursor and data.
    zvkTDescriptionTable(const zvkTDescriptionTable &) = delete;
    zvkTDescriptionTable &operator=(const zvkTDescriptionTable &) = delete;

    // ---- Layout, structs and navigation ----

    virtual std::size_t GetDataSize() const;
    virtual void SaveCursor();
    // Back to the saved struct-mode cursor; true.
    virtual bool RestoreCursor();
    // False, cursor unchanged, when the marker has no such struct with elements.
    virtual bool SelectStruct(std::int32_t structNumber, std::int32_t marker, std::int64_t occurrence);
    // Marker mode over the marker's record; with allocate, Data becomes the
    // record's size, all zeros. True.
    virtual bool SelectMarker(std::int32_t marker, bool allocate);
    // Data becomes byteCount zero bytes. True.
    virtual bool SetDataSize(std::size_t byteCount);
    // Marker mode over the marker of the last SelectMarker. True.
    virtual bool ResetToMarker();
    virtual std::uint64_t GetMarkerSizeInBits(std::int32_t marker) const;
    virtual std::int32_t GetMarkerSizeInBytes(std::int32_t marker) const;
    // Index of the entry after the first (key, 0) at or after start; -1.
    virtual std::int64_t FindEntry(std::int32_t key, std::uint64_t start) const;
    // Appends the struct-number pairs under the marker; true when out is not empty.
    virtual bool GetStructNumbers(std::int32_t marker, std::vector<TDescriptionPair> &out) const;
    // Offset of the first struct with the number in the marker record;
    // kNoStructBitOffset when absent.
    virtual std::uint64_t GetStructBitOffset(std::int32_t structNumber, std::int32_t marker) const;
    // Sum of the sizes of the entries after the index up to the next marker or the end.
    virtual std::uint64_t GetBitsFromEntry(std::int64_t entryIndex) const;
    virtual std::uint64_t GetStructSizeInBits(std::int32_t structNumber, std::int32_t marker,
                                              std::int64_t occurrence) const;
    // 1 + the elements after a struct-number entry.
    virtual std::int32_t GetStructEntryCount(std::int64_t entryIndex) const;
    virtual std::int32_t GetCurrentStructEntryCount() const;
    // Index of the struct-number entry; -1. Structs without elements are skipped.
    virtual std::int32_t FindStruct(std::int32_t structNumber, std::int32_t marker,
                                    std::int64_t occurrence) const;
    virtual std::int32_t GetTypeCountInMarker(std::int32_t typeId, std::int32_t subId,
                                              std::int32_t marker) const;
    virtual bool HasTypeInMarker(std::int32_t typeId, std::int32_t subId, std::int32_t marker) const;
    // Key -1 counts the marker entries; any other key the entries equal to (key, 0).
    virtual std::int32_t GetEntryCount(std::int32_t key) const;
    virtual std::uint32_t GetStructCount(std::int32_t structNumber, std::int32_t marker) const;
    virtual bool HasStruct(std::int32_t structNumber, std::int32_t marker, std::int64_t occurrence) const;
    // In the selected struct.
    virtual std::int32_t GetTypeCount(std::int32_t typeId, std::int32_t subId) const;
    virtual bool HasType(std::int32_t typeId, std::int32_t subId) const;
    // The struct number holding the occurrence-th match under the marker, with
    // the index of its struct-number entry; -1 and -1.
    virtual std::int32_t FindStructOfType(std::int32_t typeId, std::int32_t subId, std::int32_t marker,
                                          std::int32_t &entryIndex, std::int64_t occurrence) const;
    // 0 for a type without a size.
    virtual std::uint64_t GetTypeSizeInBits(std::int32_t typeId, std::int32_t subId) const;
    // Entry index of the occurrence-th element with the pair; -1.
    virtual std::int64_t FindTypeIndex(std::int32_t typeId, std::int32_t subId, std::int64_t occurrence) const;
    // Type id of element n of the selected struct; -1.
    virtual std::int32_t GetTypeIdAt(std::int64_t n) const;
    // Bit offset of the occurrence-th element with the pair, in the selected
    // struct or in the marker record; kNoBitOffset.
    virtual std::uint64_t GetTypeBitOffset(std::int32_t typeId, std::int32_t subId,
                                           std::int64_t occurrence) const;
    // Selects the struct, then GetTypeBitOffset; kNoBitOffset when the struct is absent.
    virtual std::uint64_t GetStructTypeBitOffset(std::int32_t structNumber, std::int32_t marker,
                                                 std::int64_t occurrence, std::int32_t typeId,
                                                 std::int32_t subId, std::int64_t typeOccurrence);

    // ---- Typed extraction and insertion ----
    // The bits of a pair are those of its first occurrence (in the selected
    // struct, or under a marker in the first struct that holds it). Failures
    // throw std::runtime_error with the exact texts above; PutElementBits
    // throws PlainTextException instead.

    virtual std::int64_t GetTypeAsSignedLong64(std::int64_t entryIndex) const;
    virtual std::int64_t GetTypeAsSignedLong64Swapped(std::int64_t entryIndex) const;
    virtual std::uint64_t GetTypeAsLong64(std::int64_t entryIndex) const;
    virtual std::uint64_t GetTypeAsLong64Swapped(std::int64_t entryIndex) const;
    // One character per element byte (cp1251), zero bytes included, as UTF-8.
    virtual std::string GetTypeAsString(std::int64_t entryIndex) const;
    virtual double FindTypeIdAsSignedDouble(std::int32_t typeId) const;
    virtual double FindTypeIdAsDouble(std::int32_t typeId) const;
    virtual std::int8_t GetTypeAsChar(std::int64_t entryIndex) const;
    virtual std::int16_t GetTypeAsShort(std::int64_t entryIndex) const;
    virtual std::int32_t GetTypeAsLong(std::int64_t entryIndex) const;
    // Byte order 0: as stored; 1: the bytes of every 16-bit pair exchanged.
    virtual std::uint64_t FindTypeAsLong64(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                           std::int64_t occurrence) const;
    virtual std::int64_t FindTypeAsSignedLong64(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                                std::int64_t occurrence) const;
    virtual double FindTypeAsSignedDouble(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                          std::int64_t occurrence) const;
    virtual double FindTypeAsDouble(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                    std::int64_t occurrence) const;
    virtual std::string FindTypeAsString(std::int32_t typeId, std::int32_t subId, std::int64_t occurrence) const;
    virtual void FindTypeAsBinary(std::vector<std::uint8_t> &out, std::int32_t typeId, std::int32_t subId,
                                  std::int64_t occurrence) const;
    virtual std::int8_t FindTypeAsByte(std::int32_t typeId, std::int32_t subId, std::int64_t occurrence) const;
    virtual std::int8_t FindTypeAsChar(std::int32_t typeId, std::int32_t subId, std::int64_t occurrence) const;
    virtual std::int16_t FindTypeAsShort(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                         std::int64_t occurrence) const;
    virtual std::uint16_t FindTypeAsUShort(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                           std::int64_t occurrence) const;
    virtual std::uint32_t FindTypeAsULong(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                          std::int64_t occurrence) const;
    virtual std::int32_t FindTypeAsLong(std::int32_t typeId, std::int32_t subId, int byteOrder,
                                        std::int64_t occurrence) const;
    // Appends the element's bytes: bit j of the element is bit (j mod 8) of
    // byte (j div 8), the last byte padded with zeros. Nothing when Data is empty.
    virtual void GetElementBits(std::vector<std::uint8_t> &out, std::int64_t entryIndex) const;
    // Writes bitCount bits (0 = the whole element) of the source, from its bit
    // sourceBitOffset on, into the element of the pair and clears the
    // element's remaining bits; no bit outside the element changes.
    virtual void PutElementBits(std::span<const std::uint8_t> source, std::uint64_t sourceBitOffset,
                                std::int32_t typeId, std::int32_t subId, std::uint64_t bitCount);
    // PutElementBits into the element of one entry at that entry's own place
    // (in the selected struct, or under the marker in the struct that holds
    // it). A layout may name a pair twice in a struct; a reply cut by offset
    // fills each place, and only the first is ever read by type.
    void PutEntryBits(std::span<const std::uint8_t> source, std::uint64_t sourceBitOffset,
                      std::int64_t entryIndex, std::uint64_t bitCount);

    // ---- Type lists and copying ----

    virtual bool IsFillerType(std::int32_t typeId, std::int32_t subId) const;
    // Selects the struct and appends its non-filler pairs; false when absent.
    virtual bool GetStructTypes(std::vector<TDescriptionPair> &out, std::int32_t structNumber,
                                std::int32_t marker, std::int64_t occurrence);
    // GetStructTypes of every struct under the marker, in order. True.
    virtual bool GetMarkerTypes(std::vector<TDescriptionPair> &out, std::int32_t marker);
    // Copies description, markers, size records and core; the data is emptied
    // and the cursor kept. False for null.
    virtual bool Assign(const zvkTDescriptionTable *source);

    // ---- Non-virtual operations ----

    // Sizes come from the bound core's entries instead of the size records.
    void SetTypeCore(zvkTDeviceTypeCore *core);
    // Answers every lookup by walking the description, as with a core bound,
    // instead of from the lookup index. Both must give the same answers; the
    // switch lets the walk be checked without a core. Clear keeps it.
    void ForceWalk(bool force);
    bool IsWalkForced() const { return WalkForced; }
    zvkTDeviceTypeCore *GetTypeCore() const { return TypeCore; }
    // Empties description, size records, data and markers; cursor and core stay.
    void Clear();
    void AddMarker(std::int32_t typeId, std::int32_t subId);
    void AppendDescription(std::span<const TDescriptionPair> pairs);
    void AddTypeSizes(std::span<const TTypeDesciptionSize> sizes);
    void AppendData(std::span<const std::uint8_t> bytes);
    void SetData(std::span<const std::uint8_t> bytes);
    void ClearData();
    bool IsMarker(std::int32_t typeId, std::int32_t subId) const;
    // The pair of the element of the selected struct that starts at the
    // offset (the first of several zero-size ones); (-1, 0).
    TDescriptionPair FindTypeAtBitOffset(std::uint64_t bitOffset) const;
    // The first element starting less than 32 positions from the offset and
    // before the end; the offset moves to its start. (-1, 0), offset unchanged.
    TDescriptionPair FindTypeFromBitOffset(std::uint64_t &bitOffset, std::uint64_t end) const;
    // The same search giving the element's entry index; -1, offset unchanged.
    std::int64_t FindEntryFromBitOffset(std::uint64_t &bitOffset, std::uint64_t end) const;
    // True when no element of the selected struct starts after the offset and before the end.
    bool NoTypeStartsBetween(std::uint64_t bitOffset, std::uint64_t end) const;
    // The bytes FindTypeAsBinary gives, as an array of their own.
    std::unique_ptr<std::uint8_t[]> FindTypeAsBinaryArray(std::size_t &length, std::int32_t typeId,
                                                          std::int32_t subId, std::int64_t occurrence) const;

    // Read access for the layers above and for checks.
    const std::vector<std::uint8_t> &DataBytes() const { return Data; }
    const std::vector<TDescriptionPair> &Entries() const { return Description; }
    std::int32_t CurrentStructNumber() const { return StructNumber; }
    std::int32_t CurrentMarker() const { return Marker; }
    std::int64_t CurrentEntryIndex() const { return EntryIndex; }
    std::int64_t CurrentEntryCount() const { return EntryCount; }
    std::int64_t CurrentOccurrence() const { return Occurrence; }
    bool IsAutoSelect() const { return AutoSelect; }
    bool IsSelected() const { return Selected; }

private:
    struct ElementRange
    {
        std::size_t First = 0; // first element entry
        std::size_t End = 0;   // one past the last candidate entry
    };

    bool IsMarkerEntry(std::size_t index) const;
    TDescriptionPair EntryAt(std::int64_t index) const;
    std::uint64_t EntrySizeInBits(std::size_t index) const;
    // Entries after a struct-number entry up to a bound, stopping at a marker.
    ElementRange StructElements(std::int64_t structEntryIndex, std::int64_t entryCount) const;
    // The struct selected in struct mode; empty in marker mode.
    ElementRange SelectedElements() const;
    bool FindElement(TDescriptionPair pair, std::int64_t occurrence, std::size_t &entry,
                     std::uint64_t *position) const;
    // Offset in the marker record of the struct whose number entry is at the index.
    std::uint64_t StructBitOffsetAt(std::int32_t marker, std::int64_t structEntryIndex) const;
    std::int64_t SignedElementValue(std::int64_t entryIndex, bool swapped) const;
    std::int64_t FindTypeIndexOrThrow(std::int32_t typeId, std::int32_t subId, std::int64_t occurrence,
                                      const char *message) const;
    // Offset and size of the pair's first element, required to lie wholly inside Data.
    bool LocateElement(TDescriptionPair pair, std::uint64_t &bitOffset, std::uint64_t &sizeInBits) const;
    // Offset of the entry's own element in the selected struct or, under a
    // marker, in the marker record; false when the cursor does not reach it.
    bool EntryBitOffset(std::size_t entry, std::uint64_t &bitOffset) const;
    // Offset and size of the entry's own element, required to lie wholly inside Data.
    bool LocateEntry(std::int64_t entryIndex, std::uint64_t &bitOffset, std::uint64_t &sizeInBits) const;
    bool FitsInData(std::uint64_t bitOffset, std::uint64_t sizeInBits) const;

    // Lookups by type run for every value of every pass on the reader and on
    // the user-interface thread; walking the description from its start for
    // each one made them the larger part of a cyclic read's processor time.
    // The index below answers them from the layout alone (entries, markers,
    // sizes) and is built on the first lookup after a change to it; the
    // cursor is applied at each call, so selecting needs no rebuild. It is
    // left unused when a catalogue core is bound (sizes are not ours then),
    // when the walk is forced, or when the element sizes add up past 64 bits
    // (positions would wrap).
    struct LookupIndex;
    struct MarkerWalk;
    LookupIndex *Lookups() const;
    void DropLookups();
    const MarkerWalk &WalkOfMarker(LookupIndex &index, std::int32_t marker) const;
    // One past the last element of a struct that starts after a struct-number entry.
    std::size_t StructEnd(const LookupIndex &index, std::size_t first) const;
    // The first element of the range whose position, counted from the range's
    // start, is at the position or after it (only after it with strictlyAfter).
    std::size_t FirstAtOrAfter(const LookupIndex &index, ElementRange range, std::uint64_t position,
                               bool strictlyAfter) const;

    zvkTDeviceTypeCore *TypeCore = nullptr; // bound catalogue core, not owned
    bool WalkForced = false;
    std::vector<TDescriptionPair> Description;
    std::vector<TDescriptionPair> Markers;
    std::vector<TTypeDesciptionSize> TypeSizes;
    // The first size record of each pair, keyed by SizeKey: the geometry asks
    // for a size at every element it walks over.
    std::unordered_map<std::uint64_t, std::uint64_t> SizeIndex;
    std::vector<std::uint8_t> Data;
    mutable std::unique_ptr<LookupIndex> Index; // see Lookups(); one thread at a time, as the table

    struct Cursor
    {
        std::int32_t StructNumber = 0;
        std::int32_t Marker = 0;
        std::int64_t Occurrence = -1;
        std::int64_t EntryIndex = -1;
        std::int64_t EntryCount = -1;
    };
    Cursor Saved;

    std::int32_t RecordMarker = -1;
    std::int32_t StructNumber = 0;
    std::int32_t Marker = 0;
    std::int64_t Occurrence = -1;   // recorded and saved; the lookups do not use it
    std::int64_t EntryIndex = -1;   // struct-number entry of the selected struct; -1 none
    std::int64_t EntryCount = 0;    // elements + 1 of the selected struct; -1 in marker mode
    bool AutoSelect = false;
    bool Selected = false;
};
