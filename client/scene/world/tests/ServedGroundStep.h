// One frame of a map square's ground build from served files: the definitions and the asset
// pool move on, the frame clock by 16 ms, then the square takes its build step.
#pragma once

#include <cstdint>

#include "client/assets/AssetWorkerPool.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/scene/world/MapSquare.h"
#include "core/time/FrameClock.h"

namespace mrv::test {

// BuildGround's answer for the frame.
inline int32_t StepServedGround(ServedDefinitions& served, AssetWorkerPool& pool, uint64_t& clockNs,
                                MapSquare& square, const MapSquareBuildInput& input)
{
    served.manager->Update();
    pool.PumpJobs();
    clockNs += 16'000'000;
    FrameClock::UpdateAt(clockNs);
    int32_t band = 0;
    return square.BuildGround(&band, input);
}

}  // namespace mrv::test
