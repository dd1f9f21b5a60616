// Small skeletal sequences made in memory for the layer, pose-source and animator tests: a
// skeleton of given parent links with identity bind matrices, and a keyframe sequence whose
// per-tick samples come from a function of the tick and bone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/Skeleton.h"
#include "client/renderer/core/AnimationClock.h"

namespace mrv::test {

// Label l belongs to bone labelToBone[l].
inline std::shared_ptr<Skeleton> MakeTestSkeleton(uint32_t id, const std::vector<int32_t>& parents,
                                                  const std::vector<uint32_t>& labelToBone)
{
    auto skeleton = std::make_shared<Skeleton>();
    skeleton->loaded = 1;
    skeleton->id = id;
    skeleton->boneCount = uint32_t(parents.size());
    skeleton->bindPoses.resize(1);
    for (int32_t parent : parents) {
        Bone bone;
        bone.parentIndex = parent;
        skeleton->bindPoses[0].bones.push_back(bone);
    }
    (void)skeleton->labelToBone.Resize(labelToBone.size(), kArrayReallocate);
    for (size_t l = 0; l < labelToBone.size(); ++l) skeleton->labelToBone[l] = labelToBone[l];
    skeleton->maxLabel = labelToBone.empty() ? 0 : uint32_t(labelToBone.size() - 1);
    return skeleton;
}

using PoseAt = std::function<BonePose(uint32_t tick, uint32_t bone)>;

// A skeletal sequence of length endTick with `samples` per-tick samples. Its frames are timed as
// the loader's bake gives them: endTick frames of one tick each.
inline std::shared_ptr<SequenceAnimData> MakeTestSequence(const std::shared_ptr<Skeleton>& skeleton, uint16_t endTick,
                                                          uint32_t samples, const PoseAt& pose)
{
    auto set = std::make_shared<KeyframeSet>();
    set->skeleton = skeleton;
    set->startTick = 0;
    set->endTick = endTick;
    set->bindPose = 0;
    auto sequence = std::make_shared<SequenceAnimData>();
    FrameSetLoadTask::PrepareParallel(*sequence, std::vector<std::shared_ptr<Frame>>(endTick),
                                      std::vector<int32_t>(endTick, 1));
    sequence->keyframeSet = set;
    for (uint32_t k = 0; k < samples; ++k) {
        std::vector<BonePose> poses;
        for (uint32_t b = 0; b < skeleton->boneCount; ++b) poses.push_back(pose(k, b));
        sequence->samples.push_back(std::move(poses));
    }
    return sequence;
}

// A pose of unit scale and no rotation at translation (x, 0, 0).
inline BonePose Moved(float x) { return BonePose{{0, 0, 0, 1}, {x, 0, 0, 1}, {1, 1, 1, 1}}; }

inline void SetAnimationClock(uint64_t ns)
{
    AnimationClock::Destroy();
    AnimationClock::Create();
    AnimationClock::Advance(ns);
}

}  // namespace mrv::test
