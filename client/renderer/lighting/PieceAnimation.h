// What a drawn piece sees of the animation system: the Animator with its running pose job and
// active layer, the layer's bone and label writers, and the piece's pose state that animated
// billboards flush before their skinning arrays are sent.
#pragma once

#include <cstdint>
#include <future>

namespace mrv {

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

// An evaluated animation sequence handing its pose out to render pieces.
class AnimationLayer {
public:
    virtual ~AnimationLayer() = default;
    // Writes the piece's bones from the pose through the remap list, after the root transform.
    virtual void ApplyToBones(const BoneTransformArray& destination, const RemapList& source,
                              const float rootTransform[12]) = 0;
    // Writes a label array of the pose (kind 0 or 1) through the remap list.
    virtual void WriteLabels(uint64_t count, float* destination, const RemapList& source, int32_t kind) = 0;
};

// The per-entity animation state as pieces read it.
class Animator {
public:
    virtual ~Animator();
    // Queues the pose evaluation of a frame as a pool job and returns at once; the job's future
    // goes into m_poseJob.
    virtual void StartPoseJob(int32_t frame, const LabelCentroids& centroids) = 0;
    // Waits for the running pose job, if there is one.
    void WaitForPoseJob();

    std::future<void> m_poseJob;
    bool m_hasResult = false;
    AnimationLayer* m_activeLayer = nullptr;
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
    Animator* animator = nullptr;
};

class PieceAnimation {
public:
    // Starts the pose job of a new frame; nothing for the current frame or without an Animator.
    void SetFrame(int32_t frame, const LabelCentroids& centroids);
    // Waits for the pending frame's job and writes its pose into the piece's arrays, each only
    // when its source is given; nothing when no frame is pending or without an Animator.
    void FlushPending(const RemapList* boneSource, const RemapList* labelDeltaSource,
                      const RemapList* billboardLabelSource);
    void WaitPending();

    PoseBuffers* m_pose = nullptr;
    Animator* m_animator = nullptr;
    int32_t m_currentFrame = 0;
    int32_t m_pendingFrame = 0;  // 0: nothing pending
};

}  // namespace mrv
