/*
 * Plays frames whose transforms and label records are already computed. Each request finds the two
 * frames at the clock and writes into the caller's arrays through a remap list: identity or
 * defaults without a frame, a copy with one, and a linear blend with two unless a flag holds the
 * first. The pair shares ownership of its frames, so they stay alive during the request. A frame's
 * three flag arrays lie in one block that is freed through the transform flags.
 */
#include "client/animation/BakedFrameLayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "client/animation/Frame.h"
#include "core/assert/Assert.h"

namespace mrv {

namespace {

// A 3x3 identity in nine floats, then three zeros.
constexpr float kIdentity[kBoneTransformFloats] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Rounds up to a multiple of 16: 0 stays 0, 1 gives 16 and 17 gives 32.
constexpr uint64_t Round16(uint64_t bytes) { return (bytes + 15) & ~uint64_t{15}; }

// An index past the array reads as not set, so a frame without flags blends everywhere.
bool Flag(const BakedFlags& flags, uint64_t i, uint8_t bit) { return i < flags.count && (flags.flags[i] & bit) != 0; }

const float* TransformOf(const BakedFrame& frame, uint64_t k)
{
    return k < frame.m_pose.m_transformCount ? frame.m_pose.m_transforms + k * kBoneTransformFloats : kIdentity;
}

// The count is in floats, not records.
const float* Floats(const BakedFrame& frame, int32_t kind, uint64_t& count)
{
    count = kind == LABEL_DATA_DELTAS ? frame.m_pose.m_labelDeltaCount : frame.m_pose.m_billboardCount;
    return kind == LABEL_DATA_DELTAS ? frame.m_pose.m_labelDeltas : frame.m_pose.m_billboardTransforms;
}

const BakedFlags& LabelFlags(const BakedFrame& frame, int32_t kind)
{
    return kind == LABEL_DATA_DELTAS ? frame.m_labelFlags : frame.m_billboardFlags;
}

}  // namespace

BakedFrame::~BakedFrame() { FreeFlags(); }

// Only the transform pointer is deleted, as it is the start of the shared block; the delete must
// name the same alignment as the allocation.
void BakedFrame::FreeFlags()
{
    ::operator delete(m_transformFlags.flags, std::align_val_t{16});
    m_transformFlags = m_labelFlags = m_billboardFlags = {};
}

void BakedFrame::AllocateFlags(uint64_t transforms, uint64_t labels, uint64_t billboards)
{
    FreeFlags();
    // For 20 transforms, 5 labels and no billboards this is 32 + 16 + 0 = 48 bytes, with the label
    // flags at offset 32.
    const uint64_t bytes = Round16(transforms) + Round16(labels) + Round16(billboards);
    if (bytes == 0) return;
    auto* block = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t{16}, std::nothrow));
    if (block == nullptr) {
        ReportFatalError("p != nullptr", __FILE__, __LINE__, 0, "Failed to allocate %llu bytes with alignment %llu",
                         static_cast<unsigned long long>(bytes), 16ULL);
    }
    std::memset(block, 0, bytes);
    // Holds the block's start even when there are 0 transforms, since FreeFlags needs it.
    m_transformFlags = {transforms, block};
    m_labelFlags = {labels, block + Round16(transforms)};
    m_billboardFlags = {billboards, block + Round16(transforms) + Round16(labels)};
}

BakedFrameLayer::Pair BakedFrameLayer::FindPair() const
{
    Pair pair;
    const SequenceAnimData* sequence = m_sequence.get();
    if (sequence == nullptr || sequence->frameCount == 0) return pair;
    const FramePairPosition at = sequence->PairNow(m_startTimeNs, m_loopBackFrames, m_mode, m_wrapToStart != 0);
    // A frame number past the baked list gives null, which callers treat like a frame that is
    // absent.
    const auto frame = [&](uint32_t f) {
        return f < sequence->bakedFrames.size() ? sequence->bakedFrames[f] : std::shared_ptr<BakedFrame>();
    };
    pair.a = frame(at.at.frame);
    // Without a next frame b stays null, and the callers copy a unblended.
    if (at.next != SequenceAnimData::kNoNextFrame) pair.b = frame(uint32_t(at.next));
    pair.fraction = at.at.fraction;
    return pair;
}

void BakedFrameLayer::ApplyToBones(const BoneTransformArray& destination, const RemapList& remap)
{
    const auto put = [&](uint64_t slot, const float* m) {
        std::memcpy(destination.transforms + slot * kBoneTransformFloats, m, sizeof kIdentity);
    };
    const Pair pair = m_startTimeNs == AnimatorSlot::kNotStarted ? Pair{} : FindPair();
    if (!pair.a && !pair.b) {
        // The walk ends at the first destination outside the array and drops the pairs behind it
        // too, so the list has to be in ascending destination order.
        for (const RemapPair* p = remap.begin; p != remap.end && p->destination < destination.count; ++p) {
            put(p->destination, kIdentity);
        }
        return;
    }
    if (!pair.a || !pair.b) {
        const BakedFrame& only = pair.a ? *pair.a : *pair.b;
        // Written before the walk, so that a pair with destination 0 replaces it.
        if (destination.count > 0) put(0, kIdentity);
        for (const RemapPair* p = remap.begin; p != remap.end && p->destination < destination.count; ++p) {
            put(p->destination, TransformOf(only, p->source));
        }
        return;
    }
    const BakedFrame& a = *pair.a;
    const BakedFrame& b = *pair.b;
    for (const RemapPair* p = remap.begin; p != remap.end && p->destination < destination.count; ++p) {
        const float* ma = TransformOf(a, p->source);
        const float* mb = TransformOf(b, p->source);
        // Bit value 2 on the first frame forbids blending out of it, and 1 on the second forbids
        // blending into it; either one holds the first frame's transform until the pair moves on.
        const bool hold = (p->source < a.m_pose.m_transformCount && Flag(a.m_transformFlags, p->source, 2)) ||
                          (p->source < b.m_pose.m_transformCount && Flag(b.m_transformFlags, p->source, 1));
        if (hold) {
            put(p->destination, ma);
            continue;
        }
        float* out = destination.transforms + size_t(p->destination) * kBoneTransformFloats;
        // Each float is blended by itself: 2 and 6 at fraction 0.25 give 3.
        for (size_t j = 0; j < kBoneTransformFloats; ++j) out[j] = ma[j] + (mb[j] - ma[j]) * pair.fraction;
    }
}

void BakedFrameLayer::ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind)
{
    const uint64_t s = LabelKindStride(kind);
    // A stride of 0 leaves the destination untouched and keeps the modulo below from dividing by
    // zero.
    if (s == 0) return;
    const float* defaults = LabelKindDefault(kind);
    // The whole record must fit: with stride 4 and 10 floats, slots 0 and 1 fit, while slot 2
    // would need 12.
    const auto slotFits = [&](uint64_t slot) { return (slot + 1) * s <= destination.count; };
    const auto put = [&](uint64_t slot, const float* record) {
        if (slotFits(slot)) std::memcpy(destination.floats + slot * s, record, s * sizeof(float));
    };
    const Pair pair = FindPair();
    if (!pair.a && !pair.b) {
        // Repeats the default record over the whole array, including a partial record at its end.
        for (uint64_t i = 0; i < destination.count; ++i) destination.floats[i] = defaults[i % s];
        return;
    }
    put(0, defaults);
    const auto record = [&](const BakedFrame& frame, uint64_t k) {
        uint64_t count = 0;
        const float* floats = Floats(frame, kind, count);
        // A record that is cut off by the end of the frame's array counts as absent.
        return k + s <= count ? floats + k : nullptr;
    };
    if (!pair.a || !pair.b) {
        const BakedFrame& only = pair.a ? *pair.a : *pair.b;
        // Unlike the bone walk, this one skips a destination that does not fit and goes on, so the
        // order of the pairs does not matter for the bounds.
        for (const RemapPair* p = remap.begin; p != remap.end; ++p) {
            const float* r = record(only, uint64_t(p->source) * s);
            put(p->destination, r != nullptr ? r : defaults);
        }
        return;
    }
    const BakedFrame& a = *pair.a;
    const BakedFrame& b = *pair.b;
    for (const RemapPair* p = remap.begin; p != remap.end; ++p) {
        const uint64_t k = uint64_t(p->source) * s;
        const float* ra = record(a, k);
        const float* rb = record(b, k);
        if (ra == nullptr && rb == nullptr) {
            put(p->destination, defaults);
            continue;
        }
        // When just one frame has the record, the other side of the blend is the default.
        const float* pa = ra != nullptr ? ra : defaults;
        const float* qb = rb != nullptr ? rb : defaults;
        if (Flag(LabelFlags(a, kind), p->source, 2) || Flag(LabelFlags(b, kind), p->source, 1)) {
            put(p->destination, pa);
            continue;
        }
        // The blend writes directly instead of through put, so it needs its own bounds check.
        if (!slotFits(p->destination)) continue;
        float* out = destination.floats + size_t(p->destination) * s;
        for (uint64_t j = 0; j < s; ++j) out[j] = pa[j] + (qb[j] - pa[j]) * pair.fraction;
    }
}

}  // namespace mrv
