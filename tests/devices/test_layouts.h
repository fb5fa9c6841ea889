#pragma once

// Descriptions made for a test: structs of elements with sizes of their own,
// loaded into a layer the way a model loads its static description.

#include "description/description_pair.h"
#include "description/description_table.h"
#include "description/header_tables.h"
#include "devices/core/application_layer.h"

#include <cstdint>
#include <vector>

// A description made for a test: structs of elements with sizes of its own.
class Layout
{
public:
    Layout &Struct(std::int32_t number)
    {
        pairs_.push_back({STRUCT_MARKER_DATA, 0});
        pairs_.push_back({number, 0});
        return *this;
    }
    Layout &Journal(std::int32_t kind)
    {
        pairs_.push_back({STRUCT_MARKER_JOURNAL, 0});
        pairs_.push_back({kind, 0});
        return *this;
    }
    Layout &Element(std::int32_t type, std::uint64_t bits)
    {
        pairs_.push_back({type, 0});
        sizes_.push_back({type, 0, bits});
        return *this;
    }
    // count elements of 16 bits, types first, first + 1, ...
    Layout &Words(std::int32_t first, int count)
    {
        for (int i = 0; i < count; ++i)
            Element(first + i, 16);
        return *this;
    }
    void LoadInto(zvkTApplicationLayer &layer) const
    {
        layer.CreateDescriptionTable(pairs_.data(), pairs_.size(), sizes_.data(), sizes_.size());
    }

private:
    std::vector<TDescriptionPair> pairs_;
    std::vector<TTypeDesciptionSize> sizes_;
};

