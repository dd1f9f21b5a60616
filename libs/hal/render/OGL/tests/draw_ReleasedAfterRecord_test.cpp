// An untracked buffer emptied on the recording thread after a draw naming it was recorded, its
// GL name given back only after that draw: the replay binds the names the draw recorded, so the
// draw still shows its quad. (Binding the buffer's name as it is at replay, 0, fed the attributes or the
// indices from client memory, and the driver read address 0.)
#include <GL/glew.h>

#include <memory>

#include "DeferredDrawFixture.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {
namespace {

// Which of the left quad's buffers is let go right after its draw is recorded.
struct ReleaseCase {
    const char* name;
    bool vertexBuffer;
};

class ReleasedAfterRecordTest : public test::DeferredDrawFixture<::testing::TestWithParam<ReleaseCase>> {
protected:
    using Fixture = test::DeferredDrawFixture<::testing::TestWithParam<ReleaseCase>>;
    void SetUp() override {
        Fixture::SetUp();
        if (HasFatalFailure()) return;
        m_program = Program(PRIM_SHADER_COLOUR);
        ASSERT_NE(m_program->GetProgramName(), 0u);
    }

    ShaderProgram_OGL* m_program = nullptr;
};

TEST_P(ReleasedAfterRecordTest, TheRecordedDrawStillDrawsWithItsRecordedNames) {
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    // Red over the left half of a blue target.
    test::ColourQuad quad(-1, -1, 0, 1, 1, 0, 0);
    {
        test::RecordFrame(*c, [&] {
            test::SubmitClear(*c, target.get(), ClearColour{0, 0, 1, 1});
            RenderItem item;
            quad.Fill(item, m_program, target.get());
            c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
            // As an untracked buffer's release does: the object is empty now, its name deleted
            // after every command recorded before.
            Buffer_OGL& buffer = GetParam().vertexBuffer ? static_cast<Buffer_OGL&>(quad.vertices) : quad.indices;
            const uint32_t target = GetParam().vertexBuffer ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
            const uint32_t name = buffer.m_name;
            if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) {
                if (GetParam().vertexBuffer) {
                    cache->OnVertexBufferDestroyed(&buffer, name);
                } else {
                    cache->OnIndexBufferDestroyed(&buffer, name);
                }
            }
            buffer.m_name = 0;
            c->Run([target, name](DeferredRenderContext_OGL&) { Buffer_OGL::DeleteGL(target, name); });
            EXPECT_EQ(GetParam().vertexBuffer ? quad.vertices.GetName() : quad.indices.GetName(), 0u);
        });
        const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
        EXPECT_EQ(test::At(pixels, kSize, 10, 32), (test::Pixel{255, 0, 0, 255})) << "the recorded draw drew nothing";
        EXPECT_EQ(test::At(pixels, kSize, 50, 32), (test::Pixel{0, 0, 255, 255}));
    }
}

INSTANTIATE_TEST_SUITE_P(Buffers, ReleasedAfterRecordTest,
                         ::testing::Values(ReleaseCase{"VertexBuffer", true}, ReleaseCase{"IndexBuffer", false}),
                         [](const auto& info) { return std::string(info.param.name); });


// Which of the left quad's buffer objects is freed (its name given back after the draw) between
// the recording of its draw and the replay. The replay reads nothing of a freed object: the
// draw still shows its quad. (Reading the generation from the freed object found the
// allocator's bytes there, so the draw was dropped, and the address sanitizer reported a
// use after free.)
struct FreedCase {
    const char* name;
    bool vertices;
    bool indices;
};

class FreedAfterRecordTest : public test::DeferredDrawFixture<::testing::TestWithParam<FreedCase>> {};

TEST_P(FreedAfterRecordTest, TheRecordedDrawNeedsNoBufferObjectAtReplay) {
    ShaderProgram_OGL* program = Program(PRIM_SHADER_COLOUR);
    ASSERT_NE(program->GetProgramName(), 0u);
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    VertexLayout layout;
    layout.CopyFrom(StandardAttributes::PosColour, 2);
    // Red over the left half, corners in clip space.
    const float v[4][7] = {{-1, -1, 0, 1, 0, 0, 1}, {0, -1, 0, 1, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 1}, {-1, 1, 0, 1, 0, 0, 1}};
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    auto vertices = std::make_unique<VertexBuffer_OGL>();
    auto indices = std::make_unique<IndexBuffer_OGL>();
    ASSERT_TRUE(vertices->Create(sizeof(v), BUFFER_FLAG_UNTRACKED, v));
    ASSERT_TRUE(indices->Create(sizeof(i), BUFFER_FLAG_UNTRACKED, i, GL_UNSIGNED_SHORT));
    test::RecordFrame(*c, [&] {
        test::SubmitClear(*c, target.get(), ClearColour{0, 0, 1, 1});
        RenderItem item;
        item.GetGeometry()->SetVertexBuffer(&layout, vertices.get());
        item.GetGeometry()->SetIndexBuffer(indices.get());
        item.GetStateSet()->m_program = program;
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        c->DrawIndexed(item, GL_TRIANGLES, 6, 0);
        // The owner lets the object go at once; its GL name goes after the recorded draw.
        if (GetParam().vertices) {
            ReleaseVertexBufferAfterRecorded(*vertices);
            vertices.reset();
        }
        if (GetParam().indices) {
            const uint32_t name = indices->m_name;
            if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) cache->OnIndexBufferDestroyed(indices.get(), name);
            indices->m_name = 0;
            c->Run([name](DeferredRenderContext_OGL&) { Buffer_OGL::DeleteGL(GL_ELEMENT_ARRAY_BUFFER, name); });
            indices.reset();
        }
    });
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 10, 32), (test::Pixel{255, 0, 0, 255})) << "the recorded draw was dropped";
    EXPECT_EQ(test::At(pixels, kSize, 50, 32), (test::Pixel{0, 0, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(Buffers, FreedAfterRecordTest,
                         ::testing::Values(FreedCase{"VertexBuffer", true, false}, FreedCase{"IndexBuffer", false, true},
                                           FreedCase{"BothBuffers", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mrv
