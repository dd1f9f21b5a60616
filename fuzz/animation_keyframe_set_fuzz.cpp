// The keyframe-set decoder over arbitrary bytes against a skeleton from the same input, then
// every curve evaluated inside and outside its keys, the bones sampled and a frame baked: never
// reads past the buffer (ASan) and always ends.
#include <cstdint>
#include <string>
#include <vector>

#include "client/animation/KeyframeSet.h"
#include "fuzz/AnimationFuzzInput.h"
#include "fuzz/FuzzCheck.h"

// The decoded tables run parallel: one channel list per skeleton transform, and one cache per
// curve at the same [j][c] index. The caches come from the decoded set, so they are made after
// DecodeCurves succeeds and are then shared by the direct evaluations, the bone sampling and the
// baking.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<mrv::Skeleton> skeleton = mrv::fuzz::SplitSkeleton(data, size);
    if (skeleton == nullptr) return 0;
    mrv::PacketT file = mrv::fuzz::PacketOf(data, size);
    mrv::KeyframeSet set;
    set.skeleton = skeleton;
    std::string error;
    if (!set.DecodeCurves(file, &error)) {
        MRV_FUZZ_CHECK(set.channels.empty() && !error.empty());
        return 0;
    }
    MRV_FUZZ_CHECK(set.channels.size() == skeleton->transformCount);
    mrv::CurveCacheTable caches = set.MakeCaches();
    for (size_t j = 0; j < set.channels.size(); ++j) {
        MRV_FUZZ_CHECK(set.channels[j].size() <= 3);
        for (size_t c = 0; c < set.channels[j].size(); ++c) {
            const mrv::AnimCurve& curve = set.channels[j][c];
            for (const mrv::CurveKey& key : curve.keys) {
                // Just before, exactly on and just after the key: a key at 10 is evaluated at 9.5,
                // 10 and 10.25.
                for (float t : {float(key.time) - 0.5f, float(key.time), float(key.time) + 0.25f}) {
                    (void)mrv::AnimCurve::Evaluate(curve, caches[j][c], t);
                }
            }
            for (float t : {-40000.0f, -1.5f, 0.5f, 77.7f, 1e9f}) (void)mrv::AnimCurve::Evaluate(curve, caches[j][c], t);
        }
    }
    // The pose index may lie outside the skeleton's poses; the bone count is then 0 instead of an
    // out-of-range read.
    const uint32_t bones = set.bindPose < skeleton->bindPoses.size()
                               ? uint32_t(skeleton->bindPoses[set.bindPose].bones.size())
                               : 0;
    // One more than the pose has, so sampling is also asked for a bone the pose lacks; the extra
    // element gives that bone room.
    std::vector<mrv::BonePose> poses(bones + 1);
    mrv::Frame frame;
    for (float t : {-3.0f, 0.0f, 2.5f, float(set.endTick)}) {
        set.SampleBones(bones + 1, poses.data(), caches, t);
        set.BakeFrame(frame, skeleton, caches, t);
        MRV_FUZZ_CHECK(frame.loaded == 1 && frame.count <= frame.entries.size());
    }
    return 0;
}
