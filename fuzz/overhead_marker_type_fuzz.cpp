// The overhead marker decoder over arbitrary bytes: a record either decodes or is refused, a
// transform list holds at least two entries, and the text of any value is made without
// undefined arithmetic.
#include "client/config/records/OverheadMarkerType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::OverheadMarkerType marker(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(marker, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(marker.transformIds.empty() || marker.transformIds.size() >= 2);
        MRV_FUZZ_CHECK(marker.textColour >= 0 && marker.textColour <= 0xFFFFFF);
        for (const int32_t value : {0, 1, -1, 2147483647, int32_t(-2147483647 - 1)}) (void)marker.FormatText(value);
    }
    return 0;
}
