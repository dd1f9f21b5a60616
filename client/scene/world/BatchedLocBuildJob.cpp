/*
 * Builds the batched scenery of one cell and tier in two halves around a worker run. Update turns
 * the placement list into plain items plus one shared model per distinct key, and CreateWorkerTask
 * hands that state to a worker. TakeResult then turns the worker's merged models into scene nodes
 * and entities, looking source models up by the same keys in the job's own index. The job and the
 * worker share the state block, whose mutex tells Cancel whether a run is in progress. Cancel also
 * drops the cell pointer, after which Update reports Missing and TakeResult returns an empty
 * result.
 */
#include "client/scene/world/BatchedLocBuildJob.h"

#include <algorithm>
#include <map>

#include "client/config/records/LocType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelMergeSupport.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/LocEntityManager.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Integer division rounds toward zero, so 512 gives 256 and -3 gives -1, where a right shift would
// give -2.
int16_t HalfTruncated(int32_t v) { return int16_t(v / 2); }

// How many atlas references a model holds, and the id of the first (-1 for an empty one).
void CountTextureSets(const Model& model, int32_t& count, int32_t& first)
{
    // Null slots are counted too. A model whose only slot is null reports a count of 1 with first
    // at -1, which is why Update tests the slot again before it sets singleTextureSet.
    count = int32_t(model.materialSets.Size());
    first = -1;
    if (count > 0 && model.materialSets[0] != nullptr) first = model.materialSets[0]->AtlasIndex();
}

// Turns a worker sound record into the form the batch entity keeps. If the random list cannot be
// allocated the copy is skipped, and the source still carries its loop sound.
LocBatchSoundSource SourceOf(const LocSoundRecord& r)
{
    LocBatchSoundSource s;
    s.loopSoundId = r.sound.soundId;
    s.volume = r.sound.volume;
    s.extraRange = r.sound.extraRange;
    s.innerRange = r.sound.innerRange;
    s.rateMin = r.sound.rateMin;
    s.rateMax = r.sound.rateMax;
    if (s.randomSoundIds.Resize(r.sound.randomSoundIds.size(), kArrayReallocate)) {
        std::copy(r.sound.randomSoundIds.begin(), r.sound.randomSoundIds.end(), s.randomSoundIds.begin());
    }
    s.intervalMin = r.sound.intervalMin;
    s.intervalMax = r.sound.intervalMax;
    s.randomMode = r.sound.randomMode;
    s.position = Vector3(r.x, r.y, r.z);
    s.worldFilter = r.level;
    return s;
}

}  // namespace

// The cell and its placement list are held by plain pointer, not copied, so the cell has to stay
// alive until the job has finished or been cancelled.
BatchedLocBuildJob::BatchedLocBuildJob(SceneRenderer* context, int32_t priority, LocEntityManager& cell,
                                       int32_t tier, int32_t squareX, int32_t squareZ)
    : AssetJob(kBatchedLocBuildJobKind, priority),
      m_context(context),
      m_state(BatchedLocStatePool().Create()),
      m_cell(&cell),
      m_tier(tier)
{
    m_state->placements = &cell.tiers[size_t(tier)].placements;
    m_state->squareX = squareX;
    m_state->squareZ = squareZ;
}

BatchedLocBuildJob::~BatchedLocBuildJob()
{
    m_groupIndex.clear();
    m_state.reset();
    batchEntities.clear();
    singleEntities.clear();
}

// Fills one item from a placement, and returns false, leaving the item untouched, when the entry
// has no placement or no loc type. The model is read only for the height of its bounds. The caller
// passes a fresh item, because fields such as the sound are written only when the definition has
// them.
bool BatchedLocBuildJob::SnapshotItem(LocBuildItem& item, const LocSetEntry& entry, const LocEntityManager& cell,
                                      const Model& model)
{
    if (entry.placement == nullptr || entry.placement->locType == nullptr) return false;
    const LocPlacementRecord& p = *entry.placement;
    const LocType& type = *p.locType;
    const uint8_t shape = p.transform.shape, rotation = p.transform.rotation & 3;
    item.locId = p.locId;
    item.level = int8_t(p.level);
    // Tiles across the whole world: a square is 64 tiles wide, so square 50 and tile 10 give 3210.
    // TakeResult compares and converts against this same form.
    const int32_t tileX = cell.squareX * 64 + p.tileX, tileZ = cell.squareZ * 64 + p.tileZ;
    item.renderLevel = item.level;
    // Only the render level moves up on a bridge tile; level keeps the placement's own value,
    // which TakeResult needs to find the placement again.
    if (cell.scene != nullptr && cell.scene->GetBridgeFlag(tileX, tileZ) != 0) ++item.renderLevel;
    // Relative to the cell's lowest tile. The difference must lie between 0 and 255 to survive the
    // narrowing.
    item.relativeX = uint8_t(p.tileX - cell.cellMinX);
    item.relativeZ = uint8_t(p.tileZ - cell.cellMinZ);
    item.baseX = uint8_t(cell.cellMinX);
    item.baseZ = uint8_t(cell.cellMinZ);
    // A quarter or three-quarter turn swaps the sides: a 2 by 1 loc at rotation 1 becomes 512 wide
    // and 1024 deep.
    const bool odd = (rotation & 1) != 0;
    item.footprintWidth = int16_t((odd ? type.sizeZ : type.sizeX) * 512);
    item.footprintDepth = int16_t((odd ? type.sizeX : type.sizeZ) * 512);
    // An unknown height counts as 0; otherwise the low 16 bits are read as a signed height.
    const int32_t ground = entry.groundHeight == LocSetEntry::kHeightUnknown ? 0 : int32_t(int16_t(entry.groundHeight));
    // The model offset places the copy; the build offset is already in the model.
    item.localX = item.relativeX * 512 + int32_t(type.offset2[0]) + HalfTruncated(item.footprintWidth);
    item.groundHeight = ground;
    item.localY = int32_t(type.offset2[1]) + ground;
    item.localZ = item.relativeZ * 512 + int32_t(type.offset2[2]) + HalfTruncated(item.footprintDepth);
    item.tileX = int16_t(tileX);
    item.tileZ = int16_t(tileZ);
    // The centre in world units, 32768 being 64 tiles of 512. Square 50, tile 10 and a one-tile
    // width give 1638400 + 5120 + 256 = 1643776. Unlike localX, it leaves out the model offset.
    item.worldCentreX = cell.squareX * 32768 + p.tileX * 512 + HalfTruncated(item.footprintWidth);
    item.worldCentreZ = cell.squareZ * 32768 + p.tileZ * 512 + HalfTruncated(item.footprintDepth);
    item.shape = shape;
    item.rotation = rotation;
    std::copy(p.transform.transform.rotation, p.transform.transform.rotation + 4, item.transform.rotation);
    std::copy(p.transform.transform.offset, p.transform.transform.offset + 3, item.transform.translation);
    std::copy(p.transform.transform.scale, p.transform.transform.scale + 3, item.transform.scale);
    item.placementRenderFlag = p.onGround == 0 ? 1 : 0;
    item.footprintLevel = p.supportLevel;
    item.tileCountA = item.tileCountB = 0;
    // Tile counts stay 0 unless the object is on the ground and is either shape 10 or 11 with
    // value75 at 1, or shape 22 with a non-zero value167. Only the second case sets tileCountA.
    if (p.onGround != 0) {
        bool counts = false;
        if ((shape == 10 || shape == 11) && type.value75 == 1) {
            counts = true;
        } else if (shape == 22 && type.value167 != 0) {
            counts = true;
            item.tileCountA = int16_t(type.value167);
        }
        if (counts) {
            const float top = model.bounds.max.y;
            // The range is tested before the cast because converting a float that does not fit is
            // undefined. A top of 40000, or one that is not a number, gives 1.
            item.tileCountB = top >= -32768.0f && top <= 32767.0f ? int16_t(top) : int16_t(1);
        }
    }
    item.placementLink = type.interactive == 1 || type.flag188 || type.flag98 ? 1 : 0;
    item.animated = !type.animations.Empty() ? 1 : 0;
    // Shape 22 needs both flag199 and flag88; other shapes need flag199 alone.
    item.definitionRenderFlag = type.flag199 && !(shape == 22 && !type.flag88) ? 1 : 0;
    item.variant = p.isShape2 & 1;
    item.opcode198 = type.flag198 ? 1 : 0;
    item.placementByte67 = p.isShape8;
    // Set only for shape 22 that is not interactive, lacks flag73 and has a value27 other than 1.
    item.shape22 = type.interactive > 0 || type.flag73 ? 0 : (shape == 22 && type.value27 != 1 ? 1 : 0);
    item.groundFitMode = type.contourMode;
    item.groundFitParameter = type.contourParameter;
    item.flatGround = entry.flatState == 1 ? 1 : 0;
    item.heightsA = entry.heightsA;
    item.heightsB = entry.heightsB;
    item.shapeOffset = int16_t(p.decorOffset);
    item.shapeOffsetByte = p.isShape8;
    // Without sound settings the item keeps its defaults, a sound id of -1 and an empty list, so
    // HasSound is false.
    if (type.sound != nullptr) {
        const LocSoundSettings& s = *type.sound;
        item.sound.soundId = s.soundId;
        item.sound.volume = int16_t(s.volume);
        item.sound.extraRange = int16_t(s.radius);
        item.sound.innerRange = int16_t(s.secondDistance);
        item.sound.rateMin = s.rateMin;
        item.sound.rateMax = s.rateMax;
        item.sound.byte250 = uint8_t(s.byte250);
        // Intervals and mode matter only to the random list, so they keep their defaults when it
        // is empty.
        if (!s.soundList.Empty()) {
            item.sound.randomSoundIds.assign(s.soundList.begin(), s.soundList.end());
            item.sound.intervalMin = s.intervalMin;
            item.sound.intervalMax = s.intervalMax;
            item.sound.randomMode = uint8_t(s.byte253);
        }
    }
    item.definition = p.locType;
    return true;
}

// Takes the snapshot in a single pass: it returns Pending while any model it reaches is still
// building, and Ready once the whole list has been read. Entries without a usable model are left
// out, so Ready can come with no items at all.
const ArchiveStatus* BatchedLocBuildJob::Update(ArchiveStore*, DefinitionManager*)
{
    if (m_state == nullptr || m_cell == nullptr) return ArchiveStatus::Missing;
    BatchedLocBuildState& state = *m_state;
    // Worked out on the first call and reused by later jobs, since it depends on the device and
    // not on the cell.
    static const TextureAtlasLayout layout = [] {
        TextureAtlasLayout row[TextureAtlasLayout::kPresetCount + 1];
        TextureAtlasLayout::SelectForDevice(row);
        return row[TextureAtlasLayout::kActive];
    }();
    state.atlasLayout = layout;
    state.atlasFormat = DeviceHasCompressedAtlasFormat() && TextureQualityLevel() != 2 ? 1 : 0;
    const std::vector<LocSetEntry>& list = m_cell->tiers[size_t(m_tier)].placements;
    state.items.reserve(list.size());
    for (const LocSetEntry& entry : list) {
        AssetRequestHandle request = entry.modelRequest;
        const bool held = request.PollResult();
        // A model still building would be left out of the batches for good: wait for it.
        if (request.job != nullptr && request.job->State() != AssetJobState::Done && !request.job->IsCancelled()) {
            // The next Update walks the list from the start again, so what was gathered so far
            // must go, or the earlier entries would be added twice.
            state.items.clear();
            state.groups.clear();
            m_groupIndex.clear();
            return ArchiveStatus::Pending;
        }
        // The request is over but gave no model, so this entry is skipped rather than holding up
        // the rest.
        if (!held || request.result == nullptr) continue;
        const std::shared_ptr<Model>& model = request.result;
        if (model->buildState < ModelBuildState::RenderPiecesBuilt) continue;
        if (model->parts.empty() && model->pieces.empty() && model->emitterPoints.empty()) continue;
        LocBuildItem item;
        if (!SnapshotItem(item, entry, *m_cell, *model)) continue;
        // Loc 1000 at rotation 1, variant 0 and shape 10 gives 256000 + 64 + 10 = 256074. The key
        // is taken before the item is moved from.
        const uint32_t key = item.Key();
        state.items.push_back(std::move(item));
        // The first entry with a key supplies the group's model; later ones add only their item.
        // Three identical fences make three items and one group.
        auto [at, inserted] = state.groups.try_emplace(key);
        if (inserted) {
            LocModelGroup& g = at->second;
            g.key = g.keyCopy = key;
            g.model = model;
            int32_t count = 0, first = -1;
            CountTextureSets(*model, count, first);
            // No sets leaves both flags 0 and textureSet at -1; two or more set the multi flag,
            // with textureSet naming just the first.
            g.multiTextureSet = count >= 2 ? 1 : 0;
            g.singleTextureSet = count == 1 && model->materialSets[0] != nullptr ? 1 : 0;
            g.textureSet = first;
            // TakeResult looks source models up here, so it does not depend on the state's groups
            // after the worker has run.
            m_groupIndex[key] = model;
        }
    }
    // Published only when the snapshot is complete; CreateWorkerTask passes this pointer on, so it
    // must follow a Ready result.
    m_input = m_state;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> BatchedLocBuildJob::CreateWorkerTask()
{
    auto task = BatchedLocTaskPool().Create();
    task->m_input = m_input;
    return task;
}

void BatchedLocBuildJob::Cancel()
{
    // The worker holds the mutex for its whole run, so a failed try_lock means it is still reading
    // the items and they are left alone. Cancel never waits for it. On success the local pointer
    // keeps the mutex alive until after the unlock.
    if (m_state != nullptr && m_state->mutex.try_lock()) {
        std::shared_ptr<BatchedLocBuildState> state = std::move(m_state);
        state->items.clear();
        state->groups.clear();
        state->mutex.unlock();
    }
    // With the cell gone from the job, a late worker output cannot touch its scene: TakeResult
    // stops at its null test.
    m_cell = nullptr;
    m_groupIndex.clear();
    batchEntities.clear();
    singleEntities.clear();
    AssetJob::Cancel();
}

// Installs the worker's output and consumes it, moving the models out and emptying its lists. The
// result is never null; a missing output or a cancelled job gives an empty one.
std::shared_ptr<void> BatchedLocBuildJob::TakeResult(const std::shared_ptr<void>& workerOutput)
{
    auto result = std::make_shared<BatchedLocResult>();
    auto out = std::static_pointer_cast<BatchedLocOutput>(workerOutput);
    if (out == nullptr || IsCancelled() || m_cell == nullptr) return result;
    LocEntityManager& cell = *m_cell;
    const std::vector<LocSetEntry>& placements = cell.tiers[size_t(m_tier)].placements;
    batchEntities.clear();
    batchEntities.reserve(out->batches.size());
    for (LocBatchRecord& record : out->batches) {
        for (LocBatchInstance& in : record.instances) {
            if (in.hasEntity != 0) {
                // The placement of this very object: loc id, level, tile and shape.
                const auto match = std::find_if(placements.begin(), placements.end(), [&](const LocSetEntry& e) {
                    const LocPlacementRecord* p = e.placement.get();
                    return p != nullptr && p->locId == in.locId && p->level == in.level &&
                           cell.squareX * 64 + p->tileX == in.tileX && cell.squareZ * 64 + p->tileZ == in.tileZ &&
                           p->transform.shape == in.shape;
                });
                if (match != placements.end()) {
                    in.placement = match->placement;
                } else {
                    Logger::Instance().Printf("batched scenery: loc %d at %d, %d has no placement to link; drawn unlinked",
                                              in.locId, in.tileX, in.tileZ);
                }
            }
            // Applied here and not in the worker, because it changes the scene's shared tile data.
            if ((in.heightOffsetA != 0 || in.heightOffsetB != 0) && cell.scene != nullptr) {
                cell.scene->AddTileCounts(in.renderLevel, in.tileX, in.tileZ, in.sizeX, in.sizeZ, in.heightOffsetA,
                                          in.heightOffsetB);
            }
        }
        std::map<int32_t, const Model*> sources;
        std::shared_ptr<Model> merged = std::move(record.model);
        // The ids are model keys from Update. A repeated id fills the same map slot, and an id
        // with no indexed model is left out. The map holds bare pointers, kept valid by
        // m_groupIndex.
        for (int32_t key : merged->combinedSourceIds) {
            const auto found = m_groupIndex.find(uint32_t(key));
            if (found != m_groupIndex.end()) sources[key] = found->second.get();
        }
        merged->sourceModelIds = merged->combinedSourceIds;
        merged->AdoptSourceTextureSets(&sources, nullptr);
        merged->FinishUpload();

        auto* node = new SceneNode(uint32_t(record.instances.size()));
        LocBatchEntity::Arguments args;
        args.node = node;
        args.scene = cell.scene;
        args.castsShadows = record.definitionRenderFlag;
        args.skipPass2 = record.placementRenderFlag;
        args.model = merged;
        // Passed by address: the records stay in the worker output until its batches are cleared
        // after the loop.
        args.instances = &record.instances;
        std::shared_ptr<LocBatchEntity> batch = LocBatchEntity::Construct(args);
        batch->soundSources.clear();
        for (const LocSoundRecord& s : record.sounds) batch->soundSources.push_back(SourceOf(s));
        // Timers run parallel to soundSources, one per sound at the same index, and start at 0.
        if (batch->soundTimers.Resize(batch->soundSources.size(), kArrayReallocate | kArrayKeep)) {
            for (int32_t& timer : batch->soundTimers) timer = 0;
        }
        // The node gets a bare pointer; the shared references in batchEntities and the result are
        // what this method keeps.
        node->SetOwner(batch.get());
        if (cell.Node() != nullptr) cell.Node()->AddChild(node);
        batch->ApplyInitialHides();
        batchEntities.push_back(batch);
        result->groups.push_back(batch);
    }
    out->batches.clear();

    singleEntities.clear();
    singleEntities.reserve(out->singles.size());
    for (LocSingleRecord& r : out->singles) {
        std::shared_ptr<Model> model = std::move(r.model);
        // A single comes from one model, so its source is passed directly instead of through a
        // map, or as null when the key is not indexed.
        const auto found = m_groupIndex.find(uint32_t(model->sourceId));
        model->AdoptSourceTextureSets(nullptr, found != m_groupIndex.end() ? found->second.get() : nullptr);
        model->FinishUpload();
        auto* node = new SceneNode(8);
        LocShapeBlock block;
        block.shape = r.shape;
        block.rotation = r.rotation;
        std::copy(r.transform.rotation, r.transform.rotation + 4, block.transform.rotation);
        std::copy(r.transform.translation, r.transform.translation + 3, block.transform.offset);
        std::copy(r.transform.scale, r.transform.scale + 3, block.transform.scale);
        // Turns the world tile back into a cell tile: with square 50 and cellMinX 16, tile 3220
        // gives 3220 - 3216 = 4.
        const int32_t relX = r.tileX - (cell.squareX * 64 + cell.cellMinX);
        const int32_t relZ = r.tileZ - (cell.squareZ * 64 + cell.cellMinZ);
        auto loc = std::make_shared<LocEntity>(node, cell.scene, r.level, r.locId, block, r.variant,
                                               r.placementRenderFlag, r.tileX, r.tileZ, relX, relZ, model);
        loc->selfRef = loc;
        loc->supportLevel = r.footprintLevel;
        loc->decorOffset = r.shapeOffset;
        loc->decorFlag = r.shapeOffsetByte;
        loc->definitions = cell.definitions;
        loc->variables = cell.variables;
        loc->tier = uint8_t(m_tier);
        loc->wantedDetail = 0;
        node->SetOwner(loc.get());
        singleEntities.push_back(loc);
        result->locs.push_back(loc);
    }
    out->singles.clear();
    // The build groups hold bare item pointers, so they are dropped here with the rest of the
    // output.
    out->groups.clear();
    return result;
}

SharedObjectPool<BatchedLocBuildJob>& BatchedLocJobPool()
{
    // Created on the first call and shared by all later ones.
    static SharedObjectPool<BatchedLocBuildJob> pool("BatchedLocBuildJob", 96);
    return pool;
}

// Fills the factory slot so that code can create this job through the AssetJob interface alone. It
// has to run before the slot is first used for a build.
void BatchedLocBuildJob::InstallFactory()
{
    BatchedLocBuildJobFactory() = [](SceneRenderer* context, int32_t priority, LocEntityManager& cell, int32_t tier,
                                     int32_t squareX, int32_t squareZ) -> std::shared_ptr<AssetJob> {
        return BatchedLocJobPool().Create(context, priority, cell, tier, squareX, squareZ);
    };
}

}  // namespace mrv
