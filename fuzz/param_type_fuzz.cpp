// The parameter definition decoder over arbitrary bytes, with the script value types
// registered as at start-up: a type it picks is one the registry holds.
#include <cstdlib>

#include "client/config/records/ParamType.h"
#include "client/values/ValueKind.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Registered once, released at exit so the leak check sees only the decoder's blocks.
    static const bool registered =
        (mrv::CreateValueKinds(), mrv::RegisterValueTypes(), std::atexit(mrv::UnregisterValueTypes), true);
    (void)registered;
    mrv::ParamType param(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(param, data, size) == mrv::ArchiveStatus::Ready && param.valueType != nullptr) {
        MRV_FUZZ_CHECK(mrv::FindValueTypeById(param.valueType->Id()) == param.valueType);
    }
    return 0;
}
