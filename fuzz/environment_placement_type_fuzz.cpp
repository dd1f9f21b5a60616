// The placement decoder over arbitrary bytes: every key's square is listed, levels are -1..3,
// the zone key has 24 bits.
#include "client/config/records/EnvironmentTypes.h"
#include "fuzz/RecordTypeFuzz.h"

// Decodes one placement record and, unless it is refused, checks that its positions are in range
// and agree with its list of squares. Zone references and copy sources share one check, where a
// shift by 6 turns x 6500 into square 101.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::EnvironmentPlacementType placement(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(placement, data, size) != mrv::ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(placement.zoneKey <= 0xFFFFFFu);
    const auto check = [&](const mrv::EnvironmentPosition& p) {
        MRV_FUZZ_CHECK(p.level >= -1 && p.level <= 3);
        MRV_FUZZ_CHECK(p.x >= 0 && p.x <= 16383 && p.z >= 0 && p.z <= 16383);
        MRV_FUZZ_CHECK(placement.HasSquare(p.x >> 6, p.z >> 6));
    };
    for (const auto& [at, ref] : placement.zoneReferences) check(at);
    for (const auto& [from, to] : placement.squareCopies) {
        check(from);
        // Only the source's square has to be listed, so the destination gets just a level check.
        MRV_FUZZ_CHECK(to.level >= -1 && to.level <= 3);
    }
    // Several positions may share a square, so this is an upper limit, not an equality.
    MRV_FUZZ_CHECK(placement.touchedSquares.size() <= placement.zoneReferences.size() + placement.squareCopies.size());
    return 0;
}
