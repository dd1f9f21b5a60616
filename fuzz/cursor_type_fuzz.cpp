// The cursor decoder over arbitrary bytes: a record either decodes or is refused.
#include "client/config/records/CursorType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::CursorType cursor(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(cursor, data, size) == mrv::ArchiveStatus::Ready) {
        MRV_FUZZ_CHECK(cursor.spriteId >= -1);
    }
    return 0;
}
