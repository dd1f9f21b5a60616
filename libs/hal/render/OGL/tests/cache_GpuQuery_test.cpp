// GPU queries recorded on "Main" and replayed on the "Deferred Render" thread: a samples-passed
// query of a 32 x 32 quad, elapsed times and timestamps through the ring of four, the ring's
// counters, release, and a begin whose end never ran.
#include <GL/glew.h>

#include <chrono>
#include <future>
#include <memory>

#include "CacheTestSupport.h"
#include "hal/render/OGL/resources/GpuQuery_OGL.h"

namespace mrv {
namespace {

class GpuQueryTest : public test::CacheTest {
protected:
    void SetUp() override {
        StartDevice(true, 64);
        m_target = MakeSharedRenderTarget();
        TextureDesc colour = test::ColourDesc(64, 64);
        ASSERT_TRUE(m_target->Create("Queries", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
        m_main->ExecuteAndWait([this](DeferredRenderContext_OGL&) { m_program = test::MakeCoverProgram(1, 1, 1); });
        ASSERT_NE(m_program, 0u);
    }
    void TearDown() override {
        m_main->ExecuteAndWait([this](DeferredRenderContext_OGL&) { glDeleteProgram(m_program); });
        m_target->ReleaseGLObjects();
        Flush();
        m_target.reset();
        CacheTest::TearDown();
    }
    // Records: clear the target, then draw the program over its lower-left 32 x 32 pixels.
    void RecordQuad() {
        m_main->SetRenderTarget(m_target.get());
        m_main->ClearColour(0, 0, 0, 1);
        const uint32_t program = m_program;
        m_main->Run([program](DeferredRenderContext_OGL& c) {
            glViewport(0, 0, 32, 32);
            test::DrawCover(c.Immediate(), program);
            const GLStateCache& s = c.Immediate().m_state;
            glViewport(s.m_viewportX, s.m_viewportY, s.m_viewportWidth, s.m_viewportHeight);
        });
    }
    // One frame of: begin, the quad, end, request the result.
    void QueriedFrame(GpuQuery_OGL& query) {
        Frame([&] {
            query.Begin();
            RecordQuad();
            query.End();
            query.RequestResult();
        });
    }

    RenderTargetHandle m_target;
    uint32_t m_program = 0;
    // Outlives the device (members go after TearDown).
    std::shared_ptr<GpuQuery_OGL> m_leftOpen;
};

TEST_F(GpuQueryTest, SamplesPassedOfA32By32QuadReads1024OnceTheRingWraps) {
    std::shared_ptr<GpuQuery_OGL> query = GpuQuery_OGL::Make();
    EXPECT_FALSE(query->Create(4)) << "a kind above 3 was accepted";
    Frame([&] { ASSERT_TRUE(query->Create(kGpuQuerySamplesPassed)); });
    Flush();
    ASSERT_EQ(query->GetKind(), static_cast<uint32_t>(kGpuQuerySamplesPassed));
    EXPECT_FALSE(query->HasBegun());

    for (int use = 1; use <= 3; ++use) {
        QueriedFrame(*query);
        Flush();
        EXPECT_TRUE(query->HasBegun());
        EXPECT_EQ(query->GetResult(), 0u) << "a result before the ring wrapped, use " << use;
        EXPECT_FALSE(query->IsResultCurrent());
    }
    QueriedFrame(*query);
    Flush();
    EXPECT_TRUE(query->IsWrapped());
    EXPECT_EQ(query->GetCursor(), 0u);
    EXPECT_TRUE(query->HasBegun()) << "the wrapped ring looks unused";
    EXPECT_EQ(query->GetResult(), 1024u);
    EXPECT_TRUE(query->IsResultCurrent());

    // A second read-back without an end in between stores nothing new.
    Frame([&] { query->RequestResult(); });
    Flush();
    EXPECT_EQ(query->GetResult(), 1024u);
    QueriedFrame(*query);
    EXPECT_EQ(query->ReadResultNow(), 1024u);

    // Released off the render thread: the recorded release deletes the names there.
    Frame([&] { query->Release(); });
    Flush();
    EXPECT_EQ(query->GetKind(), static_cast<uint32_t>(kGpuQueryNone));
    EXPECT_FALSE(query->IsWrapped());
}

TEST_F(GpuQueryTest, GpuTimingsComeBack) {
    std::shared_ptr<GpuQuery_OGL> elapsed = GpuQuery_OGL::Make();
    std::shared_ptr<GpuQuery_OGL> stamp = GpuQuery_OGL::Make();
    Frame([&] {
        ASSERT_TRUE(elapsed->Create(kGpuQueryTimeElapsed));
        ASSERT_TRUE(stamp->Create(kGpuQueryTimestamp));
    });
    for (int use = 0; use < 6; ++use) {
        Frame([&] {
            stamp->Begin();
            stamp->End();
            elapsed->Begin();
            for (int i = 0; i < 4; ++i) {
                RecordQuad();
            }
            elapsed->End();
            elapsed->RequestResult();
            stamp->RequestResult();
        });
    }
    Flush();
    EXPECT_GT(elapsed->GetResult(), 0u) << "no elapsed time came back";
    EXPECT_NE(stamp->GetResult(), 0u) << "no timestamp came back";
    // Both stay quiet on the GL error queue.
    GLenum error = GL_NO_ERROR;
    m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { error = glGetError(); });
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GpuQueryTest, ABeginWhoseEndNeverRanLocksNothing) {
    std::shared_ptr<GpuQuery_OGL> query = GpuQuery_OGL::Make();
    Frame([&] { ASSERT_TRUE(query->Create(kGpuQuerySamplesPassed)); });
    // The frame's replay ends between the begin and its end.
    Frame([&] {
        query->Begin();
        RecordQuad();
    });
    Flush();
    ASSERT_TRUE(query->IsActive());

    // Another thread reads the query while the stretch is open: nothing waits for the render thread.
    auto reader = std::async(std::launch::async, [&] { return query->HasBegun() && query->GetResult() == 0; });
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a reader hung on the query";
    EXPECT_TRUE(reader.get());

    // Later stretches close the abandoned one and measure correctly.
    for (int use = 0; use < 5; ++use) {
        QueriedFrame(*query);
    }
    Flush();
    EXPECT_EQ(query->GetResult(), 1024u);
    GLenum error = GL_NO_ERROR;
    m_main->ExecuteAndWait([&](DeferredRenderContext_OGL&) { error = glGetError(); });
    EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));

    // Left open again, then dropped and the device shut down: neither waits for it.
    Frame([&] { query->Begin(); });
    Flush();
    ASSERT_TRUE(query->IsActive());
    query.reset();
    Flush();
    m_leftOpen = GpuQuery_OGL::Make();
    Frame([&] {
        ASSERT_TRUE(m_leftOpen->Create(kGpuQueryAnySamplesPassed));
        m_leftOpen->Begin();
    });
    Flush();
    EXPECT_TRUE(m_leftOpen->IsActive());
}

}  // namespace
}  // namespace mrv
