/*
 * Copies both sequence slots into their frame layers on each evaluation, then runs the two layers
 * in order. The slots are therefore the playback state to change; the same fields set directly on
 * a layer are overwritten. Results are read from the first layer's pose alone.
 */
#include "client/animation/DualAnimationLayer.h"

namespace mrv {

namespace {

void Load(FrameLayer& layer, const SequenceSlot& slot)
{
    layer.m_startTimeNs = slot.startTimeNs;
    layer.m_loopBackFrames = slot.loopBackFrames;
    layer.m_mode = int32_t(slot.mode);
    layer.m_wrapToStart = slot.wrapToStart;
    layer.m_sequence = slot.sequence;
}

}  // namespace

DualAnimationLayer::~DualAnimationLayer()
{
    m_secondSlot.sequence.reset();
    m_firstSlot.sequence.reset();
}

void DualAnimationLayer::EvaluatePose(const LabelCentroids& centroids)
{
    m_first.m_maskValue = 1;
    m_first.m_mask = m_mask;
    // Lets the first layer size the pose for the second sequence's labels too, since a layer with
    // a target neither reserves nor resets anything.
    m_first.m_blendSource = &m_secondSlot;
    m_first.m_target = nullptr;
    m_second.m_maskValue = 0;
    m_second.m_mask = m_mask;
    m_second.m_blendSource = nullptr;
    m_second.m_target = &m_first.m_pose;
    Load(m_first, m_firstSlot);
    Load(m_second, m_secondSlot);
    m_first.EvaluatePose(centroids);
    m_second.EvaluatePose(centroids);
}

void DualAnimationLayer::ApplyToBones(const BoneTransformArray& destination, const RemapList& remap)
{
    WritePoseBones(m_first.m_pose, destination, remap);
}

void DualAnimationLayer::ApplyToLabels(const LabelFloatArray& destination, const RemapList& remap, int32_t kind)
{
    WritePoseLabels(m_first.m_pose, destination, remap, kind);
}

}  // namespace mrv
