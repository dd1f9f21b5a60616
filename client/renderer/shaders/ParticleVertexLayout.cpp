/*
 * Holds one process-wide vertex layout for particles, built on the first Get and cleared by Reset.
 * The layout, its mutex and its built flag are function-local statics, so they come into being on
 * first use. Get and Reset both take the mutex before touching the other two.
 */
#include "client/renderer/shaders/ParticleVertexLayout.h"

#include <mutex>

#include "client/renderer/shaders/ShaderParameters.h"
#include "client/renderer/shaders/VertexAttributes.h"

namespace mrv {

namespace {

VertexLayout& Storage() {
    static VertexLayout layout;
    return layout;
}

std::mutex& Guard() {
    static std::mutex m;
    return m;
}

bool& Built() {
    static bool built = false;
    return built;
}

}  // namespace

VertexLayout& ParticleVertexLayout::Get() {
    std::lock_guard<std::mutex> lock(Guard());
    VertexLayout& layout = Storage();
    if (!Built()) {
        namespace p = shader_params;
        const VertexAttribute entries[] = {VertexAttributeOf(p::aVertexPosition_F3), VertexAttributeOf(p::aParticleSize_F2),
                                           VertexAttributeOf(p::aVertexColour_UB4),
                                           VertexAttributeOf(p::aMaterialSettingsSlotXY_Rotation_UB4),
                                           VertexAttributeOf(p::aParticleUV_S2)};
        // The entries follow the field order of ParticleVertex: 12 + 8 + 4 + 4 + 4 bytes make the
        // 32-byte stride.
        layout.CopyFrom(entries, 5);
        if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Add(&layout);
        Built() = true;
    }
    return layout;
}

// Does nothing before the first Get. The object itself stays, so references from Get remain valid,
// and the next Get fills and registers it again.
void ParticleVertexLayout::Reset() {
    std::lock_guard<std::mutex> lock(Guard());
    if (!Built()) return;
    VertexLayout& layout = Storage();
    if (VertexLayoutRegistry* registry = VertexLayoutRegistry::Get()) registry->Remove(&layout);
    layout.Reset();
    layout.m_offsets.clear();
    Built() = false;
}

}  // namespace mrv
