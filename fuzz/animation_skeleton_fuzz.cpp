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
    for (const mrv::BindPose& pose : skeleton.bindPoses) {
        MRV_FUZZ_CHECK(pose.bones.size() == skeleton.boneCount);
        for (const mrv::Bone& bone : pose.bones) {
            size_t steps = 0;
            for (const mrv::Bone* at = &bone; at->parentIndex != -1; at = at->parent) {
                MRV_FUZZ_CHECK(at->parent != nullptr && ++steps <= skeleton.boneCount);
            }
        }
    }
    for (uint32_t bone : skeleton.labelToBone) MRV_FUZZ_CHECK(skeleton.boneCount == 0 ? bone == 0 : bone < skeleton.boneCount);
    return 0;
}
