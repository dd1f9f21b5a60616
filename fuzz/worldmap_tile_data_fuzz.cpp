// A world-map tile-data file read over a 128 x 128-tile map whose origin the first byte moves:
// zone flags stay 0 or 1 inside their grid, loc records carry levels 0..3, and the square flags
// cover the map.
#include <cstdint>
#include <cstring>

#include "client/worldmap/WorldMapView.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    mrv::WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.originX = int32_t(data[0] & 0x0F) * 64 * 8;
    view.originZ = int32_t(data[0] >> 4) * 64 * 8;
    view.extentX = view.extentZ = 128;
    view.zonesX = view.zonesZ = 16;
    (void)view.zoneFlags.Resize(256, 0);
    mrv::PacketT file(size - 1);
    if (size > 1) std::memcpy(file.Data(), data + 1, size - 1);
    view.ReadTileData(file);
    MRV_FUZZ_CHECK(view.zoneFlags.Count() == 256);
    for (const uint8_t f : view.zoneFlags) MRV_FUZZ_CHECK(f <= 1);
    for (const mrv::WorldMapLocRecord& r : view.locRecords) {
        MRV_FUZZ_CHECK(r.level >= 0 && r.level <= 3);
        MRV_FUZZ_CHECK(r.shape >= -128 && r.shape <= 127);
    }
    view.LoadStageSquareFlags();
    MRV_FUZZ_CHECK(view.squareFlags.Count() == 4);
    return 0;
}
