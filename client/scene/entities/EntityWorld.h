// The part of the world scene that entity code reads: the load flags, the grid of map squares
// with their status, the squares in range and the entity root node, with the ground and tile
// queries over them. The world scene derives from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/scene/entities/EntityHighlight.h"
#include "client/scene/entities/SquareGridView.h"
#include "core/config/ProductTables.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"

namespace mrv {

class SceneEntity;
struct SHIrradianceTerms;
class SceneNode;
struct TileVisibilityGrid;

// One entry of a tile data's entry table; its fields come with the map squares.
struct TileDataEntry {};

// What the entity queries read of a map square's ground: its tile flags, its current and next
// tile data and their heights, and the per-tile counters of the current tile data.
class SquareGround {
public:
    enum TileData : int32_t { kCurrent = 0, kNext = 1 };

    virtual ~SquareGround() = default;
    // The flag byte of a tile; -1 outside or when unavailable, 0 without tile data.
    virtual int32_t GetTileFlags(int32_t level, int32_t localTileX, int32_t localTileZ) const = 0;
    // The group byte of a tile of the newest ground, read whether or not it is ready; 0 without
    // one, -1 for a level or tile it does not store.
    virtual int32_t GetTileGroupByte(int32_t /*level*/, int32_t /*localTileX*/, int32_t /*localTileZ*/) const
    {
        return 0;
    }
    virtual bool HasTileData(TileData which) const = 0;
    // Whether the tile data's build is complete (its two state bytes are equal).
    virtual bool IsTileDataComplete(TileData which) const = 0;
    virtual bool HasNoHeights(TileData which) const = 0;
    // The interpolated ground height at a local position; -1 when there is none.
    virtual int32_t GetHeight(TileData which, int32_t level, int32_t localX, int32_t localZ, int32_t option,
                              int32_t mode) const = 0;
    // The same height with the tile data's own answer: Ready, or Missing for a square without
    // terrain (height 0), a level without heights or a corner outside the grid (height -1).
    virtual const ArchiveStatus* GetHeightStatus(TileData which, int32_t level, int32_t localX, int32_t localZ,
                                                 int32_t option, int32_t mode, int32_t& out) const
    {
        out = GetHeight(which, level, localX, localZ, option, mode);
        return ArchiveStatus::Ready;
    }
    // Entry index of the tile data's entry table, or null.
    virtual const TileDataEntry* GetEntry(TileData which, int32_t index) const = 0;
    // Add or subtract the two amounts on every tile of the rectangle clipped to the square, on
    // the current tile data.
    virtual void AddTileCounts(int32_t level, int32_t localX, int32_t localZ, int32_t width, int32_t length,
                               int32_t a, int32_t b) = 0;
    virtual void SubtractTileCounts(int32_t level, int32_t localX, int32_t localZ, int32_t width, int32_t length,
                                    int32_t a, int32_t b) = 0;
    // The square's ambient environment at a frame-clock time (milliseconds): its start value
    // before its transition, the end value after it and the blend between. False for a square
    // that keeps none.
    virtual bool GetEnvironmentAt(SHIrradianceTerms& /*out*/, uint64_t /*nowMs*/) const { return false; }
};

// One grid cell: the square (may be absent) and its status (null: empty cell).
struct SquareCell {
    std::shared_ptr<SquareGround> square;
    const ArchiveStatus* status = nullptr;
};

// A square of the range list; value kNotLoaded means the square is not to be loaded.
struct SquareInRange {
    static constexpr int32_t kNotLoaded = 0x7FFFFFFF;
    int32_t x = 0;
    int32_t z = 0;
    int32_t value = 0;
};

// Where a ground lookup lands: the square and the local position in it.
struct GroundSquare {
    bool success = false;
    int32_t squareX = 0, squareZ = 0, localX = 0, localZ = 0;
};

struct GroundHeightResult {
    const ArchiveStatus* status = nullptr;
    int32_t height = -1;
};

// The scene's hidden area as entities read it: whether it is on, its marked tiles (the window
// of this frame's stamps) and per level the bounding rectangle (x0, z0, width, height).
struct HiddenTileArea {
    bool active = false;
    int32_t markedTiles = 0;
    int32_t bounds[4][4] = {};
    const TileVisibilityGrid* tiles = nullptr;
};

class EntityWorld {
public:
    static constexpr uint64_t kLoadPlayers = 0x1;
    static constexpr uint64_t kLoadNpcs = 0x2;
    static constexpr uint64_t kLoadLocCells = 0x4;
    static constexpr int32_t kUnitsPerTile = 512;
    static constexpr int32_t kTilesPerSquare = 64;
    static constexpr int32_t kBridgeFlag = SquareGridView::kBridge;

    virtual ~EntityWorld() = default;

    // Sets the grid's bounds (inclusive square coordinates) and empties its cells.
    void SetGridBounds(int32_t minX, int32_t minZ, int32_t maxX, int32_t maxZ);
    bool InGrid(int32_t squareX, int32_t squareZ) const;
    // The cell, or the empty cell outside the grid.
    const SquareCell& GetSquareCell(int32_t squareX, int32_t squareZ) const;
    SquareCell* MutableCell(int32_t squareX, int32_t squareZ);
    // The square of a cell inside the grid, or null.
    SquareGround* SquareAtGrid(int32_t squareX, int32_t squareZ) const;
    // The lighting environment of the square under a world position (x and z in world units);
    // false, with out untouched, off the grid or while the square has none.
    bool GetEnvironmentAt(float worldX, float worldZ, uint64_t nowMs, SHIrradianceTerms& out) const;
    // 1 when the tile is a bridge tile (flag 0x2 on level 1) of a square in the grid.
    int32_t GetBridgeFlag(int32_t tileX, int32_t tileZ) const { return Tiles().IsBridge(tileX, tileZ) ? 1 : 0; }
    // The tile queries over this grid.
    SquareGridView Tiles() const { return SquareGridView{this}; }
    GroundSquare ResolveGroundSquare(int32_t squareX, int32_t squareZ, int32_t localX, int32_t localZ) const;
    // Entry index of the tile's current tile data (else its next one) when complete; a static
    // empty entry otherwise.
    const TileDataEntry& GetTileDataEntry(int32_t index, int32_t tileX, int32_t tileZ) const;
    // Add or subtract the amounts on a tile rectangle (world tiles) over up to four squares.
    void AddTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length, int32_t a,
                       int32_t b);
    void SubtractTileCounts(int32_t level, int32_t tileX, int32_t tileZ, int32_t width, int32_t length, int32_t a,
                            int32_t b);

    uint64_t loadFlags = 0;
    int32_t gridMinX = 0, gridMinZ = 0, gridMaxX = -1, gridMaxZ = -1;
    std::vector<SquareCell> cells;  // rows of z, (maxX - minX + 1) cells each
    std::vector<SquareInRange> squaresInRange;
    SceneNode* entityRoot = nullptr;
    WorldHighlightSettings highlight;
    // The square the view is centred on.
    int32_t focusSquareX = 0, focusSquareZ = 0;
    // The highest level the view being drawn shows, stored by each render of the scene (the
    // main view's comes from roof removal); kAllLevelsVisible hides nothing. Upper levels are cut
    // away above it, and the squares around the focus light their levels up to it.
    static constexpr int32_t kAllLevelsVisible = 4;
    int32_t visibleLevelLimit = kAllLevelsVisible;
    HiddenTileArea hiddenArea;
    // Set when the local player jumped to a step; the view clears it once it followed.
    bool localPlayerJumped = false;
    // Whether newly built scenery models fade in.
    bool fadeInModels = true;
    // The highlight switch: hovering highlights with styles of the distance mode too.
    uint8_t highlightSwitch = 0;
    // The owning world manager's highlight settings and distance mode (0 off, 1 on, 2 switching
    // off), when a manager made the scene; the scene's own fields otherwise.
    const WorldHighlightSettings* managerHighlight = nullptr;
    const int32_t* managerHighlightDistanceMode = nullptr;
    const WorldHighlightSettings& Highlight() const { return managerHighlight != nullptr ? *managerHighlight : highlight; }
    bool HighlightDistanceOn() const
    {
        return managerHighlightDistanceMode != nullptr ? *managerHighlightDistanceMode == 1 : highlightSwitch != 0;
    }

    // Whether an entity of a level that stands on supportLevel (-1: on nothing below) is cut
    // away: above the visible level, standing on that level or higher.
    bool IsCutAway(int32_t level, int32_t supportLevel) const
    {
        return supportLevel != -1 && visibleLevelLimit < level && supportLevel >= visibleLevelLimit;
    }

    // The hide group of a tile on a level; no group (0) in a world without ground data.
    virtual int32_t GetTileHideGroup(int32_t level, int32_t tileX, int32_t tileZ) const;
    // Announces the tile rectangle (square-local, inclusive) of a scenery cell whose tier is
    // built; the world scene keeps it in its changed-area list, a world without squares drops it.
    virtual void AddLocFootprint(int32_t /*squareX*/, int32_t /*squareZ*/, int32_t /*localMinX*/,
                                 int32_t /*localMinZ*/, int32_t /*localMaxX*/, int32_t /*localMaxZ*/)
    {
    }
    // Whether this frame's tile visibility stamps hide the tile; none until the scene keeps them.
    virtual bool IsTileHidden(int32_t /*level*/, int32_t /*tileX*/, int32_t /*tileZ*/) const { return false; }
    // The view and view-projection matrices of the scene's last main-view render; false before
    // one (and for a world without views).
    virtual bool GetViewMatrices(Matrix4x4& /*view*/, Matrix4x4& /*viewProjection*/) const { return false; }
    // Sets or clears the entity's nearFlaggedScenery and answers whether that answer is final;
    // without a scene the flag stays as it is and the answer is final.
    virtual bool FindNearbyFlaggedLoc(SceneEntity& /*entity*/) { return true; }

private:
    template <typename Apply>
    void ForTileRectangle(int32_t tileX, int32_t tileZ, int32_t width, int32_t length, Apply&& apply);
};

// The ground height at a world position: Ready with the height, Pending with -1 while the
// ground is not built, Missing with -1 (0 outside the grid) when there is none.
GroundHeightResult GetGroundHeightAt(const EntityWorld* world, int32_t level, int32_t x, int32_t z, int32_t option,
                                     int32_t mode);
GroundHeightResult GetGroundHeightAtTileCorner(const EntityWorld* world, int32_t level, int32_t tileX, int32_t tileZ,
                                               int32_t option, int32_t mode);
// Turns rows 0 to 2 of transform (rows: axes, then translation) so that the box follows the
// ground under three of its bottom corners; false, with the transform unchanged, while the
// ground under a corner is not built.
bool AlignToGround(const EntityWorld* world, int32_t level, const AABB& bounds, Matrix4x4& transform, int32_t mode);

}  // namespace mrv
