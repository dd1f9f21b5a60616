/*
 * Draws a cube map over the destination in one full-screen pass: CreateDeviceResources builds the
 * program, Render samples whichever cube ReadCube returns, and the destructor releases the
 * effect's own cube along with the program.
 */
#include "client/renderer/post/EquirectangularEffect.h"

#include "client/renderer/post/PostFilters.h"
#include "client/renderer/post/PostProcessChain.h"

namespace mrv {

namespace {

constexpr int32_t kEquirectangularText = 19;

}  // namespace

EquirectangularEffect::EquirectangularEffect(int32_t typeId, int32_t priority) {
    m_typeId = typeId;
    m_priority = priority;
}

EquirectangularEffect::~EquirectangularEffect() {
    ReleaseDeviceResources();
    m_cube.Release();
}

bool EquirectangularEffect::CreateDeviceResources() {
    // Releasing first lets the call be repeated; a failed build leaves m_program null, which
    // Render answers by drawing nothing.
    ReleasePostProgram(m_program);
    m_program = BuildPostProgram(StoredFragmentText(kEquirectangularText));
    return m_program != nullptr;
}

void EquirectangularEffect::ReleaseDeviceResources() { ReleasePostProgram(m_program); }

void EquirectangularEffect::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL*,
                                   Texture_OGL*, const Viewport& viewport, PostProcessChain& chain) {
    TextureCube_OGL& cube = ReadCube();
    if (!cube.IsCreated() || m_program == nullptr) {
        return;
    }
    RenderItem item;
    InitFullscreenPassItem(item);
    DrawPostPass(context, chain.QuadSource(), item, destination, &cube, "sCubeMap", m_program.get(), &viewport);
}

}  // namespace mrv
