// The movement animation set decoder over arbitrary bytes, then its picks from every listed
// previous animation: a pick is -1, the primary animation or a listed one.
#include <numeric>

#include "client/config/records/MoveAnimSetType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::MoveAnimSetType set(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(set, data, size) != mrv::ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(set.animations.size() == set.weights.size() && set.weights.size() == set.successors.size());
    MRV_FUZZ_CHECK(set.totalWeight == std::accumulate(set.weights.begin(), set.weights.end(), 0));
    auto valid = [&](int32_t picked) {
        return picked == -1 || picked == set.primaryAnimation || set.ListsAnimation(picked);
    };
    MRV_FUZZ_CHECK(valid(set.PickAnimation(-1)));
    for (int32_t previous : set.animations) MRV_FUZZ_CHECK(valid(set.PickAnimation(previous)));
    for (size_t p = 0; p <= set.successors.size(); ++p) MRV_FUZZ_CHECK(valid(set.PickSuccessor(p)));
    MRV_FUZZ_CHECK(valid(set.MostLikelyAnimation()));
    return 0;
}
