// The sunlight block (SUNLIGHT_DIRECT_LIGHTING): the sun's direction, the ambient colour and the
// sun colour, each a timed transition, in the uniform block "Sunlight" at binding point 4, or as
// plain uniforms on devices without uniform buffers.
#pragma once

#include <cstdint>

#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/Transitions.h"
#include "hal/render/OGL/resources/UniformBuffer_OGL.h"

namespace mrv {

// A saved sunlight: the four transitions as start and end records.
struct SunlightState {
    struct Record {
        uint64_t time = 0;
        std::array<float, 3> value{};
    };
    Record directionStart, directionEnd{0, {0.0f, -0.9191450f, 0.3939193f}};
    Record sunColourStart, sunColourEnd{0, {1.5f, 1.5f, 1.5f}};
    Record spareColourStart, spareColourEnd{0, {0.2f, 0.2f, 0.2f}};
    Record ambientColourStart, ambientColourEnd{0, {0.5f, 0.5f, 0.5f}};
};

class Sunlight final : public RendererEffectBlock {
public:
    static constexpr uint32_t kBindingPoint = 4;
    static constexpr uint32_t kBlockBytes = 48;

    Sunlight(SceneRenderer* owner, const EffectBlockSet* set);
    ~Sunlight() override;

    bool Update() override;
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    void BindUniformBlock(ShaderProgram_OGL& program) override;
    bool CreateDeviceResources() override;
    void ReleaseDeviceResources() override;

    // Durations in ms; now is the frame time in ms. Each setter ends by updating the block data.
    void SetDirection(const std::array<float, 3>& direction, int64_t duration, uint64_t now);
    void SetSunColour(const std::array<float, 3>& rgb, int64_t duration, uint64_t now);
    void SetAmbientColour(const std::array<float, 3>& rgb, int64_t duration, uint64_t now);
    // Takes all four transitions from a saved state (the renderers that draw with a light of their
    // own restore the world's this way).
    void SetState(const SunlightState& state);
    void GetState(SunlightState& state) const;
    // Recomputes the block data and uploads it when it changed.
    void UpdateUniforms();

    const float* BlockData() const { return m_blockData; }
    // The block's GLSL declaration over the prologue's UNIFORM_BUFFER_BEGIN/END macros.
    static const char* GetDeclaration();
    const UniformBuffer_OGL& Buffer() const { return m_buffer; }

    DirectionTransition m_direction;
    Vec3Transition m_sunColour;
    Vec3Transition m_spareColour;
    Vec3Transition m_ambientColour;

private:
    float m_blockData[kBlockBytes / sizeof(float)] = {};
    UniformBuffer_OGL m_buffer;
};

}  // namespace mrv
