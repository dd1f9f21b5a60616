// KeyframeSet::Load: the archive-store side of a keyframe set.
#include "client/animation/KeyframeSet.h"
#include "client/content/ArchiveStore.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

constexpr const char* kWhat = "Keyframe set";

// Records a final failure. The skeleton must be released too, because Load takes a non-null
// skeleton as proof that the set is loaded.
bool Fail(KeyframeSet& set, uint32_t archive, uint32_t group, const std::string& reason)
{
    LogAnimationFile(kWhat, archive, group, 0, reason + "; the keyframe set fails");
    set.failed = 1;
    set.data.reset();
    set.skeleton.reset();
    set.channels.clear();
    return false;
}

}  // namespace

// Callers repeat this until it answers true or failed is set. Progress is kept in data: once the
// keyframe file is held, later calls go straight to the skeleton.
bool KeyframeSet::Load(KeyframeSet& set)
{
    if (set.skeleton != nullptr) return true;
    if (set.failed != 0 || set.archiveStore == nullptr) return false;
    set.lastAttempt = FrameClock::NowMs();
    ArchiveStore& store = *set.archiveStore;
    const ArchiveInfo& animations = *set.animationArchive;
    const ArchiveInfo& skeletons = *set.skeletonArchive;

    if (set.data == nullptr) {
        const ArchiveStatus* status = store.GetFileStatus(animations, set.groupId, 0, animations.requestClass, true);
        if (status == ArchiveStatus::Missing) return Fail(set, animations.number, set.groupId, "is missing");
        if (status != ArchiveStatus::Ready) return false;
        status = store.GetFile(set.data, animations, set.groupId, 0, animations.requestClass, true, false, false);
        if (status == ArchiveStatus::Missing) return Fail(set, animations.number, set.groupId, "is missing");
        if (status != ArchiveStatus::Ready || set.data == nullptr) {
            // Dropping whatever arrived makes the next call request the file again.
            set.data.reset();
            return false;
        }
    }
    if (set.data->Size() < kHeaderBytes) {
        return Fail(set, animations.number, set.groupId, "refused: cut in the header");
    }
    // The skeleton id is stored high byte first: bytes 1 and 44 give 300. The size check above
    // must precede this read.
    const uint32_t skeletonId = uint32_t(set.data->Data()[1]) << 8 | set.data->Data()[2];
    set.data->position = 3;
    const ArchiveStatus* status = store.GetFileStatus(skeletons, skeletonId, 0, skeletons.requestClass, true);
    if (status == ArchiveStatus::Missing) return Fail(set, skeletons.number, skeletonId, "is missing");
    // Still pending: data stays held, so only the skeleton is asked for next time.
    if (status != ArchiveStatus::Ready) return false;

    std::shared_ptr<PacketT> file;
    status = store.GetFile(file, skeletons, skeletonId, 0, skeletons.requestClass, true, false, false);
    if (status == ArchiveStatus::Missing) return Fail(set, skeletons.number, skeletonId, "is missing");
    if (status != ArchiveStatus::Ready || file == nullptr) return false;
    std::string error;
    // The skeleton is assigned before the curves are decoded because DecodeCurves sizes its table
    // from it. If decoding is refused, Fail clears it again, so it does not outlast a failed load.
    set.skeleton = MakeSkeleton(skeletonId, *file, error);
    if (set.skeleton == nullptr) return Fail(set, skeletons.number, skeletonId, "refused: " + error);
    if (!set.DecodeCurves(*set.data, &error)) {
        return Fail(set, animations.number, set.groupId, "refused: " + error);
    }
    // The curves now live in channels, so the set gives up its reference to the file.
    set.data.reset();
    return true;
}

}  // namespace mrv
