// The loading screen's state and its frame: clear, the progress bar, end and present.
#include "client/ui/LoadingScreen.h"

#include <chrono>

#include "client/renderer/SceneRenderer.h"
#include "client/ui/text/Batch2D.h"
#include "client/ui/text/Batch2DTargetScope.h"
#include "client/ui/text/Font.h"
#include "client/ui/text/FontFace.h"
#include "client/ui/text/TextRenderer.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

namespace {

constexpr uint32_t kTrackColour = 0x474E4BFFu;  // (0.278, 0.305, 0.294) in bytes
constexpr uint32_t kFillColour = 0xFFBF1AFFu;   // (1.0, 0.75, 0.1) in bytes
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr int32_t kTextAboveBar = 8;
const char* const kLoadingTexts[] = {"Loading - please wait.", "Ladevorgang - bitte warte.",
                                     "Chargement en cours. Veuillez patienter.", "Carregando. Aguarde."};

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t Nearest(float v) { return static_cast<int32_t>(v + (v < 0 ? -0.5f : 0.5f)); }

}  // namespace

void SplashProgress::SetProgress(float p, int64_t nowMs) {
    if (p <= m_highest) {
        return;
    }
    m_highest = p;
    if (p <= 0.0f) {
        return;
    }
    const float v = DisplayedValue(nowMs);
    m_target = v;
    const int64_t duration = 250 - static_cast<int64_t>(p * 2.5f);
    m_animationEnd = 0;
    if (duration > 0) {
        m_startValue = v;
        m_animationStart = nowMs;
        m_target = p * 0.01f;
        m_animationEnd = nowMs + duration;
    } else {
        m_target = p * 0.01f;
    }
}

float SplashProgress::DisplayedValue(int64_t nowMs) const {
    if (m_animationEnd > nowMs) {
        if (nowMs < m_animationStart) {
            return m_startValue;
        }
        const double f = double(nowMs - m_animationStart) / double(m_animationEnd - m_animationStart);
        return float(m_startValue + (m_target - m_startValue) * f * f * (3.0 - 2.0 * f));
    }
    return m_target;
}

void LoadingScreen::SetMode(int32_t mode, int32_t argument) {
    if (mode != m_mode || argument != m_modeArgument) {
        Logger::Instance().Printf("Loading screen mode %d (%d)", mode, argument);
    }
    m_mode = mode;
    m_modeArgument = argument;
}

void LoadingScreen::Draw() {
    if (!m_visible) {
        return;
    }
    ++m_draws;
    const int64_t now = SteadyMs();
    m_bar.SetProgress(m_progress, now);
    if (m_bar.IsAnimationDone(now) && m_bar.DisplayedValue(now) != m_settledFill) {
        m_settledFill = m_bar.DisplayedValue(now);
        Logger::Instance().Printf("Loading screen bar settled at %.6f (%s)", double(m_settledFill), StatusLine().c_str());
    }
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
    if (context == nullptr || !context->BeginFrame()) {
        return;
    }
    const RenderDeviceDesc& surface = context->Immediate().m_surface;
    const int32_t W = m_target != nullptr ? m_target->m_width : surface.width;
    const int32_t H = m_target != nullptr ? m_target->m_height : surface.height;
    RenderItem base;
    const DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    base.GetStateSet()->m_blend = &states.m_opaqueBlend;
    base.GetStateSet()->m_depthStencil = &states.m_depthDisabledDepthStencil;
    RenderTargetSetup& setup = *base.GetTargetSetup();
    SetRenderTarget(setup, m_target);
    if (setup.m_viewports.Size() == 0) {
        setup.m_viewports.PushBack(Viewport{0, 0, W, H, 0.0f, 1.0f});
    }
    setup.m_clearColours.PushBack(ClearColour{0, 0, 0, 0});
    setup.m_clearFlags = 1;
    context->Submit(base);
    setup.m_clearFlags = 0;
    Batch2D* batch = m_renderer != nullptr ? m_renderer->GetBatch2D() : nullptr;
    if (batch != nullptr && W > 0 && H > 0) {
        const Batch2DTargetScope scope(*batch);
        batch->SetTargetMode(2, W, H);
        batch->PushRenderItem(base);
        // Clip space to target pixels, y downwards.
        const float r = float(H) / float(W);
        const auto px = [&](float x) { return Nearest((x * 0.5f + 0.5f) * float(W)); };
        const auto py = [&](float y) { return Nearest(float(H) - (y * 0.5f + 0.5f) * float(H)); };
        const float x0 = -kBarHalfWidth * r, x1 = kBarHalfWidth * r;
        const float xf = x0 + 2.0f * kBarHalfWidth * r * m_bar.DisplayedValue(now);
        const int32_t top = py(kBarTop), bottom = py(kBarBottom);
        batch->FillRect(px(x0), top, px(x1) - px(x0), bottom - top, kTrackColour, true);
        batch->FillRect(px(x0), top, px(xf) - px(x0), bottom - top, kFillColour, true);
        const std::shared_ptr<Font> font = m_text != nullptr && m_fonts ? m_fonts() : nullptr;
        if (font != nullptr && font->Face() != nullptr) {
            const std::string line = StatusLine();
            const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
            const int32_t w = Font::MeasureText(bytes, line.size(), *font->Face(), -1, true);
            m_text->m_batch = batch;
            m_text->ResetStyle(kTextColour);
            m_text->DrawMarkupText(bytes, line.size(), W / 2 - w / 2, top - kTextAboveBar, *font, nullptr, true);
        }
        batch->PopRenderItem();
    }
    context->EndFrame();
    context->Present();
}

void LoadingScreen::Close() { m_visible = false; }

std::string LoadingScreen::StatusLine() const {
    const int32_t language = m_language >= 0 && m_language < 4 ? m_language : 0;
    const int32_t percent = m_progress > 0.0f ? int32_t(m_progress) : 0;
    return std::string(kLoadingTexts[language]) + " " + std::to_string(percent) + "%";
}

}  // namespace mrv
