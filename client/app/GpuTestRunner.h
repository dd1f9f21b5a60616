// The host of the GPU test run behind the graphics auto-setup: the five test scenes one after
// another into one shared 2048 x 2048 target, the frame-rate caps off, the render context's
// parameter 0 and the renderer's and world view's flags cleared while they run, and the results
// handed to the preferences at the end of the frame the last test finished in. Main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/IClientModule.h"
#include "client/app/ClientNeighbours.h"
#include "client/prefs/GpuTestResults.h"
#include "client/prefs/GpuTests.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;

// What the runner reaches of the client; a missing callable does nothing (answers 0).
struct GpuTestRunnerServices {
    DeferredRenderContext_OGL* context = nullptr;
    // The run's tests in the order 256, 260, 259, 258, 261.
    std::function<std::vector<std::unique_ptr<GpuTestBase>>()> makeTests;
    std::function<void(uint32_t foreground, uint32_t background)> setFrameCaps;
    // The "MaxForegroundFps" and "MaxBackgroundFps" caps.
    std::function<std::pair<uint32_t, uint32_t>()> preferenceCaps;
    std::function<void()> resetFrameStatistics;
    std::function<int32_t()> contextParameter;
    std::function<void(int32_t)> setContextParameter;
    // The scene renderer's shader pre-load display switch and the world view's per-tick update.
    std::function<void(bool)> setRendererFlag;
    std::function<void(bool)> setWorldViewUpdate;
    // The flag the login step sets, cleared so that the preferences are sent again.
    std::function<void()> clearPreferencesSent;
    std::function<void(const GpuTestResults&)> applyAutoSetup;
    // A test's way to have the shared target's creation fail; unset in the client.
    std::function<bool()> refuseTarget;
    // A test's way to have a scene's SetUp count as failed (by test id); unset in the client.
    std::function<bool(int32_t)> refuseSetUp;
};

class GpuTestRunner final : public IClientModule, public IDeviceListener, public IFrameListener, public IGpuTestRun {
public:
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kIdle = 1;
    static constexpr int32_t kFinished = 2;
    static constexpr int32_t kTargetSide = 2048;
    static constexpr int32_t kColourFormat = 7;
    static constexpr int32_t kDepthBits = 16;

    explicit GpuTestRunner(GpuTestRunnerServices services);
    ~GpuTestRunner() override;

    void OnMainStateChange(int32_t, int32_t) override {}

    // Ignored while running; when the tests start, the context parameter is saved and zeroed
    // and the two flags cleared.
    void Start();
    bool StartTests();
    // Every frame; only while running.
    void Update(float frameSeconds);
    // The tests held and the share of them finished (100 with none).
    void GetProgress(int32_t& count, float& percent) const;
    void Reset();

    // In state 2: the results to the preferences' auto-setup, state 1, the run dropped. The end
    // of the frame the last test finished in calls it.
    void ApplyResults();

    void OnEndFrame() override;
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    int32_t State() const { return m_state; }
    // The tick's session steps shrink while this holds.
    bool GraphicsTestRunning() const override { return m_state == kRunning; }
    const GpuTestResults& Results() const { return m_results; }
    const RenderTargetHandle& Target() const { return m_target; }
    const GpuTestList& Current() const { return m_current; }
    size_t TestCount() const { return m_tests.size(); }
    // Tests still waiting behind the one being drawn.
    size_t QueuedCount() const { return m_queue.size(); }
    // What the client wired in; tests set their hooks here or wrap a callable.
    GpuTestRunnerServices& Services() { return m_services; }

private:
    bool CreateTarget();
    void ReleaseTarget();
    // The caps, the parameter and both flags back as before the run.
    void RestoreSettings();

    GpuTestRunnerServices m_services;
    int32_t m_state = kIdle;
    std::vector<std::unique_ptr<GpuTestBase>> m_tests;
    GpuTestResults m_results;
    GpuTestList m_current;
    std::deque<GpuTestBase*> m_queue;
    RenderTargetHandle m_target;
    int32_t m_savedContextParameter = 0;
};

}  // namespace mrv
