/*
 * Fetches the light file of one map square and appends its lights to the caller's list; while the
 * index or the file is not ready it returns the store's status and leaves the list alone, so the
 * caller has to call again.
 */
#include "client/renderer/lighting/SquareLightFile.h"

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "core/container/Packet.h"

namespace mrv {

const ArchiveStatus* LoadSquareLights(PointLightList& lights, ArchiveStore& archiveStore, int32_t squareX,
                                      int32_t squareZ, SharedObjectPool<PointLight>& pool)
{
    const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
    if (archive == nullptr) return ArchiveStatus::Missing;
    if (!archiveStore.IsIndexReady(*archive)) return archiveStore.RequestIndex(archive->number, *archive);
    // x takes the low seven bits and z the bits above, so x must stay below 128: square 50, 50
    // gives 50 + 6400 = 6450.
    const uint32_t group = uint32_t(squareX) | uint32_t(squareZ) << 7;
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = archiveStore.GetFile(file, *archive, group, uint32_t(world::kFileLights),
                                                       archive->requestClass, true, false, false);
    if (status != ArchiveStatus::Ready) return status;
    if (!file) return ArchiveStatus::Missing;
    // The store may share the group's bytes: read through a private position.
    PacketT reader;
    reader.bytes = file->bytes;
    DecodeSquareLights(lights, reader, pool, group);
    return ArchiveStatus::Ready;
}

}  // namespace mrv
