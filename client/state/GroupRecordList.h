// The group record tables the server fills and edits: at most five records, each a small table
// of 32-bit cells with keyed columns (at most 8) and keyed rows (at most 40) and one pin per row.
// Indices come from the server: every operation checks them against the sizes and refuses one
// it does not hold, changing nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

// The value of a cell that holds nothing.
inline constexpr int32_t kEmptyCell = INT32_MIN;
// The pin of a row that floats.
inline constexpr int32_t kFreeRow = -1;

struct GroupRecord;

// The ids of one axis of a record, at most Max of them.
template <size_t Max>
struct IntListIds {
    static constexpr size_t kMax = Max;
    std::vector<int32_t> ids;

    size_t size() const { return ids.size(); }
    int32_t operator[](size_t i) const { return ids[i]; }
    // The first index of the id, or -1.
    int32_t IndexOf(int32_t id) const
    {
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) return int32_t(i);
        }
        return -1;
    }
};

// The column axis of a record: its ids, and the column operations over the whole record (each
// also edits the matching cell of every row).
struct IntList8 : IntListIds<8> {

    // The index used, or -1 when full, the id is present or the index is above the size
    // (-1 appends).
    static int32_t InsertUnique(GroupRecord& record, int32_t id, int32_t index);
    // False (nothing changes) for an index at or past the size.
    static bool RemoveAt(GroupRecord& record, int32_t index);
    // Takes the column out at from and puts it at to in the shortened list.
    static bool Move(GroupRecord& record, int32_t from, int32_t to);
};

// The row axis: the ids, and the row operations (each also edits the row's pin and cell row).
struct IntList40 : IntListIds<40> {

    // Inserts a floating row of empty cells, then moves every pinned row the insertion pushed
    // past its pin back by one; the row's final index, or -1 (full, present, index too high).
    static int32_t InsertUnique(GroupRecord& record, int32_t id, int32_t index);
    // Removes the row; the first floating row after a run of pinned rows moves in front of it,
    // so the pinned rows go back to the places they held.
    static bool RemoveAt(GroupRecord& record, int32_t index);
    // Moves the id, pin and cell row; the pin value stays.
    static bool Move(GroupRecord& record, int32_t from, int32_t to);
    // Move, then every pinned row is pinned to its own index.
    static bool MoveAndRepin(GroupRecord& record, int32_t from, int32_t to);
};

// A table, moved into the list (never copied).
struct GroupRecord {
    int32_t m_key = -1;
    IntList8 m_columns;
    IntList40 m_rows;
    std::vector<int32_t> m_pins;
    std::vector<std::vector<int32_t>> m_cells;

    explicit GroupRecord(int32_t key = -1);
    GroupRecord(GroupRecord&& other) noexcept;
    GroupRecord& operator=(GroupRecord&& other) noexcept;
    GroupRecord(const GroupRecord&) = delete;
    GroupRecord& operator=(const GroupRecord&) = delete;

    // The cell, or null when the row or column index is not held.
    int32_t* Cell(int32_t row, int32_t column);
};

class GroupRecordList {
public:
    static constexpr size_t kMax = 5;

    // Empty, with room for two records.
    GroupRecordList();

    size_t Count() const { return m_records.size(); }
    const std::vector<GroupRecord>& Records() const { return m_records; }
    // The record at the index, or null when there is none.
    GroupRecord* At(int32_t index);
    const GroupRecord* At(int32_t index) const;
    // The index of the first record with the key, or -1.
    int32_t FindIndex(int32_t key) const;
    // Takes the record over (the caller's is left empty) at the index (-1: at the end); the
    // index used, or -1 when full, the key is present or the index is above the count.
    int32_t Insert(GroupRecord&& record, int32_t index);
    // False for an index the list does not hold.
    bool RemoveAt(int32_t index);
    void Clear() { m_records.clear(); }
    size_t Capacity() const { return m_records.capacity(); }

private:
    std::vector<GroupRecord> m_records;
};

}  // namespace mrv
