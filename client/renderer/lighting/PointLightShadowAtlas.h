// The point-light shadow atlas: one 2-D depth texture ("PointLightShadowMapAtlas") whose square
// regions hold the six cube faces of every shadowed point light at each resolution level, the
// pool of per-light allocations handed out over a cell grid, the face passes that draw a face
// only when what it sees changed, and the per-light entry of the "PointLightShadows" block.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/camera/SceneCamera.h"
#include "client/renderer/core/GeometryPass.h"
#include "client/renderer/materials/AtlasCellGrid.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "heap/SmallBlockPool.h"

namespace mrv {

class ShadowMapAllocation;
class ShadowMapAtlas;

struct ShadowMapAtlasSettings {
    int32_t maximumLights = 4;
    int32_t levels = 4;
    int32_t faceSize = 1024;
    int32_t depthBits = 16;
    float fadeFraction = 0.85f;
    float fadeDistance = 12500.0f;
    float minimumRange = 350.0f;
    float levelBias = -0.15f;
    float depthBias[4] = {-0.0235f, -0.026f, -0.0285f, -0.031f};
    float kept[3] = {1.1f, 4.0f, 1.0f};
    uint8_t keptFlag = 0;
    int32_t filterA = 4;
    float filterB = 1.0f;
};

struct ShadowMapRegion {
    int32_t x = 0, y = 0, size = 0;  // x, y in cells; size in texels
};

struct ShadowMapLevel {
    ShadowMapRegion regions[6];
    int32_t faceSize[2] = {0, 0};
    float AtlasFaceUVScale[2] = {0.0f, 0.0f};
    float AtlasFaceUVTexelSize[2] = {0.0f, 0.0f};
    int32_t viewports[6][4] = {};  // x, y, width, height in texels
    float AtlasFaceUVExtents[6][4] = {};
};

struct LightShadowRecord {
    uint8_t enabled = 1;
    int32_t mode = 1;  // a change re-renders every face; 0 keeps near and far at their defaults
    float kept[2] = {0.5f, 0.0f};
    float strength = 1.0f;
};

// One entry of the "PointLightShadows" block (std140).
struct PointLightSMConsts {
    float EnabledFadeViewParams[4];
    float FilterBiasParams[4];
    float AtlasFaceUVScale[2];
    float AtlasFaceUVTexelSize[2];
    float AtlasFaceUVExtents[6][4];
};
static_assert(sizeof(PointLightSMConsts) == 144);

// The last-rendered key of a face that must be drawn again.
inline constexpr uint64_t kFaceKeyNone = ~uint64_t(0);

class PointLightShadowPassBlock;

// Draws one cube face of one light into its region of the atlas.
class PointLightShadowPass final : public ShadowPass {
public:
    explicit PointLightShadowPass(ShadowMapAllocation* allocation);

    // The face view carries the light position, the face's view and projection (near 0.1, far
    // the range), its viewport and the atlas target. True when the face must be drawn.
    bool PrepareWork(RenderItem& item, DeferredRenderContext_OGL& context, EffectBlockSet& effects,
                     RenderViewDesc& view, RenderPassSlot* slots) override;
    void SubmitWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderPassSlot*) override {}
    void Render(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                RenderPassSlot* slots) override;
    void EndFrame(void*, RenderPassSlot*) override {}

    void Invalidate() { keys[0] = keys[1] = kFaceKeyNone; }

    ShadowMapAllocation* allocation;
    Matrix4x4 view = Matrix4x4::Identity();
    Matrix4x4 projection = Matrix4x4::Identity();
    Matrix4x4 viewProjection = Matrix4x4::Identity();
    uint64_t keys[2] = {kFaceKeyNone, kFaceKeyNone};  // near side, far side
    // The last PrepareWork: near and far planes used, and whether it answered true.
    float usedNear = 0.0f;
    float usedFar = 0.0f;
    uint32_t draws = 0;
    uint32_t skips = 0;
};

// One light's share of the atlas: per level six face regions, and the six face passes.
class ShadowMapAllocation {
public:
    // An allocation with no atlas and no levels.
    ShadowMapAllocation();
    virtual ~ShadowMapAllocation();
    ShadowMapAllocation(const ShadowMapAllocation&) = delete;
    ShadowMapAllocation& operator=(const ShadowMapAllocation&) = delete;

    // Gives the allocation back to its atlas; nothing when it has none.
    void Release();
    // The level for this frame from the light's size on screen (light: centre x, y, z, radius).
    uint32_t SelectLevel(const float light[4], const ViewConstants& view, float bias) const;
    void SetLevel(int32_t level);
    void SetLight(const LightShadowRecord& record);
    // The entry of the current level; an allocation without a valid level writes a disabled one.
    void FillShadowConstants(PointLightSMConsts& out, float fadeStart, float fadeEnd) const;
    void InvalidateFaces();

    ShadowMapAtlas* Atlas() const { return m_atlas; }
    const std::vector<ShadowMapLevel>& Levels() const { return m_levels; }
    PointLightShadowPass& Face(int32_t i) { return *m_faces[size_t(i)]; }
    const PointLightShadowPass& Face(int32_t i) const { return *m_faces[size_t(i)]; }
    int32_t CurrentLevel() const { return m_level; }
    int32_t Id() const { return m_id; }
    const LightShadowRecord& Light() const { return m_light; }

private:
    friend class ShadowMapAtlas;
    struct Pool;

    ShadowMapAtlas* m_atlas = nullptr;
    std::vector<ShadowMapLevel> m_levels;
    std::array<std::unique_ptr<PointLightShadowPass>, 6> m_faces;
    int32_t m_level = -1;
    int32_t m_id = 0;
    LightShadowRecord m_light;
    // The pool whose storage holds this object (null for one made outside an atlas).
    std::shared_ptr<Pool> m_pool;
};

// A shared handle that gives the allocation back when the last holder lets go.
std::shared_ptr<ShadowMapAllocation> HoldShadowMapAllocation(ShadowMapAllocation* allocation);

// The process-wide request to reset the atlas (clear its depth, forget every face's contents):
// set at start and by every atlas that has given back its last allocation; the world frame
// that resets the atlas clears it.
std::atomic<uint8_t>& PointLightAtlasResetRequest();

class ShadowMapAtlas final : public IDeviceListener {
public:
    static constexpr const char* kTargetName = "PointLightShadowMapAtlas";
    // Depth formats of the HAL for 16, 24 and 32 bits.
    static constexpr int32_t kFormatDepth16 = 22, kFormatDepth24 = 15, kFormatDepth32 = 12;

    ShadowMapAtlas();
    // Allocations still held outlive the atlas as plain objects whose release only frees them.
    ~ShadowMapAtlas() override;

    // Grid, pool and ids for the settings, then the target; false (and nothing held) when a
    // setting is below 1 or the target has no depth texture.
    bool Initialise(const ShadowMapAtlasSettings& settings, RenderTargetManager* manager);
    bool CreateRenderTarget(int32_t depthBits);
    void ReleaseRenderTarget();
    // Null when every slot is live or the grid has no room (nothing changed then).
    ShadowMapAllocation* Allocate();
    // Null, an allocation of another atlas and a second release change nothing.
    void Release(ShadowMapAllocation* allocation);
    void InvalidateAll();

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    const ShadowMapAtlasSettings& Settings() const { return m_settings; }
    const AtlasCellGrid* Grid() const { return m_grid.get(); }
    // For tests: the grid to take cells of by hand.
    AtlasCellGrid* GridForTest() { return m_grid.get(); }
    RenderTarget_OGL* Target() const { return m_target.get(); }
    const RenderTargetHandle& TargetHandle() const { return m_target; }
    // The live allocations in the order they were made (a copy, under the mutex).
    std::vector<ShadowMapAllocation*> Live() const;
    bool HasLive() const;
    std::vector<int32_t> FreeIds() const;
    int32_t TextureSide() const;

    // Builds the six-face grid layout for settings: cell size and cells a side; false when a
    // setting is below 1.
    static bool Layout(const ShadowMapAtlasSettings& settings, int32_t& cellSize, uint32_t& cellsNeeded,
                       uint32_t& cellsPerSide);

private:
    friend class ShadowMapAllocation;
    using Pool = ShadowMapAllocation::Pool;

    // Keeps the current pool among the retired ones while allocations of it are held.
    void DropPool();
    // Runs the destructor and gives the storage back to the allocation's pool.
    static void Destroy(ShadowMapAllocation* allocation);
    static bool PoolHolds(const Pool& pool, ShadowMapAllocation* allocation);

    mutable std::mutex m_mutex;
    ShadowMapAtlasSettings m_settings;
    RenderTargetManager* m_manager = nullptr;
    RenderTargetHandle m_target;
    std::unique_ptr<AtlasCellGrid> m_grid;
    std::shared_ptr<Pool> m_pool;
    // Pools dropped while lights still held allocations of them.
    std::vector<std::shared_ptr<Pool>> m_retired;
    std::vector<ShadowMapAllocation*> m_live;
    std::vector<int32_t> m_freeIds;
    int32_t m_depthBits = 16;
};

}  // namespace mrv
