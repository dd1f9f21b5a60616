#include "client/renderer/post/PostFilters.h"

#include <GL/glew.h>

#include <algorithm>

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

bool TextIsStored(int32_t text) {
    const char* source = ShaderSourceStore::GetSource(text);
    return source != nullptr && source[0] != '\0';
}

}  // namespace

ShaderProgramHandle BuildPostProgram(const std::string& fragmentText) {
    ShaderProgramCache_OGL* cache = ShaderProgramCache_OGL::Get();
    if (cache == nullptr || fragmentText.empty()) {
        return {};
    }
    const std::string vertexText = BuildFullscreenQuadVertexShader();
    ShaderProgramHandle program =
        cache->GetOrCreate(vertexText.c_str(), fragmentText.c_str(), StandardAttributes::PosUV, 2, 0);
    if (program) {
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
    m_geometry.m_vertexLayout = nullptr;
}

void DepthDownsampler::Run(DeferredRenderContext_OGL& context, Array<RenderTargetHandle>& levels, Texture_OGL* input,
                           int32_t levelCount, int32_t op) {
    ShaderProgram_OGL* program = (op == kMaximum ? m_maximum : m_minimum).get();
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    if (program == nullptr || m_quad == nullptr || defaults == nullptr) {
        return;
    }
    const VertexLayout& layout = program->GetVertexLayout();
    if (m_geometry.m_vertexLayout == nullptr || !(*m_geometry.m_vertexLayout == layout)) {
        m_geometry.m_vertexArray.reset();
    }
    m_geometry.SetVertexBuffer(&layout, &m_quad->GetPlainBuffer());
    m_geometry.UpdateBufferNames();
    static const UniformName kScale("uViewportLookupScale");
    static const UniformName kDepthTex("sDepthTex");
    const size_t count = std::min(static_cast<size_t>(std::max(levelCount, 0)), levels.Count());
    for (size_t i = 0; i < count; ++i) {
        const Texture_OGL* source = i == 0 ? input : (levels[i - 1] ? levels[i - 1]->GetDepthTexture() : nullptr);
        RenderTarget_OGL* target = levels[i].get();
        const Texture_OGL* targetDepth = target ? target->GetDepthTexture() : nullptr;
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
        states->m_depthStencil = &defaults->m_depthAlwaysDepthStencil;
        states->m_blend = &defaults->m_noColourWriteBlend;
        states->m_rasterizer = &defaults->m_noCullNoMultisampleRasterizer;
        const float width = static_cast<float>(source->GetDesc().width);
        const float height = static_cast<float>(source->GetDesc().height);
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
    m_downsample = BuildPostProgram(StoredFragmentText(kDualFilteringBlurText, "#define DOWNSAMPLE_PASS;\n"));
    m_upsample = BuildPostProgram(StoredFragmentText(kDualFilteringBlurText));
    return m_downsample && m_upsample;
}

void DualFilterBlur::ReleasePrograms() {
    ReleasePostProgram(m_downsample);
    ReleasePostProgram(m_upsample);
}

}  // namespace mrv
