#include "description/visual_types.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace
{

struct VisualIndexes
{
    std::once_flag IdOnce;
    std::once_flag NameOnce;
    std::vector<TDesciptionVisualType> ById;
    std::vector<TDesciptionVisualType> ByName;
};

VisualIndexes &Indexes()
{
    static VisualIndexes indexes;
    return indexes;
}

// The records before the terminator, in table order.
std::vector<TDesciptionVisualType> TableRecords()
{
    std::vector<TDesciptionVisualType> records;
    records.reserve(GlobalVisualTypeTable.size());
    for (const TDesciptionVisualType &record : GlobalVisualTypeTable)
    {
        if (record.Name == kVisualTypeTerminatorName)
            break;
        records.push_back(record);
    }
    return records;
}

bool IdLess(const TDesciptionVisualType &a, const TDesciptionVisualType &b)
{
    const auto subA = static_cast<std::uint32_t>(a.SubId);
    const auto subB = static_cast<std::uint32_t>(b.SubId);
    if (subA != subB)
        return subA < subB;
    return static_cast<std::uint32_t>(a.Id) < static_cast<std::uint32_t>(b.Id);
}

// std::string_view compares its chars as unsigned bytes, shorter prefix first.
// For the table's alphabet (ASCII and the Cyrillic А..я) the order of the
// UTF-8 bytes is the order the single-byte Cyrillic code page gives, and the
// search only needs an order consistent with the sort.
bool NameLess(const TDesciptionVisualType &a, const TDesciptionVisualType &b)
{
    return a.Name < b.Name;
}

} // namespace

void BuildVisualTypeIdIndex()
{
    VisualIndexes &indexes = Indexes();
    std::call_once(indexes.IdOnce, [&indexes] {
        indexes.ById = TableRecords();
        // Stable, so records of equal ids would keep their table order.
        std::stable_sort(indexes.ById.begin(), indexes.ById.end(), IdLess);
    });
}

void BuildVisualTypeNameIndex()
{
    VisualIndexes &indexes = Indexes();
    std::call_once(indexes.NameOnce, [&indexes] {
        indexes.ByName = TableRecords();
        std::stable_sort(indexes.ByName.begin(), indexes.ByName.end(), NameLess);
    });
}

// Handing out an index that another thread may still be filling would be a
// data race, so the accessors build first as well.
const std::vector<TDesciptionVisualType> &GlobalVisualTypesById()
{
    BuildVisualTypeIdIndex();
    return Indexes().ById;
}

const std::vector<TDesciptionVisualType> &GlobalVisualTypesByName()
{
    BuildVisualTypeNameIndex();
    return Indexes().ByName;
}

// Both searches find the first record not below the key, which for equal keys
// is the first in sorted order; they end for every index size, empty included.
const TDesciptionVisualType *FindVisualTypeIn(const std::vector<TDesciptionVisualType> &byId,
                                              std::uint32_t typeId, std::uint32_t subId)
{
    TDesciptionVisualType key;
    key.Id = static_cast<std::int32_t>(typeId);
    key.SubId = static_cast<std::int32_t>(subId);
    const auto it = std::lower_bound(byId.begin(), byId.end(), key, IdLess);
    if (it == byId.end() || it->Id != key.Id || it->SubId != key.SubId)
        return nullptr;
    return &*it;
}

const TDesciptionVisualType *FindVisualTypeByNameIn(const std::vector<TDesciptionVisualType> &byName,
                                                    std::string_view name)
{
    const auto it = std::lower_bound(byName.begin(), byName.end(), name,
                                     [](const TDesciptionVisualType &record, std::string_view text) {
                                         return record.Name < text;
                                     });
    if (it == byName.end() || it->Name != name)
        return nullptr;
    return &*it;
}

const TDesciptionVisualType *FindVisualType(std::uint32_t typeId, std::uint32_t subId)
{
    BuildVisualTypeIdIndex();
    return FindVisualTypeIn(Indexes().ById, typeId, subId);
}

const TDesciptionVisualType *FindVisualTypeByName(std::string_view name)
{
    BuildVisualTypeNameIndex();
    return FindVisualTypeByNameIn(Indexes().ByName, name);
}

bool GetVisualTypeName(std::int32_t typeId, std::string &name)
{
    const TDesciptionVisualType *record = FindVisualType(static_cast<std::uint32_t>(typeId), 0);
    if (record == nullptr)
        return false;
    name.assign(record->Name);
    return true;
}

const TDesciptionVisualGroup *TDesciptionVisualGroup::FindGroup(std::int32_t id) const
{
    const TDesciptionVisualGroup *first = GlobalDesciptionVisualGroups.data();
    const TDesciptionVisualGroup *last = first + GlobalDesciptionVisualGroups.size();
    // A record outside the table (a copy) has no neighbours to walk over.
    const bool inTable = !std::less<const TDesciptionVisualGroup *>()(this, first) &&
                         std::less<const TDesciptionVisualGroup *>()(this, last);
    const TDesciptionVisualGroup *end = inTable ? last : this + 1;
    for (const TDesciptionVisualGroup *group = this; group != end; ++group)
    {
        if (group->Id == -2)
            return nullptr;
        if (group->Id == id)
            return group;
    }
    return nullptr;
}

const TDesciptionVisualGroup *FindVisualGroup(std::int32_t groupId)
{
    return GlobalDesciptionVisualGroups.front().FindGroup(groupId);
}
