// Helpers shared by the model submission and drawing tests: a bare renderer with the model
// globals and an empty queue set on the suite's device, the sun-shadow stand-in the submission
// reads, and a test animator whose pose moves one label's bone.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/models/ModelRenderGlobals.h"

namespace mrv::test {

class ModelQueueTest : public CoreDeviceTest {
protected:
    void SetUp() override
    {
        CoreDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        renderer = MakeBareRenderer();
        renderer->ModelGlobals().Initialise(*renderer);
        set = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    }
    void TearDown() override
    {
        set.reset();
        renderer.reset();
    }
    size_t Entries(int32_t slot, int32_t queue) { return set->Queue(slot, queue).entries.size(); }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> set;
    std::vector<std::string> log;  // the passes' calls
};

// The sun-shadow block as the submission reads it: the distance its cascades cover.
class SunBlock final : public EffectBlock, public SunShadowRange {
public:
    void SetCascadeFarDistance(float distance) override { far = distance; }
    float CascadeFarDistance() const override { return far; }
    float far = 1000.0f;
};

// A pose that moves label 7's bone along x by shift; every other slot stays the identity.
class ShiftLayer final : public AnimationLayer {
public:
    void EvaluatePose(const LabelCentroids&) override { m_evaluated = true; }
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override
    {
        for (const RemapPair* p = remap.begin; p != remap.end && p->destination < destination.count; ++p) {
            float* m = destination.transforms + size_t(p->destination) * 12;
            std::fill(m, m + 12, 0.0f);
            m[0] = m[4] = m[8] = 1.0f;
            if (p->source == 7) m[9] = shift;
        }
    }
    void ApplyToLabels(const LabelFloatArray&, const RemapList&, int32_t) override {}
    float shift = 0.0f;
};

// Evaluates its one layer at once.
class ShiftAnimator final : public AnimatorState {
public:
    void EvaluateAsync(int32_t frame, const LabelCentroids& centroids) override
    {
        m_lastFrameId = frame;
        layer.EvaluatePose(centroids);
        m_currentLayer = &layer;
        m_evaluated = 1;
    }
    ShiftLayer layer;
};

}  // namespace mrv::test
