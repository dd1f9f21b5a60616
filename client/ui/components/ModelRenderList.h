// The models a model component hands to the scene for one draw, and the release of the
// component's three pooled offscreen targets.
#pragma once

#include <cstddef>

#include "client/config/InlineVector.h"
#include "client/renderer/core/Renderable.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class EffectBlockSet;
class Model;
class RenderTargetManager;
class SceneRenderer;
struct RenderPassSlot;
struct RenderViewDesc;

// A renderable of the draw context's queue sets: its submission renders the listed models.
class ModelRenderList : public Renderable {
public:
    static constexpr size_t kInitialCapacity = 16;

    ModelRenderList() : Renderable(0) {}
    ~ModelRenderList() override = default;
    ModelRenderList(const ModelRenderList&) = delete;
    ModelRenderList& operator=(const ModelRenderList&) = delete;

    // Model::Render for every model in list order, with no visibility list.
    virtual void Render(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view,
                        EffectBlockSet& effects);
    void Submit(RenderPassSlot* slots, SceneRenderer& renderer, RenderViewDesc& view, EffectBlockSet& effects) override
    {
        Render(slots, renderer, view, effects);
    }

    void Add(Model* model) { m_models.PushBack(model); }
    void Clear() { m_models.Clear(); }
    size_t Size() const { return m_models.Size(); }
    Model* At(size_t i) const { return m_models[i]; }
    bool InInlineBuffer() const { return m_models.InInlineBuffer(); }

private:
    InlineVector<Model*, kInitialCapacity> m_models;
};

// Each target holding a framebuffer stays alive for the frame and has its contents dropped on
// the render thread; then all three go back to the manager, the references cleared last first.
void ReleaseModelSpriteTargets(RenderTargetHandle (&targets)[3], RenderTargetManager& manager);

}  // namespace mrv
