// The pooled draw job that records one mesh part for one pass: program uniforms from the part
// and its model, then the part's visible face runs as one multi-draw (or one plain draw).
#pragma once

#include <cstdint>

#include "client/renderer/core/Renderable.h"
#include "client/renderer/models/ModelRenderGlobals.h"

namespace mrv {

class DeferredRenderContext_OGL;
class GpuQuery_OGL;
class ModelPart;
class ModelPartGeometry;
struct FaceRun;

class ModelPieceDrawJob : public DrawItem {
public:
    static constexpr uint32_t kPoolSize = 4096;
    static constexpr uint32_t kAnimationTimeWrap = 65535;

    // From the pool while it has room, else from the heap; the fields start cleared.
    static ModelPieceDrawJob* Create();
    static uint32_t PooledInUse();
    bool InPool() const;

    // Back to the pool when the job lies in its storage, else deleted.
    void Release() override;
    // Draw with the renderer's model draw context and the device's recording context.
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
              EffectBlockSet& effects) override;
    SharedRenderResources* GetSharedResources(SceneRenderer& renderer) override { return &GetDrawContext(renderer); }
    static ModelRenderGlobals& GetDrawContext(SceneRenderer& renderer);

    // Records the part's draw for the pass; a missing or unlinked program records nothing.
    static void Draw(ModelRenderGlobals& context, ModelPieceDrawJob& job, DeferredRenderContext_OGL& device,
                     const RenderItem& item, const RenderViewDesc& view, int32_t passIndex, EffectBlockSet& effects);

    // Submits the item and records the draw: the drawn runs of the level as one multi-draw when
    // there are runs and a visibility list, else the whole level (inside the query when given).
    // Mode 0 draws every run not hidden; modes 1 to 3 only listed, shown runs whose mask meets it.
    static void DrawRanges(DeferredRenderContext_OGL& device, RenderItem& item, ModelPartGeometry& geometry,
                           uint32_t lod, const std::vector<FaceRun>& runs, const RunVisibilityList* visibility,
                           uint32_t mode, GpuQuery_OGL* query);
    // The (count, byte offset) ranges DrawRanges draws for the runs; false when the runs path
    // does not apply (no list or no runs).
    static bool CollectRanges(const ModelPartGeometry& geometry, uint32_t lod, const std::vector<FaceRun>& runs,
                              const RunVisibilityList* visibility, uint32_t mode, BillboardDrawJob::Counts& counts,
                              BillboardDrawJob::Offsets& offsets);
    // Level min(lod, count - 1).
    static uint32_t ClampLod(const ModelPartGeometry& geometry, uint32_t lod);
    // Seconds wrapped into [0, 65535).
    static float WrapAnimationTime(double seconds);

    int32_t renderableFlags = 0;
    float depth = 0.0f;
    const RunVisibilityList* visibility = nullptr;
    uint32_t lod = 0;
    ModelPart* part = nullptr;
    GpuQuery_OGL* query = nullptr;
    uint32_t queryCount = 0;
    uint8_t highlightDraw = 0;
};

}  // namespace mrv
