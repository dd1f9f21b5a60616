// The effect block interface: one block per shader feature. Most blocks are plain compile-time
// switches; the ones with a class of their own (RendererEffectBlock) own uniform data, textures
// or targets, may refuse to work on a device and put their state into every draw.
#pragma once

#include <cstdint>

namespace mrv {

class DeferredRenderContext_OGL;
class EffectBlockSet;
class SceneRenderer;
class ShaderProgram_OGL;
struct RenderItem;

class EffectBlock {
public:
    virtual ~EffectBlock() = default;
    // Prepares the block when it is switched on for the first time; whether it is usable.
    virtual bool Update() { return CreateDeviceResources(); }
    // Whether the block can work on this device.
    virtual bool IsAvailable() { return true; }
    virtual void ReservedHook() {}
    // Puts the block's state into one draw.
    virtual void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) {
        (void)item;
        (void)context;
        (void)program;
    }
    // Binds the program's uniform block of the block's name to the block's binding point.
    virtual void BindUniformBlock(ShaderProgram_OGL& program) { (void)program; }
    virtual bool CreateDeviceResources() { return true; }
    virtual void ReleaseDeviceResources() {}
    virtual void RegisterDebugOptions() {}
};

// The base of every block with a class of its own: a quality level (-1 until set) and the
// renderer and set that own it.
class RendererEffectBlock : public EffectBlock {
public:
    RendererEffectBlock(SceneRenderer* owner, const EffectBlockSet* set) : m_owner(owner), m_set(set) {}
    bool CreateDeviceResources() override { return SetQualityLevel(m_qualityLevel); }
    void ReleaseDeviceResources() override { SetQualityLevel(-1); }
    virtual bool SetQualityLevel(int32_t level) {
        (void)level;
        return true;
    }

    int32_t m_qualityLevel = -1;
    SceneRenderer* m_owner;
    // The set whose enabled mask gates transitions.
    const EffectBlockSet* m_set;
};

}  // namespace mrv
