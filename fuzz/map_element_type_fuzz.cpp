// The map element decoder over arbitrary bytes: a record either decodes or is refused; a
// decoded polygon's triangles name its points and its bounds hold every point.
#include "client/config/records/MapElementType.h"
#include "fuzz/RecordTypeFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::MapElementType element(nullptr, mrv::fuzz::kFuzzRecordId);
    if (mrv::fuzz::DecodeChecked(element, data, size) != mrv::ArchiveStatus::Ready) return 0;
    MRV_FUZZ_CHECK(element.options.empty() || element.options.size() == 5);
    MRV_FUZZ_CHECK(element.transforms.empty() || element.transforms.size() >= 2);
    if (const mrv::MapElementShape* shape = element.Shape()) {
        MRV_FUZZ_CHECK(shape->triangles.size() % 3 == 0);
        MRV_FUZZ_CHECK(shape->triangles.size() <= 3 * (shape->points.size() < 2 ? 0 : shape->points.size() - 2));
        for (int32_t index : shape->triangles) {
            MRV_FUZZ_CHECK(index >= 0 && size_t(index) < shape->points.size());
        }
        for (const mrv::MapElementShape::Point& p : shape->points) {
            MRV_FUZZ_CHECK(p.x / 512 >= shape->minX && p.x / 512 <= shape->maxX);
            MRV_FUZZ_CHECK(p.y / 512 >= shape->minY && p.y / 512 <= shape->maxY);
        }
    }
    return 0;
}
