// The minimap's tiles: the mosaic camera, the ground pass and the full draw of one map square
// into "mb" (ground and scenery through the scene's queue set with the minimap pass, map-scene
// sprites and wall lines through the 2-D batch), and the map elements its scenery carries.
#include <algorithm>
#include <cmath>

#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/LocType.h"
#include "client/config/records/MapElementType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EffectMask.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MinimapPass.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/scene/world/MinimapWalls.h"
#include "client/scene/world/WorldScene.h"
#include "client/text/Batch2D.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

namespace {

// Draws map squares into the minimap mosaic piece by piece, over as many calls as loading takes.
// DrawTile first paints a square's ground, then in a full draw its sprites and scenery models, and
// last its wall lines, recording in the tile the detail at which each part was drawn. Lower detail
// numbers are finer and kUndrawn stands above them, so a part is redrawn when its built detail is
// below the recorded one. 3-D nodes go through DrawNodeIntoMosaic, which needs the matrices from
// SetMosaicCamera and has MinimapPass render the queues. Sprites and lines go through the 2-D
// batch with the same matrices.
constexpr uint8_t kUndrawn = MinimapTile::kNotDrawn;
// Budget compared with m_drawCounter before a placement is drawn. A counter of 999 still lets one
// more through, and a model node adds its whole draw count afterwards, so the total can pass this
// number.
constexpr int32_t kMaxDraws = 999;
constexpr int32_t kMosaicLayer = 8;

// Whether every ground level's materials have their textures; a positive answer is kept.
bool GroundTexturesLoaded(MapSquareGeometryEntity& ground)
{
    // Grows the flags to match the levels; new entries start at 0, so added levels get checked
    // while earlier answers stand.
    if (ground.levelMaterialsReady.size() < ground.levelRenderables.size()) {
        ground.levelMaterialsReady.resize(ground.levelRenderables.size(), 0);
    }
    for (size_t level = 0; level < ground.levelRenderables.size(); ++level) {
        const GroundTileRenderable* renderable = ground.levelRenderables[level].get();
        if (renderable == nullptr || ground.levelMaterialsReady[level] != 0) continue;
        const MaterialSet* materials = renderable->materialSet.get();
        // A level without a material set or atlas has nothing to wait for and counts as ready. The
        // first level that is not ready ends the check, but levels passed before it keep their
        // flag.
        if (materials != nullptr && materials->Atlas() != nullptr && !materials->Atlas()->AreTexturesReady(materials->Refs())) {
            return false;
        }
        ground.levelMaterialsReady[level] = 1;
    }
    return true;
}

// Whether every object of the cell shows what it was made for.
bool CellObjectsFinished(LocEntityManager& cell)
{
    for (const auto* list : {&cell.standaloneLocs, &cell.addedLocs, &cell.tieredLocs}) {
        for (const std::shared_ptr<LocEntity>& loc : *list) {
            if (loc && !LocEntityManager::IsShown(*loc)) return false;
        }
    }
    return true;
}

// Looks up a map sprite record. A null result has two meanings, told apart by pending: true means
// the list or record may still arrive and the caller should retry, false means there is nothing to
// wait for, as with an archive status of Missing or no definitions at all.
MapSpriteType* FindMapSprite(DefinitionManager* definitions, int32_t id, bool& pending)
{
    pending = false;
    if (definitions == nullptr) return nullptr;
    auto* list = dynamic_cast<MapSpriteTypeList*>(definitions->RowList(20));
    if (list == nullptr) {
        pending = true;
        return nullptr;
    }
    const ArchiveStatus* status = ArchiveStatus::Pending;
    const std::shared_ptr<MapSpriteType>* record = list->Get(id, &status);
    if (record != nullptr && *record) return record->get();
    pending = status != ArchiveStatus::Missing;
    return nullptr;
}

// The mosaic's light around a group of 3-D draws: transitions off (the values apply at once)
// and the sunlight block set to the minimap's fixed state; both put back at the end.
class MosaicLight {
public:
    MosaicLight(EffectBlockSet& effects, const SunlightState& state)
        : m_override(effects, EffectChangeList{{uint8_t(EFFECT_TRANSITIONS), false}}),
          m_sun(dynamic_cast<Sunlight*>(&effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING)))
    {
        if (m_sun == nullptr) return;
        m_sun->GetState(m_saved);
        m_sun->SetState(state);
    }
    ~MosaicLight()
    {
        if (m_sun != nullptr) m_sun->SetState(m_saved);
    }
    MosaicLight(const MosaicLight&) = delete;
    MosaicLight& operator=(const MosaicLight&) = delete;

private:
    // Must stay declared before m_sun: members are built in this order, so transitions are already
    // off when the constructor body sets the sunlight. The destructor body runs before members are
    // destroyed, so the saved state is also restored with transitions still off.
    EffectBlockOverride m_override;
    Sunlight* m_sun;
    SunlightState m_saved;
};

// The minimap's light: sun from above at an angle, warm sun and ambient colours.
const SunlightState& MosaicSunlight()
{
    // Start and end values are equal, so blending between them changes nothing. The direction has
    // unit length and points down (negative y); each ambient channel is about 0.7 of the matching
    // sun channel.
    static const SunlightState state = [] {
        SunlightState s;
        s.directionStart = s.directionEnd = {0, {0.5391639f, -0.6469966f, 0.5391639f}};
        s.sunColourStart = s.sunColourEnd = {0, {0.8666667f, 0.8078431f, 0.7333333f}};
        s.ambientColourStart = s.ambientColourEnd = {0, {0.6059896f, 0.5648591f, 0.5127604f}};
        return s;
    }();
    return state;
}

}  // namespace

// Copies the view's viewports and target into the item's target setup before applying them,
// replacing viewports left from earlier use.
bool MinimapPass::PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet&,
                              RenderViewDesc& view, RenderPassSlot*)
{
    RenderTargetSetup* setup = item.GetTargetSetup();
    setup->m_viewports.Clear();
    for (size_t i = 0; i < view.viewports.Size(); ++i) setup->m_viewports.PushBack(view.viewports[i]);
    SetRenderTarget(*setup, view.renderTarget);
    ApplyViewTargetAndClears(context, view);
    return true;
}

void MinimapPass::Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                         RenderPassSlot* slots)
{
    RenderQueueSet* set = slots[Index()].owner;
    if (set == nullptr) return;
    // Queues 0 and 1 opaque, then the blended queues 3 and 2; each sorted by its keys first.
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    struct Step {
        int32_t queue;
        const BlendState* blend;
    };
    const Step steps[] = {{0, &states.m_opaqueBlend}, {1, &states.m_opaqueBlend}, {3, &states.m_alphaBlend},
                          {2, &states.m_alphaBlend}};
    // Opaque queues go first so the blended ones mix with finished colours behind them. Each step
    // works on its own copy of the item, so the states set here do not carry over into the next
    // queue or the caller's item.
    for (const Step& step : steps) {
        RenderQueue& queue = set->Queue(Index(), step.queue);
        SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
        RenderItem copy(item);
        RenderStateSet* stateSet = copy.GetStateSet();
        stateSet->m_blend = step.blend;
        stateSet->m_depthStencil = &states.m_defaultDepthStencil;
        stateSet->m_rasterizer = &states.m_defaultRasterizer;
        set->DrawQueue(renderer, copy, view, step.queue, Index(), effects);
        copy.Reset();
    }
    if (RenderDevice_OGL* device = GetRenderDevice()) {
        if (DeferredRenderContext_OGL* context = device->GetMainContext()) context->UnbindGeometry();
    }
}

// Reports the pass's queues as drawn to the set that owns its slot; without slots or an owner
// there is nothing to report.
void MinimapPass::EndFrame(void*, RenderPassSlot* slots)
{
    RenderQueueSet* set = slots != nullptr ? slots[Index()].owner : nullptr;
    if (set == nullptr) return;
    for (int32_t queue = 0; queue < kQueuesPerSlot; ++queue) set->NotifyDrawn(Index(), queue);
}

void MinimapRenderer::SetMosaicCamera()
{
    // Looking straight down from above the window's centre: camera x is world x, camera y world
    // z (north up), camera z points down so the orthographic depth range (near -512, far
    // -max(32768, y + 16384)) lies below the camera.
    const float span = float(m_bounds.span);
    // Camera depth is top minus world height, so a point at the window's own height lies 16384 in
    // front of the camera.
    const float top = m_window.y + 16384.0f;
    const float n = -512.0f;
    // The far distance grows with the window height so that world height 0 stays within range. For
    // y = 20000 both the camera height and the far distance are 36384.
    const float f = -float(std::max(32768, int32_t(m_window.y) + 16384));
    float* v = m_mosaicView;
    std::fill(v, v + 16, 0.0f);
    // The matrix multiplies row vectors, with the translation in 12 to 14. World height enters
    // only through v[6], so it affects depth and not the position on the mosaic.
    v[0] = 1.0f;
    v[6] = -1.0f;
    v[9] = 1.0f;
    v[12] = -m_window.centreX;
    v[13] = -m_window.centreZ;
    v[14] = top;
    v[15] = 1.0f;
    float* p = m_mosaicProjection;
    std::fill(p, p + 16, 0.0f);
    // Scales one span of world units to the clip range -1 to 1, equally on both axes. An empty
    // window gives scale 0 instead of a division by zero.
    p[0] = span > 0.0f ? 2.0f / span : 0.0f;
    p[5] = p[0];
    // Maps depth to -1..1. With y = 0, n is -512 and f is -32768, so depth 512 gives -1 and depth
    // 32768 gives 1.
    p[10] = -2.0f / (f - n);
    p[14] = -(f + n) / (f - n);
    p[15] = 1.0f;
}

// Renders one scene node and its subtree into the mosaic at once and returns the number of queue
// entries, which DrawTile charges to its draw budget. Returns 0 without drawing if the node,
// mosaic or renderer is absent.
int32_t MinimapRenderer::DrawNodeIntoMosaic(uint32_t frame, WorldScene& scene, SceneNode* node)
{
    if (node == nullptr || !m_mosaic || scene.Renderer() == nullptr) return 0;
    if (!m_pass) m_pass = std::make_unique<MinimapPass>();
    if (!m_view) m_view = std::make_unique<RenderViewDesc>();
    RenderViewDesc& view = *m_view;
    // The view is reused between calls, so the pass is added just once. The view gets a plain
    // pointer, while m_pass keeps ownership.
    if (view.passes.Size() == 0) view.AddPass(m_pass.get());
    view.renderFlags = 20;
    std::copy(m_mosaicView, m_mosaicView + 16, view.camera.view.m);
    std::copy(m_mosaicProjection, m_mosaicProjection + 16, view.camera.projection.m);
    view.camera.viewProjection = view.camera.view * view.camera.projection;
    Frustum::SetFromMatrix(view.camera.frustum, view.camera.view, view.camera.projection);
    view.renderTarget = m_mosaic.get();
    view.viewports.Clear();
    view.viewports.PushBack(Viewport{0, 0, m_mosaicSize, m_mosaicSize, 0.0f, 1.0f});
    // No clear is requested: the mosaic is built up node by node, and clearing would wipe what
    // earlier calls drew.
    view.clearFlags = 0;
    m_pass->level = m_window.level;
    // Has to be alive while RenderSubtree runs; the scene's own light comes back when the function
    // returns.
    MosaicLight light(scene.Renderer()->EffectBlocks(), MosaicSunlight());
    // The frame and layer given here match those passed to RenderSubtree below; keep the two calls
    // in step.
    node->SetLayerTag(int32_t(frame), kMosaicLayer, kMosaicLayer);
    RenderQueueSet& set = scene.DrawContext().QueueSet1();
    set.RenderSubtree(int32_t(frame), kMosaicLayer, view, node, scene.Renderer()->EffectBlocks());
    // Counts after rendering, so it relies on the queues still holding this subtree's entries.
    int32_t drawn = 0;
    for (int32_t queue = 0; queue < kQueuesPerSlot; ++queue) drawn += int32_t(set.Queue(kPassMinimap, queue).entries.size());
    return drawn;
}

// Advances one square and returns true when it needs no further call for this pass, false when the
// caller should try again. Squares outside the grid or with a missing archive count as done. The
// ground pass comes first: a full draw is refused until ground has been recorded for the tile.
bool MinimapRenderer::DrawTile(uint32_t frame, WorldScene& scene, MinimapTile& tile, int32_t level, bool groundPass,
                               bool fullDraw)
{
    if (!scene.InGrid(tile.squareX, tile.squareZ)) return true;
    const SquareCell& cell = scene.GetSquareCell(tile.squareX, tile.squareZ);
    if (cell.status == ArchiveStatus::Missing) return true;
    MapSquare* square = scene.SquareAt(tile.squareX, tile.squareZ);
    if (square == nullptr) return false;
    MapSquareGeometryEntity* ground = square->newestGround.get();

    if (groundPass) {
        if (m_pass) m_pass->level = level;
        if (ground == nullptr || !ground->IsVisible()) return false;
        const bool settled = ground->wantedDetail == ground->builtDetail;
        // Ground is drawn even while a finer build is still wanted, so something shows early; the
        // return value below stays false until it settles. With groundBand 3 and builtDetail 1 it
        // is drawn and the band becomes 1, and a repeat call skips it.
        if (tile.groundBand > ground->builtDetail) {
            if (!GroundTexturesLoaded(*ground)) {
                if (!settled) return false;
            } else {
                (void)DrawNodeIntoMosaic(frame, scene, ground->Node());
                m_drawnThisFrame = 1;
                tile.groundBand = ground->builtDetail;
                // New ground paints over the scenery, sprites and lines already on this square, so
                // they have to be drawn again.
                tile.MarkUndrawn();
            }
        }
        return settled && GroundTexturesLoaded(*ground);
    }
    if (!fullDraw) return false;
    if (ground == nullptr || ground->wantedDetail != ground->builtDetail || !GroundTexturesLoaded(*ground)) return false;
    // The ground on the mosaic must be at least as fine as the scene's current band before scenery
    // goes on top; otherwise a later ground redraw would cover it.
    if (tile.groundBand == kUndrawn || tile.groundBand > scene.distanceBands.CurrentBand()) return false;

    const auto inWindow = [this](int32_t tx, int32_t tz) {
        return tx >= m_bounds.xTileMin && tx <= m_bounds.xTileMax && tz >= m_bounds.zTileMin && tz <= m_bounds.zTileMax;
    };
    // Rebuilt from nothing on each full draw, so retries add no duplicates. If the placement loop
    // below stops early, the list lacks the remaining placements' elements until a later call.
    tile.elements.clear();
    for (const auto& row : square->sceneryCells) {
        for (const std::shared_ptr<SceneEntity>& entity : row) {
            auto* locs = dynamic_cast<LocEntityManager*>(entity.get());
            if (locs == nullptr) continue;
            for (const auto* list : {&locs->addedLocs, &locs->standaloneLocs}) {
                for (const std::shared_ptr<LocEntity>& loc : *list) {
                    const LocType* type = loc ? loc->GetActiveType().get() : nullptr;
                    // Falls back to the base type when the object has no active type.
                    if (type == nullptr) type = loc ? loc->GetBaseType().get() : nullptr;
                    if (type == nullptr || type->mapElementId == -1 || !inWindow(loc->tileX, loc->tileZ)) continue;
                    // A tile is 512 world units wide, hence the shift by 9: tile 3200 becomes
                    // 1638400.
                    tile.elements.push_back(MinimapElement{loc->tileX << 9, loc->tileZ << 9, type->mapElementId, {}, {}});
                }
            }
        }
    }

    bool complete = true;
    // Cells of a square with a chunk template are 8 tiles wide, others 16. Local tile 37 is
    // therefore in cell 4 or cell 2.
    const int32_t shift = square->chunkTemplate != nullptr ? 3 : 4;
    if (!square->placements.empty()) {
        if (m_pass) m_pass->level = level;
        for (const std::shared_ptr<LocPlacementRecord>& placement : square->placements) {
            if (!placement || !placement->locType) continue;
            const LocType& type = *placement->locType;
            const int32_t tileX = tile.squareX * 64 + placement->tileX;
            const int32_t tileZ = tile.squareZ * 64 + placement->tileZ;
            LocEntityManager* locs = nullptr;
            const size_t row = size_t((placement->tileX & 63) >> shift);
            const size_t column = size_t((placement->tileZ & 63) >> shift);
            if (row < square->sceneryCells.size() && column < square->sceneryCells[row].size()) {
                locs = dynamic_cast<LocEntityManager*>(square->sceneryCells[row][column].get());
            }
            const int32_t placementLevel = placement->level;
            if ((placementLevel == level || scene.Tiles().IsTileOnLevel(level, placementLevel, tileX, tileZ)) &&
                type.mapElementId != -1 && inWindow(tileX, tileZ)) {
                tile.elements.push_back(MinimapElement{tileX << 9, tileZ << 9, type.mapElementId, {}, {}});
            }
            MapSpriteType* sprite = nullptr;
            if (type.mapSpriteId != -1) {
                bool pending = false;
                sprite = FindMapSprite(m_definitions, type.mapSpriteId, pending);
                // Stops here and leaves the tile incomplete. The recorded bands let the next call
                // skip what was already drawn and carry on.
                if (sprite == nullptr && pending) {
                    complete = false;
                    break;
                }
            }
            if (m_drawCounter > kMaxDraws || locs == nullptr) {
                complete = false;
                break;
            }
            // Picks the block's record; the mask below keeps the index within 0 to 63. A cell at
            // 16, 40 gives 16 | 5 = 21.
            const int32_t block = (locs->cellMinX & ~7) | (locs->cellMinZ >> 3);
            uint8_t& blockBand = tile.blockBands[size_t(block & 63)];
            if (locs->wantedDetail != locs->builtDetail || !CellObjectsFinished(*locs) || !locs->AreTexturesLoaded() ||
                !locs->AllModelsBuilt()) {
                if (blockBand < kUndrawn) {
                    blockBand = kUndrawn;
                    complete = false;
                    break;
                }
                continue;
            }
            // Models switched off forces the sprite path even for objects without a sprite, and
            // those are then skipped. Otherwise a sprite wins unless its record prefers the model.
            const bool asSprite = m_drawModels == 0 || (sprite != nullptr && !sprite->preferModelOnOverview);
            if (asSprite) {
                if (sprite == nullptr || sprite->spriteId == -1 || placementLevel != level ||
                    !scene.Tiles().IsTileOnLevel(level, level, tileX, tileZ)) {
                    continue;
                }
                // One record per tile of the square, x in the upper six bits: local tile 3, 5 is
                // entry 197.
                uint8_t& tileBand = tile.tileBands[size_t((tileX & 63) << 6 | (tileZ & 63))];
                if (locs->builtDetail >= tileBand) continue;
                // Keep the handle in scope until the quad is issued, since entry is a bare pointer
                // taken from it.
                const TextureKeepHandle handle = m_textures != nullptr ? sprite->GetSprite(m_textures) : TextureKeepHandle{};
                const auto* entry = static_cast<const TextureEntry*>(handle.reference.get());
                if (entry == nullptr || !entry->IsReady() || entry->page == nullptr || !entry->page->PageTexture()) {
                    complete = false;
                    break;
                }
                if (m_batch != nullptr) {
                    const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
                    // A tint of 0 means untinted, drawn as opaque white. Other values move up to
                    // make room for full alpha: 0x4080C0 becomes 0x4080C0FF.
                    const uint32_t colour =
                        sprite->tintColour == 0 ? 0xFFFFFFFFu : uint32_t(sprite->tintColour) << 8 | 0xFFu;
                    const int32_t w = int32_t(float(slot.width) * 1.5f);
                    const int32_t h = int32_t(float(slot.height) * 1.5f);
                    float flipped[16];
                    std::copy(m_mosaicProjection, m_mosaicProjection + 16, flipped);
                    // Flips y for the sprite on a copy, because the nodes and wall lines use the
                    // member matrix unflipped.
                    flipped[5] = -flipped[5];
                    const float point[3] = {float(tileX << 9), 0.0f, float(tileZ << 9)};
                    m_batch->DrawProjectedQuad(point, w, h, flipped, m_mosaicView, colour,
                                               entry->page->PageTexture().get(), false, true, slot.u, slot.v,
                                               slot.u + slot.du, slot.v + slot.dv, 0.0f, float(h));
                }
                m_drawnThisFrame = 1;
                ++m_drawCounter;
                tileBand = locs->builtDetail;
                // Makes the wall lines due again, as the new drawing may have covered them.
                tile.changed = kUndrawn;
                continue;
            }
            // Placements sharing a cell share its node, so the first one draws the whole cell and
            // the rest find the band already equal.
            if (locs->builtDetail < blockBand) {
                m_drawCounter += DrawNodeIntoMosaic(frame, scene, locs->Node());
                m_drawnThisFrame = 1;
                blockBand = locs->builtDetail;
                tile.changed = kUndrawn;
            }
            // A block recorded at detail 5 or coarser is provisional: while the cell still wants a
            // detail below kUndrawn, the tile is left incomplete.
            if (locs->builtDetail < blockBand || (blockBand > 4 && locs->wantedDetail < kUndrawn)) {
                complete = false;
                break;
            }
        }
        // Runs after an early break too: tileBands already lists the queued sprites as drawn, so
        // they must reach the mosaic.
        if (m_batch != nullptr) m_batch->Flush();
    }

    // Lines wait until the whole placement loop has succeeded, so they end up above sprites and
    // models. Setting changed to 0 afterwards stops them being redrawn until something new is
    // painted.
    if (complete && tile.changed > tile.groundBand) {
        for (const std::shared_ptr<LocPlacementRecord>& placement : square->placements) {
            // Objects with a map sprite get no line, as the sprite represents them.
            if (!placement || !placement->locType || placement->locType->mapSpriteId != -1) continue;
            const int32_t tileX = tile.squareX * 64 + placement->tileX;
            const int32_t tileZ = tile.squareZ * 64 + placement->tileZ;
            if (placement->level != level || !scene.Tiles().IsTileOnLevel(level, level, tileX, tileZ)) continue;
            MinimapWallSegment segment;
            if (m_batch != nullptr && MinimapWallLine(placement->transform.shape, placement->transform.rotation,
                                                      float(tileX) * 512.0f, float(tileZ) * 512.0f, segment)) {
                const float from[3] = {segment.x0, 0.0f, segment.z0};
                const float to[3] = {segment.x1, 0.0f, segment.z1};
                m_batch->DrawProjectedLine(from, to, m_mosaicProjection, m_mosaicView,
                                           MinimapWallColour(placement->locType->interactive), 1.5f, false, true);
            }
        }
        tile.changed = 0;
        if (m_batch != nullptr) m_batch->Flush();
        m_drawnThisFrame = 1;
    }
    return complete;
}

}  // namespace mrv
