// The model component's animation on Mesa: the standard box (model file 100) built on real
// asset workers with standard sequence 0 (frames of 4, 4 and 6 ticks, no loop section) served
// by the loopback content server; its frames are cached for the box as a finished load leaves
// them. The frame the component's player shows
// after each tick, after a restart and across a rebuild that keeps the same sequence is
// worked out by hand from the frame durations: a frame is left once more ticks have passed
// since it began than it lasts; past the last frame the sequence finishes and the draw
// starts it again at that tick. A frame sound of standard sequence 9 is heard from the sound
// manager's mixer. The skinned model (model file 102, bone labels 3 and 7) playing the
// lantern's keyframe set (standard sequence 3) is posed once per rendered frame.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/SequencePlayer.h"
#include "client/audio/AudioQueueMixer.h"
#include "client/audio/SoundManager.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/renderer/core/AnimationClock.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "platform/AudioOutput.h"

namespace mrv {
namespace {

using test::kBoxModel;
constexpr int32_t kSequence = 0;
// Sequence 0's frames with effect 1 (content.py's SEQUENCE_SOUND_EFFECT) on frame 1.
constexpr int32_t kSoundingSequence = 9;
constexpr int32_t kSoundEffect = 1;
constexpr int32_t kStart = 1000;
constexpr int32_t kSkinnedModel = 102;
constexpr int32_t kSkeletalSequence = 3;
// The box's face 0 colour: hue 0, saturation 4, lightness 64.
constexpr uint16_t kFace0 = 4 << 7 | 64;

struct Step {
    int32_t tick;
    uint32_t frame;
};

class ModelComponentAnimation : public test::ModelComponentFixture {
protected:
    // The box with the sequence (0 by default), built and resolved with every frame at kStart.
    std::shared_ptr<ModelComponent> Animated(int32_t sequence = kSequence)
    {
        auto model = Component(1, kBoxModel);
        model->animationId = sequence;
        model->animationReadyCallback = [this] { ++m_ready; };
        m_services.reach.tick = kStart;
        // The sequence's frames as a finished load leaves them for the box (its key is its
        // model id), with the served record's durations.
        std::shared_ptr<AnimSequenceType> record;
        EXPECT_TRUE(s_served->store->TickUntil([&] {
            s_served->manager->Update();
            record = FetchSequenceRecord(s_served->manager.get(), sequence);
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

// The ticks step the sequence; the pose is evaluated for every rendered frame, so frames drawn
// within one tick (the animation clock moving 8 ms a frame) do not repeat the last pose.
TEST_F(ModelComponentAnimation, EveryRenderedFramePosesTheModelWithinATick)
{
    auto model = Component(1, kSkinnedModel);
    model->animationId = kSkeletalSequence;
    m_services.reach.tick = kStart;
    // The frame clock moves as the client's does, so the frame sets' loads are retried.
    struct ClockReset {
        ~ClockReset() { FrameClock::Reset(); }
    } clockReset;
    uint64_t nowMs = 1000;
    ASSERT_TRUE(DrawUntil(*model, [&] {
        FrameClock::UpdateAt((nowMs += 20) * 1000000u);
        return model->currentAnimation && model->currentAnimation->Playable();
    }, 30000));
    ASSERT_NE(model->drawnModel, nullptr);
    ASSERT_NE(model->animator, nullptr);
    const auto& loaded = model->currentAnimation->state->frameRequest.result;
    ASSERT_TRUE(loaded != nullptr && loaded->IsSkeletal());
    ASSERT_FALSE(model->drawnModel->parts.empty());
    EXPECT_EQ(model->drawnModel->parts[0]->pose.m_source, model->animator.get()) << "the skinned part is posed";

    // Three frames in one tick, then two in the next.
    const int32_t ticks[] = {kStart + 1, kStart + 1, kStart + 1, kStart + 2, kStart + 2};
    int32_t evaluations = 0;
    int32_t lastKey = model->animator->m_lastFrameId;
    for (int32_t tick : ticks) {
        m_services.reach.tick = tick;
        AnimationClock::Advance(8000000);
        const int32_t frame = m_frameNumber;
        DrawFrame(*model);
        evaluations += model->animator->m_lastFrameId != lastKey ? 1 : 0;
        lastKey = model->animator->m_lastFrameId;
        EXPECT_EQ(model->drawnModel->parts[0]->pose.m_lastTick, frame) << "tick " << tick;
    }
    EXPECT_EQ(evaluations, 5);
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

// Sequence 9 sounds effect 1 (sounds.py: one second of a 440 Hz tone, encoded by oggenc) on its
// second frame. The component plays it on its own emitter as a sound heard everywhere (bus 12,
// sound type 14) when the draw reaches that frame, not before; the sound manager loads it from
// the served content and the mixer's output carries the tone (whole_client.py's filter).
TEST_F(ModelComponentAnimation, AFrameSoundIsHeardFromTheMixerWhenTheDrawReachesItsFrame)
{
    SoundManager sound(s_served->store->store.get(), nullptr, {}, {}, {});
    sound.Audio().SetStepByHand(true);
    ASSERT_TRUE(sound.StartAudio()) << "SDL_AUDIODRIVER=dummy is set by the test run";
    // The test drains the output itself.
    platform::AudioQueueStop(sound.Audio().Mixer()->Queue(), true);

    auto model = Animated(kSoundingSequence);
    ASSERT_NE(model->currentAnimation, nullptr);
    ExpectSteps(*model, {{1004, 0}});
    EXPECT_EQ(model->voices[0], nullptr) << "frame 0 has no sound";
    ExpectSteps(*model, {{1005, 1}});
    const std::shared_ptr<SoundVoice> voice = model->voices[0];
    ASSERT_NE(voice, nullptr) << "frame 1's sound";
    EXPECT_EQ(voice->id, kSoundEffect);
    EXPECT_EQ(voice->bus, 12);
    EXPECT_EQ(voice->soundType, 14);
    EXPECT_EQ(voice->rangeType, SoundManager::kRangeUnlimited);
    ExpectSteps(*model, {{1008, 1}});
    EXPECT_EQ(model->voices[1], nullptr) << "a frame sounds once";

    // The manager's updates load the effect; the mixer's steps fill the output, drained a
    // buffer at a time into a capture of 16-bit stereo frames.
    std::vector<int16_t> played;
    platform::AudioQueueBuffer buffer;
    std::vector<int16_t> storage(2048);
    buffer.mAudioData = storage.data();
    buffer.mAudioDataBytesCapacity = uint32_t(storage.size() * sizeof(int16_t));
    const auto step = [&] {
        sound.Update(0.02f);
        sound.Audio().Mixer()->Core()->Worker()->OnTick(0, 0.001f);
        const uint32_t frames = sound.Audio().Mixer()->CopyToQueueBuffer(&buffer);
        played.insert(played.end(), storage.begin(), storage.begin() + frames * 2);
    };
    ASSERT_TRUE(s_served->store->TickUntil([&] {
        step();
        return voice->state == SoundVoice::kStatePlaying;
    }, 30000))
        << "voice state " << voice->state;
    // A second of the sound's output after it started.
    const size_t started = played.size();
    for (int i = 0; i < 1000 && played.size() < started + 2 * 44100; ++i) step();
    ASSERT_GE(played.size(), started + 2 * 44100) << "the mixer gives no output";
    const std::string capture = test::MakeTempDirRemovedAtExit("model_frame_sound") + "/capture.raw";
    std::ofstream(capture, std::ios::binary)
        .write(reinterpret_cast<const char*>(played.data()), std::streamsize(played.size() * sizeof(int16_t)));
    int status = -1;
    const std::string heard = test::RunCommand(std::string(MRV_PYTHON) + " -B '" + MRV_WHOLE_CLIENT_SCRIPT +
                                                   "' effect '" + capture + "' 0 0 " + std::to_string(kSoundEffect),
                                               &status);
    EXPECT_EQ(status, 0) << heard;
}

}  // namespace
}  // namespace mrv
