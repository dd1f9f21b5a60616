// The entity model component over a real definition manager: the record packer's sequence
// records in archive 20 group 0, served by the loopback content server to the archive store and
// its content worker. A request made while the sequences' group is held back stays pending and
// activates once the record arrives; exclusivity, the moving rules and the frame sounds read the
// served records. Frames come as a complete loaded form put into the record's loaded-sequence
// cache, which the frame request answers from as after a finished load.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/Animator.h"
#include "client/animation/Frame.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/SequencePlayer.h"
#include "client/animation/Skeleton.h"
#include "client/config/NpcTypeList.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "core/math/Noise.h"

namespace mrv {
namespace {

using test::Sound;

// Ids are the files' positions: tools/recordpack/tables/entitymodel.table.
const std::vector<std::string>& ServedSequences()
{
    static const std::vector<std::string> names = {"em_plain",        "em_moving3", "em_moving1",     "em_sounds",
                                                   "em_sounds_plain", "em_masked",  "em_masked_none", "em_unmasked"};
    return names;
}
constexpr int32_t kPlain = 0;
constexpr int32_t kMoving3 = 1;
constexpr int32_t kSounds = 3;
constexpr int32_t kMasked = 5;
constexpr int32_t kMaskedNone = 6;
constexpr int32_t kUnmasked = 7;
constexpr int32_t kNoRecord = 40;

// The label masks of archive 2 group 77, ids as above.
const std::vector<std::string>& ServedLabelMasks()
{
    static const std::vector<std::string> names = {"em_mask_none", "em_mask_two"};
    return names;
}

std::string ServedManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = manifest.find(from);
        if (at == std::string::npos) return false;
        manifest.replace(at, from.size(), to);
        return true;
    };
    const std::string group80 = test::GroupJson(80, test::EmptyRecords(1));
    const bool ok = replace(group80, test::FixtureGroup(77, ServedLabelMasks()) + ", " + group80) &&
                    replace(test::ArchiveJson(20, {test::GroupJson(0, test::EmptyRecords(1))}),
                            test::ArchiveJson(20, {test::FixtureGroup(0, ServedSequences())}));
    return ok ? manifest : std::string();
}

// A skeleton file of three transforms and no bones: 0 an origin over labels 0 and 1, 1 a
// translation of label 1, 2 a translation of label 0.
std::shared_ptr<Skeleton> TwoLabelSkeleton()
{
    const std::vector<uint8_t> bytes = {0, 3, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // count, types, reserved
                                        2, 1, 1, 0, 1, 1, 0,                       // label counts, labels
                                        0, 0, 0, 0, 0};                            // bones, poses, index list
    auto skeleton = std::make_shared<Skeleton>();
    PacketT packet = test::PacketOf(bytes);
    EXPECT_TRUE(Skeleton::Decode(*skeleton, 9, packet));
    return skeleton;
}

// A frame file of that skeleton moving transforms 1 and 2 by value along one axis (flag 1 x,
// 4 z; a one-byte signed smart is value + 64).
std::shared_ptr<Frame> BothTranslated(const std::shared_ptr<Skeleton>& skeleton, uint8_t axis, int value)
{
    const uint8_t v = uint8_t(value + 64);
    const std::vector<uint8_t> bytes = {1, 0, 9, 0, 3, 0, axis, axis, v, v};
    auto frame = std::make_shared<Frame>();
    EXPECT_TRUE(Frame::Decode(*frame, skeleton, test::PacketOf(bytes)));
    return frame;
}

// The record's loaded form for a model serial as the frame-set load leaves it: its frames (each
// the given one) baked serially over its durations.
void InsertBakedForm(AnimSequenceType& record, int32_t serial, const std::shared_ptr<Frame>& frame)
{
    std::shared_ptr<FrameSetLoadTask> task = FrameSetLoadTaskPool().Create();
    const std::vector<std::shared_ptr<Frame>> frames(record.frameDurations.Count(), frame);
    const std::vector<int32_t> counts(record.frameDurations.begin(), record.frameDurations.end());
    FrameSetLoadTask::DecodeSerially(*task, frames, counts, LabelCentroids{});
    (void)record.LoadedForms().Insert(uint32_t(serial), task);
}

class EntityModelServedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string manifest = ServedManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds archive 20";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }

    // Serves the set and loads the manager until its state is ready.
    void Start(const std::vector<std::string>& switches = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(served.Start(s_root, switches));
        ASSERT_TRUE(Tick([&] { return served.manager->State() == DefinitionLoadState::Ready; }));
        owner = std::make_unique<test::RecordingOwner>(served.manager.get(), &sounds);
    }
    void TearDown() override
    {
        owner.reset();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
    }
    // Ticks the store and the manager until done() holds.
    bool Tick(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            return done();
        }, timeoutMs);
    }
    AnimSequenceTypeList* Sequences() const
    {
        return dynamic_cast<AnimSequenceTypeList*>(served.manager->GetList(TypeOrdinal::AnimSequence));
    }
    // The list's answer for an id, and its record.
    std::shared_ptr<AnimSequenceType> Record(int32_t id, const ArchiveStatus** status = nullptr)
    {
        const ArchiveStatus* answer = nullptr;
        std::shared_ptr<AnimSequenceType> record = *Sequences()->Get(id, &answer);
        if (status != nullptr) *status = answer;
        return record;
    }

    static inline std::string s_root;
    test::ServedDefinitions served;
    std::vector<Sound> sounds;
    std::unique_ptr<test::RecordingOwner> owner;
    int32_t tick = 100;
};

TEST_F(EntityModelServedTest, ARequestWaitsWhileItsRecordIsPendingAndActivatesWhenItArrives)
{
    Start({"--hold", "20/0"});
    owner->primaryPair = test::NewPair();
    owner->RequestPrimarySequence(kPlain, false, false);
    SequenceRequest& pending = owner->PrimaryLayer().pending;
    SequenceRequest& current = owner->PrimaryLayer().current;
    // The state's first fetch asked for the group; while it is held every update tries again.
    ASSERT_TRUE(Tick([&] {
        owner->Update(1, tick++, false, 0);
        return served.content.Has("fault hold 20/0");
    }));
    for (int i = 0; i < 10; ++i) {
        served.store->Tick();
        served.manager->Update();
        EXPECT_FALSE(owner->Update(1, tick++, false, 0));
    }
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(Record(kPlain, &status), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_EQ(pending.sequenceId, kPlain);
    ASSERT_NE(pending.state, nullptr);
    EXPECT_EQ(pending.state->sequence, nullptr);
    EXPECT_EQ(current.sequenceId, -1);
    EXPECT_EQ(owner->DisplayedModel(), nullptr);
    EXPECT_GE(owner->primaryCalls.size(), 11u);
    for (int32_t id : owner->primaryCalls) EXPECT_EQ(id, kPlain);

    // Released: the component's own fetch gets the record; the frames are still to come.
    ASSERT_EQ(::kill(served.content.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(Tick([&] {
        owner->Update(1, tick++, false, 0);
        return pending.state->sequence != nullptr;
    }));
    EXPECT_EQ(pending.state->sequence, Record(kPlain)) << "the list's shared record";
    EXPECT_EQ(pending.state->sequence->opcode9Mode, 2);
    EXPECT_EQ(current.sequenceId, -1) << "no frames yet";

    test::InsertLoadedForm(*pending.state->sequence, owner->primaryPair.source->serial);
    EXPECT_TRUE(owner->Update(1, tick, false, 0));
    EXPECT_EQ(current.sequenceId, kPlain);
    EXPECT_EQ(pending.sequenceId, -1);
    ASSERT_NE(current.state, nullptr);
    ASSERT_TRUE(current.state->player);
    EXPECT_EQ(owner->DisplayedModel(), owner->primaryPair.instance);
    EXPECT_EQ(owner->GetAnimatorObject().m_requested[0].sequence, current.state->frameRequest.result);
}

TEST_F(EntityModelServedTest, ExclusivityAndTheMovingRuleReadTheServedRecords)
{
    Start();
    owner->basePair = test::NewPair();
    // No base current: the pending id's record is fetched; false until it arrives.
    ASSERT_TRUE(owner->RequestBaseSequence(false, kMoving3, 0, false));
    ASSERT_TRUE(Tick([&] { return owner->IsBaseSequenceExclusive(0); })) << "standing rule 0";
    EXPECT_FALSE(owner->IsBaseSequenceExclusive(1)) << "moving rule 3";

    // An id without a record never activates and is never exclusive.
    ASSERT_TRUE(owner->RequestBaseSequence(false, kNoRecord, 0, false));
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(Tick([&] {
        (void)Record(kNoRecord, &status);
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Missing);
    for (int i = 0; i < 5; ++i) owner->Update(1, tick++, false, 0);
    EXPECT_EQ(owner->BaseLayer().pending.sequenceId, kNoRecord);
    EXPECT_EQ(owner->BaseLayer().current.sequenceId, -1);
    EXPECT_FALSE(owner->IsBaseSequenceExclusive(0));
    EXPECT_FALSE(owner->IsBaseSequenceExclusive(1));

    // The served rule 3 finishes the base sequence in the first update that moves.
    ASSERT_TRUE(owner->RequestBaseSequence(false, kMoving3, 0, false));
    owner->SetBaseSyncTicks(tick, 0);
    test::InsertLoadedForm(*Record(kMoving3), owner->basePair.source->serial);
    owner->Update(1, tick++, false, 0);
    ASSERT_EQ(owner->BaseLayer().current.sequenceId, kMoving3);
    EXPECT_TRUE(owner->IsBaseSequenceExclusive(0));
    owner->Update(1, tick++, false, 1);
    EXPECT_EQ(owner->finished, (std::vector<int32_t>{kMoving3}));
    EXPECT_EQ(owner->stopped, (std::vector<int32_t>{kMoving3}));
    EXPECT_EQ(owner->BaseLayer().current.sequenceId, -1);
}

// Expected values as in FrameSoundsTest: the generator at 265305323 draws variant 2 (Python:
// ((265305323 x 31415821 + 1) mod 2^30 >> 15) x 3 >> 15 = 2); frame 1's bounds 1000..2000 with
// rand() pinned at 2^30 give 1500.
TEST_F(EntityModelServedTest, AServedSequencesFrameSoundsReachTheOwnersHandler)
{
    Start();
    owner->primaryPair = test::NewPair();
    ASSERT_TRUE(Tick([&] { return Record(kSounds) != nullptr; }));
    test::InsertLoadedForm(*Record(kSounds), owner->primaryPair.source->serial);
    owner->RequestPrimarySequence(kSounds, false, false);
    EntityModelComponent::s_rand = [] { return 1073741824; };
    Lcg30& lcg = SharedLcg30();
    const Lcg30 saved = lcg;
    lcg.state = 265305323;
    // One frame a tick: the fourth sound (frame 4) within ten updates.
    for (int32_t t = 0; t < 10 && sounds.size() < 4; ++t) owner->Update(1, 600 + t, false, 0);
    lcg = saved;
    EntityModelComponent::s_rand = nullptr;
    ASSERT_EQ(owner->PrimaryLayer().current.sequenceId, kSounds);
    EXPECT_EQ(sounds, (std::vector<Sound>{Sound{102, 2, 40, 9, 3, 256}, Sound{200, 0, 255, 9, 0, 1500},
                                          Sound{300, 1, 255, 9, 1, 256}, Sound{500, 0, 255, 9, 0, 256}}));
}

// A movement (em_plain on slot 0: labels 0 and 1 at x + 2) with an action over it (slot 1: both
// at z + 3). The action's label mask 1 names 2: byte 2 of the transform mask is 1 and the others
// 0, so transform 2 (label 0) follows the movement and transform 1 (label 1) the action. A mask
// without labels, or none, leaves the whole body to the action.
TEST_F(EntityModelServedTest, AnActionsLabelMaskSplitsTheBodyBetweenItAndTheMovementBelow)
{
    Start();
    // Held here, so that the list keeps these very records (and their loaded forms).
    std::vector<std::shared_ptr<AnimSequenceType>> records;
    ASSERT_TRUE(Tick([&] {
        records.clear();
        for (int32_t id : {kPlain, kMasked, kMaskedNone, kUnmasked}) {
            if (std::shared_ptr<AnimSequenceType> r = Record(id)) records.push_back(std::move(r));
        }
        return records.size() == 4;
    }));
    ASSERT_TRUE(Record(kMasked)->LabelMask());
    EXPECT_EQ(Record(kMasked)->opcode9Mode, 2) << "a mask with labels plays on";
    const std::shared_ptr<Skeleton> skeleton = TwoLabelSkeleton();
    const std::shared_ptr<Frame> movement = BothTranslated(skeleton, 1, 2);
    const std::shared_ptr<Frame> action = BothTranslated(skeleton, 4, 3);
    struct Case {
        const char* what;
        int32_t action;
        Vector3 label0, label1;
        bool split;
    } cases[] = {
        {"label mask naming 2", kMasked, {2, 0, 0}, {0, 0, 3}, true},
        {"label mask without labels", kMaskedNone, {0, 0, 3}, {0, 0, 3}, false},
        {"no label mask", kUnmasked, {0, 0, 3}, {0, 0, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RecordingOwner entity(served.manager.get());
        entity.primaryPair = test::NewPair();
        entity.basePair = test::NewPair();
        test::AddPart(*entity.basePair.instance, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
        InsertBakedForm(*Record(kPlain), entity.primaryPair.source->serial, movement);
        InsertBakedForm(*Record(c.action), entity.basePair.source->serial, action);
        entity.RequestPrimarySequence(kPlain, false, false);
        ASSERT_TRUE(Tick([&] {
            entity.Update(1, tick++, false, 0);
            return entity.PrimaryLayer().current.started != 0;
        }));
        ASSERT_TRUE(entity.RequestBaseSequence(false, c.action, 0, false));
        entity.SetBaseSyncTicks(tick, 0);
        entity.Update(1, tick, false, 0);
        ASSERT_EQ(entity.BaseLayer().current.sequenceId, c.action);
        ASSERT_EQ(entity.DisplayedModel(), entity.basePair.instance);
        ASSERT_EQ(entity.PoseDisplayedModel(tick), 1);
        ++tick;

        Animator& animator = entity.GetAnimatorObject();
        animator.WaitForEvaluation();
        EXPECT_EQ(animator.m_currentLayer == &animator.m_dualLayer, c.split);
        float bones[24] = {};
        const RemapPair pairs[] = {{0, 0}, {1, 1}};
        ASSERT_TRUE(animator.ApplyToBones({2, bones}, {pairs, pairs + 2}));
        const Vector3 expected[] = {c.label0, c.label1};
        for (int l = 0; l < 2; ++l) {
            const float* m = bones + 12 * l;
            EXPECT_EQ(std::vector<float>(m, m + 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1})) << "label " << l;
            EXPECT_FLOAT_EQ(m[9], expected[l].x) << "label " << l;
            EXPECT_FLOAT_EQ(m[10], expected[l].y) << "label " << l;
            EXPECT_FLOAT_EQ(m[11], expected[l].z) << "label " << l;
        }
    }
}

}  // namespace
}  // namespace mrv
