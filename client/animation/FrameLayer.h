// The frame-based animation layers' shared parts and the frame layer: a sequence of decoded
// frames evaluated at the animation clock into a pose, transform by transform, with values
// interpolated between the current and the next frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/Skeleton.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/PoseBuffer.h"
#include "core/math/Vector.h"

namespace mrv {

class Frame;

// One byte per skeleton transform; bytes beyond the mask read 0.
struct TransformMask {
    std::vector<uint8_t> bytes;
    uint8_t At(uint32_t i) const { return i < bytes.size() ? bytes[i] : 0; }
};

// The pose's transforms through the remap list (nothing while the pose has none).
void WritePoseBones(const PoseBuffer& pose, const BoneTransformArray& destination, const RemapList& remap);
// The pose's label records of the kind through the remap list; see AnimationLayer.
void WritePoseLabels(const PoseBuffer& pose, const LabelFloatArray& destination, const RemapList& remap, int32_t kind);

// The two frames of a sequence at the animation clock, null where a frame has no data.
struct FramePair {
    std::shared_ptr<Frame> current;
    std::shared_ptr<Frame> next;
    float fraction = 0.0f;
};
// A start time of all bits set finds frame 0 (elapsed 0); without a next frame the current
// frame is the next as well.
FramePair FindFramePair(const SequenceAnimData* sequence, uint64_t startTimeNs, int32_t loopBack, int32_t mode,
                        bool wrapToStart);

// The largest label each group of transforms touches: bones (origins, translations, rotations,
// scales and origin references), label deltas (alpha, colour) and billboards; -1 for none.
struct LabelMaxima {
    int32_t bone = -1;
    int32_t delta = -1;
    int32_t billboard = -1;
};
LabelMaxima FrameLabelMaxima(const Frame* a, const Frame* b);

// Spherical interpolation, along the shorter arc; linear where the angle's sine is below 1e-5.
// The result is not normalised.
Quaternion Slerp(const Quaternion& a, Quaternion b, float t);

// The pivot of transform i: carried over from the last origin when the entry has no origin
// reference, else the weighted centroid of the origin reference's (or its own) labels under
// the target pose, plus the values for an origin.
Vector3 ComputePivot(TransformType type, const Skeleton& skeleton, const LabelCentroids& centroids,
                     const PoseBuffer& target, uint32_t i, int32_t originReference, const Vector3& values,
                     const Vector3& pivot);

// An alpha, colour or billboard value on the labels' records of the target (records outside its
// arrays are skipped); values of a keyframe-derived frame are scaled as the keyframe set
// stores them, others as frame files do (alpha x 8/255, colour x / 64, y / 64, z / 256).
void ApplyLabelValues(TransformType type, const std::vector<uint16_t>& labels, const Vector3& v, PoseBuffer& target,
                      bool keyframeDerived);

// Applies the interpolated entries of the two frames to the target pose, in transform order.
void ApplyFramePair(PoseBuffer& target, const Frame& current, const Frame& next, const LabelCentroids& centroids,
                    float t, const TransformMask* mask, uint8_t maskValue, bool keyframeDerived);

class FrameLayer : public AnimationLayer {
public:
    void EvaluatePose(const LabelCentroids& centroids) override;
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override;
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) override;
    // Also detaches mask, target and blend source.
    void Reset() override;

    PoseBuffer m_pose;
    // When set, written instead of m_pose, and neither sized nor reset.
    PoseBuffer* m_target = nullptr;
    const TransformMask* m_mask = nullptr;
    uint8_t m_maskValue = 1;
    uint64_t m_startTimeNs = AnimatorSlot::kNotStarted;
    int32_t m_loopBackFrames = -1;
    int32_t m_mode = 0;
    uint8_t m_wrapToStart = 0;
    std::shared_ptr<SequenceAnimData> m_sequence;
    // Another sequence whose frames the pose is also sized for.
    const SequenceSlot* m_blendSource = nullptr;
};

}  // namespace mrv
