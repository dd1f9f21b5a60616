// The one rule by which the row instructions read a cell (the tuples of one column of one
// row) and count its tuples: the table comes from the column reference, the tuples from the
// row, else from the table's defaults, else every element reads its type's default.
#pragma once

#include <cstdint>
#include <vector>

#include "client/config/TypeListImpl.h"
#include "client/config/records/DbRecords.h"

namespace mrv {

enum class DbCellStatus : int32_t {
    Ready = 0,
    Pending,        // the row or the table is still loading
    Missing,        // there is no such row or table
    NoColumn,       // script error: the table has no such column, or its tuple has no elements
    TupleBeyond,    // script error: the tuple number is not below the tuple count
};

// The values of tuple number tuple, element by element (each carrying its kind, the stack the
// instruction pushes it to); out is empty unless Ready.
DbCellStatus ReadDbCell(TypeListImpl<DbRowType>& rows, TypeListImpl<DbTableType>& tables, int32_t rowId,
                        DbColumnRef ref, int32_t tuple, std::vector<Variant>& out);

// The tuple count of the cell: 0 when it has no tuples or its tuple has no elements;
// NoColumn only for a column beyond the table.
DbCellStatus CountDbCellTuples(TypeListImpl<DbRowType>& rows, TypeListImpl<DbTableType>& tables, int32_t rowId,
                               DbColumnRef ref, uint32_t& count);

}  // namespace mrv
