// The 2-D batch tests' fixture: a render device, a scene renderer with its 2-D parts and the
// 2-D features on, a 256 x 256 target, two 2 x 2 textures, frames into the target and read-back.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <memory>
#include <vector>

#include "CacheTestSupport.h"
#include "DrawTestSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/text/Batch2D.h"
#include "client/text/UiRenderParts.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv::test {


constexpr int32_t kSize = 256;

// Texels of the 2 x 2 texture by (column, row), row 0 at v = 0.
constexpr uint32_t kTexels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu};
inline test::Pixel TexelColour(int32_t column, int32_t row) {
    const uint32_t t = kTexels[row * 2 + column];
    return {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)};
}

class Batch2DFixture : public test::CacheTest {
protected:
    void SetUp() override {
        StartDevice(true);
        m_renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                     0, 1, 1);
        for (uint8_t bit : {EFFECT_DIFFUSE_MAP, EFFECT_GUI_MIPMAP, EFFECT_VERTEX_TRANSFORMS2D, EFFECT_VERTEX_COLOUR}) {
            m_renderer->EffectBlocks().SetEnabled(bit, true);
        }
        InstallUiRenderParts(*m_renderer);
        m_batch = m_renderer->GetBatch2D();
        ASSERT_NE(m_batch, nullptr);
        m_target = test::MakeTarget(kSize, kSize, 7);
        m_textureA = MakeTexture("A", kTexels);
        const uint32_t other[4] = {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u, 0xFF404040u};
        m_textureB = MakeTexture("B", other);
    }
    void TearDown() override {
        m_textureA.reset();
        m_textureB.reset();
        m_renderer.reset();
        m_target.reset();
        test::CacheTest::TearDown();
    }

    static std::unique_ptr<Texture2D_OGL> MakeTexture(const char* name, const uint32_t texels[4]) {
        auto texture = std::make_unique<Texture2D_OGL>(name);
        EXPECT_TRUE(texture->CreateGL(test::ColourDesc(2, 2), texels));
        return texture;
    }

    // A render item into the test target that clears it to the colour first.
    RenderItem TargetItem(float r, float g, float b) {
        RenderItem item;
        SetRenderTarget(*item.GetTargetSetup(), m_target.get());
        item.GetTargetSetup()->m_clearFlags = 1;
        item.GetTargetSetup()->m_clearColours.PushBack(ClearColour{r, g, b, 1.0f});
        return item;
    }

    // One frame into the target (cleared black unless told otherwise) and its replay; the GL
    // draw calls it made, indexed (GL_TRIANGLES of the batch's quads and triangle lists) as
    // DrawElements and lines as DrawArrays.
    std::vector<GLFunction> Frame(const std::function<void(Batch2D&)>& draw, bool clear = true) {
        test::InstallGLCallCounter();
        test::ResetGLCounts();
        EXPECT_TRUE(m_main->BeginFrame());
        m_batch->SetTargetMode(2, kSize, kSize);
        RenderItem item = TargetItem(0, 0, 0);
        if (!clear) item.GetTargetSetup()->m_clearFlags = 0;
        m_batch->PushRenderItem(item);
        draw(*m_batch);
        m_batch->PopRenderItem();
        m_main->EndFrame();
        m_renderer->FlushFrame();
        Settle();
        std::vector<GLFunction> draws(test::GLCount(GLFunction::DrawElements), GLFunction::DrawElements);
        draws.insert(draws.end(), test::GLCount(GLFunction::DrawArrays), GLFunction::DrawArrays);
        return draws;
    }

    // One more (empty) frame, so that the last one has been replayed.
    void Settle() {
        EXPECT_TRUE(m_main->BeginFrame());
        m_main->EndFrame();
    }
    std::vector<test::Pixel> Pixels() { return test::ReadTarget(*m_main, m_target.get(), kSize, kSize); }
    // Batch coordinates (y downwards) to the read-back, bottom row first.
    static test::Pixel At(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y) {
        return test::At(pixels, kSize, x, kSize - 1 - y);
    }

    std::vector<uint8_t> BufferBytes(uint32_t name, uint32_t target, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        EXPECT_TRUE(m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        glBindBuffer(target, name);
                        glGetBufferSubData(target, 0, size, bytes.data());
                    }).value);
        return bytes;
    }

    const SamplerState* Point() { return &GetDefaultRenderStates()->m_pointClampSampler; }

    std::unique_ptr<SceneRenderer> m_renderer;
    Batch2D* m_batch = nullptr;
    RenderTargetHandle m_target;
    std::unique_ptr<Texture2D_OGL> m_textureA, m_textureB;
};

}  // namespace mrv::test
