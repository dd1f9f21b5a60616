/*
 * Moves animation frames from an Animator's pose job into one piece's skinning arrays. SetFrame
 * starts the job and marks the frame pending; FlushPending waits for it and writes the pose, so it
 * has to run before the arrays are sent.
 */
#include "client/renderer/lighting/PieceAnimation.h"

namespace mrv {

namespace {
// Nine values of a 3x3 identity, then a zero translation; these are not three rows of four.
constexpr float kIdentityRoot[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
}  // namespace

Animator::~Animator() { WaitForPoseJob(); }

void Animator::WaitForPoseJob() {
    // Waiting on a future without a state is undefined, hence the test. wait() leaves the future
    // valid, so repeated calls are fine.
    if (m_poseJob.valid()) {
        m_poseJob.wait();
    }
}

void PieceAnimation::SetFrame(int32_t frame, const LabelCentroids& centroids) {
    if (frame == m_currentFrame || m_animator == nullptr) {
        return;
    }
    m_currentFrame = frame;
    m_pendingFrame = frame;
    m_animator->StartPoseJob(frame, centroids);
}

void PieceAnimation::FlushPending(const RemapList* boneSource, const RemapList* labelDeltaSource,
                                  const RemapList* billboardLabelSource) {
    if (m_pendingFrame == 0 || m_animator == nullptr) {
        return;
    }
    m_animator->WaitForPoseJob();
    AnimationLayer* layer = m_animator->m_activeLayer;
    // Read only after the wait, when the job has finished.
    if (m_animator->m_hasResult && layer != nullptr && m_pose != nullptr) {
        if (boneSource != nullptr) {
            const uint64_t count = m_pose->boneCount > 0 ? static_cast<uint64_t>(m_pose->boneCount) : 0;
            layer->ApplyToBones({count, m_pose->boneTransforms}, *boneSource, kIdentityRoot);
        }
        if (labelDeltaSource != nullptr) {
            layer->WriteLabels(m_pose->labelDeltaCount, m_pose->labelDeltas, *labelDeltaSource, LABEL_DATA_DELTAS);
        }
        if (billboardLabelSource != nullptr) {
            layer->WriteLabels(m_pose->billboardLabelCount, m_pose->billboardLabels, *billboardLabelSource,
                               LABEL_DATA_BILLBOARD);
        }
    }
    m_pendingFrame = 0;
}

void PieceAnimation::WaitPending() {
    if (m_animator != nullptr) {
        m_animator->WaitForPoseJob();
    }
}

}  // namespace mrv
