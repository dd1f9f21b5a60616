#include "client/renderer/lighting/AnimatorState.h"

namespace mrv {

std::atomic<uint8_t>& AsynchronousBuilding() {
    static std::atomic<uint8_t> on{1};
    return on;
}

AnimatorState::~AnimatorState() { WaitForEvaluation(); }

void AnimatorState::WaitForEvaluation() {
    if (m_pendingEvaluation.valid()) {
        m_pendingEvaluation.wait();
    }
}

bool AnimatorState::ApplyToBones(const BoneTransformArray& destination, const RemapList& remap) {
    if (m_evaluated.load() == 0 || m_currentLayer == nullptr) {
        return false;
    }
    m_currentLayer->ApplyToBones(destination, remap);
    return true;
}

bool AnimatorState::ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind) {
    if (m_evaluated.load() == 0 || m_currentLayer == nullptr) {
        return false;
    }
    m_currentLayer->ApplyToLabels(destination, remap, kind);
    return true;
}

bool AnimatorState::TransformPoint(Vector3& point, const RemapList& remap) {
    if (m_evaluated.load() == 0 || m_currentLayer == nullptr) {
        return false;
    }
    m_currentLayer->TransformPoint(point, remap);
    return true;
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
    m_animator->EvaluateAsync(frame, centroids);
}

void PieceAnimation::FlushPending(const RemapList* boneSource, const RemapList* labelDeltaSource,
                                  const RemapList* billboardLabelSource) {
    if (m_pendingFrame == 0 || m_animator == nullptr) {
        return;
    }
    m_animator->WaitForEvaluation();
    if (m_pose != nullptr) {
        if (boneSource != nullptr) {
            const uint64_t count = m_pose->boneCount > 0 ? static_cast<uint64_t>(m_pose->boneCount) : 0;
            m_animator->ApplyToBones({count, m_pose->boneTransforms}, *boneSource);
        }
        if (labelDeltaSource != nullptr) {
            m_animator->ApplyToLabels({m_pose->labelDeltaCount, m_pose->labelDeltas}, *labelDeltaSource,
                                      LABEL_DATA_DELTAS);
        }
        if (billboardLabelSource != nullptr) {
            m_animator->ApplyToLabels({m_pose->billboardLabelCount, m_pose->billboardLabels}, *billboardLabelSource,
                                      LABEL_DATA_BILLBOARD);
        }
    }
    m_pendingFrame = 0;
}

void PieceAnimation::WaitPending() {
    if (m_animator != nullptr) {
        m_animator->WaitForEvaluation();
    }
}

}  // namespace mrv
