/*
 * Shares one square depth texture among shadowed point lights. Initialise works out a cell grid
 * from the settings, builds a storage pool and a list of ids, then makes the texture. Allocate
 * takes six free squares per level and turns them into viewports and texture coordinates, SetLevel
 * picks the level in use, and FillShadowConstants writes it out for the shaders. The atlas and
 * each allocation hold the pool by shared pointer, so a light may keep its allocation after the
 * grid is rebuilt or the atlas destroyed.
 */
#include "client/renderer/lighting/PointLightShadowAtlas.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "client/renderer/lighting/MainContextSampler.h"
#include "core/math/Projection.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

// The storage of one atlas's allocations; lives while the atlas uses it or any allocation in it
// is still held.
struct ShadowMapAllocation::Pool {
    SmallBlockPool blocks;
    // Raw pointers, because each allocation already owns a share of the pool and owning pointers
    // back would form a cycle that never frees. The atlas destructor walks this list to clear the
    // back pointers.
    std::vector<ShadowMapAllocation*> members;
    ~Pool() { blocks.Destroy(); }
};

namespace {

constexpr int32_t kDeviceGroupAtlas = 1;

int32_t DepthFormat(int32_t bits) {
    switch (bits) {
        case 16: return ShadowMapAtlas::kFormatDepth16;
        case 24: return ShadowMapAtlas::kFormatDepth24;
        case 32: return ShadowMapAtlas::kFormatDepth32;
        default: return 0;
    }
}


}  // namespace

// ---- ShadowMapAllocation ----

ShadowMapAllocation::ShadowMapAllocation() {
    for (auto& face : m_faces) face = std::make_unique<PointLightShadowPass>(this);
}

ShadowMapAllocation::~ShadowMapAllocation() {
    for (int32_t i = 5; i >= 0; --i) m_faces[size_t(i)].reset();
}

// The object can be destroyed by either branch, so nothing may touch it after the call. One with
// neither atlas nor pool is left alone.
void ShadowMapAllocation::Release() {
    if (m_atlas != nullptr) {
        m_atlas->Release(this);
    } else if (m_pool != nullptr) {
        // Its atlas is gone: only the storage goes back.
        ShadowMapAtlas::Destroy(this);
    }
}

// Turns the light's size on screen into a level: 1 or more takes level 0, the largest faces, and 0
// the last level. With four levels, an estimate of 0.5 and a bias of -0.15, s is 0.35, 0.65 * 3 +
// 0.5 is 2.45, and the result is level 2.
uint32_t ShadowMapAllocation::SelectLevel(const float light[4], const ViewConstants& view, float bias) const {
    const Vector3 centre{light[0], light[1], light[2]};
    const float radius = light[3];
    const Vector3 camera{view.uCameraPosition[0], view.uCameraPosition[1], view.uCameraPosition[2]};
    float estimate = 1.0f;
    if (!(LengthSq(centre - camera) < radius * radius)) {
        estimate = 2.0f * std::sqrt(Sphere{centre, radius}.ProjectedRadiusSquared(view.uViewMatrix,
                                                                                  view.uProjectionMatrix));
    }
    const float s = std::clamp(estimate + bias, 0.0f, 1.0f);
    const int32_t n = std::max(int32_t(m_levels.size()) - 1, 0);
    return uint32_t(std::floor((1.0f - s) * float(n) + 0.5f));
}

// Another level means other regions of the atlas, whose contents the stored face keys don't
// describe, so all six faces must be drawn again.
void ShadowMapAllocation::SetLevel(int32_t level) {
    if (level == m_level) return;
    m_level = level;
    InvalidateFaces();
}

// Of the record, PrepareWork reads only the mode; enabled and strength go into the constants, so
// changing them costs no redraw. The comparison has to come before the copy.
void ShadowMapAllocation::SetLight(const LightShadowRecord& record) {
    if (record.mode != m_light.mode) InvalidateFaces();
    m_light = record;
}

void ShadowMapAllocation::InvalidateFaces() {
    for (auto& face : m_faces) face->Invalidate();
}

void ShadowMapAllocation::FillShadowConstants(PointLightSMConsts& out, float fadeStart, float fadeEnd) const {
    std::memset(&out, 0, sizeof(out));
    // A level never set (or out of the table) has no regions to sample: the entry is off.
    if (m_level < 0 || size_t(m_level) >= m_levels.size()) return;
    const ShadowMapLevel& level = m_levels[size_t(m_level)];
    const ShadowMapAtlasSettings* settings = m_atlas != nullptr ? &m_atlas->Settings() : nullptr;
    out.EnabledFadeViewParams[0] = m_light.enabled != 0 ? 1.0f : 0.0f;
    out.EnabledFadeViewParams[1] = fadeStart;
    out.EnabledFadeViewParams[2] = fadeEnd;
    // The inverse width of the fade, so the two distances have to differ: 85 and 100 give 1/15.
    out.EnabledFadeViewParams[3] = 1.0f / (fadeEnd - fadeStart);
    out.FilterBiasParams[0] = settings != nullptr ? float(settings->filterA) : 0.0f;
    out.FilterBiasParams[1] = settings != nullptr ? settings->filterB : 0.0f;
    out.FilterBiasParams[2] = settings != nullptr && m_level < 4 ? settings->depthBias[m_level] : 0.0f;
    out.FilterBiasParams[3] = m_light.strength;
    std::memcpy(out.AtlasFaceUVScale, level.AtlasFaceUVScale, sizeof(out.AtlasFaceUVScale));
    std::memcpy(out.AtlasFaceUVTexelSize, level.AtlasFaceUVTexelSize, sizeof(out.AtlasFaceUVTexelSize));
    std::memcpy(out.AtlasFaceUVExtents, level.AtlasFaceUVExtents, sizeof(out.AtlasFaceUVExtents));
}

// The deleter calls Release, not delete, as the storage belongs to a pool. Make one handle per
// allocation and copy that: two made from the same pointer would count apart and release it twice.
std::shared_ptr<ShadowMapAllocation> HoldShadowMapAllocation(ShadowMapAllocation* allocation) {
    if (allocation == nullptr) return nullptr;
    return std::shared_ptr<ShadowMapAllocation>(allocation, [](ShadowMapAllocation* a) { a->Release(); });
}

std::atomic<uint8_t>& PointLightAtlasResetRequest() {
    static std::atomic<uint8_t> flag{1};
    return flag;
}

// ---- ShadowMapAtlas ----

ShadowMapAtlas::ShadowMapAtlas() {
    if (GetRenderDevice() != nullptr) Register(kDeviceGroupAtlas);
}

ShadowMapAtlas::~ShadowMapAtlas() {
    {
        // The back pointers are cleared before the pools are let go, as the lists are reached
        // through the pools. A later ShadowMapAllocation::Release then takes its second branch,
        // and a pool lives until its last allocation is destroyed.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Held allocations become plain objects of their pools.
        if (m_pool) {
            for (ShadowMapAllocation* a : m_pool->members) a->m_atlas = nullptr;
        }
        for (const auto& pool : m_retired) {
            for (ShadowMapAllocation* a : pool->members) a->m_atlas = nullptr;
        }
        m_pool.reset();
        m_retired.clear();
        m_live.clear();
    }
    if (m_target && m_manager != nullptr) m_manager->Release(m_target);
    m_target.reset();
    Unregister();
}

// The cell is one face of the smallest level. With the default settings it is 1024 >> 3 = 128
// texels; the levels need 1536, 384, 96 and 24 cells, 2040 in all; the root rounds up to 46 and
// then to the power of two 64, which makes a side of 64 * 128 = 8192 texels.
bool ShadowMapAtlas::Layout(const ShadowMapAtlasSettings& s, int32_t& cellSize, uint32_t& cellsNeeded,
                            uint32_t& cellsPerSide) {
    // No light, no level or no face has no grid: k would be 0.
    if (s.maximumLights < 1 || s.levels < 1 || s.levels > 31 || s.faceSize < 1) return false;
    const int32_t c = s.levels == 1 ? s.faceSize : (s.faceSize >> (s.levels - 1));
    // Too many halvings leave no cell: a face of 4 texels with four levels gives 4 >> 3 = 0.
    if (c < 1) return false;
    uint32_t n = 0;
    for (int32_t level = 0; level < s.levels; ++level) {
        const uint32_t f = uint32_t(s.faceSize >> level);
        n += (6u * uint32_t(s.maximumLights) * f * f) / (uint32_t(c) * uint32_t(c));
    }
    uint32_t k = uint32_t(std::ceil(std::sqrt(double(n))));
    if (k != 0 && (k & (k - 1)) != 0) {
        uint32_t p = 1;
        while (p < k) p <<= 1;
        k = p;
    }
    if (k == 0) k = 0xFFFFFFFFu;
    cellSize = c;
    cellsNeeded = n;
    cellsPerSide = k;
    return true;
}

bool ShadowMapAtlas::Initialise(const ShadowMapAtlasSettings& s, RenderTargetManager* manager) {
    int32_t c = 0;
    uint32_t n = 0, k = 0;
    if (!Layout(s, c, n, k)) {
        ReleaseRenderTarget();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto grid = std::make_unique<AtlasCellGrid>();
        TextureAtlasLayout layout;
        layout.m_cellSize = c;
        layout.m_cellsPerRow = int32_t(k);
        grid->Init(layout, this, 0);
        m_grid = std::move(grid);
        // Lights may still hold allocations of the old pool, so it is kept among the retired ones,
        // where their Release finds it.
        DropPool();
        m_pool = std::make_shared<Pool>();
        m_pool->blocks.Init(uint64_t(s.maximumLights), sizeof(ShadowMapAllocation), 0, 0);
        if (!m_live.empty()) PointLightAtlasResetRequest().store(1);
        m_live.clear();
        m_live.reserve(size_t(s.maximumLights));
        m_freeIds.clear();
        m_freeIds.reserve(size_t(s.maximumLights));
        // Allocate takes ids from the back, so with four lights the first gets 3, and an id given
        // back is the next to be used.
        for (int32_t id = 0; id < s.maximumLights; ++id) m_freeIds.push_back(id);
    }
    // CreateRenderTarget acquires through m_manager, so it is set first. A null manager yields no
    // target, and everything built above is dropped again.
    m_manager = manager;
    if (CreateRenderTarget(s.depthBits)) {
        m_settings = s;
        return true;
    }
    ReleaseRenderTarget();
    return false;
}

bool ShadowMapAtlas::CreateRenderTarget(int32_t depthBits) {
    m_depthBits = depthBits;
    if (m_target && m_manager != nullptr) m_manager->Release(m_target);
    m_target.reset();
    if (m_grid != nullptr && m_manager != nullptr && m_grid->TextureSize() > 0) {
        TextureDesc depth;
        depth.width = depth.height = m_grid->TextureSize();
        depth.format = DepthFormat(depthBits);
        m_target = m_manager->Acquire(kTargetName, GL_TEXTURE_2D, nullptr, 0, &depth, 0);
    }
    Texture_OGL* texture = m_target ? m_target->GetDepthTexture() : nullptr;
    if (texture == nullptr) {
        if (m_target && m_manager != nullptr) m_manager->Release(m_target);
        m_target.reset();
        if (m_grid != nullptr) m_grid->ResizeCells(m_grid->CellCount(), 0);
        return false;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool compare = device != nullptr && device->m_hasShadowSamplers;
    const bool depthTextures = device != nullptr && device->m_hasDepthTextures;
    SamplerState state;
    state.m_wrapS = state.m_wrapT = state.m_wrapR = GL_CLAMP_TO_EDGE;
    state.m_compareFunc = compare ? GL_LEQUAL : GL_NEVER;
    state.m_filter = compare ? 16u : (depthTextures ? 7u : 0u);
    state.m_anisotropy = 1.0f;
    state.m_lodBias = 0.0f;
    state.m_minLod = state.m_maxLod = 0.0f;
    ApplySamplerOnMainContext(texture, state, true);
    return true;
}

// The target goes back while m_manager is still set. Afterwards there is no grid and no pool, so
// Allocate answers null until the next Initialise.
void ShadowMapAtlas::ReleaseRenderTarget() {
    if (m_target && m_manager != nullptr) m_manager->Release(m_target);
    m_target.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_grid.reset();
    if (!m_live.empty()) PointLightAtlasResetRequest().store(1);
    m_live.clear();
    m_freeIds.clear();
    m_manager = nullptr;
    DropPool();
}

// Callers hold m_mutex; it can't be locked here again, as std::mutex isn't recursive. A pool
// without members isn't kept, since no allocation is left to come back to it.
void ShadowMapAtlas::DropPool() {
    if (!m_pool) return;
    if (!m_pool->members.empty()) m_retired.push_back(m_pool);
    m_pool.reset();
}

// True only for the start of a block in use. The used bits come in words of 32: block 37 is bit 5
// of word 1.
bool ShadowMapAtlas::PoolHolds(const Pool& pool, ShadowMapAllocation* allocation) {
    const SmallBlockPool& blocks = pool.blocks;
    if (blocks.Live() == 0 || !blocks.InBuffer(allocation)) return false;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(allocation) - reinterpret_cast<uintptr_t>(blocks.Blocks());
    if (offset % blocks.BlockSize() != 0) return false;
    const uint64_t index = blocks.IndexOf(offset);
    return (blocks.UsedWord(index >> 5) & (1u << (index & 31))) != 0;
}

void ShadowMapAtlas::Destroy(ShadowMapAllocation* allocation) {
    // The reference is moved out first: left in the object, it could be the last one, and the
    // destructor would then free the pool before its block is returned.
    std::shared_ptr<Pool> pool = std::move(allocation->m_pool);
    auto& members = pool->members;
    members.erase(std::remove(members.begin(), members.end(), allocation), members.end());
    const BlockHandle handle = pool->blocks.HandleFor(allocation);
    allocation->~ShadowMapAllocation();
    pool->blocks.FreeBlock(handle);
}

ShadowMapAllocation* ShadowMapAtlas::Allocate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pool || m_grid == nullptr || m_freeIds.empty()) return nullptr;
    if (m_pool->blocks.Live() >= m_pool->blocks.BlockCount()) return nullptr;
    const int32_t levels = m_settings.levels;
    const int32_t faceSize = m_settings.faceSize;
    // A failed search has to leave the grid as it was, including where its scan last stood, so
    // that is saved before the first search.
    const int32_t scanSize = m_grid->LastSize();
    const uint32_t scanX = m_grid->LastX(), scanY = m_grid->LastY();
    std::vector<ShadowMapRegion> placed;
    placed.reserve(size_t(levels) * 6);
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t f = faceSize >> level;
        for (int32_t face = 0; face < 6; ++face) {
            const AtlasRegion r = m_grid->FindFreeSquare(f);
            if (!r.IsValid()) {
                for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
                    m_grid->ReleaseSpan(it->size, uint32_t(it->x), uint32_t(it->y));
                }
                m_grid->RestoreScanMemory(scanSize, scanX, scanY);
                return nullptr;
            }
            // Marked at once, or the next search could return the same cells.
            m_grid->Mark(1, 0, f, r.x, r.y);
            placed.push_back({int32_t(r.x), int32_t(r.y), f});
        }
    }

    // All squares are found, so no failure path follows; ids and storage are touched only from
    // here on.
    const int32_t id = m_freeIds.back();
    m_freeIds.pop_back();
    const BlockHandle block = m_pool->blocks.AllocBlock();
    auto* allocation = new (block.pointer) ShadowMapAllocation();
    allocation->m_atlas = this;
    allocation->m_pool = m_pool;
    allocation->m_id = id;
    allocation->m_level = -1;
    allocation->m_light = LightShadowRecord{};
    const float side = float(m_grid->TextureSize());
    const int32_t c = m_grid->Layout().m_cellSize;
    allocation->m_levels.resize(size_t(levels));
    for (int32_t level = 0; level < levels; ++level) {
        ShadowMapLevel& out = allocation->m_levels[size_t(level)];
        const int32_t f0 = faceSize >> level;
        out.faceSize[0] = out.faceSize[1] = f0;
        out.AtlasFaceUVScale[0] = out.AtlasFaceUVScale[1] = float(f0) / side;
        out.AtlasFaceUVTexelSize[0] = out.AtlasFaceUVTexelSize[1] = 1.0f / side;
        for (int32_t face = 0; face < 6; ++face) {
            const ShadowMapRegion& r = placed[size_t(level * 6 + face)];
            out.regions[face] = r;
            const int32_t f = m_grid->Cell(uint32_t(r.x), uint32_t(r.y)).size;
            // Regions are in cells, viewports in texels, extents in fractions of the texture. With
            // 128-texel cells and a side of 8192, a 1024 face at cell (8, 0) starts at texel 1024
            // and covers u 0.125 to 0.25 and v 0 to 0.125.
            const int32_t x = r.x * c, y = r.y * c;
            out.viewports[face][0] = x;
            out.viewports[face][1] = y;
            out.viewports[face][2] = f;
            out.viewports[face][3] = f;
            out.AtlasFaceUVExtents[face][0] = float(x) / side;
            out.AtlasFaceUVExtents[face][1] = float(y) / side;
            out.AtlasFaceUVExtents[face][2] = float(x) / side + float(f) / side;
            out.AtlasFaceUVExtents[face][3] = float(y) / side + float(f) / side;
        }
    }
    m_pool->members.push_back(allocation);
    m_live.push_back(allocation);
    return allocation;
}

// The pool that holds the pointer decides the work: the current one takes back squares, id and
// storage, a retired one only storage, and an unknown pointer changes nothing. Levels and id are
// read before Destroy ends the object.
void ShadowMapAtlas::Release(ShadowMapAllocation* allocation) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (allocation == nullptr) return;
    if (m_pool && PoolHolds(*m_pool, allocation)) {
        if (m_grid != nullptr) {
            for (const ShadowMapLevel& level : allocation->m_levels) {
                for (const ShadowMapRegion& r : level.regions) {
                    m_grid->Free(AtlasRegion{uint32_t(r.x), uint32_t(r.y), r.size});
                }
            }
        }
        m_freeIds.push_back(allocation->m_id);
        m_live.erase(std::remove(m_live.begin(), m_live.end(), allocation), m_live.end());
        Destroy(allocation);
        // Every allocation given back: the next frame starts the atlas over.
        if (m_live.empty()) PointLightAtlasResetRequest().store(1);
        return;
    }
    // An allocation of a pool this atlas dropped: its storage goes back, the grid is another.
    for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
        if (!PoolHolds(**it, allocation)) continue;
        std::shared_ptr<Pool> pool = *it;
        Destroy(allocation);
        // Erasing invalidates the iterator, so the loop has to end here.
        if (pool->members.empty()) m_retired.erase(it);
        return;
    }
}

void ShadowMapAtlas::InvalidateAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ShadowMapAllocation* a : m_live) a->InvalidateFaces();
}

void ShadowMapAtlas::OnDeviceLost() {
    if (m_target && m_manager != nullptr) m_manager->Release(m_target);
    m_target.reset();
    if (m_grid != nullptr) m_grid->ResizeCells(m_grid->CellCount(), 0);
}

// Phase 0 lets the texture go, phase 1 makes it again with the remembered depth bits, and other
// phases do nothing. Without a grid there is no size to make a texture from.
void ShadowMapAtlas::OnDeviceReset(int32_t phase) {
    if (phase == 1) {
        if (m_grid != nullptr) CreateRenderTarget(m_depthBits);
    } else if (phase == 0) {
        OnDeviceLost();
    }
}

std::vector<ShadowMapAllocation*> ShadowMapAtlas::Live() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live;
}

bool ShadowMapAtlas::HasLive() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_live.empty();
}

std::vector<int32_t> ShadowMapAtlas::FreeIds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_freeIds;
}

int32_t ShadowMapAtlas::TextureSide() const { return m_grid != nullptr ? m_grid->TextureSize() : 0; }

}  // namespace mrv
