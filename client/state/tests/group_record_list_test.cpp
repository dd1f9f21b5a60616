// The group record tables: limits, duplicate keys, pin settling and the refusal of indices the
// tables do not hold, as one table of cases over small fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/state/GroupRecordList.h"

namespace mrv {
namespace {

constexpr int32_t E = kEmptyCell;

// A record with the rows (id, pin) and columns; cell (r, c) = 10 * r + c.
GroupRecord Table(std::vector<std::pair<int32_t, int32_t>> rows, std::vector<int32_t> columns)
{
    GroupRecord record(1);
    record.m_columns.ids = columns;
    for (size_t r = 0; r < rows.size(); ++r) {
        record.m_rows.ids.push_back(rows[r].first);
        record.m_pins.push_back(rows[r].second);
        std::vector<int32_t> cells;
        for (size_t c = 0; c < columns.size(); ++c) cells.push_back(int32_t(10 * r + c));
        record.m_cells.push_back(cells);
    }
    return record;
}

struct Shape {
    std::vector<int32_t> rows, pins, columns;
    std::vector<std::vector<int32_t>> cells;
};

Shape ShapeOf(const GroupRecord& r) { return {r.m_rows.ids, r.m_pins, r.m_columns.ids, r.m_cells}; }

void ExpectShape(const GroupRecord& record, const Shape& want, const std::string& name)
{
    EXPECT_EQ(record.m_rows.ids, want.rows) << name;
    EXPECT_EQ(record.m_pins, want.pins) << name;
    EXPECT_EQ(record.m_columns.ids, want.columns) << name;
    EXPECT_EQ(record.m_cells, want.cells) << name;
}

enum : int32_t { A = 100, B, C, D, X, Y };

TEST(GroupRecordTableTest, OperationsFollowTheirLimitsPinsAndIndexRules)
{
    // Rows with no change expected are given as the fixture itself (shape empty).
    const struct {
        const char* name;
        GroupRecord (*fixture)();
        std::function<int32_t(GroupRecord&)> op;
        int32_t result;
        bool changes;
        Shape want;
    } cases[] = {
        {"a new column adds an empty cell to every row", [] { return Table({{A, -1}, {B, 0}}, {7}); },
         [](GroupRecord& r) { return IntList8::InsertUnique(r, 9, 0); }, 0, true,
         {{A, B}, {-1, 0}, {9, 7}, {{E, 0}, {E, 10}}}},
        {"a ninth column", [] { return Table({{A, -1}}, {1, 2, 3, 4, 5, 6, 7, 8}); },
         [](GroupRecord& r) { return IntList8::InsertUnique(r, 9, -1); }, -1, false, {}},
        {"a repeated column id", [] { return Table({{A, -1}}, {1, 2}); },
         [](GroupRecord& r) { return IntList8::InsertUnique(r, 2, -1); }, -1, false, {}},
        {"a column inserted above the size", [] { return Table({{A, -1}}, {1, 2}); },
         [](GroupRecord& r) { return IntList8::InsertUnique(r, 3, 3); }, -1, false, {}},
        {"an appended row floats with empty cells", [] { return Table({{A, 0}}, {1, 2}); },
         [](GroupRecord& r) { return IntList40::InsertUnique(r, B, -1); }, 1, true,
         {{A, B}, {0, -1}, {1, 2}, {{0, 1}, {E, E}}}},
        {"a 41st row",
         [] {
             std::vector<std::pair<int32_t, int32_t>> rows;
             for (int32_t i = 0; i < 40; ++i) rows.push_back({i, -1});
             return Table(rows, {});
         },
         [](GroupRecord& r) { return IntList40::InsertUnique(r, 99, -1); }, -1, false, {}},
        {"a repeated row id", [] { return Table({{A, -1}, {B, -1}}, {}); },
         [](GroupRecord& r) { return IntList40::InsertUnique(r, B, 0); }, -1, false, {}},
        {"a row inserted above the size", [] { return Table({{A, -1}}, {}); },
         [](GroupRecord& r) { return IntList40::InsertUnique(r, B, 2); }, -1, false, {}},
        {"an insertion before pinned rows settles them back",
         [] { return Table({{A, 0}, {B, -1}, {C, 2}}, {5}); },
         [](GroupRecord& r) { return IntList40::InsertUnique(r, D, 0); }, 1, true,
         {{A, D, C, B}, {0, -1, 2, -1}, {5}, {{0}, {E}, {20}, {10}}}},
        {"a removal brings the pinned rows back",
         [] { return Table({{A, 0}, {X, -1}, {C, 2}, {D, -1}, {Y, 4}}, {}); },
         [](GroupRecord& r) { return int32_t(IntList40::RemoveAt(r, 1)); }, 1, true,
         {{A, D, C, Y}, {0, -1, 2, 4}, {}, {{}, {}, {}, {}}}},
        {"a row removed at the size", [] { return Table({{A, -1}}, {}); },
         [](GroupRecord& r) { return int32_t(IntList40::RemoveAt(r, 1)); }, 0, false, {}},
        {"a row removed from an empty table", [] { return Table({}, {1}); },
         [](GroupRecord& r) { return int32_t(IntList40::RemoveAt(r, 0)); }, 0, false, {}},
        {"a move keeps the pins", [] { return Table({{A, 0}, {B, -1}, {C, 2}}, {}); },
         [](GroupRecord& r) { return int32_t(IntList40::Move(r, 0, 2)); }, 1, true,
         {{B, C, A}, {-1, 2, 0}, {}, {{}, {}, {}}}},
        {"a move and re-pin pins every pinned row to its index",
         [] { return Table({{A, 0}, {B, -1}, {C, 2}}, {}); },
         [](GroupRecord& r) { return int32_t(IntList40::MoveAndRepin(r, 0, 2)); }, 1, true,
         {{B, C, A}, {-1, 1, 2}, {}, {{}, {}, {}}}},
        {"a row moved from past the size", [] { return Table({{A, -1}, {B, -1}}, {}); },
         [](GroupRecord& r) { return int32_t(IntList40::MoveAndRepin(r, 2, 0)); }, 0, false, {}},
        {"a row moved to past the size", [] { return Table({{A, -1}, {B, -1}}, {}); },
         [](GroupRecord& r) { return int32_t(IntList40::Move(r, 0, 2)); }, 0, false, {}},
        {"a removed column leaves every row one cell", [] { return Table({{A, -1}, {B, -1}}, {1, 2, 3}); },
         [](GroupRecord& r) { return int32_t(IntList8::RemoveAt(r, 1)); }, 1, true,
         {{A, B}, {-1, -1}, {1, 3}, {{0, 2}, {10, 12}}}},
        {"a column removed at the size", [] { return Table({{A, -1}}, {1}); },
         [](GroupRecord& r) { return int32_t(IntList8::RemoveAt(r, 1)); }, 0, false, {}},
        {"a column move moves the cells", [] { return Table({{A, -1}}, {1, 2, 3}); },
         [](GroupRecord& r) { return int32_t(IntList8::Move(r, 2, 0)); }, 1, true,
         {{A}, {-1}, {3, 1, 2}, {{2, 0, 1}}}},
        {"a column moved past the size", [] { return Table({{A, -1}}, {1, 2}); },
         [](GroupRecord& r) { return int32_t(IntList8::Move(r, 0, 2)); }, 0, false, {}},
    };
    for (const auto& c : cases) {
        GroupRecord record = c.fixture();
        const Shape before = ShapeOf(record);
        EXPECT_EQ(c.op(record), c.result) << c.name;
        ExpectShape(record, c.changes ? c.want : before, c.name);
    }
}

std::vector<int32_t> Keys(const GroupRecordList& list)
{
    std::vector<int32_t> keys;
    for (const GroupRecord& r : list.Records()) keys.push_back(r.m_key);
    return keys;
}

TEST(GroupRecordListTest, InsertRefusesASixthRecordARepeatedKeyAndAnIndexAboveTheCount)
{
    GroupRecordList list;
    EXPECT_EQ(list.FindIndex(0), -1);
    EXPECT_EQ(list.FindIndex(-1), -1);
    EXPECT_EQ(list.Capacity(), 2u);
    const struct {
        int32_t key, index, result;
        std::vector<int32_t> keys;
    } steps[] = {
        {7, -1, 0, {7}},          {3, -1, 1, {7, 3}},          {9, -1, 2, {7, 3, 9}},
        {3, 0, -1, {7, 3, 9}},    {4, 4, -1, {7, 3, 9}},       {4, -2, -1, {7, 3, 9}},
        {5, 0, 0, {5, 7, 3, 9}},  {6, 4, 4, {5, 7, 3, 9, 6}},  {8, -1, -1, {5, 7, 3, 9, 6}},
    };
    for (const auto& s : steps) {
        GroupRecord record(s.key);
        IntList40::InsertUnique(record, 1, -1);
        EXPECT_EQ(list.Insert(std::move(record), s.index), s.result) << s.key;
        EXPECT_EQ(Keys(list), s.keys) << s.key;
        if (s.result >= 0) {
            EXPECT_TRUE(record.m_rows.ids.empty() && record.m_cells.empty()) << "taken over";
        }
        if (s.key == 3 && s.result == 1) {
            EXPECT_EQ(list.Capacity(), 2u) << "the first two records fit the room reserved";
        }
        if (s.key == 9) {
            EXPECT_GT(list.Capacity(), 2u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(list.Records().data()) % 16, 0u);
            EXPECT_EQ(list.FindIndex(3), 1);
            EXPECT_EQ(list.FindIndex(4), -1);
            EXPECT_EQ(list.At(0)->m_rows.ids, std::vector<int32_t>{1}) << "the first record survived the growth";
        }
    }
    EXPECT_FALSE(list.RemoveAt(5));
    EXPECT_TRUE(list.RemoveAt(1));
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{5, 3, 9, 6}));
}

}  // namespace
}  // namespace mrv
