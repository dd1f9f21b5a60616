/*
 * Turns a map square's position into requests to the archive store and turns the answers into an
 * environment record, a verdict on the ground file, or appended water records. The loaders share
 * one request step, which goes for the archive's index first and for the file once that index is
 * ready. A Pending answer is passed on as "not yet", so a caller repeats the call until it gets
 * another result. Absent files are a normal outcome with a fallback, while damaged environment and
 * ground files are also logged.
 */
#include "client/scene/world/SquareFiles.h"

#include "client/assets/GroundFile.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/core/WorldCoordinates.h"
#include "client/scene/world/WorldPools.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// x takes the low seven bits and z starts at bit 7, so square (50, 50) gives 50 | 6400 = 6450.
// Both must lie in 0..127: a larger x would run into z's bits.
uint32_t SquareGroup(int32_t squareX, int32_t squareZ) { return uint32_t(squareX) | uint32_t(squareZ) << 7; }

// Ready with the file, or the store's answer; asks for the index first.
const ArchiveStatus* RequestSquareFile(std::shared_ptr<PacketT>& out, ArchiveStore& store, int32_t squareX,
                                       int32_t squareZ, int32_t file)
{
    const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
    if (archive == nullptr) return ArchiveStatus::Missing;
    // The answer to the index request is returned as it stands and out is left alone, so callers
    // test the pointer as well as the status.
    if (!store.IsIndexReady(*archive)) return store.RequestIndex(archive->number, *archive);
    return store.GetFile(out, *archive, SquareGroup(squareX, squareZ), uint32_t(file), archive->requestClass, true,
                         false, false);
}

}  // namespace

const std::shared_ptr<const EnvironmentParameters>& DefaultEnvironmentParameters()
{
    // Built once, on the first call, and const because every square that falls back holds this
    // same object.
    static const std::shared_ptr<const EnvironmentParameters> defaults = std::make_shared<EnvironmentParameters>();
    return defaults;
}

void LoadSquareEnvironment(std::shared_ptr<const EnvironmentParameters>& out, ArchiveStore& store, int32_t squareX,
                           int32_t squareZ)
{
    out.reset();
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = RequestSquareFile(file, store, squareX, squareZ, world::kFileEnvironment);
    // out stays empty here, which tells "still loading" apart from the shared defaults.
    if (status == ArchiveStatus::Pending) return;
    if (status != ArchiveStatus::Ready || !file) {
        out = DefaultEnvironmentParameters();
        return;
    }
    std::shared_ptr<EnvironmentParameters> parameters = EnvironmentParametersPool().Create();
    if (!parameters->Decode(*file)) {
        Logger::Instance().Printf("Archive %d group %u file %d: environment file of %zu bytes is shorter than %zu; "
                                  "defaults used",
                                  world::kMapArchive, SquareGroup(squareX, squareZ), world::kFileEnvironment,
                                  file->Size(), EnvironmentParameters::kFileSize);
        out = DefaultEnvironmentParameters();
        return;
    }
    // Handed over only after a successful decode, so no reader sees a half-filled record.
    out = std::move(parameters);
}

SquareGroundFile CheckSquareGroundFile(ArchiveStore& store, int32_t squareX, int32_t squareZ, const char* outcome)
{
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = RequestSquareFile(file, store, squareX, squareZ, world::kFileTerrain);
    if (status == ArchiveStatus::Pending) return SquareGroundFile::Pending;
    if (status != ArchiveStatus::Ready || !file) return SquareGroundFile::Missing;
    GroundFileIds ids;
    const GroundDecodeStatus walked = ScanGroundFile(file->Data(), file->Size(), ids);
    if (walked == GroundDecodeStatus::Complete) return SquareGroundFile::Whole;
    Logger::Instance().Printf("Archive %d group %u file %d: ground file of %zu bytes %s; %s", world::kMapArchive,
                              SquareGroup(squareX, squareZ), world::kFileTerrain, file->Size(),
                              walked == GroundDecodeStatus::Truncated ? "ends inside a level block"
                                                                      : "names a level above 3",
                              outcome);
    return SquareGroundFile::Bad;
}

bool LoadSquareWaterRecords(WaterBodyList& records, std::vector<int32_t>& definitionIds, ArchiveStore& store,
                            int32_t squareX, int32_t squareZ, const Vector3& referenceDirection)
{
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = RequestSquareFile(file, store, squareX, squareZ, world::kFileLayerRecords);
    // Nothing has been appended yet, so repeating the call adds no duplicates. After a true result
    // another call would append the records again.
    if (status == ArchiveStatus::Pending) return false;
    if (status == ArchiveStatus::Ready && file) DecodeWaterRecords(records, definitionIds, *file, referenceDirection);
    return true;
}

}  // namespace mrv
