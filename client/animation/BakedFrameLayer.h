// Baked frames (the finished bone transforms, label deltas and billboard records of one frame,
// with interpolation flags) and the layer that plays them: it keeps no pose, and writes the
// blend of the two frames at the animation clock straight into a piece's arrays.
#pragma once

#include <cstdint>
#include <memory>

#include "client/animation/FrameSetLoadTask.h"
#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/lighting/PoseBuffer.h"

namespace mrv {

class Frame;

// A flag array: one byte a transform or label. Bit 0: no interpolation into this frame; bit 1:
// none out of it.
struct BakedFlags {
    uint64_t count = 0;
    uint8_t* flags = nullptr;
};

class BakedFrame {
public:
    static constexpr uint8_t kNoBlendIn = 1;
    static constexpr uint8_t kNoBlendOut = 2;

    BakedFrame() = default;
    ~BakedFrame();
    BakedFrame(const BakedFrame&) = delete;
    BakedFrame& operator=(const BakedFrame&) = delete;

    // Makes the three flag arrays, zeroed, in one 16-byte-aligned block (each array on a 16-byte
    // boundary); the previous block is freed.
    void AllocateFlags(uint64_t transforms, uint64_t labels, uint64_t billboards);
    // Bakes the frame into out: identity pose and defaults, then the frame's transforms in order,
    // pivots from the centroids; frameOffset is stored as given. A frame that is absent or not
    // loaded bakes empty (no arrays, no source, largest transform label -1).
    static BakedFrame& Build(BakedFrame& out, const std::shared_ptr<Frame>& frame, int32_t frameOffset,
                             const LabelCentroids& centroids);

    PoseBuffer m_pose;
    BakedFlags m_transformFlags;  // owns the block
    BakedFlags m_labelFlags;
    BakedFlags m_billboardFlags;
    int32_t m_frameOffset = 0;
    uint8_t m_hasAlpha = 0;
    uint8_t m_hasColour = 0;
    int32_t m_maxTransformLabel = -1;
    std::shared_ptr<Frame> m_sourceFrame;

private:
    void FreeFlags();
};

class BakedFrameLayer : public AnimationLayer {
public:
    // Only marks the layer evaluated: the values are computed per request.
    void EvaluatePose(const LabelCentroids&) override { m_evaluated = true; }
    void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) override;
    void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) override;

    uint64_t m_startTimeNs = AnimatorSlot::kNotStarted;
    int32_t m_loopBackFrames = -1;
    int32_t m_mode = 0;
    uint8_t m_wrapToStart = 0;
    std::shared_ptr<SequenceAnimData> m_sequence;

private:
    struct Pair {
        std::shared_ptr<BakedFrame> a;
        std::shared_ptr<BakedFrame> b;
        float fraction = 0.0f;
    };
    // The two frames at the clock, each null without data.
    Pair FindPair() const;
};

}  // namespace mrv
