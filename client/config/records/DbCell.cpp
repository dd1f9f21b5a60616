// The cell rule of the row instructions.
#include "client/config/records/DbCell.h"

namespace mrv {

namespace {

// Resolves a row id and a column reference to the column's element types and tuples, then copies
// one tuple out or counts them. Both public functions go through Resolve, so they agree on which
// tuples a cell has. The resolved cell must outlive the read, because its types and tuples point
// into the records it holds.
struct Cell {
    DbCellStatus status = DbCellStatus::Ready;
    const DbColumnTypes* types = nullptr;
    const DbTuples* tuples = nullptr;  // null: no tuples
    // Keep the records alive while the cell is read.
    std::shared_ptr<DbRowType> row;
    std::shared_ptr<DbTableType> table;
};

DbCellStatus StatusOfEmpty(const ArchiveStatus* status)
{
    return status == ArchiveStatus::Pending ? DbCellStatus::Pending : DbCellStatus::Missing;
}

Cell Resolve(TypeListImpl<DbRowType>& rows, TypeListImpl<DbTableType>& tables, int32_t rowId, DbColumnRef ref)
{
    Cell cell;
    // Preset, so that a Get which leaves the status alone reads as Missing.
    const ArchiveStatus* status = ArchiveStatus::Missing;
    cell.row = *rows.Get(rowId, &status);
    if (!cell.row) {
        cell.status = StatusOfEmpty(status);
        return cell;
    }
    status = ArchiveStatus::Missing;
    cell.table = *tables.Get(int32_t(DbTableOf(ref)), &status);
    if (!cell.table) {
        cell.status = StatusOfEmpty(status);
        return cell;
    }
    // The element bits of the reference play no part here: 0x5021 names table 5, column 2.
    const uint32_t column = DbColumnOf(ref);
    if (column >= cell.table->ColumnCount()) {
        cell.status = DbCellStatus::NoColumn;
        return cell;
    }
    cell.types = &cell.table->GetColumnTypes(column);
    // The row's own tuples win; an empty list counts as none and falls through to the table's
    // defaults.
    if (cell.row->HasColumnValues(column)) {
        cell.tuples = &cell.row->GetColumnValues(column);
    } else if (cell.table->HasColumnDefaults(column)) {
        cell.tuples = &cell.table->GetColumnDefaults(column);
    }
    return cell;
}

uint32_t TupleCount(const Cell& cell)
{
    const size_t n = cell.types->size();
    // Six values under two element types make 3 tuples.
    return n == 0 || cell.tuples == nullptr ? 0 : uint32_t(cell.tuples->size() / n);
}

}  // namespace

DbCellStatus ReadDbCell(TypeListImpl<DbRowType>& rows, TypeListImpl<DbTableType>& tables, int32_t rowId,
                        DbColumnRef ref, int32_t tuple, std::vector<Variant>& out)
{
    out.clear();
    const Cell cell = Resolve(rows, tables, rowId, ref);
    if (cell.status != DbCellStatus::Ready) return cell.status;
    const size_t n = cell.types->size();
    if (n == 0) return DbCellStatus::NoColumn;
    // The tuple number is not checked on this path: any number reads the type defaults, although
    // the count is 0.
    if (cell.tuples == nullptr) {
        for (const ScriptValueType* type : *cell.types) out.push_back(type->DefaultValue());
        return DbCellStatus::Ready;
    }
    // Compared unsigned, so a negative tuple number is beyond the count too.
    if (uint32_t(tuple) >= TupleCount(cell)) return DbCellStatus::TupleBeyond;
    // With three element types, tuple 2 is the values 6 to 8.
    const size_t first = size_t(uint32_t(tuple)) * n;
    out.assign(cell.tuples->begin() + ptrdiff_t(first), cell.tuples->begin() + ptrdiff_t(first + n));
    return DbCellStatus::Ready;
}

DbCellStatus CountDbCellTuples(TypeListImpl<DbRowType>& rows, TypeListImpl<DbTableType>& tables, int32_t rowId,
                               DbColumnRef ref, uint32_t& count)
{
    count = 0;
    const Cell cell = Resolve(rows, tables, rowId, ref);
    if (cell.status != DbCellStatus::Ready) return cell.status;
    count = TupleCount(cell);
    return DbCellStatus::Ready;
}

}  // namespace mrv
