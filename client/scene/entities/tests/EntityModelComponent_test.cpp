#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/animation/Animator.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/SequencePlayer.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/RecordLists.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/renderer/particles/tests/CompiledParticlesSupport.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "core/math/Noise.h"

namespace mrv {
namespace {

std::shared_ptr<AnimSequenceType> Decoded(const std::string& fixture, int32_t id)
{
    auto sequence = std::make_shared<AnimSequenceType>(nullptr, id);
    const std::vector<uint8_t> bytes = test::ReadFixture(fixture);
    PacketT packet = test::PacketOf(bytes);
    EXPECT_EQ(sequence->Decode(packet), ArchiveStatus::Ready) << fixture;
    sequence->PostDecode();
    return sequence;
}

using test::InsertLoadedForm;
using test::NewPair;
using test::Sound;

// The recording owner with states of packed records seeded into its cache.
class TestOwner : public test::RecordingOwner {
public:
    explicit TestOwner(std::vector<Sound>* sounds = nullptr) : RecordingOwner(nullptr, sounds) {}

    // A state of the record for the pair's source, prepared on the next activation.
    void Seed(int32_t id, const std::shared_ptr<AnimSequenceType>& record, const ModelPair& pair)
    {
        auto state = CreatePooledSequenceState(nullptr, nullptr, id, playerMode, false, false);
        state->sequence = record;
        state->soundEventHandler = soundEventHandler;
        stateCache.Insert(SequenceStateCache::Key(id, pair.source->serial), state, updateCount);
        InsertLoadedForm(*record, pair.source->serial);
    }
    // A new pair with the fixture's record seeded for id, requested on the layer.
    void PlayPrimary(const std::string& fixture, int32_t id, bool yields = false)
    {
        primaryPair = NewPair();
        Seed(id, Decoded(fixture, id), primaryPair);
        RequestPrimarySequence(id, yields, false);
    }
    void PlayBase(const std::string& fixture, int32_t id, int32_t startTick)
    {
        basePair = NewPair();
        Seed(id, Decoded(fixture, id), basePair);
        EXPECT_TRUE(RequestBaseSequence(false, id, 0, false));
        SetBaseSyncTicks(startTick, 0);
    }
    void ShowModels(std::shared_ptr<Model> displayed, std::shared_ptr<Model> primary)
    {
        displayedModel = std::move(displayed);
        primaryModel = std::move(primary);
    }
};

TEST(SequenceStateCacheTest, TheSeventeenthKeyEvictsTheLeastRecentlyUsedAndIdleStatesAge)
{
    SequenceStateCache cache;
    std::vector<std::shared_ptr<SequenceState>> held;
    for (int32_t i = 0; i < 16; ++i) {
        cache.Insert(SequenceStateCache::Key(i, 7), CreatePooledSequenceState(nullptr, nullptr, i, 0, false, false), 0);
    }
    EXPECT_EQ(cache.Free(), 0);
    ASSERT_NE(cache.Find(SequenceStateCache::Key(0, 7), 1), nullptr);  // 1 is now the oldest
    cache.Insert(SequenceStateCache::Key(16, 7), CreatePooledSequenceState(nullptr, nullptr, 16, 0, false, false), 2);
    EXPECT_EQ(cache.Size(), 16);
    EXPECT_EQ(cache.Free(), 0);
    EXPECT_EQ(cache.Find(SequenceStateCache::Key(1, 7), 3), nullptr);
    EXPECT_NE(cache.Find(SequenceStateCache::Key(0, 7), 3), nullptr);
    EXPECT_EQ(SequenceStateCache::Key(2, 7), (uint64_t(2) << 32) | 7u);

    // Key 2 is held elsewhere; at 1002 updates the entries last used at 0 are idle.
    held.push_back(*cache.Find(SequenceStateCache::Key(2, 7), 0));
    cache.EvictIdle(999);
    EXPECT_EQ(cache.Size(), 16) << "999 updates are not idle";
    cache.EvictIdle(1002);
    // Finding key 2 made it the newest; the walk stops at key 0 (999 updates back).
    EXPECT_EQ(cache.Size(), 2);
    EXPECT_NE(cache.Find(SequenceStateCache::Key(2, 7), 1002), nullptr);
    EXPECT_EQ(cache.Free(), 14);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0);
    EXPECT_EQ(cache.Free(), 16);
}

TEST(EntityModelComponentTest, SeventeenSequenceModelPairsEvictTheOldestAndUnusedStatesGoAfter1000Updates)
{
    TestOwner owner;
    auto record = Decoded("em_plain", 40);
    owner.primaryPair = NewPair();
    // 17 different sources of the same sequence, each activated once.
    std::vector<int32_t> serials;
    for (int32_t i = 0; i < 17; ++i) {
        owner.primaryPair = NewPair();
        serials.push_back(owner.primaryPair.source->serial);
        owner.Seed(40, record, owner.primaryPair);
        owner.RequestPrimarySequence(40, false, true);
        owner.Update(1, 10 + i, false, 0);
    }
    EXPECT_EQ(owner.StateCache().Size(), 16);
    uint64_t keys[16];
    owner.StateCache().KeysByAge(keys);
    for (uint64_t key : keys) EXPECT_NE(key, SequenceStateCache::Key(40, serials[0]));
    // The playing state is referenced by the current request and stays.
    for (int32_t i = 0; i < 1001; ++i) owner.Update(1, 40 + i, false, 0);
    EXPECT_EQ(owner.StateCache().Size(), 1);
    owner.StateCache().KeysByAge(keys);
    EXPECT_EQ(keys[0], SequenceStateCache::Key(40, serials[16]));
}

TEST(EntityModelComponentTest, WithoutRequestsTheOwnerIsAskedForTheSequencelessModelUntilOneIsShown)
{
    TestOwner owner;
    owner.primaryReady = false;
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(owner.Update(1, i, false, 0));
    EXPECT_EQ(owner.primaryCalls, (std::vector<int32_t>{-1, -1, -1}));
    owner.primaryReady = true;
    owner.primaryPair = NewPair();
    EXPECT_TRUE(owner.Update(1, 3, false, 0));
    EXPECT_TRUE(owner.Update(1, 4, false, 0));
    EXPECT_EQ(owner.primaryCalls.size(), 4u);
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
    EXPECT_EQ(owner.PrimaryModel(), owner.primaryPair.instance);
}

TEST(EntityModelComponentTest, APrimarySequencePlaysOnSlotZeroRestartsWhenFinishedAndARepeatOnlySetsTheYieldFlag)
{
    TestOwner owner;
    owner.PlayPrimary("em_plain", 41);
    EXPECT_TRUE(owner.Update(1, 100, false, 0));
    SequenceRequest& current = owner.PrimaryLayer().current;
    ASSERT_EQ(current.sequenceId, 41);
    EXPECT_EQ(owner.PrimaryLayer().pending.sequenceId, -1);
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
    Animator& animator = owner.GetAnimatorObject();
    ASSERT_NE(animator.m_requested[0].sequence, nullptr);
    EXPECT_EQ(animator.m_requested[0].sequence, current.state->frameRequest.result);
    EXPECT_EQ(animator.m_requested[1].sequence, nullptr);

    // Requesting it again without force: only the flag changes.
    SequenceState* state = current.state.get();
    owner.RequestPrimarySequence(41, true, false);
    EXPECT_EQ(current.yieldsToBase, 1);
    EXPECT_EQ(owner.PrimaryLayer().pending.sequenceId, -1);
    EXPECT_EQ(current.state.get(), state);

    // Four frames of two ticks: finished by tick 108, restarted and counted.
    EXPECT_EQ(current.playCount, 0);
    for (int32_t t = 101; t <= 112; ++t) owner.Update(1, t, false, 0);
    EXPECT_GE(current.playCount, 1);
    EXPECT_FALSE(current.state->player->m_finished);
}

TEST(EntityModelComponentTest, BaseRequestsAnswerForPendingAndPlayingIdsAndComposeOverThePrimary)
{
    TestOwner owner;
    auto primaryRecord = Decoded("em_plain", 50);
    auto baseRecord = Decoded("em_plain", 51);
    owner.primaryPair = NewPair();
    owner.basePair = NewPair();
    owner.Seed(50, primaryRecord, owner.primaryPair);
    owner.Seed(51, baseRecord, owner.basePair);
    owner.RequestPrimarySequence(50, false, false);
    owner.Update(1, 200, false, 0);
    owner.Update(1, 201, false, 0);

    EXPECT_FALSE(owner.RequestBaseSequence(false, -1, 0, false));
    EXPECT_TRUE(owner.RequestBaseSequence(false, 51, 0, false));
    owner.SetBaseSyncTicks(202, 0);
    EXPECT_TRUE(owner.RequestBaseSequence(false, 51, 9, true)) << "already pending";
    EXPECT_EQ(owner.BaseLayer().pending.delay, 0);
    owner.Update(1, 202, false, 0);
    ASSERT_EQ(owner.BaseLayer().current.sequenceId, 51);
    EXPECT_FALSE(owner.RequestBaseSequence(false, 51, 0, false)) << "already playing";

    // Primary not yielding: slot 0 the primary, slot 1 the base; the base model is shown.
    Animator& animator = owner.GetAnimatorObject();
    EXPECT_EQ(animator.m_requested[0].sequence, owner.PrimaryLayer().current.state->frameRequest.result);
    EXPECT_EQ(animator.m_requested[1].sequence, owner.BaseLayer().current.state->frameRequest.result);
    EXPECT_EQ(owner.DisplayedModel(), owner.basePair.instance);

    // The tint record went from the primary model to the base model.
    owner.PrimaryLayer().current.model->tint[0] = 0.25f;
    owner.StopBaseLayer();
    EXPECT_EQ(owner.stopped, (std::vector<int32_t>{51}));
    owner.Update(1, 203, false, 0);
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
}

TEST(EntityModelComponentTest, ThePoseComesFromTheBaseLayerThenThePrimaryElseTheRestPose)
{
    TestOwner owner;
    EXPECT_EQ(owner.PoseDisplayedModel(99), -1) << "nothing displayed";
    owner.primaryPair = NewPair();
    owner.basePair = NewPair();
    // Skinned parts (two bone ids) take the animator.
    test::AddPart(*owner.primaryPair.instance, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    test::AddPart(*owner.basePair.instance, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    owner.Seed(70, Decoded("em_plain", 70), owner.primaryPair);
    owner.Seed(71, Decoded("em_plain", 71), owner.basePair);
    owner.RequestPrimarySequence(70, false, false);
    ASSERT_TRUE(owner.Update(1, 400, false, 0));
    ASSERT_EQ(owner.PrimaryLayer().current.started, 1);
    PoseBuffer& primaryPose = owner.primaryPair.instance->parts[0]->pose;
    ASSERT_EQ(primaryPose.m_source, owner.GetAnimator());
    EXPECT_EQ(owner.PoseDisplayedModel(400), 0) << "the primary layer alone";
    EXPECT_EQ(primaryPose.m_lastTick, 400);
    EXPECT_TRUE(primaryPose.m_dirty);
    // The base layer started over it: its model is displayed and posed at the tick.
    ASSERT_TRUE(owner.RequestBaseSequence(false, 71, 0, false));
    owner.SetBaseSyncTicks(401, 0);
    owner.Update(1, 401, false, 0);
    ASSERT_EQ(owner.BaseLayer().current.started, 1);
    ASSERT_EQ(owner.DisplayedModel(), owner.basePair.instance);
    PoseBuffer& basePose = owner.basePair.instance->parts[0]->pose;
    EXPECT_EQ(owner.PoseDisplayedModel(401), 1);
    EXPECT_EQ(basePose.m_lastTick, 401);
    EXPECT_EQ(primaryPose.m_lastTick, 400) << "only the displayed model is posed";
    // Neither started: the displayed model is detached to its rest pose.
    owner.BaseLayer().current.started = 0;
    owner.PrimaryLayer().current.started = 0;
    EXPECT_EQ(owner.PoseDisplayedModel(402), -1);
    EXPECT_EQ(basePose.m_source, nullptr);
    EXPECT_EQ(basePose.m_lastTick, 401);
}

TEST(EntityModelComponentTest, ClearingTheAnimationStateDetachesTheDisplayedAndPrimaryModels)
{
    TestOwner owner;
    owner.primaryPair = NewPair();
    test::AddPart(*owner.primaryPair.instance, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    owner.Seed(72, Decoded("em_plain", 72), owner.primaryPair);
    owner.RequestPrimarySequence(72, false, false);
    ASSERT_TRUE(owner.Update(1, 500, false, 0));
    Animator& animator = owner.GetAnimatorObject();
    ASSERT_EQ(animator.m_channelActive[0], 1);
    auto other = test::RenderableModel();
    test::AddPart(*other, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    other->SetPartOverride(owner.GetAnimator());
    owner.ShowModels(other, owner.primaryPair.instance);
    owner.ClearAnimationState();
    EXPECT_EQ(animator.m_channelActive[0], 0);
    EXPECT_EQ(animator.m_channelActive[1], 0);
    EXPECT_EQ(other->parts[0]->pose.m_source, nullptr);
    EXPECT_EQ(owner.primaryPair.instance->parts[0]->pose.m_source, nullptr);
}

TEST(EntityModelComponentTest, AFinishedBaseSequenceNobodyHandlesClearsTheAnimatorAndStops)
{
    TestOwner owner;
    owner.PlayBase("em_plain", 60, 300);
    owner.Update(1, 300, false, 0);
    ASSERT_EQ(owner.BaseLayer().current.sequenceId, 60);
    EXPECT_EQ(owner.DisplayedModel(), owner.basePair.instance);
    EXPECT_NE(owner.GetAnimatorObject().m_requested[1].sequence, nullptr);
    for (int32_t t = 301; t <= 320 && owner.stopped.empty(); ++t) owner.Update(1, t, false, 0);
    EXPECT_EQ(owner.finished, (std::vector<int32_t>{60}));
    EXPECT_EQ(owner.stopped, (std::vector<int32_t>{60}));
    EXPECT_EQ(owner.BaseLayer().current.sequenceId, -1);
    EXPECT_EQ(owner.GetAnimatorObject().m_channelActive[0], 0);
    EXPECT_EQ(owner.GetAnimatorObject().m_channelActive[1], 0);
    EXPECT_EQ(owner.GetAnimatorObject().m_needsEvaluation, 1);
}

TEST(EntityModelComponentTest, MovingRuleThreeFinishesAtOnceAndRuleOnePausesWhileMoving)
{
    {
        TestOwner owner;
        owner.PlayBase("em_moving3", 70, 400);
        owner.Update(1, 400, false, 0);
        ASSERT_EQ(owner.BaseLayer().current.sequenceId, 70);
        owner.Update(1, 401, false, 1);
        EXPECT_EQ(owner.finished, (std::vector<int32_t>{70}));
        EXPECT_EQ(owner.stopped, (std::vector<int32_t>{70}));
    }
    {
        TestOwner owner;
        owner.PlayBase("em_moving1", 71, 500);
        owner.Update(1, 500, false, 0);
        SequencePlayer& player = *owner.BaseLayer().current.state->player;
        owner.Update(1, 503, false, 0);
        const uint32_t frame = player.m_frame;
        EXPECT_EQ(frame, 1u);
        // Moving: each tick becomes delay, the frame stays (8 ticks would have ended it).
        for (int32_t t = 504; t <= 520; ++t) owner.Update(1, t, false, 1);
        EXPECT_EQ(player.m_frame, frame);
        EXPECT_TRUE(owner.finished.empty());
        // Standing again: it resumes where it was, one frame each 2 ticks.
        owner.Update(1, 521, false, 0);
        EXPECT_EQ(player.m_delayTicks, 0u);
        EXPECT_EQ(player.m_frame, frame);
        owner.Update(1, 523, false, 0);
        EXPECT_EQ(player.m_frame, frame + 1);
    }
}

// A channel written alone clears the other one, so the animator's choice follows the layer that
// shows: a base paused while the owner moves hands the pose back to the primary, and a primary
// that yields leaves the base alone in the animator.
TEST(EntityModelComponentTest, AChannelWrittenAloneClearsTheOtherOneForTheAnimatorsChoice)
{
    TestOwner owner;
    owner.PlayPrimary("em_plain", 90);
    owner.Update(1, 600, false, 0);
    owner.PlayBase("em_moving1", 91, 601);
    owner.Update(1, 601, false, 0);
    ASSERT_EQ(owner.BaseLayer().current.sequenceId, 91);
    Animator& animator = owner.GetAnimatorObject();
    const LabelCentroids centroids;
    const auto* primaryData = owner.PrimaryLayer().current.state->frameRequest.result.get();
    const auto* baseData = owner.BaseLayer().current.state->frameRequest.result.get();
    ASSERT_NE(primaryData, nullptr);
    ASSERT_NE(baseData, nullptr);

    // Standing: both written; a frame-based secondary takes precedence.
    EXPECT_EQ(animator.m_channelActive[0], 1);
    EXPECT_EQ(animator.m_channelActive[1], 1);
    animator.Update(centroids);
    ASSERT_EQ(animator.m_currentLayer, &animator.m_frameLayers[1]);
    EXPECT_EQ(animator.m_frameLayers[1].m_sequence.get(), baseData);

    // Moving: the base pauses and does not show; the primary is written alone and played.
    owner.Update(1, 602, false, 1);
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
    EXPECT_EQ(animator.m_channelActive[0], 1);
    EXPECT_EQ(animator.m_channelActive[1], 0);
    animator.Update(centroids);
    ASSERT_EQ(animator.m_currentLayer, &animator.m_frameLayers[0]);
    EXPECT_EQ(animator.m_frameLayers[0].m_sequence.get(), primaryData);

    // Standing with a primary that yields: the base is written alone.
    owner.RequestPrimarySequence(90, true, false);
    owner.Update(1, 603, false, 0);
    EXPECT_EQ(owner.DisplayedModel(), owner.basePair.instance);
    EXPECT_EQ(animator.m_channelActive[0], 0);
    EXPECT_EQ(animator.m_channelActive[1], 1);
    animator.Update(centroids);
    EXPECT_EQ(animator.m_currentLayer, &animator.m_frameLayers[1]);
}

TEST(EntityModelComponentTest, ReadinessExclusivityAndGroundBounds)
{
    TestOwner owner;
    EXPECT_TRUE(owner.IsReady()) << "nothing displayed, no primary model";
    owner.primaryPair = NewPair();
    owner.Update(1, 1, false, 0);
    EXPECT_TRUE(owner.IsReady());
    owner.DisplayedModel()->buildState = ModelBuildState::RenderPiecesBuilt;
    EXPECT_FALSE(owner.IsReady());
    owner.DisplayedModel()->buildState = ModelBuildState::Renderable;

    // A pending base id whose record is not to be had: never exclusive.
    EXPECT_FALSE(owner.IsBaseSequenceExclusive(0));
    owner.RequestBaseSequence(false, 80, 0, false);
    EXPECT_FALSE(owner.IsBaseSequenceExclusive(0));

    // Rule 0 while standing (em_moving3), 3 while moving.
    TestOwner other;
    other.PlayBase("em_moving3", 81, 10);
    other.Update(1, 10, false, 0);
    EXPECT_TRUE(other.IsBaseSequenceExclusive(0));
    EXPECT_FALSE(other.IsBaseSequenceExclusive(1));
    EXPECT_FALSE(EntityModelComponent::SequenceAllowsMovement(*other.BaseLayer().current.state, 0));
    EXPECT_TRUE(EntityModelComponent::SequenceAllowsMovement(*other.BaseLayer().current.state, 1));

    // x0 = floor(1000 - 512) / 512 = 0, z0 = floor(-700 - 768) / 512 = -2 (toward zero).
    owner.SetGroundBounds(Vector3{1000.0f, 0.0f, -700.0f}, 2, 3);
    const float* rect = owner.DisplayedModel()->footprint;
    EXPECT_EQ(rect[0], 0.0f);
    EXPECT_EQ(rect[1], -1024.0f);
    EXPECT_EQ(rect[2], 1023.0f);
    EXPECT_EQ(rect[3], 511.0f);
}

TEST(EntityModelComponentTest, ATickSyncedBaseRequestWaitsForHigherKeysOfItsTickThenStartsAfterTheTick)
{
    TickSyncTable::Install(new TickSyncTable);
    TickSyncTable::Instance()->SetCurrentTick(10);
    {
        TickTicket appearance(TickTicket::kKeyAppearance);
        TickSyncTable::AddTicket(appearance, 10);
        TestOwner owner;
        auto record = Decoded("em_plain", 95);
        owner.basePair = NewPair();
        owner.Seed(95, record, owner.basePair);
        owner.SetBaseSyncTicks(700, 10);
        ASSERT_TRUE(owner.RequestBaseSequence(true, 95, 0, false));
        EXPECT_TRUE(owner.BaseLayer().pending.ticket.IsRegistered());
        for (int32_t t = 700; t < 703; ++t) owner.Update(1, t, false, 0);
        EXPECT_TRUE(owner.baseCalls.empty()) << "held by the key-3 ticket";
        EXPECT_EQ(owner.BaseLayer().pending.sequenceId, 95);
        TickSyncTable::RemoveTicket(appearance);
        owner.Update(1, 703, false, 0);
        EXPECT_EQ(owner.baseCalls, (std::vector<int32_t>{95}));
        EXPECT_EQ(owner.BaseLayer().current.sequenceId, 95);
        EXPECT_EQ(owner.BaseLayer().current.started, 0) << "its own tick is still the current one";
        TickSyncTable::Instance()->AdvanceTick();
        owner.Update(1, 704, false, 0);
        EXPECT_EQ(owner.BaseLayer().current.started, 1);
        EXPECT_EQ(owner.DisplayedModel(), owner.basePair.instance);
    }
    TickSyncTable::DestroyInstance();
}

TEST(EntityModelComponentTest, CompositionRowsAndTheTintRecordMove)
{
    TestOwner owner;
    auto primaryRecord = Decoded("em_plain", 96);
    auto baseRecord = Decoded("em_plain", 97);
    owner.primaryPair = NewPair();
    owner.basePair = NewPair();
    owner.Seed(96, primaryRecord, owner.primaryPair);
    owner.RequestPrimarySequence(96, true, false);
    owner.Update(1, 800, false, 0);
    Animator& animator = owner.GetAnimatorObject();
    // Primary alone: slot 0, the primary model.
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
    EXPECT_EQ(animator.m_requested[0].sequence, owner.PrimaryLayer().current.state->frameRequest.result);
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.0f};
    std::copy(std::begin(tint), std::end(tint), owner.primaryPair.instance->tint);

    // A yielding primary under a showing base: only the base, on slot 1; the tint moves along.
    owner.Seed(97, baseRecord, owner.basePair);
    owner.RequestBaseSequence(false, 97, 0, false);
    owner.SetBaseSyncTicks(801, 0);
    owner.Update(1, 801, false, 0);
    EXPECT_EQ(owner.DisplayedModel(), owner.basePair.instance);
    EXPECT_EQ(animator.m_requested[1].sequence, owner.BaseLayer().current.state->frameRequest.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(owner.basePair.instance->tint[i], tint[i]) << i;

    // An old record with a fourth value above 0 goes back to the defaults on both models.
    owner.basePair.instance->tint[3] = 0.5f;
    owner.StopBaseLayer();
    owner.Update(1, 802, false, 0);
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(owner.basePair.instance->tint[i], 0.0f) << i;
        EXPECT_EQ(owner.primaryPair.instance->tint[i], 0.0f) << i;
    }

    // Neither layer: the animator is cleared and the model kept.
    owner.StopPrimaryLayer();
    animator.m_channelActive[0] = 1;
    owner.Update(1, 803, false, 0);
    EXPECT_EQ(animator.m_channelActive[0], 0);
    EXPECT_EQ(animator.m_channelActive[1], 0);
    EXPECT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
}

TEST(EntityModelComponentTest, EmittersFollowTheModelsPointsTransformAndReset)
{
    test::CompiledParticles particles;
    TestOwner owner;
    owner.SetParticleManager(&particles.manager);
    owner.primaryPair = NewPair();
    // Definition 1 twice: both points share one system.
    for (int i = 0; i < 2; ++i) {
        auto point = std::make_shared<ModelParticlePoint>();
        point->kind = ModelParticlePoint::kEmitter;
        point->id = 1;
        for (auto& c : point->corners) c = {float(i), 2.0f, 0.0f, -1};
        owner.primaryPair.instance->emitterPoints.push_back(point);
    }
    owner.Update(1, 1, false, 0);
    ASSERT_EQ(owner.Emitters().Size(), 1u);
    ASSERT_EQ(owner.Emitters()[0]->emitters.Size(), 2u);
    const ParticleEmitter& second = owner.Emitters()[0]->emitters[1];
    EXPECT_EQ(second.source, owner.primaryPair.instance->emitterPoints[1]);

    // The stored transform places the triangle; UpdateEmittersWith places it without storing.
    const Matrix4x4 moved = Matrix4x4::Translation(Vector3{1.0f, 2.0f, 3.0f});
    owner.SetTransform(moved, 1);
    EXPECT_EQ(owner.Transform(), moved);
    EXPECT_EQ(second.corners[0][0], 2.0f);
    EXPECT_EQ(second.corners[0][1], 4.0f);
    EXPECT_EQ(second.corners[0][2], 3.0f);
    const Matrix4x4 other = Matrix4x4::Translation(Vector3{9.0f, 0.0f, 0.0f});
    owner.UpdateEmittersWith(other, 1);
    EXPECT_EQ(owner.Transform(), moved);
    EXPECT_EQ(second.corners[0][0], 10.0f);
    EXPECT_EQ(second.corners[0][1], 2.0f);

    // Without points every system goes.
    owner.primaryPair.instance->emitterPoints.clear();
    owner.Update(1, 3, false, 0);
    EXPECT_TRUE(owner.Emitters().Empty());
    owner.Reset();
    EXPECT_EQ(owner.DisplayedModel(), nullptr);
    EXPECT_EQ(owner.PrimaryModel(), nullptr);
}

TEST(EntityModelComponentTest, IsReadyRows)
{
    auto record = Decoded("em_plain", 98);
    // Both layers waiting (a current id without state on each): false whatever the models.
    {
        TestOwner owner;
        owner.PrimaryLayer().current.sequenceId = 1;
        owner.BaseLayer().current.sequenceId = 2;
        EXPECT_FALSE(owner.IsReady());
        owner.BaseLayer().current.sequenceId = -1;
        EXPECT_TRUE(owner.IsReady()) << "the base layer does not wait; nothing displayed";
    }
    // The displayed model decides when it passes; else the primary model does.
    {
        TestOwner owner;
        owner.primaryPair = NewPair();
        owner.Seed(98, record, owner.primaryPair);
        owner.RequestPrimarySequence(98, false, false);
        owner.Update(1, 1, false, 0);
        ASSERT_EQ(owner.DisplayedModel(), owner.primaryPair.instance);
        EXPECT_TRUE(owner.IsReady());
        owner.primaryPair.instance->buildState = ModelBuildState::Decoded;
        EXPECT_FALSE(owner.IsReady()) << "displayed fails and is also the primary model";
        // A started primary current with a passing displayed model.
        owner.primaryPair.instance->buildState = ModelBuildState::Renderable;
        // The state without player waits.
        owner.PrimaryLayer().current.started = 0;
        EXPECT_TRUE(owner.IsReady()) << "the base layer has no request, so not both wait";
    }
    // No primary model: true without a displayed model.
    {
        TestOwner owner;
        owner.primaryReady = false;
        owner.Update(1, 1, false, 0);
        EXPECT_TRUE(owner.IsReady());
    }
}

// How a layer's current request stands, for the readiness and exclusivity tables.
enum class Slot { None, IdOnly, NoRecord, NoPlayer, NotStarted, Started };

void Fill(SequenceRequest& request, Slot slot, const std::shared_ptr<AnimSequenceType>& record)
{
    if (slot == Slot::None) return;
    request.sequenceId = record->Id();
    if (slot == Slot::IdOnly) return;
    request.state = CreatePooledSequenceState(nullptr, nullptr, record->Id(), 0, false, false);
    if (slot == Slot::NoRecord) return;
    request.state->sequence = record;
    if (slot == Slot::NoPlayer) return;
    request.state->player = CreatePooledSequencePlayer();
    request.started = slot == Slot::Started ? 1 : 0;
}

TEST(EntityModelComponentTest, IsReadyWaitsOnlyWhileBothLayersWait)
{
    auto record = Decoded("em_plain", 30);
    struct Row {
        Slot primary, base;
        bool ready;
    };
    // A layer waits with an id but no state, or a state without record, player or start.
    const Row rows[] = {
        {Slot::None, Slot::None, true},           {Slot::IdOnly, Slot::IdOnly, false},
        {Slot::NoRecord, Slot::NoRecord, false},  {Slot::NoPlayer, Slot::NoPlayer, false},
        {Slot::NotStarted, Slot::NotStarted, false}, {Slot::IdOnly, Slot::NotStarted, false},
        {Slot::NoRecord, Slot::NoPlayer, false},  {Slot::IdOnly, Slot::None, true},
        {Slot::None, Slot::NoRecord, true},       {Slot::NoPlayer, Slot::Started, true},
        {Slot::Started, Slot::NotStarted, true},  {Slot::Started, Slot::Started, true},
    };
    for (const Row& r : rows) {
        TestOwner owner;
        Fill(owner.PrimaryLayer().current, r.primary, record);
        Fill(owner.BaseLayer().current, r.base, record);
        EXPECT_EQ(owner.IsReady(), r.ready) << int(r.primary) << " / " << int(r.base);
    }
}

TEST(EntityModelComponentTest, IsReadyAsksTheDisplayedModelThenThePrimaryModel)
{
    // Texture 100 is in no region of the atlas: a set of it is not loaded. A material without
    // textures is, and so is a set without an atlas.
    TextureManager manager;
    auto atlas = std::make_shared<TextureAtlas>(&manager, 0, TextureAtlasLayout::Preset(0), &AtlasKind::kValues[0],
                                                uint8_t(0));
    MaterialRef missing;
    missing.materialId = 10;
    missing.textures[0] = 100;
    missing.sizes[0] = 64;
    MaterialRef bare;
    bare.materialId = 11;
    MaterialRefList missingList, bareList;
    missingList.Push(missing);
    bareList.Push(bare);
    enum Kind { Absent, Empty, BelowRenderable, NoSets, NoAtlas, Loaded, NotLoaded, OneNotLoaded };
    const auto make = [&](Kind kind) -> std::shared_ptr<Model> {
        if (kind == Absent) return nullptr;
        auto model = test::RenderableModel();
        if (kind == Empty) return model;
        if (kind == BelowRenderable) {
            model->buildState = ModelBuildState::RenderPiecesBuilt;
            return model;
        }
        model->emitterPoints.push_back(std::make_shared<ModelParticlePoint>());
        if (kind == NoAtlas) model->materialSets.PushBack(std::make_shared<MaterialSet>(nullptr, missingList, false));
        if (kind == Loaded || kind == OneNotLoaded) {
            model->materialSets.PushBack(std::make_shared<MaterialSet>(atlas, bareList, false));
        }
        if (kind == NotLoaded || kind == OneNotLoaded) {
            model->materialSets.PushBack(std::make_shared<MaterialSet>(atlas, missingList, false));
        }
        return model;
    };
    struct Row {
        Kind displayed, primary;
        bool ready;
    };
    const Row rows[] = {
        // A passing displayed model decides.
        {Empty, Absent, true}, {NoSets, NotLoaded, true}, {NoAtlas, Absent, true}, {Loaded, BelowRenderable, true},
        // A failing one hands over to the primary model; without one the answer is false.
        {BelowRenderable, Absent, false}, {NotLoaded, Absent, false}, {OneNotLoaded, Absent, false},
        {NotLoaded, Loaded, true}, {BelowRenderable, NotLoaded, false},
        // Nothing displayed: the primary model, else true.
        {Absent, Absent, true}, {Absent, Empty, true}, {Absent, OneNotLoaded, false}, {Absent, BelowRenderable, false},
    };
    for (const Row& r : rows) {
        TestOwner owner;
        owner.ShowModels(make(r.displayed), make(r.primary));
        EXPECT_EQ(owner.IsReady(), r.ready) << r.displayed << " / " << r.primary;
    }
}

TEST(EntityModelComponentTest, BaseExclusivityAnswersEveryRowOfItsRule)
{
    // em_moving3: moving 3, standing 0; em_holds_moving: moving 0, standing 2; em_plain: 2, 2.
    auto standsStill = Decoded("em_moving3", 31);
    auto holdsMoving = Decoded("em_holds_moving", 32);
    auto plain = Decoded("em_plain", 33);
    struct Row {
        Slot current;
        std::shared_ptr<AnimSequenceType> currentRecord;
        int32_t currentDelay;
        Slot pending;
        std::shared_ptr<AnimSequenceType> pendingRecord;
        int32_t pendingDelay;
        int32_t movesPending;
        bool exclusive;
    };
    const Row rows[] = {
        // With a base current: its delay, then its rule, then the pending state's rule.
        {Slot::Started, standsStill, 0, Slot::None, nullptr, 0, 0, true},
        {Slot::Started, standsStill, 0, Slot::None, nullptr, 0, -1, true},
        {Slot::Started, standsStill, 0, Slot::None, nullptr, 0, 1, false},
        {Slot::Started, holdsMoving, 0, Slot::None, nullptr, 0, 2, true},
        {Slot::Started, holdsMoving, 0, Slot::None, nullptr, 0, 0, false},
        {Slot::Started, standsStill, 4, Slot::None, nullptr, 0, 0, false},
        {Slot::NotStarted, standsStill, 0, Slot::None, nullptr, 0, 0, true},
        {Slot::Started, plain, 0, Slot::NoPlayer, standsStill, 0, 0, true},
        {Slot::Started, plain, 0, Slot::NoPlayer, holdsMoving, 0, 0, false},
        {Slot::Started, plain, 0, Slot::NoPlayer, holdsMoving, 0, 1, true},
        {Slot::Started, plain, 0, Slot::IdOnly, standsStill, 0, 0, false},
        {Slot::Started, plain, 0, Slot::NoRecord, standsStill, 0, 0, false},
        {Slot::IdOnly, standsStill, 0, Slot::None, nullptr, 0, 0, false},
        {Slot::IdOnly, standsStill, 0, Slot::NoPlayer, standsStill, 0, 0, true},
        {Slot::NoRecord, standsStill, 0, Slot::NoPlayer, holdsMoving, 0, 1, true},
        {Slot::IdOnly, standsStill, 3, Slot::NoPlayer, standsStill, 0, 0, false},
        // Without one: no pending, a pending delay, or a pending id whose record is not to be
        // had (no definitions here; the served tests fetch one) answer false.
        {Slot::None, nullptr, 0, Slot::None, nullptr, 0, 0, false},
        {Slot::None, nullptr, 0, Slot::IdOnly, standsStill, 0, 0, false},
        {Slot::None, nullptr, 0, Slot::NoPlayer, standsStill, 0, 0, false},
        {Slot::None, nullptr, 0, Slot::NoPlayer, standsStill, 2, 0, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        TestOwner owner;
        SequenceRequest& current = owner.BaseLayer().current;
        SequenceRequest& pending = owner.BaseLayer().pending;
        if (r.current != Slot::None) Fill(current, r.current, r.currentRecord);
        current.delay = r.currentDelay;
        if (r.pending != Slot::None) Fill(pending, r.pending, r.pendingRecord);
        pending.delay = r.pendingDelay;
        EXPECT_EQ(owner.IsBaseSequenceExclusive(r.movesPending), r.exclusive) << "row " << i;
    }
    // For one state: true without a record, false where the rule in force is 0.
    auto state = CreatePooledSequenceState(nullptr, nullptr, 31, 0, false, false);
    EXPECT_TRUE(EntityModelComponent::SequenceAllowsMovement(*state, 0));
    state->sequence = holdsMoving;
    EXPECT_FALSE(EntityModelComponent::SequenceAllowsMovement(*state, 1));
    EXPECT_TRUE(EntityModelComponent::SequenceAllowsMovement(*state, 0));
}

TEST(EntityModelComponentTest, RequeueCancelAndPlayedThrough)
{
    TestOwner owner;
    owner.PlayPrimary("em_plain", 99);
    owner.Update(1, 900, false, 0);
    owner.Update(1, 903, false, 0);
    SequenceRequest& current = owner.PrimaryLayer().current;
    SequenceRequest& pending = owner.PrimaryLayer().pending;
    const SequencePlayer& player = *current.state->player;
    // Activation counts ticks from the request's start tick (0 here).
    EXPECT_EQ(current.state->activationElapsed, 901);
    current.state->activationElapsed = 0;
    EXPECT_FALSE(EntityModelComponent::HasPlayedThrough(*current.state));

    owner.RequeueCurrentAtPosition(0);
    EXPECT_EQ(pending.sequenceId, 99);
    EXPECT_EQ(pending.playFromTick, 1);
    EXPECT_EQ(pending.fromElapsed, int32_t(player.GetElapsedTicks()));
    EXPECT_EQ(pending.fromLoops, int32_t(player.m_loopCount));
    pending.fromElapsed = 77;
    owner.RequeueCurrentAtPosition(0);
    EXPECT_EQ(pending.fromElapsed, 77) << "a pending id is kept";

    owner.CancelPendingSequence(0);
    EXPECT_EQ(pending.sequenceId, -1);
    EXPECT_EQ(pending.delay, 0);

    // Eight ticks long without a loop-back frame: played through once elapsed plus the
    // activation count reaches 8.
    current.state->activationElapsed = 8;
    EXPECT_TRUE(EntityModelComponent::HasPlayedThrough(*current.state));
    EXPECT_TRUE(owner.StartCurrentSequences(1, 904));
}

TEST(EntityModelComponentTest, PlayedThroughCountsTheLoopSectionFromTheEnd)
{
    // Ten frames of 1..10 ticks; a loop-back of 2 loops the last two frames (9 + 10 = 19 ticks).
    auto record = std::make_shared<AnimSequenceType>(nullptr, 70);
    RenewArray(record->frameDurations, 10);
    for (int32_t i = 0; i < 10; ++i) record->frameDurations[size_t(i)] = i + 1;
    const struct {
        int32_t loopBack;
        int32_t playerMode;
        int32_t length;  // summed by hand
    } rows[] = {
        {2, 1, 9 + 10},
        {7, 1, 4 + 5 + 6 + 7 + 8 + 9 + 10},
        {-1, 1, 55},
        {2, 2, 55},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "loop-back " << r.loopBack << " mode " << r.playerMode);
        record->loopBackFrames = r.loopBack;
        auto state = CreatePooledSequenceState(nullptr, nullptr, 70, r.playerMode, false, false);
        state->sequence = record;
        state->player = CreatePooledSequencePlayer();
        ASSERT_EQ(state->player->GetElapsedTicks(), 0u);
        state->activationElapsed = r.length - 1;
        EXPECT_FALSE(EntityModelComponent::HasPlayedThrough(*state));
        state->activationElapsed = r.length;
        EXPECT_TRUE(EntityModelComponent::HasPlayedThrough(*state));
    }
}

// The frame-sound value of frame 1 of em_sounds (low 1000, high 2000) for a rand() draw,
// expected from Python: 1000 + int(1000 * (draw / 2**31)), the draw a float below 1.
TEST(FrameSoundsTest, TheBoundedValueIsLowPlusTheRangeTimesTheDrawOverTwoToThe31)
{
    std::vector<Sound> sounds;
    auto state = CreatePooledSequenceState(nullptr, nullptr, 90, 0, false, false);
    state->sequence = Decoded("em_sounds", 90);
    state->player = CreatePooledSequencePlayer();
    state->soundEventHandler = [&sounds](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
        sounds.emplace_back(a, b, c, d, e, f);
    };
    static int s_draw;
    EntityModelComponent::s_rand = [] { return s_draw; };
    const struct {
        int draw;
        int32_t expected;
    } cases[] = {{0, 1000}, {1073741824, 1500}, {536870912, 1250}, {2147483647, 1999}, {2147483520, 1999}};
    for (const auto& c : cases) {
        sounds.clear();
        s_draw = c.draw;
        state->lastSoundFrame = 0;
        state->player->m_frame = 1;
        TriggerSequenceFrameSounds(*state);
        ASSERT_EQ(sounds.size(), 1u) << c.draw;
        EXPECT_EQ(std::get<5>(sounds[0]), c.expected) << c.draw;
        EXPECT_EQ(state->sequence->PickFrameSoundValue(1, AnimSequenceType::FrameSoundDraw(c.draw)), c.expected)
            << c.draw;
    }
    EntityModelComponent::s_rand = nullptr;
}

// Expected draws from the generator formula in Python: state' = (state x 31415821 + 1) mod
// 2^30, variant = ((state' >> 15) x 3) >> 15 when that product is at least 32768.
TEST(FrameSoundsTest, VariantsVolumesBoundsAndFrameRanges)
{
    std::vector<Sound> sounds;
    auto state = CreatePooledSequenceState(nullptr, nullptr, 90, 0, false, false);
    state->sequence = Decoded("em_sounds", 90);
    state->player = CreatePooledSequencePlayer();
    state->soundEventHandler = [&sounds](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
        sounds.emplace_back(a, b, c, d, e, f);
    };
    EntityModelComponent::s_rand = [] { return 1073741824; };
    Lcg30& lcg = SharedLcg30();
    const Lcg30 saved = lcg;

    struct Case {
        uint32_t state;
        int32_t last, frame;
        std::vector<Sound> expected;
        uint32_t stateAfter;
    };
    const std::vector<Case> cases = {
        // Frame 0 of three variants: 123456789 -> 255991826, variant 0 (id 100, loops 2, delay 3).
        {123456789, -1, 0, {Sound{100, 2, 40, 9, 3, 256}}, 255991826},
        // 265305323 -> 1067868656, variant 2: id 102 with the first entry's loops and delay.
        {265305323, -1, 0, {Sound{102, 2, 40, 9, 3, 256}}, 1067868656},
        // Frames 1 and 2, one variant each: no draw; frame 1 bounded: 1000 + (int)(1000 x 0.5).
        {5, 0, 2, {Sound{200, 0, 255, 9, 0, 1500}, Sound{300, 1, 255, 9, 1, 256}}, 5},
        // Backwards to frame 2 after 4: one frame (5) is past the table, nothing plays.
        {5, 4, 2, {}, 5},
        // Backwards to frame 1 after 2: frame 3 alone, which has no sound.
        {5, 2, 1, {}, 5},
        // The frame handled last: nothing.
        {5, 0, 0, {}, 5},
        {5, 3, 4, {Sound{500, 0, 255, 9, 0, 256}}, 5},
        // Up to frame 9: frames 2..4 (never past the table's five).
        {5, 1, 9, {Sound{300, 1, 255, 9, 1, 256}, Sound{500, 0, 255, 9, 0, 256}}, 5},
    };
    for (const Case& c : cases) {
        sounds.clear();
        lcg.state = c.state;
        state->lastSoundFrame = c.last;
        state->player->m_frame = uint32_t(c.frame);
        TriggerSequenceFrameSounds(*state);
        EXPECT_EQ(sounds, c.expected) << c.last << " -> " << c.frame;
        EXPECT_EQ(lcg.state, c.stateAfter) << c.last << " -> " << c.frame;
        EXPECT_EQ(state->lastSoundFrame, c.frame);
    }
    // From frame 0 to frame 1: frame 1.
    sounds.clear();
    state->lastSoundFrame = 0;
    state->player->m_frame = 1;
    TriggerSequenceFrameSounds(*state);
    EXPECT_EQ(sounds, (std::vector<Sound>{Sound{200, 0, 255, 9, 0, 1500}}));
    // A return to frame 0 handles frame 0 alone.
    sounds.clear();
    lcg.state = 123456789;
    state->lastSoundFrame = 3;
    state->player->m_frame = 0;
    TriggerSequenceFrameSounds(*state);
    EXPECT_EQ(sounds, (std::vector<Sound>{Sound{100, 2, 40, 9, 3, 256}}));
    // The same frame again: nothing.
    sounds.clear();
    TriggerSequenceFrameSounds(*state);
    EXPECT_TRUE(sounds.empty());

    // No volume list and no bounds: 255 and 256; the sequence value -1 when not given.
    auto plain = CreatePooledSequenceState(nullptr, nullptr, 91, 0, false, false);
    plain->sequence = Decoded("em_sounds_plain", 91);
    plain->player = CreatePooledSequencePlayer();
    plain->soundEventHandler = state->soundEventHandler;
    sounds.clear();
    TriggerSequenceFrameSounds(*plain);
    EXPECT_EQ(sounds, (std::vector<Sound>{Sound{7, 0, 255, -1, 0, 256}}));
    lcg = saved;
    EntityModelComponent::s_rand = nullptr;
}

TEST(FrameSoundsTest, APlayingSequenceFiresItsFrameSoundsThroughTheOwnersHandler)
{
    std::vector<Sound> sounds;
    TestOwner owner(&sounds);
    owner.PlayPrimary("em_sounds_plain", 92);
    owner.Update(1, 600, false, 0);
    owner.Update(1, 600, false, 0);
    EXPECT_EQ(sounds, (std::vector<Sound>{Sound{7, 0, 255, -1, 0, 256}}));
}

}  // namespace
}  // namespace mrv
