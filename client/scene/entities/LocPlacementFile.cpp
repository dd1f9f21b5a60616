/*
 * Finds the scenery files of a map square in the map archive and turns them into a placement list.
 * The loader first gets the archive, whose index may still be loading, then asks for the status of
 * both files, and touches the list only once neither is pending. Each available file then goes
 * through the single-file decoder, which fetches the bytes from the store and hands them to
 * DecodePlacements. Both decodes receive the same list.
 */
#include "client/scene/entities/LocPlacementFile.h"

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/core/WorldCoordinates.h"

namespace mrv {

namespace {

// Ready (the map archive's index in) or Pending while it loads; Missing without the archive.
const ArchiveInfo* MapArchive(ArchiveStore& store, const ArchiveStatus*& status)
{
    ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
    if (archive == nullptr) {
        status = ArchiveStatus::Missing;
        return nullptr;
    }
    if (!store.IsIndexReady(*archive)) {
        // The status of the request is passed on as it is, so LoadSquarePlacements can tell an
        // index on its way (Pending) from one it won't get.
        status = store.RequestIndex(archive->number, *archive);
        return nullptr;
    }
    status = ArchiveStatus::Ready;
    return archive;
}

}  // namespace

bool DecodePlacementFile(LocPlacementIndex& sceneryBuild, LocPlacementList& placements, ArchiveStore& archiveStore,
                         uint32_t group, uint32_t fileId, bool secondList)
{
    const ArchiveStatus* status = nullptr;
    const ArchiveInfo* archive = MapArchive(archiveStore, status);
    if (archive == nullptr) return false;
    std::shared_ptr<PacketT> file;
    if (archiveStore.GetFile(file, *archive, group, fileId, archive->requestClass, true, false, false) !=
            ArchiveStatus::Ready ||
        !file) {
        return false;
    }
    // The store may share the group's bytes: read through a private position.
    PacketT reader;
    reader.bytes = file->bytes;
    return DecodePlacements(sceneryBuild, placements, reader, group, fileId, secondList);
}

const ArchiveStatus* LoadSquarePlacements(LocPlacementIndex& sceneryBuild, LocPlacementList& placements,
                                          ArchiveStore& archiveStore, int32_t squareX, int32_t squareZ)
{
    const ArchiveStatus* status = nullptr;
    const ArchiveInfo* archive = MapArchive(archiveStore, status);
    if (archive == nullptr) {
        if (status == ArchiveStatus::Pending) return status;
        // With no archive to wait for, the square counts as loaded and empty, so a caller doesn't
        // keep polling.
        placements.clear();
        return ArchiveStatus::Ready;
    }
    const uint32_t group = MapSquareGroup(squareX, squareZ);
    const ArchiveStatus* first =
        archiveStore.GetFileStatus(*archive, group, uint32_t(world::kFileSceneryA), archive->requestClass, true);
    const ArchiveStatus* second =
        archiveStore.GetFileStatus(*archive, group, uint32_t(world::kFileSceneryB), archive->requestClass, true);
    if (first == ArchiveStatus::Pending || second == ArchiveStatus::Pending) return ArchiveStatus::Pending;
    // Cleared once, after the Pending test and before both decodes: a waiting square keeps its old
    // list, and the second file doesn't wipe the first one's entries.
    placements.clear();
    if (first == ArchiveStatus::Ready) {
        DecodePlacementFile(sceneryBuild, placements, archiveStore, group, uint32_t(world::kFileSceneryA), false);
    }
    if (second == ArchiveStatus::Ready) {
        DecodePlacementFile(sceneryBuild, placements, archiveStore, group, uint32_t(world::kFileSceneryB), true);
    }
    return ArchiveStatus::Ready;
}

}  // namespace mrv
