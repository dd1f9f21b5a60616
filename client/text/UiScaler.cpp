/*
 * Turns a requested ratio and an optional design rectangle into one set of factors and converts
 * coordinates with them. Requests for an interface scale, a logical size or a design rectangle are
 * stored and run through Update, which derives the factors, publishes them and rebuilds the render
 * targets when their size multiplier changes. ApplyToBatch runs at the start of a frame and passes
 * a pending change on to the main context and the design rectangle to the batch. The conversions
 * only read the factors, so they follow the last Update that saw a back buffer with a size.
 */
#include "client/text/UiScaler.h"

#include <algorithm>
#include <cmath>

#include "app/input/UiScaler.h"
#include "app/window/OpenGLView.h"
#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "core/system/SystemInfo.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Halves go away from zero, because the cast cuts towards zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(float value) { return static_cast<int32_t>(value + (value < 0 ? -0.5f : 0.5f)); }

// Rounds the edges and takes the size from them, so rectangles that share an edge still meet after
// scaling. Edges 10.4 and 20.6 give x 10 and width 11, although the width of 10.2 alone would
// round to 10.
void FromEdges(UiScaler::Rect& rect, const float edges[4]) {
    rect.x = Round(edges[0]);
    rect.y = Round(edges[1]);
    rect.w = Round(edges[2]) - rect.x;
    rect.h = Round(edges[3]) - rect.y;
}

// The display metrics of the process's system-information record: an integer one and a float.
int32_t DisplayMetric() { return g_systemInfo ? g_systemInfo->displayDensity : 0; }
float SecondDisplayMetric() { return g_systemInfo ? g_systemInfo->displayHeight : 0.0f; }

}  // namespace

UiScaler::UiScaler(SceneRenderer* renderer, UiScaleState* published) : m_renderer(renderer), m_published(published) {
    if (GetRenderDevice() != nullptr) {
        Register(kDeviceGroupDefault);
    }
    Update();
}

UiScaler::~UiScaler() { Unregister(); }

void UiScaler::Update() {
    const int32_t bwInt = m_renderer->BackBufferWidth(), bhInt = m_renderer->BackBufferHeight();
    // A minimised window has no size: the factors stay as they were.
    if (bwInt <= 0 || bhInt <= 0) {
        return;
    }
    const float bw = float(bwInt), bh = float(bhInt), s = m_requestedRatio;
    int32_t W = bwInt, H = bhInt;
    // A requested ratio of 0 means one unit per pixel, and the minimum logical size is then not
    // enforced.
    if (s > 0) {
        W = Round(s * bw);
        H = Round(s * bh);
        // Each pass lifts one short side to its minimum and derives the other from the back
        // buffer's aspect. At 1920 x 1080 and ratio 0.25, 480 x 270 becomes 800 x 450, then 1067 x
        // 600.
        while (W < kMinLogicalWidth || H < kMinLogicalHeight) {
            if (W < kMinLogicalWidth) {
                W = kMinLogicalWidth;
                H = Round(float(kMinLogicalWidth) / bw * bh);
            } else {
                W = Round(float(kMinLogicalHeight) / bh * bw);
                H = kMinLogicalHeight;
            }
        }
    }
    // Rounding can make the two sides' ratios differ slightly; the larger one counts.
    const float r = std::max(float(W) / bw, float(H) / bh);
    const float oldMultiplier = m_renderSizeMultiplier;
    // With the base factor of 1, a ratio of 2 gives 2 and a ratio of 0.5 stays at 1.
    m_renderSizeMultiplier = r > m_baseFactor ? r / m_baseFactor : m_baseFactor;
    float fit = 1.0f;
    if (HasDesign()) {
        const float pw = float(Round(bw * r)), ph = float(Round(bh * r));
        // The tighter side decides: an 800 x 600 design on a 1920 x 1080 logical screen gets
        // min(1.8, 2.4) = 1.8.
        fit = std::min(ph / float(m_design.h), pw / float(m_design.w));
    }
    if (r != m_ratio || fit != m_fit) {
        m_fit = fit;
        m_inverseFit = 1.0f / fit;
        m_ratio = r;
        m_scale = 1.0f / r;
        m_ratioOverFit = m_inverseFit * r;
        m_fitOverRatio = 1.0f / m_ratioOverFit;
        m_changed = true;
    }
    // Runs even when the factors are unchanged, since a design rectangle can move without altering
    // ratio or fit.
    Publish();
    // Comes last, so that the new multiplier and scale are already in place while the targets are
    // made again.
    if (m_renderSizeMultiplier != oldMultiplier) {
        m_renderer->ReleaseRenderTargets();
        m_renderer->CreateRenderTargets();
    }
}

void UiScaler::Publish() {
    m_renderer->SetUiScale(m_scale);
    if (m_published != nullptr) {
        m_published->renderToUiFactor = m_ratio;
        m_published->designOriginX = m_design.x;
        m_published->designOriginY = m_design.y;
        m_published->designWidth = m_design.w;
        m_published->designHeight = m_design.h;
    }
}

void UiScaler::ApplyPendingInterfaceScale() {
    if (m_pendingScale == 0) {
        return;
    }
    // Out-of-range requests are clamped, then inverted: 200 percent gives ratio 0.5, 50 percent
    // gives 2. Exactly 100 goes back to ratio 0, which also lifts the minimum logical size.
    const int32_t p = std::clamp(m_pendingScale, kMinInterfaceScale, kMaxInterfaceScale);
    if (p == 100) {
        if (m_requestedRatio > 0) {
            m_requestedRatio = 0;
            Update();
        }
    } else {
        const float ratio = 100.0f / float(p);
        if (ratio != m_requestedRatio) {
            m_requestedRatio = ratio;
            Update();
        }
    }
    m_pendingScale = 0;
}

void UiScaler::ApplyToBatch() {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    // The flag is cleared only once the resize has been passed on, so a change made without a
    // running main context waits for a later frame.
    if (m_changed && main != nullptr && !main->IsStopping()) {
        main->OnDrawableResized(true);
        m_changed = false;
    }
    if (Batch2D* batch = m_renderer->GetBatch2D()) {
        if (HasDesign()) {
            batch->SetViewportRect(m_design.x, m_design.y, m_design.w, m_design.h);
        } else {
            batch->SetViewportRect(-1, -1, -1, -1);
        }
        batch->UpdateViewport(true);
    }
}

// A width above 0 turns the design on and needs a height above 0 too, since the fit and the
// letterbox divide by both.
void UiScaler::SetDesignRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_design = {x, y, width, height};
    Update();
    if (Batch2D* batch = m_renderer->GetBatch2D()) {
        batch->SetViewportRect(x, y, width, height);
        batch->UpdateViewport(true);
    }
}

void UiScaler::ClearDesignRect() {
    m_design = {};
    Update();
    if (Batch2D* batch = m_renderer->GetBatch2D()) {
        batch->ClearViewportRect();
    }
}

void UiScaler::FitLogicalSize(int32_t width, int32_t height) {
    const int32_t bw = m_renderer->BackBufferWidth(), bh = m_renderer->BackBufferHeight();
    if (bw <= 0 || bh <= 0) {
        return;
    }
    // The smaller ratio keeps the logical screen within the asked size: 1600 x 1200 on a 1920 x
    // 1080 back buffer gives 0.833, so 1600 x 900. Update may still raise it to the minimum.
    const float ratio = std::min(float(height) / float(bh), float(width) / float(bw));
    if (ratio != m_requestedRatio) {
        m_requestedRatio = ratio;
        Update();
    }
}

void UiScaler::SetViewScale(float scale) {
    if (scale != m_viewScale) {
        m_viewScale = scale;
        // If the view is gone the scale is still kept and flagged, but a view set later is not
        // given it.
        if (std::shared_ptr<OpenGLView> view = m_view.lock()) view->SetRenderScale(scale);
        m_changed = true;
    }
}

void UiScaler::AutoScaleForDisplay() {
    const int32_t m = DisplayMetric();
    const int32_t bw = m_renderer->BackBufferWidth(), bh = m_renderer->BackBufferHeight();
    // Without a back-buffer size (minimised) there is no aspect to scale for.
    if (m <= 0 || bw <= 0 || bh <= 0) {
        return;
    }
    const float a = float(bw) / float(bh);
    const int32_t w600 = int32_t(a * 600.0f);
    if (w600 <= 0) {
        return;
    }
    // Aims at 600 units of height on wide screens and at about 1066 units of width on narrower
    // ones: 1920 x 1080 gives 600, while 1024 x 768 has w600 = 800 and gives 799.
    const int32_t h = w600 > 1065 ? 600 : 639600 / w600;
    // Rounds up to a whole step of 1/m, so the logical height does not fall short of h. With m =
    // 320, h = 600 and bh = 1080, n is 178 and the ratio 0.55625.
    const int32_t n = int32_t(std::ceil(float(h) * float(m) / float(bh)));
    if (n > 0) {
        m_requestedRatio = float(n) / float(m);
        Update();
    }
}

// A height below 1 selects the automatic scale. Otherwise the ratio is taken against the display
// metric, not the back-buffer height, and nothing changes when that metric is missing.
void UiScaler::SetLogicalHeight(int32_t height, bool adjust) {
    if (height < 1) {
        AutoScaleForDisplay();
        return;
    }
    const int32_t m = DisplayMetric();
    if (m <= 0) {
        return;
    }
    float h = float(height);
    const float product = SecondDisplayMetric() * 0.2857143f;
    if (adjust && product > 1.0f) {
        h = std::ceil(h / product);
    }
    m_requestedRatio = h / float(m);
    Update();
}

// Callers check HasDesign first, as the aspect divides by the design's height. An 800 x 600 design
// on 1920 x 1080 fills 1440 x 1080 at offset 240, 0.
void UiScaler::Letterbox(float& fw, float& fh, float& ox, float& oy) const {
    const float bw = float(m_renderer->BackBufferWidth()), bh = float(m_renderer->BackBufferHeight());
    const float a = float(m_design.w) / float(m_design.h);
    if (a * bh > bw) {
        fw = bw;
        fh = bw / a;
    } else {
        fw = a * bh;
        fh = bh;
    }
    ox = (bw - fw) / 2;
    oy = (bh - fh) / 2;
}

void UiScaler::ScaleRect(Rect& rect, bool useFit) const {
    float edges[4] = {float(rect.x), float(rect.y), float(rect.x + rect.w), float(rect.y + rect.h)};
    if (useFit && HasDesign()) {
        float fw, fh, ox, oy;
        Letterbox(fw, fh, ox, oy);
        // Steps over the corners: i is an x edge and i + 1 its y edge. In the 1440-wide letterbox
        // above, pixel 240 maps to the design's left edge and 1680 to its right edge.
        for (int i = 0; i < 4; i += 2) {
            edges[i] = (edges[i] - ox) * float(m_design.w) / fw + float(m_design.x);
            edges[i + 1] = (edges[i + 1] - oy) * float(m_design.h) / fh + float(m_design.y);
        }
    } else {
        for (float& e : edges) e *= m_ratio;
    }
    FromEdges(rect, edges);
}

// Here w and h are the distances to the right and bottom screen edges. They become a size for
// ScaleRect and are turned back against the logical screen: width 1000, ratio 0.5, x 10 and w 20
// give x 5 and w 10.
void UiScaler::ScaleRectToEdges(Rect& rect, bool useFit) const {
    const int32_t bw = m_renderer->BackBufferWidth(), bh = m_renderer->BackBufferHeight();
    rect.w = bw - rect.x - rect.w;
    rect.h = bh - rect.y - rect.h;
    ScaleRect(rect, useFit);
    rect.w = Round(float(bw) * m_ratio) - rect.w - rect.x;
    rect.h = Round(float(bh) * m_ratio) - rect.h - rect.y;
}

void UiScaler::ToPhysicalRect(Rect& rect, bool useFit) const {
    float edges[4] = {float(rect.x), float(rect.y), float(rect.x + rect.w), float(rect.y + rect.h)};
    if (useFit && HasDesign()) {
        float fw, fh, ox, oy;
        Letterbox(fw, fh, ox, oy);
        // Pixels per design unit; at ratio 1 and fit 1.8, design unit 800 lands at 800 * 1.8 + 240
        // = 1680.
        const float k = m_scale * m_fit;
        for (int i = 0; i < 4; i += 2) {
            edges[i] = (edges[i] - float(m_design.x)) * k + ox;
            edges[i + 1] = (edges[i + 1] - float(m_design.y)) * k + oy;
        }
    } else {
        for (float& e : edges) e *= m_scale;
    }
    FromEdges(rect, edges);
}

// The result stays fractional, unlike that of ToPhysicalPoint, which rounds to whole pixels.
void UiScaler::ToLogicalPoint(float& x, float& y, bool useFit) const {
    if (useFit && HasDesign()) {
        float fw, fh, ox, oy;
        Letterbox(fw, fh, ox, oy);
        x = (x - ox) / fw * float(m_design.w) + float(m_design.x);
        y = (y - oy) / fh * float(m_design.h) + float(m_design.y);
    } else {
        x *= m_ratio;
        y *= m_ratio;
    }
}

void UiScaler::ToPhysicalPoint(int32_t& x, int32_t& y, bool useFit) const {
    if (useFit && HasDesign()) {
        float fw, fh, ox, oy;
        Letterbox(fw, fh, ox, oy);
        x = Round(float(x - m_design.x) * m_scale * m_fit + ox);
        y = Round(float(y - m_design.y) * m_scale * m_fit + oy);
    } else {
        x = Round(float(x) * m_scale);
        y = Round(float(y) * m_scale);
    }
}

int32_t UiScaler::ToLogicalLength(int32_t length, bool useFit) const {
    return Round(float(length) / ((useFit ? m_inverseFit : 1.0f) * m_scale));
}

// Lengths take no letterbox offset: at ratio 1 and fit 1.8, 100 units are 180 pixels.
int32_t UiScaler::ToPhysicalLength(int32_t length, bool useFit) const {
    return Round(float(length) * m_scale * (useFit ? m_fit : 1.0f));
}

}  // namespace mrv
