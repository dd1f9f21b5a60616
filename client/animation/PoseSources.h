// Skeletal pose sources: one bone pose per bone from a sequence slot, a cross-fade between two
// sources, or a held pose; and the layer that turns a source's poses into skinning transforms.
// The Animator owns them all and reconfigures them in place, so a change of sequence allocates
// nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "client/animation/KeyframeSampleLayer.h"

namespace mrv {

// A skeleton and the bind pose a source's poses are relative to; empty without a skeleton.
struct SkeletonInfo {
    std::shared_ptr<Skeleton> skeleton;
    uint8_t bindPose = 0;

    bool HasSkeleton() const { return skeleton != nullptr; }
    uint32_t BoneCount() const { return skeleton != nullptr ? skeleton->boneCount : 0; }
    // The bind pose named, or null.
    const BindPose* Pose() const;
    // Both have a skeleton and their ids agree; a side without one never matches.
    static bool SameSkeleton(const SkeletonInfo& a, const SkeletonInfo& b);
    // Copies other, touching the reference count only when the skeleton changes.
    void Assign(const SkeletonInfo& other);
};

// Copies a slot, touching the sequence's reference count only when the sequence changes.
void AssignSlot(AnimatorSlot& to, const AnimatorSlot& from);

class IPoseSource {
public:
    // count poses into out, one per bone.
    virtual void Evaluate(uint32_t count, BonePose* out, const LabelCentroids& centroids) = 0;
    virtual const SkeletonInfo& GetSkeletonInfo() = 0;

protected:
    // Sources are members of their owner and never deleted through this interface.
    ~IPoseSource() = default;
};

// The poses of one skeletal sequence slot at the animation clock.
class SequencePoseSource final : public IPoseSource {
public:
    // Copies the slot; the info becomes its keyframe set's skeleton and bind pose (empty
    // without a sequence or keyframe set).
    void Setup(const AnimatorSlot& slot);
    // The blend of the two samples at the clock; out is left alone when there is nothing to
    // sample, and beyond the samples' bones.
    void Evaluate(uint32_t count, BonePose* out, const LabelCentroids& centroids) override;
    const SkeletonInfo& GetSkeletonInfo() override;

    AnimatorSlot m_slot;
    SkeletonInfo m_info;
};

// From one source to another over a duration on the animation clock, eased by a curve: 0 none
// (always to), 1 linear, 2 smoothstep, 3 smootherstep.
class CrossFadePoseSource final : public IPoseSource {
public:
    static constexpr int32_t kNoCurve = 0;
    static constexpr int32_t kLinear = 1;
    static constexpr int32_t kSmoothstep = 2;
    static constexpr int32_t kSmootherstep = 3;

    void Configure(IPoseSource* from, IPoseSource* to, uint64_t startNs, uint64_t durationNs, int32_t curve);
    void Evaluate(uint32_t count, BonePose* out, const LabelCentroids& centroids) override;
    // from's, unless from has no skeleton; then to's.
    const SkeletonInfo& GetSkeletonInfo() override;
    // The eased weight of the curve at w.
    static float Ease(int32_t curve, float w);

    IPoseSource* m_from = nullptr;
    IPoseSource* m_to = nullptr;
    uint64_t m_startNs = 0;
    uint64_t m_durationNs = 0;
    int32_t m_curve = kLinear;
};

// A pose with its skeleton, as frozen.
struct HeldBonePoses {
    Array<BonePose> poses;
    SkeletonInfo info;

    // Takes the poses and info; reallocates only when the count changes.
    void CopyFrom(const BonePose* source, size_t count, const SkeletonInfo& sourceInfo);
};

class HeldPoseSource final : public IPoseSource {
public:
    void Evaluate(uint32_t count, BonePose* out, const LabelCentroids& centroids) override;
    const SkeletonInfo& GetSkeletonInfo() override { return m_held.info; }

    HeldBonePoses m_held;
};

// Evaluates the source held in *m_source into bone poses and skinning transforms. Does not set
// m_evaluated: the Animator keeps its own.
class PoseSourceLayer final : public AnimationLayer {
public:
    // Without a source the pose is empty.
    void EvaluatePose(const LabelCentroids& centroids) override;
    // Per pair, the skinning transform of the bone the skeleton's label-to-bone table names, as
    // 3 x 4; the identity outside the table.
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override;
    // The first pair's bone moves the point; outside the table the point stays.
    void TransformPoint(Vector3& point, const RemapList& remap) override;
    // Always the kind's default records.
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) override;
    // Forgets the source.
    void Reset() override { m_source = nullptr; }

    Array<BonePose> m_bonePoses;
    Array<Matrix4x4> m_skinTransforms;
    IPoseSource* const* m_source = nullptr;
    // The evaluated source's skeleton.
    SkeletonInfo m_info;
};

}  // namespace mrv
