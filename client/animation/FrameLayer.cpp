/*
 * Plays a frame sequence into a pose and copies the pose out through remap lists. For each
 * evaluation FindFramePair picks two frames and a fraction, FrameLabelMaxima finds how large the
 * pose must be, and ApplyFramePair blends the pair into it. Transforms build on what the pose
 * already holds, in transform order with one pivot carried along, so a pose needs its defaults
 * restored before the first pair is applied. A layer with a target skips that step and relies on
 * the target having been prepared earlier.
 */
#include "client/animation/FrameLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/animation/Frame.h"
#include "client/animation/KeyframeSet.h"

namespace mrv {

namespace {

// Nine floats of the 3x3 part, then the translation in elements 9 to 11.
constexpr float kIdentity[kBoneTransformFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
// Alpha values of frames that are not keyframe-derived are scaled by 8/255.
constexpr float kAlphaScale = 0.03137255f;

bool HasData(const std::shared_ptr<Frame>& frame) { return frame && frame->skeleton; }

uint32_t EntryCount(const Frame& frame) { return std::min<uint32_t>(frame.count, uint32_t(frame.entries.size())); }

// Null for -1 or an index past the lists; callers take that as a transform without labels. The
// signed 64-bit parameter holds both an int32_t reference and a uint32_t index without wrapping.
const std::vector<uint16_t>* Labels(const Skeleton& skeleton, int64_t transform)
{
    if (transform < 0 || uint64_t(transform) >= skeleton.labelLists.size()) return nullptr;
    return &skeleton.labelLists[size_t(transform)];
}

TransformType TypeOf(const Skeleton& skeleton, uint32_t i)
{
    return i < skeleton.transformTypes.size() ? skeleton.transformTypes[i] : TransformType(0xFF);
}

void Raise(int32_t& maximum, const std::vector<uint16_t>& labels)
{
    for (uint16_t l : labels) maximum = std::max(maximum, int32_t(l));
}

}  // namespace

void WritePoseBones(const PoseBuffer& pose, const BoneTransformArray& destination, const RemapList& remap)
{
    // An empty pose leaves the destination as it was, rather than filling it with identities.
    if (pose.m_transformCount == 0) return;
    for (const RemapPair* pair = remap.begin; pair != remap.end; ++pair) {
        // Stops at the first destination out of range instead of skipping it, so pairs must come
        // in ascending destination order for all those in range to be written.
        if (pair->destination >= destination.count) break;
        const float* source =
            pair->source < pose.m_transformCount ? pose.m_transforms + size_t(pair->source) * 12 : kIdentity;
        std::memcpy(destination.transforms + size_t(pair->destination) * 12, source, sizeof kIdentity);
    }
}

void WritePoseLabels(const PoseBuffer& pose, const LabelFloatArray& destination, const RemapList& remap, int32_t kind)
{
    const uint64_t stride = LabelKindStride(kind);
    if (stride == 0) return;
    const float* defaults = LabelKindDefault(kind);
    const float* floats = kind == LABEL_DATA_DELTAS ? pose.m_labelDeltas : pose.m_billboardTransforms;
    const uint64_t count = kind == LABEL_DATA_DELTAS ? pose.m_labelDeltaCount : pose.m_billboardCount;
    const auto put = [&](uint64_t slot, const float* record) {
        if ((slot + 1) * stride <= destination.count) {
            std::memcpy(destination.floats + slot * stride, record, stride * sizeof(float));
        }
    };
    // Slot 0 gets the default record first; a pair with destination 0 then overwrites it.
    put(0, defaults);
    for (const RemapPair* pair = remap.begin; pair != remap.end; ++pair) {
        // The pose counts are in floats, not labels: with a stride of 4, source 3 uses floats 12
        // to 15 and needs a count of at least 16. A source beyond that writes the default record.
        const uint64_t k = uint64_t(pair->source) * stride;
        put(pair->destination, k + stride <= count ? floats + k : defaults);
    }
}

// Returns an empty pair for a null or empty sequence. Either pointer can also be null when its
// index lies past the loaded frames, so callers must check both.
FramePair FindFramePair(const SequenceAnimData* sequence, uint64_t startTimeNs, int32_t loopBack, int32_t mode,
                        bool wrapToStart)
{
    FramePair pair;
    if (sequence == nullptr || sequence->frameCount == 0) return pair;
    const FramePairPosition at = sequence->PairNow(startTimeNs, loopBack, mode, wrapToStart);
    const auto frame = [&](uint32_t f) {
        return f < sequence->frames.size() ? sequence->frames[f] : std::shared_ptr<Frame>();
    };
    pair.current = frame(at.at.frame);
    // Without a next frame the current one stands on both sides, and blending it with itself
    // changes nothing whatever the fraction.
    pair.next = at.next == SequenceAnimData::kNoNextFrame ? pair.current : frame(uint32_t(at.next));
    pair.fraction = at.at.fraction;
    return pair;
}

LabelMaxima FrameLabelMaxima(const Frame* a, const Frame* b)
{
    LabelMaxima m;
    for (const Frame* frame : {a, b}) {
        if (frame == nullptr || !frame->skeleton) continue;
        const Skeleton& skeleton = *frame->skeleton;
        for (uint32_t e = 0; e < EntryCount(*frame); ++e) {
            const FrameTransform& entry = frame->entries[e];
            if (const std::vector<uint16_t>* labels = Labels(skeleton, entry.transformIndex)) {
                switch (TypeOf(skeleton, uint32_t(entry.transformIndex))) {
                case TransformType::Origin:
                case TransformType::Translate:
                case TransformType::Rotate:
                case TransformType::Scale: Raise(m.bone, *labels); break;
                case TransformType::Alpha:
                case TransformType::Colour: Raise(m.delta, *labels); break;
                case TransformType::BillboardTranslate:
                case TransformType::BillboardRotate:
                case TransformType::BillboardScale: Raise(m.billboard, *labels); break;
                default: break;
                }
            }
            // Labels of a referenced Origin count as bones because ComputePivot reads their
            // matrices. An entry moving labels 2 and 5 around an Origin on label 9 needs 10
            // transforms, not 6; with fewer, label 9 would be left out of the pivot.
            if (entry.originReference != -1) {
                if (const std::vector<uint16_t>* labels = Labels(skeleton, entry.originReference)) {
                    Raise(m.bone, *labels);
                }
            }
        }
    }
    return m;
}

Quaternion Slerp(const Quaternion& a, Quaternion b, float t)
{
    // Captures b by reference, so a sign flip made below is seen by a later call.
    const auto lerp = [&] {
        return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    };
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation; flipping b makes the blend take the
    // shorter arc.
    if (d < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    } else if (d > 1.0f) {
        // Rounding can lift the dot product of two nearly equal unit quaternions above 1, where
        // acos has no real result.
        return lerp();
    }
    const float theta = std::acos(d);
    const float s = std::sin(theta);
    // Both weights divide by this sine, so nearly equal rotations are blended linearly instead.
    // For theta of 45 degrees and t of 0.5, each weight is 0.3827 / 0.7071, about 0.541.
    if (s < 1e-5f) return lerp();
    const float wa = std::sin((1.0f - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// Averages the labels' centroids by weight, each first moved by its label's current matrix in the
// target. Points at x 10 with weight 1 and x 20 with weight 3 give (10 + 60) / 4 = 17.5. An entry
// that is no Origin and references none keeps the pivot passed in.
Vector3 ComputePivot(TransformType type, const Skeleton& skeleton, const LabelCentroids& centroids,
                     const PoseBuffer& target, uint32_t i, int32_t originReference, const Vector3& values,
                     const Vector3& pivot)
{
    if (originReference == -1 && type != TransformType::Origin) return pivot;
    const std::vector<uint16_t>* labels = Labels(skeleton, originReference != -1 ? originReference : int64_t(i));
    Vector3 c{};
    int64_t sum = 0;
    if (labels != nullptr) {
        for (uint16_t l : *labels) {
            // A label missing from the centroids or the pose adds neither position nor weight, so
            // it does not pull the mean towards zero.
            if (l >= centroids.count || l >= target.m_transformCount) continue;
            const float* m = target.m_transforms + size_t(l) * 12;
            const LabelCentroid& e = centroids.entries[l];
            const Vector3 p{m[0] * e.x + m[3] * e.y + m[6] * e.z + m[9], m[1] * e.x + m[4] * e.y + m[7] * e.z + m[10],
                            m[2] * e.x + m[5] * e.y + m[8] * e.z + m[11]};
            const float w = float(e.weight);
            c = {c.x + p.x * w, c.y + p.y * w, c.z + p.z * w};
            sum += e.weight;
        }
    }
    Vector3 result{};
    // With no weight at all the mean stays at zero, which avoids a division by zero; an Origin's
    // own offset is still added below.
    if (sum != 0) result = {c.x / float(sum), c.y / float(sum), c.z / float(sum)};
    // Only an Origin's values are an offset. When a Rotate triggers the calculation through its
    // reference, its values are sines and must stay out.
    if (type == TransformType::Origin) result = {result.x + values.x, result.y + values.y, result.z + values.z};
    return result;
}

// Adds, subtracts or multiplies into the records already in the target, so several entries on one
// label combine. Labels whose fields lie past the arrays are skipped, and bone types fall through
// to the default and change nothing.
void ApplyLabelValues(TransformType type, const std::vector<uint16_t>& labels, const Vector3& v, PoseBuffer& target,
                      bool keyframeDerived)
{
    float* delta = target.m_labelDeltas;
    float* billboard = target.m_billboardTransforms;
    for (uint16_t l : labels) {
        const uint64_t d = uint64_t(l) * kLabelDeltaStride;
        const uint64_t b = uint64_t(l) * kBillboardLabelStride;
        const bool inBillboards = b + kBillboardLabelStride <= target.m_billboardCount;
        switch (type) {
        case TransformType::Alpha:
            // Keyframe-derived alpha is a factor where 1 changes nothing: 0.25 subtracts 0.75. In
            // other frames it is an amount to take away: 10 subtracts about 0.314.
            if (d + 3 < target.m_labelDeltaCount) delta[d + 3] -= keyframeDerived ? 1.0f - v.x : v.x * kAlphaScale;
            break;
        case TransformType::Colour:
            if (d + 2 < target.m_labelDeltaCount) {
                // In decoded frames 64 in x or y adds 1, while z needs 256 for the same step;
                // keyframe-derived values use 255 for all three.
                const float c1 = keyframeDerived ? 1.0f / 255.0f : 1.0f / 64.0f;
                const float c2 = keyframeDerived ? 1.0f / 255.0f : 1.0f / 256.0f;
                delta[d] += v.x * c1;
                delta[d + 1] += v.y * c1;
                delta[d + 2] += v.z * c2;
            }
            break;
        case TransformType::BillboardTranslate:
            if (inBillboards) {
                billboard[b] += v.x;
                billboard[b + 1] += v.y;
            }
            break;
        case TransformType::BillboardRotate:
            if (inBillboards) billboard[b + 4] += v.x;
            break;
        case TransformType::BillboardScale:
            if (inBillboards) {
                // Scales multiply, so these two floats must start from a non-zero default, unlike
                // the added position and angle.
                billboard[b + 2] *= v.x;
                billboard[b + 3] *= v.y;
            }
            break;
        default: break;
        }
    }
}

// Merges two entry lists by transform index, with one cursor per frame. Both lists must ascend by
// index, since a cursor moves on only when the loop reaches its entry's transform. The current
// frame's skeleton supplies types and labels for both frames.
void ApplyFramePair(PoseBuffer& target, const Frame& current, const Frame& next, const LabelCentroids& centroids,
                    float t, const TransformMask* mask, uint8_t maskValue, bool keyframeDerived)
{
    if (!current.skeleton) return;
    const Skeleton& skeleton = *current.skeleton;
    const uint32_t n0 = EntryCount(current);
    const uint32_t n1 = EntryCount(next);
    Vector3 pivot{};
    uint32_t c0 = 0, c1 = 0;
    for (uint32_t i = 0; i < skeleton.transformCount; ++i) {
        const bool has0 = c0 < n0 && current.entries[c0].transformIndex == int32_t(i);
        const bool has1 = c1 < n1 && next.entries[c1].transformIndex == int32_t(i);
        if (!has0 && !has1) continue;
        const TransformType type = TypeOf(skeleton, i);
        // Masked entries still move their cursors; otherwise a cursor would stick there and the
        // rest of its frame would be ignored. Origins pass the mask whichever side they belong to,
        // because later entries may depend on their pivot.
        if (mask != nullptr && mask->At(i) != maskValue && type != TransformType::Origin) {
            c0 += has0 ? 1 : 0;
            c1 += has1 ? 1 : 0;
            continue;
        }
        // Stands in for the frame that lacks this transform, holding no offset, no turn, or a
        // scale of 1. A Translate x of 8 in the current frame only, at t 0.25, gives 8 + (0 - 8) *
        // 0.25 = 6.
        FrameTransform zero;
        zero.transformIndex = int32_t(i);
        if (type == TransformType::Scale || type == TransformType::BillboardScale) zero.x = zero.y = zero.z = 1.0f;
        const FrameTransform& s = has0 ? current.entries[c0++] : zero;
        const FrameTransform& r = has1 ? next.entries[c1++] : zero;
        const int32_t origin = s.originReference != -1 ? s.originReference : r.originReference;
        Vector3 v{s.x, s.y, s.z};
        Quaternion q = s.rotation;
        // Bit 2 of the current entry's mode or bit 1 of the next one's turns blending off, and the
        // current values hold until the pair changes.
        if ((s.mode & 2) == 0 && (r.mode & 1) == 0) {
            if (type == TransformType::Rotate) {
                q = Slerp(s.rotation, r.rotation, t);
                v = {};
            } else {
                v = {s.x + (r.x - s.x) * t, s.y + (r.y - s.y) * t, s.z + (r.z - s.z) * t};
            }
        }
        // Keyframe-derived entries bring a pivot baked in advance. For the others it is computed
        // from the target as posed so far, which is why transforms must be applied in order.
        pivot = keyframeDerived ? Vector3{r.pivotX, r.pivotY, r.pivotZ}
                                : ComputePivot(type, skeleton, centroids, target, i, origin, v, pivot);
        if (type == TransformType::Origin) continue;
        static const std::vector<uint16_t> kNoLabels;
        const std::vector<uint16_t>* listed = Labels(skeleton, i);
        const std::vector<uint16_t>& labels = listed != nullptr ? *listed : kNoLabels;
        if (ApplyTransformToLabels(type, labels, v, Vector3{}, q, true, pivot, target.m_transforms,
                                   uint32_t(std::min<uint64_t>(target.m_transformCount, 0xFFFFFFFFu)))) {
            continue;
        }
        ApplyLabelValues(type, labels, v, target, keyframeDerived);
    }
}

// Does nothing to the pose when the slot has not started or neither frame has data, but still
// marks the layer as evaluated. Otherwise it prepares its own pose, unless a target is set, and
// applies the blended pair.
void FrameLayer::EvaluatePose(const LabelCentroids& centroids)
{
    FramePair pair = FindFramePair(m_sequence.get(), m_startTimeNs, m_loopBackFrames, m_mode, m_wrapToStart != 0);
    // One frame without data is taken to be the other.
    if (!HasData(pair.current)) pair.current = HasData(pair.next) ? pair.next : nullptr;
    if (!HasData(pair.next)) pair.next = pair.current;
    if (m_startTimeNs != AnimatorSlot::kNotStarted && pair.current) {
        if (m_target == nullptr) {
            LabelMaxima m = FrameLabelMaxima(pair.current.get(), pair.next.get());
            // The other sequence will write into this pose later without resizing it, so its
            // labels are included in the size now.
            if (m_blendSource != nullptr) {
                const SequenceSlot& b = *m_blendSource;
                const FramePair other = FindFramePair(b.sequence.get(), b.startTimeNs, b.loopBackFrames,
                                                      int32_t(b.mode), b.wrapToStart != 0);
                const LabelMaxima o = FrameLabelMaxima(HasData(other.current) ? other.current.get() : nullptr,
                                                       HasData(other.next) ? other.next.get() : nullptr);
                // Each kind takes the larger maximum separately: bones 12 and 30 give 31
                // transforms, whichever sequence needs them.
                m = {std::max(m.bone, o.bone), std::max(m.delta, o.delta), std::max(m.billboard, o.billboard)};
            }
            m_pose.Reserve(uint64_t(m.bone + 1), uint64_t(m.delta + 1) * kLabelDeltaStride,
                           uint64_t(m.billboard + 1) * kBillboardLabelStride);
            m_pose.FillDefaults();
        }
        // Dereferencing m_sequence is valid here, because a null sequence yields an empty pair and
        // fails the check on pair.current.
        ApplyFramePair(m_target != nullptr ? *m_target : m_pose, *pair.current, *pair.next, centroids, pair.fraction,
                       m_mask, m_maskValue, m_sequence->keyframeSet != nullptr);
    }
    m_evaluated = true;
}

void FrameLayer::ApplyToBones(const BoneTransformArray& destination, const RemapList& remap)
{
    WritePoseBones(m_target != nullptr ? *m_target : m_pose, destination, remap);
}

void FrameLayer::ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind)
{
    WritePoseLabels(m_pose, destination, remap, kind);
}

void FrameLayer::Reset()
{
    AnimationLayer::Reset();
    m_mask = nullptr;
    // The target and blend source belong to others, so the pointers are dropped without freeing
    // anything. The next evaluation then sizes and fills this layer's own pose.
    m_target = nullptr;
    m_blendSource = nullptr;
    m_maskValue = 1;
}

}  // namespace mrv
