// The depth buffer of a square render target, read back on the device's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"

namespace mrv::test {

// size x size depths, bottom row first; -1 where the read did not run.
inline std::vector<float> ReadDepths(DeferredRenderContext_OGL& c, const RenderTarget_OGL* target, int32_t size) {
    std::vector<float> depths(size_t(size * size), -1.0f);
    EXPECT_TRUE(c.ExecuteAndWait([&](DeferredRenderContext_OGL& ctx) {
                     gl.BindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
                     gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
                     gl.ReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                     gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.Immediate().m_state.m_framebuffer);
                 }).value);
    return depths;
}

}  // namespace mrv::test
