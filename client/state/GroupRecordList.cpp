/*
 * Edits small tables whose row ids, pins and cell rows are parallel vectors: one index names the
 * same row in all three, and each cell row is as long as the column list. Row and column
 * operations test ids and positions first and then change the vectors together, so a refused call
 * leaves the table as it was. Inserting or removing a row also shifts floating rows around pinned
 * ones. The record list applies the same position rules to whole tables, found by key.
 */
#include "client/state/GroupRecordList.h"

#include <algorithm>
#include <utility>

namespace mrv {

namespace {

// An insert position: -1 appends, 0 .. size inserts; anything else is refused (-1).
int32_t InsertPosition(int32_t index, size_t size)
{
    if (index == -1) return int32_t(size);
    // As input -1 asks for the end, as result it means refused, so callers test only for a
    // negative result: with size 3, -1 and 3 both give 3, while 4 and -2 give -1.
    return index >= 0 && size_t(index) <= size ? index : -1;
}

bool Holds(int32_t index, size_t size) { return index >= 0 && size_t(index) < size; }

// The target counts in the list after the erase: moving 0 to 2 in a, b, c gives b, c, a. Both
// indices must be below the size, which the Move operations check.
template <typename T>
void MoveEntry(std::vector<T>& v, size_t from, size_t to)
{
    T entry = std::move(v[from]);
    v.erase(v.begin() + std::ptrdiff_t(from));
    v.insert(v.begin() + std::ptrdiff_t(to), std::move(entry));
}

}  // namespace

int32_t IntList8::InsertUnique(GroupRecord& record, int32_t id, int32_t index)
{
    std::vector<int32_t>& columns = record.m_columns.ids;
    if (columns.size() >= kMax || record.m_columns.IndexOf(id) != -1) return -1;
    const int32_t at = InsertPosition(index, columns.size());
    if (at < 0) return -1;
    columns.insert(columns.begin() + at, id);
    for (std::vector<int32_t>& row : record.m_cells) row.insert(row.begin() + at, kEmptyCell);
    return at;
}

bool IntList8::RemoveAt(GroupRecord& record, int32_t index)
{
    std::vector<int32_t>& columns = record.m_columns.ids;
    if (!Holds(index, columns.size())) return false;
    columns.erase(columns.begin() + index);
    for (std::vector<int32_t>& row : record.m_cells) row.erase(row.begin() + index);
    return true;
}

bool IntList8::Move(GroupRecord& record, int32_t from, int32_t to)
{
    std::vector<int32_t>& columns = record.m_columns.ids;
    if (!Holds(from, columns.size()) || !Holds(to, columns.size())) return false;
    MoveEntry(columns, size_t(from), size_t(to));
    for (std::vector<int32_t>& row : record.m_cells) MoveEntry(row, size_t(from), size_t(to));
    return true;
}

int32_t IntList40::InsertUnique(GroupRecord& record, int32_t id, int32_t index)
{
    std::vector<int32_t>& rows = record.m_rows.ids;
    if (rows.size() >= kMax || record.m_rows.IndexOf(id) != -1) return -1;
    const int32_t at = InsertPosition(index, rows.size());
    if (at < 0) return -1;
    rows.insert(rows.begin() + at, id);
    record.m_pins.insert(record.m_pins.begin() + at, kFreeRow);
    record.m_cells.insert(record.m_cells.begin() + at, std::vector<int32_t>(record.m_columns.size(), kEmptyCell));
    // With a free, b pinned to 1 and c free, inserting x at 0 gives x, a, b, c. Now b stands at 2,
    // past its pin 1, so it changes places with a, giving x, b, a, c.
    for (size_t i = size_t(at) + 1; i < rows.size(); ++i) {
        const int32_t pin = record.m_pins[i];
        if (pin != kFreeRow && uint32_t(pin) < uint32_t(i)) Move(record, int32_t(i), int32_t(i - 1));
    }
    // The new row may have been pushed on as well: inserted at 1 in that example, it ends at 2,
    // behind b.
    return record.m_rows.IndexOf(id);
}

bool IntList40::RemoveAt(GroupRecord& record, int32_t index)
{
    std::vector<int32_t>& rows = record.m_rows.ids;
    if (!Holds(index, rows.size())) return false;
    rows.erase(rows.begin() + index);
    record.m_pins.erase(record.m_pins.begin() + index);
    record.m_cells.erase(record.m_cells.begin() + index);
    // The place the next floating row fills, at the start of the pinned run before it. Removing a
    // from a free, b pinned to 1, c free leaves b, c; then c moves from 1 to 0 and b is back at 1.
    int32_t target = index;
    for (size_t k = size_t(index); k < rows.size(); ++k) {
        if (record.m_pins[k] != kFreeRow) continue;
        if (int32_t(k) != target) Move(record, int32_t(k), target);
        target = int32_t(k) + 1;
    }
    return true;
}

bool IntList40::Move(GroupRecord& record, int32_t from, int32_t to)
{
    const size_t size = record.m_rows.size();
    if (!Holds(from, size) || !Holds(to, size)) return false;
    MoveEntry(record.m_rows.ids, size_t(from), size_t(to));
    MoveEntry(record.m_pins, size_t(from), size_t(to));
    MoveEntry(record.m_cells, size_t(from), size_t(to));
    return true;
}

bool IntList40::MoveAndRepin(GroupRecord& record, int32_t from, int32_t to)
{
    if (!Move(record, from, to)) return false;
    for (size_t i = 0; i < record.m_pins.size(); ++i) {
        // Rows between the two positions have shifted too, so every pinned row takes its present
        // index, not just the moved one; floating rows stay floating.
        if (record.m_pins[i] != kFreeRow) record.m_pins[i] = int32_t(i);
    }
    return true;
}

GroupRecord::GroupRecord(int32_t key) : m_key(key)
{
    m_columns.ids.reserve(4);
    m_rows.ids.reserve(20);
    m_pins.reserve(20);
    m_cells.reserve(20);
}

GroupRecord::GroupRecord(GroupRecord&& other) noexcept
    : m_key(other.m_key),
      m_columns(std::move(other.m_columns)),
      m_rows(std::move(other.m_rows)),
      m_pins(std::move(other.m_pins)),
      m_cells(std::move(other.m_cells))
{
    other.m_columns.ids.clear();
    other.m_rows.ids.clear();
    other.m_pins.clear();
    other.m_cells.clear();
}

GroupRecord& GroupRecord::operator=(GroupRecord&& other) noexcept
{
    // Without this test a move onto itself would reach the clears below and lose the table.
    if (this != &other) {
        m_key = other.m_key;
        m_columns = std::move(other.m_columns);
        m_rows = std::move(other.m_rows);
        m_pins = std::move(other.m_pins);
        m_cells = std::move(other.m_cells);
        other.m_columns.ids.clear();
        other.m_rows.ids.clear();
        other.m_pins.clear();
        other.m_cells.clear();
    }
    return *this;
}

int32_t* GroupRecord::Cell(int32_t row, int32_t column)
{
    if (!Holds(row, m_rows.size()) || !Holds(column, m_columns.size())) return nullptr;
    // The pointer goes stale once a row, a column or the record itself is inserted, removed or
    // moved.
    return &m_cells[size_t(row)][size_t(column)];
}

// The room comes from operator new, which is the allocator stack's sequence at alignment 16.
GroupRecordList::GroupRecordList() { m_records.reserve(2); }

GroupRecord* GroupRecordList::At(int32_t index)
{
    return Holds(index, m_records.size()) ? &m_records[size_t(index)] : nullptr;
}

const GroupRecord* GroupRecordList::At(int32_t index) const
{
    return Holds(index, m_records.size()) ? &m_records[size_t(index)] : nullptr;
}

int32_t GroupRecordList::FindIndex(int32_t key) const
{
    const auto it = std::find_if(m_records.begin(), m_records.end(), [key](const GroupRecord& r) { return r.m_key == key; });
    return it == m_records.end() ? -1 : int32_t(it - m_records.begin());
}

int32_t GroupRecordList::Insert(GroupRecord&& record, int32_t index)
{
    // Nothing is moved out of the argument until all checks pass, so a refused record stays whole
    // with the caller.
    if (m_records.size() >= kMax || FindIndex(record.m_key) != -1) return -1;
    const int32_t at = InsertPosition(index, m_records.size());
    if (at < 0) return -1;
    m_records.insert(m_records.begin() + at, std::move(record));
    return at;
}

bool GroupRecordList::RemoveAt(int32_t index)
{
    if (!Holds(index, m_records.size())) return false;
    m_records.erase(m_records.begin() + index);
    return true;
}

}  // namespace mrv
