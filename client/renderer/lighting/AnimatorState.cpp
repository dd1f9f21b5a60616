/*
 * Guards access to an animator's pose: each forwarding call reaches the current layer only once
 * m_evaluated is set and a layer is present, and otherwise returns false with its output
 * untouched. None of these calls waits, so a caller with a job pending calls WaitForEvaluation
 * first.
 */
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
    // The buffer holds one transform, so only destination 0 can be filled. Floats 0 to 8 are the
    // images of the three axes and 9 to 11 the translation: identity axes with m[10] = 5 take (1,
    // 2, 3) to (1, 7, 3).
    float m[12] = {};
    ApplyToBones({1, m}, remap);
    const Vector3 p = point;
    point = {m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9], m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
             m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]};
}

}  // namespace mrv
