// Test helpers of the materials library: a render device whose main context runs on the
// test's thread (Mesa under the test display), and read-back of texture levels.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv::test {

// A device whose main context runs on the test's thread; null when none could be made.
inline std::unique_ptr<RenderDevice_OGL> MakeMaterialsDevice()
{
    if (!InitHalTestProcess()) return nullptr;
    return MakeDevice(false);
}

// A suite with one device for all its cases.
class MaterialsDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_device = MakeMaterialsDevice(); }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override { ASSERT_NE(s_device, nullptr) << "no GL device"; }
    static inline std::unique_ptr<RenderDevice_OGL> s_device;
};

// Level `level` of a 2-D texture as RGBA8 bytes.
inline std::vector<uint8_t> ReadTextureRGBA(const Texture_OGL& texture, int32_t level, int32_t width, int32_t height)
{
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    glBindTexture(texture.GetTarget(), texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(texture.GetTarget(), level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(texture.GetTarget(), 0);
    return out;
}

inline GLint TextureParameter(const Texture_OGL& texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(texture.GetTarget(), texture.GetGLName());
    glGetTexParameteriv(texture.GetTarget(), name, &value);
    glBindTexture(texture.GetTarget(), 0);
    return value;
}

}  // namespace mrv::test
