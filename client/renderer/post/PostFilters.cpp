/*
 * Builds and runs the filters that the post effects share: depth downsampling and the Gaussian,
 * Kawase and dual-filter blurs. Programs come from stored shader text through StoredFragmentText
 * and BuildPostProgram, and an empty string or handle signals failure along that path. The blurs
 * borrow temporary targets from a manager, draw through DrawPostPass and give the targets back
 * before returning. CreatePrograms has to succeed before a filter can draw, since the render
 * methods return early without their programs.
 */
#include "client/renderer/post/PostFilters.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "client/renderer/materials/TextureBlitter.h"
#include "client/renderer/post/PostEffect.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kDepthDownsampleText = 12;
constexpr int32_t kDualFilteringBlurText = 18;
constexpr int32_t kGaussianBlurText = 22;
constexpr int32_t kKawaseBlurText = 25;

// A null source and an empty one both count as missing, which lets the StoredFragmentText
// overloads return an empty string instead of a header with no shader behind it.
bool TextIsStored(int32_t text) {
    const char* source = ShaderSourceStore::GetSource(text);
    return source != nullptr && source[0] != '\0';
}

}  // namespace

// Returned by reference so that a caller can install a check. While the function is empty,
// BuildPostProgram skips it.
std::function<bool(const std::string& fragmentText)>& PostProgramCheckForTest() {
    static std::function<bool(const std::string&)> check;
    return check;
}

// The handle returned is either ready to draw with or empty. No cache, an empty text, a refusal by
// the check and a failed build all give the empty one, so callers need only test the handle.
ShaderProgramHandle BuildPostProgram(const std::string& fragmentText) {
    ShaderProgramCache_OGL* cache = ShaderProgramCache_OGL::Get();
    if (cache == nullptr || fragmentText.empty()) {
        return {};
    }
    if (const std::function<bool(const std::string&)>& check = PostProgramCheckForTest(); check && !check(fragmentText)) {
        return {};
    }
    const std::string vertexText = BuildFullscreenQuadVertexShader();
    ShaderProgramHandle program =
        cache->GetOrCreate(vertexText.c_str(), fragmentText.c_str(), StandardAttributes::PosUV, 2, 0);
    if (program) {
        // Blocks until the build has finished, because IsReady can tell a failure from a build
        // still under way only after that.
        program->WaitUntilReady();
        if (!program->IsReady()) {
            ReleasePostProgram(program);
        }
    }
    return program;
}

std::string StoredFragmentText(int32_t text) {
    if (!TextIsStored(text)) {
        return {};
    }
    std::string out;
    ShaderSourceStore::FormatSource(out, text);
    return out;
}

std::string StoredFragmentText(int32_t text, const char* defines) {
    if (!TextIsStored(text)) {
        return {};
    }
    // The defines go between the header and the stored text, so the preprocessor knows them by the
    // time it reaches the body. This is how one stored text yields several program variants.
    std::ostringstream stream = BuildGLSLHeader(GL_FRAGMENT_SHADER);
    stream << defines << ShaderSourceStore::GetSource(text);
    return stream.str();
}

void ReleasePostProgram(ShaderProgramHandle& program) {
    if (ShaderProgramCache_OGL* cache = ShaderProgramCache_OGL::Get()) {
        cache->ReleaseProgram(program);
    }
    // A program whose build failed was never cached: the cache leaves its handle alone.
    program.reset();
}

bool DepthDownsampler::CreatePrograms() {
    const RenderDevice_OGL* device = GetRenderDevice();
    // Lacking fragment depth or depth textures is not a failure: the programs stay empty, the call
    // still reports success and Run returns at its program check.
    if (device == nullptr || !device->m_hasFragmentDepth || !device->m_hasDepthTextures) {
        return true;
    }
    m_minimum = BuildPostProgram(StoredFragmentText(kDepthDownsampleText, "\n#define DEPTH_DOWNSAMPLE_OP min\n"));
    m_maximum = BuildPostProgram(StoredFragmentText(kDepthDownsampleText, "\n#define DEPTH_DOWNSAMPLE_OP max\n"));
    return m_minimum && m_maximum;
}

void DepthDownsampler::ReleasePrograms() {
    ReleasePostProgram(m_minimum);
    ReleasePostProgram(m_maximum);
    m_geometry.m_vertexArray.reset();
    // The layout pointer refers to a layout owned by one of the programs just released, so it must
    // not be kept.
    m_geometry.m_vertexLayout = nullptr;
}

// Fills a chain of depth levels, the first from `input` and each later one from the level before
// it, so the levels have to be drawn in ascending order. Any `op` other than kMaximum selects the
// minimum program.
void DepthDownsampler::Run(DeferredRenderContext_OGL& context, Array<RenderTargetHandle>& levels, Texture_OGL* input,
                           int32_t levelCount, int32_t op) {
    ShaderProgram_OGL* program = (op == kMaximum ? m_maximum : m_minimum).get();
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (program == nullptr || m_quad == nullptr || defaults == nullptr) {
        return;
    }
    const VertexLayout& layout = program->GetVertexLayout();
    // The vertex array was set up for one vertex layout. It is dropped when there is no layout yet
    // or the program's layout differs, and kept when switching between programs with equal
    // layouts.
    if (m_geometry.m_vertexLayout == nullptr || !(*m_geometry.m_vertexLayout == layout)) {
        m_geometry.m_vertexArray.reset();
    }
    m_geometry.SetVertexBuffer(&layout, &m_quad->GetPlainBuffer());
    m_geometry.UpdateBufferNames();
    static const UniformName kScale("uViewportLookupScale");
    static const UniformName kDepthTex("sDepthTex");
    // A negative level count becomes 0 and one beyond the array is cut to its size: asking for 5
    // of 3 levels draws 3.
    const size_t count = std::min(static_cast<size_t>(std::max(levelCount, 0)), levels.Count());
    for (size_t i = 0; i < count; ++i) {
        const Texture_OGL* source = i == 0 ? input : (levels[i - 1] ? levels[i - 1]->GetDepthTexture() : nullptr);
        RenderTarget_OGL* target = levels[i].get();
        const Texture_OGL* targetDepth = target ? target->GetDepthTexture() : nullptr;
        // Stops the whole chain, not just this level, since the next level would read the depth
        // this one failed to produce. Levels already drawn keep their result.
        if (source == nullptr || targetDepth == nullptr) {
            return;
        }
        RenderItem item;
        RenderTargetSetup* setup = item.GetTargetSetup();
        Viewport viewport;
        viewport.width = targetDepth->GetDesc().width;
        viewport.height = targetDepth->GetDesc().height;
        setup->m_viewports.PushBack(viewport);
        setup->m_clearFlags = 2 | 4;
        setup->m_clearDepth = 1.0f;
        setup->m_clearStencil = 0;
        SetRenderTarget(*setup, target);
        RenderStateSet* states = item.GetStateSet();
        states->m_program = program;
        // OpenGL writes no depth while the depth test is disabled, so this pass takes the
        // always-pass state and not the disabled one of InitFullscreenPassItem. Colour writes are
        // off because depth is the only output.
        states->m_depthStencil = &defaults->m_depthAlwaysDepthStencil;
        states->m_blend = &defaults->m_noColourWriteBlend;
        states->m_rasterizer = &defaults->m_noCullNoMultisampleRasterizer;
        const float width = static_cast<float>(source->GetDesc().width);
        const float height = static_cast<float>(source->GetDesc().height);
        // The scale describes the level being read, not the one written: a 1024 by 512 source
        // gives (1/1024, 1/512, 1024, 512).
        SetUniform4f(program, program->GetUniformLocation(kScale), 1.0f / width, 1.0f / height, width, height);
        AddTexture(*states, 0, source, program->GetUniformLocation(kDepthTex), &defaults->m_bilinearClampSampler);
        item.SetGeometry(&m_geometry);
        m_quad->DrawQuad(context, item);
        item.SetGeometry(nullptr);
    }
}

void BrightPassFilter::Release() {
    m_drawState.Reset();
    ReleasePostProgram(m_program);
    m_operator = -1;
}

bool GaussianBlur::CreatePrograms() {
    m_program = BuildPostProgram(StoredFragmentText(kGaussianBlurText));
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device != nullptr && device->m_hasTextureArrays) {
        // The array variant is optional. Its failure does not change the return value, and Render
        // uses the plain program when the handle is empty.
        m_arrayProgram = BuildPostProgram(StoredFragmentText(kGaussianBlurText, "#define USE_TEXTURE_ARRAY;\n"));
    }
    return m_program != nullptr;
}

void GaussianBlur::ReleasePrograms() {
    ReleasePostProgram(m_program);
    ReleasePostProgram(m_arrayProgram);
}

bool KawaseBlur::CreatePrograms() {
    m_program = BuildPostProgram(StoredFragmentText(kKawaseBlurText));
    return m_program != nullptr;
}

void KawaseBlur::ReleasePrograms() {
    m_drawState.Reset();
    ReleasePostProgram(m_program);
}

bool DualFilterBlur::CreatePrograms() {
    // Both programs come from the same stored text, told apart by the define alone. Render needs
    // the pair, so one of them missing makes this return false.
    m_downsample = BuildPostProgram(StoredFragmentText(kDualFilteringBlurText, "#define DOWNSAMPLE_PASS;\n"));
    m_upsample = BuildPostProgram(StoredFragmentText(kDualFilteringBlurText));
    return m_downsample && m_upsample;
}

void DualFilterBlur::ReleasePrograms() {
    ReleasePostProgram(m_downsample);
    ReleasePostProgram(m_upsample);
}

void InitFullscreenPassItem(RenderItem& item) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    // The item is left as it was when there are no default states; DrawPostPass makes the same
    // test and then refuses to draw.
    if (defaults == nullptr) {
        return;
    }
    RenderStateSet* states = item.GetStateSet();
    states->m_depthStencil = &defaults->m_depthDisabledDepthStencil;
    states->m_blend = &defaults->m_opaqueBlend;
    states->m_rasterizer = &defaults->m_noCullNoMultisampleRasterizer;
}

// Draws one full-screen pass with `source` in texture slot 0. It returns false without drawing if
// the quad, default states, program, source or sampler name is missing. Uniforms other than the
// sampler are the caller's to set beforehand.
bool DrawPostPass(DeferredRenderContext_OGL& context, TextureBlitter* quad, const RenderItem& itemTemplate,
                  RenderTarget_OGL* target, const Texture_OGL* source, const char* samplerName,
                  ShaderProgram_OGL* program, const Viewport* viewport, const SamplerState* sampler) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (quad == nullptr || defaults == nullptr || program == nullptr || source == nullptr || samplerName == nullptr) {
        return false;
    }
    RenderItem item;
    // The template's states are copied into a fresh item, so a caller can reuse one template for a
    // series of passes without collecting the textures and targets of earlier ones.
    if (itemTemplate.m_stateSet != nullptr) {
        CopyRenderStateSet(*item.GetStateSet(), *itemTemplate.m_stateSet);
    }
    SetTargetAndViewport(context, item, target, viewport);
    RenderStateSet* states = item.GetStateSet();
    states->m_program = program;
    AddTexture(*states, 0, source, program->GetUniformLocation(UniformName(samplerName)),
               sampler != nullptr ? sampler : &defaults->m_bilinearClampSampler);
    // A geometry of the pass's own: programs come and go, and a layout kept across passes
    // would outlive the program it belongs to.
    RenderGeometry geometry;
    geometry.SetVertexBuffer(&program->GetVertexLayout(), &quad->GetPlainBuffer());
    geometry.UpdateBufferNames();
    item.SetGeometry(&geometry);
    quad->DrawQuad(context, item);
    // The geometry is declared after the item and is therefore destroyed first, so it is detached
    // before the item could be left pointing at it.
    item.SetGeometry(nullptr);
    return true;
}

std::pair<int32_t, int32_t> ColourSize(const RenderTarget_OGL* target) {
    // A null target and a target without a colour texture both report a size of 0 by 0.
    const Texture_OGL* colour = target ? target->GetColourTexture(0) : nullptr;
    return colour ? std::pair{colour->GetDesc().width, colour->GetDesc().height} : std::pair{0, 0};
}

// Fills one (x offset, y offset, weight, 1) entry per tap. The caller picks the direction by
// passing 0 for the other dimension, whose offsets then become 0: with w = 100 and h = 0, tap 0
// lies at (0.06, 0).
void GaussianBlur::ComputeKernel(Kernel& kernel, int32_t w, int32_t h, float sigma) {
    const float dx = w > 0 ? 1.0f / static_cast<float>(w) : 0.0f;
    const float dy = h > 0 ? 1.0f / static_cast<float>(h) : 0.0f;
    constexpr float kInvSqrt2Pi = 0.3989423f;
    std::array<float, 7> g{};
    g[0] = sigma != 0.0f ? kInvSqrt2Pi / sigma : 1.0f;
    for (int32_t j = 1; j <= 6; ++j) {
        // A sigma of 0 would divide by zero, so each of the seven values is 1 instead. The total
        // is then 1 + 2 * 6 = 13 and the taps share an equal weight of 1/13.
        g[j] = sigma != 0.0f ? std::exp(-static_cast<float>(j * j) * 0.5f / (sigma * sigma)) * kInvSqrt2Pi / sigma
                             : 1.0f;
    }
    float total = g[0];
    for (int32_t j = 1; j <= 6; ++j) {
        // Offsets j and -j use the same value, hence the factor of two. Dividing by this total
        // makes the 13 weights for offsets -6 to 6 sum to 1, which preserves the image's
        // brightness.
        total += 2.0f * g[j];
    }
    for (int32_t k = 0; k < kTaps; ++k) {
        // Offsets run downwards from 6, through 0 at tap 6, to -6 at tap 12. With seven entries in
        // `g`, kTaps must not exceed 13.
        const int32_t offset = 6 - k;
        kernel[k * 4 + 0] = static_cast<float>(offset) * dx;
        kernel[k * 4 + 1] = static_cast<float>(offset) * dy;
        kernel[k * 4 + 2] = g[std::abs(offset)] / total;
        kernel[k * 4 + 3] = 1.0f;
    }
}

// Blurs horizontally into a temporary and then vertically into `destination`, once per iteration.
// From the second iteration on the input is the destination's own colour texture, so the blur
// accumulates there.
void GaussianBlur::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                          int32_t iterations, int32_t slice, float sigma) {
    if (m_manager == nullptr || destination == nullptr || source == nullptr ||
        destination->GetColourTexture(0) == nullptr) {
        return;
    }
    // Layer sampling needs a non-negative slice, an array texture and the array program together;
    // otherwise the plain 2-D program reads the source.
    const bool array = slice >= 0 && source->GetTarget() == GL_TEXTURE_2D_ARRAY && m_arrayProgram;
    ShaderProgram_OGL* first = array ? m_arrayProgram.get() : m_program.get();
    ShaderProgram_OGL* second = m_program.get();
    if (first == nullptr || second == nullptr) {
        return;
    }
    // The temporary target is always 2-D: an array source's layer is read by the first pass.
    TextureDesc desc;
    desc.width = source->GetDesc().width;
    desc.height = source->GetDesc().height;
    desc.format = source->GetDesc().format;
    RenderTargetHandle temporary = m_manager->Acquire(kTargetName, GL_TEXTURE_2D, &desc, 1, nullptr, 0);
    if (!temporary) {
        return;
    }
    static const UniformName kWeights("uSampleOffsetsWeights");
    static const UniformName kSlice("uSourceTexSlice");
    RenderItem item;
    InitFullscreenPassItem(item);
    Kernel kernel{};
    // Zero or negative iterations still give one blur, so the destination does get drawn.
    const int32_t count = std::max(iterations, 1);
    for (int32_t i = 0; i < count; ++i) {
        Texture_OGL* input = i == 0 ? source : destination->GetColourTexture(0);
        ShaderProgram_OGL* horizontal = i == 0 ? first : second;
        ComputeKernel(kernel, input->GetDesc().width, 0, sigma);
        SetUniform4fv(horizontal, horizontal->GetUniformLocation(kWeights), kTaps, kernel.data(), 0);
        // Only the array program is given a slice, and only in the first iteration, because the
        // later inputs are not the source.
        if (horizontal == m_arrayProgram.get()) {
            SetUniform1f(horizontal, horizontal->GetUniformLocation(kSlice), static_cast<float>(slice));
        }
        temporary->InvalidateContents();
        DrawPostPass(context, m_quad, item, temporary.get(), input, "sSourceTex", horizontal, nullptr);

        Texture_OGL* middle = temporary->GetColourTexture(0);
        ComputeKernel(kernel, 0, middle->GetDesc().height, sigma);
        SetUniform4fv(second, second->GetUniformLocation(kWeights), kTaps, kernel.data(), 0);
        // The horizontal pass may just have read the destination, so its contents can be discarded
        // only now and not at the top of the loop.
        destination->InvalidateContents();
        DrawPostPass(context, m_quad, item, destination, middle, "sSourceTex", second, nullptr);
    }
    temporary->InvalidateContents();
    m_manager->Release(temporary);
}

// Each entry is the iteration value of one pass, so the row's length is the number of passes.
// Quality 3 runs five passes with 0, 1, 2, 2, 3; a quality outside 1 to 5 runs two passes with 0.
const std::vector<int32_t>& KawaseBlur::KernelRow(int32_t quality) {
    static const std::vector<int32_t> kRows[] = {
        {0, 0}, {0, 1, 1}, {0, 1, 1, 2}, {0, 1, 2, 2, 3}, {0, 1, 2, 3, 4, 4, 5}, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10},
    };
    return quality >= 1 && quality <= 5 ? kRows[quality] : kRows[0];
}

void KawaseBlur::Render(DeferredRenderContext_OGL& context, const RenderItem& itemTemplate,
                        RenderTarget_OGL* destination, Texture_OGL* source, int32_t quality,
                        ShaderProgram_OGL* program) {
    const Texture_OGL* destinationColour = destination ? destination->GetColourTexture(0) : nullptr;
    if (m_manager == nullptr || destinationColour == nullptr || source == nullptr || program == nullptr) {
        return;
    }
    const std::vector<int32_t>& row = KernelRow(quality);
    TextureDesc desc;
    // The passes alternate between the temporary and the destination, so the two share a size and
    // one viewport serves both.
    desc.width = destinationColour->GetDesc().width;
    desc.height = destinationColour->GetDesc().height;
    desc.format = destinationColour->GetDesc().format;
    RenderTargetHandle temporary = m_manager->Acquire(kTargetName, source->GetTarget(), &desc, 1, nullptr, 0);
    if (!temporary) {
        return;
    }
    Viewport viewport;
    viewport.width = desc.width;
    viewport.height = desc.height;
    static const UniformName kPixelSize("uSamplePixelSizeAndIteration");
    static const UniformName kSlice("uSourceTexSlice");
    // The texel size is taken from the source and stays the same for the later passes, which read
    // the two targets instead; only the iteration value changes.
    const float texelX = 1.0f / static_cast<float>(source->GetDesc().width);
    const float texelY = 1.0f / static_cast<float>(source->GetDesc().height);
    const int32_t passes = static_cast<int32_t>(row.size());
    for (int32_t k = 0; k < passes; ++k) {
        // The four passes of quality 2 write temporary, destination, temporary, destination, while
        // the five of quality 3 start with the destination.
        const auto [input, output] = SelectPingPongPass(source, destination, temporary.get(), k, passes);
        SetUniform3f(program, program->GetUniformLocation(kPixelSize), texelX, texelY, static_cast<float>(row[k]));
        SetUniform1f(program, program->GetUniformLocation(kSlice), 0.0f);
        DrawPostPass(context, m_quad, itemTemplate, output, input, "sSourceTex", program, &viewport);
    }
    temporary->InvalidateContents();
    m_manager->Release(temporary);
}

// Shrinks the image through a series of halved targets and then enlarges it back through the same
// ones into `destination`. With 2 iterations a 1920 by 1080 source passes through 960 by 540, 480
// by 270 and 240 by 135, then back up. A false return means nothing was drawn.
bool DualFilterBlur::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                            int32_t iterations) {
    if (m_manager == nullptr || destination == nullptr || source == nullptr || !m_downsample || !m_upsample) {
        return false;
    }
    // There is one target more than there are iterations, so a count of 0 or less still does one
    // downsample and one upsample.
    const int32_t n = std::max(iterations, 0);
    std::vector<RenderTargetHandle> targets(static_cast<size_t>(n) + 1);
    for (int32_t k = 0; k <= n; ++k) {
        TextureDesc desc;
        // Small sources reach 0 when shifted, so the size is held at 1: a width of 5 gives 2, 1,
        // 1.
        desc.width = std::max(source->GetDesc().width >> (k + 1), 1);
        desc.height = std::max(source->GetDesc().height >> (k + 1), 1);
        desc.format = source->GetDesc().format;
        targets[static_cast<size_t>(k)] = m_manager->Acquire(kTargetName, source->GetTarget(), &desc, 1, nullptr, 0);
        if (!targets[static_cast<size_t>(k)]) {
            // Targets acquired before the failure are handed back, so a partial chain is not kept
            // from the manager.
            for (RenderTargetHandle& target : targets) {
                m_manager->Release(target);
            }
            return false;
        }
    }
    static const UniformName kSizes("uSamplePixelAndHalfPixelSizes");
    RenderItem item;
    InitFullscreenPassItem(item);
    auto pass = [&](ShaderProgram_OGL* program, Texture_OGL* input, RenderTarget_OGL* output) {
        const float w = static_cast<float>(input->GetDesc().width);
        const float h = static_cast<float>(input->GetDesc().height);
        // The sizes are those of the texture being read, so they have to be set again for each
        // pass as the resolution changes.
        SetUniform4f(program, program->GetUniformLocation(kSizes), 1.0f / w, 1.0f / h, 0.5f / w, 0.5f / h);
        output->InvalidateContents();
        DrawPostPass(context, m_quad, item, output, input, "sSourceTex", program, nullptr);
    };
    Texture_OGL* input = source;
    for (RenderTargetHandle& target : targets) {
        pass(m_downsample.get(), input, target.get());
        input = target->GetColourTexture(0);
    }
    for (int32_t k = n; k >= 0; --k) {
        // Target k - 1 is drawn over here. Its downsampled image is no longer needed, because the
        // downsample into target k has already read it. The last step, k = 0, writes the
        // destination.
        RenderTarget_OGL* output = k > 0 ? targets[static_cast<size_t>(k) - 1].get() : destination;
        pass(m_upsample.get(), targets[static_cast<size_t>(k)]->GetColourTexture(0), output);
    }
    // The targets are released only after the final upsample, which still reads the first of them.
    for (RenderTargetHandle& target : targets) {
        target->InvalidateContents();
        m_manager->Release(target);
    }
    return true;
}

}  // namespace mrv
