// A world-map element group file: as many placements as the count says, each a level of -1..3,
// a 16-bit definition id and a flag of 0 or 1, whatever the bytes.
#include <cstdint>
#include <cstring>

#include "client/worldmap/WorldMapArea.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT file(size);
    if (size != 0) std::memcpy(file.Data(), data, size);
    mrv::WorldMapElementGroup group;
    mrv::WorldMapDataGroup::Decode(group, file);
    MRV_FUZZ_CHECK(group.placements.size() == group.count);
    for (const mrv::WorldMapElementPlacement& p : group.placements) {
        MRV_FUZZ_CHECK(p.level >= -1 && p.level <= 3);
        MRV_FUZZ_CHECK(p.definitionId >= 0 && p.definitionId <= 0xFFFF);
        MRV_FUZZ_CHECK(p.flag <= 1);
        MRV_FUZZ_CHECK(p.x >= 0 && p.x <= 0x3FFF && p.z >= 0 && p.z <= 0x3FFF);
    }
    return 0;
}
