/*
 * Draws the map squares around the player into a square mosaic texture over several frames, then
 * turns and scales that mosaic into a composite, whose middle Draw blits into the caller's batch.
 * RenderTiles drives a frame: it advances the zoom, decides whether the window must move, lets
 * DrawTiles work through the waiting tiles and ends with either Recentre or Compose. Tiles move
 * between m_pending and m_finished, and m_dirty tells whether DrawTiles has work. Reset only
 * requeues tiles and sets flags, which later RenderTiles calls act on. World positions use 512
 * units per tile and 32768 per square; a mosaic pixel covers 64 units.
 */
#include "client/scene/world/MinimapRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/config/DefinitionManager.h"
#include "client/config/records/LocType.h"
#include "client/config/records/LocTypeList.h"
#include "client/scene/LocRequest.h"
#include "client/scene/world/MinimapPass.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/text/Batch2D.h"
#include "client/text/Batch2DTargetScope.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kTexture2D = 0x0DE1;  // GL_TEXTURE_2D

// A batch item drawing into the target over (0, 0, side, side), clearing nothing.
RenderItem TargetItem(RenderTarget_OGL* target, int32_t side)
{
    RenderItem item;
    RenderTargetSetup& setup = *item.GetTargetSetup();
    SetRenderTarget(setup, target);
    setup.m_viewports.Clear();
    setup.m_viewports.PushBack(Viewport{0, 0, side, side, 0.0f, 1.0f});
    // The mosaic is built up over many frames, so a clear with each pushed item would wipe the
    // tiles drawn earlier.
    setup.m_clearFlags = 0;
    return item;
}

DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

// Rounds up and leaves exact powers alone: 1536 gives 2048, 512 stays 512. Zero or less gives -1,
// which CompositeSizeFor turns into 1.
int32_t NextPowerOfTwo(int64_t v)
{
    if (v <= 0) return -1;
    int64_t p = 1;
    while (p < v) p <<= 1;
    return int32_t(p);
}

}  // namespace

MinimapRenderer::MinimapRenderer(DefinitionManager* definitions, RenderTargetManager* targets, int32_t featureLevel,
                                 int32_t width, int32_t height, int32_t defaultElementSize)
    : m_definitions(definitions), m_targets(targets), m_width(width), m_height(height),
      m_defaultElementSize(defaultElementSize)
{
    m_worldElements.reserve(50);
    m_tileElements.reserve(50);
    m_collected.reserve(50);
    // SquaresFor's count is only a starting point: a 200 x 200 component asks for 3 squares, 1536
    // pixels round up to 2048, and m_squares becomes 4 so that the window fills the whole mosaic.
    m_mosaicSize = MosaicSizeFor(SquaresFor(width, height));
    m_squares = m_mosaicSize / 512;
    m_requestedMosaicSize = m_mosaicSize;
    // Must be set before the targets are made, because ColourFormat reads it.
    m_lowFormat = featureLevel < 4;
    CreateMosaicTarget();
    // Registered last, so that a device callback finds the sizes and targets already set up.
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupDefault);
}

MinimapRenderer::~MinimapRenderer()
{
    // The callback runs while the renderer is still whole. Unregistering comes before the release,
    // so no device callback can re-create targets on an object being destroyed.
    if (m_onDestroy) m_onDestroy();
    Unregister();
    ReleaseTargets();
}

int32_t MinimapRenderer::MosaicSizeFor(int32_t squares)
{
    return NextPowerOfTwo(int64_t(squares) * 512);
}

int32_t MinimapRenderer::CompositeSizeFor(int32_t width, int32_t height)
{
    // A component of no size still gets a one-pixel target.
    const int32_t side = NextPowerOfTwo(std::max(width, height));
    return side < 0 ? 1 : side;
}

int32_t MinimapRenderer::SquaresFor(int32_t width, int32_t height)
{
    // The factor is 1/512, as a square is 512 mosaic pixels across. The square root gives the
    // diagonal, which a turned view needs, and one more square is added before the cap of 4. A
    // side of 600 gives n = 2, a diagonal of 3 and so 4 squares.
    const double n = std::ceil(double(std::max(width, height)) * 0.001953125);
    const double a = std::ceil(std::sqrt(2.0 * n * n));
    return int32_t(std::min(a + 1.0, 4.0));
}

MinimapWindowBounds MinimapRenderer::WindowAround(int32_t squares, float x, float z)
{
    MinimapWindowBounds b;
    // Half the window's width in world units. Dividing by 512 gives tiles, and the added 32 tiles,
    // half a square, round the edges to the nearest square instead of down. With 4 squares and x =
    // 100000, the tiles run from 99 to 355 and the squares from 1 up to, but not including, 5.
    const float half = float(squares) * 32768.0f * 0.5f;
    b.xTileMax = int32_t((x + half) * 0.001953125f + 32.0f);
    b.xSquareEnd = b.xTileMax / 64;
    b.xTileMin = int32_t((x - half) * 0.001953125f + 32.0f);
    b.xSquareStart = b.xTileMin / 64;
    b.zTileMax = int32_t((z + half) * 0.001953125f + 32.0f);
    b.zSquareEnd = b.zTileMax / 64;
    b.zTileMin = int32_t((z - half) * 0.001953125f + 32.0f);
    b.zSquareStart = b.zTileMin / 64;
    b.span = squares << 15;
    return b;
}

std::array<int32_t, 2> MinimapRenderer::RotateChunkTile(int32_t lx, int32_t lz, int32_t rotation)
{
    // Masking keeps just the quarter turns, so 5 acts as 1. Tile (2, 1) turned once lands on (1,
    // 5).
    switch (rotation & 3) {
        case 1: return {lz, 7 - lx};
        case 2: return {7 - lx, 7 - lz};
        case 3: return {7 - lz, lx};
        default: return {lx, lz};
    }
}

void MinimapRenderer::CreateMosaicTarget()
{
    if (m_targets != nullptr) {
        m_targets->Release(m_mosaic);
        TextureDesc colour;
        colour.width = m_mosaicSize;
        colour.height = m_mosaicSize;
        colour.format = ColourFormat();
        // Shown shrunk in "mc": the full chain, made again after each frame that drew into it.
        colour.generateMipmaps = true;
        TextureDesc depth;
        depth.width = m_mosaicSize;
        depth.height = m_mosaicSize;
        depth.format = kDepthFormat;
        m_mosaic = m_targets->Acquire("mb", kTexture2D, &colour, 1, &depth, 0);
    }
    // Set even without a target manager: a new mosaic holds none of the squares, so DrawTiles has
    // to run again.
    m_dirty = 1;
    CreateCompositeTarget();
}

void MinimapRenderer::CreateCompositeTarget()
{
    // Worked out before the null check, so CompositeSize() is right even when no targets can be
    // made.
    m_compositeSize = CompositeSizeFor(m_width, m_height);
    if (m_targets == nullptr) return;
    ForgetCompositeInBatch();
    m_targets->Release(m_composite);
    TextureDesc colour;
    colour.width = m_compositeSize;
    colour.height = m_compositeSize;
    colour.format = ColourFormat();
    m_composite = m_targets->Acquire("mc", kTexture2D, &colour, 1, nullptr, 0);
}

void MinimapRenderer::ReleaseTargets()
{
    if (m_targets == nullptr) return;
    m_targets->Release(m_mosaic);
    ForgetCompositeInBatch();
    m_targets->Release(m_composite);
}

void MinimapRenderer::ForgetCompositeInBatch()
{
    if (m_batch != nullptr && m_composite != nullptr) m_batch->OnTextureReleased(m_composite->GetColourTexture(0));
}

void MinimapRenderer::ClearMosaic(bool colour, bool depth)
{
    if (!m_mosaic) return;
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr) return;
    m_mosaic->KeepAliveForFrame();
    // A clear obeys the scissor, colour mask and depth mask left by the last draw: the 2-D
    // batch's draws leave depth writes off, which kept the mosaic's depth uncleared and every
    // later ground draw failing its depth test.
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    // The scissor is switched off so that the clear covers the whole mosaic, whatever rectangle
    // was set before.
    context->SetScissor(false, 0, 0, m_mosaicSize, m_mosaicSize);
    if (colour) {
        context->SetBlendState(&states.m_opaqueBlend);
        context->ClearRenderTargetColour(m_mosaic.get(), 0.0f, 0.0f, 0.0f, 1.0f);
    }
    if (depth) {
        context->SetDepthStencilState(&states.m_defaultDepthStencil);
        context->ClearRenderTargetDepthStencil(m_mosaic.get(), 0, kClearDepth, 1.0f);
    }
}

void MinimapRenderer::ClearDepthRects()
{
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (!m_mosaic || context == nullptr) {
        // With nothing to clear, the rectangles are dropped rather than kept for a target made
        // later.
        m_depthClears.clear();
        return;
    }
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    while (!m_depthClears.empty()) {
        const MinimapRect rect = m_depthClears.back();
        m_mosaic->KeepAliveForFrame();
        context->SetRenderTarget(m_mosaic.get());
        // The context's scissor is saved and put back around each clear, so the rectangle does not
        // clip draws that follow.
        const bool scissorWasOn = context->m_recordedScissorEnabled;
        const ScissorRect scissorWas = context->m_recordedScissorRect;
        context->SetScissor(true, rect.x, rect.y, rect.width, rect.height);
        context->SetDepthStencilState(&states.m_defaultDepthStencil);
        context->ClearRenderTargetDepthStencil(m_mosaic.get(), 0, kClearDepth, 1.0f);
        context->SetScissor(scissorWasOn, scissorWas.x, scissorWas.y, scissorWas.width, scissorWas.height);
        m_depthClears.pop_back();
    }
}

// Settles after one pass: 3 squares become 2048 pixels and then 4 squares, and 4 stays 4. The
// targets themselves are not touched.
void MinimapRenderer::RederiveSizes()
{
    m_mosaicSize = MosaicSizeFor(m_squares);
    m_squares = m_mosaicSize / 512;
}

void MinimapRenderer::SetSize(int32_t width, int32_t height)
{
    // An unchanged size returns early, which spares the composite from being released and acquired
    // again.
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    CreateCompositeTarget();
    const int32_t squares = MosaicSizeFor(m_squares) / 512;
    if (squares != m_squares) {
        m_squares = squares;
        Reset();
    }
    m_dirty = 1;
}

void MinimapRenderer::Reset()
{
    m_levelChanged = 0;
    // Shifting a world coordinate right by 15 gives its square. The copy of the window is used, as
    // set by the last Recentre.
    ResetSquares(m_windowCopy, int32_t(m_windowCopy.centreX) >> 15, int32_t(m_windowCopy.centreZ) >> 15);
    RederiveSizes();
    // The next RenderTiles call that gets past its early returns will recentre. The two clear
    // flags below wait for DrawTiles.
    m_recentrePending = 1;
    m_clearDepth = 1;
    m_clearColour = 1;
}

void MinimapRenderer::ResetSquares(const MinimapWindow& window, int32_t centreSquareX, int32_t centreSquareZ)
{
    m_pending.clear();
    m_finished.clear();
    // The squares come from m_bounds and not from the window argument, which supplies only the
    // level. Whoever moves the window must therefore update m_bounds before calling this.
    for (int32_t x = m_bounds.xSquareStart; x < m_bounds.xSquareEnd; ++x) {
        for (int32_t z = m_bounds.zSquareStart; z < m_bounds.zSquareEnd; ++z) {
            MinimapTile& tile = m_pending.emplace_back();
            tile.squareX = x;
            tile.squareZ = z;
            tile.level = window.level;
        }
    }
    const int32_t n = m_squares;
    m_pending.sort([&](const MinimapTile& a, const MinimapTile& b) {
        const auto key = [&](const MinimapTile& t) {
            // Orders by distance in squares along both axes, nearest first, so the middle of the
            // map is filled in before its rim. The tiles were just created with the same
            // groundBand, so that term shifts all keys equally; the stable sort keeps ties in x,
            // then z order.
            return std::abs(t.squareX - centreSquareX) + std::abs(t.squareZ - centreSquareZ) - 7 * n * t.groundBand;
        };
        return key(a) < key(b);
    });
    m_dirty = 1;
}

bool MinimapRenderer::HasSquare(int32_t squareX, int32_t squareZ) const
{
    const auto same = [&](const MinimapTile& t) { return t.squareX == squareX && t.squareZ == squareZ; };
    return std::any_of(m_pending.begin(), m_pending.end(), same) ||
           std::any_of(m_finished.begin(), m_finished.end(), same);
}

void MinimapRenderer::OnLocChanged(const std::shared_ptr<LocRequest>& change)
{
    // Tile coordinates shifted by 6 give the square. A change outside the window needs no redraw,
    // and one that waited is tested again here when replayed, so it lapses if the window has moved
    // on meanwhile.
    if (!change || !HasSquare(change->x >> 6, change->z >> 6)) return;
    LocSize size;
    // A lookup that was set takes precedence over the definitions. While those are not ready, the
    // change waits instead of counting as absent.
    if (m_locSizes) {
        size = m_locSizes(change->locId);
    } else if (m_definitions != nullptr && m_definitions->State() == DefinitionLoadState::Ready &&
               m_definitions->Locs() != nullptr) {
        const ArchiveStatus* status = ArchiveStatus::Pending;
        const std::shared_ptr<LocType>* record = m_definitions->Locs()->Get(change->locId, &status);
        if (record != nullptr && *record) {
            size = {LocSize::State::Loaded, (*record)->sizeX, (*record)->sizeZ};
        } else {
            size.state = status == ArchiveStatus::Missing ? LocSize::State::Missing : LocSize::State::Waiting;
        }
    } else {
        size.state = LocSize::State::Waiting;
    }
    if (size.state == LocSize::State::Missing) {
        // A loc type that does not exist never loads: the change would wait for ever.
        ++m_droppedLocChanges;
        Logger::Instance().Printf("Minimap: scenery change of absent loc %d dropped", change->locId);
        return;
    }
    if (size.state == LocSize::State::Waiting) {
        if (m_pendingLocChanges.size() >= kMaxPendingLocChanges) {
            ++m_droppedLocChanges;
            Logger::Instance().Printf("Minimap: %zu scenery changes waiting, the oldest (loc %d) dropped",
                                      m_pendingLocChanges.size(), m_pendingLocChanges.front()->locId);
            // New changes are appended, so the front is the oldest.
            m_pendingLocChanges.erase(m_pendingLocChanges.begin());
        }
        // Retried at the start of DrawTiles, which runs only while m_dirty is set. Waiting does
        // not set it, so the retry may come as late as the periodic refresh.
        m_pendingLocChanges.push_back(change);
        return;
    }
    ResetSquares(m_windowCopy, int32_t(m_windowCopy.centreX) >> 15, int32_t(m_windowCopy.centreZ) >> 15);
    MinimapRect rect;
    // From tiles to world units relative to the window's first square, then to pixels at 64 units
    // each. With xSquareStart = 1, tile 70 gives 35840 - 32768 = 3072 units, which is pixel 48.
    rect.x = int32_t(double(change->x) * 512.0 - double(int64_t(m_bounds.xSquareStart) << 15)) / 64;
    rect.y = int32_t(double(change->z) * 512.0 - double(int64_t(m_bounds.zSquareStart) << 15)) / 64;
    // An odd number of quarter turns exchanges the sides: a 3 x 1 loc turned once covers 8 x 24
    // pixels, at 8 pixels per tile.
    const bool swapped = (change->rotation & 1) != 0;
    rect.width = (swapped ? size.sizeZ : size.sizeX) * 8;
    rect.height = (swapped ? size.sizeX : size.sizeZ) * 8;
    m_depthClears.push_back(rect);
    m_playerSquareFirst = 1;
}

float MinimapRenderer::ZoomAt(uint64_t nowMs) const
{
    // Testing the end first also protects the division below: it is reached only when start <= now
    // < end, so the span is above zero and the unsigned subtraction cannot wrap.
    if (nowMs >= m_zoomEndMs) return m_zoomEnd;
    if (nowMs < m_zoomStartMs) return m_zoomStart;
    return m_zoomStart + (m_zoomEnd - m_zoomStart) * float(nowMs - m_zoomStartMs) / float(m_zoomEndMs - m_zoomStartMs);
}

void MinimapRenderer::RenderTiles(uint64_t nowMs, uint32_t tick, bool sceneRenderedOnce, const MinimapPlayer& player,
                                  float angle, float zoom)
{
    const int32_t px = int32_t(player.x);
    const int32_t pz = int32_t(player.z);
    // Nothing is done while the player stands inside square (0, 0) or before the scene has been
    // rendered once. A pending device reset stays pending until then.
    if ((px >= 0 && px <= 32767 && pz >= 0 && pz <= 32767) || !sceneRenderedOnce) return;
    if (m_deviceReset) {
        Reset();
        m_deviceReset = false;
    }
    if (zoom != m_requestedZoom || m_requestedZoom == 0.0f) {
        m_requestedZoom = zoom;
        // The new transition starts from the zoom shown right now, so a change in mid-transition
        // does not jump. ZoomAt reads the old start and end, so it must run before they are
        // overwritten. Halfway from 1 to 2, a request for 1 continues from 1.5 towards 0.5.
        m_zoomStart = ZoomAt(nowMs);
        m_zoomStartMs = nowMs;
        // The displayed zoom is half the requested one: a request of 1 shows a tile's 8 mosaic
        // pixels as 4 composite pixels.
        m_zoomEnd = zoom * 0.5f;
        m_zoomEndMs = nowMs + kZoomMs;
    }
    m_zoom = ZoomAt(nowMs);

    if (player.level == -1) return;
    // Compared before m_player is overwritten below, or a change of level would go unnoticed.
    if (player.level != m_player.level) {
        m_levelChanged = 1;
        m_recentrePending = 1;
        RederiveSizes();
    }
    m_player = player;
    m_angle = angle;

    // The level stays -1 until the first Recentre, so there is nothing to draw on the first frame
    // that gets here; it only recentres.
    const bool windowExists = m_window.level != -1;
    if (windowExists) {
        const int32_t sx = px >> 15;
        const int32_t sz = pz >> 15;
        const auto drifts = [](int32_t square, int32_t local, int32_t start, int32_t end) {
            if (square < start || square >= end) return true;
            // The window moves once the player is in the outer half of its first or last square.
            // With squares 1 to 4, tile 31 of square 1 triggers it and tile 32 does not.
            // Recentring puts the player within half a square of the middle, so small steps back
            // and forth do not trigger it again.
            return (square == start && local < 32) || (square == end - 1 && local > 32);
        };
        if (drifts(sx, (px >> 9) & 63, m_bounds.xSquareStart, m_bounds.xSquareEnd) ||
            drifts(sz, (pz >> 9) & 63, m_bounds.zSquareStart, m_bounds.zSquareEnd)) {
            m_recentrePending = 1;
            RederiveSizes();
        } else {
            m_window.y = player.y;
        }
        // Unsigned subtraction keeps the interval right when the counter wraps: from 0xFFFFFFF0 to
        // 0xEB is 251 ticks.
        if (uint32_t(tick - m_lastRefreshTick) >= uint32_t(kRefreshTicks)) {
            m_lastRefreshTick = tick;
            for (size_t i = 0; i < m_finished.size(); ++i) {
                // Splicing moves the list node itself, so a tile keeps its elements and recorded
                // bands while it waits again.
                m_pending.splice(m_pending.end(), m_finished, m_finished.begin());
            }
            m_dirty = 1;
        }
        const std::array<int32_t, 4> range{m_bounds.zSquareEnd, m_bounds.zSquareStart, m_bounds.xSquareEnd,
                                           m_bounds.xSquareStart};
        // The result can be ignored: the call is repeated on later frames for as long as
        // m_elementRange differs from the window's bounds.
        if (m_scene != nullptr && range != m_elementRange) (void)CollectWorldElements(*m_scene);
        if (m_dirty != 0) DrawTiles();
    }

    // Remembered first, because Recentre clears the flag. A recentring frame is not composed, as
    // the mosaic has just been emptied; the composite keeps its previous picture for that frame.
    const bool recentred = m_recentrePending != 0;
    if (recentred) Recentre();
    ClearDepthRects();
    if (!recentred) {
        Compose();
        ++m_compositions;
    }
}

void MinimapRenderer::DrawTiles()
{
    std::vector<std::shared_ptr<LocRequest>> changes;
    // Taken out of the member first, since OnLocChanged may append to m_pendingLocChanges again
    // and would invalidate a loop running over it.
    changes.swap(m_pendingLocChanges);
    for (const std::shared_ptr<LocRequest>& change : changes) OnLocChanged(change);
    changes.clear();

    m_tileElements.clear();
    const int32_t psx = int32_t(m_player.x) >> 15;
    const int32_t psz = int32_t(m_player.z) >> 15;
    // Only tiles at the front get the full draw this frame, so the player's own square is swapped
    // there.
    if (m_playerSquareFirst != 0 && !m_pending.empty() &&
        (m_pending.front().squareX != psx || m_pending.front().squareZ != psz)) {
        for (auto it = std::next(m_pending.begin()); it != m_pending.end(); ++it) {
            if (it->squareX == psx && it->squareZ == psz) {
                std::swap(*it, m_pending.front());
                break;
            }
        }
    }
    if (m_clearDepth != 0) {
        m_clearDepth = 0;
        ClearMosaic(false, true);
    }
    if (m_clearColour != 0) {
        m_clearColour = 0;
        ClearMosaic(true, false);
    }
    std::unique_ptr<Batch2DTargetScope> scope;
    std::unique_ptr<ClipRectScope> clip;
    const bool intoMosaic = m_batch != nullptr && m_mosaic;
    if (intoMosaic) {
        scope = std::make_unique<Batch2DTargetScope>(*m_batch);
        // The clip is created inside the target scope and is released before it further down.
        clip = std::make_unique<ClipRectScope>(m_batch->Renderer(), 0, 0, m_mosaicSize, m_mosaicSize, true);
        m_mosaic->KeepAliveForFrame();
        m_batch->SetTargetMode(2, m_mosaicSize, m_mosaicSize);
        m_batch->Flush();
        m_batch->PushRenderItem(TargetItem(m_mosaic.get(), m_mosaicSize));
    }
    const int32_t level = m_window.level;
    SetMosaicCamera();
    m_drawCounter = 0;
    const auto draw = [&](MinimapTile& tile, bool ground) {
        if (m_tileDrawer) {
            // DrawTiles cannot see what such a drawer did, so it assumes a draw and renews the
            // mipmaps.
            m_drawnThisFrame = 1;  // a drawer of its own draws into the mosaic
            return m_tileDrawer(tile, level, ground);
        }
        if (m_scene != nullptr) return DrawTile(m_frame, *m_scene, tile, level, ground, !ground);
        // With neither a drawer nor a scene, the full draw counts as complete, so the waiting list
        // can still drain.
        return !ground;
    };
    // Every waiting tile gets its ground pass each time; the costlier full draw below is limited
    // to kTilesPerFrame.
    for (MinimapTile& tile : m_pending) (void)draw(tile, true);
    for (int32_t k = 0; k < kTilesPerFrame && size_t(k) < m_pending.size(); ++k) {
        const bool complete = draw(m_pending.front(), false);
        MinimapTileList& to = complete ? m_finished : m_pending;
        // An incomplete tile goes to the back of the waiting list, so one whose data is late does
        // not hold up those behind it.
        to.splice(to.end(), m_pending, m_pending.begin());
    }
    if (intoMosaic) {
        m_batch->Flush();
        m_batch->Flush();
        m_batch->PopRenderItem();
        clip.reset();
        scope.reset();
    }
    // Drawing into a texture's base level leaves its smaller levels as they were, and the shrunk
    // view samples those. Without this step it would show old content.
    if (m_drawnThisFrame != 0) {
        m_drawnThisFrame = 0;
        const RenderDevice_OGL* device = GetRenderDevice();
        Texture_OGL* colour = m_mosaic ? m_mosaic->GetColourTexture(0) : nullptr;
        if (device != nullptr && device->m_hasGenerateMipmap && colour != nullptr) {
            m_mosaic->KeepAliveForFrame();
            colour->GenerateMipmaps();
        }
    }
    // Stays set while tiles wait, so incomplete ones are tried again next frame without any new
    // event.
    m_dirty = m_pending.empty() ? 0 : 1;
    for (const MinimapTileList* list : {&m_pending, &m_finished}) {
        for (const MinimapTile& tile : *list) {
            // A waiting tile whose square left the grid, or was given up, keeps no icons.
            if (list == &m_pending && (m_scene == nullptr || !m_scene->InGrid(tile.squareX, tile.squareZ) ||
                                       m_scene->GetCellState(tile.squareX, tile.squareZ) == ArchiveStatus::Missing)) {
                continue;
            }
            m_tileElements.insert(m_tileElements.end(), tile.elements.begin(), tile.elements.end());
        }
    }
}

void MinimapRenderer::Recentre()
{
    // Comes first, because ResetSquares and the centre below both read the new bounds.
    m_bounds = WindowAround(m_squares, m_player.x, m_player.z);
    ClearMosaic(true, true);
    MinimapWindow window;
    window.level = m_player.level;
    // The middle of the window always falls on whole or half squares: start 1 and 4 squares give 3
    // x 32768 = 98304, so the player is usually a little off it. Compose makes up for that offset.
    window.centreX = (float(m_bounds.xSquareStart) + float(m_squares) * 0.5f) * 32768.0f;
    window.y = m_player.y;
    window.centreZ = (float(m_bounds.zSquareStart) + float(m_squares) * 0.5f) * 32768.0f;
    ResetSquares(window, int32_t(float(m_bounds.xSquareStart) + float(m_squares) * 0.5f),
                 int32_t(float(m_bounds.zSquareStart) + float(m_squares) * 0.5f));
    if (m_levelChanged != 0) {
        m_levelChanged = 0;
        m_clearDepth = 1;
        m_clearColour = 1;
    }
    m_recentrePending = 0;
    m_dirty = 1;
    // The mosaic was cleared without DrawTiles, so this makes the next DrawTiles renew the mipmaps
    // even if no tile draws.
    m_drawnThisFrame = 1;
    m_window = window;
    // Reset and OnLocChanged work from this copy; RenderTiles goes on updating the height in
    // m_window alone.
    m_windowCopy = window;
}

void MinimapRenderer::Compose()
{
    if (m_batch == nullptr || !m_mosaic || !m_composite) return;
    Texture_OGL* mosaic = m_mosaic->GetColourTexture(0);
    DeferredRenderContext_OGL* context = MainContext();
    if (mosaic == nullptr || context == nullptr) return;
    const int32_t c = m_compositeSize;
    const float m = float(m_mosaicSize);
    Batch2DTargetScope scope(*m_batch);
    const ClipRectScope clip(m_batch->Renderer(), 0, 0, c, c, true);
    m_mosaic->KeepAliveForFrame();
    m_composite->KeepAliveForFrame();
    m_batch->Flush();
    context->ClearRenderTargetColour(m_composite.get(), 0.0f, 0.0f, 0.0f, 1.0f);
    m_batch->SetTargetMode(2, c, c);
    m_batch->PushRenderItem(TargetItem(m_composite.get(), c));
    const float dx = m_player.x - m_window.centreX;
    // Reversed against dx, because north is up while the composite's y grows downwards.
    const float dz = m_window.centreZ - m_player.z;
    const float z = m_zoom;
    const float half = float(c / 2);
    // Places the scaled mosaic so that the player falls on the composite's centre. With a
    // composite of 256, a mosaic of 2048, zoom 0.5 and dx = 1696, the player is 26.5 pixels right
    // of the mosaic's middle, so x0 = 128 - 1050.5 x 0.5, truncated to -397, and x1 = 626.
    const int32_t x0 = int32_t(half - (m * 0.5f + dx / 64.0f) * z);
    const int32_t y0 = int32_t(half - (m * 0.5f + dz / 64.0f) * z);
    const int32_t x1 = int32_t((m * 0.5f - dx / 64.0f) * z + half);
    const int32_t y1 = int32_t((m * 0.5f - dz / 64.0f) * z + half);
    m_batch->DrawRotatedQuad(x0, y0, x1, y1, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f, 0.0f, -m_angle, mosaic, true, half, half);
    m_batch->Flush();
    // Elements culled coarsely: within C x 4096 units of the player; "mc" clips the rest.
    const int64_t reach = int64_t(c) * 4096;
    const int64_t px = int32_t(m_player.x);
    const int64_t pz = int32_t(m_player.z);
    for (std::vector<MinimapElement>* list : {&m_worldElements, &m_tileElements}) {
        for (MinimapElement& e : *list) {
            if (e.x >= px - reach && e.x < px + reach && e.z >= pz - reach && e.z < pz + reach) DrawElement(e);
        }
    }
    // Runs after the map elements, so what the overlay draws lies on top of them.
    if (m_overlay) m_overlay(*this, m_player);
    m_batch->Flush();
    m_batch->Flush();
    m_batch->PopRenderItem();
}

void MinimapRenderer::Draw(Batch2D& batch, int32_t x, int32_t y)
{
    if (!m_composite) return;
    Texture_OGL* composite = m_composite->GetColourTexture(0);
    if (composite == nullptr) return;
    m_composite->KeepAliveForFrame();
    const int32_t c = m_compositeSize;
    // The margin on each side as a share of the texture: a width of 200 in a composite of 256
    // leaves 28 pixels, so u runs from 0.109 to 0.891. CompositeSizeFor never returns less than
    // the larger side, so the margin is not negative.
    const float a = float((c - m_width) / 2) * (1.0f / float(c));
    const float b = float((c - m_height) / 2) * (1.0f / float(c));
    const RenderItem* top = batch.TopRenderItem();
    batch.Flush();
    if (top != nullptr) {
        RenderItem item;
        item.CopyFrom(*top);
        // The caller's target is pushed again without its clear flags, so this blit does not wipe
        // what the target already holds.
        item.GetTargetSetup()->m_clearFlags = 0;
        batch.PushRenderItem(item);
    }
    batch.DrawQuad(x, y, x + m_width, y + m_height, 0xFFFFFFFFu, a, 1.0f - b, 1.0f - a, b, composite, false);
    batch.Flush();
    batch.Flush();
    if (top != nullptr) batch.PopRenderItem();
}

void MinimapRenderer::OnDeviceLost()
{
    ReleaseTargets();
    // New targets start without the drawn squares, so the next active RenderTiles has to queue
    // them all again through Reset.
    m_deviceReset = true;
}

void MinimapRenderer::OnDeviceReset(int32_t phase)
{
    // Phase 1 makes both targets again, as CreateMosaicTarget goes on to the composite. Phase 0
    // releases them, and other phases are ignored.
    if (phase == 1) {
        CreateMosaicTarget();
        m_deviceReset = true;
    } else if (phase == 0) {
        ReleaseTargets();
    }
}

}  // namespace mrv
