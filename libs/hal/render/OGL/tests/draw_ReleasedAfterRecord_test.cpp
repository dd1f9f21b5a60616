// An untracked buffer emptied on the recording thread after a draw naming it was recorded, its
// GL name given back only after that draw: the replay binds the names the draw recorded, so the
// draw still shows its quad. (Binding the buffer's name as it is at replay, 0, fed the attributes or the
// indices from client memory, and the driver read address 0.)
#include <GL/glew.h>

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
            RenderItem clear;
            SetRenderTarget(*clear.GetTargetSetup(), target.get());
            clear.GetTargetSetup()->m_clearColours.PushBack(ClearColour{0, 0, 1, 1});
            clear.GetTargetSetup()->m_clearFlags = 1;
            c->Submit(clear);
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

}  // namespace
}  // namespace mrv
