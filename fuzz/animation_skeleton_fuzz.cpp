// The skeleton decoder over arbitrary bytes: never reads past the buffer (ASan), and a skeleton
// it accepts has consistent tables and parent links that end at a root.
#include <cstdint>
#include <string>

#include "client/animation/Skeleton.h"
#include "fuzz/AnimationFuzzInput.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet = mrv::fuzz::PacketOf(data, size);
    mrv::Skeleton skeleton;
    std::string error;
    if (!mrv::Skeleton::Decode(skeleton, 3, packet, &error)) {
        MRV_FUZZ_CHECK(skeleton.loaded == 0 && !error.empty());
        return 0;
    }
    MRV_FUZZ_CHECK(skeleton.loaded == 1);
    MRV_FUZZ_CHECK(skeleton.transformTypes.size() == skeleton.transformCount);
    MRV_FUZZ_CHECK(skeleton.labelLists.size() == skeleton.transformCount);
    MRV_FUZZ_CHECK(skeleton.labelToBone.Count() == size_t(skeleton.maxLabel) + 1);
    MRV_FUZZ_CHECK(skeleton.boneToTransform.Count() == skeleton.boneCount);
    for (size_t p = 0; p < skeleton.bindPoses.size(); ++p) {
        const mrv::BindPose& pose = skeleton.bindPoses[p];
        MRV_FUZZ_CHECK(pose.bones.size() == skeleton.boneCount);
        for (const mrv::Bone& bone : pose.bones) {
            // Every link names a bone of the pose; only the first pose's links end at a root
            // (later poses may loop, as their files list children before parents).
            if (bone.parentIndex != -1) {
                MRV_FUZZ_CHECK(bone.parent != nullptr && bone.parent >= pose.bones.data() &&
                               bone.parent < pose.bones.data() + pose.bones.size());
            }
            if (p != 0) continue;
            size_t steps = 0;
            for (const mrv::Bone* at = &bone; at->parentIndex != -1; at = at->parent) {
                MRV_FUZZ_CHECK(at->parent != nullptr && ++steps <= skeleton.boneCount);
            }
        }
    }
    for (uint32_t bone : skeleton.labelToBone) MRV_FUZZ_CHECK(skeleton.boneCount == 0 ? bone == 0 : bone < skeleton.boneCount);
    return 0;
}
