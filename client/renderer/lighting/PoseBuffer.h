// A piece's pose: one 3x4 bone transform per skeleton slot, four label-delta floats per label
// and eight billboard-label floats per label, in one 16-byte-aligned block; and the shared
// default arrays sent for pieces without an animated pose.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrv {

class AnimatorState;
struct LabelCentroids;
struct PoseBuffers;
struct RemapList;

inline constexpr size_t kBoneTransformFloats = 12;
inline constexpr size_t kLabelDeltaStride = 4;
inline constexpr size_t kBillboardLabelStride = 8;
// The billboard-label default record: offset 0, 0, scale 1, 1, rotation 0, three spare floats.
inline constexpr float kBillboardLabelDefault[kBillboardLabelStride] = {0, 0, 1, 1, 0, 0, 0, 0};

class PoseBuffer {
public:
    PoseBuffer() = default;
    ~PoseBuffer();
    PoseBuffer(const PoseBuffer&) = delete;
    PoseBuffer& operator=(const PoseBuffer&) = delete;

    // Leaves the arrays alone when each is at least this large; otherwise reallocates to
    // exactly these counts (contents lost) and fills identities, zeros and billboard defaults.
    void Reserve(uint64_t transforms, uint64_t labelDeltaFloats, uint64_t billboardFloats);
    // On an empty buffer: the source's sizes and contents.
    void CopyFrom(const PoseBuffer& source);
    // Frees this buffer's storage and takes over the source's arrays, source and dirty mark;
    // the source is left empty.
    void TakeFrom(PoseBuffer& source);
    // The three arrays' block: 48 bytes a transform, the float arrays rounded up to 16 bytes.
    static uint64_t BlockBytes(uint64_t transforms, uint64_t labelDeltaFloats, uint64_t billboardFloats);
    bool HasStorage() const { return m_block != nullptr; }
    // Every transform the identity, every label delta 0, every billboard record the default.
    void FillDefaults();
    // When dirty and given a source: waits for the source's pending evaluation while
    // the asynchronous building switch is on; once the source has a pose, writes its bones, label deltas
    // and billboard records through the three remap lists and clears the dirty mark. A source
    // without a pose yet leaves the buffer dirty.
    void GatherFromMaps(const RemapList& bones, const RemapList& labels, const RemapList& billboardLabels);
    bool NeedsGather() const { return m_dirty && m_source != nullptr; }
    // The arrays as the skinning uniforms read them; no animator (the caller names the one whose
    // pose the arrays hold).
    PoseBuffers Buffers() const;

    uint64_t m_transformCount = 0;
    float* m_transforms = nullptr;  // 12 floats a transform
    uint64_t m_labelDeltaCount = 0;
    float* m_labelDeltas = nullptr;
    uint64_t m_billboardCount = 0;
    float* m_billboardTransforms = nullptr;
    // Starts the attached animator's evaluation of the tick into a new pose (and waits for it
    // while the asynchronous building switch is off) and marks the pose dirty; nothing for the
    // tick evaluated last or without an animator. The centres must outlive the evaluation.
    void Evaluate(int32_t tick, const LabelCentroids& centres);

    static constexpr int32_t kNoTick = 2147483647;

    // The animator attached (not owned), whether its pose changed since the last gather, and
    // the tick it was last asked for.
    AnimatorState* m_source = nullptr;
    bool m_dirty = false;
    int32_t m_lastTick = kNoTick;

private:
    void Free();

    void* m_block = nullptr;
};

// The process-wide default arrays, made on first use and read-only afterwards.
struct DefaultSkinningArrays {
    static constexpr uint64_t kIdentityTransforms = 800;
    static constexpr uint64_t kLabelDeltaFloats = 128;
    static constexpr uint64_t kBillboardFloats = 80;

    float boneTransforms[kIdentityTransforms * kBoneTransformFloats];
    float labelDeltas[kLabelDeltaFloats];
    float billboardLabels[kBillboardFloats];
    // The label kinds' default arrays (400 labels each): zeros, and the billboard default.
    static constexpr uint64_t kKindLabels = 400;
    float labelDeltaDefaults[kKindLabels * kLabelDeltaStride];
    float billboardDefaults[kKindLabels * kBillboardLabelStride];

    static const DefaultSkinningArrays& Get();
};
using PoseDefaults = DefaultSkinningArrays;

// A label kind's stride (4 for label deltas, 8 for billboard records; 0 for any other kind)
// and its default record (null for any other kind).
uint32_t LabelKindStride(int32_t kind);
const float* LabelKindDefault(int32_t kind);

}  // namespace mrv
