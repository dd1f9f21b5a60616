// A world-map area from a detail file and a composition file (the first two bytes, little-endian,
// give the detail file's length). The area's counts must match its arrays, a destination corner must map
// back to the world, and the zone grid must have the size asked for.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "client/worldmap/WorldMapArea.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t split = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    mrv::PacketT detail(split);
    mrv::PacketT composition(size - 2 - split);
    if (split != 0) std::memcpy(detail.Data(), data + 2, split);
    if (composition.Size() != 0) std::memcpy(composition.Data(), data + 2 + split, composition.Size());
    mrv::WorldMapArea area(nullptr, 1);
    area.Decode(detail, composition);
    MRV_FUZZ_CHECK(area.rects.size() <= 255);
    MRV_FUZZ_CHECK(area.shown <= 1);
    MRV_FUZZ_CHECK(area.defaultCentre.level >= -1 && area.defaultCentre.level <= 3);
    MRV_FUZZ_CHECK((area.colour & 0xFF) == 0xFF);
    for (const mrv::WorldMapAreaRect& r : area.rects) {
        // A destination corner of a rectangle of non-negative size maps back to the world.
        mrv::WorldMapPosition world;
        if (r.destWidth >= 0 && r.destHeight >= 0) MRV_FUZZ_CHECK(area.MapToWorld(r.destX, r.destZ, world));
        mrv::WorldMapPosition map;
        (void)area.WorldToMap({3, r.sourceX, r.sourceZ}, map);
    }
    mrv::Array<uint8_t> grid;
    const int32_t w = int32_t(size % 40) + 1;
    mrv::WorldMapArea::RasteriseCells(area, grid, area.destBounds.minX / 8, area.destBounds.minZ / 8, w, 7);
    MRV_FUZZ_CHECK(grid.Count() == size_t(w) * 7);
    for (const uint8_t b : grid) MRV_FUZZ_CHECK(b <= 1);
    return 0;
}
