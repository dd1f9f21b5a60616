#include "client/assets/MapSquareGeometryJob.h"

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTypes.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"

namespace mrv {
namespace {

std::atomic<int32_t> g_offMainDestructions{0};

void CheckMainThread(const char* what) {
    if (!IsMainThread()) {
        g_offMainDestructions.fetch_add(1, std::memory_order_relaxed);
        Logger::Instance().Printf("%s destroyed off the main thread", what);
    }
}

}  // namespace

int32_t MapSquareGeometryOffMainDestructions() { return g_offMainDestructions.load(std::memory_order_relaxed); }

PooledShared<MapSquareGeometryInput>& MapSquareGeometryInputPool() {
    static PooledShared<MapSquareGeometryInput> pool("MapSquareGeometryInput", 32);
    return pool;
}

PooledShared<MapSquareGeometryTask>& MapSquareGeometryTaskPool() {
    static PooledShared<MapSquareGeometryTask> pool("MapSquareGeometryTask", 32);
    return pool;
}

PooledShared<MapSquareGeometryResult>& MapSquareGeometryResultPool() {
    static PooledShared<MapSquareGeometryResult> pool("MapSquareGeometryResult", 16);
    return pool;
}

MapSquareGeometryTask::MapSquareGeometryTask() = default;

MapSquareGeometryTask::~MapSquareGeometryTask() {
    CheckMainThread("MapSquareGeometryTask");
    m_levelGrids.clear();
    m_levelGrids.shrink_to_fit();
    for (GroundFileLevels& file : m_files) {
        for (int level = kGroundLevels - 1; level >= 0; --level) {
            GroundTileRows().swap(file[level]);
        }
    }
    std::vector<GroundFileLevels>().swap(m_files);
}

const ArchiveStatus* MapSquareGeometryTask::Run(void*) {
    auto input = std::static_pointer_cast<MapSquareGeometryInput>(m_input);
    const size_t fileCount = input ? input->groundFiles.size() : 0;
    if (m_files.size() != fileCount || m_cellsPerSide == 0) {
        GroundTileBuilders::InitThreadLocal();
        m_cellsPerSide = 64;
        m_cellStep = 1;
        m_files.clear();
        m_files.resize(fileCount);
        for (size_t i = 0; i < fileCount; ++i) {
            const std::shared_ptr<PacketT>& file = input->groundFiles[i];
            if (file && file->Size() > 0) {
                DecodeGroundFile(file->Data(), file->Size(), m_files[i]);
            }
        }
    }
    // Level grids, renderables and the water surface are built from the decoded files by the
    // later ground steps; until then the result holds none.
    m_output = MapSquareGeometryResultPool().Create();
    return ArchiveStatus::Ready;
}

MapSquareGeometryJob::MapSquareGeometryJob(const MapSquareGeometryParams& params, int32_t priority)
    : AssetJob(kMapSquareGeometryJobKind, priority), m_state(MapSquareGeometryInputPool().Create()) {
    m_state->squareX = params.squareX;
    m_state->squareZ = params.squareZ;
    m_state->value = params.value;
    if (params.terrain) m_state->terrain = *params.terrain;
    if (params.flowAreas) m_state->flowAreas = *params.flowAreas;
    m_state->flag = params.flag;
}

MapSquareGeometryJob::~MapSquareGeometryJob() {
    CheckMainThread("MapSquareGeometryJob");
    m_state.reset();
    for (int level = kGroundLevels - 1; level >= 0; --level) {
        m_levelMaterials[level].reset();
    }
    m_staging.clear();
}

const ArchiveStatus* MapSquareGeometryJob::RequestFiles(ArchiveStore& store) {
    const ArchiveInfo* archive = GetArchiveInfo(kGroundArchive);
    if (archive == nullptr) {
        return ArchiveStatus::Missing;
    }
    if (!store.IsIndexReady(*archive)) {
        return store.RequestIndex(archive->number, *archive);
    }
    MapSquareGeometryInput& input = *m_state;
    if (!input.terrain) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status = store.GetFile(file, *archive, GroundGroup(input.squareX, input.squareZ),
                                                    kGroundFile, archive->requestClass, true, false, false);
        if (status == ArchiveStatus::Ready) {
            input.groundFiles.push_back(std::move(file));
        }
        return status;
    }
    const auto& squares = input.terrain->sourceSquares;
    m_staging.resize(squares.size());
    bool complete = true;
    for (size_t i = 0; i < squares.size(); ++i) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status = store.GetFile(file, *archive, GroundGroup(squares[i].first, squares[i].second),
                                                    kGroundFile, archive->requestClass, true, false, false);
        if (status == ArchiveStatus::Missing) {
            return ArchiveStatus::Missing;
        }
        if (status == ArchiveStatus::Ready) {
            m_staging[i] = std::move(file);
        } else {
            complete = false;
        }
    }
    if (!complete) {
        return ArchiveStatus::Pending;
    }
    input.groundFiles.swap(m_staging);
    m_staging.clear();
    return ArchiveStatus::Ready;
}

void MapSquareGeometryJob::ScanFiles() {
    ++m_scanPasses;
    for (const std::shared_ptr<PacketT>& file : m_state->groundFiles) {
        if (file && file->Size() > 0) {
            ScanGroundFile(file->Data(), file->Size(), m_ids);
        }
    }
    m_filesScanned = true;
}

const ArchiveStatus* MapSquareGeometryJob::Update(ArchiveStore* owner, DefinitionManager*) {
    if (!m_state) {
        return ArchiveStatus::Missing;
    }
    const bool noSquares = m_state->terrain && m_state->terrain->sourceSquares.empty();
    if (m_state->groundFiles.empty() && !noSquares) {
        if (owner == nullptr) {
            return ArchiveStatus::Missing;
        }
        const ArchiveStatus* status = RequestFiles(*owner);
        if (status != ArchiveStatus::Ready) {
            return status;
        }
    }
    if (!m_filesScanned) {
        ScanFiles();
    }
    m_input = m_state;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> MapSquareGeometryJob::CreateWorkerTask() {
    return MapSquareGeometryTaskPool().Create();
}

std::shared_ptr<void> MapSquareGeometryJob::TakeResult(const std::shared_ptr<void>& workerOutput) {
    if (!workerOutput) {
        return {};
    }
    return workerOutput;
}

}  // namespace mrv
