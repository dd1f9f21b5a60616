// Animation sequences and label masks loaded by the definition manager over the archive store,
// its content worker and the loopback content server: a sequence resolves its label mask
// through the manager's label-mask list, and one decoded while the masks are held back waits
// for them instead of settling its modes without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/config/NpcTypeList.h"
#include "client/config/records/tests/ServedSequenceRequirementSets.h"

namespace mrv {
namespace {

using namespace test;

class AnimSequenceListTest : public ServedSetTest {
protected:
    AnimSequenceTypeList* Sequences() const { return ListAt<AnimSequenceTypeList>(TypeOrdinal::AnimSequence); }
    TypeListImpl<LabelMaskType>* Masks() const { return ListAt<TypeListImpl<LabelMaskType>>(LabelMaskType::kOrdinal); }
};

struct MaskModes {
    const char* fixture;
    int32_t maskId;  // -1: no mask
    int32_t mode9;
    int32_t mode10;
};

TEST_F(AnimSequenceListTest, SequencesResolveTheirLabelMasksThroughTheManagersList)
{
    Start();
    ASSERT_TRUE(LoadAll());
    AnimSequenceTypeList* sequences = Sequences();
    ASSERT_NE(sequences, nullptr);
    EXPECT_EQ(sequences->LabelMasks(), Masks()) << "the list the manager made before it";
    ASSERT_NE(Masks(), nullptr);

    const MaskModes cases[] = {
        {"seq_mask_labels", 1, 2, 2},   {"seq_mask_explicit", 1, 2, 2}, {"seq_mask_given", 1, 1, 2},
        {"seq_mask_nolabels", 0, 0, 0}, {"seq_mask_cleared", 2, 0, 0},  {"seq_mask_absent", -1, 0, 0},
        {"seq_modes_default", -1, 0, 0},
    };
    for (const MaskModes& c : cases) {
        SCOPED_TRACE(c.fixture);
        const ArchiveStatus* status = nullptr;
        const auto& sequence = *sequences->Get(FixtureId(SequenceFixtures(), c.fixture), &status);
        ASSERT_EQ(status, ArchiveStatus::Ready);
        ASSERT_TRUE(sequence);
        if (c.maskId < 0) {
            EXPECT_FALSE(sequence->LabelMask());
        } else {
            ASSERT_TRUE(sequence->LabelMask());
            EXPECT_EQ(sequence->LabelMask()->Id(), c.maskId);
            EXPECT_EQ(sequence->LabelMask(), *Masks()->Get(c.maskId)) << "shared with the mask list";
        }
        EXPECT_EQ(sequence->opcode9Mode, c.mode9);
        EXPECT_EQ(sequence->opcode10Mode, c.mode10);
    }
    // Every packed sequence and mask decodes through its list.
    for (size_t id = 0; id < SequenceFixtures().size(); ++id) {
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(*sequences->Get(int32_t(id), &status)) << SequenceFixtures()[id];
    }
    for (size_t id = 0; id < LabelMaskFixtures().size(); ++id) {
        EXPECT_TRUE(*Masks()->Get(int32_t(id))) << LabelMaskFixtures()[id];
    }
    EXPECT_EQ((*sequences->Get(FixtureId(SequenceFixtures(), "seq_frames")))->totalDuration, 11);
}

TEST_F(AnimSequenceListTest, ASequenceDecodedWhileItsMaskIsHeldBackWaitsForTheMask)
{
    Start({"--hold", "2/77"});
    const int32_t id = FixtureId(SequenceFixtures(), "seq_mask_labels");
    // The sequences are in; the label masks are held back.
    ASSERT_TRUE(LoadUntil([&] {
        return Sequences() != nullptr && Sequences()->IsReady() && served.content.Has("fault hold 2/77");
    }));
    for (int i = 0; i < 20; ++i) {
        const ArchiveStatus* status = nullptr;
        EXPECT_FALSE(*Sequences()->Get(id, &status)) << "never settled without its mask";
        EXPECT_EQ(status, ArchiveStatus::Pending);
        served.store->Tick();
        served.manager->Update();
    }
    EXPECT_FALSE(Masks()->IsReady());

    ReleaseHeld();
    ASSERT_TRUE(LoadAll());
    const ArchiveStatus* status = nullptr;
    const auto& sequence = *Sequences()->Get(id, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(sequence);
    ASSERT_TRUE(sequence->LabelMask());
    EXPECT_TRUE(sequence->LabelMask()->hasLabels);
    EXPECT_EQ(sequence->opcode9Mode, 2);
    EXPECT_EQ(sequence->opcode10Mode, 2);
    EXPECT_TRUE(served.content.Has("release 2/77"));
}

}  // namespace
}  // namespace mrv
