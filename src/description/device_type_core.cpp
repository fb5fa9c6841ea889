// The catalogue core: lists, indexes, device descriptions and value texts,
// and the global catalogue.

#include "description/device_type_core.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "description/device_type_catalogue.h"
#include "description/header_tables.h"

namespace
{

// Key functions for the sorted indexes and lookups. A pair id puts the sub id in the upper half,
// so ordering by Pair1 sorts by sub id first and then by type id: (70, 0) gives 70 and sorts
// before (3, 1), which gives 4294967299.
std::uint64_t Pair1(const zvkTDeviceType &entry)
{
    return DeviceTypePairId(entry.TypeId, entry.SubId);
}

std::uint64_t Pair2(const zvkTDeviceType &entry)
{
    return DeviceTypePairId(entry.TypeId2, entry.SubId2);
}

std::uint64_t Pair3(const zvkTDeviceType &entry)
{
    return DeviceTypePairId(entry.TypeId3, entry.SubId3);
}

std::string_view NameOf(const zvkTDeviceType &entry)
{
    return entry.Name;
}

// Stable, so entries with equal keys keep catalogue order and the lookups
// below give the same one every time.
template <typename KeyOf>
void SortBy(std::vector<zvkTDeviceType> &index, const std::vector<zvkTDeviceType> &list, KeyOf key)
{
    // The index is a full copy of the list, not a view. Entries in it are separate objects, and a
    // later change to the list does not show in the index until the next Sort call.
    index = list;
    std::stable_sort(index.begin(), index.end(),
                     [key](const zvkTDeviceType &a, const zvkTDeviceType &b) { return key(a) < key(b); });
}

// The last of the entries with the key, in catalogue order.
template <typename KeyOf, typename Key>
zvkTDeviceType *FindLast(std::vector<zvkTDeviceType> &list, std::vector<zvkTDeviceType> &index, KeyOf key,
                         const Key &wanted)
{
    // An empty index, as after ClearCatalogue or before any Sort, makes the lookup walk the list
    // backwards. The first match found that way is the last one in list order.
    if (index.empty())
    {
        for (auto entry = list.rbegin(); entry != list.rend(); ++entry)
            if (key(*entry) == wanted)
                return &*entry;
        return nullptr;
    }
    // upper_bound finds the first entry with a key greater than the one wanted, so the entry just
    // before it is the last match. For index keys [5, 46, 46, 70] and 46, after points at 70 and
    // the result is the second 46. Stable sorting keeps that entry second in catalogue order too.
    const auto after = std::upper_bound(index.begin(), index.end(), wanted,
                                        [key](const Key &k, const zvkTDeviceType &entry) { return k < key(entry); });
    if (after == index.begin() || key(*(after - 1)) != wanted)
        return nullptr;
    // The pointer is into the index copy, not the list. Changes made through it reach neither the
    // list nor the other indexes, and the next Sort or Clear of this index invalidates it.
    return &*(after - 1);
}

// A copy of the global catalogue's type, made as AssignTo makes it; false
// when there is no global catalogue or it lacks the type.
bool CopyGlobalType(zvkTDeviceTypeCore *global, std::int32_t typeId, std::int32_t subId, zvkTDeviceType &copy)
{
    // A null global core and a missing type both give false and leave copy untouched.
    const zvkTDeviceType *type = global != nullptr ? global->FindType(typeId, subId) : nullptr;
    if (type == nullptr)
        return false;
    type->AssignTo(copy);
    return true;
}

bool AppendGlobalType(zvkTDeviceTypeCore *global, std::int32_t typeId, std::int32_t subId,
                      std::vector<zvkTDeviceType> &list)
{
    zvkTDeviceType copy;
    if (!CopyGlobalType(global, typeId, subId, copy))
        return false;
    list.push_back(std::move(copy));
    return true;
}

// call_once synchronises the lambda's writes with every caller that returns from it. That is why
// GlobalCatalogueBuilt can be a plain bool read after the call.
std::once_flag GlobalCatalogueOnce;
std::atomic<zvkTDeviceTypeCore *> GlobalCatalogue{nullptr};
bool GlobalCatalogueBuilt = false;

} // namespace

bool CreateGlobalTypeCatalogue()
{
    // Trees and tables of every device point into the global core, so it is
    // built once and never freed or rebuilt.
    std::call_once(GlobalCatalogueOnce, [] {
        try
        {
            // If InitCatalogue throws, the half-built core is deleted before the exception reaches
            // the outer handler. A std::exception ends there and leaves the global pointer null.
            // Any other exception leaves call_once, and the flag stays unset.
            auto *core = new zvkTDeviceTypeCore;
            try
            {
                GlobalCatalogueBuilt = core->InitCatalogue();
            }
            catch (...)
            {
                delete core;
                throw;
            }
            // The core is published even when InitCatalogue returned false. The release store
            // pairs with the acquire load in GlobalTypeCatalogue, so a reader that sees the
            // pointer also sees the filled lists.
            GlobalCatalogue.store(core, std::memory_order_release);
        }
        catch (const std::exception &)
        {
            GlobalCatalogue.store(nullptr, std::memory_order_release);
            GlobalCatalogueBuilt = false;
        }
    });
    return GlobalCatalogueBuilt;
}

zvkTDeviceTypeCore *GlobalTypeCatalogue()
{
    return GlobalCatalogue.load(std::memory_order_acquire);
}

zvkTDeviceTypeCore::zvkTDeviceTypeCore()
{
    // The tree is bound to its owning core from the start, before any list is filled.
    Tree.SetTypeCore(this);
}

zvkTDeviceTypeCore::~zvkTDeviceTypeCore()
{
    // The tree points into the lists: it goes first.
    Tree.Clear();
    ClearCatalogue();
    ClearDeviceTypes();
}

bool zvkTDeviceTypeCore::FillTypeCatalogue()
{
    ReserveCatalogue(2000);
    // One entry is reused for every row, and only ids, key, name and layout are set per row. A row
    // whose name or key is longer than its field therefore keeps the previous row's text. Every
    // row gets sub id 0.
    zvkTDeviceType entry;
    for (const TDeviceTypeRow &row : GlobalDeviceTypeRows)
    {
        entry.SetIds(row.TypeId, 0);
        entry.SetKey(row.Key);
        entry.SetName(row.Name);
        entry.SetLayout(row.SizeInBits, row.ScaleKind, row.Decimals, row.SignKind);
        // The Id2 and Id3 indexes are not built here, so FindTypeById2 and FindTypeById3 walk the
        // list until their Sort calls are made.
        AddCatalogueType(entry);
    }
    SortCatalogueById();
    SortCatalogueByName();
    return true;
}

bool zvkTDeviceTypeCore::BuildDeviceTypeList()
{
    // In the shown code BuildTypeListFromDescription throws for a type missing from the global
    // core instead of returning false.
    if (!BuildTypeListFromDescription())
        return false;
    SortCatalogueById();
    SortCatalogueByName();
    return true;
}

void zvkTDeviceTypeCore::SetAuxValues(int a, int, int c)
{
    AuxValues[0] = a;
    AuxValues[1] = a;
    AuxValues[2] = c;
}

bool zvkTDeviceTypeCore::BuildDeviceTypes()
{
    // The list must come first, because BuildDeviceTree prunes the tree against this core's types.
    return BuildDeviceTypeList() && BuildDeviceTree();
}

bool zvkTDeviceTypeCore::InitCatalogue()
{
    return FillTypeCatalogue() && BuildCatalogueTree();
}

bool zvkTDeviceTypeCore::BuildCatalogueTree()
{
    const std::vector<TDeviceTypeGroup> &groups = GlobalDeviceTypeGroups();
    zvkTDeviceTypeTreeLeaf *root = nullptr;
    // The first group is added with no parent and becomes the root. Every later group is added
    // under that root. Type nodes go under their own group with sub id 0.
    for (const TDeviceTypeGroup &group : groups)
    {
        zvkTDeviceTypeTreeLeaf *node = Tree.AddGroup(group.GroupId, group.Name, root);
        if (root == nullptr)
            root = node;
        for (const std::int32_t type : group.Types)
            Tree.AddType(type, 0, node, nullptr);
    }
    return true;
}

bool zvkTDeviceTypeCore::BuildDeviceTree()
{
    // A core with no global core, or one that is the global core itself, skips the copy and prunes
    // only its own tree.
    if (GlobalCore != nullptr && GlobalCore != this)
        GlobalCore->Tree.CopyTo(Tree);
    Tree.PruneUnknownTypes(true);
    return true;
}

bool zvkTDeviceTypeCore::ReserveCatalogue(std::size_t count)
{
    Catalogue.reserve(count);
    return true;
}

bool zvkTDeviceTypeCore::ReserveDeviceTypes(std::size_t count)
{
    DeviceTypes.reserve(count);
    return true;
}

bool zvkTDeviceTypeCore::SetGlobalCore(zvkTDeviceTypeCore *core)
{
    GlobalCore = core;
    return true;
}

zvkTDeviceType &zvkTDeviceTypeCore::GetCatalogueType(std::size_t index)
{
    // at throws std::out_of_range for a position past the end.
    return Catalogue.at(index);
}

bool zvkTDeviceTypeCore::AddCatalogueType(const zvkTDeviceType &entry)
{
    Catalogue.push_back(entry);
    return true;
}

bool zvkTDeviceTypeCore::AddGlobalType(std::int32_t typeId, std::int32_t subId)
{
    // The entry is appended without re-sorting. Lookups through a non-empty index miss it until
    // SortCatalogueById or SortCatalogueByName runs again.
    return AppendGlobalType(GlobalCore, typeId, subId, Catalogue);
}

zvkTDeviceType *zvkTDeviceTypeCore::FindType(std::int32_t typeId, std::int32_t subId)
{
    return FindLast(Catalogue, CatalogueById, Pair1, DeviceTypePairId(typeId, subId));
}

zvkTDeviceType *zvkTDeviceTypeCore::FindTypeByName(std::string_view name)
{
    return FindLast(Catalogue, CatalogueByName, NameOf, name);
}

zvkTDeviceType *zvkTDeviceTypeCore::FindTypeById3(std::int32_t typeId, std::int32_t subId)
{
    return FindLast(Catalogue, CatalogueById3, Pair3, DeviceTypePairId(typeId, subId));
}

zvkTDeviceType *zvkTDeviceTypeCore::FindTypeById2(std::int32_t typeId, std::int32_t subId)
{
    return FindLast(Catalogue, CatalogueById2, Pair2, DeviceTypePairId(typeId, subId));
}

bool zvkTDeviceTypeCore::SortCatalogueById()
{
    SortBy(CatalogueById, Catalogue, Pair1);
    return true;
}

bool zvkTDeviceTypeCore::SortCatalogueByName()
{
    SortBy(CatalogueByName, Catalogue, NameOf);
    return true;
}

bool zvkTDeviceTypeCore::SortCatalogueById2()
{
    SortBy(CatalogueById2, Catalogue, Pair2);
    return true;
}

bool zvkTDeviceTypeCore::SortCatalogueById3()
{
    SortBy(CatalogueById3, Catalogue, Pair3);
    return true;
}

int zvkTDeviceTypeCore::GetCatalogueCount() const
{
    return static_cast<int>(Catalogue.size());
}

void zvkTDeviceTypeCore::ClearCatalogue()
{
    Catalogue.clear();
    CatalogueById.clear();
    CatalogueById2.clear();
    CatalogueById3.clear();
    CatalogueByName.clear();
}

bool zvkTDeviceTypeCore::SetCatalogueTypeValue(std::int32_t typeId, std::int32_t subId, std::int32_t globalTypeId,
                                               std::int32_t globalSubId, std::span<const std::uint8_t> source,
                                               std::uint64_t bitCount)
{
    // The valued copy is built from the global core's entry before this core's entry is looked up.
    // If the lookup then fails, the copy is dropped and nothing changes.
    zvkTDeviceType valued;
    if (!CopyGlobalType(GlobalCore, globalTypeId, globalSubId, valued))
        return false;
    valued.SetValueBits(source, bitCount, 0);
    zvkTDeviceType *entry = FindType(typeId, subId);
    if (entry == nullptr)
        return false;
    // The copy goes to whatever FindType returned. When CatalogueById is filled, that is the index
    // copy, not the Catalogue entry.
    entry->ValueCopies.push_back(std::move(valued));
    return true;
}

std::string zvkTDeviceTypeCore::GetTypeValueText(std::int32_t typeId, std::int32_t subId)
{
    return GetTypeValueTextEx(typeId, subId, UseStoredValues);
}

double zvkTDeviceTypeCore::GetTypeValue(std::int32_t typeId, std::int32_t subId)
{
    return GetTypeValueEx(typeId, subId, UseStoredValues);
}

zvkTDeviceType *zvkTDeviceTypeCore::ReadValue(std::int32_t typeId, std::int32_t subId, int useStored)
{
    zvkTDeviceType *entry = FindType(typeId, subId);
    if (entry == nullptr)
        throw std::runtime_error(kTypeCoreUnknownTypeMessage);
    // With stored values the entry's current raw bytes are used as they are.
    if (useStored != 0)
        return entry;
    // The description is rebound to the global core for this read and stays bound to it
    // afterwards. The raw value is then overwritten with the bytes found for the pair on every
    // call.
    DeviceDescription.SetTypeCore(GlobalCore);
    std::vector<std::uint8_t> bytes;
    DeviceDescription.FindTypeAsBinary(bytes, typeId, subId, 0);
    entry->SetRawValue(bytes);
    return entry;
}

std::string zvkTDeviceTypeCore::GetTypeValueTextEx(std::int32_t typeId, std::int32_t subId, int useStored)
{
    return ReadValue(typeId, subId, useStored)->GetValueAsText(ByteOrder);
}

double zvkTDeviceTypeCore::GetTypeValueEx(std::int32_t typeId, std::int32_t subId, int useStored)
{
    return ReadValue(typeId, subId, useStored)->GetValueAsDouble(ByteOrder);
}

zvkTDeviceType &zvkTDeviceTypeCore::GetDeviceType(std::size_t index)
{
    return DeviceTypes.at(index);
}

int zvkTDeviceTypeCore::GetDeviceTypeCount() const
{
    return static_cast<int>(DeviceTypes.size());
}

bool zvkTDeviceTypeCore::AddDeviceType(const zvkTDeviceType &entry)
{
    DeviceTypes.push_back(entry);
    return true;
}

bool zvkTDeviceTypeCore::AddDeviceGlobalType(std::int32_t typeId, std::int32_t subId)
{
    return AppendGlobalType(GlobalCore, typeId, subId, DeviceTypes);
}

bool zvkTDeviceTypeCore::AddDeviceTypeWithValue(std::int32_t typeId, std::int32_t subId,
                                                std::span<const std::uint8_t> source, std::uint64_t bitCount)
{
    // The global copy is appended first. The value bits are then written into the new last
    // element, so this call needs the append to have succeeded.
    if (!AddDeviceGlobalType(typeId, subId))
        return false;
    DeviceTypes.back().SetValueBits(source, bitCount, 0);
    return true;
}

bool zvkTDeviceTypeCore::ClearDeviceTypes()
{
    DeviceTypes.clear();
    DeviceTypesById.clear();
    DeviceTypesByName.clear();
    return true;
}

zvkTDeviceType *zvkTDeviceTypeCore::FindDeviceType(std::int32_t typeId, std::int32_t subId)
{
    return FindLast(DeviceTypes, DeviceTypesById, Pair1, DeviceTypePairId(typeId, subId));
}

zvkTDeviceType *zvkTDeviceTypeCore::FindDeviceTypeByName(std::string_view name)
{
    return FindLast(DeviceTypes, DeviceTypesByName, NameOf, name);
}

bool zvkTDeviceTypeCore::SortDeviceTypesById()
{
    SortBy(DeviceTypesById, DeviceTypes, Pair1);
    return true;
}

bool zvkTDeviceTypeCore::SortDeviceTypesByName()
{
    SortBy(DeviceTypesByName, DeviceTypes, NameOf);
    return true;
}

std::string zvkTDeviceTypeCore::GetDeviceTypeValueText(std::size_t index)
{
    if (index >= DeviceTypes.size())
        throw std::runtime_error(kTypeCoreUnknownDeviceTypeMessage);
    return DeviceTypes[index].GetValueAsText(ByteOrder);
}

double zvkTDeviceTypeCore::GetDeviceTypeValue(std::size_t index)
{
    if (index >= DeviceTypes.size())
        throw std::runtime_error(kTypeCoreUnknownTypeMessage);
    return DeviceTypes[index].GetValueAsDouble(ByteOrder);
}

bool zvkTDeviceTypeCore::SetDeviceTypeValue(std::size_t index, std::int32_t globalTypeId, std::int32_t globalSubId,
                                            std::span<const std::uint8_t> source, std::uint64_t bitCount)
{
    zvkTDeviceType valued;
    // Both a missing global type and a position outside the list give false with the list
    // unchanged.
    if (!CopyGlobalType(GlobalCore, globalTypeId, globalSubId, valued) || index >= DeviceTypes.size())
        return false;
    valued.SetValueBits(source, bitCount, 0);
    DeviceTypes[index].ValueCopies.push_back(std::move(valued));
    return true;
}

bool zvkTDeviceTypeCore::LoadDeviceDescription(std::span<const TDescriptionPair> pairs)
{
    DeviceDescription.Clear();
    // The data marker and then the journal marker are placed before the pairs are appended.
    // BuildTypeListFromDescription later reads its types back from the data marker.
    DeviceDescription.AddMarker(STRUCT_MARKER_DATA, 0);
    DeviceDescription.AddMarker(STRUCT_MARKER_JOURNAL, 0);
    DeviceDescription.AppendDescription(pairs);
    // The table is bound to this core only until BuildDeviceTypes runs.
    // BuildTypeListFromDescription rebinds it to the global core.
    DeviceDescription.SetTypeCore(this);
    return BuildDeviceTypes();
}

bool zvkTDeviceTypeCore::AssignDeviceDescription(const zvkTDescriptionTable &table)
{
    // A failed Assign leaves the type lists and tree as they were.
    if (!DeviceDescription.Assign(&table))
        return false;
    DeviceDescription.SetTypeCore(this);
    return BuildDeviceTypes();
}

bool zvkTDeviceTypeCore::LoadPlainDescription(std::span<const TDescriptionPair> pairs)
{
    PlainDescription.Clear();
    PlainDescription.AddMarker(STRUCT_MARKER_DATA, 0);
    PlainDescription.AddMarker(STRUCT_MARKER_JOURNAL, 0);
    PlainDescription.AppendDescription(pairs);
    // Unlike LoadDeviceDescription, this builds no type list or tree. It only adds the type sizes
    // after the pairs.
    PlainDescription.AddTypeSizes(GlobalTypeDesciptionSizes);
    return true;
}

bool zvkTDeviceTypeCore::BuildTypeListFromDescription()
{
    DeviceDescription.SetTypeCore(GlobalCore);
    std::vector<TDescriptionPair> pairs;
    DeviceDescription.GetMarkerTypes(pairs, STRUCT_MARKER_DATA);
    // Clearing also empties every index, so lookups walk the list until the caller's Sort calls.
    ClearCatalogue();
    for (const TDescriptionPair &pair : pairs)
    {
        // Entries appended before a missing type stay in Catalogue when the throw leaves the loop.
        // The message ends with the pair id in decimal, so type 46 with sub id 0 ends in 46.
        if (!AppendGlobalType(GlobalCore, pair.TypeId, pair.SubId, Catalogue))
            throw std::runtime_error(std::string(kTypeCoreTypeNotFoundPrefix) +
                                     std::to_string(DeviceTypePairId(pair.TypeId, pair.SubId)));
    }
    return true;
}

bool zvkTDeviceTypeCore::FillTypeTreeView(TTypeTreeViewSink &view) const
{
    // The view is filled from this core's own tree, which BuildDeviceTree has already pruned to
    // this core's types.
    return Tree.FillTreeView(view);
}
