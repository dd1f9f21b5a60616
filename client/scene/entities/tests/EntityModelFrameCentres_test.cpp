// The frames an entity's sequence request loads are baked around the bone centres of the
// request's source model, the table its build (PrepareBones) leaves. The source here is built the
// way a body model is, never animated itself (the entity animates its shared copy); its labels'
// vertices sit where the reference baker (frame_bake_reference.py) puts the centroids, so the
// baked frames of the standard set's banner sequence must match the reference's values.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/models/Model.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/sequenceframes/SequenceFrameLoading.h"
#include "client/sequenceframes/tests/StandardSequences.h"

namespace mrv {
namespace {

constexpr int32_t kBannerSequence = 6;

class EntityModelFrameCentresTest : public test::StandardSequenceTest {};

// One skinned part: label l (local bone l + 1) over l mod 3 + 1 vertices at the reference's
// centroid of l, (0.5 l, 1 - 0.25 l, 2 + l); its centre is that point, its count the weight.
std::shared_ptr<Model> BodyModel(uint32_t maxLabel)
{
    auto model = std::make_shared<Model>();
    test::AddPart(*model, {});
    ModelPartGeometry& g = *model->parts[0]->geometry;
    g.boneLabelMap.clear();
    g.boneVertexGroups.clear();
    for (uint32_t l = 0; l <= maxLabel; ++l) {
        const uint16_t bone = uint16_t(l + 1);
        g.boneLabelMap.push_back({uint16_t(l), bone});
        std::vector<uint16_t>& group = FindOrInsertBoneVertexGroup(g.boneVertexGroups, bone);
        for (uint32_t k = 0; k < l % 3 + 1; ++k) {
            group.push_back(uint16_t(g.positions.size()));
            g.positions.push_back(ModelPartPosition{0.5f * float(l), 1.0f - 0.25f * float(l), 2.0f + float(l)});
        }
    }
    g.vertices.resize(g.positions.size());
    g.boneIdCount = maxLabel + 2;
    model->PrepareBones();
    return model;
}

TEST_F(EntityModelFrameCentresTest, ASequenceRequestBakesItsFramesAroundTheSourceModelsBoneCentres)
{
    const std::unique_ptr<FrameSet> banner = LoadFrameSet(kBakingGroup);
    ASSERT_NE(banner->frames[0], nullptr);
    ASSERT_NE(banner->frames[0]->skeleton, nullptr);
    const std::shared_ptr<Model> source = BodyModel(banner->frames[0]->skeleton->maxLabel);
    ASSERT_EQ(source->boneTable.size(), size_t(banner->frames[0]->skeleton->maxLabel) + 1);
    ASSERT_TRUE(source->boneCentres.empty()) << "the source is never animated";

    std::shared_ptr<SequenceState> state = CreatePooledSequenceState(m_pool.get(), nullptr, kBannerSequence, 0, false, false);
    (void)Sequence(kBannerSequence);
    state->sequence = m_sequences.back();
    ASSERT_TRUE(TickUntil([&] {
        AdvanceClock();
        m_pool->PumpJobs();
        return EntityModelComponent::PrepareSequenceState(*state, nullptr, source->serial, source.get(), 0);
    }));
    ASSERT_NE(state->frameRequest.result, nullptr);
    const LoadedSequence& loaded = *state->frameRequest.result;
    // The banner sequence lists files 0, 4, 5 and 7 of the frame set.
    const uint32_t files[] = {0, 4, 5, 7};
    ASSERT_EQ(loaded.bakedFrames.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(loaded.bakedFrames[i], nullptr) << i;
        // The frame offsets follow the sequence's durations, not the reference's counts.
        ExpectBakedPose(*loaded.bakedFrames[i], kBakingGroup, files[i]);
    }
}

}  // namespace
}  // namespace mrv
