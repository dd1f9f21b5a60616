/*
 * Turns a list of placed items into models ready for the scene: items that fit together are merged
 * into one model per group, the others get a model of their own. Run holds the state's mutex, lets
 * GroupItems sort the items, then builds the merged batches and after them the singles. Both paths
 * copy the source model that the state keeps per item key. A batched copy has its whole placement
 * worked into it before merging, while a single keeps its placement in its record. The output is
 * published only when everything is built.
 */
#include "client/scene/world/BatchedLocBuild.h"

#include <cmath>

#include "client/config/records/LocType.h"
#include "client/renderer/models/GroundFit.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelAssembler.h"

namespace mrv {

namespace {

// Half of pi as a float. Run compares a shape's angle exactly with rotation times this value, so
// another rounding here would send plain quarter turns down the quaternion path.
constexpr float kQuarterTurnAngle = 1.5707964f;

LocSoundRecord SoundOf(const LocBuildItem& item)
{
    LocSoundRecord r;
    r.sound = item.sound;
    r.x = float(item.worldCentreX);
    r.y = 0.0f;
    r.z = float(item.worldCentreZ);
    r.level = item.level;
    return r;
}

// A texture set of -1, on either side, matches any other; the two render flags must be equal.
// Levels are not compared, so one group can hold items of several levels.
bool Accepts(const LocBatchBuildGroup& g, const LocBuildItem& item, int32_t textureSet, uint32_t indices)
{
    if (g.items.size() >= BatchedLocWorkerTask::kMaxItems) return false;
    if (textureSet != -1 && g.textureSet != -1 && g.textureSet != textureSet) return false;
    if (g.definitionRenderFlag != item.definitionRenderFlag || g.placementRenderFlag != item.placementRenderFlag) {
        return false;
    }
    return g.indexTotal + indices <= BatchedLocWorkerTask::kMaxIndices;
}

// Ground fitting of a copy; with keepTilt the tilt becomes the model's own transform.
void FitToGround(Model& model, const LocBuildItem& item, uint8_t rotation, bool keepTilt)
{
    // The model stays as it is when the item is marked flat, has no fit mode, or brings no heights
    // at all; one of the two height sets is enough to go on.
    if (item.flatGround != 0 || item.groundFitMode == 0 || (item.heightsA.empty() && item.heightsB.empty())) return;
    if (item.groundFitMode == 3) {
        // Mode 3 packs four bytes into the parameter, the low two in steps of 16 and the high two
        // in steps of 4: 0x04030201 gives 16, 32, 12 and 16.
        const uint32_t p = uint32_t(item.groundFitParameter);
        Matrix4x4 tilt;
        if (!ComputeGroundTiltTransform(tilt, int32_t(p & 0xFF) * 16, int32_t((p >> 8) & 0xFF) * 16,
                                        int32_t((p >> 16) & 0xFF) * 4, int32_t((p >> 24) & 0xFF) * 4, rotation,
                                        item.heightsA, item.groundHeight)) {
            return;
        }
        // A batched copy is about to be merged with others, so its tilt is applied to the copy
        // itself; a single model can carry it in localTransform.
        if (keepTilt) {
            model.localTransform = tilt * model.localTransform;
        } else {
            model.Transform(tilt);
        }
        return;
    }
    // A batched copy has been scaled and turned by now, so its bounds are computed anew before the
    // fit.
    model.ComputeBounds();
    model.FitToGround(item.groundFitMode, item.groundFitParameter, item.footprintWidth, item.footprintDepth, rotation,
                      item.heightsA, item.heightsB, item.groundHeight);
}

void StampTiles(Model& model, const LocBuildItem& item, int32_t sizeX, int32_t sizeZ)
{
    // The sums are cut to 8 bits and wrap at 256: base 3200 plus relative 10 is 3210, passed as
    // 138.
    model.SetVertexTiles(uint8_t(item.renderLevel), item.baseX, item.baseZ, uint8_t(item.baseX + item.relativeX),
                             uint8_t(item.baseZ + item.relativeZ), uint8_t(sizeX), uint8_t(sizeZ));
}

// A batched copy and its instance record get the same tag, which ties the merged geometry back to
// the item; the flag goes into the tag of singles as false.
int32_t OwnerTagOf(const LocBuildItem& item, bool batched)
{
    return LocOwnerTag(item.level, item.relativeX, item.relativeZ, item.rotation, item.shape, batched);
}

}  // namespace

SharedObjectPool<BatchedLocBuildState>& BatchedLocStatePool()
{
    // Built on the first call and shared by all callers; the language makes that first call
    // thread-safe. The two pools below work the same way.
    static SharedObjectPool<BatchedLocBuildState> pool("BatchedLocStatePool", kBatchedLocPoolCapacity);
    return pool;
}

SharedObjectPool<BatchedLocWorkerTask>& BatchedLocTaskPool()
{
    static SharedObjectPool<BatchedLocWorkerTask> pool("BatchedLocTaskPool", kBatchedLocPoolCapacity);
    return pool;
}

SharedObjectPool<BatchedLocOutput>& BatchedLocOutputPool()
{
    static SharedObjectPool<BatchedLocOutput> pool("BatchedLocOutputPool", kBatchedLocPoolCapacity);
    return pool;
}

uint32_t BatchedLocWorkerTask::IndexCount(const Model& model)
{
    // Only the first index list of each part counts towards the limits; the other detail levels
    // are left out.
    uint32_t n = 0;
    for (const PartHandle<ModelPart>& part : model.parts) n += uint32_t(part->geometry->lodIndices[0].size());
    return n;
}

// Puts each item into the first group that accepts it, or into unbatched. The lists hold pointers
// into state.items, so that container must not change while they are in use.
bool BatchedLocWorkerTask::GroupItems(BatchedLocBuildState& state, BatchedLocOutput& out,
                                      std::vector<LocBuildItem*>& unbatched)
{
    out.groups.reserve(16);
    for (LocBuildItem& item : state.items) {
        // operator[] adds an empty entry for an unknown key, so an unknown key and a model not yet
        // there end in the same check.
        LocModelGroup& group = state.groups[item.Key()];
        if (group.model == nullptr) {
            // One absent model rejects the whole build. Batched flags set so far stay, but the
            // next pass writes them again.
            out.groups.clear();
            unbatched.clear();
            return false;
        }
        const int32_t textureSet = group.singleTextureSet != 0 ? group.textureSet : -1;
        const uint32_t indices = IndexCount(*group.model);
        item.batched = 1;
        // An item over the index limit on its own would overflow a merged model's 16-bit
        // indices: it stands alone.
        if (item.animated != 0 || group.multiTextureSet != 0 || indices > kMaxIndices) {
            unbatched.push_back(&item);
            item.batched = 0;
            continue;
        }
        // Points into out.groups, where a later emplace_back may move the elements, so it is used
        // within this iteration only.
        LocBatchBuildGroup* fit = nullptr;
        for (LocBatchBuildGroup& g : out.groups) {
            if (Accepts(g, item, textureSet, indices)) {
                fit = &g;
                break;
            }
        }
        if (fit == nullptr) {
            LocBatchBuildGroup& g = out.groups.emplace_back();
            // The level fields come from the item that opens the group; each instance records its
            // own later.
            g.level = item.level;
            g.renderLevel = item.renderLevel;
            g.footprintLevel = item.footprintLevel;
            g.textureSet = textureSet;
            g.definitionRenderFlag = item.definitionRenderFlag;
            g.placementRenderFlag = item.placementRenderFlag;
            fit = &g;
        } else if (fit->textureSet == -1) {
            // A group opened without a set takes the first real one that joins. With equal flags
            // and room left, sets -1, 4, 7 give one group that becomes 4 and a second one for 7.
            fit->textureSet = textureSet;
        }
        fit->indexTotal += indices;
        fit->items.push_back(&item);
        if (item.HasSound()) fit->sounds.push_back(SoundOf(item));
    }
    return true;
}

const ArchiveStatus* BatchedLocWorkerTask::Run(void*)
{
    auto state = std::static_pointer_cast<BatchedLocBuildState>(m_input);
    if (state == nullptr) {
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    // Needed for writing as well as reading: GroupItems sets flags on the items and may add
    // entries to the groups.
    std::lock_guard<std::mutex> lock(state->mutex);
    auto out = BatchedLocOutputPool().Create();
    std::vector<LocBuildItem*> unbatched;
    // m_output is not touched on this path and keeps its former value.
    if (!GroupItems(*state, *out, unbatched)) return ArchiveStatus::Missing;

    out->batches.reserve(out->groups.size());
    ModelAssembler assembler;
    for (LocBatchBuildGroup& g : out->groups) {
        std::vector<LocBatchInstance> instances;
        instances.reserve(g.items.size());
        // Held by pointer and outside the item loop, so the copies keep their addresses as the
        // list grows and live until the assembler has finished the group.
        std::vector<std::unique_ptr<Model>> copies;
        std::shared_ptr<Model> merged;
        for (LocBuildItem* itemPtr : g.items) {
            const LocBuildItem& item = *itemPtr;
            // An item with opcode198 set is merged only if it has a sound; otherwise it leaves
            // neither geometry nor an instance.
            if (item.opcode198 != 0 && item.sound.randomSoundIds.empty() && item.sound.soundId == -1) continue;
            const auto found = state->groups.find(item.Key());
            if (found == state->groups.end() || found->second.model == nullptr) continue;
            const LocModelGroup& group = found->second;
            // Items with the same key share one source model, and the steps below change vertices,
            // so each works on its own copy.
            copies.push_back(std::make_unique<Model>(*group.model, ModelCopyMode::DeepWithoutMaterialSets));
            Model& copy = *copies.back();
            copy.SetTilePosition(OwnerTagOf(item, true), true);
            copy.sourceId = int32_t(group.keyCopy);
            const float* s = item.transform.scale;
            // The order matters: scale, turn of the shape, ground fit, shape offset, then the
            // placement's own rotation and translation.
            copy.Scale(Vector3(s[0], s[1], s[2]));
            float angle = 0.0f;
            int32_t offsetX = 0, offsetZ = 0;
            const float scale[3] = {s[0], s[1], s[2]};
            GetLocShapeTransform(angle, offsetX, offsetZ, item.shape, item.rotation, item.shapeOffset,
                                 item.shapeOffsetByte != 0, scale);
            // Other angles become a quaternion about Y built from half the angle: 45 degrees gives
            // y = 0.383 and w = 0.924.
            if (angle != float(item.rotation) * kQuarterTurnAngle) {
                copy.Rotate(Quaternion(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)), true);
            } else if (item.rotation != 0) {
                copy.RotateQuarterTurns(item.rotation, true);
            }
            // Rotation 0, because the copy has already been turned; the singles below are not
            // turned and pass their rotation.
            FitToGround(copy, item, 0, false);
            copy.Translate(Vector3(float(offsetX), 0.0f, float(offsetZ)));
            const float* q = item.transform.rotation;
            copy.Rotate(Quaternion(q[0], q[1], q[2], q[3]), true);
            const float* t = item.transform.translation;
            const Vector3 position(float(item.localX) + t[0], float(item.localY) + t[1], float(item.localZ) + t[2]);
            copy.Translate(position);
            // A tile is 512 units wide, so a footprint of 1024 gives 2.
            const int32_t sizeX = item.footprintWidth / 512, sizeZ = item.footprintDepth / 512;
            StampTiles(copy, item, sizeX, sizeZ);
            // Computed after the last move, since the instance takes these bounds below.
            copy.ComputeBounds();
            // Started by the first item that is really merged, so a group whose items were all
            // skipped produces no batch.
            if (merged == nullptr) {
                merged = std::make_shared<Model>();
                assembler.Begin(merged.get(), false);
            }
            assembler.AddModel(&copy, state->atlasLayout, state->atlasFormat != 0);

            LocBatchInstance& in = instances.emplace_back();
            in.key = OwnerTagOf(item, true);
            in.level = item.level;
            in.renderLevel = item.renderLevel;
            in.cutLevel = item.footprintLevel;
            in.heightOffsetA = item.tileCountA;
            in.heightOffsetB = item.tileCountB;
            in.tileX = item.tileX;
            in.tileZ = item.tileZ;
            in.position = position;
            in.sizeX = sizeX;
            in.sizeZ = sizeZ;
            in.bounds = copy.bounds;
            in.hasEntity = item.placementLink;
            in.locId = item.locId;
            in.shape = item.shape;
            in.rotation = item.rotation;
            in.placementTransform = item.transform;
            in.definition = item.definition;
            in.initiallyHidden = item.opcode198;
            in.extraValue = item.shapeOffset;
            in.groundDecor = item.shape22;
        }
        if (merged == nullptr) continue;
        assembler.Finish();
        LocBatchRecord& record = out->batches.emplace_back();
        record.definitionRenderFlag = g.definitionRenderFlag;
        record.placementRenderFlag = g.placementRenderFlag;
        // Copied, not moved: the group stays in the output with its own list.
        record.sounds = g.sounds;
        record.instances = std::move(instances);
        record.model = std::move(merged);
    }

    for (LocBuildItem* itemPtr : unbatched) {
        const LocBuildItem& item = *itemPtr;
        const auto found = state->groups.find(item.Key());
        if (found == state->groups.end() || found->second.model == nullptr) continue;
        auto model = std::make_shared<Model>(*found->second.model, ModelCopyMode::DeepWithoutMaterialSets);
        model->SetTilePosition(OwnerTagOf(item, false), true);
        model->sourceId = int32_t(found->second.keyCopy);
        FitToGround(*model, item, item.rotation, true);
        int32_t sizeX = item.footprintWidth / 512, sizeZ = item.footprintDepth / 512;
        // The stamp follows the turned footprint while the record keeps the unturned one: 2 x 1
        // with rotation 1 is stamped as 1 x 2 and recorded as 2 x 1.
        if (item.rotation == 1 || item.rotation == 3) std::swap(sizeX, sizeZ);
        StampTiles(*model, item, sizeX, sizeZ);
        model->ComputeBounds();
        // Comes after the ground fit, which may still change the positions; parts without
        // positions are passed over.
        for (PartHandle<ModelPart>& part : model->parts) {
            if (!part->geometry->positions.empty()) part->QuantisePositions();
        }
        LocSingleRecord& r = out->singles.emplace_back();
        r.level = item.level;
        r.footprintLevel = item.footprintLevel;
        r.locId = item.locId;
        r.placementRenderFlag = item.placementRenderFlag;
        r.shape = item.shape;
        r.rotation = item.rotation;
        r.transform = item.transform;
        r.variant = item.variant;
        r.shapeOffset = item.shapeOffset;
        r.shapeOffsetByte = item.shapeOffsetByte;
        r.tileX = item.tileX;
        r.tileZ = item.tileZ;
        r.sizeX = item.footprintWidth / 512;
        r.sizeZ = item.footprintDepth / 512;
        r.placementByte67 = item.placementByte67;
        r.model = std::move(model);
    }
    m_output = out;
    return ArchiveStatus::Ready;
}

}  // namespace mrv
