// A keyframe set: file 0 of one group of archive 56 holds one animation curve per channel of
// some transforms of a skeleton. Loaded incrementally through the archive store, then sampled
// into bone poses or baked into frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/animation/AnimCurve.h"
#include "client/animation/AnimationFiles.h"
#include "client/animation/Frame.h"
#include "client/animation/Skeleton.h"
#include "client/content/ArchiveRegistration.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Vector.h"

namespace mrv {

class ArchiveStore;

// One bone's sampled pose.
struct alignas(16) BonePose {
    Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    // w becomes 1 once a translate transform of the bone was evaluated.
    Vector4 translation{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 scale{1.0f, 1.0f, 1.0f, 1.0f};
};

// Per skeleton transform, the caches of its channels in channel order.
using CurveCacheTable = std::vector<std::vector<CurveCache>>;
// A view of one transform's cursors (its channels' caches, in channel order); count 0 for a
// transform without curves.
struct CurveCursorList {
    uint64_t count = 0;
    CurveCache* cursors = nullptr;
};
using CurveCursor = CurveCache;

class KeyframeSet {
public:
    static constexpr uint32_t kArchive = 56;
    static constexpr uint32_t kHeaderBytes = 10;

    KeyframeSet(uint32_t groupId, ArchiveStore& store, const ArchiveInfo& skeletonArchive,
                const ArchiveInfo& animationArchive)
        : groupId(groupId), archiveStore(&store), skeletonArchive(&skeletonArchive), animationArchive(&animationArchive)
    {
    }
    // A set over no store, for decoding a file already held (DecodeCurves); Load answers false.
    KeyframeSet() = default;

    int64_t lastAttempt = kNeverAttempted;
    // Per skeleton transform, its curves in channel order (empty when not animated).
    std::vector<std::vector<AnimCurve>> channels;
    uint16_t startTick = 0xFFFF;
    uint16_t endTick = 0;
    uint8_t bindPose = 0;
    uint32_t groupId = 0;
    ArchiveStore* archiveStore = nullptr;
    const ArchiveInfo* skeletonArchive = nullptr;
    const ArchiveInfo* animationArchive = nullptr;
    uint8_t hasScaleCurves = 0;
    uint8_t hasKind4Curves = 0;
    std::shared_ptr<PacketT> data;
    // Non-null once loaded.
    std::shared_ptr<Skeleton> skeleton;
    // Set when the load ended without the set: the file or its skeleton is missing or refused.
    uint8_t failed = 0;

    // One load step: true once loaded (and on every later call), false while the file or
    // the skeleton is pending and once the load has failed (failed then tells the caller to
    // stop).
    static bool Load(KeyframeSet& set);

    // Reads the header and curves of a keyframe file against the set's skeleton (already
    // set). Curves of a kind above 4, of a transform the skeleton lacks or of a channel their
    // kind or transform lacks are read and dropped. False (reason in error) when the file is
    // shorter than its counts announce.
    bool DecodeCurves(PacketT& file, std::string* error = nullptr);

    // The number of channels a transform animated by a curve of kind has (kinds 0 to 4).
    static uint32_t ChannelCount(uint32_t kind);
    // A cache table with one fresh cache per curve of the set.
    CurveCacheTable MakeCaches() const;

    // One pose per bone (count of them) at time t (ticks).
    void SampleBones(uint32_t count, BonePose* poses, CurveCacheTable& caches, float t) const;
    // The set at time t (ticks) as a frame whose entries mean what a frame file's would.
    void BakeFrame(Frame& frame, const std::shared_ptr<Skeleton>& skeletonRef, CurveCacheTable& caches, float t) const;
    // The same with one cursor list per transform (lists[j] for transform j, listCount of them).
    void BakeFrame(Frame& frame, const std::shared_ptr<Skeleton>& skeletonRef, const CurveCursorList* lists,
                   size_t listCount, float t) const;

private:
    // The value of channel c of transform j at t through cursor (a fresh one when null); false
    // when there is none.
    bool ChannelValue(uint32_t j, uint32_t c, CurveCache* cursor, float t, float& value) const;
};

// The live keyframe sets: 128 pooled units, then the heap.
SharedObjectPool<KeyframeSet>& KeyframeSetPool();

// Applies one Translate, Rotate or Scale transform to the 3 x 4 label matrices (twelve floats
// each: the 3 x 3 part by rows, then the translation) of the labels listed, about pivot.
// Labels from matrixCount up are skipped. False, and nothing changed, for any other type.
bool ApplyTransformToLabels(TransformType type, const std::vector<uint16_t>& labels, const Vector3& values,
                            const Vector3& cosines, const Quaternion& rotation, bool useQuaternion,
                            const Vector3& pivot, float* matrices, uint32_t matrixCount);

}  // namespace mrv
