// Map-square light files of any bytes: a file cut inside a record adds no light; the lights
// taken are enabled, distinct, and their spans stay inside their footprints.
#include <cstring>

#include "client/renderer/lighting/SquareLightFile.h"
#include "core/container/Packet.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static mrv::SharedObjectPool<mrv::PointLight> pool("LightFileFuzzPool", 16);
    mrv::PacketT packet(size);
    if (size != 0) std::memcpy(packet.Data(), data, size);
    mrv::PointLightList lights;
    const bool taken = mrv::DecodeSquareLights(lights, packet, pool, 1);
    MRV_FUZZ_CHECK(packet.position <= size);
    if (!taken) {
        MRV_FUZZ_CHECK(lights.empty());
        return 0;
    }
    MRV_FUZZ_CHECK(size == 0 || lights.size() <= data[0]);
    for (size_t i = 0; i < lights.size(); ++i) {
        const mrv::PointLight& light = *lights[i];
        MRV_FUZZ_CHECK(light.enabled == 1 && light.level >= 0 && light.level <= 7);
        MRV_FUZZ_CHECK(light.diameter <= 21 && light.spans.Count() == light.diameter);
        for (size_t row = 0; row < light.spans.Count(); ++row) {
            const uint32_t first = light.spans[row] >> 8, count = light.spans[row] & 0xFF;
            MRV_FUZZ_CHECK(first < light.diameter && first + count <= light.diameter);
        }
        for (size_t j = 0; j < i; ++j) MRV_FUZZ_CHECK(!(light == *lights[j]));
    }
    return 0;
}
