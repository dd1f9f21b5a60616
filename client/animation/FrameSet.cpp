/*
 * Loads a frame set in resumable steps: a call goes as far as the archive store's answers allow,
 * returns false while something is pending, and picks up later from state kept in the FrameSet.
 * The order is fixed: list the group's file ids, fetch and copy the files, request the skeletons
 * those files name, then decode the frames against one skeleton per id. filesFetched lets later
 * calls skip the listing and the copying. done closes the load for good, and failed then tells a
 * failure from a success.
 */
#include "client/animation/FrameSet.h"

#include <cstring>
#include <unordered_map>

#include "client/content/ArchiveStore.h"
#include "core/time/FrameClock.h"

namespace mrv {

SharedObjectPool<FrameSet>& FrameSetPool()
{
    static SharedObjectPool<FrameSet>* pool = new SharedObjectPool<FrameSet>("FrameSetPool", 256);
    return *pool;
}

namespace {

constexpr const char* kWhat = "Frame set";
constexpr uint32_t kSkeletonIdOffset = 1;

enum class Answer { Ready, Pending, Missing };

// A null status, or one that is neither Ready nor Missing, counts as Pending, so the caller asks
// again later instead of failing.
Answer AnswerOf(const ArchiveStatus* status)
{
    if (status == ArchiveStatus::Ready) return Answer::Ready;
    return status == ArchiveStatus::Missing ? Answer::Missing : Answer::Pending;
}

// The file's skeleton id; false for a file too short to hold one.
bool SkeletonIdOf(const PacketT& file, uint32_t& id)
{
    if (file.Size() < kSkeletonIdOffset + 2) return false;
    // The id is big-endian: bytes 0x01 0x2C at offsets 1 and 2 give 300.
    id = uint32_t(file.Data()[kSkeletonIdOffset]) << 8 | file.Data()[kSkeletonIdOffset + 1];
    return true;
}

// Ends the load: done and failed, nothing kept.
bool Fail(FrameSet& set, uint32_t archive, uint32_t group, uint32_t file, const std::string& reason)
{
    // The result is false in every case, so a load step can end with "return Fail(...)". The lists
    // are emptied here, so no step may go on using them after the call.
    LogAnimationFile(kWhat, archive, group, file, reason + "; the frame set fails");
    set.done = 1;
    set.failed = 1;
    set.frames.clear();
    set.fileIds.clear();
    set.fileBuffers.clear();
    return false;
}

bool ListFileIds(FrameSet& set)
{
    ArchiveStore& store = *set.archiveStore;
    const ArchiveInfo& archive = *set.frameArchive;
    const ArchiveIndex& index = store.GetIndex(archive.number);
    uint32_t count = 0;
    if (!index.GetGroupFileCount(set.groupId, count) || !index.HasGroup(set.groupId)) {
        return Fail(set, archive.number, set.groupId, 0, "is missing: the index has no such group");
    }
    ArchiveIndex::GetFileIds(index, set.fileIds, set.groupId);
    // Without listed ids the files are numbered from 0: a count of 3 gives 0, 1 and 2.
    if (set.fileIds.empty()) {
        for (uint32_t id = 0; id < count; ++id) set.fileIds.push_back(id);
    }
    if (set.fileIds.empty()) {
        return Fail(set, archive.number, set.groupId, 0, "is missing: the group has no files");
    }
    // Buffer i belongs to fileIds[i]; the later steps rely on the two lists keeping the same order
    // and size.
    set.fileBuffers.assign(set.fileIds.size(), PacketT());
    return true;
}

}  // namespace

bool FrameSetCache::LoadIfDue(FrameSet& set)
{
    if (set.done != 0) return set.failed == 0;
    if (!AnimationLoadDue(set.lastAttempt)) return false;
    return LoadOnMiss(set);
}

bool FrameSetCache::LoadOnMiss(FrameSet& set)
{
    // Stamped whatever the outcome, because LoadIfDue spaces its attempts from this time.
    set.lastAttempt = FrameClock::NowMs();
    if (set.done != 0) return set.failed == 0;
    ArchiveStore& store = *set.archiveStore;
    const ArchiveInfo& frames = *set.frameArchive;
    const ArchiveInfo& skeletons = *set.skeletonArchive;

    if (set.filesFetched == 0) {
        // Ids listed by an earlier call are kept while files are pending, so the index is
        // consulted only until the listing succeeds.
        if (set.fileIds.empty()) {
            if (!store.IsIndexReady(frames)) return false;
            if (!ListFileIds(set)) return false;
        }
        // Every file is asked first, so every group is requested in the same call.
        bool pending = false;
        for (uint32_t id : set.fileIds) {
            const Answer answer = AnswerOf(store.GetFileStatus(frames, set.groupId, id, frames.requestClass, true));
            if (answer == Answer::Missing) return Fail(set, frames.number, set.groupId, id, "is missing");
            pending = pending || answer == Answer::Pending;
        }
        if (pending) return false;
        for (size_t i = 0; i < set.fileIds.size(); ++i) {
            std::shared_ptr<PacketT> file;
            const uint32_t id = set.fileIds[i];
            const Answer answer = AnswerOf(
                store.GetFile(file, frames, set.groupId, id, frames.requestClass, true, false, false));
            if (answer == Answer::Missing) return Fail(set, frames.number, set.groupId, id, "is missing");
            // filesFetched is still 0 here, so the next call copies all files again, into buffers
            // that already have their size.
            if (answer == Answer::Pending || file == nullptr) return false;
            // The set reads from its own copy, so decoding moves this buffer's position and not
            // that of the store's file.
            PacketT& buffer = set.fileBuffers[i];
            if (buffer.bytes.Count() != file->bytes.Count()) {
                (void)buffer.bytes.Resize(file->bytes.Count(), kArrayReallocate);
            }
            if (file->bytes.Count() != 0) std::memcpy(buffer.Data(), file->Data(), file->bytes.Count());
            buffer.position = file->position;
            if (id > set.largestFileId) set.largestFileId = id;
        }
        set.filesFetched = 1;
    }

    bool pending = false;
    for (size_t i = 0; i < set.fileIds.size(); ++i) {
        uint32_t skeletonId = 0;
        // A file too short to name a skeleton requests none; the decoding loop below deals with
        // it.
        if (!SkeletonIdOf(set.fileBuffers[i], skeletonId)) continue;
        const Answer answer = AnswerOf(store.GetFileStatus(skeletons, skeletonId, 0, skeletons.requestClass, true));
        if (answer == Answer::Missing) return Fail(set, skeletons.number, skeletonId, 0, "is missing");
        pending = pending || answer == Answer::Pending;
    }
    if (pending) return false;

    // Indexed by file id, not by list position: ids 0, 2 and 5 give six entries, of which 1, 3 and
    // 4 stay null.
    set.frames.assign(size_t(set.largestFileId) + 1, nullptr);
    std::unordered_map<uint32_t, std::shared_ptr<Skeleton>> decoded;
    for (size_t i = 0; i < set.fileIds.size(); ++i) {
        const uint32_t id = set.fileIds[i];
        PacketT& buffer = set.fileBuffers[i];
        uint32_t skeletonId = 0;
        if (!SkeletonIdOf(buffer, skeletonId)) {
            // An empty file holds no frame; a shorter-than-header one is refused.
            if (buffer.Size() != 0) LogAnimationFile(kWhat, frames.number, set.groupId, id, "refused: cut in the header");
            continue;
        }
        // The first frame of a skeleton id inserts a null entry and fills it below; later frames
        // with that id share the decoded skeleton.
        std::shared_ptr<Skeleton>& skeleton = decoded[skeletonId];
        if (skeleton == nullptr) {
            std::shared_ptr<PacketT> file;
            const Answer answer =
                AnswerOf(store.GetFile(file, skeletons, skeletonId, 0, skeletons.requestClass, true, false, false));
            if (answer == Answer::Missing) return Fail(set, skeletons.number, skeletonId, 0, "is missing");
            if (answer == Answer::Pending || file == nullptr) {
                // No half-filled list is left behind. The next call starts the decoding over, as
                // the skeletons decoded so far are local to this one.
                set.frames.clear();
                return false;
            }
            std::string error;
            skeleton = MakeSkeleton(skeletonId, *file, error);
            if (skeleton == nullptr) return Fail(set, skeletons.number, skeletonId, 0, "refused: " + error);
        }
        // Decoding starts at the file's first byte, whatever position was copied with it.
        buffer.position = 0;
        std::shared_ptr<Frame> frame = FramePool().Create();
        std::string error;
        if (!Frame::Decode(*frame, skeleton, buffer, &error)) {
            LogAnimationFile(kWhat, frames.number, set.groupId, id, "refused: " + error + "; the frame has no entries");
        }
        // A frame that failed to decode is stored too, so one bad frame file does not fail the
        // set, unlike a missing or refused skeleton.
        set.frames[id] = std::move(frame);
    }
    set.fileIds.clear();
    set.fileIds.shrink_to_fit();
    set.fileBuffers.clear();
    set.fileBuffers.shrink_to_fit();
    set.done = 1;
    return true;
}

}  // namespace mrv
