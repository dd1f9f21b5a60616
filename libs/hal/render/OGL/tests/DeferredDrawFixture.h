// A deferring device with the HAL globals and primitive programs, for the draw-path tests
// that record on "Main" and replay on the "Deferred Render" thread.
#pragma once

#include "DrawTestSupport.h"

namespace mrv::test {

template <class Base = ::testing::Test>
class DeferredDrawFixture : public Base {
protected:
    static constexpr int32_t kSize = 64;
    static void SetUpTestSuite() { ASSERT_TRUE(InitHalTestProcess()); }
    void SetUp() override {
        m_device = MakeDevice(true, kSize, kSize);
        ASSERT_NE(m_device, nullptr);
        c = m_device->GetMainContext();
        ASSERT_TRUE(c->Defers());
        InitialiseRenderHAL(HalPoolSizes());
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { m_shaders = MakePrimitiveShaders(); }).value);
    }
    void TearDown() override {
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
            delete m_shaders;
            ShutdownRenderHAL();
        });
        m_device.reset();
    }
    ShaderProgram_OGL* Program(uint32_t shader) { return m_shaders->GetProgram(shader); }

    std::unique_ptr<RenderDevice_OGL> m_device;
    DeferredRenderContext_OGL* c = nullptr;
    PrimitiveShaderSet* m_shaders = nullptr;
};

class DeferredDrawTest : public DeferredDrawFixture<> {};

}  // namespace mrv::test
