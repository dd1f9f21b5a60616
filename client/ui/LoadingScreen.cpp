// The loading screen's modes and its frame: clear, splash image, black fade-in, end and present.
#include "client/ui/LoadingScreen.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/log/Logger.h"
#include "core/math/Matrix.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

void SetMatrix(ShaderProgram_OGL* program, const char* name, const Matrix4x4& m)
{
    SetUniformMatrix4fv(program, program->GetUniformLocation(UniformName(name)), 1, m.m, UNIFORM_FLAG_CACHED);
}

}  // namespace

void LoadingScreen::SetContextParameter(int32_t value)
{
    if (DeferredRenderContext_OGL* context = MainContext()) context->SetContextParameter(value);
}

LoadingScreen::LoadingScreen(void* owner) : m_owner(owner)
{
    SetContextParameter(0);
    SetMode(1, 1);
    // Without a device yet the first draw makes it.
    if (MainContext() != nullptr) m_fadeVertexBuffer.Create(sizeof m_fadeVertices, 1, nullptr);
}

void LoadingScreen::CreateImageResources()
{
    int32_t width = 0, height = 0;
    DeferredRenderContext_OGL* context = MainContext();
    if (context == nullptr) return;  // made at the first draw
    if (m_target != nullptr) {
        width = m_target->m_width;
        height = m_target->m_height;
    } else {
        context->GetSurfaceSize(width, height);
    }
    m_image->CreateResources(m_language ? m_language() : 0, width, height);
}

LoadingScreen::~LoadingScreen()
{
    if (m_visible) Close();
    ReleaseVertexBufferAfterRecorded(m_fadeVertexBuffer);
    m_image.reset();
}

void LoadingScreen::SetMode(int32_t mode, int32_t argument)
{
    const int32_t kind = m_image != nullptr ? m_image->Kind() : 0;
    const int32_t current = m_image != nullptr ? m_image->GetArgument() : 0;
    if (mode == kind && argument == current) return;
    if (m_image != nullptr) m_image->ReleaseResources();
    if (mode == 4 || mode == 5) {
        m_image = std::make_unique<SplashImage>(this, argument, mode == 5);
        Logger::Instance().Printf("Loading screen: splash image %d (%d)", mode, argument);
    }
    if (m_image != nullptr) {
        CreateImageResources();
        m_visible = true;
    }
}

void LoadingScreen::SetPhase(int32_t n)
{
    if (n >= 1 && n <= 4) SetMode(n, n);
}

void LoadingScreen::Draw()
{
    if (m_clock) {
        FrameClock::UpdateAt(m_clock());
    } else {
        FrameClock::Update();
    }
    const uint64_t now = uint64_t(FrameClock::NowMs());
    if (m_image != nullptr) {
        m_image->Update(m_status);
        m_image->SetProgress(m_progress);
        // Each fill the bar comes to rest at, once: what a capture of the window can wait for.
        const float fill = m_image->DisplayedValue(now);
        if (m_image->IsAnimationDone() && fill != m_settledFill) {
            m_settledFill = fill;
            Logger::Instance().Printf("Loading screen bar settled at %.6f (%d%%)", double(fill), int32_t(m_progress));
        }
    }
    DeferredRenderContext_OGL* context = MainContext();
    if (context == nullptr || !context->BeginFrame()) return;
    // What a screen made before the device could not make yet.
    if (m_blitter.GetPlainBuffer().m_name == 0) m_blitter.CreateDeviceResources();
    if (m_fadeVertexBuffer.m_name == 0) m_fadeVertexBuffer.Create(sizeof m_fadeVertices, 1, nullptr);
    if (m_image != nullptr && !m_image->HasResources()) CreateImageResources();
    int32_t W = 0, H = 0;
    if (m_target != nullptr) {
        W = m_target->m_width;
        H = m_target->m_height;
    } else {
        context->GetSurfaceSize(W, H);
    }
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    RenderItem base;
    base.GetStateSet()->m_blend = &states.m_opaqueBlend;
    base.GetStateSet()->m_depthStencil = &states.m_depthDisabledDepthStencil;
    RenderTargetSetup& setup = *base.GetTargetSetup();
    setup.m_viewports.Clear();
    setup.m_viewports.PushBack(Viewport{0, 0, W, H, 0.0f, 1.0f});
    SetRenderTarget(setup, m_target);
    setup.m_clearColours.PushBack(ClearColour{0, 0, 0, 0});
    setup.m_clearFlags = 1;
    context->Submit(base);
    // The copies below draw over the cleared frame.
    setup.m_clearFlags = 0;
    setup.m_clearColours.Clear();
    if (!m_started) {
        m_started = true;
        m_startTime = now;
        Logger::Instance().Printf("Loading screen first frame (black)");
    } else {
        if (m_image != nullptr) m_image->Draw(*context, base, m_blitter, W, H);
        const float fade = 1.0f - std::min(float(now - m_startTime) * 0.002f, 1.0f);
        ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_COLOUR);
        if (fade > 0.0f && program != nullptr && m_fadeVertexBuffer.m_name != 0) {
            const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
            for (int i = 0; i < 6; ++i) {
                m_fadeVertices[i] = ColourVertex{corners[i][0], corners[i][1], 0.0f, 0.0f, 0.0f, 0.0f, fade};
            }
            m_fadeVertexBuffer.Upload(0, sizeof m_fadeVertices, m_fadeVertices, BufferUploadMode::SubData);
            RenderItem item(base);
            item.GetStateSet()->m_program = program;
            item.GetGeometry()->SetVertexBuffer(&program->GetVertexLayout(), &m_fadeVertexBuffer);
            item.GetStateSet()->m_blend = fade == 1.0f ? &states.m_opaqueBlend : &states.m_alphaBlend;
            SetMatrix(program, "uWorldMat", Matrix4x4::Identity());
            SetMatrix(program, "uViewProjMat", Matrix4x4::Identity());
            context->Submit(item);
            context->DrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    context->EndFrame();
    context->Present();
}

void LoadingScreen::Close()
{
    if (m_image != nullptr) {
        m_image->ReleaseResources();
        m_image.reset();
    }
    ReleaseVertexBufferAfterRecorded(m_fadeVertexBuffer);
    SetContextParameter(1);
    m_visible = false;
}

void LoadingScreen::DrawFullScreenTexture(const Texture2D_OGL& texture, DeferredRenderContext_OGL& context,
                                          const RenderItem& item, TextureBlitter& blitter, int32_t width,
                                          int32_t height)
{
    ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_UV);
    if (!texture.IsCreated() || program == nullptr || width <= 0) return;
    Matrix4x4 viewProj = Matrix4x4::Identity();
    viewProj.m[0] = float(height) / float(width) * 1.7777778f;
    SetMatrix(program, "uWorldMat", Matrix4x4::Identity());
    SetMatrix(program, "uViewProjMat", viewProj);
    const RenderTargetSetup* setup = item.m_targetSetup;
    auto* target = const_cast<RenderTarget_OGL*>(setup != nullptr ? setup->m_renderTarget : nullptr);
    const Viewport whole{0, 0, width, height, 0.0f, 1.0f};
    blitter.BlitRegion(context, item, target, &texture, "sTexture", program, &GetDefaultRenderStates()->m_defaultSampler,
                       &whole);
}

void LoadingScreen::DrawTextureRect(const Texture2D_OGL& texture, const Viewport& rect, bool alphaBlend,
                                    DeferredRenderContext_OGL& context, const RenderItem& item,
                                    TextureBlitter& blitter)
{
    ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_UV);
    if (!texture.IsCreated() || program == nullptr) return;
    RenderItem copy(item);
    if (alphaBlend) copy.GetStateSet()->m_blend = &GetDefaultRenderStates()->m_alphaBlend;
    SetMatrix(program, "uWorldMat", Matrix4x4::Identity());
    SetMatrix(program, "uViewProjMat", Matrix4x4::Identity());
    const RenderTargetSetup* setup = item.m_targetSetup;
    auto* target = const_cast<RenderTarget_OGL*>(setup != nullptr ? setup->m_renderTarget : nullptr);
    blitter.BlitRegion(context, copy, target, &texture, "sTexture", program, &GetDefaultRenderStates()->m_defaultSampler,
                       &rect);
}

}  // namespace mrv
