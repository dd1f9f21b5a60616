// A job the main thread hands the render thread while a frame is replayed (a target or buffer
// made at once, as the frames after a device reset make many) runs between two of the frame's
// commands. It binds objects of its own; had it run between a submission and the draw that
// uses it, the draw would take the job's vertex array (without the item's index buffer) and
// the driver would read indices from address 0. The draw shows its quad.
#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DeferredDrawFixture.h"

namespace mrv {
namespace {

// What the job does on the render thread between the submission and its draw.
struct JobCase {
    const char* name;
    bool makeBuffer;  // a vertex buffer made and deleted (binds the default vertex array)
    bool makeTarget;  // a render target made (binds its framebuffer and textures)
};

class JobDuringReplayTest : public test::DeferredDrawFixture<::testing::TestWithParam<JobCase>> {};

TEST_P(JobDuringReplayTest, TheDrawAfterTheJobStillUsesItsSubmission) {
    ShaderProgram_OGL* program = Program(PRIM_SHADER_COLOUR);
    ASSERT_NE(program->GetProgramName(), 0u);
    RenderTargetHandle target = test::MakeTarget(kSize, kSize);
    RenderTargetHandle other = MakeSharedRenderTarget();
    // Red over the left half of a blue target.
    test::ColourQuad quad(-1, -1, 0, 1, 1, 0, 0);
    ASSERT_TRUE(c->BeginFrame());
    test::SubmitClear(*c, target.get(), ClearColour{0, 0, 1, 1});
    RenderItem item;
    quad.Fill(item, program, target.get());
    c->Submit(item);
    // The replay holds here until the job below is waiting, so it is taken before the draw.
    std::atomic<bool> held{false};
    c->Run([&held](DeferredRenderContext_OGL& ctx) {
        held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ctx.GetQueue()->HasPendingJobs() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    c->DrawIndexed(GL_TRIANGLES, 6, 0, GL_UNSIGNED_SHORT);
    c->EndFrame();
    // Posted only once the replay holds: a job posted before it starts runs before the frame.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!held.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(held.load()) << "the frame was not replayed";
    std::atomic<bool> ran{false};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     if (GetParam().makeBuffer) {
                         const float data[4] = {};
                         VertexBuffer_OGL buffer;
                         EXPECT_TRUE(buffer.Create(sizeof(data), 0, data));
                         buffer.Destroy();
                     }
                     if (GetParam().makeTarget) {
                         EXPECT_TRUE(other->CreateSimple(8, 8, 7, false, false, 16, 0, 0).value);
                     }
                     ran = true;
                 }).value);
    EXPECT_TRUE(ran.load());
    ASSERT_TRUE(c->BeginFrame());
    c->EndFrame();
    const auto pixels = test::ReadTarget(*c, target.get(), kSize, kSize);
    EXPECT_EQ(test::At(pixels, kSize, 10, 32), (test::Pixel{255, 0, 0, 255})) << "the draw missed its quad";
    EXPECT_EQ(test::At(pixels, kSize, 50, 32), (test::Pixel{0, 0, 255, 255}));
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { other->ReleaseGLObjects(); }).value);
}

INSTANTIATE_TEST_SUITE_P(Jobs, JobDuringReplayTest,
                         ::testing::Values(JobCase{"Buffer", true, false}, JobCase{"Target", false, true},
                                           JobCase{"BufferAndTarget", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mrv
