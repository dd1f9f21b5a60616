/*
 * Turns the current pose source into skinning transforms. PoseSourceLayer::EvaluatePose asks the
 * source for its skeleton info, has it fill one pose per bone, and combines those poses with the
 * bind pose into matrices. ApplyToBones and TransformPoint work from what that call stored, so it
 * has to run first. A cross-fade evaluates its two sides through the same interface, by plain
 * pointers it does not own. A source may write fewer poses than asked for, so what the output
 * buffer held before matters.
 */
#include "client/animation/PoseSources.h"

#include <algorithm>
#include <cstring>

#include "client/renderer/core/AnimationClock.h"

namespace mrv {

namespace {

// Sources return their info by reference, so the empty one is a static that outlives the call.
const SkeletonInfo& EmptyInfo()
{
    static const SkeletonInfo empty;
    return empty;
}

bool HasSkeleton(IPoseSource* source) { return source != nullptr && source->GetSkeletonInfo().HasSkeleton(); }

const BindPose& NoBindPose()
{
    static const BindPose none;
    return none;
}

// The label-to-bone entry of a source index, or UINT32_MAX outside the table.
uint32_t BoneOfLabel(const Skeleton* skeleton, uint32_t source)
{
    return skeleton != nullptr && source < skeleton->labelToBone.Count() ? skeleton->labelToBone[source] : UINT32_MAX;
}

}  // namespace

const BindPose* SkeletonInfo::Pose() const
{
    // The pointer leads into the skeleton's own vector and is good only while that skeleton lives.
    // With two bind poses, index 2 gives null.
    return skeleton != nullptr && bindPose < skeleton->bindPoses.size() ? &skeleton->bindPoses[bindPose] : nullptr;
}

bool SkeletonInfo::SameSkeleton(const SkeletonInfo& a, const SkeletonInfo& b)
{
    return a.skeleton != nullptr && b.skeleton != nullptr && a.skeleton->id == b.skeleton->id;
}

void SkeletonInfo::Assign(const SkeletonInfo& other)
{
    if (skeleton != other.skeleton) skeleton = other.skeleton;
    bindPose = other.bindPose;
}

void AssignSlot(AnimatorSlot& to, const AnimatorSlot& from)
{
    to.startTimeNs = from.startTimeNs;
    to.loopBackFrames = from.loopBackFrames;
    to.mode = from.mode;
    to.wrapToStart = from.wrapToStart;
    if (to.sequence != from.sequence) to.sequence = from.sequence;
}

void SequencePoseSource::Setup(const AnimatorSlot& slot)
{
    AssignSlot(m_slot, slot);
    // The bind pose index has meaning only within its skeleton, so both are taken from the same
    // keyframe set or cleared together.
    const KeyframeSet* set = slot.sequence != nullptr ? slot.sequence->keyframeSet.get() : nullptr;
    if (set != nullptr) {
        if (m_info.skeleton != set->skeleton) m_info.skeleton = set->skeleton;
        m_info.bindPose = set->bindPose;
    } else {
        m_info = SkeletonInfo{};
    }
}

void SequencePoseSource::Evaluate(uint32_t count, BonePose* out, const LabelCentroids&)
{
    SamplePair pair;
    if (m_slot.sequence == nullptr || !FindSamplePair(*m_slot.sequence, m_slot.startTimeNs, m_slot.loopBackFrames,
                                                      int32_t(m_slot.mode), m_slot.wrapToStart != 0, pair)) {
        return;
    }
    const std::vector<BonePose>& a = m_slot.sequence->samples[pair.first];
    const std::vector<BonePose>& b = m_slot.sequence->samples[pair.second];
    // With count 10, 8 bones in a and 6 in b, bones 0 to 5 are blended, 6 and 7 are copied from a,
    // and 8 and 9 keep what out held.
    const uint32_t first = uint32_t(std::min<size_t>(count, a.size()));
    const uint32_t both = uint32_t(std::min<size_t>(first, b.size()));
    InterpolateBonePoses(both, out, a.data(), b.data(), pair.t);
    std::copy(a.begin() + both, a.begin() + first, out + both);
}

const SkeletonInfo& SequencePoseSource::GetSkeletonInfo() { return m_slot.sequence != nullptr ? m_info : EmptyInfo(); }

void CrossFadePoseSource::Configure(IPoseSource* from, IPoseSource* to, uint64_t startNs, uint64_t durationNs,
                                    int32_t curve)
{
    m_from = from;
    m_to = to;
    m_startNs = startNs;
    m_durationNs = durationNs;
    m_curve = curve;
}

// At w = 0.25 linear gives 0.25, smoothstep 0.0625 * 2.5 = 0.156 and smootherstep about 0.104. All
// three keep 0 at 0 and 1 at 1.
float CrossFadePoseSource::Ease(int32_t curve, float w)
{
    if (curve == kSmoothstep) return w * w * (3.0f - 2.0f * w);
    if (curve == kSmootherstep) return w * w * w * (w * (6.0f * w - 15.0f) + 10.0f);
    return w;
}

void CrossFadePoseSource::Evaluate(uint32_t count, BonePose* out, const LabelCentroids& centroids)
{
    const uint64_t now = AnimationClock::NowNs();
    float w = 1.0f;
    if (m_curve == kNoCurve) {
        w = 1.0f;
    } else if (now < m_startNs) {
        // A fade that has not started yet shows its from side.
        w = 0.0f;
    } else if (now - m_startNs < m_durationNs) {
        // The times are unsigned, so the subtraction relies on the start check above. A zero
        // duration never gets here and keeps w at 1, which also avoids dividing by zero.
        w = float(now - m_startNs) / float(m_durationNs);
    }
    // A side without a skeleton hands the whole pose to the other side. After this test m_to is
    // known to be non-null, and after the next one m_from is too.
    if (w == 0.0f || !HasSkeleton(m_to)) {
        if (m_from != nullptr) m_from->Evaluate(count, out, centroids);
        return;
    }
    if (w == 1.0f || !HasSkeleton(m_from)) {
        m_to->Evaluate(count, out, centroids);
        return;
    }
    std::vector<BonePose> heapA, heapB;
    BonePose stackA[kStackBones], stackB[kStackBones];
    BonePose* a = stackA;
    BonePose* b = stackB;
    // Small skeletons blend in stack buffers and only larger ones allocate. Both kinds start from
    // the empty pose, because a source may leave bones unwritten and the blend reads all count of
    // them.
    if (count > kStackBones) {
        heapA.assign(count, kEmptyBonePose);
        heapB.assign(count, kEmptyBonePose);
        a = heapA.data();
        b = heapB.data();
    } else {
        std::fill(a, a + count, kEmptyBonePose);
        std::fill(b, b + count, kEmptyBonePose);
    }
    m_from->Evaluate(count, a, centroids);
    m_to->Evaluate(count, b, centroids);
    InterpolateBonePoses(count, out, a, b, Ease(m_curve, w));
}

const SkeletonInfo& CrossFadePoseSource::GetSkeletonInfo()
{
    // This choice also sets the bone count the layer asks for, so from's count applies for as long
    // as from has a skeleton.
    if (HasSkeleton(m_from)) return m_from->GetSkeletonInfo();
    return m_to != nullptr ? m_to->GetSkeletonInfo() : EmptyInfo();
}

void HeldBonePoses::CopyFrom(const BonePose* source, size_t count, const SkeletonInfo& sourceInfo)
{
    ResizeBonePoses(poses, count);
    // An empty copy skips memcpy, whose pointers must be valid even for zero bytes.
    if (count != 0) std::memcpy(static_cast<void*>(poses.Data()), source, count * sizeof(BonePose));
    info.Assign(sourceInfo);
}

void HeldPoseSource::Evaluate(uint32_t count, BonePose* out, const LabelCentroids&)
{
    const size_t n = std::min<size_t>(count, m_held.poses.Count());
    std::copy(m_held.poses.begin(), m_held.poses.begin() + n, out);
}

void PoseSourceLayer::EvaluatePose(const LabelCentroids& centroids)
{
    IPoseSource* source = m_source != nullptr ? *m_source : nullptr;
    if (source == nullptr) {
        m_info = SkeletonInfo{};
        ResizeBonePoses(m_bonePoses, 0);
        (void)m_skinTransforms.Resize(0, kArrayReallocate);
        return;
    }
    const uint32_t count = source->GetSkeletonInfo().BoneCount();
    // The buffer is sized before the source writes count poses into it.
    ResizeBonePoses(m_bonePoses, count);
    source->Evaluate(count, m_bonePoses.Data(), centroids);
    m_info.Assign(source->GetSkeletonInfo());
    const BindPose* bindPose = m_info.Pose();
    BuildSkinningMatrices(m_skinTransforms, m_bonePoses.Data(), count, bindPose != nullptr ? *bindPose : NoBindPose());
}

void PoseSourceLayer::ApplyToBones(const BoneTransformArray& destination, const RemapList& remap)
{
    WriteSkinningBones(m_skinTransforms, m_info.skeleton.get(), destination, remap);
}

void PoseSourceLayer::TransformPoint(Vector3& point, const RemapList& remap)
{
    if (remap.begin == remap.end) return;
    const uint32_t bone = BoneOfLabel(m_info.skeleton.get(), remap.begin->source);
    // This one test covers both a label outside the table, which comes back as UINT32_MAX, and a
    // bone without an evaluated transform.
    if (bone >= m_skinTransforms.Count()) return;
    point = TransformPointAffine(point, m_skinTransforms[bone]);
}

void PoseSourceLayer::ApplyToLabels(const LabelFloatArray& destination, const RemapList&, int32_t kind)
{
    WriteLabelDefaults(destination, kind);
}

}  // namespace mrv
