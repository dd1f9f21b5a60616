// The per-entity animator: up to two sequences (the primary on channel 0, a secondary on
// channel 1) written by the owners' players, evaluated once per drawn frame as a job on the
// shared pool "TPSingleton" into one layer of the kinds it owns, with skeletal sequences that
// change, start or stop cross-faded through pose sources.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/animation/BakedFrameLayer.h"
#include "client/animation/DualAnimationLayer.h"
#include "client/animation/FrameLayer.h"
#include "client/animation/KeyframeSampleLayer.h"
#include "client/animation/PoseSources.h"
#include "client/renderer/lighting/AnimatorState.h"

namespace mrv {

class Animator final : public AnimatorState {
public:
    static constexpr uint64_t kPrimaryChangeNs = 300000000;
    static constexpr uint64_t kSecondaryChangeNs = 300000000;
    static constexpr uint64_t kSecondaryFadeInNs = 200000000;
    static constexpr uint64_t kSecondaryFadeOutNs = 300000000;

    Animator();
    // Waits for the pending job before the layers and sources go.
    ~Animator() override;
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Posts one Update job per frame id to "TPSingleton" (waiting for the previous job first);
    // the same frame id again posts nothing. The job evaluates with a copy of the centroids, so
    // the caller may change or free its table at once.
    void EvaluateAsync(int32_t frame, const LabelCentroids& centroids) override;
    // The evaluation: takes the requested slots, picks the layer and evaluates it.
    void Update(const LabelCentroids& centroids);

    // Waits; clears both channels, the overlay mask and the evaluated pose (whose previous
    // state it answers); the next frame evaluates again.
    bool Reset();
    // Waits; channel 1 keeps the mask (other channels: nothing).
    void SetOverlayMask(int32_t channel, const TransformMask* mask);
    // The same, holding the mask until another one (or none) is set or the animator is reset.
    void SetSharedOverlayMask(int32_t channel, std::shared_ptr<const TransformMask> mask);
    // Waits; clears the channel's active flag and change time.
    void ClearChannel(int32_t channel);

    uint64_t m_channelChangeTime[kChannels] = {0, 0};
    uint64_t m_secondaryStartTime = 0;
    uint64_t m_secondaryEndTime = 0;
    const TransformMask* m_overlayMask = nullptr;

    DualAnimationLayer m_dualLayer;
    PoseSourceLayer m_poseSourceLayer;
    FrameLayer m_frameLayers[kChannels];
    BakedFrameLayer m_bakedLayers[kChannels];
    KeyframeSampleLayer m_sampleLayers[kChannels];
    KeyframeCurveLayer m_curveLayers[kChannels];

    IPoseSource* m_activePoseSource = nullptr;
    CrossFadePoseSource m_secondaryFadeIn;
    CrossFadePoseSource m_secondaryChange;
    CrossFadePoseSource m_secondaryFadeOut;
    CrossFadePoseSource m_primaryChange;
    SequencePoseSource m_previousPrimary;
    SequencePoseSource m_currentPrimary;
    SequencePoseSource m_previousSecondary;
    SequencePoseSource m_currentSecondary;
    HeldPoseSource m_heldSource;

    // The pose m_poseSourceLayer evaluated last, and that pose frozen when the secondary stopped.
    HeldBonePoses m_historyPose;
    uint8_t m_historyCaptured = 0;
    HeldBonePoses m_heldPose;

private:
    // Keeps a mask set with its owner alive while m_overlayMask points at it.
    std::shared_ptr<const TransformMask> m_overlayMaskHeld;
    // The centroids of the pending job; written only after the previous job is waited for.
    std::vector<LabelCentroid> m_jobCentroids;

    void SelectChannelLayer(int32_t channel);
    // The source of a channel's current skeletal sequence, cross-faded from the previous one of
    // the same skeleton during its change duration. The primary gives null without a skeletal
    // sequence; the secondary then gives the held pose.
    IPoseSource* GetPrimarySource();
    IPoseSource* GetSecondarySource();
    IPoseSource* ChannelSource(int32_t channel, SequencePoseSource& previous, SequencePoseSource& current,
                               CrossFadePoseSource& change, uint64_t durationNs);
    // The fade from one source to the other when both report one skeleton, else to.
    static IPoseSource* FadeWhenSameSkeleton(IPoseSource* from, IPoseSource* to, CrossFadePoseSource& fade,
                                             uint64_t startNs, uint64_t durationNs);
    void UsePoseSource(IPoseSource* source);
};

}  // namespace mrv
