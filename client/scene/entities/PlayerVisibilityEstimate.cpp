// The local player's on-screen visibility (see PlayerVisibilityEstimate.h).
#include "client/scene/entities/PlayerVisibilityEstimate.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

#include "client/renderer/core/GpuQueryPool.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/PlayerEntity.h"

namespace mrv {

namespace {

// The samples passed over the set's queries; a query without a result yet counts 0.
uint64_t PassedSamples(const GpuQuerySet& set) {
    uint64_t passed = 0;
    for (const std::shared_ptr<GpuQuery_OGL>& query : set.queries) {
        if (query) passed += query->GetResult();
    }
    return passed;
}

// Samples a fully visible player passes: its screen rectangle's overlap with the view, scaled
// to the target and by the share of the rectangle a player covers. An overlap below 0 (the
// rectangle beside the view) counts as none, as does an invalid rectangle.
float ExpectedSamples(const EntityScreenRect& rect, int32_t targetWidth, int32_t targetHeight,
                      const ViewRectPixels& view) {
    if (view.width <= 0 || view.height <= 0) return 0.0f;
    int64_t width = 0, height = 0, left = 0, top = 0;
    if (rect.valid) {
        width = std::llabs(int64_t(rect.x1) - rect.x0) + 2 * int64_t(rect.b);
        height = std::llabs(int64_t(rect.y1) - rect.y0) + 2 * int64_t(rect.b);
        left = int64_t(std::min(rect.x0, rect.x1)) - rect.b;
        top = int64_t(std::min(rect.y0, rect.y1)) - rect.b;
    }
    const int64_t overlapW = std::min(left + width, int64_t(view.x) + view.width) - std::max(left, int64_t(view.x));
    const int64_t overlapH = std::min(top + height, int64_t(view.y) + view.height) - std::max(top, int64_t(view.y));
    if (overlapW <= 0 || overlapH <= 0) return 0.0f;
    return float(targetWidth) / float(view.width) * PlayerVisibilityEstimate::kExpectedCoverage * float(overlapH) *
           float(overlapW) * (float(targetHeight) / float(view.height));
}

}  // namespace

void PlayerVisibilityEstimate::Update(bool enabled, const PlayerEntity* player, GpuQueryPool& queries,
                                      int32_t targetWidth, int32_t targetHeight, const ViewRectPixels& view,
                                      float frameSeconds) {
    Model* model = player != nullptr ? player->modelComponent.DisplayedModel().get() : nullptr;
    if (model == nullptr) return;
    if (!enabled) {
        value = 1.0f;
        model->querySet.reset();
        return;
    }
    if (!model->querySet) {
        model->querySet = queries.Acquire(kGpuQuerySamplesPassed, true);
        if (model->querySet) model->querySet->Resize(1);
        return;
    }

    timer -= frameSeconds;
    float target = average;
    if (!(timer > 0.0f)) {
        const float passed = float(PassedSamples(*model->querySet));
        const float expected = ExpectedSamples(player->screenRect, targetWidth, targetHeight, view);
        const float sample = expected == 0.0f ? 1.0f : std::min(1.0f, passed / expected);
        samples[sampleIndex] = sample;
        sampleIndex = (sampleIndex + 1) % kRingSize;
        minimum = FLT_MAX;
        maximum = -FLT_MAX;
        double sum = 0.0;
        for (float s : samples) {
            minimum = std::min(minimum, s);
            maximum = std::max(maximum, s);
            sum += double(s);
        }
        average = float(sum * 0.1);
        sampled = true;
        timer += kSampleInterval;
        target = average;
    }

    if (target >= value) {
        value = std::min(target, value + (target - value) * frameSeconds * kRiseRate);
    } else {
        value = std::max(target, value + (target - value) * frameSeconds * kFallRate);
    }
}

}  // namespace mrv
