// The renderer definition record decoder over arbitrary records: it never reads past the
// record, a record it refuses is cut inside an opcode, and the fields keep their value ranges.
#include <cstdint>
#include <vector>

#include "client/renderer/RendererDefinitionTable.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly the input, so ASan sees any read past it.
    const std::vector<uint8_t> record(data, data + size);
    mrv::RendererDefinition d;
    const bool complete = mrv::DecodeRendererDefinition(d, record.data(), record.size());
    MRV_FUZZ_CHECK(complete || d.present == 0);
    MRV_FUZZ_CHECK(d.id >= -1 && d.id < 0xFFFF);
    MRV_FUZZ_CHECK(d.firstCount >= 1 && d.firstCount <= 0x10000 && d.secondCount >= 1 && d.secondCount <= 0x10000);
    const mrv::RendererSharedState* first = mrv::RendererSharedState::kMembers;
    MRV_FUZZ_CHECK(d.firstSelector >= first && d.firstSelector < first + 256);
    MRV_FUZZ_CHECK(d.secondSelector >= first && d.secondSelector < first + 256);
    MRV_FUZZ_CHECK(d.firstSelector->value == d.firstSelector - first);
    MRV_FUZZ_CHECK(d.flagA <= 1 && d.flagB <= 1);
    return 0;
}
