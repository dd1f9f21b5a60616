// How much of the local player shows on screen, 0 to 1 (1: all of it), from samples-passed
// queries on the player's displayed model, sampled 120 times a second and eased over time.
// Runs on the main thread; the render thread fills the query results.
#pragma once

#include <cstdint>

namespace mrv {

class GpuQueryPool;
class PlayerEntity;

struct ViewRectPixels {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class PlayerVisibilityEstimate {
public:
    static constexpr float kSampleInterval = 1.0f / 120.0f;
    static constexpr int32_t kRingSize = 10;
    // The share of its screen rectangle a fully visible player covers.
    static constexpr float kExpectedCoverage = 0.175f;
    static constexpr float kRiseRate = 2.0f;
    static constexpr float kFallRate = 5.0f;

    // Without a displayed model nothing changes. Disabled: the value is 1 and the model's query
    // set goes back to the pool. The first enabled frame takes a one-query set from the pool
    // (none while the device has no queries); later frames sample when the timer runs out and
    // ease the value towards the samples' average. targetWidth and targetHeight are the size of
    // the depth the queries count samples in (the world view drawn over all of it), view is the
    // world view's rectangle.
    void Update(bool enabled, const PlayerEntity* player, GpuQueryPool& queries, int32_t targetWidth,
                int32_t targetHeight, const ViewRectPixels& view, float frameSeconds);

    float timer = 0.0f;
    float value = 0.0f;
    float samples[kRingSize] = {};
    int32_t sampleIndex = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float average = 0.0f;
    bool sampled = false;
};

}  // namespace mrv
