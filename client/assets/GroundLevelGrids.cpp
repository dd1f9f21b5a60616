// The ground job's level grids: per level the corner heights, tile flags and (level 0) water
// surface, and per tile a cell whose layers carry the materials, colours, shape and diagonal
// the tile builders read.
#include <algorithm>

#include "client/assets/GroundMaterialFields.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/config/records/GroundTypes.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTypes.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

constexpr int kSide = GroundLevelGrid::kSide;
// Height of one storey: used for a height byte of 0 and for each lower level that has no grid. It
// equals a height byte of 30.
constexpr int32_t kLevelStep = 960;

template <typename Record>
const Record* FindRecord(const std::vector<std::shared_ptr<const Record>>& records, int32_t id) {
    // The first record with the id wins and empty entries are skipped. The result points into the
    // list's own record, so it lives only as long as the input holds that record.
    if (id < 0) return nullptr;
    for (const auto& record : records) {
        if (record && record->Id() == id) return record.get();
    }
    return nullptr;
}

// (c (256 - t) + 148 t) / 256 on each colour channel of 0xRRGGBBAA, then the brightening.
uint32_t TintColour(uint32_t colour, uint32_t t, uint32_t s) {
    // The low byte, alpha, passes through unchanged. With t 128 and s 64 a channel of 200 becomes
    // (200 * 128 + 148 * 128) / 256 = 174, then 174 * 320 / 256 = 217; the cap at 65535 keeps a
    // bright channel at 255 instead of spilling into its neighbour.
    uint32_t out = colour & 0xFFu;
    for (int shift = 24; shift >= 8; shift -= 8) {
        uint32_t c = (colour >> shift) & 0xFFu;
        if (t != 0) c = (c * (256 - t) + 148 * t) / 256;
        if (s != 0) c = std::min(c * (256 + s), 65535u) / 256;
        out |= c << shift;
    }
    return out;
}

// The texture, scale and colours of a layer: the base colour, tinted when the texture's material
// record asks for it (the layer then keeps the tint, brightening and settings byte).
void ApplyMaterial(const MapSquareGeometryInput& input, int32_t texture, float scale, uint32_t base,
                   GroundCellLayer& layer) {
    layer.texture = texture;
    layer.textureScale = scale;
    layer.baseColour = base;
    layer.colour = base;
    const auto found = texture != -1 ? input.materialRecords.find(texture) : input.materialRecords.end();
    // Without a texture, a record or the tint flag, the layer keeps its untinted base colour, and
    // the three tint fields are not written.
    if (found == input.materialRecords.end() || found->second == nullptr || !ground_material::TintFlag(*found->second)) {
        return;
    }
    const MaterialRecord& r = *found->second;
    // The second kind derives the blend from its transparency: 0.25 gives 255 - 63.75, cut to 191.
    // The clamp keeps the value within the byte it is stored in below.
    const uint32_t t = ground_material::SecondKind(r)
                           ? uint32_t(std::clamp(int(255.0f - 255.0f * ground_material::Transparency(r)), 0, 255))
                           : ground_material::GreyBlend(r);
    const uint32_t s = ground_material::Brighten(r);
    layer.colour = TintColour(base, t, s);
    layer.greyBlend = uint8_t(t);
    layer.brighten = uint8_t(s);
    layer.settingsByte = ground_material::FirstSettingsByte(r);
}

bool IsShapeZero(const GroundTileBuilder* builder) { return builder != nullptr && builder->Shape() == 0; }

// The offset inside an 8 x 8 zone after the zone's rotation (above 3 acts as 1).
void RotateOffset(int rotation, int r, int c, int& outR, int& outC) {
    // Rotations 1 and 3 undo each other: offset (0, 0) goes to (7, 0) under 1 and to (0, 7) under
    // 3. Offsets of -1 and 8 are valid too and come out as -1 or 8, which is how border tiles
    // reach past their zone.
    switch (rotation) {
    case 0: outR = r; outC = c; break;
    case 2: outR = 7 - r; outC = 7 - c; break;
    case 3: outR = c; outC = 7 - r; break;
    default: outR = 7 - c; outC = r; break;
    }
}

void CopyCellLayers(GroundCell& to, const GroundCell& from) {
    for (int layer = 0; layer < 3; ++layer) to.layers[layer] = from.layers[layer];
}

}  // namespace

SharedObjectPool<GroundLevelGrid>& GroundLevelGridPool() {
    static SharedObjectPool<GroundLevelGrid> pool("GroundLevelGrid", 64);
    return pool;
}

// Turns a height byte into an absolute height by stacking it on the nearest lower level that has a
// grid, so the lower levels must be built first. A level 2 byte of 5, with no level 1 and a level
// 0 top of 640, gives 160 + 640 + 960 = 1760. For water the byte is a plain depth and nothing is
// stacked.
int32_t MapSquareGeometryTask::GetCornerHeight(int level, int row, int column, uint8_t heightByte,
                                               bool water) const {
    if (water) {
        return int32_t(heightByte) * 32;
    }
    const int32_t own = heightByte == 0 ? kLevelStep : heightByte == 1 ? 0 : int32_t(heightByte) * 32;
    int32_t skipped = 0;
    for (int lower = level - 1; lower >= 0; --lower) {
        const GroundLevelGrid* grid = m_levelGrids[lower].get();
        if (grid == nullptr) {
            ++skipped;
            continue;
        }
        // At level 0 the heights of water tiles are the bed, so upper levels stand on topHeights,
        // which holds the surface there and the ground elsewhere.
        const auto& base = lower == 0 ? grid->topHeights : grid->heights;
        return own + base[row][column] + kLevelStep * skipped;
    }
    return own + kLevelStep * skipped;
}

void MapSquareGeometryTask::ApplyUnderlayMaterial(const MapSquareGeometryInput& input,
                                                  const GroundTextureType& underlay, GroundCellLayer& layer,
                                                  uint16_t hslColour) const {
    const uint32_t* table = GetHslToRgbTable();
    const uint32_t lightness = hslColour & 0x7Fu;
    // Lightness, the low seven bits, is scaled down by 74 / 127 (64 becomes 37, 127 becomes 74)
    // while the upper bits stay as they are. Without a table the base colour is opaque black.
    const uint32_t hsl = (hslColour & ~0x7Fu) | (lightness * 74 / 127);
    const uint32_t base = table != nullptr ? (table[hsl & 0xFFFFu] << 8 | 0xFFu) : 0xFFu;
    ApplyMaterial(input, underlay.textureId, underlay.textureScale, base, layer);
    layer.blendFlag = input.flag;
    layer.priority = 0;
}

void MapSquareGeometryTask::ApplyOverlayMaterial(const MapSquareGeometryInput& input, const GroundColourType& overlay,
                                                 GroundCellLayer& layer) const {
    ApplyMaterial(input, overlay.textureId, overlay.textureScale, overlay.colour, layer);
    // An overlay blends only when both the input and its own record ask for it; an underlay
    // follows the input alone.
    layer.blendFlag = input.flag != 0 ? uint8_t(overlay.flag12 ? 1 : 0) : 0;
    layer.priority = overlay.value11;
}

// Finds the decoded tile that supplies a grid cell, or a null tile when there is none. Without
// terrain the cell reads the same position of the first file. With terrain, each 8 x 8 zone names
// its own file, level, source zone and rotation, so neighbouring cells may come from different
// files.
MapSquareGeometryTask::SourceTile MapSquareGeometryTask::FindSourceTile(const MapSquareGeometryInput& input,
                                                                        int level, int row, int column) const {
    SourceTile source;
    if (!input.terrain) {
        if (m_files.empty()) return source;
        const GroundTileRows& rows = m_files[0][level];
        if (size_t(row) < rows.size() && size_t(column) < rows[row].size()) source.tile = &rows[row][column];
        return source;
    }
    const TerrainSource& terrain = *input.terrain;
    // Row + 7 puts row 1 at the start of zone 1 and row 64 at the end of zone 8. Without zone
    // fill, rows 0 and 65 are clamped into zones 1 and 8 and get offsets -1 and 8, the tile just
    // outside the zone; with it they belong to zones 0 and 9.
    const int low = terrain.zoneFill != 0 ? 7 : 8;
    const int high = terrain.zoneFill != 0 ? 72 : 71;
    const int zoneRow = std::clamp(row + 7, low, high) / 8;
    const int zoneColumn = std::clamp(column + 7, low, high) / 8;
    const TerrainZoneSource& zone = terrain.zones[level][zoneRow][zoneColumn];
    if (zone.level < 0 || zone.level > 3 || zone.fileIndex >= m_files.size()) return source;
    int r = 0;
    int c = 0;
    // Normalised here because the returned rotation is later added to the overlay's own.
    const int rotation = zone.rotation > 3 ? 1 : zone.rotation;
    RotateOffset(rotation, row + 7 - zoneRow * 8, column + 7 - zoneColumn * 8, r, c);
    // The + 1 steps over the file's border tile. Row 20 lies in zone 3 at offset 3, so with source
    // zone 5 and no rotation it reads file row 5 * 8 + 3 + 1 = 44.
    const int sourceRow = (zone.row & 7) * 8 + r + 1;
    const int sourceColumn = (zone.column & 7) * 8 + c + 1;
    const GroundTileRows& rows = m_files[zone.fileIndex][zone.level];
    // A level that no block of the file named has no rows, and it is caught here.
    if (sourceRow < 0 || sourceColumn < 0 || size_t(sourceRow) >= rows.size() ||
        size_t(sourceColumn) >= rows[sourceRow].size()) {
        return source;
    }
    source.tile = &rows[sourceRow][sourceColumn];
    source.zoneRotation = rotation;
    return source;
}

// Builds one level's grid from the decoded tiles, reading the lower levels' heights and flags on
// the way. The grid stays local until its cells are done, and the level's slot stays null when no
// cell found a tile.
void MapSquareGeometryTask::BuildLevel(const MapSquareGeometryInput& input, int level) {
    m_levelGrids[level].reset();
    auto grid = GroundLevelGridPool().Create();
    grid->Resize(kSide);
    std::vector<uint8_t>& sourced = m_sourced[level];
    // Marks the cells that got a tile, so that the edge filling can tell them from blank ones.
    sourced.assign(size_t(kSide) * kSide, 0);
    GroundTileBuilder* fullTile = GroundTileBuilders::ForShape(0);
    bool any = false;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            GroundCell& cell = grid->cells[row][column];
            GroundCellLayer& base = cell.Base();
            base = GroundCellLayer{};
            base.present = 1;
            base.textureScale = -1.0f;
            base.builder = fullTile;
            cell.layers[GroundCell::kLayerA] = GroundCellLayer{};
            cell.layers[GroundCell::kLayerB] = GroundCellLayer{};
            cell.layers[GroundCell::kWater] = GroundCellLayer{};
            const SourceTile source = FindSourceTile(input, level, row, column);
            // A cell without a tile keeps the blank full-tile base set above, which the edge
            // filling may replace.
            if (source.tile == nullptr) continue;
            const GroundTileRecord& tile = *source.tile;
            any = true;
            sourced[size_t(row) * kSide + column] = 1;

            const bool water = level == 0 && tile.secondLayer != 0;
            // For water this is the depth, not a height: a height byte of 10 under a surface byte
            // of 30 gives depth 320, top 960 and a bed at 640.
            int32_t height = GetCornerHeight(level, row, column, tile.height, water);
            if (water) {
                const int32_t top = GetCornerHeight(level, row, column, tile.secondByte, false);
                grid->topHeights[row][column] = top;
                grid->waterFlags[row][column] = 1;
                height = top - height;
                base.waterHeight = top;
                base.water = 1;
            } else if (level == 0) {
                grid->topHeights[row][column] = height;
            }
            grid->heights[row][column] = height;
            base.height = height;
            grid->tileFlags[row][column] = tile.flags;

            base.kind = 0;
            // Kind 1 marks a tile with a raised surface flag on some level beneath it; region
            // labelling starts only from such tiles.
            for (int lower = 0; lower < level; ++lower) {
                const GroundLevelGrid* below = m_levelGrids[lower].get();
                if (below != nullptr && (below->tileFlags[row][column] & kRaisedSurfaceTileFlag) != 0) base.kind = 1;
            }

            base.underlay = tile.underlay;
            const GroundTextureType* underlay = FindRecord(input.underlayRecords, tile.underlay);
            // An underlay id without a record ends the cell here, with height and flags set but no
            // material, overlay or water layer.
            if (tile.underlay >= 0 && underlay == nullptr) continue;
            const GroundColourType* overlay = FindRecord(input.overlayRecords, tile.overlay);
            const GroundColourType* waterOverlay = FindRecord(input.overlayRecords, tile.secondOverlay);
            const GroundTextureType* waterUnderlay = FindRecord(input.underlayRecords, tile.secondUnderlay);
            if (waterOverlay != nullptr) {
                GroundCellLayer& surface = cell.layers[GroundCell::kWater];
                surface.colour = waterOverlay->colour;
                surface.baseColour = waterOverlay->colour;
                surface.present = 1;
            }
            // An overlay id whose record is not found counts as no overlay, and the underlay then
            // covers the full tile.
            if (overlay == nullptr) {
                if (underlay != nullptr) ApplyUnderlayMaterial(input, *underlay, base, tile.underlayColour);
            } else if (IsShapeZero(tile.builder)) {
                ApplyOverlayMaterial(input, *overlay, base);
            } else {
                base.builder = tile.builder;
                GroundCellLayer& inside = cell.layers[GroundCell::kLayerA];
                GroundCellLayer& outside = cell.layers[GroundCell::kLayerB];
                inside.present = 1;
                // When both underlays are known, the water underlay takes the shape's layer A in
                // place of the overlay, and both layers use the tile's one underlay colour.
                // Otherwise the overlay goes there, and layer B stays absent if there is no
                // underlay.
                if (underlay != nullptr && waterUnderlay != nullptr) {
                    ApplyUnderlayMaterial(input, *waterUnderlay, inside, tile.underlayColour);
                    ApplyUnderlayMaterial(input, *underlay, outside, tile.underlayColour);
                    outside.present = 1;
                } else {
                    ApplyOverlayMaterial(input, *overlay, inside);
                    if (underlay != nullptr) {
                        ApplyUnderlayMaterial(input, *underlay, outside, tile.underlayColour);
                        outside.present = 1;
                    }
                }
                // The shape turns with its zone: zone rotation 3 and overlay rotation 2 give 5 % 4
                // = 1.
                base.rotation = (source.zoneRotation + tile.overlayRotation) % 4;
            }
        }
    }
    if (!any) {
        return;
    }
    ChooseDiagonals(*grid);
    // The grid must be in its slot before the fills, since they look it up there and do nothing
    // when the slot is null.
    m_levelGrids[level] = std::move(grid);
    if (input.terrain && input.terrain->zoneFill != 0) {
        for (int zoneRow = 1; zoneRow <= 8; ++zoneRow) {
            for (int zoneColumn = 1; zoneColumn <= 8; ++zoneColumn) {
                const int32_t source = input.terrain->zones[level][zoneRow][zoneColumn].level;
                if (source < 0 || source > 3) FillMissingZoneEdge(level, zoneRow, zoneColumn);
            }
        }
        // Runs after the zone edges because it copies from the next-to-last row and column, which
        // the edge fill may just have changed.
        FillFarBorder(level);
    }
}

// Picks which way each full tile is split into triangles. Each corner is scored by how many of the
// three neighbours around it share the tile's underlay, and rotation becomes 1 when the first pair
// of opposite corners differs less than the second. The outermost cells are left out, as they lack
// neighbours on one side.
void MapSquareGeometryTask::ChooseDiagonals(GroundLevelGrid& grid) const {
    auto underlayAt = [&](int r, int c) { return grid.cells[r][c].Base().underlay; };
    auto heightAt = [&](int r, int c) { return grid.cells[r][c].Base().height; };
    for (int r = 1; r < kSide - 1; ++r) {
        for (int c = 1; c < kSide - 1; ++c) {
            GroundCellLayer& base = grid.cells[r][c].Base();
            if (base.present == 0 || !IsShapeZero(base.builder)) continue;
            const int32_t own = base.underlay;
            auto same = [&](int dr, int dc) { return underlayAt(r + dr, c + dc) == own ? 1 : 0; };
            // Scores run from -3 for no match to 3 for three. If only the (-1, -1) neighbour
            // differs, tl is 1 and the others 3, so d1 is 2, d2 is 0 and rotation is 0. If only
            // (-1, 0) differs, both differences are 2 and the heights decide.
            const int tl = 2 * same(-1, -1) + 2 * same(0, -1) + 2 * same(-1, 0) - 3;
            const int br = 2 * same(1, 1) + 2 * same(1, 0) + 2 * same(0, 1) - 3;
            const int bl = 2 * same(1, -1) + 2 * same(0, -1) + 2 * same(1, 0) - 3;
            const int tr = 2 * same(-1, 1) + 2 * same(0, 1) + 2 * same(-1, 0) - 3;
            int d1 = std::abs(tl - br);
            int d2 = std::abs(bl - tr);
            if (d1 == d2) {
                d1 = std::abs(heightAt(r, c) - heightAt(r + 1, c + 1));
                d2 = std::abs(heightAt(r + 1, c) - heightAt(r, c + 1));
            }
            base.rotation = d1 < d2 ? 1 : 0;
        }
    }
}

// Extends the neighbouring zones into the first row and column of a zone that has no source. A
// cell spans the corners from its own row and column to the next, so these heights close the last
// tiles of the zone before; without them those tiles would slope to heights nobody supplied.
void MapSquareGeometryTask::FillMissingZoneEdge(int level, int zoneRow, int zoneColumn) {
    GroundLevelGrid* grid = m_levelGrids[level].get();
    if (grid == nullptr || zoneRow < 1 || zoneRow > 8 || zoneColumn < 1 || zoneColumn > 8) return;
    std::vector<uint8_t>& sourced = m_sourced[level];
    const int firstRow = (zoneRow - 1) * 8 + 1;
    const int firstColumn = (zoneColumn - 1) * 8 + 1;
    auto take = [&](int r, int c, int fromR, int fromC) {
        // Layers go only into cells without a tile, and the mark travels with them, so a cell
        // filled from a real tile is not overwritten by a later copy. Heights are replaced every
        // time.
        if (sourced[size_t(r) * kSide + c] == 0) {
            CopyCellLayers(grid->cells[r][c], grid->cells[fromR][fromC]);
            sourced[size_t(r) * kSide + c] = sourced[size_t(fromR) * kSide + fromC];
        }
        grid->heights[r][c] = grid->heights[fromR][fromC];
        if (level == 0) grid->topHeights[r][c] = grid->topHeights[fromR][fromC];
    };
    if (zoneRow > 1) {
        for (int c = firstColumn; c < firstColumn + 8; ++c) take(firstRow, c, firstRow - 1, c);
    }
    if (zoneColumn > 1) {
        for (int r = firstRow; r < firstRow + 8; ++r) take(r, firstColumn, r, firstColumn - 1);
    }
    // Comes last so that the shared corner ends with the height of the diagonal zone, not that of
    // either side.
    if (zoneRow > 1 && zoneColumn > 1) take(firstRow, firstColumn, firstRow - 1, firstColumn - 1);
}

void MapSquareGeometryTask::FillFarBorder(int level) {
    GroundLevelGrid* grid = m_levelGrids[level].get();
    if (grid == nullptr) return;
    const std::vector<uint8_t>& sourced = m_sourced[level];
    constexpr int kFar = kSide - 1;
    auto take = [&](int r, int c, int fromR, int fromC) {
        grid->heights[r][c] = grid->heights[fromR][fromC];
        if (level == 0) grid->topHeights[r][c] = grid->topHeights[fromR][fromC];
        if (sourced[size_t(r) * kSide + c] == 0) CopyCellLayers(grid->cells[r][c], grid->cells[fromR][fromC]);
    };
    // Rows go first, then columns. The far corner is therefore copied from a cell that was itself
    // just filled, and ends with the height of the last inner cell.
    for (int c = 0; c < kSide; ++c) take(kFar, c, kFar - 1, c);
    for (int r = 0; r < kSide; ++r) take(r, kFar, r, kFar - 1);
}

void MapSquareGeometryTask::BuildLevelGrids(const MapSquareGeometryInput& input) {
    // Lowest level first: heights and tile kinds of a level are derived from the finished grids
    // below it.
    for (int level = 0; level < kGroundLevels; ++level) {
        BuildLevel(input, level);
    }
    m_gridsBuilt = true;
}

}  // namespace mrv
