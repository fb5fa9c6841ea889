#pragma once

// The shared vocabulary of every device description: journal kinds, the tree
// of visual groups and the size in bits of each data type. The tables are
// constant and complete before any description table is built.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// One journal kind. The same number is the struct number of the journal's
// record layout under the journal marker of a description.
struct TJornalTypeName
{
    std::int32_t JornalType = 0;
    std::int32_t SubId = 0;
    std::string_view Name;

    constexpr TJornalTypeName() = default;
    constexpr TJornalTypeName(std::int32_t jornalType, std::int32_t subId, std::string_view name)
        : JornalType(jornalType), SubId(subId), Name(name)
    {
    }
};

// One node of the visual-group tree. ParentId -1 names the head record, so a
// group whose parent resolves to the head record is a root.
class TDesciptionVisualGroup
{
public:
    std::int32_t Id = 0;
    std::int32_t ParentId = 0;
    std::int32_t Reserved = 0;
    std::string_view Name;

    constexpr TDesciptionVisualGroup() = default;
    constexpr TDesciptionVisualGroup(std::int32_t id, std::int32_t parentId, std::string_view name,
                                     std::int32_t reserved)
        : Id(id), ParentId(parentId), Reserved(reserved), Name(name)
    {
    }
    constexpr virtual ~TDesciptionVisualGroup() = default;
    constexpr TDesciptionVisualGroup(const TDesciptionVisualGroup &) = default;
    constexpr TDesciptionVisualGroup &operator=(const TDesciptionVisualGroup &) = default;

    // Walks the group table from this record on up to the terminator (id -2)
    // and returns the first record with the id, or null. Asking for -1 from
    // the head record returns the head record itself.
    virtual const TDesciptionVisualGroup *FindGroup(std::int32_t id) const;
};

// The size of one element of a data type in a device description.
struct TTypeDesciptionSize
{
    std::int32_t TypeId = 0;
    std::int32_t SubId = 0;
    std::uint64_t SizeInBits = 0;

    constexpr TTypeDesciptionSize() = default;
    constexpr TTypeDesciptionSize(std::int32_t typeId, std::int32_t subId, std::uint64_t sizeInBits)
        : TypeId(typeId), SubId(subId), SizeInBits(sizeInBits)
    {
    }
};

inline constexpr std::size_t kJornalTypeNameCount = 8;
inline constexpr std::size_t kVisualGroupCount = 29;
inline constexpr std::size_t kTypeSizeRecordCount = 371;

// Seven journal kinds followed by a terminator record (kind 0) that is no kind.
extern const std::array<TJornalTypeName, kJornalTypeNameCount> GlobalJornalTypeNames;

// A head record (id -1), the groups, and a terminator record (id -2).
extern const std::array<TDesciptionVisualGroup, kVisualGroupCount> GlobalDesciptionVisualGroups;

// Sizes in table order; id 256 has two records, with equal sizes. The
// precise integrated line voltage BC has an id of its own (258): under 242,
// the id of AB, its value could never be told from AB's.
extern const std::array<TTypeDesciptionSize, kTypeSizeRecordCount> GlobalTypeDesciptionSizes;
