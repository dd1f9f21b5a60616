// The scene renderer's model drawing state (the atlas texture units and the registration of the
// mesh part and billboard layouts), the pooled draw job that records one billboard piece for one
// pass, and the run visibility list that hides face groups by tile position.
#pragma once

#include <cstdint>
#include <vector>

#include "client/renderer/core/Renderable.h"
#include "core/container/InlineList.h"

namespace mrv {

class DeferredRenderContext_OGL;
class EffectBlockSet;
class ModelPiece;
class SceneRenderer;
struct RenderItem;
struct RenderViewDesc;

// One entry of a run visibility list, sorted by key (a face group's tile position).
struct RunVisibilityEntry {
    int32_t key = 0;
    uint8_t hidden = 0;
    uint32_t mask = 0;
};
using RunVisibilityList = std::vector<RunVisibilityEntry>;

// What a draw reads of a model's atlas; no textures while they do not exist.
class TextureAtlas;
struct TextureAtlasView;
TextureAtlasView ModelAtlasView(TextureAtlas& atlas);

// A label map as the animation layers read it (file label to local id), written into storage,
// which the returned list views.
struct LabelMapEntry;
struct RemapList;
struct RemapPair;
RemapList LabelRemap(const std::vector<LabelMapEntry>& map, std::vector<RemapPair>& storage);

// The program a draw job uses for the pass, ready and bound into item (a copy of the template
// with the effect blocks the program uses); null while the program is not ready. A view that
// waits for programs waits for this one first.
class ShaderProgram_OGL;
struct ShaderProgramRef;
ShaderProgram_OGL* PrepareDrawProgram(ShaderProgramRef& ref, const RenderViewDesc& view, EffectBlockSet& effects,
                                      const RenderItem& templateItem, RenderItem& item,
                                      DeferredRenderContext_OGL& device);

// The 64-bit queue key of models, billboards and tiles by the queue's sort mode: class k,
// priority p, program id and depth d.
uint64_t ModelSortKey(int32_t mode, uint8_t k, uint8_t p, uint16_t program, uint32_t d);

class ModelRenderGlobals : public SharedRenderResources {
public:
    ModelRenderGlobals() = default;
    ~ModelRenderGlobals() override;
    ModelRenderGlobals(const ModelRenderGlobals&) = delete;
    ModelRenderGlobals& operator=(const ModelRenderGlobals&) = delete;

    // The atlas's two texture units from the renderer's table, then the mesh part layout's
    // registration and both billboard layouts.
    bool Initialise(SceneRenderer& renderer);
    // Takes the three layouts out of the registry, the billboard ones back to the state without
    // device objects.
    void Reset();

    int32_t atlasSlot = -1;     // "uTextureAtlas"
    int32_t settingsSlot = -1;  // "uTextureAtlasSettings"
};

class BillboardDrawJob : public DrawItem {
public:
    static constexpr uint32_t kPoolSize = 512;
    static constexpr size_t kInlineRanges = 300;

    // From the pool while it has room, else from the heap.
    static BillboardDrawJob* Create(float depth, const RunVisibilityList* visibility, ModelPiece* piece);
    static uint32_t PooledInUse();
    bool InPool() const;

    void Release() override;
    void Draw(SceneRenderer& renderer, RenderItem& item, RenderViewDesc& view, int32_t passIndex,
              EffectBlockSet& effects) override;
    // The renderer's billboard state, which the queue hands the job's draw.
    SharedRenderResources* GetSharedResources(SceneRenderer& renderer) override { return &GetDrawContext(renderer); }
    static ModelRenderGlobals& GetDrawContext(SceneRenderer& renderer);

    // Records the piece's draw for the pass: program, blocks, fade, skinning, atlas, alpha test,
    // irradiance, model matrix and one multi-draw of its visible face groups.
    static void Draw(ModelRenderGlobals& globals, BillboardDrawJob& job, DeferredRenderContext_OGL& context,
                     const RenderItem& item, const RenderViewDesc& view, int32_t passIndex, EffectBlockSet& effects);

    using Counts = InlineList<int32_t, kInlineRanges>;
    using Offsets = InlineList<uint64_t, kInlineRanges>;
    // The index ranges of the visible face groups (all of them without a visibility list).
    static void CollectRanges(const ModelPiece& piece, const RunVisibilityList* visibility, Counts& counts,
                              Offsets& offsets);
    // Appends one (count, byte offset) pair; the offset is first x the index type's size.
    static void AddDrawRange(Counts& counts, Offsets& offsets, uint32_t count, uint32_t first, int32_t indexType);

    int32_t renderableKind = 4;
    float depth = 0.0f;
    const RunVisibilityList* visibility = nullptr;
    ModelPiece* piece = nullptr;
};

}  // namespace mrv
