/*
 * Decides once per frame which storeys are drawn and which roof tiles are hidden around the player
 * and camera. ApplyRoofRemoval either answers a level directly or, in mode 2, passes seed tiles to
 * WorldScene::UpdateHiddenArea, which flood-fills from them. The first seed carrying a new stamp
 * sets up the stamp table, rectangles and visit window that later seeds of that stamp share. Later
 * seeds therefore add to the same area and don't repeat visited neighbours. Renderers read the
 * outcome through hiddenArea and IsTileHidden.
 */
#include "client/scene/world/RoofRemoval.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

#include "client/scene/world/WorldScene.h"

namespace mrv {

namespace {

// The fill's window is 256 tiles on a side: a first seed at tile 3200 covers 3072 to 3327.
constexpr int32_t kHalfWindow = 128;
constexpr size_t kLocalFillNodes = 4096;

struct FillTile {
    int32_t x, z;
};

// The fill's FIFO queue: the first nodes in a local pool, further ones on the heap. Every tile
// is appended at most once per level, so the queue only grows.
class FillQueue {
public:
    void Push(FillTile tile)
    {
        if (m_tail < kLocalFillNodes) {
            m_local[m_tail] = tile;
        } else {
            m_more.push_back(tile);
        }
        ++m_tail;
    }
    bool Empty() const { return m_head == m_tail; }
    FillTile Pop()
    {
        // The head counts on through both stores, so node 4096 is m_more[0]. The caller must check
        // Empty first, as there is no check here.
        const size_t at = m_head++;
        return at < kLocalFillNodes ? m_local[at] : m_more[at - kLocalFillNodes];
    }

private:
    std::array<FillTile, kLocalFillNodes> m_local;
    std::vector<FillTile> m_more;
    size_t m_head = 0, m_tail = 0;
};

// Grows a {minX, minZ, width, length} rectangle (width 0 = empty) to hold the tile.
void GrowRectangle(int32_t (&r)[4], int32_t x, int32_t z)
{
    if (r[2] <= 0) {
        r[0] = x, r[1] = z, r[2] = 1, r[3] = 1;
        return;
    }
    // The far edges are taken before r[0] and r[1] move, because they derive from the old origin.
    // {10, 20, 1, 1} grown by tile (12, 19) keeps far edges 12 and 20 and becomes {10, 19, 3, 2}.
    const int64_t maxX = std::max<int64_t>(int64_t(r[0]) + r[2] - 1, x);
    const int64_t maxZ = std::max<int64_t>(int64_t(r[1]) + r[3] - 1, z);
    r[0] = std::min(r[0], x);
    r[1] = std::min(r[1], z);
    r[2] = int32_t(maxX - r[0] + 1);
    r[3] = int32_t(maxZ - r[1] + 1);
}

}  // namespace

bool WorldScene::IsTileHidden(int32_t level, int32_t tileX, int32_t tileZ) const
{
    return m_hiddenTiles.IsTileHidden(level, tileX, tileZ);
}

void WorldScene::UpdateHiddenArea(int32_t stamp, int32_t level, int32_t tileX, int32_t tileZ)
{
    if (!hiddenAreaEnabled) return;
    // A new stamp starts a new area. The stamp table covers the focus square and its neighbours
    // with exclusive ends, while the visit window is centred on the first seed's tile, so the two
    // can cover different ground.
    if (stamp != m_hiddenStamp) {
        const int32_t sx = focusSquareX, sz = focusSquareZ;
        m_hiddenSquareWindow = {sx - 1, sx + 1, sz - 1, sz + 1};
        m_hiddenTiles.firstX = (sx - 1) * kTilesPerSquare;
        m_hiddenTiles.firstZ = (sz - 1) * kTilesPerSquare;
        m_hiddenTiles.endX = (sx + 2) * kTilesPerSquare;
        m_hiddenTiles.endZ = (sz + 2) * kTilesPerSquare;
        m_hiddenTiles.frameStamp = stamp;
        m_hiddenTiles.count = 0;
        m_hiddenTiles.view = &m_tileView;
        m_hiddenStamp = stamp;
        hiddenArea.tiles = &m_hiddenTiles;
        hiddenArea.markedTiles = 0;
        for (auto& r : hiddenArea.bounds) r[0] = r[1] = r[2] = r[3] = 0;
        // The window's corners in 64 bits: a focus near the int range's ends must not wrap.
        const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        hiddenAreaWindow = {clamp(int64_t(tileX) - kHalfWindow), clamp(int64_t(tileZ) - kHalfWindow),
                            clamp(int64_t(tileX) + kHalfWindow - 1), clamp(int64_t(tileZ) + kHalfWindow - 1)};
        m_hiddenVisits.Reset(hiddenAreaWindow[0], hiddenAreaWindow[1], hiddenAreaWindow[2], hiddenAreaWindow[3]);
    }
    // A seed on an uncovered tile grows nothing, yet as the first of its stamp it has already
    // placed the window for the seeds that follow.
    if (m_tileView.GetTileFlagBit4(level, tileX, tileZ) != 0) FillHiddenArea(level, tileX, tileZ);
}

// Breadth-first fill on the seed's level. Covered tiles spread to their neighbours; uncovered ones
// reached from them are stamped on the levels above but go no further, so the stamped area has a
// rim around the covered part.
void WorldScene::FillHiddenArea(int32_t level, int32_t tileX, int32_t tileZ)
{
    const int32_t L = level;
    FillQueue queue;
    queue.Push({tileX, tileZ});
    while (!queue.Empty()) {
        const FillTile t = queue.Pop();
        const bool covered = m_tileView.GetTileFlagBit4(L, t.x, t.z) != 0;
        if (L <= 2) {
            // Starting at max(L + 1, 0) keeps a negative level from indexing below 0. Level 3 has
            // no storey above it to mark.
            for (int32_t i = std::max(L + 1, 0); i <= 3; ++i) {
                // Outside the window or already visited on level i.
                if (m_hiddenVisits.TestBit(i, t.x, t.z) != 0) continue;
                const int32_t flags = m_tileView.GetTileFlags(i, t.x, t.z);
                if (flags != -1 && (flags & SquareGridView::kDrawnOnLevel0) != 0) continue;
                if (m_hiddenStamp != 0) {
                    // A tile of the visit window that the stamp table has no cell for is not
                    // counted, but it still gets its visit bit below.
                    if (int32_t* cell = m_hiddenTiles.StampAt(i, t.x, t.z)) {
                        *cell = m_hiddenStamp;
                        ++m_hiddenTiles.count;
                        hiddenArea.markedTiles = m_hiddenTiles.count;
                        // The rectangles hold covered tiles without the rim, so they can be
                        // smaller than the stamped area.
                        if (covered) GrowRectangle(hiddenArea.bounds[i], t.x, t.z);
                    }
                }
                m_hiddenVisits.SetBit(i, t.x, t.z);
            }
        }
        if (!covered) continue;
        static constexpr int32_t kSteps[8][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}};
        for (const auto& step : kSteps) {
            // The neighbour is formed in 64 bits because a step from INT32_MIN or INT32_MAX would
            // overflow a 32-bit sum.
            const int64_t nx64 = int64_t(t.x) + step[0], nz64 = int64_t(t.z) + step[1];
            if (nx64 < INT32_MIN || nx64 > INT32_MAX || nz64 < INT32_MIN || nz64 > INT32_MAX) continue;
            const int32_t nx = int32_t(nx64), nz = int32_t(nz64);
            // Outside the window or already visited on the focus level.
            if (m_hiddenVisits.TestBit(L, nx, nz) != 0) continue;
            // A diagonal step is taken directly when both tiles beside it are uncovered. If one is
            // covered, the fill reaches the corner through that tile with a straight step.
            if (step[0] != 0 && step[1] != 0 &&
                (m_tileView.GetTileFlagBit4(L, t.x, nz) != 0 || m_tileView.GetTileFlagBit4(L, nx, t.z) != 0)) {
                continue;
            }
            // The bit is set on queueing, not on popping, so that several covered neighbours don't
            // queue the same tile again.
            m_hiddenVisits.SetBit(L, nx, nz);
            queue.Push({nx, nz});
        }
    }
}

namespace roof {

int32_t TileFlags(const WorldScene& scene, int32_t level, int32_t tileX, int32_t tileZ)
{
    const SquareGridView tiles = scene.Tiles();
    return tiles.SquareOf(tileX, tileZ) != nullptr ? tiles.GetTileFlags(level, tileX, tileZ) : -1;
}

int32_t TileOf(float coordinate)
{
    // Positions far outside any world (or not numbers) land on a far tile no grid holds.
    const float tile = coordinate / 512.0f;
    // Both tests are written negated so that NaN fails the first and yields -kFarTile. They come
    // before the cast because converting an out-of-range float to an integer is undefined.
    // Truncation puts 100 and -100 both on tile 0, and -700 on tile -1.
    if (!(tile > -float(kFarTile))) return -kFarTile;
    if (!(tile < float(kFarTile))) return kFarTile;
    return int32_t(tile);
}

namespace {

// The -1 test is needed because -1 has all bits set and would otherwise match any flag.
bool HasFlag(int32_t flags, int32_t bit) { return flags != -1 && (flags & bit) != 0; }

// Mode 2: the hidden area grows from the fixed place, or from the player's tile, the eye's and
// the look-at's tiles and the roof tiles of the walk between the last two.
void MarkRoofTiles(WorldScene& scene, const RoofView& view, const HiddenAreaSeedSink& seeds)
{
    const int32_t w = view.playerLevel;
    // A fixed place replaces the player and camera seeds altogether.
    if (view.focusLevel != -1) {
        seeds(view.focusLevel, view.focusX, view.focusZ);
        return;
    }
    // A close camera drops the player's and the eye's seeds. The look-at tile is still handed over
    // when it differs from the eye's, and the walk then ends at its first roof tile.
    const bool stopAtFirst = view.close;
    if (!stopAtFirst) {
        seeds(w, TileOf(view.playerPosition.x), TileOf(view.playerPosition.z));
    }
    if (!view.cameraKnown) return;
    const int32_t cx = TileOf(view.eye.x), cz = TileOf(view.eye.z);
    const int32_t tx = TileOf(view.lookAt.x), tz = TileOf(view.lookAt.z);
    if (!stopAtFirst) seeds(w, cx, cz);
    if (tx != cx || tz != cz) seeds(w, tx, tz);
    WalkRoofTiles(cx, cz, tx, tz, [&](int32_t x, int32_t z) {
        if (!HasFlag(TileFlags(scene, w, x, z), kRoofTile)) return false;
        seeds(w, x, z);
        return stopAtFirst;
    });
}

// Mode 3: W while the view is inside or under a building, 3 from outside.
int32_t VisibleLevelFromOutside(const WorldScene& scene, const RoofView& view)
{
    const int32_t w = view.playerLevel;
    // A detached view is judged by the camera's world position alone and answers 4 rather than 3
    // when no roof is there.
    if (view.detached) {
        if (!view.cameraKnown) return kAllLevels;
        const int32_t flags = TileFlags(scene, w, TileOf(view.worldPosition.x), TileOf(view.worldPosition.z));
        return HasFlag(flags, kRoofTile) ? w : kAllLevels;
    }
    if (view.focusSet) return w;
    if (scene.cells.empty()) return kTopLevel;
    if (!view.cameraKnown) return kTopLevel;
    // The look-at tile is tested before the eye's: a roof over what is being looked at opens the
    // building wherever the eye stands.
    if (HasFlag(TileFlags(scene, w, TileOf(view.lookAt.x), TileOf(view.lookAt.z)), kRoofTile)) return w;
    const int32_t flags = TileFlags(scene, w, TileOf(view.eye.x), TileOf(view.eye.z));
    if (flags == -1) return kTopLevel;
    if ((flags & kBridgeTile) != 0) {
        // On a bridge tile the level 3 ground height decides: an eye at or above it counts as
        // outside, one below it as under the bridge.
        const GroundHeightResult ground =
            GetGroundHeightAt(&scene, 3, int32_t(view.eye.x), int32_t(view.eye.z), 0, 0);
        return float(ground.height) <= view.eye.y ? kTopLevel : w;
    }
    if ((flags & kRoofTile) != 0) {
        // Straight down gives 1 and an angle of 0. A direction.y of -0.95 gives about 0.32 radians
        // and keeps level 3; -0.9 gives about 0.45 and answers W. The clamp keeps a rounding
        // excess over 1 from making acos return NaN.
        const double down = std::clamp(-double(view.direction.y), -1.0, 1.0);
        return std::acos(down) > kSteepView ? w : kTopLevel;
    }
    return kTopLevel;
}

}  // namespace

int32_t ApplyRoofRemoval(WorldScene* scene, const RoofView& view)
{
    // The lambda may hold a null scene: seeds are handed out after the null check in the overload
    // below, so it isn't called then.
    return ApplyRoofRemoval(scene, view, [scene, &view](int32_t level, int32_t tileX, int32_t tileZ) {
        scene->UpdateHiddenArea(view.tick, level, tileX, tileZ);
    });
}

int32_t ApplyRoofRemoval(WorldScene* scene, const RoofView& view, const HiddenAreaSeedSink& seeds)
{
    // The switches are set before any early return, so leaving mode 2 turns the hidden area off
    // even in a frame without a local player.
    if (scene != nullptr) {
        scene->hiddenArea.active = view.removeRoof == 2;
        scene->hiddenAreaEnabled = scene->hiddenArea.active;
    }
    if (!view.hasLocalPlayer) return kAllLevels;
    if (view.removeRoof == 1) return view.playerLevel;
    if (scene == nullptr) return kAllLevels;
    if (view.removeRoof == 2) {
        MarkRoofTiles(*scene, view, seeds);
        // Mode 2 hides roofs tile by tile, so no storey is cut as a whole.
        return kAllLevels;
    }
    if (view.removeRoof == 3) return VisibleLevelFromOutside(*scene, view);
    return kAllLevels;
}

}  // namespace roof

}  // namespace mrv
