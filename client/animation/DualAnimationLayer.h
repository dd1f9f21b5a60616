// Two frame sequences on one skeleton at once, split by a transform mask: transforms whose
// byte is 1 follow the first sequence, those whose byte is 0 the second. The second frame layer
// writes into the first one's pose.
#pragma once

#include "client/animation/FrameLayer.h"

namespace mrv {

class DualAnimationLayer : public AnimationLayer {
public:
    ~DualAnimationLayer() override;
    // Evaluates the first sequence (sizing and resetting the shared pose for both), then the
    // second on top of it.
    void EvaluatePose(const LabelCentroids& centroids) override;
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override;
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) override;
    // Forgets the mask only.
    void Reset() override { m_mask = nullptr; }

    const TransformMask* m_mask = nullptr;
    FrameLayer m_first;
    FrameLayer m_second;
    SequenceSlot m_firstSlot;
    SequenceSlot m_secondSlot;
};

}  // namespace mrv
