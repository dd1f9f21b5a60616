// A frame set: the frames of one group of archive 48, loaded incrementally through the archive
// store (each call asks for what is missing and returns at once while anything is pending),
// with one decoded skeleton per skeleton id among its frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/animation/AnimationFiles.h"
#include "client/animation/Frame.h"
#include "client/content/ArchiveRegistration.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class ArchiveStore;

class FrameSet {
public:
    FrameSet(uint32_t groupId, ArchiveStore& store, const ArchiveInfo& skeletonArchive, const ArchiveInfo& frameArchive)
        : groupId(groupId), archiveStore(&store), skeletonArchive(&skeletonArchive), frameArchive(&frameArchive)
    {
    }

    // FrameClock::NowMs at the latest load call.
    int64_t lastAttempt = kNeverAttempted;
    uint8_t done = 0;
    // Set with done when the load ended without the frames: a group, file or skeleton the
    // archive lacks, or a refused skeleton file.
    uint8_t failed = 0;
    // By file id; empty entries for absent ids, empty files and refused frames' files that
    // hold no skeleton id.
    std::vector<std::shared_ptr<Frame>> frames;
    uint32_t groupId;
    ArchiveStore* archiveStore;
    const ArchiveInfo* skeletonArchive;
    const ArchiveInfo* frameArchive;
    uint32_t largestFileId = 0;
    std::vector<uint32_t> fileIds;
    std::vector<PacketT> fileBuffers;
    uint8_t filesFetched = 0;
};

// The live frame sets: 256 pooled units, then the heap.
SharedObjectPool<FrameSet>& FrameSetPool();

class FrameSetCache {
public:
    // One load step of the frame set: true once every frame is decoded (and on every later
    // call), false while a file or skeleton is pending and once the load has failed (done and
    // failed then tell the caller to stop).
    static bool LoadOnMiss(FrameSet& set);
    // LoadOnMiss when the set's last attempt is more than 5 ms old, else false at once.
    static bool LoadIfDue(FrameSet& set);
};

}  // namespace mrv
