// A world-map detail file (PNG length, PNG, shaped-tile records) over a map whose width the
// first byte gives: the pixels match the image's size and every shaped tile lies in the square
// grid with a shape that has a mask.
#include <cstdint>
#include <cstring>

#include "client/worldmap/WorldMapView.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    mrv::WorldMapView view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    view.extentX = (int32_t(data[0]) + 1) * 64;
    mrv::PacketT file(size - 1);
    if (size > 1) std::memcpy(file.Data(), data + 1, size - 1);
    view.ReadDetailFile(file);
    MRV_FUZZ_CHECK(view.detailPixels.Count() == size_t(view.detailWidth) * size_t(view.detailHeight) * 4);
    MRV_FUZZ_CHECK(view.shapedTiles.size() == size_t(view.detailColumns) * size_t(view.detailRows));
    for (const auto& square : view.shapedTiles) {
        for (const mrv::WorldMapShapedTile& t : square) {
            MRV_FUZZ_CHECK(t.tileX < 64 && t.tileZ < 64 && t.blend <= 1);
            MRV_FUZZ_CHECK((t.shape & 0x3F) >= 1 && (t.shape & 0x3F) <= 8);
        }
    }
    return 0;
}
