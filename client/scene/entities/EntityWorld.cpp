/*
 * Answers, from world positions and a grid of map squares, how high the ground is, which
 * environment lighting applies and which tile data entry covers a tile. World units are divided
 * down to tiles and then to squares, and the grid cell supplies the square object that holds the
 * data. Height queries first settle which square answers for the point, then consult the cell's
 * status and the list of squares in range to tell ground that is still loading from ground that
 * will not come. AlignToGround and the SceneEntity methods at the end are built on that one height
 * query.
 */
#include "client/scene/entities/EntityWorld.h"

#include "client/scene/entities/SceneEntity.h"
#include "core/math/Vector.h"

namespace mrv {
namespace {

constexpr int32_t kSquareUnits = EntityWorld::kUnitsPerTile * EntityWorld::kTilesPerSquare;
constexpr int32_t kLastLocal = kSquareUnits - 1;

// One shared cell with default contents, so GetSquareCell can return a reference for positions
// outside the grid too.
const SquareCell& EmptyCell() {
    static const SquareCell empty;
    return empty;
}

int32_t TileOf(int32_t worldUnits) { return worldUnits / EntityWorld::kUnitsPerTile; }

}  // namespace

// Bounds are inclusive: 0..2 by 0..1 makes 3 * 2 = 6 cells. Every call replaces all cells with
// fresh ones, so squares held by the old grid are let go even when the bounds stay the same.
// Reversed bounds leave no cells, and lookups then find nothing.
void EntityWorld::SetGridBounds(int32_t minX, int32_t minZ, int32_t maxX, int32_t maxZ) {
    gridMinX = minX;
    gridMinZ = minZ;
    gridMaxX = maxX;
    gridMaxZ = maxZ;
    cells.assign(size_t(maxX >= minX && maxZ >= minZ ? (maxX - minX + 1) * (maxZ - minZ + 1) : 0), SquareCell{});
}

bool EntityWorld::InGrid(int32_t squareX, int32_t squareZ) const {
    return squareX >= gridMinX && squareX <= gridMaxX && squareZ >= gridMinZ && squareZ <= gridMaxZ;
}

SquareCell* EntityWorld::MutableCell(int32_t squareX, int32_t squareZ) {
    if (squareX < gridMinX || squareZ < gridMinZ) {
        return nullptr;
    }
    const int64_t width = int64_t(gridMaxX) - gridMinX + 1;
    const int64_t dx = int64_t(squareX) - gridMinX;
    const int64_t index = (int64_t(squareZ) - gridMinZ) * width + dx;
    // Cells are stored row by row along x, so x needs its own check: in a grid 3 wide, dx 3 in row
    // 0 would give index 3, the first cell of row 1. The index check covers z past the last row.
    if (dx >= width || index >= int64_t(cells.size())) {
        return nullptr;
    }
    return &cells[size_t(index)];
}

const SquareCell& EntityWorld::GetSquareCell(int32_t squareX, int32_t squareZ) const {
    const SquareCell* cell = const_cast<EntityWorld*>(this)->MutableCell(squareX, squareZ);
    return cell != nullptr ? *cell : EmptyCell();
}

// Null both outside the grid and for a cell whose square object does not exist yet; callers that
// need the difference ask InGrid or the cell's status.
SquareGround* EntityWorld::SquareAtGrid(int32_t squareX, int32_t squareZ) const {
    return InGrid(squareX, squareZ) ? GetSquareCell(squareX, squareZ).square.get() : nullptr;
}

bool EntityWorld::GetEnvironmentAt(float worldX, float worldZ, uint64_t nowMs, SHIrradianceTerms& out) const {
    // Tested before the conversion, which truncates toward zero: -0.5 would otherwise count as
    // square 0.
    if (worldX < 0.0f || worldZ < 0.0f) return false;
    constexpr int32_t kSquareUnits = kUnitsPerTile * kTilesPerSquare;
    const SquareGround* square = SquareAtGrid(int32_t(worldX) / kSquareUnits, int32_t(worldZ) / kSquareUnits);
    return square != nullptr && square->GetEnvironmentAt(out, nowMs);
}

int32_t EntityWorld::GetTileHideGroup(int32_t, int32_t, int32_t) const { return 0; }

// Picks the square that answers for a local position. success is false only when the chosen square
// is listed as loaded but has no object; the other dead ends return the input with success true,
// so the caller must still check status and range itself.
GroundSquare EntityWorld::ResolveGroundSquare(int32_t sx, int32_t sz, int32_t lx, int32_t lz) const {
    const GroundSquare unchanged{true, sx, sz, lx, lz};
    if (!InGrid(sx, sz)) {
        return unchanged;
    }
    GroundSquare target = unchanged;
    const SquareGround* square = SquareAtGrid(sx, sz);
    if (square == nullptr || !square->HasTileData(SquareGround::kCurrent) ||
        square->HasNoHeights(SquareGround::kCurrent)) {
        // A square without usable heights hands its outermost units to the neighbour. The world
        // position stays the same: the last local unit of square 4 is local -1 of square 5, and
        // local 0 is local kSquareUnits of square 3. On a corner both axes move, giving the
        // diagonal square.
        if (lx == kLastLocal) {
            target.squareX = sx + 1;
            target.localX = -1;
        } else if (lx == 0) {
            target.squareX = sx - 1;
            target.localX = kSquareUnits;
        }
        if (lz == kLastLocal) {
            target.squareZ = sz + 1;
            target.localZ = -1;
        } else if (lz == 0) {
            target.squareZ = sz - 1;
            target.localZ = kSquareUnits;
        }
        if (!InGrid(target.squareX, target.squareZ) ||
            GetSquareCell(target.squareX, target.squareZ).status == ArchiveStatus::Missing) {
            target = unchanged;
        }
    }
    const SquareCell& cell = GetSquareCell(target.squareX, target.squareZ);
    if (cell.status == ArchiveStatus::Missing) {
        return unchanged;
    }
    const SquareInRange* listed = nullptr;
    for (const SquareInRange& entry : squaresInRange) {
        if (entry.x == target.squareX && entry.z == target.squareZ) {
            listed = &entry;
            break;
        }
    }
    if (listed == nullptr || listed->value == SquareInRange::kNotLoaded) {
        return unchanged;
    }
    if (cell.square == nullptr) {
        return GroundSquare{false, sx, sz, lx, lz};
    }
    return target;
}

const TileDataEntry& EntityWorld::GetTileDataEntry(int32_t index, int32_t tileX, int32_t tileZ) const {
    static const TileDataEntry empty;
    const SquareGround* square = SquareAtGrid(tileX >> 6, tileZ >> 6);
    if (square == nullptr) {
        return empty;
    }
    // The current data wins when complete, else the next set is tried. A complete set that lacks
    // the index ends the search with the empty entry; the other set is not consulted.
    for (SquareGround::TileData which : {SquareGround::kCurrent, SquareGround::kNext}) {
        if (square->HasTileData(which) && square->IsTileDataComplete(which)) {
            const TileDataEntry* entry = square->GetEntry(which, index);
            return entry != nullptr ? *entry : empty;
        }
    }
    return empty;
}

// Calls apply for the square holding the start tile and for its neighbours at x + 1, z + 1 and
// both, as far as the rectangle reaches. Squares without current tile data are skipped, and a
// start outside the grid does nothing.
template <typename Apply>
void EntityWorld::ForTileRectangle(int32_t x, int32_t z, int32_t width, int32_t length, Apply&& apply) {
    const int32_t sx = x / kTilesPerSquare, sz = z / kTilesPerSquare;
    if (!InGrid(sx, sz)) {
        return;
    }
    const int32_t lx = x & 63, lz = z & 63;
    // The part beyond this square's edge: from local 60, a width of 10 leaves 60 + 10 - 64 = 6 for
    // the neighbour. The first square still receives the full 10, unclipped. A negative result
    // means the rectangle stops short of the edge.
    const int32_t eastWidth = lx + width - kTilesPerSquare;
    const int32_t southLength = lz + length - kTilesPerSquare;
    auto withTileData = [this](int32_t squareX, int32_t squareZ) -> SquareGround* {
        SquareGround* square = SquareAtGrid(squareX, squareZ);
        return square != nullptr && square->HasTileData(SquareGround::kCurrent) ? square : nullptr;
    };
    if (SquareGround* square = withTileData(sx, sz)) {
        apply(*square, lx, lz, width, length);
    }
    bool eastPresent = false;
    if (eastWidth >= 0 && sx < gridMaxX) {
        eastPresent = SquareAtGrid(sx + 1, sz) != nullptr;
        if (SquareGround* east = withTileData(sx + 1, sz)) {
            apply(*east, 0, lz, eastWidth, length);
        }
    }
    if (southLength >= 0 && sz < gridMaxZ) {
        if (SquareAtGrid(sx, sz + 1) == nullptr) {
            return;
        }
        if (SquareGround* south = withTileData(sx, sz + 1)) {
            apply(*south, lx, 0, width, southLength);
        }
        // The diagonal square is visited only if both side neighbours exist as objects; they need
        // no tile data for that.
        if (eastPresent) {
            if (SquareGround* diagonal = withTileData(sx + 1, sz + 1)) {
                apply(*diagonal, 0, 0, eastWidth, southLength);
            }
        }
    }
}

void EntityWorld::AddTileCounts(int32_t level, int32_t x, int32_t z, int32_t width, int32_t length, int32_t a,
                                int32_t b) {
    ForTileRectangle(x, z, width, length, [&](SquareGround& square, int32_t lx, int32_t lz, int32_t w, int32_t l) {
        square.AddTileCounts(level, lx, lz, w, l, a, b);
    });
}

// Walks the same squares as AddTileCounts for the same rectangle, provided the grid and the
// squares' tile data have not changed in between.
void EntityWorld::SubtractTileCounts(int32_t level, int32_t x, int32_t z, int32_t width, int32_t length, int32_t a,
                                     int32_t b) {
    ForTileRectangle(x, z, width, length, [&](SquareGround& square, int32_t lx, int32_t lz, int32_t w, int32_t l) {
        square.SubtractTileCounts(level, lx, lz, w, l, a, b);
    });
}

// Height at a position in world units. Pending means asking again later can help; Missing means
// there is no height to wait for. Heights that come with neither answer are the square's own.
GroundHeightResult GetGroundHeightAt(const EntityWorld* world, int32_t level, int32_t x, int32_t z, int32_t option,
                                     int32_t mode) {
    const GroundHeightResult missing{ArchiveStatus::Missing, -1};
    if (world == nullptr) {
        return missing;
    }
    const int32_t sx = TileOf(x) >> 6, sz = TileOf(z) >> 6;
    if (!world->InGrid(sx, sz)) {
        return {ArchiveStatus::Missing, 0};
    }
    // A slot without its square yet: the height is still to come.
    const GroundHeightResult pending{ArchiveStatus::Pending, -1};
    // The local position can come back as -1 or kSquareUnits after a move to a neighbour, so the
    // height readers below must accept one unit past either edge.
    const GroundSquare at = world->ResolveGroundSquare(sx, sz, x - sx * kSquareUnits, z - sz * kSquareUnits);
    if (!at.success) {
        return pending;
    }
    // A slot given up (left the window, or never there) and a square out of range have no
    // height to come; a slot whose square is still loading does.
    if (world->GetSquareCell(at.squareX, at.squareZ).status == ArchiveStatus::Missing) {
        return missing;
    }
    // Stays false when no entry matches, so an unlisted square and one marked not loaded both end
    // as Missing.
    bool loaded = false;
    for (const SquareInRange& entry : world->squaresInRange) {
        if (entry.x == at.squareX && entry.z == at.squareZ) {
            loaded = entry.value != SquareInRange::kNotLoaded;
            break;
        }
    }
    if (!loaded) {
        return missing;
    }
    const SquareGround* square = world->SquareAtGrid(at.squareX, at.squareZ);
    // Reached when an edge position was to move to a neighbour that is not in range:
    // ResolveGroundSquare then falls back to the original square without testing its object.
    if (square == nullptr) {
        return pending;
    }
    if (square->HasTileData(SquareGround::kCurrent) && square->IsTileDataComplete(SquareGround::kCurrent)) {
        int32_t height = -1;
        const ArchiveStatus* status =
            square->GetHeightStatus(SquareGround::kCurrent, level, at.localX, at.localZ, option, mode, height);
        return {status, height};
    }
    if (square->HasTileData(SquareGround::kNext) && square->IsTileDataComplete(SquareGround::kNext)) {
        // The next set reports no status of its own, so -1 is read as a height still to come.
        const int32_t h = square->GetHeight(SquareGround::kNext, level, at.localX, at.localZ, option, mode);
        return {h == -1 ? ArchiveStatus::Pending : ArchiveStatus::Ready, h};
    }
    return {ArchiveStatus::Pending, -1};
}

// Samples the tile's lowest x and z. Tile 64 is local 0 of square 1, an edge position that may be
// answered by square 0.
GroundHeightResult GetGroundHeightAtTileCorner(const EntityWorld* world, int32_t level, int32_t tileX, int32_t tileZ,
                                               int32_t option, int32_t mode) {
    return GetGroundHeightAt(world, level, tileX * EntityWorld::kUnitsPerTile, tileZ * EntityWorld::kUnitsPerTile,
                             option, mode);
}

// Tilts the transform to the ground under three bottom corners of the box. The translation row is
// kept, while rows 0 to 2 are replaced by unit axes, which drops any scale.
bool AlignToGround(const EntityWorld* world, int32_t level, const AABB& bounds, Matrix4x4& transform, int32_t mode) {
    const float corners[3][2] = {
        {bounds.min.x, bounds.min.z}, {bounds.min.x, bounds.max.z}, {bounds.max.x, bounds.min.z}};
    Vector3 points[3];
    for (int i = 0; i < 3; ++i) {
        const float px = corners[i][0], py = bounds.min.y, pz = corners[i][1];
        const int32_t wx = int32_t(px * transform(0, 0) + py * transform(1, 0) + pz * transform(2, 0) + transform(3, 0));
        const int32_t wz = int32_t(px * transform(0, 2) + py * transform(1, 2) + pz * transform(2, 2) + transform(3, 2));
        const GroundHeightResult ground = GetGroundHeightAt(world, level, wx, wz, 0, mode);
        // Leaves before anything is written, so the transform is untouched and the call can be
        // repeated.
        if (ground.status == ArchiveStatus::Pending) {
            return false;
        }
        points[i] = {float(wx), float(ground.height), float(wz)};
    }
    const Vector3 alongZ = points[1] - points[0];
    const Vector3 alongX = points[2] - points[0];
    // Z cross X points up; the reverse order would turn the model's up axis downward. On ground
    // sloping along both edges the X and Z axes are not exactly perpendicular.
    const Vector3 axes[3] = {Normalize(alongX), Normalize(Cross(alongZ, alongX)), Normalize(alongZ)};
    for (int r = 0; r < 3; ++r) {
        transform.SetRow(r, {axes[r].x, axes[r].y, axes[r].z, 0.0f});
    }
    return true;
}

int32_t SceneEntity::GetRenderLevelAt(int32_t x, int32_t z) const {
    if (scene == nullptr) {
        return level;
    }
    return level + scene->GetBridgeFlag(TileOf(x), TileOf(z));
}

GroundHeight SceneEntity::GetGroundHeightAt(const Vector3& position, int32_t mode) const {
    if (scene == nullptr) {
        return {};
    }
    const int32_t x = int32_t(position.x), z = int32_t(position.z);
    // The level is taken at the sampled point, not at the entity, so a sample reaching onto a
    // bridge tile uses that tile's level. The mrv:: prefix is needed because the member of the
    // same name hides the free function.
    const GroundHeightResult ground = mrv::GetGroundHeightAt(scene.get(), GetRenderLevelAt(x, z), x, z, 1, mode);
    return {ground.status, float(ground.height)};
}

GroundHeight SceneEntity::GetGroundHeightNear(float dx, float dz, int32_t mode) const {
    Vector3 at = GetWorldPosition();
    at.x += dx;
    at.z += dz;
    return GetGroundHeightAt(at, mode);
}

// Positive when the ground lies above the entity: ground 120 with the entity at 100 gives 20. The
// status is dropped here; GetGroundHeightNear keeps it.
float SceneEntity::GetGroundOffset(float dx, float dz, int32_t mode) const {
    return GetGroundHeightNear(dx, dz, mode).height - GetWorldPosition().y;
}

}  // namespace mrv
