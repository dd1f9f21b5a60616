/*
 * Stores a piece's bones, label deltas and billboard records in one allocation and fills them from
 * an attached animator. Evaluate requests a pose for a new tick and marks the buffer dirty;
 * GatherFromMaps later writes that pose into the arrays and clears the mark. The three array
 * pointers point into the single block, so only the block is ever freed, and pointers handed out
 * by Buffers die when Reserve reallocates. The shared default arrays are built with the same fill
 * helpers.
 */
#include "client/renderer/lighting/PoseBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "client/renderer/lighting/AnimatorState.h"
#include "core/assert/Assert.h"

namespace mrv {

namespace {

// Adds 15 and clears the low four bits: 20 becomes 32, while 16 and 0 stay as they are.
constexpr uint64_t Round16(uint64_t bytes) { return (bytes + 15) & ~uint64_t{15}; }

void FillIdentities(float* transforms, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        float* m = transforms + i * kBoneTransformFloats;
        std::fill(m, m + kBoneTransformFloats, 0.0f);
        // The ones sit at 0, 4 and 8 because the 3x3 part is packed as nine floats with the
        // remaining three after it; a layout with rows of four would need 0, 5 and 10.
        m[0] = m[4] = m[8] = 1.0f;
    }
}

// The count is in floats, not records. The modulo restarts the default every eight floats, so
// floats 2 and 3 of each record become 1.
void FillBillboards(float* floats, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        floats[i] = kBillboardLabelDefault[i % kBillboardLabelStride];
    }
}

}  // namespace

PoseBuffer::~PoseBuffer() { Free(); }

// The aligned delete has to match the aligned new in Reserve; a null block is allowed. The
// animator, dirty mark and last tick are left alone, so Reserve can reallocate without detaching
// the animator.
void PoseBuffer::Free() {
    ::operator delete(m_block, std::align_val_t{16});
    m_block = nullptr;
    m_transforms = m_labelDeltas = m_billboardTransforms = nullptr;
    m_transformCount = m_labelDeltaCount = m_billboardCount = 0;
}

// Transforms need no rounding, as 48 is a multiple of 16. Two transforms, 5 delta floats and 8
// billboard floats take 96 + 32 + 32 = 160 bytes.
uint64_t PoseBuffer::BlockBytes(uint64_t transforms, uint64_t labelDeltaFloats, uint64_t billboardFloats) {
    return transforms * kBoneTransformFloats * sizeof(float) + Round16(labelDeltaFloats * sizeof(float)) +
           Round16(billboardFloats * sizeof(float));
}

void PoseBuffer::Reserve(uint64_t transforms, uint64_t labelDeltaFloats, uint64_t billboardFloats) {
    // One array that is too small replaces all three, and the others may shrink: holding 10
    // transforms and 4 delta floats, a request for 5 and 8 leaves 5 transforms.
    if (m_transformCount >= transforms && m_labelDeltaCount >= labelDeltaFloats && m_billboardCount >= billboardFloats) {
        return;
    }
    Free();
    const uint64_t bytes = BlockBytes(transforms, labelDeltaFloats, billboardFloats);
    // With all counts zero the buffer stays empty, its pointers null.
    if (bytes == 0) {
        return;
    }
    m_block = ::operator new(bytes, std::align_val_t{16}, std::nothrow);
    if (m_block == nullptr) {
        ReportFatalError("p != nullptr", __FILE__, __LINE__, 0, "Failed to allocate %llu bytes with alignment %llu",
                         static_cast<unsigned long long>(bytes), 16ULL);
    }
    auto* base = static_cast<unsigned char*>(m_block);
    m_transforms = reinterpret_cast<float*>(base);
    // These offsets must follow the same order and rounding as BlockBytes, or the last array would
    // run past the block.
    m_labelDeltas = reinterpret_cast<float*>(base + transforms * kBoneTransformFloats * sizeof(float));
    m_billboardTransforms =
        reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(m_labelDeltas) + Round16(labelDeltaFloats * 4));
    m_transformCount = transforms;
    m_labelDeltaCount = labelDeltaFloats;
    m_billboardCount = billboardFloats;
    FillDefaults();
}

void PoseBuffer::FillDefaults() {
    FillIdentities(m_transforms, m_transformCount);
    std::fill(m_labelDeltas, m_labelDeltas + m_labelDeltaCount, 0.0f);
    FillBillboards(m_billboardTransforms, m_billboardCount);
}

void PoseBuffer::GatherFromMaps(const RemapList& bones, const RemapList& labels, const RemapList& billboardLabels) {
    if (!NeedsGather()) {
        return;
    }
    // With the switch on, Evaluate returned without waiting, so the evaluation may still be
    // writing the pose.
    if (AsynchronousBuilding().load(std::memory_order_relaxed) != 0) {
        m_source->WaitForEvaluation();
    }
    // Bones go first because their result decides whether the labels are written at all.
    if (!m_source->ApplyToBones({m_transformCount, m_transforms}, bones)) {
        return;
    }
    m_source->ApplyToLabels({m_labelDeltaCount, m_labelDeltas}, labels, LABEL_DATA_DELTAS);
    m_source->ApplyToLabels({m_billboardCount, m_billboardTransforms}, billboardLabels, LABEL_DATA_BILLBOARD);
    m_dirty = false;
}

// Units differ: the bone count is in transforms, the other two in floats. The pointers still
// belong to this buffer.
PoseBuffers PoseBuffer::Buffers() const {
    PoseBuffers pose;
    pose.boneCount = int32_t(m_transformCount);
    pose.boneTransforms = m_transforms;
    pose.labelDeltaCount = m_labelDeltaCount;
    pose.labelDeltas = m_labelDeltas;
    pose.billboardLabelCount = m_billboardCount;
    pose.billboardLabels = m_billboardTransforms;
    return pose;
}

// Copies the arrays only; the animator, dirty mark and last tick stay this buffer's own. The count
// checks below keep null pointers out of memcpy.
void PoseBuffer::CopyFrom(const PoseBuffer& source) {
    Reserve(source.m_transformCount, source.m_labelDeltaCount, source.m_billboardCount);
    if (source.m_transformCount) {
        std::memcpy(m_transforms, source.m_transforms, source.m_transformCount * kBoneTransformFloats * sizeof(float));
    }
    if (source.m_labelDeltaCount) {
        std::memcpy(m_labelDeltas, source.m_labelDeltas, source.m_labelDeltaCount * sizeof(float));
    }
    if (source.m_billboardCount) {
        std::memcpy(m_billboardTransforms, source.m_billboardTransforms, source.m_billboardCount * sizeof(float));
    }
}

void PoseBuffer::TakeFrom(PoseBuffer& source) {
    // Taking from itself would free the very block it is about to adopt.
    if (&source == this) {
        return;
    }
    Free();
    m_block = source.m_block;
    m_transforms = source.m_transforms;
    m_labelDeltas = source.m_labelDeltas;
    m_billboardTransforms = source.m_billboardTransforms;
    m_transformCount = source.m_transformCount;
    m_labelDeltaCount = source.m_labelDeltaCount;
    m_billboardCount = source.m_billboardCount;
    m_source = source.m_source;
    m_dirty = source.m_dirty;
    m_lastTick = source.m_lastTick;
    // Cleared before Free so that Free resets the source's pointers and counts without deleting
    // the block now owned here.
    source.m_block = nullptr;
    source.Free();
    source.m_source = nullptr;
    source.m_dirty = false;
    source.m_lastTick = kNoTick;
}

void PoseBuffer::Evaluate(int32_t tick, const LabelCentroids& centres) {
    // A fresh buffer holds kNoTick, so the first tick asked for gets through unless it equals that
    // value.
    if (m_source == nullptr || tick == m_lastTick) {
        return;
    }
    m_lastTick = tick;
    m_source->EvaluateAsync(tick, centres);
    if (AsynchronousBuilding().load(std::memory_order_relaxed) == 0) {
        m_source->WaitForEvaluation();
    }
    m_dirty = true;
}

const DefaultSkinningArrays& DefaultSkinningArrays::Get() {
    // Built once, under the thread-safe initialisation of local statics, and never deleted, so the
    // reference stays valid even during shutdown. Plain new leaves the floats unset, which is why
    // every array is filled here.
    static const DefaultSkinningArrays* arrays = [] {
        auto* a = new DefaultSkinningArrays;
        FillIdentities(a->boneTransforms, kIdentityTransforms);
        std::fill(std::begin(a->labelDeltas), std::end(a->labelDeltas), 0.0f);
        FillBillboards(a->billboardLabels, kBillboardFloats);
        std::fill(std::begin(a->labelDeltaDefaults), std::end(a->labelDeltaDefaults), 0.0f);
        FillBillboards(a->billboardDefaults, kKindLabels * kBillboardLabelStride);
        return a;
    }();
    return *arrays;
}

uint32_t LabelKindStride(int32_t kind) {
    return kind == 0 ? uint32_t(kLabelDeltaStride) : kind == 1 ? uint32_t(kBillboardLabelStride) : 0u;
}

const float* LabelKindDefault(int32_t kind) {
    // Static storage keeps the returned pointer valid after the call.
    static constexpr float kZeros[kLabelDeltaStride] = {};
    return kind == 0 ? kZeros : kind == 1 ? kBillboardLabelDefault : nullptr;
}

}  // namespace mrv
