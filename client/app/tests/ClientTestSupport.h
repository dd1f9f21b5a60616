// Shared pieces of the client's tests: a render device that does nothing, and a watchdog that
// turns a hang into a failed test.
#pragma once

#include "core/tests/WatchdogTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "app/GraphicsDevice.h"

namespace mrv::test {

// Stands in for the render device where a test needs none. Whether frames begin and whether a
// view is the primary one are chosen by the test: the frame loop only draws when both hold.
struct NullDevice final : IGraphicsDevice {
    // hasMainContext: whether it answers as a device that can render (start-up waits for one).
    explicit NullDevice(bool drawsFrames = false, bool hasMainContext = false)
        : m_drawsFrames(drawsFrames), m_hasMainContext(hasMainContext) {}
    void InitialiseHAL() override {}
    void ShutdownHAL() override {}
    bool CreateContexts(const ViewSurfaceDesc&) override { return true; }
    bool HasDevice() const override { return false; }
    bool HasMainContext() const override { return m_hasMainContext; }
    void AddListener(IGraphicsDeviceListener*) override {}
    void RemoveListener(IGraphicsDeviceListener*) override {}
    bool CreatePrimitiveShaders() override { return true; }
    void DeletePrimitiveShaders() override {}
    void LockContext() override {}
    void UnlockContext() override {}
    bool BeginFrame() override { return m_drawsFrames; }
    void EndFrame() override {}
    void Present() override {}
    bool IsPrimaryView(const OpenGLView*) const override { return m_drawsFrames; }
    void GetRenderSize(int32_t& w, int32_t& h) const override {
        w = renderWidth;
        h = renderHeight;
    }
    void OnDrawableResized(bool) override {}
    bool ResetDevice() override { return true; }
    void NotifyEndFrame() override {}
    void SetView(const std::shared_ptr<OpenGLView>&) override {}
    void StopRenderThread() override {}
    void DestroyDevice() override {}

    // The render size it answers (0 x 0 unless a test sets one).
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;

private:
    bool m_drawsFrames;
    bool m_hasMainContext;
};


}  // namespace mrv::test
