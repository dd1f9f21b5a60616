// Water-record files of any bytes: whole entries only, one id per record, unit orientations (the
// identity for a zero, NaN or infinite one) and flow rotations without NaN.
#include <cmath>
#include <cstring>

#include "client/scene/world/SquareFiles.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    mrv::WaterBodyList records;
    std::vector<int32_t> ids;
    const size_t count = mrv::DecodeWaterRecords(records, ids, packet, mrv::Vector3{0.0f, 0.0f, 1.0f});
    MRV_FUZZ_CHECK(count == records.size() && ids.size() == records.size());
    MRV_FUZZ_CHECK(size == 0 || count <= (size - 1) / 28);
    for (const mrv::WaterBody& r : records) {
        MRV_FUZZ_CHECK(r.constant == 150);
        for (float v : r.flowRotation) MRV_FUZZ_CHECK(std::isfinite(v));
        const mrv::Quaternion& q = r.orientation;
        const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        MRV_FUZZ_CHECK(std::fabs(length - 1.0f) < 1e-3f);
    }
    return 0;
}
