// The model component's animation on Mesa: the standard box (model file 100) built on real
// asset workers with standard sequence 0 (frames of 4, 4 and 6 ticks, no loop section) served
// by the loopback content server; its frames are cached for the box as a finished load leaves
// them. The frame the component's player shows
// after each tick, after a restart and across a rebuild that keeps the same sequence is
// worked out by hand from the frame durations: a frame is left once more ticks have passed
// since it began than it lasts; past the last frame the sequence finishes and the draw
// starts it again at that tick.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/animation/SequencePlayer.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"

namespace mrv {
namespace {

using test::kBoxModel;
constexpr int32_t kSequence = 0;
constexpr int32_t kStart = 1000;
// The box's face 0 colour: hue 0, saturation 4, lightness 64.
constexpr uint16_t kFace0 = 4 << 7 | 64;

struct Step {
    int32_t tick;
    uint32_t frame;
};

class ModelComponentAnimation : public test::ModelComponentFixture {
protected:
    // The box with sequence 0, built and resolved with every frame at kStart.
    std::shared_ptr<ModelComponent> Animated()
    {
        auto model = Component(1, kBoxModel);
        model->animationId = kSequence;
        model->animationReadyCallback = [this] { ++m_ready; };
        m_services.reach.tick = kStart;
        // The sequence's frames as a finished load leaves them for the box (its key is its
        // model id), with the served record's durations.
        std::shared_ptr<AnimSequenceType> record;
        EXPECT_TRUE(s_served->store->TickUntil([&] {
            s_served->manager->Update();
            record = FetchSequenceRecord(s_served->manager.get(), kSequence);
            return record != nullptr;
        }, 30000));
        if (record == nullptr) return model;
        EXPECT_EQ(std::vector<int32_t>(record->frameDurations.begin(), record->frameDurations.end()),
                  (std::vector<int32_t>{4, 4, 6}));
        test::InsertLoadedForm(*record, kBoxModel);
        EXPECT_TRUE(DrawnWithin(*model, 30000));
        return model;
    }

    void ExpectSteps(ModelComponent& model, std::initializer_list<Step> steps)
    {
        for (const Step& s : steps) {
            m_services.reach.tick = s.tick;
            DrawFrame(model);
            ASSERT_NE(model.currentAnimation, nullptr);
            EXPECT_EQ(model.currentAnimation->Frame(), s.frame) << "tick " << s.tick;
        }
    }

    int32_t m_ready = 0;
};

TEST_F(ModelComponentAnimation, FramesStepOnTheTicksAndTheSequenceStartsAgainAfterItsLastFrame)
{
    auto model = Animated();
    ASSERT_NE(model->drawnModel, nullptr);
    ASSERT_NE(model->currentAnimation, nullptr);
    ASSERT_TRUE(model->currentAnimation->Playable());
    EXPECT_EQ(model->pendingAnimation, nullptr);
    EXPECT_EQ(model->currentAnimation->sequenceId, kSequence);
    EXPECT_EQ(m_ready, 1);
    EXPECT_NE(model->animator, nullptr);
    // Frame 0 lasts ticks 1000..1004, frame 1 1005..1008, frame 2 1009..1014; at 1015 the
    // sequence is past its end and starts again, so frame 1 follows at 1020.
    ExpectSteps(*model, {{1000, 0}, {1004, 0}, {1005, 1}, {1008, 1}, {1009, 2}, {1014, 2}, {1015, 0}, {1019, 0},
                         {1020, 1}});
    EXPECT_FALSE(model->currentAnimation->state->player->m_finished);
}

TEST_F(ModelComponentAnimation, ARestartPlaysFromTheFirstFrameAtItsTick)
{
    auto model = Animated();
    ASSERT_NE(model->currentAnimation, nullptr);
    ExpectSteps(*model, {{1010, 2}});
    model->currentAnimation->progress = {3, 4, 5};
    model->RestartAnimation(1010);
    EXPECT_EQ(model->currentAnimation->Frame(), 0u);
    EXPECT_EQ(model->currentAnimation->progress, (std::array<int32_t, 3>{0, 0, 0}));
    // From 1010: frame 0 to 1014, frame 1 from 1015.
    ExpectSteps(*model, {{1014, 0}, {1015, 1}});
    // A restart asked of the request is made by the next draw.
    model->currentAnimation->restartPending = true;
    ExpectSteps(*model, {{1016, 0}, {1020, 0}, {1021, 1}});
}

TEST_F(ModelComponentAnimation, ARecolourDuringTheSequenceContinuesFromItsFrame)
{
    auto model = Animated();
    ASSERT_NE(model->currentAnimation, nullptr);
    ExpectSteps(*model, {{1009, 2}});
    const std::shared_ptr<AnimationRequest> before = model->currentAnimation;
    const std::shared_ptr<Model> drawnBefore = model->drawnModel;
    model->SetRecolour(0, kFace0, 0x7F7F);
    EXPECT_EQ(model->drawnModel, drawnBefore);
    // Rebuilt with the ticks held at 1009: the new request takes 9 ticks of elapsed play, frame
    // 2 begun at 1008.
    ASSERT_TRUE(DrawUntil(*model, [&] { return model->currentAnimation != before; }, 30000));
    EXPECT_NE(model->drawnModel, drawnBefore);
    ASSERT_NE(model->currentAnimation, nullptr);
    EXPECT_EQ(model->currentAnimation->Frame(), 2u);
    EXPECT_EQ(model->resyncAnimation, 0);
    ExpectSteps(*model, {{1014, 2}, {1015, 0}});
}

// The sequence's loop mode (the record's opcode-9 value) 1 clears the loop count before every
// step; other modes leave it as the player counted it.
TEST_F(ModelComponentAnimation, LoopModeOneClearsTheLoopCountEveryStep)
{
    auto model = Animated();
    ASSERT_NE(model->currentAnimation, nullptr);
    AnimSequenceType& record = *model->currentAnimation->state->sequence;
    struct Restore {
        AnimSequenceType& record;
        int32_t mode;
        ~Restore() { record.opcode9Mode = mode; }
    } restore{record, record.opcode9Mode};
    const struct {
        int32_t mode;
        uint32_t loops;
    } cases[] = {{0, 5u}, {1, 0u}, {2, 5u}};
    int32_t tick = kStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        record.opcode9Mode = c.mode;
        SequencePlayer& player = *model->currentAnimation->state->player;
        player.m_loopCount = 5;
        ExpectSteps(*model, {{++tick, 0}});
        EXPECT_EQ(player.m_loopCount, c.loops);
    }
}

TEST_F(ModelComponentAnimation, WithoutASequenceThereIsNoRequest)
{
    auto model = Component(1, kBoxModel);
    ASSERT_TRUE(DrawnWithin(*model, 30000));
    EXPECT_EQ(model->currentAnimation, nullptr);
    EXPECT_EQ(model->pendingAnimation, nullptr);
    EXPECT_EQ(model->animator, nullptr);
    // Restarting nothing does nothing.
    model->RestartAnimation(kStart);
    EXPECT_EQ(model->currentAnimation, nullptr);
}

}  // namespace
}  // namespace mrv
