// The skeletal sequence layer: blends the two per-tick bone-pose samples around the animation
// clock, builds each bone's world matrix and turns it into the skinning transform that moves a
// vertex from the bind pose to the animated pose; and the free blend and world-matrix steps the
// pose sources share.
#pragma once

#include <cstdint>
#include <memory>

#include "client/animation/FrameSetLoadTask.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "core/container/Array.h"
#include "core/math/Matrix.h"

namespace mrv {

// What a resized pose array starts with: no rotation, zero translation and scale.
inline constexpr BonePose kEmptyBonePose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};

// Bones whose world matrices and blend temporaries live on the stack.
inline constexpr uint32_t kStackBones = 64;

// Resizes a pose array, keeping what it held; new entries are kEmptyBonePose.
void ResizeBonePoses(Array<BonePose>& poses, size_t count);

// out[i] = a[i] blended towards b[i] by t: translation and scale linearly, rotation as a
// normalised linear blend along the shorter arc. out may alias a or b.
void InterpolateBonePoses(uint32_t count, BonePose* out, const BonePose* a, const BonePose* b, float t);

// The local matrix of a pose: scale, then rotation, then translation (rows as vectors).
Matrix4x4 BonePoseMatrix(const BonePose& pose);

// World matrix of each of the count poses under the bind pose's parent links: local x parent
// world, parents computed before their children whatever the bone order. A parent of -1 or
// outside the poses counts as the identity.
void BuildBoneWorldMatrices(Matrix4x4* out, const BonePose* poses, uint32_t count, const BindPose& bindPose);

// skin[i] = inverse bind world(i) x ZFlipMatrix x world(i) for the count poses; bones beyond
// the bind pose use the identity for their inverse bind world.
void BuildSkinningMatrices(Array<Matrix4x4>& skin, const BonePose* poses, uint32_t count, const BindPose& bindPose);

// The bind pose a keyframe set names, or null.
const BindPose* KeyframeBindPose(const KeyframeSet& set);

// The two samples of a skeletal sequence around a clock time and the blend between them.
struct SamplePair {
    uint32_t first = 0;
    uint32_t second = 0;
    float t = 0.0f;
};
// The sample pair at the animation clock for a sequence started at startTimeNs. Indexes stay
// inside the samples; a loop-back count outside 1..L (L = the sequence's length in ticks) plays
// as no loop section. False when the sequence has no keyframe set or no samples.
bool FindSamplePair(const SequenceAnimData& sequence, uint64_t startTimeNs, int32_t loopBackFrames, int32_t mode,
                    bool wrapToStart, SamplePair& pair);

// The slot values of one skeletal sequence, as the Animator writes them into a layer.
struct KeyframeSlot {
    uint64_t m_startTimeNs = AnimatorSlot::kNotStarted;
    int32_t m_loopBackFrames = -1;
    int32_t m_mode = 0;
    uint8_t m_wrapToStart = 0;
    std::shared_ptr<SequenceAnimData> m_sequence;

    void Assign(const AnimatorSlot& slot);
};

class KeyframeSampleLayer : public AnimationLayer, public KeyframeSlot {
public:
    // Without a keyframe set or samples the layer is not evaluated and keeps its last pose.
    void EvaluatePose(const LabelCentroids& centroids) override;
    // Per pair, the skinning transform of the bone the label-to-bone table names for the source
    // (the identity outside the table or the transforms), as a 3 x 4 bone transform.
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override;
    // Skeletal sequences carry no label data: the kind's default record throughout.
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) override;

    // m_bonePoses = the blend of the two samples at the clock; false (nothing changed) when the
    // sequence has no keyframe set or no samples.
    bool SampleBonePoses();

    Array<BonePose> m_bonePoses;
    Array<Matrix4x4> m_skinTransforms;
};

// The curve-evaluating kind: held per channel, reset and destroyed, never evaluated.
class KeyframeCurveLayer : public AnimationLayer, public KeyframeSlot {
public:
    void EvaluatePose(const LabelCentroids&) override {}
    void ApplyToBones(const BoneTransformArray&, const RemapList&) override {}
    void ApplyToLabels(const LabelFloatArray&, const RemapList&, int32_t) override {}
};

// Shared by the skeletal layers: each pair's skinning transform of the bone the skeleton's
// label-to-bone table names, reduced to 3 x 4; the identity outside the table or the matrices.
void WriteSkinningBones(const Array<Matrix4x4>& skin, const Skeleton* skeleton, const BoneTransformArray& destination,
                        const RemapList& remap);
// Every float of the destination from the kind's default record; nothing for other kinds.
void WriteLabelDefaults(const LabelFloatArray& destination, int32_t kind);

}  // namespace mrv
