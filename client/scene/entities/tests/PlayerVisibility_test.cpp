// The local player's visibility estimate over real samples-passed queries on the GPU: the
// values of visibility_reference.py's runs (in full view, behind a wall, sampled at 120 Hz, no
// valid rectangle, half outside the view, a view smaller than the target), the query set taken
// from the pool and given back when disabled, and nothing done without a displayed model.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "client/renderer/core/GpuQueryPool.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/PlayerVisibilityEstimate.h"
#include "hal/render/OGL/resources/GpuQuery_OGL.h"

namespace mrv {
namespace {

// The displayed model is the component's own; the test gives the player one directly.
struct DisplayedModelAccess : EntityModelComponent {
    // Naming the member through the derived struct satisfies the access check, yet the pointer
    // formed has the base's type, so it applies to a plain EntityModelComponent. The returned
    // reference lets a test both set the model and clear it.
    static std::shared_ptr<Model>& Of(EntityModelComponent& component) {
        return component.*(&DisplayedModelAccess::displayedModel);
    }
};

// One step of a run. The width x height patch is drawn under the query and seconds goes to Update;
// index, value and average are what the estimate must hold afterwards.
struct ReferenceFrame {
    float seconds = 0.0f;
    int32_t width = 0, height = 0, index = 0;
    float value = 0.0f, average = 0.0f;
};

struct ReferenceRun {
    std::string name;
    EntityScreenRect rect;
    ViewRectPixels view;
    int32_t targetWidth = 0, targetHeight = 0;
    std::vector<ReferenceFrame> frames;
};

// The first word of a line picks what it fills. Rect, view and frame lines write to the last run,
// so a scenario line has to come before them. Other lines are skipped, and a file that can't be
// opened gives an empty list, which the test's count check catches.
std::vector<ReferenceRun> LoadReference() {
    std::ifstream in(MRV_VISIBILITY_REFERENCE);
    std::vector<ReferenceRun> runs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "scenario") {
            runs.emplace_back();
            fields >> runs.back().name;
        } else if (kind == "rect") {
            int valid = 0;
            EntityScreenRect& r = runs.back().rect;
            fields >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> r.b >> valid;
            r.valid = valid != 0;
        } else if (kind == "view") {
            ReferenceRun& run = runs.back();
            fields >> run.view.x >> run.view.y >> run.view.width >> run.view.height >> run.targetWidth >>
                run.targetHeight;
        } else if (kind == "frame") {
            ReferenceFrame f;
            fields >> f.seconds >> f.width >> f.height >> f.index >> f.value >> f.average;
            runs.back().frames.push_back(f);
        }
    }
    return runs;
}

class PlayerVisibilityTest : public test::CacheTest {
protected:
    void SetUp() override {
        StartDevice(true, 64);
        m_target = MakeSharedRenderTarget();
        TextureDesc colour = test::ColourDesc(64, 64);
        ASSERT_TRUE(m_target->Create("Visibility", GL_TEXTURE_2D, &colour, 1, nullptr, 0).value);
        // The program is made on the render context, and the wait is what lets the next line read
        // m_program.
        m_main->ExecuteAndWait([this](DeferredRenderContext_OGL&) { m_program = test::MakeCoverProgram(1, 1, 1); });
        ASSERT_NE(m_program, 0u);
        m_player = std::make_unique<PlayerEntity>();
        DisplayedModelAccess::Of(m_player->modelComponent) = std::make_shared<Model>();
    }
    // The player goes before the pool is cleared, because its model may still hold a query set
    // taken from that pool. The target's GL objects are released and flushed before its handle is
    // dropped, while the device is still up.
    void TearDown() override {
        m_player.reset();
        m_pool.Clear();
        m_main->ExecuteAndWait([this](DeferredRenderContext_OGL&) { glDeleteProgram(m_program); });
        m_target->ReleaseGLObjects();
        Flush();
        m_target.reset();
        CacheTest::TearDown();
    }
    Model& DisplayedModel() { return *m_player->modelComponent.DisplayedModel(); }

    // The player's query counts a width x height patch of the target, frame after frame until
    // its result is that patch's (the ring of four lags the draws).
    void PassPixels(int32_t width, int32_t height) {
        // A failed ASSERT returns from this helper alone; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(DisplayedModel().querySet);
        ASSERT_EQ(DisplayedModel().querySet->queries.size(), 1u);
        GpuQuery_OGL& query = *DisplayedModel().querySet->queries[0];
        const uint32_t program = m_program;
        // Six frames run past the ring of four, so counts of the previous patch size are gone
        // before the result is read.
        for (int i = 0; i < 6; ++i) {
            Frame([&] {
                query.Begin();
                m_main->SetRenderTarget(m_target.get());
                m_main->ClearColour(0, 0, 0, 1);
                m_main->Run([program, width, height](DeferredRenderContext_OGL& c) {
                    // An empty patch draws nothing, which makes the query count 0.
                    if (width > 0 && height > 0) {
                        glViewport(0, 0, width, height);
                        test::DrawCover(c.Immediate(), program);
                    }
                    // The direct glViewport call above bypasses the state cache, so the cached
                    // viewport is put back to keep the cache and GL in agreement.
                    const GLStateCache& s = c.Immediate().m_state;
                    glViewport(s.m_viewportX, s.m_viewportY, s.m_viewportWidth, s.m_viewportHeight);
                });
                query.End();
                query.RequestResult();
            });
        }
        Flush();
        // Each pixel of the patch passes once, so 32 x 16 counts 512. A patch must fit the 64 x 64
        // target, or clipping makes the count fall short.
        ASSERT_EQ(query.GetResult(), uint32_t(width * height));
    }

    RenderTargetHandle m_target;
    uint32_t m_program = 0;
    GpuQueryPool m_pool;
    std::unique_ptr<PlayerEntity> m_player;
};

TEST_F(PlayerVisibilityTest, TheEstimateFollowsTheReferenceRunsOverRealQueries) {
    const std::vector<ReferenceRun> runs = LoadReference();
    // Without this check a missing reference file would leave the loop empty and the test would
    // pass having compared nothing.
    ASSERT_EQ(runs.size(), 5u) << "reference not read from " << MRV_VISIBILITY_REFERENCE;
    for (const ReferenceRun& run : runs) {
        SCOPED_TRACE(run.name);
        m_player->screenRect = run.rect;
        // The runs share one model. Dropping its set makes the next Update take one from the pool
        // again, so the run doesn't start on the last run's queries.
        DisplayedModel().querySet.reset();
        PlayerVisibilityEstimate estimate;
        // The first enabled frame only takes the query set.
        estimate.Update(true, m_player.get(), m_pool, run.targetWidth, run.targetHeight, run.view, 0.05f);
        ASSERT_TRUE(DisplayedModel().querySet) << "no query set from the pool";
        EXPECT_FALSE(estimate.sampled);
        EXPECT_EQ(estimate.value, 0.0f);
        float previous = 0.0f;
        for (size_t i = 0; i < run.frames.size(); ++i) {
            const ReferenceFrame& f = run.frames[i];
            SCOPED_TRACE("frame " + std::to_string(i));
            // The patch is drawn before Update so that the estimate finds this frame's count in
            // the query.
            PassPixels(f.width, f.height);
            estimate.Update(true, m_player.get(), m_pool, run.targetWidth, run.targetHeight, run.view, f.seconds);
            EXPECT_EQ(estimate.sampleIndex, f.index);
            EXPECT_NEAR(estimate.average, f.average, 1e-6);
            EXPECT_NEAR(estimate.value, f.value, 1e-6);
            EXPECT_LE(estimate.value, 1.0f) << "overshoot";
            // Easing never passes the target it moves to.
            if (estimate.value < previous) {
                EXPECT_GE(estimate.value, estimate.average);
            }
            if (estimate.value > previous) {
                // The max also catches a rise away from the target: with previous 0.5 and average
                // 0.3 the limit is 0.5, so a value of 0.6 fails.
                EXPECT_LE(estimate.value, std::max(estimate.average, previous));
            }
            previous = estimate.value;
        }
        EXPECT_TRUE(estimate.sampled);
    }
}

TEST_F(PlayerVisibilityTest, DisablingGivesOneAndReturnsTheQuerySetAndNoModelChangesNothing) {
    PlayerVisibilityEstimate estimate;
    const ViewRectPixels view{0, 0, 64, 64};
    estimate.Update(true, m_player.get(), m_pool, 64, 64, view, 0.05f);
    ASSERT_TRUE(DisplayedModel().querySet);
    EXPECT_TRUE(m_pool.HasSetsInUse());
    // A value other than 1 shows that the 1 expected below is written by the disabling call.
    estimate.value = 0.25f;

    estimate.Update(false, m_player.get(), m_pool, 64, 64, view, 0.05f);
    EXPECT_EQ(estimate.value, 1.0f);
    EXPECT_FALSE(DisplayedModel().querySet);
    EXPECT_FALSE(m_pool.HasSetsInUse()) << "the set was not given back";

    // A player without a displayed model, or none at all, leaves the estimate as it is.
    DisplayedModelAccess::Of(m_player->modelComponent).reset();
    estimate.value = 0.5f;
    estimate.timer = 0.0f;
    // Each call passes 0.05 seconds, so a timer still at 0 shows that Update left before counting
    // time. The first call has a player without a model, the second no player.
    estimate.Update(true, m_player.get(), m_pool, 64, 64, view, 0.05f);
    estimate.Update(false, nullptr, m_pool, 64, 64, view, 0.05f);
    EXPECT_EQ(estimate.value, 0.5f);
    EXPECT_EQ(estimate.timer, 0.0f);
    EXPECT_FALSE(estimate.sampled);
}

}  // namespace
}  // namespace mrv
