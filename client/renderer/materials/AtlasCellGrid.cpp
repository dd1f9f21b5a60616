/*
 * Hands out square regions of a square cell grid through a row-by-row scan, and picks the layout
 * that sizes the grid for a device. Init builds the cells from a layout; Allocate then searches
 * with FindFreeSquare and marks the span it found, and Free clears it again. A cell is free while
 * its size is 0, and a taken cell holds its region's size, which tells the scan how far to jump.
 * The last find is remembered so that the next search of the same size resumes there.
 */
#include "client/renderer/materials/AtlasCellGrid.h"

#include <algorithm>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// With 16 texel cells the texture sides are 256 * 16 >> 2 = 1024, then 2048 and 4096, and 512 * 16
// = 8192 from index 3 up.
TextureAtlasLayout TextureAtlasLayout::Preset(int32_t index)
{
    TextureAtlasLayout l;
    l.m_cellSize = 16;
    l.m_cellsPerRow = index >= 3 ? 512 : 256;
    l.m_borderCells[0] = l.m_borderCells[1] = 2;
    l.m_levelLimits[0] = l.m_levelLimits[1] = 5;
    l.m_levelLimitsAlt[0] = l.m_levelLimitsAlt[1] = 4;
    l.m_levelShift = index <= 0 ? 2 : index == 1 ? 1 : 0;
    return l;
}

int32_t TextureAtlasLayout::SelectForDevice(TextureAtlasLayout* row) { return SelectForDevice(row, GetRenderDevice()); }

int32_t TextureAtlasLayout::SelectForDevice(TextureAtlasLayout* row, const RenderDevice_OGL* device)
{
    for (int32_t i = 0; i < kPresetCount; ++i) row[i] = Preset(i);
    int32_t index = 0;
    if (device != nullptr) {
        if (device->m_videoMemoryLevel > 0) {
            index = device->m_gpuVendor == GpuVendor::Intel ? 2 : 3;
        } else {
            index = device->m_hasS3TC || device->m_hasETC2 ? 1 : 0;
        }
    }
    row[kActive] = row[index];
    // Steps down until the texture fits: with a device limit of 4096, preset 3 (8192) gives way to
    // preset 2 (4096). Preset 0 is kept even if it exceeds the limit.
    while (device != nullptr && index > 0 && row[kActive].TextureSide() > device->m_maxTextureSize) {
        --index;
        row[kActive] = row[index];
    }
    return index;
}

void AtlasCellGrid::Init(const TextureAtlasLayout& layout, void* owner, uint8_t mode)
{
    m_lastSize = 0;
    m_lastX = m_lastY = 0;
    m_layout = layout;
    m_dimension = uint32_t(std::max(layout.m_cellsPerRow, 0));
    m_cellCount = m_dimension * m_dimension;
    const int64_t side = int64_t(m_dimension) * layout.m_cellSize;
    if (side <= 0) {
        m_textureSize = -1;
    } else {
        // Rounded up to a power of two: 256 cells of 16 give 4096, 300 cells give 4800 and so
        // 8192. m_levelShift plays no part here.
        int64_t p = 1;
        while (p < side) p <<= 1;
        m_textureSize = int32_t(p);
    }
    m_owner = owner;
    m_mode = mode;
    ResizeCells(m_cellCount, 0);
}

void AtlasCellGrid::ResizeCells(uint32_t count, uint32_t flags)
{
    if (count == m_cells.size()) {
        // With the count unchanged, the contents survive only if both flags are given; otherwise
        // each cell becomes free.
        const bool keep = (flags & kKeepContents) != 0 && (flags & kLeaveUnwritten) != 0;
        if (!keep && count != 0) std::fill(m_cells.begin(), m_cells.end(), AtlasCell{});
        return;
    }
    if (count == 0) {
        m_cells.clear();
        m_cells.shrink_to_fit();
        return;
    }
    // An array of another size is replaced only with kReallocate; without it the call changes
    // nothing.
    if (!m_cells.empty() && (flags & kReallocate) == 0) return;
    std::vector<AtlasCell> cells(count);
    if ((flags & kKeepContents) != 0) {
        std::copy_n(m_cells.begin(), std::min(m_cells.size(), cells.size()), cells.begin());
    }
    m_cells.swap(cells);
}

uint32_t AtlasCellGrid::Span(int32_t size) const
{
    if (size <= 0 || m_layout.m_cellSize <= 0) return uint32_t(2 * Border());
    // A 64 texel region with 16 texel cells and a border of 2 spans 4 + 2 * 2 = 8 cells.
    return uint32_t(size / m_layout.m_cellSize + 2 * Border());
}

// At least 1, because a span of 0 would hold the scan on the same cell forever.
uint32_t AtlasCellGrid::Skip(const AtlasCell& cell) const { return std::max<uint32_t>(1, Span(cell.size)); }

AtlasRegion AtlasCellGrid::FindFreeSquare(int32_t size)
{
    uint32_t startX = 0;
    uint32_t startY = 0;
    if (size == m_lastSize) {
        startX = m_lastX;
        startY = m_lastY;
    }
    const uint32_t dim = m_dimension;
    if (startY >= dim || m_cells.size() < size_t(dim) * dim) return {};
    const uint32_t span = Span(size);
    for (uint32_t y = startY; y < dim; ++y) {
        uint32_t x = y == startY ? startX : 0;
        while (x < dim) {
            const AtlasCell& cell = Cell(x, y);
            if (cell.size != 0) {
                x += Skip(cell);
                continue;
            }
            if (y + span > dim) break;  // no later row fits either
            if (x + span > dim) {
                ++x;
                continue;
            }
            bool free = true;
            for (uint32_t cy = y; cy < y + span && free; ++cy) {
                for (uint32_t cx = x; cx < x + span; ++cx) {
                    const AtlasCell& c = Cell(cx, cy);
                    if (c.size != 0) {
                        // Resumes past the blocking region: when a region that spans 5 is hit at
                        // column 10, x becomes 15.
                        x = cx + Skip(c);
                        free = false;
                        break;
                    }
                }
            }
            if (free) {
                m_lastSize = size;
                m_lastX = x;
                m_lastY = y;
                return {x, y, size};
            }
        }
    }
    return {};
}

template <class Fn> void AtlasCellGrid::ForSpan(int32_t size, uint32_t x, uint32_t y, Fn fn)
{
    const uint32_t span = Span(size);
    const uint32_t dim = m_dimension;
    if (x >= dim || y >= dim || m_cells.size() < size_t(dim) * dim) return;
    const uint32_t endX = std::min(dim, x + span);
    const uint32_t endY = std::min(dim, y + span);
    for (uint32_t cy = y; cy < endY; ++cy) {
        for (uint32_t cx = x; cx < endX; ++cx) fn(Cell(cx, cy));
    }
}

AtlasRegion AtlasCellGrid::Allocate(int32_t size, int32_t ownerId)
{
    const AtlasRegion region = FindFreeSquare(size);
    if (region.IsValid()) Mark(1, ownerId, size, region.x, region.y);
    return region;
}

void AtlasCellGrid::Mark(uint8_t flag, int32_t ownerId, int32_t size, uint32_t x, uint32_t y)
{
    ForSpan(size, x, y, [&](AtlasCell& c) { c = AtlasCell{ownerId, size, flag}; });
}

void AtlasCellGrid::Free(const AtlasRegion& region)
{
    if (!region.IsValid()) return;
    ReleaseSpan(region.size, region.x, region.y);
}

void AtlasCellGrid::ReleaseSpan(int32_t size, uint32_t x, uint32_t y)
{
    ForSpan(size, x, y, [](AtlasCell& c) { c = AtlasCell{}; });
    // In a grid 256 wide with the memory at (16, 8), index 2064, freeing the same size at (0, 8),
    // index 2048, moves the memory back there. A release further on, or of another size, resets
    // it, so the next search starts at the first cell.
    const uint64_t at = uint64_t(y) * m_dimension + x;
    const uint64_t last = uint64_t(m_lastY) * m_dimension + m_lastX;
    if (size == m_lastSize && at < last) {
        m_lastX = x;
        m_lastY = y;
    } else {
        m_lastSize = 0;
        m_lastX = m_lastY = 0;
    }
}

}  // namespace mrv
