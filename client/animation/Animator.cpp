/*
 * Evaluates an entity's animation on a shared thread pool, one job per new frame id, and leaves
 * the result in m_currentLayer. Update takes over the requested slots, notes when sequences change
 * and when the secondary starts or stops, then picks a layer: the dual layer for two masked
 * channels, a channel's own layer for frame lists, or the pose source layer, whose source may be a
 * cross-fade. Update takes no lock on the slots, times and layers it writes, so the methods that
 * change channels or the mask first wait for the pending job.
 */
#include "client/animation/Animator.h"

#include <future>
#include <utility>

#include "client/renderer/core/AnimationClock.h"
#include "core/thread/ThreadPool.h"

namespace mrv {

namespace {

bool IsSkeletal(const AnimatorSlot& slot) { return slot.sequence != nullptr && slot.sequence->IsSkeletal(); }

// A list of frames without a keyframe set. A skeletal sequence's frames baked from its keyframe
// set time its player and feed the dual layer; alone it plays through the pose sources.
bool IsFrameBased(const AnimatorSlot& slot)
{
    return slot.sequence != nullptr && !slot.sequence->IsSkeletal() && slot.sequence->frameCount != 0;
}

// Both slots hold skeletal sequences whose skeletons have one id.
bool SameSkeleton(const AnimatorSlot& a, const AnimatorSlot& b)
{
    // Must come first: only after it are both sequence pointers known to be non-null.
    if (!IsSkeletal(a) || !IsSkeletal(b)) return false;
    const Skeleton* sa = a.sequence->keyframeSet->skeleton.get();
    const Skeleton* sb = b.sequence->keyframeSet->skeleton.get();
    return sa != nullptr && sb != nullptr && sa->id == sb->id;
}

// Skeleton info stored with the history pose when no source is active.
const SkeletonInfo kNoSkeleton;

// Copies a slot's playback settings into any layer type that has these five fields; an unchanged
// sequence is not reassigned.
template <typename Layer>
void LoadSlot(Layer& layer, const AnimatorSlot& slot)
{
    layer.m_wrapToStart = slot.wrapToStart;
    layer.m_startTimeNs = slot.startTimeNs;
    layer.m_loopBackFrames = slot.loopBackFrames;
    layer.m_mode = int32_t(slot.mode);
    if (layer.m_sequence != slot.sequence) layer.m_sequence = slot.sequence;
}

}  // namespace

Animator::Animator() = default;

Animator::~Animator() { WaitForEvaluation(); }

void Animator::EvaluateAsync(int32_t frame, const LabelCentroids& centroids)
{
    if (frame == m_lastFrameId) return;
    m_lastFrameId = frame;
    m_needsEvaluation = 0;
    // The previous job reads m_jobCentroids through a raw pointer, so refilling the vector before
    // that job ends could free memory it is using.
    WaitForEvaluation();
    // The caller's table may be freed before the job runs (its model replaced or dropped).
    m_jobCentroids.assign(centroids.entries, centroids.entries + centroids.count);
    ThreadPool* pool = GetSharedThreadPool();
    // The future has to be taken before the promise moves into the job. The promise is fulfilled
    // after Update, so whoever waits on the future sees all that Update wrote.
    std::promise<void> done;
    m_pendingEvaluation = done.get_future();
    pool->Post(
        [this, done = std::move(done)]() mutable {
            Update(LabelCentroids{m_jobCentroids.size(), m_jobCentroids.data()});
            done.set_value();
        },
        "Animator");
}

void Animator::Update(const LabelCentroids& centroids)
{
    const uint64_t now = AnimationClock::NowNs();
    for (int32_t c = 0; c < kChannels; ++c) {
        // Slots are compared by sequence alone: a new start time or mode on the same sequence
        // updates the slot without starting a change fade.
        if (m_requested[c].sequence == m_current[c].sequence) {
            AssignSlot(m_current[c], m_requested[c]);
        } else {
            m_previous[c] = m_current[c];
            m_current[c] = m_requested[c];
            m_channelChangeTime[c] = now;
        }
    }

    bool secondary = false;
    // Comparing with the previous Update's flag finds the moment the secondary starts or stops,
    // which sets the start of its fade.
    if (m_prevChannelActive[1]) {
        secondary = m_channelActive[1] != 0;
        // Only a pose that the last evaluation played through the pose source layer can be frozen;
        // otherwise the end time stays as it was and no new fade-out begins.
        if (!secondary && m_historyCaptured) {
            m_secondaryEndTime = now;
            m_heldPose.CopyFrom(m_historyPose.poses.Data(), m_historyPose.poses.Count(), m_historyPose.info);
        }
    } else if (m_channelActive[1]) {
        m_secondaryStartTime = now;
        secondary = true;
    }
    const bool primary = m_channelActive[0] != 0;
    m_prevChannelActive[0] = primary ? 1 : 0;
    m_prevChannelActive[1] = secondary ? 1 : 0;
    // Cleared only after the stop check above has read it, so a captured pose counts for just the
    // next Update.
    m_historyCaptured = 0;
    // With both channels inactive, m_currentLayer and m_evaluated keep their earlier state.
    if (!primary && !secondary) return;

    if (primary && secondary && m_overlayMask != nullptr) {
        m_dualLayer.Reset();
        AssignSlot(m_dualLayer.m_firstSlot, m_current[0]);
        AssignSlot(m_dualLayer.m_secondSlot, m_current[1]);
        m_dualLayer.m_mask = m_overlayMask;
        m_currentLayer = &m_dualLayer;
    } else if (primary && m_overlayMask != nullptr && IsFrameBased(m_current[0])) {
        SelectChannelLayer(0);
    } else if (secondary && IsFrameBased(m_current[1])) {
        // Without a mask, a frame-based secondary replaces the primary entirely.
        SelectChannelLayer(1);
    } else if (primary && IsFrameBased(m_current[0])) {
        // A frame-based primary also goes ahead of a skeletal secondary, as GetPrimarySource has
        // no source for it to fade from.
        SelectChannelLayer(0);
    } else if (secondary) {
        // A secondary started at 1000 ms fades in up to 1200 ms and from then on plays alone.
        if (now < m_secondaryStartTime + kSecondaryFadeInNs) {
            IPoseSource* from = GetPrimarySource();
            IPoseSource* to = GetSecondarySource();
            UsePoseSource(FadeWhenSameSkeleton(from, to, m_secondaryFadeIn, m_secondaryStartTime, kSecondaryFadeInNs));
        } else {
            UsePoseSource(GetSecondarySource());
        }
    } else {
        // The fade runs backwards here, from the stopped secondary to the primary, for 300 ms
        // after the recorded end time.
        if (now < m_secondaryEndTime + kSecondaryFadeOutNs) {
            IPoseSource* from = GetSecondarySource();
            IPoseSource* to = GetPrimarySource();
            UsePoseSource(FadeWhenSameSkeleton(from, to, m_secondaryFadeOut, m_secondaryEndTime, kSecondaryFadeOutNs));
        } else {
            UsePoseSource(GetPrimarySource());
        }
    }

    m_currentLayer->EvaluatePose(centroids);
    m_evaluated.exchange(1);
    if (m_currentLayer == &m_poseSourceLayer) {
        // The skeleton info is kept with the pose so that a later fade from the held pose can
        // check that both ends match.
        m_historyPose.CopyFrom(m_poseSourceLayer.m_bonePoses.Data(), m_poseSourceLayer.m_bonePoses.Count(),
                               m_activePoseSource != nullptr ? m_activePoseSource->GetSkeletonInfo() : kNoSkeleton);
        m_historyCaptured = 1;
    }
}

IPoseSource* Animator::FadeWhenSameSkeleton(IPoseSource* from, IPoseSource* to, CrossFadePoseSource& fade,
                                             uint64_t startNs, uint64_t durationNs)
{
    // A missing end or a different skeleton gives a hard switch to the target, which may itself be
    // null.
    if (from == nullptr || to == nullptr) return to;
    if (!SkeletonInfo::SameSkeleton(from->GetSkeletonInfo(), to->GetSkeletonInfo())) return to;
    fade.Configure(from, to, startNs, durationNs, CrossFadePoseSource::kSmoothstep);
    return &fade;
}

void Animator::UsePoseSource(IPoseSource* source)
{
    m_activePoseSource = source;
    // The layer gets the address of the member, not its value, so it follows later changes of
    // m_activePoseSource.
    m_poseSourceLayer.m_source = &m_activePoseSource;
    m_currentLayer = &m_poseSourceLayer;
}

void Animator::SelectChannelLayer(int32_t c)
{
    m_poseSourceLayer.Reset();
    const AnimatorSlot& slot = m_current[c];
    if (IsSkeletal(slot)) {
        LoadSlot(m_sampleLayers[c], slot);
        m_currentLayer = &m_sampleLayers[c];
        m_curveLayers[c].Reset();
        m_frameLayers[c].Reset();
        m_bakedLayers[c].Reset();
    } else if (slot.sequence != nullptr && slot.sequence->dataVersion >= SequenceAnimData::kFirstBakedVersion) {
        // Data from kFirstBakedVersion on plays baked frames; older data goes to the frame layer
        // below.
        LoadSlot(m_bakedLayers[c], slot);
        m_currentLayer = &m_bakedLayers[c];
        m_frameLayers[c].Reset();
        m_sampleLayers[c].Reset();
        m_curveLayers[c].Reset();
    } else {
        m_frameLayers[c].Reset();
        LoadSlot(m_frameLayers[c], slot);
        m_currentLayer = &m_frameLayers[c];
        m_bakedLayers[c].Reset();
        m_sampleLayers[c].Reset();
        m_curveLayers[c].Reset();
    }
}

// Returns a pointer to one of the sources passed in, which are members of the animator, so the
// next call for the channel sets up the same objects again.
IPoseSource* Animator::ChannelSource(int32_t c, SequencePoseSource& previous, SequencePoseSource& current,
                                     CrossFadePoseSource& change, uint64_t durationNs)
{
    const uint64_t now = AnimationClock::NowNs();
    if (SameSkeleton(m_previous[c], m_current[c]) && now < m_channelChangeTime[c] + durationNs) {
        previous.Setup(m_previous[c]);
        current.Setup(m_current[c]);
        change.Configure(&previous, &current, m_channelChangeTime[c], durationNs, CrossFadePoseSource::kSmoothstep);
        return &change;
    }
    current.Setup(m_current[c]);
    return &current;
}

IPoseSource* Animator::GetPrimarySource()
{
    if (!IsSkeletal(m_current[0])) return nullptr;
    return ChannelSource(0, m_previousPrimary, m_currentPrimary, m_primaryChange, kPrimaryChangeNs);
}

IPoseSource* Animator::GetSecondarySource()
{
    // Looks at the slot, not the active flag, so a stopped channel whose slot still holds a
    // skeletal sequence fades out from that sequence rather than from the held pose.
    if (IsSkeletal(m_current[1])) {
        return ChannelSource(1, m_previousSecondary, m_currentSecondary, m_secondaryChange, kSecondaryChangeNs);
    }
    m_heldSource.m_held.CopyFrom(m_heldPose.poses.Data(), m_heldPose.poses.Count(), m_heldPose.info);
    return &m_heldSource;
}

bool Animator::Reset()
{
    // The job sets m_evaluated when it finishes, so without this wait it could undo the reset.
    WaitForEvaluation();
    m_needsEvaluation = 1;
    m_channelActive[0] = 0;
    m_channelActive[1] = 0;
    const bool was = m_evaluated.exchange(0) != 0;
    m_partFlag = 0;
    m_partBlendMode = 2;
    m_overlayMask = nullptr;
    m_overlayMaskHeld.reset();
    return was;
}

void Animator::SetOverlayMask(int32_t channel, const TransformMask* mask)
{
    WaitForEvaluation();
    if (channel != 1) return;
    // The caller still owns this mask and must keep it alive for as long as it is set.
    m_overlayMask = mask;
    m_overlayMaskHeld.reset();
}

void Animator::SetSharedOverlayMask(int32_t channel, std::shared_ptr<const TransformMask> mask)
{
    WaitForEvaluation();
    if (channel != 1) return;
    // The raw pointer is read first, because moving the shared pointer leaves it empty.
    m_overlayMask = mask.get();
    m_overlayMaskHeld = std::move(mask);
}

void Animator::ClearChannel(int32_t channel)
{
    WaitForEvaluation();
    if (channel < 0 || channel >= kChannels) return;
    m_channelActive[channel] = 0;
    // With 0 here, the channel's change fade is over once the animation clock is past the change
    // duration.
    m_channelChangeTime[channel] = 0;
}

}  // namespace mrv
