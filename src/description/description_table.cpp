// Layout, structs, navigation and copying of the description table.

#include "description/description_table.h"
#include "description/device_type_core.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace
{

// Sub id in the high 32 bits, type id in the low, both read as unsigned, so (5, 2) becomes
// 0x0000000200000005 and a negative id such as -1 cannot collide with another pair.
std::uint64_t SizeKey(std::int32_t typeId, std::int32_t subId)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(subId)) << 32) |
           static_cast<std::uint32_t>(typeId);
}

// Visits every element that belongs to a marker, with the marker's type id,
// its struct number and the index of the struct-number entry: the entry after
// a marker entry is the struct number, and entries before the first marker
// belong to none. The visitor returns true to end the walk.
template <typename MarkerAt, typename Visitor>
void VisitMarkedElements(const std::vector<TDescriptionPair> &description, MarkerAt isMarker, Visitor visit)
{
    // The walk state holds the current marker's type id, and the struct number and entry index of
    // the struct under it (-1 until the first struct number is met).
    bool inMarker = false;
    std::int32_t currentMarker = 0;
    std::int32_t currentStruct = -1;
    std::int32_t currentIndex = -1;
    bool afterMarker = false;
    for (std::size_t i = 0; i < description.size(); ++i)
    {
        const TDescriptionPair &entry = description[i];
        // A marker entry never reaches the visitor; the entry after it is expected to be a struct
        // number.
        if (isMarker(i))
        {
            inMarker = true;
            currentMarker = entry.TypeId;
            afterMarker = true;
            continue;
        }
        // The entry right after a marker is the struct number, not an element; its index is the
        // struct's entry index.
        if (afterMarker)
        {
            afterMarker = false;
            currentIndex = static_cast<std::int32_t>(i);
            currentStruct = entry.TypeId;
            continue;
        }
        // Elements before the first marker are skipped, and the visitor's true ends the whole
        // walk.
        if (inMarker && visit(i, currentMarker, currentStruct, currentIndex))
            return;
    }
}

// Key of InMarker: one pair under one marker's type id.
struct TypeInMarkerKey
{
    std::int32_t TypeId;
    std::int32_t SubId;
    std::int32_t Marker;
    bool operator==(const TypeInMarkerKey &) const = default;
};

struct TypeInMarkerHash
{
    std::size_t operator()(const TypeInMarkerKey &key) const
    {
        const std::uint64_t pair = SizeKey(key.TypeId, key.SubId);
        // The packed pair is mixed by a multiply before the marker is xored in, so keys that
        // differ only by marker still spread over buckets.
        return std::hash<std::uint64_t>{}(pair * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(key.Marker));
    }
};

} // namespace

// The structs under one marker as the record walk meets them: the entry after
// each (marker, 0) entry, and the record offset before each.
struct zvkTDescriptionTable::MarkerWalk
{
    // The struct-number entries that FindEntry returns for the marker, in ascending order, which
    // lets lower_bound search them.
    std::vector<std::int64_t> Starts;
    std::vector<std::uint64_t> Offsets; // Starts.size() + 1 values; the last is the record size
};

struct zvkTDescriptionTable::LookupIndex
{
    // One element match: the struct number, the index of its struct-number entry and the element's
    // own entry.
    struct TypeMatch
    {
        std::int32_t StructNumber;
        std::int32_t StructEntry;
        std::size_t Entry;
    };

    // False when the entry sizes add past 2^64 - 1; such an index is kept so that it is not
    // rebuilt, but it is never used.
    bool Usable = true;
    std::size_t MarkerEntries = 0;         // entries that are markers
    std::vector<std::uint64_t> Prefix;     // size of the entries before each entry; n + 1 values
    std::vector<std::size_t> NextMarker;   // first marker entry at or after each entry; n when none; n + 1 values
    std::vector<std::size_t> AfterMarker;  // for each entry, one past the last marker entry before it; 0 when none
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> Positions; // entries of each pair
    // The elements of each pair under each marker, in description order, with their structs.
    std::unordered_map<TypeInMarkerKey, std::vector<TypeMatch>, TypeInMarkerHash> InMarker;
    std::unordered_map<std::int32_t, MarkerWalk> Walks; // filled per marker on first use
};

zvkTDescriptionTable::zvkTDescriptionTable() = default;

zvkTDescriptionTable::~zvkTDescriptionTable() = default;

// ---- Helpers ----

bool zvkTDescriptionTable::IsMarker(std::int32_t typeId, std::int32_t subId) const
{
    const TDescriptionPair pair{typeId, subId};
    return std::find(Markers.begin(), Markers.end(), pair) != Markers.end();
}

bool zvkTDescriptionTable::IsMarkerEntry(std::size_t index) const
{
    return IsMarker(Description[index].TypeId, Description[index].SubId);
}

TDescriptionPair zvkTDescriptionTable::EntryAt(std::int64_t index) const
{
    if (index < 0 || static_cast<std::uint64_t>(index) >= Description.size())
        return TDescriptionPair{-1, 0};
    return Description[static_cast<std::size_t>(index)];
}

std::uint64_t zvkTDescriptionTable::EntrySizeInBits(std::size_t index) const
{
    return GetTypeSizeInBits(Description[index].TypeId, Description[index].SubId);
}

// ---- Lookup index ----

zvkTDescriptionTable::LookupIndex *zvkTDescriptionTable::Lookups() const
{
    // With a bound catalogue or a forced walk, no index is built, and every query takes the linear
    // path.
    if (TypeCore != nullptr || WalkForced)
        return nullptr;
    // A built index stays until DropLookups; an unusable one answers null without another build.
    if (Index)
        return Index->Usable ? Index.get() : nullptr;

    auto index = std::make_unique<LookupIndex>();
    const std::size_t n = Description.size();
    // Marker flags are worked out once, since IsMarkerEntry scans the whole Markers list for every
    // entry.
    std::vector<bool> marker(n);
    for (std::size_t i = 0; i < n; ++i)
        marker[i] = IsMarkerEntry(i);
    index->MarkerEntries = static_cast<std::size_t>(std::count(marker.begin(), marker.end(), true));

    index->Prefix.resize(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::uint64_t size = EntrySizeInBits(i);
        // If the next sum would pass 2^64 - 1, offsets cannot be represented, so the index is
        // stored as unusable.
        if (size > ~std::uint64_t{0} - index->Prefix[i])
        {
            index->Usable = false;
            Index = std::move(index);
            return nullptr;
        }
        index->Prefix[i + 1] = index->Prefix[i] + size;
    }
    index->NextMarker.resize(n + 1, n);
    // Filled backwards; with markers at 0 and 4 and n 6 it gives 0, 4, 4, 4, 4, 6, 6.
    for (std::size_t i = n; i-- > 0;)
        index->NextMarker[i] = marker[i] ? i : index->NextMarker[i + 1];
    index->AfterMarker.resize(n, 0);
    // Filled forwards; with markers at 0 and 4 it gives 0, 1, 1, 1, 1, 5: each entry's value is
    // the struct-number entry of the struct it lies in.
    for (std::size_t i = 1; i < n; ++i)
        index->AfterMarker[i] = marker[i - 1] ? i : index->AfterMarker[i - 1];
    for (std::size_t i = 0; i < n; ++i)
        index->Positions[SizeKey(Description[i].TypeId, Description[i].SubId)].push_back(i);

    VisitMarkedElements(Description, [&marker](std::size_t i) { return static_cast<bool>(marker[i]); },
                        [&](std::size_t i, std::int32_t inMarker, std::int32_t structNumber, std::int32_t structEntry) {
                            const TDescriptionPair &entry = Description[i];
                            // The visit runs in description order, so each match list is ordered
                            // too; FindElement relies on a marker's first struct coming first.
                            index->InMarker[TypeInMarkerKey{entry.TypeId, entry.SubId, inMarker}].push_back(
                                LookupIndex::TypeMatch{structNumber, structEntry, i});
                            return false;
                        });
    Index = std::move(index);
    return Index.get();
}

void zvkTDescriptionTable::DropLookups()
{
    // Any change to the description, markers, sizes, catalogue or walk mode must come through
    // here, or later queries would read stale offsets.
    Index.reset();
}

// The walk of StructBitOffsetAt and GetMarkerSizeInBits, taken once: each
// (marker, 0) entry found, the search going on two entries after the struct
// number.
const zvkTDescriptionTable::MarkerWalk &zvkTDescriptionTable::WalkOfMarker(LookupIndex &index,
                                                                           std::int32_t marker) const
{
    // Each marker's walk is computed once per index, and is dropped with it.
    const auto found = index.Walks.find(marker);
    if (found != index.Walks.end())
        return found->second;
    MarkerWalk walk;
    walk.Offsets.push_back(0);
    std::int64_t i = 0;
    // FindEntry matches any (marker, 0) entry and returns the struct-number entry after it; the
    // search resumes two entries on, past that struct number.
    while ((i = FindEntry(marker, static_cast<std::uint64_t>(i))) != -1)
    {
        walk.Starts.push_back(i);
        walk.Offsets.push_back(walk.Offsets.back() + GetBitsFromEntry(i));
        i += 2;
    }
    // References into an unordered_map stay valid when it grows, so callers may hold the result
    // while other markers are added.
    return index.Walks.emplace(marker, std::move(walk)).first->second;
}

std::size_t zvkTDescriptionTable::StructEnd(const LookupIndex &index, std::size_t first) const
{
    // A first entry past the end gives an empty range rather than reading NextMarker out of
    // bounds.
    return first >= Description.size() ? first : index.NextMarker[first];
}

std::size_t zvkTDescriptionTable::FirstAtOrAfter(const LookupIndex &index, ElementRange range,
                                                 std::uint64_t position, bool strictlyAfter) const
{
    // Prefix never decreases, since sizes are unsigned, so a binary search over it is sound. With
    // relative starts 0, 8, 8, 16 and position 8 it finds the first element at 8; with
    // strictlyAfter it finds the one at 16.
    const std::uint64_t base = index.Prefix[range.First];
    std::size_t low = range.First;
    std::size_t high = range.End;
    while (low < high)
    {
        const std::size_t middle = low + (high - low) / 2;
        const std::uint64_t at = index.Prefix[middle] - base;
        if (at < position || (strictlyAfter && at == position))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// ---- Struct ranges ----

zvkTDescriptionTable::ElementRange zvkTDescriptionTable::StructElements(std::int64_t structEntryIndex,
                                                                        std::int64_t entryCount) const
{
    ElementRange range;
    // A negative struct entry or a non-positive count gives the default range.
    if (structEntryIndex < 0 || entryCount <= 0)
        return range;
    const auto size = static_cast<std::uint64_t>(Description.size());
    const auto first = static_cast<std::uint64_t>(structEntryIndex) + 1;
    // Clear and Assign keep the cursor, which may then point past the end of
    // a shorter description: such a struct has no elements left.
    if (first >= size)
        return range;
    // The count includes the struct-number entry, so a struct at 3 with count 4 covers elements 4
    // to 6, and the bound is 7.
    const std::uint64_t bound =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(structEntryIndex) + static_cast<std::uint64_t>(entryCount),
                                size);
    std::uint64_t end = first;
    if (const LookupIndex *index = Lookups())
        end = std::max<std::uint64_t>(first, std::min<std::uint64_t>(bound, index->NextMarker[first]));
    else
        while (end < bound && !IsMarkerEntry(static_cast<std::size_t>(end)))
            ++end;
    range.First = static_cast<std::size_t>(first);
    range.End = static_cast<std::size_t>(end);
    return range;
}

// In marker mode no struct is selected and the struct walks see no elements.
zvkTDescriptionTable::ElementRange zvkTDescriptionTable::SelectedElements() const
{
    // In marker mode EntryIndex is -1, so the range is empty.
    return StructElements(EntryIndex, EntryCount);
}

// ---- Data and cursor ----

std::size_t zvkTDescriptionTable::GetDataSize() const
{
    return Data.size();
}

void zvkTDescriptionTable::SaveCursor()
{
    // Snapshot of the struct cursor that RestoreCursor puts back.
    Saved.StructNumber = StructNumber;
    Saved.Marker = Marker;
    Saved.Occurrence = Occurrence;
    Saved.EntryIndex = EntryIndex;
    Saved.EntryCount = EntryCount;
}

bool zvkTDescriptionTable::RestoreCursor()
{
    StructNumber = Saved.StructNumber;
    Marker = Saved.Marker;
    Occurrence = Saved.Occurrence;
    EntryIndex = Saved.EntryIndex;
    EntryCount = Saved.EntryCount;
    // Restoring always leaves struct mode selected, even if the snapshot holds marker-mode values;
    // an EntryIndex of -1 then selects no elements.
    AutoSelect = false;
    Selected = true;
    return true;
}

bool zvkTDescriptionTable::SelectStruct(std::int32_t structNumber, std::int32_t marker, std::int64_t occurrence)
{
    // FindStruct counts only structs that have elements, so the occurrence skips empty structs of
    // that number.
    const std::int32_t index = FindStruct(structNumber, marker, occurrence);
    if (index == -1)
        return false;
    EntryIndex = index;
    StructNumber = structNumber;
    Marker = marker;
    Occurrence = occurrence;
    // The count is 1 for the struct number plus one for each element.
    EntryCount = GetStructEntryCount(index);
    AutoSelect = false;
    Selected = true;
    // The cursor is saved, so a later RestoreCursor comes back to this struct.
    SaveCursor();
    return true;
}

bool zvkTDescriptionTable::SelectMarker(std::int32_t marker, bool allocate)
{
    // The record size depends only on the description, so it is taken before the cursor fields are
    // reset to marker mode.
    const std::int32_t bytes = GetMarkerSizeInBytes(marker);
    RecordMarker = marker;
    Marker = marker;
    StructNumber = -1;
    EntryIndex = -1;
    EntryCount = -1;
    AutoSelect = true;
    Selected = false;
    if (allocate)
        SetDataSize(static_cast<std::size_t>(std::max(bytes, 0)));
    return true;
}

bool zvkTDescriptionTable::SetDataSize(std::size_t byteCount)
{
    // Old contents are discarded, and every byte becomes 0.
    Data.assign(byteCount, 0);
    return true;
}

bool zvkTDescriptionTable::ResetToMarker()
{
    // Returns to the marker of the last SelectMarker call; Selected is left as it was.
    Marker = RecordMarker;
    StructNumber = -1;
    EntryIndex = -1;
    EntryCount = -1;
    AutoSelect = true;
    return true;
}

// ---- Scanning by value ----

std::int64_t zvkTDescriptionTable::FindEntry(std::int32_t key, std::uint64_t start) const
{
    // Matches a (key, 0) entry anywhere, element or not, and returns the index after it; that
    // index equals the size when the match is the last entry, which callers must check.
    const TDescriptionPair pair{key, 0};
    for (std::uint64_t i = start; i < Description.size(); ++i)
        if (Description[static_cast<std::size_t>(i)] == pair)
            return static_cast<std::int64_t>(i) + 1;
    return -1;
}

bool zvkTDescriptionTable::GetStructNumbers(std::int32_t marker, std::vector<TDescriptionPair> &out) const
{
    std::int64_t i = 0;
    while ((i = FindEntry(marker, static_cast<std::uint64_t>(i))) != -1)
    {
        // A description that ends with a marker has no struct number there.
        if (static_cast<std::uint64_t>(i) >= Description.size())
            break;
        out.push_back(Description[static_cast<std::size_t>(i)]);
    }
    return !out.empty();
}

std::int32_t zvkTDescriptionTable::GetEntryCount(std::int32_t key) const
{
    if (const LookupIndex *index = Lookups())
    {
        // Key -1 counts the entries that are markers, not (-1, 0) pairs.
        if (key == -1)
            return static_cast<std::int32_t>(index->MarkerEntries);
        // Any other key counts (key, 0) entries wherever they stand, elements included.
        const auto found = index->Positions.find(SizeKey(key, 0));
        return found == index->Positions.end() ? 0 : static_cast<std::int32_t>(found->second.size());
    }
    std::int32_t count = 0;
    if (key == -1)
    {
        for (std::size_t i = 0; i < Description.size(); ++i)
            if (IsMarkerEntry(i))
                ++count;
        return count;
    }
    const TDescriptionPair pair{key, 0};
    for (const TDescriptionPair &entry : Description)
        if (entry == pair)
            ++count;
    return count;
}

std::uint64_t zvkTDescriptionTable::GetBitsFromEntry(std::int64_t entryIndex) const
{
    std::uint64_t sum = 0;
    // An entry index of -1 starts the sum at entry 0.
    const std::int64_t first = std::max<std::int64_t>(entryIndex + 1, 0);
    if (const LookupIndex *index = Lookups())
    {
        const auto start = static_cast<std::size_t>(first);
        if (start >= Description.size())
            return 0;
        // The prefix difference sums sizes up to the next marker or to the end; e.g. elements of
        // 8, 16 and 8 bits give 32.
        return index->Prefix[index->NextMarker[start]] - index->Prefix[start];
    }
    for (auto i = static_cast<std::size_t>(first); i < Description.size() && !IsMarkerEntry(i); ++i)
        sum += EntrySizeInBits(i);
    return sum;
}

std::int32_t zvkTDescriptionTable::GetStructEntryCount(std::int64_t entryIndex) const
{
    std::int32_t count = 1;
    const std::int64_t first = std::max<std::int64_t>(entryIndex + 1, 0);
    if (const LookupIndex *index = Lookups())
    {
        const auto start = static_cast<std::size_t>(first);
        if (start >= Description.size())
            return count;
        // E.g. a struct number at 3 with the next marker at 7 gives start 4 and count 1 + 3 = 4.
        return static_cast<std::int32_t>(1 + (index->NextMarker[start] - start));
    }
    for (auto i = static_cast<std::size_t>(first); i < Description.size() && !IsMarkerEntry(i); ++i)
        ++count;
    return count;
}

std::int32_t zvkTDescriptionTable::GetCurrentStructEntryCount() const
{
    // In marker mode no struct is selected, so the count is 0 rather than 1.
    if (EntryIndex < 0)
        return 0;
    const ElementRange range = SelectedElements();
    return static_cast<std::int32_t>(1 + (range.End - range.First));
}

std::uint64_t zvkTDescriptionTable::GetStructBitOffset(std::int32_t structNumber, std::int32_t marker) const
{
    const TDescriptionPair number{structNumber, 0};
    std::uint64_t sum = 0;
    std::int64_t i = 0;
    for (;;)
    {
        // Sums the structs under the marker until the first one with the given number; if none is
        // found the result is kNoStructBitOffset.
        i = FindEntry(marker, static_cast<std::uint64_t>(i));
        if (i == -1 || static_cast<std::uint64_t>(i) >= Description.size())
            return kNoStructBitOffset;
        if (Description[static_cast<std::size_t>(i)] == number)
            return sum;
        sum += GetBitsFromEntry(i);
        i += 2;
    }
}

// The structs under a marker are concatenated in description order, so a
// struct's offset is the size of every struct before it, including earlier
// structs that carry the same number.
std::uint64_t zvkTDescriptionTable::StructBitOffsetAt(std::int32_t marker, std::int64_t structEntryIndex) const
{
    if (LookupIndex *index = Lookups())
    {
        const MarkerWalk &walk = WalkOfMarker(*index, marker);
        // lower_bound counts the structs that start before the entry; with Starts 1, 6, 10 and
        // Offsets 0, 24, 40, 56, struct entry 6 gives 24.
        const auto before = std::lower_bound(walk.Starts.begin(), walk.Starts.end(), structEntryIndex);
        return walk.Offsets[static_cast<std::size_t>(before - walk.Starts.begin())];
    }
    std::uint64_t sum = 0;
    std::int64_t i = 0;
    for (;;)
    {
        i = FindEntry(marker, static_cast<std::uint64_t>(i));
        // The linear path stops at the same point: the first struct entry at or after the one
        // asked for.
        if (i == -1 || i >= structEntryIndex)
            return sum;
        sum += GetBitsFromEntry(i);
        i += 2;
    }
}

std::uint64_t zvkTDescriptionTable::GetMarkerSizeInBits(std::int32_t marker) const
{
    // The walk takes at most as many structs as GetEntryCount gives for the
    // marker. For a real marker that is the count of its own entries, which
    // the walk never exceeds; for -1 it is the count of marker entries
    // instead, and a description without (-1, 0) pairs has no record there.
    const std::int32_t n = GetEntryCount(marker);
    if (LookupIndex *index = Lookups())
    {
        const MarkerWalk &walk = WalkOfMarker(*index, marker);
        // The walk is cut to the entry count when that count is smaller, and a negative count
        // takes nothing.
        const std::size_t taken = std::min(static_cast<std::size_t>(std::max(n, 0)), walk.Starts.size());
        return walk.Offsets[taken];
    }
    std::uint64_t sum = 0;
    std::int64_t j = 0;
    for (std::int32_t k = 0; k < n; ++k)
    {
        j = FindEntry(marker, static_cast<std::uint64_t>(j));
        if (j == -1)
            break;
        sum += GetBitsFromEntry(j);
        j += 2;
    }
    return sum;
}

std::int32_t zvkTDescriptionTable::GetMarkerSizeInBytes(std::int32_t marker) const
{
    const std::uint64_t bits = GetMarkerSizeInBits(marker);
    // Rounded up to whole bytes, e.g. 17 bits gives 3 bytes.
    return static_cast<std::int32_t>(bits / 8 + (bits % 8 != 0 ? 1 : 0));
}

std::uint64_t zvkTDescriptionTable::GetStructSizeInBits(std::int32_t structNumber, std::int32_t marker,
                                                        std::int64_t occurrence) const
{
    return GetBitsFromEntry(FindStruct(structNumber, marker, occurrence));
}

// ---- Finding structs ----

std::int32_t zvkTDescriptionTable::FindStruct(std::int32_t structNumber, std::int32_t marker,
                                              std::int64_t occurrence) const
{
    const TDescriptionPair markerPair{marker, 0};
    const TDescriptionPair number{structNumber, 0};
    std::int64_t k = 0;
    for (std::size_t i = 1; i < Description.size(); ++i)
    {
        // Only (marker, 0) followed by (structNumber, 0) matches; whether that marker pair is
        // listed in Markers is not checked.
        if (!(Description[i - 1] == markerPair) || !(Description[i] == number))
            continue;
        // Structs without elements are neither returned nor counted, so occurrence 0 means the
        // first non-empty struct.
        if (i + 1 >= Description.size() || IsMarkerEntry(i + 1))
            continue; // a struct without elements
        if (k == occurrence)
            return static_cast<std::int32_t>(i);
        ++k;
    }
    return -1;
}

std::uint32_t zvkTDescriptionTable::GetStructCount(std::int32_t structNumber, std::int32_t marker) const
{
    const TDescriptionPair markerPair{marker, 0};
    const TDescriptionPair number{structNumber, 0};
    std::uint32_t count = 0;
    for (std::size_t i = 0; i + 1 < Description.size(); ++i)
        if (Description[i] == markerPair && IsMarkerEntry(i) && Description[i + 1] == number)
            ++count;
    return count;
}

bool zvkTDescriptionTable::HasStruct(std::int32_t structNumber, std::int32_t marker, std::int64_t occurrence) const
{
    const std::uint32_t count = GetStructCount(structNumber, marker);
    return count != 0 && count >= static_cast<std::uint64_t>(occurrence) + 1;
}

std::int32_t zvkTDescriptionTable::FindStructOfType(std::int32_t typeId, std::int32_t subId, std::int32_t marker,
                                                    std::int32_t &entryIndex, std::int64_t occurrence) const
{
    if (const LookupIndex *index = Lookups())
    {
        entryIndex = -1;
        const auto found = index->InMarker.find(TypeInMarkerKey{typeId, subId, marker});
        // An occurrence out of range gives -1, with entryIndex left at -1.
        if (found == index->InMarker.end() || occurrence < 0 ||
            static_cast<std::uint64_t>(occurrence) >= found->second.size())
            return -1;
        const LookupIndex::TypeMatch &match = found->second[static_cast<std::size_t>(occurrence)];
        entryIndex = match.StructEntry;
        return match.StructNumber;
    }
    const TDescriptionPair pair{typeId, subId};
    std::int64_t k = 0;
    std::int32_t found = -1;
    entryIndex = -1;
    VisitMarkedElements(Description, [this](std::size_t i) { return IsMarkerEntry(i); },
                        [&](std::size_t i, std::int32_t inMarker, std::int32_t structNumber, std::int32_t structEntry) {
                            // k counts only matches under the asked marker, so the walk stops at
                            // the occurrence-th one of them.
                            if (inMarker != marker || !(Description[i] == pair) || k++ != occurrence)
                                return false;
                            entryIndex = structEntry;
                            found = structNumber;
                            return true;
                        });
    return found;
}

std::int32_t zvkTDescriptionTable::GetTypeCountInMarker(std::int32_t typeId, std::int32_t subId,
                                                        std::int32_t marker) const
{
    if (const LookupIndex *index = Lookups())
    {
        const auto found = index->InMarker.find(TypeInMarkerKey{typeId, subId, marker});
        return found == index->InMarker.end() ? 0 : static_cast<std::int32_t>(found->second.size());
    }
    const TDescriptionPair pair{typeId, subId};
    std::int32_t count = 0;
    VisitMarkedElements(Description, [this](std::size_t i) { return IsMarkerEntry(i); },
                        [&](std::size_t i, std::int32_t inMarker, std::int32_t, std::int32_t) {
                            if (inMarker == marker && Description[i] == pair)
                                ++count;
                            return false;
                        });
    return count;
}

bool zvkTDescriptionTable::HasTypeInMarker(std::int32_t typeId, std::int32_t subId, std::int32_t marker) const
{
    return GetTypeCountInMarker(typeId, subId, marker) != 0;
}

// ---- Types in the selected struct ----

std::int32_t zvkTDescriptionTable::GetTypeCount(std::int32_t typeId, std::int32_t subId) const
{
    const TDescriptionPair pair{typeId, subId};
    const ElementRange range = SelectedElements();
    std::int32_t count = 0;
    for (std::size_t i = range.First; i < range.End; ++i)
        if (Description[i] == pair)
            ++count;
    return count;
}

bool zvkTDescriptionTable::HasType(std::int32_t typeId, std::int32_t subId) const
{
    return GetTypeCount(typeId, subId) != 0;
}

std::int32_t zvkTDescriptionTable::GetTypeIdAt(std::int64_t n) const
{
    const ElementRange range = SelectedElements();
    if (n < 0 || static_cast<std::uint64_t>(n) >= range.End - range.First)
        return -1;
    return Description[range.First + static_cast<std::size_t>(n)].TypeId;
}

std::uint64_t zvkTDescriptionTable::GetTypeSizeInBits(std::int32_t typeId, std::int32_t subId) const
{
    // A bound catalogue owns the sizes of its types; the size records are
    // not consulted then, and a type the catalogue lacks has no size.
    if (TypeCore != nullptr)
    {
        // With a catalogue bound, a type it lacks has size 0.
        const zvkTDeviceType *entry = TypeCore->FindType(typeId, subId);
        return entry == nullptr ? 0 : static_cast<std::uint64_t>(entry->GetSizeInBits());
    }
    const auto found = SizeIndex.find(SizeKey(typeId, subId));
    // The size records give the first record added for each pair, and 0 for a pair without one.
    return found == SizeIndex.end() ? 0 : found->second;
}

// In marker mode the struct found for the type serves this call only; the
// cursor itself is left as it is. The position, when asked for, is the
// element's offset in the selected struct or in the marker record.
bool zvkTDescriptionTable::FindElement(TDescriptionPair pair, std::int64_t occurrence, std::size_t &entry,
                                       std::uint64_t *position) const
{
    if (LookupIndex *index = Lookups())
    {
        if (occurrence < 0)
            return false;
        const auto k = static_cast<std::uint64_t>(occurrence);
        std::uint64_t bits = 0;
        ElementRange range;
        std::size_t found = 0;
        if (AutoSelect)
        {
            // The pair's matches under the marker run in description order;
            // those of its first struct come first and without a gap.
            const auto matches = index->InMarker.find(TypeInMarkerKey{pair.TypeId, pair.SubId, Marker});
            if (matches == index->InMarker.end())
                return false;
            // Only the struct of the first match is searched, as on the linear path; a k-th match
            // lying in a later struct fails the range check below.
            const std::int32_t structEntry = matches->second.front().StructEntry;
            range.First = static_cast<std::size_t>(structEntry) + 1;
            range.End = StructEnd(*index, range.First);
            if (k >= matches->second.size())
                return false;
            found = matches->second[static_cast<std::size_t>(k)].Entry;
            if (position != nullptr)
                bits = StructBitOffsetAt(Marker, structEntry);
        }
        else
        {
            range = SelectedElements();
            const auto positions = index->Positions.find(SizeKey(pair.TypeId, pair.SubId));
            if (positions == index->Positions.end())
                return false;
            const std::vector<std::size_t> &list = positions->second;
            // Positions are ascending, so lower_bound skips matches before the struct, and the
            // k-th match from there is the candidate.
            const auto first = std::lower_bound(list.begin(), list.end(), range.First);
            if (k >= static_cast<std::uint64_t>(list.end() - first))
                return false;
            found = first[static_cast<std::ptrdiff_t>(k)];
        }
        // A candidate past the struct's end, or an empty range, means there is no such occurrence
        // in it.
        if (found < range.First || found >= range.End)
            return false;
        entry = found;
        if (position != nullptr)
            *position = bits + (index->Prefix[found] - index->Prefix[range.First]);
        return true;
    }
    std::uint64_t bits = 0;
    ElementRange range;
    if (AutoSelect)
    {
        std::int32_t index = -1;
        // The linear path takes the first struct under the marker that holds the pair at all.
        FindStructOfType(pair.TypeId, pair.SubId, Marker, index, 0);
        if (index == -1)
            return false;
        if (position != nullptr)
            bits = StructBitOffsetAt(Marker, index);
        range = StructElements(index, GetStructEntryCount(index));
    }
    else
    {
        range = SelectedElements();
    }
    std::int64_t k = 0;
    for (std::size_t i = range.First; i < range.End; ++i)
    {
        if (Description[i] == pair)
        {
            if (k == occurrence)
            {
                entry = i;
                if (position != nullptr)
                    *position = bits;
                return true;
            }
            ++k;
        }
        // Sizes are summed only when a position is asked for; an element's position is the sum of
        // all sizes before it in the range.
        if (position != nullptr)
            bits += EntrySizeInBits(i);
    }
    return false;
}

std::int64_t zvkTDescriptionTable::FindTypeIndex(std::int32_t typeId, std::int32_t subId,
                                                 std::int64_t occurrence) const
{
    std::size_t entry = 0;
    if (!FindElement(TDescriptionPair{typeId, subId}, occurrence, entry, nullptr))
        return -1;
    return static_cast<std::int64_t>(entry);
}

std::uint64_t zvkTDescriptionTable::GetTypeBitOffset(std::int32_t typeId, std::int32_t subId,
                                                     std::int64_t occurrence) const
{
    std::size_t entry = 0;
    std::uint64_t position = 0;
    if (!FindElement(TDescriptionPair{typeId, subId}, occurrence, entry, &position))
        return kNoBitOffset;
    return position;
}

std::uint64_t zvkTDescriptionTable::GetStructTypeBitOffset(std::int32_t structNumber, std::int32_t marker,
                                                           std::int64_t occurrence, std::int32_t typeId,
                                                           std::int32_t subId, std::int64_t typeOccurrence)
{
    // SelectStruct moves and saves the cursor, so after this call the table stays in struct mode
    // on that struct.
    if (!SelectStruct(structNumber, marker, occurrence))
        return kNoBitOffset;
    return GetTypeBitOffset(typeId, subId, typeOccurrence);
}

// ---- Offsets in the selected struct ----

TDescriptionPair zvkTDescriptionTable::FindTypeAtBitOffset(std::uint64_t bitOffset) const
{
    const ElementRange range = SelectedElements();
    if (const LookupIndex *index = Lookups())
    {
        // Only an element starting exactly at the offset counts; among zero-size elements at one
        // position the first is returned.
        const std::size_t i = FirstAtOrAfter(*index, range, bitOffset, false);
        if (i < range.End && index->Prefix[i] - index->Prefix[range.First] == bitOffset)
            return Description[i];
        return TDescriptionPair{-1, 0};
    }
    std::uint64_t position = 0;
    for (std::size_t i = range.First; i < range.End; ++i)
    {
        if (position == bitOffset)
            return Description[i];
        position += EntrySizeInBits(i);
    }
    return TDescriptionPair{-1, 0};
}

// Element positions never decrease along the struct, so the first element
// whose start lies in the window is the one a probe at each position in turn
// would meet first.
TDescriptionPair zvkTDescriptionTable::FindTypeFromBitOffset(std::uint64_t &bitOffset, std::uint64_t end) const
{
    return EntryAt(FindEntryFromBitOffset(bitOffset, end));
}

std::int64_t zvkTDescriptionTable::FindEntryFromBitOffset(std::uint64_t &bitOffset, std::uint64_t end) const
{
    // The window is 32 bits past the offset, kept at the largest value instead of wrapping.
    const std::uint64_t window = bitOffset > ~std::uint64_t{0} - 32 ? ~std::uint64_t{0} : bitOffset + 32;
    const std::uint64_t limit = std::min(window, end);
    const ElementRange range = SelectedElements();
    // Positions never decrease, so an element met before the first one at or
    // after the offset cannot stop the search at the window's end either way.
    if (const LookupIndex *index = Lookups())
    {
        // With elements at 0, 16 and 48: offset 10 and end 100 give limit 42 and the element at
        // 16, and bitOffset becomes 16; offset 17 and end 40 give limit 40, and 48 is refused.
        const std::size_t i = FirstAtOrAfter(*index, range, bitOffset, false);
        if (i >= range.End)
            return -1;
        const std::uint64_t position = index->Prefix[i] - index->Prefix[range.First];
        if (position >= limit)
            return -1;
        bitOffset = position;
        return static_cast<std::int64_t>(i);
    }
    std::uint64_t position = 0;
    for (std::size_t i = range.First; i < range.End; ++i)
    {
        if (position >= limit)
            break;
        if (position >= bitOffset)
        {
            bitOffset = position;
            return static_cast<std::int64_t>(i);
        }
        position += EntrySizeInBits(i);
    }
    return -1;
}

bool zvkTDescriptionTable::EntryBitOffset(std::size_t entry, std::uint64_t &bitOffset) const
{
    if (entry >= Description.size())
        return false;
    if (LookupIndex *index = Lookups())
    {
        std::uint64_t bits = 0;
        ElementRange range;
        if (AutoSelect)
        {
            // The struct-number entry of the entry's struct; 0 means the entry lies before any
            // marker, and the marker entry before that struct must be the selected marker.
            const std::size_t markerEntry = index->AfterMarker[entry];
            if (markerEntry == 0 || Description[markerEntry - 1].TypeId != Marker)
                return false;
            bits = StructBitOffsetAt(Marker, static_cast<std::int64_t>(markerEntry));
            range.First = markerEntry + 1;
            range.End = StructEnd(*index, range.First);
        }
        else
        {
            range = SelectedElements();
        }
        // An entry outside the elements, such as the struct number itself, has no offset.
        if (entry < range.First || entry >= range.End)
            return false;
        bitOffset = bits + (index->Prefix[entry] - index->Prefix[range.First]);
        return true;
    }
    std::uint64_t bits = 0;
    ElementRange range;
    if (AutoSelect)
    {
        // The struct that holds the entry is opened by the nearest marker
        // entry before it, which must be the selected marker.
        std::size_t markerEntry = entry;
        // Walks back to the entry just after the nearest marker entry, which is the struct number.
        while (markerEntry > 0 && !IsMarkerEntry(markerEntry - 1))
            --markerEntry;
        if (markerEntry == 0 || Description[markerEntry - 1].TypeId != Marker)
            return false;
        const auto structEntry = static_cast<std::int64_t>(markerEntry);
        bits = StructBitOffsetAt(Marker, structEntry);
        range = StructElements(structEntry, GetStructEntryCount(structEntry));
    }
    else
    {
        range = SelectedElements();
    }
    if (entry < range.First || entry >= range.End)
        return false;
    for (std::size_t i = range.First; i < entry; ++i)
        bits += EntrySizeInBits(i);
    bitOffset = bits;
    return true;
}

bool zvkTDescriptionTable::NoTypeStartsBetween(std::uint64_t bitOffset, std::uint64_t end) const
{
    const ElementRange range = SelectedElements();
    if (const LookupIndex *index = Lookups())
    {
        // An element starting exactly at bitOffset does not count; e.g. starts 0, 8, 24 with
        // offset 8 and end 24 give true, and end 25 gives false.
        const std::size_t i = FirstAtOrAfter(*index, range, bitOffset, true);
        return i >= range.End || index->Prefix[i] - index->Prefix[range.First] >= end;
    }
    std::uint64_t position = 0;
    for (std::size_t i = range.First; i < range.End; ++i)
    {
        if (position >= end)
            break;
        // The same rule on the linear path: only an element that starts strictly after bitOffset
        // and before end makes the answer false.
        if (position > bitOffset)
            return false;
        position += EntrySizeInBits(i);
    }
    return true;
}

// ---- Type lists ----

bool zvkTDescriptionTable::IsFillerType(std::int32_t typeId, std::int32_t subId) const
{
    // Filler types are pairs with sub id 0 and a type id from FillerTypeId to LastFillerTypeId,
    // both included.
    return subId == 0 && typeId >= FillerTypeId && typeId <= LastFillerTypeId;
}

bool zvkTDescriptionTable::GetStructTypes(std::vector<TDescriptionPair> &out, std::int32_t structNumber,
                                          std::int32_t marker, std::int64_t occurrence)
{
    // False only when fewer than occurrence + 1 structs with that number are counted.
    if (!HasStruct(structNumber, marker, occurrence))
        return false;
    // A struct that is counted but has no elements cannot be selected; it
    // contributes nothing.
    if (!SelectStruct(structNumber, marker, occurrence))
        return true;
    const ElementRange range = SelectedElements();
    for (std::size_t i = range.First; i < range.End; ++i)
        if (!IsFillerType(Description[i].TypeId, Description[i].SubId))
            out.push_back(Description[i]);
    return true;
}

bool zvkTDescriptionTable::GetMarkerTypes(std::vector<TDescriptionPair> &out, std::int32_t marker)
{
    std::vector<TDescriptionPair> numbers;
    // Each struct number found contributes the types of its first struct, once for every time the
    // number is listed. The cursor is left on the last struct selected.
    GetStructNumbers(marker, numbers);
    for (const TDescriptionPair &number : numbers)
        GetStructTypes(out, number.TypeId, marker, 0);
    return true;
}

// ---- Copying and filling ----

bool zvkTDescriptionTable::Assign(const zvkTDescriptionTable *source)
{
    if (source == nullptr)
        return false;
    // Assigning a table to itself keeps the description and only clears the data.
    if (source == this)
    {
        ClearData();
        return true;
    }
    // Description, markers, size records and the catalogue pointer are copied; the data is not,
    // and the cursor fields are left as they were.
    Clear();
    ClearData();
    Description = source->Description;
    Markers = source->Markers;
    TypeSizes = source->TypeSizes;
    SizeIndex = source->SizeIndex;
    TypeCore = source->TypeCore;
    // The index is rebuilt on the next query, for the new description.
    DropLookups();
    return true;
}

void zvkTDescriptionTable::ForceWalk(bool force)
{
    // A forced walk makes Lookups answer null; dropping the index frees it.
    WalkForced = force;
    DropLookups();
}

void zvkTDescriptionTable::SetTypeCore(zvkTDeviceTypeCore *core)
{
    // The catalogue decides the type sizes, so offsets computed from the old sizes must go.
    TypeCore = core;
    DropLookups();
}

void zvkTDescriptionTable::Clear()
{
    Description.clear();
    TypeSizes.clear();
    SizeIndex.clear();
    // The cursor fields are not reset here.
    Data.clear();
    Markers.clear();
    DropLookups();
}

void zvkTDescriptionTable::AddMarker(std::int32_t typeId, std::int32_t subId)
{
    // New markers change which entries open structs, so the index is dropped.
    Markers.push_back(TDescriptionPair{typeId, subId});
    DropLookups();
}

void zvkTDescriptionTable::AppendDescription(std::span<const TDescriptionPair> pairs)
{
    Description.insert(Description.end(), pairs.begin(), pairs.end());
    DropLookups();
}

void zvkTDescriptionTable::AddTypeSizes(std::span<const TTypeDesciptionSize> sizes)
{
    TypeSizes.insert(TypeSizes.end(), sizes.begin(), sizes.end());
    for (const TTypeDesciptionSize &record : sizes)
        SizeIndex.try_emplace(SizeKey(record.TypeId, record.SubId), record.SizeInBits); // the first record wins
    DropLookups();
}

void zvkTDescriptionTable::AppendData(std::span<const std::uint8_t> bytes)
{
    // Data does not affect the layout, so the index is kept.
    Data.insert(Data.end(), bytes.begin(), bytes.end());
}

void zvkTDescriptionTable::SetData(std::span<const std::uint8_t> bytes)
{
    // The old contents are replaced by the given bytes.
    Data.clear();
    AppendData(bytes);
}

void zvkTDescriptionTable::ClearData()
{
    Data.clear();
}
