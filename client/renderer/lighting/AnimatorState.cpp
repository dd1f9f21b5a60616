#include "client/renderer/lighting/AnimatorState.h"

namespace mrv {

Animator::~Animator() { WaitForPoseJob(); }

void Animator::WaitForPoseJob() {
    if (m_pendingEvaluation.valid()) {
        m_pendingEvaluation.wait();
    }
}

void AnimationLayer::TransformPoint(Vector3& point, const RemapList& remap)
{
    float m[12] = {};
    ApplyToBones({1, m}, remap);
    const Vector3 p = point;
    point = {m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9], m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
             m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]};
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
    if (m_animator->m_hasResult && layer != nullptr && m_pose != nullptr) {
        if (boneSource != nullptr) {
            const uint64_t count = m_pose->boneCount > 0 ? static_cast<uint64_t>(m_pose->boneCount) : 0;
            layer->ApplyToBones({count, m_pose->boneTransforms}, *boneSource);
        }
        if (labelDeltaSource != nullptr) {
            layer->ApplyToLabels({m_pose->labelDeltaCount, m_pose->labelDeltas}, *labelDeltaSource, LABEL_DATA_DELTAS);
        }
        if (billboardLabelSource != nullptr) {
            layer->ApplyToLabels({m_pose->billboardLabelCount, m_pose->billboardLabels}, *billboardLabelSource,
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
