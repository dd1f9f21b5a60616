// What a drawn piece sees of the animation system: the animator with its pending evaluation and
// current layer, the layer's bone and label writers, and the skinning arrays a draw sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

#include "core/math/Vector.h"

namespace mrv {

class FrameSetLoadTask;

// The process-wide asynchronous building switch (on by default): while it is on, poses are
// evaluated as animator jobs and their users wait for the job before reading them.
std::atomic<uint8_t>& AsynchronousBuilding();

// One pair of a remap list: a transform or label index of the layer's pose, and the slot of the
// piece's own array it goes to.
struct RemapPair {
    uint16_t source = 0;
    uint16_t destination = 0;
};
struct RemapList {
    const RemapPair* begin = nullptr;
    const RemapPair* end = nullptr;
};

struct BoneTransformArray {
    uint64_t count = 0;
    float* transforms = nullptr;  // 12 floats a transform
};

// The centre of one label's vertices in model space and how many vertices carry it.
struct LabelCentroid {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t weight = 0;
};
struct LabelCentroids {
    uint64_t count = 0;
    const LabelCentroid* entries = nullptr;
};

enum LabelDataKind : int32_t {
    LABEL_DATA_DELTAS = 0,     // stride 4, "uLabelDeltas"
    LABEL_DATA_BILLBOARD = 1,  // stride 8, "uBillboardLabelTransforms"
};

// A label destination: a float array of the piece.
struct LabelFloatArray {
    uint64_t count = 0;
    float* floats = nullptr;
};

// An animation sequence evaluated at the animation clock into a pose, handed out to render
// pieces through remap lists. Walks over a remap list end at the first pair whose destination
// is not below the destination's count; nothing is written outside a destination.
class AnimationLayer {
public:
    virtual ~AnimationLayer() = default;
    // Evaluates the sequence at the current animation clock and sets m_evaluated.
    virtual void EvaluatePose(const LabelCentroids& centroids) = 0;
    // For each pair, the pose's transform at the source index into the destination slot; a
    // source outside the pose gives the identity.
    virtual void ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) = 0;
    // Transforms the point by the transform the pair with destination 0 selects; (0, 0, 0)
    // when no pair targets destination 0.
    virtual void TransformPoint(Vector3& point, const RemapList& remap);
    // The kind's default record into the first stride floats, then for each pair the pose's
    // record at the source index (or the default record beyond the pose) into the destination
    // slot. Kinds other than 0 and 1 write nothing.
    virtual void ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) = 0;
    virtual void Reset() { m_evaluated = false; }

    bool m_evaluated = false;
};

// One sequence as a player writes it into an Animator: its start time on the animation clock
// (all bits set: nothing to play), loop settings and data.
struct AnimatorSlot {
    static constexpr uint64_t kNotStarted = ~uint64_t(0);
    uint64_t startTimeNs = kNotStarted;
    int32_t loopBackFrames = -1;
    uint32_t mode = 0;
    uint8_t wrapToStart = 0;
    std::shared_ptr<FrameSetLoadTask> sequence;
};
using SequenceSlot = AnimatorSlot;

// What the renderer sees of a per-entity animator: two channels, each with the slot its player
// requested, the one being shown and the one before it; the pending evaluation job that reads
// them; and the layer the last evaluation chose. The animation subsystem's Animator implements
// it. Every writer of the slots waits for the pending job first.
class AnimatorState {
public:
    static constexpr int32_t kChannels = 2;
    static constexpr int32_t kNoFrame = 2147483647;

    virtual ~AnimatorState();
    // Queues the pose evaluation of a frame as a pool job and returns at once; the job's future
    // goes into m_pendingEvaluation. A frame id equal to the last one posts nothing.
    virtual void EvaluateAsync(int32_t frame, const LabelCentroids& centroids) = 0;
    // Waits for the pending evaluation, if there is one.
    void WaitForEvaluation();

    // Once a pose has been evaluated, the same operation of the current layer (TransformPoint
    // then answers true); before that they change nothing and answer false.
    bool ApplyToBones(const BoneTransformArray& destination, const RemapList& remap);
    bool ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind);
    bool TransformPoint(Vector3& point, const RemapList& remap);

    std::future<void> m_pendingEvaluation;
    // The two bytes of the last sequence written: 0 and 2 when it was not ready.
    uint8_t m_partFlag = 0;
    uint8_t m_partBlendMode = 2;
    int32_t m_lastFrameId = kNoFrame;
    uint8_t m_needsEvaluation = 0;
    AnimatorSlot m_requested[kChannels];
    AnimatorSlot m_current[kChannels];
    AnimatorSlot m_previous[kChannels];
    uint8_t m_channelActive[kChannels] = {};
    uint8_t m_prevChannelActive[kChannels] = {};
    // Set once a pose has been evaluated and m_currentLayer may be read.
    std::atomic<uint8_t> m_evaluated{0};
    AnimationLayer* m_currentLayer = nullptr;
};

// The skinning arrays of one drawn piece. Without an Animator the data pointers are not read
// and the shared default arrays are sent with the piece's own counts.
struct PoseBuffers {
    int32_t boneCount = 0;
    float* boneTransforms = nullptr;  // three vec4 rows a bone
    uint64_t labelDeltaCount = 0;     // floats
    float* labelDeltas = nullptr;
    uint64_t billboardLabelCount = 0;  // floats
    float* billboardLabels = nullptr;
    AnimatorState* animator = nullptr;
};

}  // namespace mrv
