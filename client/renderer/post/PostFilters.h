// The filters the chain owns and its effects draw with: the depth downsampler, the bright-pass
// slot and the Gaussian, Kawase and dual-filtering blurs. Each holds its programs from the
// program cache; the chain builds and releases them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/container/Array.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/resources/ShaderProgramCache_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class RenderTarget_OGL;
class ShaderProgram_OGL;
struct SamplerState;
class TextureBlitter;
class Texture_OGL;

// Program builds of the chain's filters: the quad vertex shader with `fragmentText`, attributes
// aPos = 0 and aTexCoord = 1. Empty when the program did not build.
ShaderProgramHandle BuildPostProgram(const std::string& fragmentText);
// Tests: asked with each fragment text before its program is built; false fails the build.
std::function<bool(const std::string& fragmentText)>& PostProgramCheckForTest();
// The stored text's prologue and text (ShaderSourceStore::FormatSource).
std::string StoredFragmentText(int32_t text);
// The fragment prologue, then `defines`, then the stored text.
std::string StoredFragmentText(int32_t text, const char* defines);
// Hands the program back to the cache and empties the handle.
void ReleasePostProgram(ShaderProgramHandle& program);

// A render item with the default states of full-screen passes (no depth, opaque, no culling).
void InitFullscreenPassItem(RenderItem& item);
// One full-screen pass of `program` into `target` (null: the default framebuffer) over
// `viewport` (null: the whole target), `source` at unit 0 as `samplerName` through `sampler`
// (null: the clamped bilinear one); the template's other bindings and states stay. False when
// nothing drew.
bool DrawPostPass(DeferredRenderContext_OGL& context, TextureBlitter* quad, const RenderItem& itemTemplate,
                  RenderTarget_OGL* target, const Texture_OGL* source, const char* samplerName,
                  ShaderProgram_OGL* program, const Viewport* viewport, const SamplerState* sampler = nullptr);
// The width and height of a target's first colour texture (0, 0 without one).
std::pair<int32_t, int32_t> ColourSize(const RenderTarget_OGL* target);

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
    static constexpr const char* kTargetName = "GaussianBlurRT";
    static constexpr int32_t kTaps = 13;
    // Per tap (x offset, y offset, weight, 1), offsets +6 .. -6 texels along the axis.
    using Kernel = std::array<float, kTaps * 4>;

    GaussianBlur(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    // True when the 2-D program built; the texture-array program only where arrays exist.
    bool CreatePrograms();
    void ReleasePrograms();
    // One axis: offsets in 1/w (w > 0, else 0) and 1/h (h > 0, else 0); sigma 0 is a box.
    static void ComputeKernel(Kernel& kernel, int32_t w, int32_t h, float sigma);
    // Blurs `source` into `destination`'s colour texture: `iterations` (at least one) horizontal
    // then vertical passes through "GaussianBlurRT", each later iteration reading the result.
    // A slice >= 0 of a 2-D array source reads that layer with the array program.
    void Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                int32_t iterations, int32_t slice, float sigma);

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_program;
    ShaderProgramHandle m_arrayProgram;
};

class KawaseBlur {
public:
    static constexpr const char* kTargetName = "KawaseBlurRT";

    KawaseBlur(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    bool CreatePrograms();
    void ReleasePrograms();
    // The iteration value of each pass for a quality (1..5; any other: two passes of 0).
    static const std::vector<int32_t>& KernelRow(int32_t quality);
    // Blurs `source` into `destination`'s colour texture in the row's passes, ping-ponging with
    // "KawaseBlurRT" so that the last pass writes the destination. `program` declares
    // sSourceTex; the template carries the caller's other bindings. Every pass uses the
    // source's texel size. Without the temporary target nothing is drawn.
    void Render(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate, RenderTarget_OGL* destination,
                Texture_OGL* source, int32_t quality, ShaderProgram_OGL* program);

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_program;
    FilterDrawState m_drawState;
};

class DualFilterBlur {
public:
    static constexpr const char* kTargetName = "DualFilteringBlurFilterRT";

    DualFilterBlur(RenderTargetManager* manager, TextureBlitter* quad) : m_manager(manager), m_quad(quad) {}
    // True when both the downsample and the upsample program built.
    bool CreatePrograms();
    void ReleasePrograms();
    // Downsamples `source` through n + 1 targets of 1/2 .. 1/2^(n+1) its size, then upsamples
    // back into `destination`. False (nothing drawn) when a target or program is missing.
    bool Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                int32_t iterations);

    RenderTargetManager* m_manager;
    TextureBlitter* m_quad;
    ShaderProgramHandle m_downsample;
    ShaderProgramHandle m_upsample;
};

}  // namespace mrv
