/*
 * Plays a skeletal sequence: it picks the two samples around the clock's time, blends their bone
 * poses, turns these into one skinning matrix per bone along the bind pose's parent links, and
 * writes the matrices out through a remap list. EvaluatePose runs that chain up to
 * m_skinTransforms, which ApplyToBones reads, so evaluation has to come first. When the sequence,
 * its bind pose or its samples are missing, EvaluatePose leaves the earlier matrices as they were.
 * Labels are not animated here and receive their kind's defaults.
 */
#include "client/animation/KeyframeSampleLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "client/renderer/core/AnimationClock.h"
#include "client/renderer/lighting/PoseBuffer.h"
#include "core/math/ZFlipMatrix.h"

namespace mrv {

namespace {

// Mode 2 holds at the end even with a loop section.
constexpr int32_t kHoldMode = 2;

// Four rows of three floats, the identity's axes and then a zero translation, in the layout
// WriteSkinningBones uses.
constexpr float kIdentityTransform[kBoneTransformFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// 1 / sqrt(x): the estimate refined by one Newton step.
float ReciprocalLength(float x)
{
    // x must be above 0; a zero would turn into infinity here and NaN in the next step.
    const float r = 1.0f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}

// Stack storage for up to kStackBones elements, the heap beyond.
template <typename T>
class BoneScratch {
public:
    // m_data may point into the object's own array, so a scratch must stay where it was built and
    // not be copied.
    explicit BoneScratch(uint32_t count)
    {
        if (count > kStackBones) m_heap.resize(count);
        m_data = count > kStackBones ? m_heap.data() : m_stack;
    }
    T* Data() { return m_data; }

private:
    // Elements of plain types start unset here but zeroed on the heap, so a user has to write them
    // before reading.
    T m_stack[kStackBones];
    std::vector<T> m_heap;
    T* m_data;
};

}  // namespace

void ResizeBonePoses(Array<BonePose>& poses, size_t count)
{
    const size_t before = poses.Count();
    if (before == count) return;
    (void)poses.Resize(count, kArrayReallocate | kArrayKeep | kArrayNoZero);
    // Resize leaves added elements unset, so they are filled here; after shrinking, the loop does
    // not run.
    for (size_t i = before; i < count; ++i) poses[i] = kEmptyBonePose;
}

// Each bone's inputs are fully read before its output is written, so out may be the same array as
// a or b.
void InterpolateBonePoses(uint32_t count, BonePose* out, const BonePose* a, const BonePose* b, float t)
{
    for (uint32_t i = 0; i < count; ++i) {
        const BonePose& pa = a[i];
        const BonePose& pb = b[i];
        const Vector4 translation{pa.translation.x + (pb.translation.x - pa.translation.x) * t,
                                  pa.translation.y + (pb.translation.y - pa.translation.y) * t,
                                  pa.translation.z + (pb.translation.z - pa.translation.z) * t,
                                  pa.translation.w + (pb.translation.w - pa.translation.w) * t};
        const Vector4 scale{pa.scale.x + (pb.scale.x - pa.scale.x) * t, pa.scale.y + (pb.scale.y - pa.scale.y) * t,
                            pa.scale.z + (pb.scale.z - pa.scale.z) * t, pa.scale.w + (pb.scale.w - pa.scale.w) * t};
        const Quaternion& qa = pa.rotation;
        Quaternion qb = pb.rotation;
        // q and -q are the same rotation. Flipping the second one when the dot product is negative
        // takes the shorter arc, and it keeps unit inputs from cancelling out: for t from 0 to 1
        // the squared length of the blend stays at 0.5 or more.
        if (qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w < 0.0f) qb = {-qb.x, -qb.y, -qb.z, -qb.w};
        const Quaternion q{qa.x + (qb.x - qa.x) * t, qa.y + (qb.y - qa.y) * t, qa.z + (qb.z - qa.z) * t,
                           qa.w + (qb.w - qa.w) * t};
        // A linear blend of unit quaternions is shorter than 1 between its ends, so it is brought
        // back to unit length.
        const float r = ReciprocalLength(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        out[i].translation = translation;
        out[i].scale = scale;
        out[i].rotation = {q.x * r, q.y * r, q.z * r, q.w * r};
    }
}

// Laid out for row vectors, with the translation in the last row. Scale multiplies the columns, so
// it acts after the rotation: a quarter turn about z (z and w both about 0.7071) with a y scale of
// 3 sends the x axis to (0, 3, 0).
Matrix4x4 BonePoseMatrix(const BonePose& pose)
{
    const float x = pose.rotation.x, y = pose.rotation.y, z = pose.rotation.z, w = pose.rotation.w;
    const float sx = pose.scale.x, sy = pose.scale.y, sz = pose.scale.z;
    return Matrix4x4{{sx * (1 - 2 * y * y - 2 * z * z), sy * (2 * x * y + 2 * z * w), sz * (2 * x * z - 2 * y * w), 0,
                      sx * (2 * x * y - 2 * z * w), sy * (1 - 2 * x * x - 2 * z * z), sz * (2 * y * z + 2 * x * w), 0,
                      sx * (2 * x * z + 2 * y * w), sy * (2 * y * z - 2 * x * w), sz * (1 - 2 * x * x - 2 * y * y), 0,
                      pose.translation.x, pose.translation.y, pose.translation.z, 1}};
}

void BuildBoneWorldMatrices(Matrix4x4* out, const BonePose* poses, uint32_t count, const BindPose& bindPose)
{
    const auto parentOf = [&](uint32_t i) -> int64_t {
        if (i >= bindPose.bones.size()) return -1;
        const int32_t p = bindPose.bones[i].parentIndex;
        // A link that is negative, out of range or to the bone itself makes the bone a root, as
        // does a missing bind pose entry.
        return p >= 0 && uint32_t(p) < count && uint32_t(p) != i ? p : -1;
    };
    BoneScratch<uint8_t> done(count);
    BoneScratch<uint32_t> chain(count);
    // The marks must start at 0, as the scratch does not clear its stack storage.
    std::memset(done.Data(), 0, count);
    for (uint32_t i = 0; i < count; ++i) {
        // The uncomputed ancestors, from this bone up, then computed from the top down. The
        // chain is bounded by the bone count, so a loop in the links cannot hold the walk.
        uint32_t length = 0;
        // Parents may come after their children in the list. If bone 2 has parent 5 and bone 5 has
        // parent 7, a root, the chain is 2, 5, 7 and the matrices are computed in the order 7, 5,
        // 2.
        for (int64_t at = i; at != -1 && !done.Data()[at] && length < count; at = parentOf(uint32_t(at))) {
            chain.Data()[length++] = uint32_t(at);
        }
        while (length > 0) {
            const uint32_t b = chain.Data()[--length];
            const int64_t p = parentOf(b);
            out[b] = BonePoseMatrix(poses[b]);
            // With row vectors the bone's own matrix comes first and the parent's world matrix
            // second. In a loop of links the topmost bone's parent is not computed yet, so that
            // bone is treated as a root for the moment.
            if (p != -1 && done.Data()[p]) Multiply(out[b], out[b], out[p]);
            done.Data()[b] = 1;
        }
    }
}

void BuildSkinningMatrices(Array<Matrix4x4>& skin, const BonePose* poses, uint32_t count, const BindPose& bindPose)
{
    if (skin.Count() != count) (void)skin.Resize(count, kArrayReallocate | kArrayNoZero);
    BoneScratch<Matrix4x4> world(count);
    BuildBoneWorldMatrices(world.Data(), poses, count, bindPose);
    for (uint32_t b = 0; b < count; ++b) {
        // Bones beyond the bind pose have no inverse matrix and use the identity.
        const Matrix4x4 inverseBind =
            b < bindPose.bones.size() ? bindPose.bones[b].inverseWorld : Matrix4x4::Identity();
        // The order matters: a vertex passes through the inverse bind matrix, then ZFlipMatrix,
        // then the bone's posed world matrix.
        Multiply(skin[b], inverseBind, ZFlipMatrix);
        Multiply(skin[b], skin[b], world.Data()[b]);
    }
}

// The result points into the set's skeleton, so it is valid only while that skeleton is alive and
// its bind poses are unchanged.
const BindPose* KeyframeBindPose(const KeyframeSet& set)
{
    if (set.skeleton == nullptr || set.bindPose >= set.skeleton->bindPoses.size()) return nullptr;
    return &set.skeleton->bindPoses[set.bindPose];
}

bool FindSamplePair(const SequenceAnimData& sequence, uint64_t startTimeNs, int32_t loopBackFrames, int32_t mode,
                    bool wrapToStart, SamplePair& pair)
{
    if (sequence.keyframeSet == nullptr || sequence.samples.empty()) return false;
    const int64_t samples = int64_t(sequence.samples.size());
    const int64_t length = int64_t(sequence.keyframeSet->endTick) - int64_t(sequence.keyframeSet->startTick);
    const uint64_t now = AnimationClock::NowNs();
    const float e = float(std::max(now, startTimeNs) - startTimeNs) * 5e-8f;
    const float whole = std::floor(e);
    // Converting a float beyond the range of int64_t is undefined; the substitute is half the
    // maximum, which leaves room for the additions below.
    int64_t h = whole >= 9.0e18f ? INT64_MAX / 2 : int64_t(whole);
    float t = e - whole;
    const int64_t lb = loopBackFrames >= 1 && loopBackFrames <= length ? loopBackFrames : -1;
    const bool hold = lb == -1 || mode == kHoldMode;
    int64_t m = 0;
    if (hold) {
        // With ticks 0 to 30 the length is 30 and there are 31 samples. From tick 30 on, h is 29
        // and t is 1, so the blend rests on sample 30.
        if (h >= length) {
            h = length - 1;
            t = 1.0f;
        }
        m = h + 1;
        // When no sample follows, the pair returns to sample 0 if wrapping is asked for and there
        // is no loop section; otherwise it repeats h.
        if (m >= samples) m = lb == -1 && wrapToStart ? 0 : h;
    } else {
        const int64_t loopStart = length - lb;
        // With length 30 and a loop-back of 10 the loop starts at 20, and tick 47 becomes 20 + 27
        // % 10 = 27. Whole ticks are removed, so the fraction t remains right, and lb is at least
        // 1 here.
        if (h >= loopStart) h = loopStart + (h - loopStart) % lb;
        m = h + 1;
        if (m >= samples) m = loopStart;
    }
    // The length comes from the keyframe set and may not match the samples. A length of 0, for
    // instance, makes h -1, which is raised to 0.
    pair.first = uint32_t(std::clamp<int64_t>(h, 0, samples - 1));
    pair.second = uint32_t(std::clamp<int64_t>(m, 0, samples - 1));
    pair.t = t;
    return true;
}

// Copies the slot's playback values, so a later change to them reaches the layer only through
// another Assign.
void KeyframeSlot::Assign(const AnimatorSlot& slot)
{
    m_wrapToStart = slot.wrapToStart;
    m_startTimeNs = slot.startTimeNs;
    m_loopBackFrames = slot.loopBackFrames;
    m_mode = int32_t(slot.mode);
    m_sequence = slot.sequence;
}

// On false, m_bonePoses is left untouched.
bool KeyframeSampleLayer::SampleBonePoses()
{
    SamplePair pair;
    if (m_sequence == nullptr ||
        !FindSamplePair(*m_sequence, m_startTimeNs, m_loopBackFrames, m_mode, m_wrapToStart != 0, pair)) {
        return false;
    }
    const std::vector<BonePose>& a = m_sequence->samples[pair.first];
    const std::vector<BonePose>& b = m_sequence->samples[pair.second];
    // The first sample decides the bone count: with 40 and 38 bones, 38 are blended and the last 2
    // are copied from the first sample.
    ResizeBonePoses(m_bonePoses, a.size());
    // A shorter second sample blends its missing bones towards the first's.
    const uint32_t both = uint32_t(std::min(a.size(), b.size()));
    InterpolateBonePoses(both, m_bonePoses.Data(), a.data(), b.data(), pair.t);
    std::copy(a.begin() + both, a.end(), m_bonePoses.Data() + both);
    return true;
}

void KeyframeSampleLayer::EvaluatePose(const LabelCentroids&)
{
    if (m_sequence == nullptr || m_sequence->keyframeSet == nullptr) return;
    const BindPose* bindPose = KeyframeBindPose(*m_sequence->keyframeSet);
    // The bind pose is tested first, so nothing is sampled when the matrices could not be built.
    if (bindPose == nullptr || !SampleBonePoses()) return;
    BuildSkinningMatrices(m_skinTransforms, m_bonePoses.Data(), uint32_t(m_bonePoses.Count()), *bindPose);
    m_evaluated = true;
}

void KeyframeSampleLayer::ApplyToBones(const BoneTransformArray& destination, const RemapList& remap)
{
    // The skeleton supplies the label-to-bone table; without one, the bones written all get the
    // identity.
    const Skeleton* skeleton =
        m_sequence != nullptr && m_sequence->keyframeSet != nullptr ? m_sequence->keyframeSet->skeleton.get() : nullptr;
    WriteSkinningBones(m_skinTransforms, skeleton, destination, remap);
}

void KeyframeSampleLayer::ApplyToLabels(const LabelFloatArray& destination, const RemapList&, int32_t kind)
{
    WriteLabelDefaults(destination, kind);
}

void WriteSkinningBones(const Array<Matrix4x4>& skin, const Skeleton* skeleton, const BoneTransformArray& destination,
                        const RemapList& remap)
{
    for (const RemapPair* pair = remap.begin; pair != remap.end; ++pair) {
        // The first destination beyond the array ends the walk, so the pairs after it are not
        // written either, even if theirs would fit.
        if (pair->destination >= destination.count) break;
        float* out = destination.transforms + size_t(pair->destination) * kBoneTransformFloats;
        // UINT32_MAX stands for "no bone" and fails the range test below, so unmapped labels and
        // bones without a matrix share one path.
        const uint32_t bone = skeleton != nullptr && pair->source < skeleton->labelToBone.Count()
                                  ? skeleton->labelToBone[pair->source]
                                  : UINT32_MAX;
        if (bone >= skin.Count()) {
            std::memcpy(out, kIdentityTransform, sizeof kIdentityTransform);
            continue;
        }
        const Matrix4x4& m = skin[bone];
        for (int r = 0; r < 4; ++r) {
            // The fourth column is dropped, which leaves 12 floats per transform with the
            // translation in the last three.
            for (int c = 0; c < 3; ++c) out[3 * r + c] = m(r, c);
        }
    }
}

void WriteLabelDefaults(const LabelFloatArray& destination, int32_t kind)
{
    const uint32_t stride = LabelKindStride(kind);
    // A kind without a stride leaves the destination as it is, and the modulo below never divides
    // by zero.
    if (stride == 0) return;
    const float* record = LabelKindDefault(kind);
    // The count is in floats, not records, so the last record may be partial: stride 4 and count
    // 10 write two and a half records.
    for (uint64_t i = 0; i < destination.count; ++i) destination.floats[i] = record[i % stride];
}

}  // namespace mrv
