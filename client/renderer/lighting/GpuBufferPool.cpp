// The irradiance-probe capture pool and the probe's hold on a capture.
#include "client/renderer/lighting/GpuBufferPool.h"

#include <algorithm>

#include "client/renderer/lighting/IrradianceProbe.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

GpuBufferPool::TargetCreationHook g_targetCreationHook = nullptr;

// Without a device none of the features counts as present, which gives 16 bits.
int32_t SharedDepthBits() {
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool deep =
        device && (device->m_hasDepthTextures || device->m_hasDepthStencil || device->m_hasPackedDepthStencil);
    return deep ? 24 : 16;
}

}  // namespace

RenderTarget_OGL* CaptureTarget(const IrradianceCapture& capture) {
    if (!capture) {
        return nullptr;
    }
    const RenderTargetArray& targets = capture->GetTargets();
    return targets.empty() ? nullptr : targets[0].get();
}

void GpuBufferPool::SetTargetCreationHook(TargetCreationHook hook) { g_targetCreationHook = hook; }

GpuBufferPool::GpuBufferPool(uint32_t capacity) : m_capacity(capacity) {
    m_captures.reserve(capacity);
    m_free.reserve(capacity);
}

GpuBufferPool::~GpuBufferPool() { ReleaseDeviceResources(); }

bool GpuBufferPool::CreateDeviceResources() {
    m_depthTarget = MakeSharedRenderTarget();
    m_depthTarget->m_name = "IrradianceCaptureDepth";
    const bool allowed = !g_targetCreationHook || g_targetCreationHook();
    // A failure does not return here: the null depth target makes the first CreateCapture fail,
    // and that ends the loop below with false.
    if (!allowed || !m_depthTarget->CreateSimple(kStripWidth, m_faceSize, 0, false, false, SharedDepthBits(), 0, 0).value) {
        m_depthTarget.reset();
    }
    for (uint32_t i = 0; i < m_capacity; ++i) {
        m_captures.emplace_back();
        if (!CreateCapture(m_captures.back())) {
            // Only complete captures stay listed. Each is shared by m_captures and m_free, so
            // IsPooled still finds it while a probe holds it.
            m_captures.pop_back();
            return false;
        }
        m_free.push_back(m_captures.back());
    }
    return true;
}

void GpuBufferPool::ReleaseDeviceResources() {
    if (m_depthTarget) {
        m_depthTarget->ReleaseGLObjects();
        m_depthTarget.reset();
    }
    // Clearing the list also disowns captures that probes still hold: IsPooled no longer finds
    // them, so Release drops them instead of pooling them. Only the free ones have their fences
    // released here.
    m_captures.clear();
    while (!m_free.empty()) {
        m_free.back()->ReleaseFences();
        m_free.pop_back();
    }
}

bool GpuBufferPool::CreateCapture(IrradianceCapture& out) {
    // The old capture is replaced before any check, so after a failure out holds a read-back whose
    // targets are not complete.
    out = std::make_shared<AsyncReadback_OGL>(1, static_cast<int32_t>(kStripWidth), static_cast<int32_t>(m_faceSize),
                                              kCaptureFormat);
    if (!m_depthTarget || (g_targetCreationHook && !g_targetCreationHook())) {
        return false;
    }
    if (!out->CreateSimpleTargets(kStripWidth, m_faceSize, kCaptureFormat, false, 0, 0, 0)) {
        return false;
    }
    return CaptureTarget(out)->SetDepthTarget(m_depthTarget.get());
}

bool GpuBufferPool::Acquire(IrradianceProbe& probe) {
    if (m_free.empty()) {
        return false;
    }
    IrradianceCapture capture = std::move(m_free.back());
    m_free.pop_back();
    const RenderTarget_OGL* target = CaptureTarget(capture);
    // A pooled capture can lack its colour texture; a fresh one then takes its place for this
    // probe.
    if (!target || !target->GetColourTexture(0)) {
        // Not listed: it is not pooled again when released.
        if (!CreateCapture(capture)) {
            return false;
        }
    }
    probe.SetCapture(std::move(capture));
    return true;
}

bool GpuBufferPool::IsPooled(const IrradianceCapture& capture) const {
    // Compares pointers, not contents: only the very objects made by CreateDeviceResources match.
    return std::find(m_captures.begin(), m_captures.end(), capture) != m_captures.end();
}

void GpuBufferPool::Release(IrradianceProbe& probe) {
    // This refers to the probe's own member, so SetCapture(nullptr) must come last; before that,
    // push_back has stored a second owner.
    const IrradianceCapture& capture = probe.GetCapture();
    if (capture) {
        // The ring waits by frame count: ending its waits is what dropping a fence does.
        capture->ReleaseFences();
        if (IsPooled(capture)) {
            m_free.push_back(capture);
        }
    }
    probe.SetCapture(nullptr);
}

}  // namespace mrv
