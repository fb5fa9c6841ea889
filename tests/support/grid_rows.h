#pragma once

// What a data view's test looks up in its grid: a quantity's shown name and
// the row that carries it.

#include "description/visual_types.h"
#include "frames/widgets/string_grid.h"

#include <cstdint>
#include <string>

// The name the grids show for a quantity type.
inline std::string TypeName(std::int32_t typeId)
{
    std::string name;
    GetVisualTypeName(typeId, name);
    return name;
}

// The row of a grid whose first cell is the text; -1 when none is.
inline int RowOf(const TStringGrid &grid, const std::string &text)
{
    for (int r = 1; r < grid.RowCount(); ++r)
        if (grid.Cell(0, r) == text)
            return r;
    return -1;
}
