// The light records of a map square's light file.
#include <algorithm>

#include "client/renderer/lighting/SquareLightFile.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "core/container/Packet.h"
#include "core/log/Logger.h"

namespace mrv {

// Decodes the whole file into a list of its own and merges that into the caller's list only
// afterwards, so a file cut in its last record leaves the caller's list untouched.
bool DecodeSquareLights(PointLightList& lights, PacketT& file, SharedObjectPool<PointLight>& pool, uint32_t group)
{
    file.ClearFailure();
    const uint8_t count = file.ReadU8();
    // Without even a count byte the file holds no lights, which counts as success.
    if (file.Failed()) return true;
    PointLightList decoded;
    decoded.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        auto light = pool.Create();
        if (!light->Decode(file)) {
            Logger::Instance().Printf("Archive %d group %u file %d: light file ends inside record %u of %u; no lights "
                                      "taken",
                                      world::kMapArchive, group, world::kFileLights, i, uint32_t(count));
            file.ClearFailure();
            return false;
        }
        decoded.push_back(std::move(light));
    }
    if (lights.capacity() < lights.size() + decoded.size()) lights.reserve(lights.size() + decoded.size());
    for (auto& light : decoded) {
        // A disabled light is dropped only here, because its record had to be decoded to reach the
        // next one.
        if (light->enabled == 0) continue;
        // The search covers lights pushed by earlier turns, so duplicates within the file are
        // dropped too.
        const bool listed = std::any_of(lights.begin(), lights.end(),
                                        [&](const std::shared_ptr<PointLight>& other) { return *other == *light; });
        if (!listed) lights.push_back(std::move(light));
    }
    return true;
}

}  // namespace mrv
