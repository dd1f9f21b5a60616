/*
 * Runs the main-thread side of a square's ground build as a chain of stages: fetch files, scan
 * them for definition ids, load overlay and underlay records, build material sets, build lookups.
 * Update is called again and again; it passes over finished stages by their flags and returns at
 * the first one that still waits. Each stage feeds the next through m_ids, m_materialIds and the
 * pooled input, which is handed over only at the end. When the worker has answered, TakeResult
 * joins its renderables with the material sets that stayed with the job.
 */
#include "client/assets/MapSquareGeometryJob.h"

#include <cstring>

#include "client/assets/GroundMaterialFields.h"
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/ground/GroundTypes.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "core/log/Logger.h"
#include "core/thread/Thread.h"

namespace mrv {
namespace {

// A plain tally that guards no other data, so relaxed ordering is enough.
std::atomic<int32_t> g_offMainDestructions{0};

void CheckMainThread(const char* what) {
    if (!IsMainThread()) {
        g_offMainDestructions.fetch_add(1, std::memory_order_relaxed);
        Logger::Instance().Printf("%s destroyed off the main thread", what);
    }
}

// Rows of the definition manager; Update casts the list of each row to a fixed type, so a row and
// its cast must change together.
constexpr int32_t kGroundTextureRow = 14;
constexpr int32_t kGroundColourRow = 15;

// The record a list that does not exist yet gives: no texture.
template <typename Record>
const std::shared_ptr<const Record>& DefaultRecord() {
    static const std::shared_ptr<const Record> record = std::make_shared<Record>(nullptr, -1);
    return record;
}

}  // namespace

int32_t MapSquareGeometryOffMainDestructions() { return g_offMainDestructions.load(std::memory_order_relaxed); }

// The pool is a local static, so it is built on first use, and the language makes that first use
// thread-safe.
SharedObjectPool<MapSquareGeometryInput>& MapSquareGeometryInputPool() {
    static SharedObjectPool<MapSquareGeometryInput> pool("MapSquareGeometryInput", 32);
    return pool;
}

SharedObjectPool<MapSquareGeometryTask>& MapSquareGeometryTaskPool() {
    static SharedObjectPool<MapSquareGeometryTask> pool("MapSquareGeometryTask", 32);
    return pool;
}

SharedObjectPool<MapSquareGeometryResult>& MapSquareGeometryResultPool() {
    static SharedObjectPool<MapSquareGeometryResult> pool("MapSquareGeometryResult", 16);
    return pool;
}

MapSquareGeometryTask::MapSquareGeometryTask() = default;

// Releases in a fixed order: the level grids, then each file's tile rows from the top level down,
// then the file list. Swapping with an empty temporary frees the storage at that line, where
// clear() could keep the capacity.
MapSquareGeometryTask::~MapSquareGeometryTask() {
    CheckMainThread("MapSquareGeometryTask");
    for (std::shared_ptr<GroundLevelGrid>& grid : m_levelGrids) grid.reset();
    for (GroundFileLevels& file : m_files) {
        for (int level = kGroundLevels - 1; level >= 0; --level) {
            GroundTileRows().swap(file[level]);
        }
    }
    std::vector<GroundFileLevels>().swap(m_files);
}

const AtlasKind* MapSquareGeometryJob::GroundAtlasKind() { return &AtlasKind::kValues[0]; }

// Packs column, row and the two settings bytes into bits 0-7, 8-15, 16-23 and 24-31, and the value
// into the upper 32 bits. BuildLookups takes the word apart again by the same positions, so both
// must change together.
uint64_t MapSquareGeometryJob::PackMaterialEntry(int32_t atlasSlot, const MaterialRecord& record) {
    const uint64_t column = uint64_t(atlasSlot % TextureAtlas::kSlotsPerRow) & 0xFF;
    const uint64_t row = uint64_t(atlasSlot / TextureAtlas::kSlotsPerRow) & 0xFF;
    return column | row << 8 | uint64_t(ground_material::FirstSettingsByte(record)) << 16 |
           uint64_t(ground_material::SecondSettingsByte(record)) << 24 |
           uint64_t(uint32_t(ground_material::Value(record))) << 32;
}

// The terrain and flow handles are copied out of params, whose pointers may be null, so params
// need only live for this call. The material source is kept as a bare pointer and read in later
// updates, so it must outlive them.
MapSquareGeometryJob::MapSquareGeometryJob(const GroundMaterialSource* materials,
                                           const MapSquareGeometryParams& params, int32_t priority)
    : AssetJob(kMapSquareGeometryJobKind, priority), m_materialSource(materials),
      m_state(MapSquareGeometryInputPool().Create()) {
    m_state->squareX = params.squareX;
    m_state->squareZ = params.squareZ;
    m_state->value = params.value;
    if (params.terrain) m_state->terrain = *params.terrain;
    if (params.flowAreas) m_state->flowAreas = *params.flowAreas;
    m_state->flag = params.flag;
}

// Lets go of the job's input reference first, then the material sets from the top level down, then
// files still staged. A worker holding its own reference to the input keeps that alive.
MapSquareGeometryJob::~MapSquareGeometryJob() {
    CheckMainThread("MapSquareGeometryJob");
    m_state.reset();
    for (int level = kGroundLevels - 1; level >= 0; --level) {
        m_levelMaterials[level].reset();
    }
    m_staging.clear();
}

// Without a terrain source one file is fetched, the square's own; square (50, 50) asks for group
// 50 << 7 | 50 = 6450. With one, a file is fetched for each source square, and a single missing
// file fails the whole request.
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
    // Files staged by an earlier call keep their places. The position matters: a zone's fileIndex
    // counts in the order of sourceSquares.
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
            // Goes on to the other squares, so that their files are asked for in the same pass.
            complete = false;
        }
    }
    if (!complete) {
        return ArchiveStatus::Pending;
    }
    // Moved over only when complete, because Update takes a non-empty groundFiles as the end of
    // this stage and would never fetch the rest.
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

// -1 stands for no material. With a terrain source the id goes to all levels, because a zone may
// take its tiles from a level other than the one it fills.
void MapSquareGeometryJob::AddMaterialId(int level, int32_t material) {
    if (material == -1) {
        return;
    }
    if (m_state->terrain) {
        for (std::set<int32_t>& ids : m_materialIds) ids.insert(material);
    } else {
        m_materialIds[level].insert(material);
    }
}

// Starts over on each call, so a pass cut short by pending records leaves nothing behind but
// material ids, which the sets absorb when added again. An id used on several levels is stored
// once: with 3 and 7 on level 0 and 7 on level 1, three places are reserved, two are filled and
// the list is cut to two.
template <typename Record, typename List>
bool MapSquareGeometryJob::LoadDefinitions(List* list, const std::array<std::set<int32_t>, kGroundLevels>& ids,
                                           std::vector<std::shared_ptr<const Record>>& records) {
    size_t total = 0;
    for (const std::set<int32_t>& level : ids) total += level.size();
    records.clear();
    records.resize(total);
    size_t used = 0;
    bool complete = true;
    std::set<int32_t> stored;
    for (int level = 0; level < kGroundLevels; ++level) {
        for (const int32_t id : ids[level]) {
            std::shared_ptr<const Record> record;
            if (list == nullptr) {
                record = DefaultRecord<Record>();
            } else {
                const ArchiveStatus* status = ArchiveStatus::Missing;
                const auto* found = list->Get(id, &status);
                if (found != nullptr && *found) {
                    record = *found;
                } else if (status == ArchiveStatus::Pending) {
                    complete = false;
                    // The place stays null and the loop goes on, so the remaining ids are
                    // requested too; the next pass rebuilds the list.
                    ++used;
                    continue;
                } else {
                    continue;  // no such definition: the tiles treat the id as absent
                }
            }
            // Done before the duplicate check, since each level needs the material even when the
            // record is already stored, and before the record is moved away.
            AddMaterialId(level, record->textureId);
            if (stored.insert(id).second && used < records.size()) {
                records[used++] = std::move(record);
            }
        }
    }
    if (complete) {
        records.resize(used);
    }
    return complete;
}

// Needs a non-null material source and table, which Update checks first, and the complete
// m_materialIds, as it runs once per job.
void MapSquareGeometryJob::BuildMaterialSets() {
    const MaterialTable& table = *m_materialSource->table;
    MapSquareGeometryInput& input = *m_state;
    input.materialRecords.clear();
    for (int level = 0; level < kGroundLevels; ++level) {
        for (const int32_t id : m_materialIds[level]) {
            // Keeps the address of the table's record, not a copy, so the record must stay in
            // place while the input is in use. An id seen on an earlier level keeps its first
            // entry.
            input.materialRecords.try_emplace(id, &table.Get(id));
        }
        m_levelMaterials[level].reset();
        // Such a level has no material set, and BuildLookups then gives its materials slot 0.
        if (m_materialIds[level].empty() || m_materialSource->atlases == nullptr) {
            continue;
        }
        MaterialRefList list;
        for (const int32_t id : m_materialIds[level]) {
            table.AppendMaterial(list, id, 0);
        }
        list.Sort();
        m_levelMaterials[level] = MaterialSet::Create(*m_materialSource->atlases, GroundAtlasKind(), list);
    }
    m_materialsBuilt = true;
}

// Every level gets a lookup, if only an empty one, so readers of the input find no null handle
// here. Materials whose record is not valid get no entry.
void MapSquareGeometryJob::BuildLookups() {
    MapSquareGeometryInput& input = *m_state;
    for (int level = 0; level < kGroundLevels; ++level) {
        auto lookup = std::make_shared<GroundMaterialLookup>();
        const TextureAtlas* atlas = m_levelMaterials[level] ? m_levelMaterials[level]->Atlas().get() : nullptr;
        for (const int32_t id : m_materialIds[level]) {
            const auto record = input.materialRecords.find(id);
            if (record == input.materialRecords.end() || record->second->valid == 0) {
                continue;
            }
            // Slot 0 remains when the level has no atlas or the atlas did not place this material.
            int32_t slot = 0;
            if (atlas != nullptr) {
                const auto placed = atlas->Materials().find(id);
                if (placed != atlas->Materials().end()) slot = placed->second.slot;
            }
            const uint64_t packed = PackMaterialEntry(slot, *record->second);
            GroundMaterialEntry entry;
            // Column and row stay together: column 3 in row 1 gives 0x0103.
            entry.atlasSlot = uint16_t(packed & 0xFFFF);
            entry.unlitFlag = uint8_t(packed >> 16);
            entry.materialBit = uint8_t(packed >> 24);
            entry.viewportMapTextureId = int32_t(uint32_t(packed >> 32));
            lookup->entries.emplace(id, entry);
        }
        input.levelLookups[level] = std::move(lookup);
    }
    m_lookupsBuilt = true;
}

// Missing ends in failure for lack of input, store or file, while Pending asks for another call.
// The input must not be changed once Ready was returned, as the worker may be reading it.
const ArchiveStatus* MapSquareGeometryJob::Update(ArchiveStore* owner, DefinitionManager* definitions) {
    // DropInput leaves the job without an input.
    if (!m_state) {
        return ArchiveStatus::Missing;
    }
    // A terrain source that lists no squares leaves groundFiles empty for good, so there an empty
    // list does not mean that files are still to come, and no store is needed.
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
    const bool definitionsReady = definitions != nullptr && definitions->State() == DefinitionLoadState::Ready;
    // A kind that is still pending does not return here, so the underlays below are requested in
    // the same call. Once loaded, a kind is not read again.
    if (!m_overlaysLoaded) {
        if (!definitionsReady) {
            return ArchiveStatus::Pending;
        }
        m_overlaysLoaded = LoadDefinitions<GroundColourType>(
            static_cast<GroundColourTypeList*>(definitions->RowList(kGroundColourRow)), m_ids.overlays,
            m_state->overlayRecords);
    }
    if (!m_underlaysLoaded) {
        if (!definitionsReady) {
            return ArchiveStatus::Pending;
        }
        m_underlaysLoaded = LoadDefinitions<GroundTextureType>(
            static_cast<GroundTextureTypeList*>(definitions->RowList(kGroundTextureRow)), m_ids.underlays,
            m_state->underlayRecords);
    }
    // Both kinds add to m_materialIds, and the sets are built only once; going on with one kind
    // would leave out the other's materials.
    if (!m_overlaysLoaded || !m_underlaysLoaded) {
        return ArchiveStatus::Pending;
    }
    if (!m_materialsBuilt) {
        // An empty table counts as not loaded yet, so the job waits rather than fails.
        if (m_materialSource == nullptr || m_materialSource->table == nullptr ||
            m_materialSource->table->Records().empty()) {
            return ArchiveStatus::Pending;
        }
        BuildMaterialSets();
    }
    if (!m_lookupsBuilt) {
        BuildLookups();
    }
    // Publishes the input by sharing it, not copying it; every stage that writes to it lies above.
    m_input = m_state;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> MapSquareGeometryJob::CreateWorkerTask() {
    return MapSquareGeometryTaskPool().Create();
}

// The output must be a MapSquareGeometryResult, as the cast cannot check it. The worker's input
// carries lookups but no material sets, so they are attached here, to the levels that have a
// renderable.
std::shared_ptr<void> MapSquareGeometryJob::TakeResult(const std::shared_ptr<void>& workerOutput) {
    if (!workerOutput) {
        return {};
    }
    auto& result = *static_cast<MapSquareGeometryResult*>(workerOutput.get());
    for (int level = 0; level < kGroundLevels; ++level) {
        if (result.renderables[level]) {
            result.renderables[level]->materialSet = m_levelMaterials[level];
        }
    }
    return workerOutput;
}

}  // namespace mrv
