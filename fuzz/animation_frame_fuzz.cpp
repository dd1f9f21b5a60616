// The frame decoder over arbitrary bytes against a skeleton from the same input: never reads
// past the buffer (ASan); a refused frame has no entries, an accepted one only transforms of
// its skeleton.
#include <cstdint>
#include <string>

#include "client/animation/Frame.h"
#include "fuzz/AnimationFuzzInput.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<mrv::Skeleton> skeleton = mrv::fuzz::SplitSkeleton(data, size);
    if (skeleton == nullptr) return 0;
    const mrv::PacketT file = mrv::fuzz::PacketOf(data, size);
    mrv::Frame frame;
    std::string error;
    if (!mrv::Frame::Decode(frame, skeleton, file, &error)) {
        MRV_FUZZ_CHECK(frame.count == 0 && frame.loaded == 0 && !error.empty());
        return 0;
    }
    MRV_FUZZ_CHECK(frame.loaded == 1 && frame.count == frame.capacity && frame.count <= frame.entries.size());
    for (uint32_t e = 0; e < frame.count; ++e) {
        MRV_FUZZ_CHECK(uint32_t(frame.entries[e].transformIndex) < skeleton->transformCount);
    }
    return 0;
}
