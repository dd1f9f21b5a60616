// The overhead bar decoder over arbitrary bytes: a record either decodes or is refused.
#include "client/config/records/OverheadBarType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::OverheadBarType bar(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(bar, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(bar.slotPriority >= 0 && bar.slotPriority <= 255);
        MRV_FUZZ_CHECK(bar.fadeStart >= -1 && bar.fadeStart <= 65535);
        for (const int32_t id : bar.Sprites()) MRV_FUZZ_CHECK(id >= -1);
    }
    return 0;
}
