// The GPU test run: start, the per-frame step with the shared target cleared, the end of the
// frame that applies the results, and the shared target through device loss.
#include "client/app/GpuTestRunner.h"

#include <algorithm>
#include <cstdio>

#include "core/log/Logger.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

namespace mrv {

GpuTestRunner::GpuTestRunner(GpuTestRunnerServices services)
    : m_services(std::move(services)), m_target(MakeSharedRenderTarget())
{
    IDeviceListener::Register(1);
    IFrameListener::Register();
    m_tests.reserve(GpuTestList::kCapacity);
}

GpuTestRunner::~GpuTestRunner()
{
    Reset();
    IDeviceListener::Unregister();
}

bool GpuTestRunner::CreateTarget()
{
    // The refuseTarget hook is asked before any creation, so a refusal looks to StartTests just
    // like a failed CreateSimple.
    if (m_target == nullptr || (m_services.refuseTarget && m_services.refuseTarget())) return false;
    // One RGBA8 colour texture without mipmaps or CPU mapping, a 16-bit depth of its own.
    return m_target->CreateSimple(kTargetSide, kTargetSide, kColourFormat, false, false, kDepthBits, 0, 0).value;
}

void GpuTestRunner::ReleaseTarget()
{
    if (m_target != nullptr) m_target->ReleaseGLObjects();
}

void GpuTestRunner::Start()
{
    if (m_state == kRunning) return;
    // The tests start before any setting is touched, so a failed start leaves nothing to restore.
    if (!StartTests()) {
        Logger::Instance().Printf("GPU tests: the run could not start");
        return;
    }
    Logger::Instance().Printf("GPU tests: the run started with %zu tests", m_tests.size());
    // Read before the zeroing below, because RestoreSettings writes this value back when the run
    // ends.
    m_savedContextParameter = m_services.contextParameter ? m_services.contextParameter() : 0;
    if (m_services.setContextParameter) m_services.setContextParameter(0);
    if (m_services.setRendererFlag) m_services.setRendererFlag(false);
    if (m_services.setWorldViewUpdate) m_services.setWorldViewUpdate(false);
}

bool GpuTestRunner::StartTests()
{
    ReleaseTarget();
    if (!CreateTarget()) return false;
    m_tests = m_services.makeTests ? m_services.makeTests() : std::vector<std::unique_ptr<GpuTestBase>>();
    // Every SetUp is called, also after one failed.
    bool ok = !m_tests.empty();
    for (const std::unique_ptr<GpuTestBase>& test : m_tests) {
        // One missing or failed test rejects the whole run. The refuseSetUp hook is asked only
        // after the test's own SetUp succeeded.
        if (test == nullptr || !test->SetUp() || (m_services.refuseSetUp && m_services.refuseSetUp(test->Id()))) {
            ok = false;
        }
        if (test == nullptr) continue;
        test->renderWidth = kTargetSide;
        test->renderHeight = kTargetSide;
        test->renderTarget = m_target;
    }
    if (!ok) {
        Reset();
        return false;
    }
    // The queue holds plain pointers; m_tests keeps ownership. It cannot be empty here, since an
    // empty list has already cleared ok, so front() is valid.
    for (const std::unique_ptr<GpuTestBase>& test : m_tests) m_queue.push_back(test.get());
    m_current.Add(m_queue.front());
    m_queue.pop_front();
    m_state = kRunning;
    if (m_services.resetFrameStatistics) m_services.resetFrameStatistics();
    return true;
}

void GpuTestRunner::RestoreSettings()
{
    // The caps are read from the preferences again, not saved at the start, so a preference
    // changed during the run takes effect here.
    if (m_services.setFrameCaps) {
        const std::pair<uint32_t, uint32_t> caps =
            m_services.preferenceCaps ? m_services.preferenceCaps() : std::pair<uint32_t, uint32_t>{0, 0};
        m_services.setFrameCaps(caps.first, caps.second);
    }
    if (m_services.setContextParameter) m_services.setContextParameter(m_savedContextParameter);
    if (m_services.setRendererFlag) m_services.setRendererFlag(true);
    if (m_services.setWorldViewUpdate) m_services.setWorldViewUpdate(true);
}

void GpuTestRunner::Update(float frameSeconds)
{
    // No time limit: only five long frames a test go uncounted, and the display link's frame
    // times are always positive, so every run ends however slow its frames are.
    if (m_state != kRunning) return;
    // Set again each frame, so caps that something else applies during the run do not last past
    // the next update.
    if (m_services.setFrameCaps) m_services.setFrameCaps(0, 0);
    if (DeferredRenderContext_OGL* context = m_services.context; context != nullptr && m_target != nullptr) {
        context->ClearRenderTargetColour(m_target.get(), 0.0f, 0.0f, 0.0f, 1.0f);
        context->ClearRenderTargetDepthStencil(m_target.get(), 0, 2, 1.0f);
    }
    m_current.RunAll(m_results, frameSeconds);
    // The current test stays in m_current over as many frames as it needs. Once it is done, the
    // next one is taken from the queue but first drawn in the following Update.
    if (!m_results.AllFinished()) return;
    m_current.Clear();
    if (!m_queue.empty()) {
        m_current.Add(m_queue.front());
        m_queue.pop_front();
        return;
    }
    // The results are not applied here: this state makes ApplyResults act when OnEndFrame comes.
    m_state = kFinished;
    if (m_services.clearPreferencesSent) m_services.clearPreferencesSent();
    RestoreSettings();
}

void GpuTestRunner::GetProgress(int32_t& count, float& percent) const
{
    count = int32_t(m_tests.size());
    if (count == 0) {
        percent = 100.0f;
        return;
    }
    // The test being drawn is not finished; before the first is taken none is (never negative).
    const int32_t finished = std::clamp(count - int32_t(m_queue.size()) - 1, 0, count);
    // With five tests and two still queued, 5 - 2 - 1 = 2 are finished, giving 40 percent. As one
    // test is always subtracted, the value stays below 100 while tests are held.
    percent = float(finished) / float(count) * 100.0f;
}

void GpuTestRunner::ApplyResults()
{
    if (m_state != kFinished) return;
    char scores[160] = {};
    size_t used = 0;
    for (const GpuTestResult& record : m_results.Records()) {
        const int n = std::snprintf(scores + used, sizeof scores - used, "%s%d=%d", used == 0 ? "" : " ",
                                    int(record.testId), int(record.data.score));
        // snprintf returns the length it wanted to write, so a result that reaches the remaining
        // space means the text was cut. Stopping keeps used inside the buffer, and the string
        // stays terminated.
        if (n < 0 || size_t(n) >= sizeof scores - used) break;
        used += size_t(n);
    }
    Logger::Instance().Printf("GPU tests: the run ended, scores %s; the auto-setup applies them", scores);
    // Has to come before Reset(), which clears the m_results passed here by reference.
    if (m_services.applyAutoSetup) m_services.applyAutoSetup(m_results);
    m_state = kIdle;
    Reset();
}

void GpuTestRunner::OnEndFrame() { ApplyResults(); }

void GpuTestRunner::Reset()
{
    // m_current and m_queue refer to tests owned by m_tests, so they are emptied before the tests
    // are destroyed.
    m_current.Clear();
    m_queue.clear();
    m_results.Clear();
    m_tests.clear();
    ReleaseTarget();
}

void GpuTestRunner::OnDeviceLost()
{
    if (m_state == kRunning) ReleaseTarget();
}

void GpuTestRunner::OnDeviceReset(int32_t phase)
{
    if (m_state != kRunning) return;
    // Phase 1 makes the target again through the same m_target that StartTests gave the tests.
    // Phase 0 releases it, and other phases change nothing.
    if (phase == 1) {
        (void)CreateTarget();
    } else if (phase == 0) {
        ReleaseTarget();
    }
}

}  // namespace mrv
