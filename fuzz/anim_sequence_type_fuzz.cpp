// The animation sequence decoder over arbitrary bytes: frames and durations pair up, the total
// is their sum within the int32 range, the modes are settled and every sound value pick lies
// in its frame's range.
#include <algorithm>

#include "client/config/records/AnimSequenceType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::AnimSequenceType sequence(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(sequence, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    MRV_FUZZ_CHECK(sequence.frameIds.Count() == sequence.frameDurations.Count());
    int64_t total = 0;
    for (int32_t d : sequence.frameDurations) {
        MRV_FUZZ_CHECK(d >= 0 && d <= 65535);
        total += d;
    }
    MRV_FUZZ_CHECK(sequence.totalDuration == std::min<int64_t>(total, INT32_MAX));
    MRV_FUZZ_CHECK(!sequence.LabelMask());
    MRV_FUZZ_CHECK(sequence.opcode9Mode != mrv::AnimSequenceType::kMode9NotGiven);
    MRV_FUZZ_CHECK(sequence.opcode10Mode != mrv::AnimSequenceType::kMode10NotGiven);
    const auto& sound = sequence.Sound();
    const size_t frames = sound ? sound->frameSoundLow.Count() : 0;
    if (sound) {
        MRV_FUZZ_CHECK(sound->frameSoundLow.Count() == sound->frameSoundHigh.Count());
        for (const auto& entry : sound->frameSounds) {
            if (!entry.Empty()) MRV_FUZZ_CHECK(entry[0] >= 0 && entry[0] <= 0xFFFFFF);
        }
    }
    for (size_t f = 0; f <= frames; ++f) {
        const int32_t picked = sequence.PickFrameSoundValue(int32_t(f), 0.999f);
        if (f == frames) {
            MRV_FUZZ_CHECK(picked == 256);
            continue;
        }
        const int32_t low = sound->frameSoundLow[f];
        const int32_t high = sound->frameSoundHigh[f];
        MRV_FUZZ_CHECK(picked == sequence.PickFrameSoundValue(int32_t(f), 0.0f) || high > low);
        MRV_FUZZ_CHECK(picked >= low && picked <= std::max(low, high));
    }
    return 0;
}
