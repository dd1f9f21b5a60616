// The filters the chain owns and its effects draw with: the depth downsampler, the bright-pass
// slot and the Gaussian, Kawase and dual-filtering blurs. Each holds its programs from the
// program cache; the chain builds and releases them.
#pragma once

#include <cstdint>
#include <string>

#include "core/container/Array.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class TextureBlitter;
class Texture_OGL;

// Program builds of the chain's filters: the quad vertex shader with `fragmentText`, attributes
// aPos = 0 and aTexCoord = 1. Empty when the program did not build.
ShaderProgramHandle BuildPostProgram(const std::string& fragmentText);
// The stored text's prologue and text (ShaderSourceStore::FormatSource).
std::string StoredFragmentText(int32_t text);
// The fragment prologue, then `defines`, then the stored text.
std::string StoredFragmentText(int32_t text, const char* defines);
// Hands the program back to the cache and empties the handle.
void ReleasePostProgram(ShaderProgramHandle& program);

// Texture and uniform bindings a filter keeps between draws; "none" when reset.
struct FilterDrawState {
    const Texture_OGL* texture = nullptr;
    int32_t samplerLocation = -1;
    void Reset() { *this = FilterDrawState(); }
};

class DepthDownsampler {
public:
    static constexpr int32_t kMinimum = 0;
    static constexpr int32_t kMaximum = 1;

    explicit DepthDownsampler(TextureBlitter* quad) : m_quad(quad) {}
    // True when both programs built, or when the device cannot downsample depth.
    bool CreatePrograms();
    void ReleasePrograms();
    // Fills min(levelCount, levels) levels: level 0 from `input`, each next from the one before,
    // with the minimum (kMinimum) or maximum (kMaximum) of each 2 x 2 footprint.
    void Run(DeferredRenderContext_OGL& context, Array<RenderTargetHandle>& levels, Texture_OGL* input,
             int32_t levelCount, int32_t op);

    TextureBlitter* m_quad;
    ShaderProgramHandle m_minimum;
    ShaderProgramHandle m_maximum;

private:
    RenderGeometry m_geometry;  // the quad's buffer in the depth programs' layout
};

class BrightPassFilter {
public:
    BrightPassFilter(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    // Program and draw state dropped, operator back to -1.
    void Release();

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_program;
    FilterDrawState m_drawState;
    int32_t m_operator = -1;  // the tone-mapping operator m_program was built for
};

class GaussianBlur {
public:
    GaussianBlur(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    // True when the 2-D program built; the texture-array program only where arrays exist.
    bool CreatePrograms();
    void ReleasePrograms();

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_program;
    ShaderProgramHandle m_arrayProgram;
};

class KawaseBlur {
public:
    KawaseBlur(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    bool CreatePrograms();
    void ReleasePrograms();

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_program;
    FilterDrawState m_drawState;
};

class DualFilterBlur {
public:
    DualFilterBlur(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    // True when both the downsample and the upsample program built.
    bool CreatePrograms();
    void ReleasePrograms();

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_downsample;
    ShaderProgramHandle m_upsample;
};

}  // namespace mrv
