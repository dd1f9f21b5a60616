// BakedFrame::Build (a decoded frame's transforms applied once to an identity pose), the
// baked-frame pool and the keyframe sampling job.
#include "client/animation/FrameBaking.h"

#include <algorithm>
#include <vector>

#include "client/animation/BakedFrameLayer.h"
#include "client/animation/Frame.h"
#include "client/animation/FrameLayer.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/animation/KeyframeSet.h"

namespace mrv {

namespace {

// Names the pose array a transform type writes to, and so the flag array that receives its mode.
enum class Group { Transform, Label, Billboard, None };

Group GroupOf(TransformType type)
{
    switch (type) {
    case TransformType::Origin:
    case TransformType::Translate:
    case TransformType::Rotate:
    case TransformType::Scale: return Group::Transform;
    case TransformType::Alpha:
    case TransformType::Colour: return Group::Label;
    case TransformType::BillboardTranslate:
    case TransformType::BillboardRotate:
    case TransformType::BillboardScale: return Group::Billboard;
    default: return Group::None;
    }
}

}  // namespace

SharedObjectPool<BakedFrame>& BakedFramePool::Get()
{
    // Never destroyed: units still referenced at exit stay valid for their holders.
    static SharedObjectPool<BakedFrame>* pool = new SharedObjectPool<BakedFrame>(kName, kCapacity);
    return *pool;
}

std::shared_ptr<BakedFrame> BakedFramePool::Take() { return Get().Create(); }

// Replays the entries in stored order on a default pose, carrying the pivot from one entry to the
// next. The outputs are reset first, so a null or unloaded frame, or one without a skeleton,
// returns early with m_sourceFrame null; that pointer is set only once the build is complete.
BakedFrame& BakedFrame::Build(BakedFrame& out, const std::shared_ptr<Frame>& frame, int32_t frameOffset,
                              const LabelCentroids& centroids)
{
    // The caller's centroids may live in an array the caller changes: bake from a copy.
    const std::vector<LabelCentroid> copy(centroids.entries, centroids.entries + centroids.count);
    const LabelCentroids own{copy.size(), copy.data()};

    PoseBuffer none;
    out.m_pose.TakeFrom(none);
    out.FreeFlags();
    out.m_frameOffset = frameOffset;
    out.m_hasAlpha = 0;
    out.m_hasColour = 0;
    out.m_maxTransformLabel = -1;
    out.m_sourceFrame.reset();
    if (!frame || frame->loaded == 0 || !frame->skeleton) return out;
    const Skeleton& skeleton = *frame->skeleton;

    const LabelMaxima maxima = FrameLabelMaxima(frame.get(), nullptr);
    // Highest label plus one is the record count: a maximum of 7 needs 8 records, and -1 needs
    // none.
    const uint64_t transforms = uint64_t(maxima.bone + 1);
    const uint64_t labels = uint64_t(maxima.delta + 1);
    const uint64_t billboards = uint64_t(maxima.billboard + 1);
    out.m_pose.Reserve(transforms, labels * kLabelDeltaStride, billboards * kBillboardLabelStride);
    out.m_pose.FillDefaults();
    out.AllocateFlags(transforms, labels, billboards);

    static const std::vector<uint16_t> kNoLabels;
    Vector3 pivot{};
    // Bounded by the array as well as by count, since both are public fields that can be set
    // apart.
    const uint32_t entries = std::min<uint32_t>(frame->count, uint32_t(frame->entries.size()));
    for (uint32_t e = 0; e < entries; ++e) {
        const FrameTransform& f = frame->entries[e];
        if (f.transformIndex < 0 || uint32_t(f.transformIndex) >= skeleton.transformTypes.size()) continue;
        const uint32_t i = uint32_t(f.transformIndex);
        const TransformType type = skeleton.transformTypes[i];
        const std::vector<uint16_t>& labelList = i < skeleton.labelLists.size() ? skeleton.labelLists[i] : kNoLabels;
        const Vector3 values{f.x, f.y, f.z};
        // Runs before the Origin skip because the pivot is all an Origin contributes here. It
        // reads the pose as built so far, so changing the entry order would move the pivots.
        pivot = ComputePivot(type, skeleton, own, out.m_pose, i, f.originReference, values, pivot);
        if (type == TransformType::Origin) continue;

        const Group group = GroupOf(type);
        if (f.mode != 0 && group != Group::None) {
            BakedFlags& flags = group == Group::Transform ? out.m_transformFlags
                                : group == Group::Label   ? out.m_labelFlags
                                                          : out.m_billboardFlags;
            for (uint16_t l : labelList) {
                // Modes of several entries on one label accumulate: 1 followed by 2 leaves 3.
                if (l < flags.count) flags.flags[l] |= uint8_t(f.mode & 3);
            }
        }
        // Passes the stored sines and cosines with false, where ApplyFramePair passes zero
        // cosines, a blended quaternion and true. A true result means the entry is finished;
        // otherwise its values go to the label or billboard arrays below.
        if (ApplyTransformToLabels(type, labelList, values, Vector3{f.cosX, f.cosY, f.cosZ}, f.rotation, false, pivot,
                                   out.m_pose.m_transforms,
                                   uint32_t(std::min<uint64_t>(out.m_pose.m_transformCount, 0xFFFFFFFFu)))) {
            continue;
        }
        ApplyLabelValues(type, labelList, values, out.m_pose, false);
        if (type == TransformType::Alpha) out.m_hasAlpha = 1;
        if (type == TransformType::Colour) out.m_hasColour = 1;
    }
    out.m_maxTransformLabel = maxima.bone;
    out.m_sourceFrame = frame;
    return out;
}

void SampleKeyframeTicksJob::operator()()
{
    // Read once, before the count-down: the poster may change it once the count reaches 0.
    void (*const hook)(const SampleKeyframeTicksJob&, bool) = s_hook;
    {
        const KeyframeSet& set = *m_keyframeSet;
        // The caches are local to this call and reused from tick to tick. The enclosing block ends
        // their life before the count-down.
        CurveCacheTable caches = set.MakeCaches();
        const uint32_t bones = m_task->SampledBoneCount(set);
        for (uint64_t t = m_firstTick; t < m_endTick; ++t) {
            // The samples array must already reach m_endTick, because the job indexes it without
            // growing it. Jobs sharing a task need ranges that do not overlap, as each tick's
            // vector is rewritten without a lock.
            std::vector<BonePose>& poses = m_task->samples[size_t(t)];
            poses.assign(bones, BonePose{});
            set.SampleBones(bones, poses.data(), caches, float(t));
        }
    }
    if (hook != nullptr) hook(*this, false);
    // The release order makes the sampled poses visible to a thread that reads the lowered count
    // with acquire. The job itself does not use m_task after this line.
    m_task->pendingJobs.fetch_sub(1, std::memory_order_release);
    if (hook != nullptr) hook(*this, true);
    // Comes last, so whoever waits on the future finds the count already lowered by this job.
    m_done.set_value();
}

}  // namespace mrv
