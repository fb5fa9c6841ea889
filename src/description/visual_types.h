#pragma once

// Display names, keys and visual groups of the data types, with the lookups by
// id, by display name and by group that the data views use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "description/header_tables.h"

// One data type as the views show it. Where the name holds a comma, the text
// after the last comma is the unit. Texts are UTF-8 constants shared by all
// copies of a record.
struct TDesciptionVisualType
{
    std::int32_t Id = 0;
    std::int32_t SubId = 0;
    std::string_view Name;
    std::string_view Key;
    std::int32_t Reserved1 = 3;
    std::int32_t GroupId = 0;
    std::int32_t Reserved2 = 0;
};

inline constexpr std::size_t kVisualTypeRecordCount = 380; // 379 types and the terminator
inline constexpr std::string_view kVisualTypeTerminatorName = "END_OF_VISUAL_TYPE";

// In table order; the last record is the terminator (id 0, name
// "END_OF_VISUAL_TYPE").
extern const std::array<TDesciptionVisualType, kVisualTypeRecordCount> GlobalVisualTypeTable;

// Build the sorted copies of the table. Each is built once, however often and
// from however many threads it is called; the lookups build what they need
// themselves, so calling these at start-up only moves the work forward.
void BuildVisualTypeIdIndex();
void BuildVisualTypeNameIndex();

// The sorted copies: by (sub id, id), both unsigned, equal keys in table
// order; and by display name, byte by byte. Built on first use.
const std::vector<TDesciptionVisualType> &GlobalVisualTypesById();
const std::vector<TDesciptionVisualType> &GlobalVisualTypesByName();

// The record of (type id, sub id), or null.
const TDesciptionVisualType *FindVisualType(std::uint32_t typeId, std::uint32_t subId);

// The record with exactly this display name (every byte, trailing blanks
// included), or null.
const TDesciptionVisualType *FindVisualTypeByName(std::string_view name);

// True with the display name of (type id, 0); false, with the text unchanged,
// when the id has no record.
bool GetVisualTypeName(std::int32_t typeId, std::string &name);

// The same searches over any index sorted as the global ones are.
const TDesciptionVisualType *FindVisualTypeIn(const std::vector<TDesciptionVisualType> &byId,
                                              std::uint32_t typeId, std::uint32_t subId);
const TDesciptionVisualType *FindVisualTypeByNameIn(const std::vector<TDesciptionVisualType> &byName,
                                                    std::string_view name);

// The group record with this id, or null.
const TDesciptionVisualGroup *FindVisualGroup(std::int32_t groupId);
