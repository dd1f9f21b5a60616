// The loc decoder over arbitrary bytes: besides the loop's checks, the lists it builds keep
// their shapes (parallel arrays, six values or none, slot maps as their masks give them) and
// the animation weights never sum past 65535.
#include <bit>

#include "client/config/records/LocType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::LocType loc(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(loc, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    MRV_FUZZ_CHECK(loc.shapes.Count() == loc.shapeModels.Count());
    MRV_FUZZ_CHECK(loc.recolourFind.Count() == loc.recolourReplace.Count());
    MRV_FUZZ_CHECK(loc.retextureFind.Count() == loc.retextureReplace.Count());
    MRV_FUZZ_CHECK(loc.values190.Empty() || loc.values190.Count() == 6);
    MRV_FUZZ_CHECK(loc.transformIds.Empty() || loc.transformIds.Count() >= 2);
    for (const mrv::Array<int32_t>* slots : {&loc.recolourSlots, &loc.retextureSlots}) {
        MRV_FUZZ_CHECK(slots->Count() <= 16);
        int32_t next = 0;
        for (int32_t s : *slots) {
            MRV_FUZZ_CHECK(s == -1 || s == next);
            if (s != -1) ++next;
        }
        MRV_FUZZ_CHECK(slots->Empty() || (*slots)[slots->Count() - 1] != -1);
    }
    int64_t sum = 0;
    for (const mrv::LocAnimation& a : loc.animations) {
        MRV_FUZZ_CHECK(a.weight >= 0);
        sum += a.weight;
    }
    MRV_FUZZ_CHECK(loc.animations.Count() < 2 || sum <= 65535);
    const int32_t picked = loc.PickAnimation(size > 0 ? uint32_t(data[0]) << 23 : 0);
    MRV_FUZZ_CHECK(picked == -1 || !loc.animations.Empty());
    MRV_FUZZ_CHECK(loc.interactive >= 0);
    MRV_FUZZ_CHECK(loc.value75 >= 0);
    MRV_FUZZ_CHECK(!loc.examineOnly || !loc.options[5].Empty());
    return 0;
}
