// Scenery placement files of any bytes: a file is taken whole or refused with nothing added;
// every placement taken lies on levels 0-3 inside the square, and the wall map and the
// decoration list hold only placements of the list with their shapes.
#include <cstring>

#include "client/scene/entities/LocPlacement.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    mrv::LocPlacementIndex index;
    mrv::LocPlacementList list{mrv::LocPlacementPool().Create()};
    const bool taken = mrv::DecodePlacements(index, list, packet, 1, 0, (size & 1) != 0);
    MRV_FUZZ_CHECK(packet.position <= size);
    if (!taken) {
        MRV_FUZZ_CHECK(list.size() == 1 && index.walls.empty() && index.decorations.empty());
        return 0;
    }
    for (size_t i = 1; i < list.size(); ++i) {
        const mrv::LocPlacementRecord& p = *list[i];
        MRV_FUZZ_CHECK(p.level <= 3 && p.tileX <= 63 && p.tileZ <= 63);
        MRV_FUZZ_CHECK(p.transform.shape <= 31 && p.transform.rotation <= 3);
        MRV_FUZZ_CHECK(p.locId >= 0);
        MRV_FUZZ_CHECK(p.onGround == ((size & 1) != 0 ? 0 : 1));
        // Shapes 2 and 8 are followed by their second parts at the same tile.
        if (p.transform.shape == 2 || p.transform.shape == 8) {
            MRV_FUZZ_CHECK(i + 1 < list.size());
            const mrv::LocPlacementRecord& copy = *list[i + 1];
            const bool wall = p.transform.shape == 2;
            MRV_FUZZ_CHECK(copy.transform.shape == (wall ? 23 : 24));
            MRV_FUZZ_CHECK(copy.transform.rotation == ((p.transform.rotation + (wall ? 1 : 2)) & 3));
            MRV_FUZZ_CHECK(copy.locId == p.locId && copy.level == p.level && copy.tileX == p.tileX &&
                           copy.tileZ == p.tileZ);
            ++i;
        }
    }
    for (const auto& [key, wall] : index.walls) {
        MRV_FUZZ_CHECK(key == mrv::LocPlacementIndex::WallKey(wall->level, wall->tileX, wall->tileZ));
        const uint8_t shape = wall->transform.shape;
        MRV_FUZZ_CHECK(shape <= 3 || shape == 9 || shape == 23);
    }
    for (const auto& decoration : index.decorations) {
        const uint8_t shape = decoration->transform.shape;
        MRV_FUZZ_CHECK(shape == 5 || shape == 6 || shape == 8);
    }
    return 0;
}
