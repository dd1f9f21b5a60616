// Ground files of map squares: the worker's decoding and the main thread's id scan of the same
// bytes. Both must stop at the end of the input, agree on how the file ended, fill every named
// level to 66 x 66 and name only ids the decoded tiles can carry.
#include <cstdint>

#include "client/assets/GroundFile.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace mrv;
    GroundTileBuilders::InitThreadLocal();
    GroundFileLevels levels;
    const GroundDecodeStatus decoded = DecodeGroundFile(data, size, levels);
    GroundFileIds ids;
    const GroundDecodeStatus scanned = ScanGroundFile(data, size, ids);
    MRV_FUZZ_CHECK(decoded == scanned);
    for (int level = 0; level < kGroundLevels; ++level) {
        const GroundTileRows& rows = levels[level];
        MRV_FUZZ_CHECK(rows.empty() || rows.size() == size_t(kGroundFileSide));
        MRV_FUZZ_CHECK(!rows.empty() || (ids.overlays[level].empty() && ids.underlays[level].empty()));
        for (const auto& row : rows) {
            MRV_FUZZ_CHECK(row.size() == size_t(kGroundFileSide));
            for (const GroundTileRecord& t : row) {
                MRV_FUZZ_CHECK(t.flags < 32 && t.secondLayer <= 1 && t.overlayRotation < 4);
                MRV_FUZZ_CHECK(t.underlay >= -1 && t.underlay < 32767 && t.overlay >= -1 && t.overlay < 32767);
                MRV_FUZZ_CHECK(t.overlay >= 0 || t.builder == nullptr);
                if (t.builder != nullptr) {
                    bool known = false;
                    for (int s = 0; s < 12; ++s) known = known || GroundTileBuilders::ForShape(s) == t.builder;
                    MRV_FUZZ_CHECK(known);
                }
            }
        }
    }
    return 0;
}
