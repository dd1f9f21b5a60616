// The object decoder over arbitrary bytes: besides the loop's checks, its lists keep their
// shapes (parallel pairs, ten stack variants or none, six and five cursors or none, slot maps
// as their masks give them) and the post-decode fix-up holds; completing a record from the
// decoded one in every mode stays in bounds.
#include "client/config/records/ObjType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::ObjType obj(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(obj, data, size) != mrv::ArchiveStatus::Ready) {
        return 0;
    }
    MRV_FUZZ_CHECK(obj.recolourFind.Count() == obj.recolourReplace.Count());
    MRV_FUZZ_CHECK(obj.retextureFind.Count() == obj.retextureReplace.Count());
    MRV_FUZZ_CHECK(obj.stackIds.Count() == obj.stackThresholds.Count());
    MRV_FUZZ_CHECK(obj.stackIds.Empty() || obj.stackIds.Count() == 10);
    MRV_FUZZ_CHECK(obj.groundCursors.Empty() || obj.groundCursors.Count() == 6);
    MRV_FUZZ_CHECK(obj.inventoryCursors.Empty() || obj.inventoryCursors.Count() == 5);
    for (const mrv::Array<uint8_t>* slots : {&obj.recolourSlots, &obj.retextureSlots}) {
        MRV_FUZZ_CHECK(slots->Count() <= 16);
        uint8_t next = 0;
        for (uint8_t s : *slots) {
            MRV_FUZZ_CHECK(s == 255 || s == next);
            if (s != 255) ++next;
        }
    }
    MRV_FUZZ_CHECK(obj.byte96 == 0 || !obj.flag15);
    MRV_FUZZ_CHECK(obj.scaleGiven || (obj.scale[0] == 0.0f && obj.scale[1] == 0.0f && obj.scale[2] == 0.0f));
    for (int32_t mode = 0; mode < 4; ++mode) {
        mrv::ObjType completed(nullptr, mrv::fuzz::kFuzzRecordId + 1);
        completed.ApplyTemplate(mode, obj, obj, "x");
        MRV_FUZZ_CHECK(completed.model == obj.model);
        MRV_FUZZ_CHECK(mode != 1 || completed.Params() == obj.Params());
    }
    return 0;
}
