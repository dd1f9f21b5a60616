// The chunk grid of a dynamic region: for each of four levels, rows by columns chunk
// references as the server sent them (26-bit values), -1 for an empty cell. Shared by the
// region handler that builds it and the world scene that reads it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mrv {

class ChunkGridSource {
public:
    static constexpr int32_t kLevels = 4;
    static constexpr int32_t kEmpty = -1;

    // Four levels of rows x columns empty cells; a negative count is taken as 0.
    ChunkGridSource(int32_t rows, int32_t columns)
        : m_rows(rows > 0 ? rows : 0), m_columns(columns > 0 ? columns : 0)
    {
        for (std::vector<int32_t>& level : m_levels) level.assign(size_t(m_rows) * size_t(m_columns), kEmpty);
    }

    int32_t Rows() const { return m_rows; }
    int32_t Columns() const { return m_columns; }
    // The cell's reference; kEmpty outside the grid.
    int32_t At(int32_t level, int32_t row, int32_t column) const
    {
        if (!Inside(level, row, column)) return kEmpty;
        return m_levels[size_t(level)][size_t(row) * size_t(m_columns) + size_t(column)];
    }
    void Set(int32_t level, int32_t row, int32_t column, int32_t reference)
    {
        if (Inside(level, row, column)) m_levels[size_t(level)][size_t(row) * size_t(m_columns) + size_t(column)] = reference;
    }

private:
    bool Inside(int32_t level, int32_t row, int32_t column) const
    {
        return level >= 0 && level < kLevels && row >= 0 && row < m_rows && column >= 0 && column < m_columns;
    }

    int32_t m_rows;
    int32_t m_columns;
    std::array<std::vector<int32_t>, kLevels> m_levels;
};

}  // namespace mrv
