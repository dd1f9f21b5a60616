// The ground device tests' suite base: one Mesa device with the ground layouts for the suite.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/renderer/core/MaterialRenderState.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv::test {

// While it lives, buffer creations through the HAL's table are counted and the n-th one
// (1-based; 0 none) gets no GL name.
class BufferCreationShim {
public:
    explicit BufferCreationShim(int failAt) : m_real(gl.GenBuffers) {
        s_failAt = failAt;
        s_count = 0;
        s_real = m_real;
        gl.GenBuffers = &Call;
    }
    ~BufferCreationShim() { gl.GenBuffers = m_real; }
    BufferCreationShim(const BufferCreationShim&) = delete;
    BufferCreationShim& operator=(const BufferCreationShim&) = delete;
    static int Count() { return s_count; }

private:
    static void GLAPIENTRY Call(GLsizei n, GLuint* names) {
        if (++s_count == s_failAt) {
            for (GLsizei i = 0; i < n; ++i) names[i] = 0;
            return;
        }
        s_real(n, names);
    }
    decltype(gl.GenBuffers) m_real;
    static inline decltype(gl.GenBuffers) s_real = nullptr;
    static inline int s_failAt = 0;
    static inline int s_count = 0;
};

class GroundDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (InitHalTestProcess()) s_device = MakeDevice(false);
        if (s_device) {
            s_resources = std::make_unique<GroundTileRenderResources>();
            s_resources->CreateLayouts();
        }
    }
    static void TearDownTestSuite() {
        s_resources.reset();
        s_device.reset();
    }
    void SetUp() override { ASSERT_NE(s_device, nullptr) << "no GL device"; }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    static inline std::unique_ptr<GroundTileRenderResources> s_resources;
};

}  // namespace mrv::test
