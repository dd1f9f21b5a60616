// The allocator of square regions in a grid of equal cells (texture atlases, model texture
// packing, the point-light shadow atlas), and the layouts that size a grid and its texture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrv {

class RenderDevice_OGL;

struct TextureAtlasLayout {
    static constexpr int32_t kPresetCount = 4;
    static constexpr int32_t kActive = 4;  // index of the active copy in a row of layouts

    int32_t m_cellSize = 0;
    int32_t m_cellsPerRow = 0;
    int32_t m_borderCells[2] = {0, 0};     // grid mode 0, grid mode 1
    int32_t m_levelLimits[2] = {0, 0};     // uncompressed, compressed
    int32_t m_levelLimitsAlt[2] = {0, 0};  // uncompressed, compressed
    int32_t m_levelShift = 0;

    // The atlas texture's side in texels.
    int32_t TextureSide() const { return (m_cellsPerRow * m_cellSize) >> m_levelShift; }

    static TextureAtlasLayout Preset(int32_t index);
    // Writes presets 0 to 3 into row[0..3] and the one chosen for the device into row[4];
    // returns the chosen index. Without a device the smallest preset is chosen.
    static int32_t SelectForDevice(TextureAtlasLayout* row, const RenderDevice_OGL* device);
    static int32_t SelectForDevice(TextureAtlasLayout* row);
};

struct AtlasCell {
    int32_t ownerId = -1;
    int32_t size = 0;  // texels of the region covering the cell; 0 free
    uint8_t flag = 0;
};

struct AtlasRegion {
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t x = kNone;
    uint32_t y = kNone;
    int32_t size = 0;

    bool IsValid() const { return x != kNone && y != kNone && size != 0; }
};

class AtlasCellGrid {
public:
    static constexpr uint32_t kReallocate = 1;
    static constexpr uint32_t kKeepContents = 2;
    static constexpr uint32_t kLeaveUnwritten = 4;

    void Init(const TextureAtlasLayout& layout, void* owner, uint8_t mode);
    void ResizeCells(uint32_t count, uint32_t flags);
    // Searches without changing a cell; a success moves the scan memory to it.
    AtlasRegion FindFreeSquare(int32_t size);
    // FindFreeSquare, then the span is taken with flag 1.
    AtlasRegion Allocate(int32_t size, int32_t ownerId);
    void Mark(uint8_t flag, int32_t ownerId, int32_t size, uint32_t x, uint32_t y);
    void Free(const AtlasRegion& region);

    // Side of a region of that size in cells, border included.
    uint32_t Span(int32_t size) const;
    int32_t Border() const { return m_layout.m_borderCells[m_mode != 0 ? 1 : 0]; }
    const TextureAtlasLayout& Layout() const { return m_layout; }
    uint32_t Dimension() const { return m_dimension; }
    uint32_t CellCount() const { return m_cellCount; }
    int32_t TextureSize() const { return m_textureSize; }
    uint8_t Mode() const { return m_mode; }
    void* Owner() const { return m_owner; }
    const AtlasCell& Cell(uint32_t x, uint32_t y) const { return m_cells[size_t(y) * m_dimension + x]; }
    AtlasCell& Cell(uint32_t x, uint32_t y) { return m_cells[size_t(y) * m_dimension + x]; }
    std::vector<AtlasCell>& Cells() { return m_cells; }
    size_t AllocatedCells() const { return m_cells.size(); }
    int32_t LastSize() const { return m_lastSize; }
    uint32_t LastX() const { return m_lastX; }
    uint32_t LastY() const { return m_lastY; }
    // Puts the scan memory back (an owner undoing its own searches).
    void RestoreScanMemory(int32_t size, uint32_t x, uint32_t y)
    {
        m_lastSize = size;
        m_lastX = x;
        m_lastY = y;
    }
    // Frees a span (cells only) and moves the scan memory as Free does.
    void ReleaseSpan(int32_t size, uint32_t x, uint32_t y);

private:
    // Cells to skip past a taken cell: its region's span, at least one.
    uint32_t Skip(const AtlasCell& cell) const;
    template <class Fn> void ForSpan(int32_t size, uint32_t x, uint32_t y, Fn fn);

    int32_t m_lastSize = 0;
    uint32_t m_lastX = 0;
    uint32_t m_lastY = 0;
    TextureAtlasLayout m_layout;
    uint32_t m_dimension = 0;
    uint32_t m_cellCount = 0;
    int32_t m_textureSize = -1;
    void* m_owner = nullptr;
    uint8_t m_mode = 0;
    std::vector<AtlasCell> m_cells;
};

}  // namespace mrv
