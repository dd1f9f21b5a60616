// The lights of a map square: the lights step of the build (light file, ground height, light
// entities from the scene's light table, the active lights and the spill lists towards the eight
// neighbours) and the grid build that joins the square's lights with the neighbours' spills and
// registers the square's grid entry.
#include <algorithm>
#include <cmath>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightGrid.h"
#include "client/renderer/lighting/SquareLightFile.h"
#include "client/renderer/materials/Texture2D.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldPools.h"
#include "client/scene/world/LightAnimations.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

// The three sizes belong together: 64 tiles of 1 << 9 = 512 units make 32768 units. Changing one
// alone would break the tile arithmetic below.
constexpr int32_t kTiles = 64;
constexpr int32_t kTileShift = 9;
constexpr int32_t kSquareUnits = 32768;
constexpr int32_t kHighestLightBand = 3;
constexpr int32_t kHighestLevel = 3;
// Light ids keep the light index in their low byte.
constexpr size_t kMaxSquareLights = 256;
constexpr uint8_t kNodeMoved = 0x07;
constexpr uint8_t kNodeDetached = 0x47;

// (dx, dz) in squares per direction: north, then clockwise.
constexpr int32_t kDirections[MapSquare::kSpillLists][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                                            {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// The direction of a tile outside the square, -1 inside.
int32_t DirectionOf(int32_t tileX, int32_t tileZ) {
    // The result indexes kDirections and the spill lists, so the numbers must follow that table.
    // Tile (-1, 70) has column 0 and lies past the high z edge, which gives 7, the entry (-1, 1).
    const int32_t column = tileX < 0 ? 0 : tileX < kTiles ? 1 : 2;
    if (tileZ < 0) return column == 0 ? 5 : column == 1 ? 4 : 3;
    if (tileZ >= kTiles) return column == 0 ? 7 : column == 1 ? 0 : 1;
    return column == 0 ? 6 : column == 1 ? -1 : 2;
}

// A footprint has one span per tile row, the centre row included: 7 spans give radius 3.
int32_t RadiusOf(const PointLight& light) { return int32_t(light.spans.Count() / 2); }

// Levels lo..hi the light reaches; lo > hi when none.
void LevelRange(const PointLight& light, int32_t& lo, int32_t& hi) {
    // Level 1 with only extendsUp set gives 1..3. Level 4 with the same flag gives 4..3, the empty
    // range.
    lo = light.extendsDown != 0 ? 0 : light.level;
    hi = light.extendsUp != 0 ? kHighestLevel : light.level;
}

// Grid light k of the image: its footprint over the square's tiles (centre moved by the
// neighbour's tile offset) and its data texels.
void AddGridLight(MapSquareLightGridData& image, int32_t k, PointLightEntity& entity, int32_t offsetX, int32_t offsetZ) {
    // The caller has already spent index k, so a light skipped here leaves its place in the image
    // empty and does not shift the lights after it.
    const PointLight* light = entity.light.get();
    if (light == nullptr) return;
    const int32_t r = RadiusOf(*light);
    const int32_t n = int32_t(light->spans.Count());
    // Larger lights are never enabled by the decoder; the mask has room for radius 10.
    if (r > int32_t(PointLight::kLargestRadius) || n > PointLightGrid::kMaskSide) return;
    uint8_t mask[PointLightGrid::kMaskSide * PointLightGrid::kMaskSide] = {};
    for (int32_t row = 0; row < n; ++row) {
        // A span packs the first column above the low byte and the length in it: 0x0203 sets
        // columns 2, 3 and 4. The end is clipped to n so that a long span cannot run into the next
        // mask row.
        const uint32_t span = light->spans[size_t(row)];
        const int32_t first = int32_t(span >> 8), length = int32_t(span & 0xFF);
        for (int32_t c = first; c < std::min(first + length, n); ++c) mask[row * PointLightGrid::kMaskSide + c] = 1;
    }
    // Light positions are local to the square that owns the light, and the offset moves them into
    // this square's tiles. A light at tile 62 of the western neighbour with radius 4 gets tx = 62
    // - 64 = -2, covers tiles 0 to 2 here, and its mask is read from column 0 - (-6) = 6.
    const int32_t tx = (int32_t(light->x) >> kTileShift) + offsetX;
    const int32_t tz = (int32_t(light->z) >> kTileShift) + offsetZ;
    const int32_t x0 = std::max(tx - r, 0), x1 = std::min(tx + r, kTiles - 1);
    const int32_t z0 = std::max(tz - r, 0), z1 = std::min(tz + r, kTiles - 1);
    int32_t lo = 0, hi = 0;
    LevelRange(*light, lo, hi);
    // The amounts clipped at the low ends are the first mask row and column.
    PointLightGrid::AddFootprint(image, k, lo, hi, z0, z1, x0, x1, mask, z0 - (tz - r), x0 - (tx - r));
    // Unlike the footprint, the data texels take the world position, so no neighbour offset is
    // applied to it.
    const Vector3 position = entity.node != nullptr ? entity.node->GetWorldPosition() : Vector3{};
    const ShadowMapAllocation* allocation = entity.shadowLight ? entity.shadowLight->shadowAllocation.get() : nullptr;
    // 0xFFFF marks a light that holds no shadow region or one without a valid id.
    const int32_t slot = allocation != nullptr && allocation->Id() >= 0 ? allocation->Id() : 0xFFFF;
    PointLightGrid::WriteLightData(image, k, int32_t(position.x), int32_t(position.y), int32_t(position.z), entity.range,
                                   slot, entity.colours[1], light->falloffExponent, light->wrapFactor);
}

// Takes the node out of whichever parent holds it, not just the expected one, and marks it dirty
// even if it had none. A null child is ignored.
void DetachLightNode(SceneNode* parent, SceneNode* child) {
    if (child == nullptr) return;
    if (parent != nullptr && child->GetParent() == parent) {
        parent->RemoveChild(child);
    } else if (child->GetParent() != nullptr) {
        child->RemoveFromParent();
    }
    child->MarkDirty(kNodeDetached);
}

}  // namespace

// Resets the entity to the given light's own values and gives it a new shadow light without
// carrying over the old one's region. A null light is allowed and leaves range, reach and colours
// at zero.
void PointLightEntity::SetLight(std::shared_ptr<PointLight> pointLight, int32_t id) {
    light = std::move(pointLight);
    lightId = id;
    lightKey = id;
    range = light ? light->range : 0;
    cullDistance = light ? light->reach : 0;
    // The top byte is forced to 0xFF, so 0x00FFC080 becomes 0xFFFFC080. Only a missing light gets
    // 0.
    const uint32_t argb = light ? (0xFF000000u | (light->colour & 0xFFFFFFu)) : 0u;
    std::fill(std::begin(colours), std::end(colours), argb);
    // All four colours start equal, so a new light has nothing to fade between.
    transition.defaultColour = transition.currentColour = transition.targetColour = transition.startColour = argb;
    animationWord = light ? light->signedParameter : 0;
    auto settings = std::make_shared<ScenePointLightSettings>();
    settings->enabled = light && light->castsShadow != 0 ? 1 : 0;
    settings->radius = int32_t(range);
    // The shadow light is shared and may outlive this entity's hold on it, so its plain pointer
    // back here has to be cleared before it is let go.
    if (shadowLight) shadowLight->holder = nullptr;
    shadowLight = std::make_shared<ScenePointLight>();
    shadowLight->settings = std::move(settings);
    shadowLight->node = node;
    shadowLight->holder = this;
}

PointLightEntity::~PointLightEntity() {
    lightKey = -1;
    // The last holder's release gives the region back to its atlas.
    if (shadowLight) {
        // Whoever still shares the shadow light must not be left with a pointer to a destroyed
        // entity. The region is dropped explicitly for the same reason: it would otherwise live as
        // long as that other holder.
        shadowLight->holder = nullptr;
        shadowLight->shadowAllocation.reset();
    }
    light.reset();
}

// Publishes this entity's shadow state to its region. It starts from the record already there and
// overwrites four fields, so the others keep their values. Without a region it does nothing.
void PointLightEntity::CopyShadowRecord() {
    ShadowMapAllocation* region = shadowLight ? shadowLight->shadowAllocation.get() : nullptr;
    if (region == nullptr) return;
    LightShadowRecord record = region->Light();
    record.enabled = shadowOwner;
    record.mode = shadowOwnerId;
    record.kept[0] = shadowReleaseDelay;
    record.strength = shadowIntensity;
    // Another owner's identity in the region draws its faces anew.
    region->SetLight(record);
}

std::shared_ptr<ShadowMapAllocation> PointLightEntity::ShadowRegion() const {
    return shadowLight ? shadowLight->shadowAllocation : nullptr;
}

void PointLightEntity::SetShadowRegion(std::shared_ptr<ShadowMapAllocation> region) {
    // Setting the region the light already has must not restart its fade, so that case leaves
    // before the timers are touched.
    if (!shadowLight || region == shadowLight->shadowAllocation) return;
    shadowLight->shadowAllocation = std::move(region);
    // A region new to this light holds another light's faces, if any.
    if (shadowLight->shadowAllocation) shadowLight->shadowAllocation->InvalidateFaces();
    // Both timers start over with the region, which makes the intensity below 0 at first. Update
    // raises it from there. A null region resets them too, and the copy at the end then has no
    // effect.
    shadowFadeTime = 0.0f;
    unusedShadowTime = 0.0f;
    maxShadowIntensity = 1.0f;
    // Until the first tick of the fade the region draws at the fade's start, not at full strength.
    shadowIntensity = std::min(shadowFadeTime * 0.8f, 1.0f) * maxShadowIntensity;
    CopyShadowRecord();
}

// Advances colour, scale, shadow fade and flicker to the tick. A tick that is not newer than the
// last one is ignored, so a second call in the same tick cannot add the frame time to the shadow
// timers twice.
void PointLightEntity::Update(uint64_t, int32_t tick, const Matrix4x4&) {
    if (tick <= lastTick) return;
    const uint32_t now = uint32_t(tick);
    transition.Update(now);
    colours[1] = transition.currentColour;
    scale.Update(now);
    if (shadowLight && shadowLight->shadowAllocation) {
        // A frameSeconds function, when set, replaces the frame clock as the source of elapsed
        // time.
        const float dt = frameSeconds ? frameSeconds() : float(FrameClock::DeltaSeconds());
        if (castsShadow != 0) {
            // The fade takes 1.25 seconds because 1.25 * 0.8 = 1; after 0.5 seconds the shadow is
            // at 0.4 of its maximum. From then on the intensity is left as it is.
            if (shadowFadeTime < 1.25f) {
                shadowFadeTime += dt;
                shadowIntensity = std::min(shadowFadeTime * 0.8f, 1.0f) * maxShadowIntensity;
            }
            // Copied on each casting tick, also after the fade has ended, so that a change of the
            // owner fields still reaches the region.
            CopyShadowRecord();
            unusedShadowTime = 0.0f;
        } else {
            // A light that stops casting keeps its region until the delay has run out, so a short
            // pause costs neither the region nor the fade. Casting again sets the count back to 0.
            unusedShadowTime += dt;
            if (unusedShadowTime > shadowReleaseDelay) shadowLight->shadowAllocation.reset();
        }
    }
    float flicker = 1.0f;
    if (light) {
        DefinitionLightAnimations animations(definitions);
        flicker = light->EvaluateIntensity(&animations, now, SteadyLightIntensities()).first;
    }
    // UpdateLightIntensities later hands this product to the light grid. Without a light the
    // flicker stays 1 and the scale alone decides.
    currentIntensity = flicker * scale.currentValue;
    lastTick = tick;
}

void PointLightEntity::GetShaderLight(ShaderLight& out) const {
    const Vector3 at = node != nullptr ? node->GetWorldPosition() : Vector3{};
    out.x = at.x;
    out.y = at.y;
    out.z = at.z;
    out.range = float(range);
    // The current transition colour, packed as alpha, red, green, blue from the top byte down.
    // 0xFFFF8000 unpacks to red 1, green 128 / 255 = 0.502, blue 0 and alpha 1. The intensity is
    // not multiplied in.
    const uint32_t c = colours[1];
    out.colour[0] = float(c >> 16 & 0xFF) / 255.0f;
    out.colour[1] = float(c >> 8 & 0xFF) / 255.0f;
    out.colour[2] = float(c & 0xFF) / 255.0f;
    out.colour[3] = float(c >> 24 & 0xFF) / 255.0f;
    out.falloff = light ? light->falloffExponent : 0.0f;
    out.wrap = light ? light->wrapFactor : 0.0f;
}

// Returns false only while an archive is still pending, and the step then has to be called again.
// Every other outcome counts as finished, even one that yields no lights.
bool MapSquare::BuildLights(const MapSquareBuildInput& input) {
    // A band too coarse for lights finishes without setting lightsBuilt, so a later call at a
    // finer band still builds them. The other two conditions keep a second call from building the
    // same lights again.
    if (wantedDetail > kHighestLightBand || wantedDetail > input.sceneryBands.maximumBand || lightsBuilt ||
        !lightEntities.empty()) {
        return true;
    }
    std::vector<std::shared_ptr<PointLight>> collected;
    if (input.store == nullptr) {
        // Nowhere to load from: a square without lights of its own.
        BuildLightsFrom(collected, input.renderer, input.tick);
        return true;
    }
    if (!chunkTemplate) {
        const ArchiveStatus* status = LoadSquareLights(collected, *input.store, squareX, squareZ, PointLightPool());
        // Nothing has been stored in the square yet, so the retry can start from an empty list. A
        // status that is neither Pending nor Ready builds the square without lights.
        if (status == ArchiveStatus::Pending) return false;
        if (status != ArchiveStatus::Ready) collected.clear();
    } else {
        // One list per source square, in the template's order, because the cells refer to their
        // source by that index.
        std::vector<std::vector<std::shared_ptr<PointLight>>> sources(chunkTemplate->sourceSquares.size());
        bool pending = false;
        for (size_t i = 0; i < sources.size(); ++i) {
            const auto [x, z] = chunkTemplate->sourceSquares[i];
            // The load stands before the || so that it runs for each source even when an earlier
            // one is pending. With the operands swapped, the remaining squares would not be
            // requested until a later call.
            pending = LoadSquareLights(sources[i], *input.store, x, z, PointLightPool()) == ArchiveStatus::Pending ||
                      pending;
        }
        if (pending) return false;
        collected = CollectChunkLights(*chunkTemplate, sources);
    }
    BuildLightsFrom(collected, input.renderer, input.tick);
    return true;
}

// Builds a square's lights from 8 by 8 chunks per level, each copied from some source square and
// turned by quarter turns. The order of the result matters: BuildLightsFrom makes each light's key
// from its index and keeps only the first 256.
std::vector<std::shared_ptr<PointLight>> MapSquare::CollectChunkLights(
    const SquareChunkTemplate& chunks, const std::vector<std::vector<std::shared_ptr<PointLight>>>& sources) {
    constexpr int32_t kChunkUnits = world::kChunkTiles << kTileShift;  // 4096
    constexpr int32_t kLast = kChunkUnits - 1;
    std::vector<std::shared_ptr<PointLight>> collected;
    for (int32_t level = 0; level < world::kLevels; ++level) {
        for (int32_t cx = 0; cx < world::kChunksPerSide; ++cx) {
            for (int32_t cz = 0; cz < world::kChunksPerSide; ++cz) {
                const SquareChunkCell* cell = chunks.CellAt(level, cx, cz);
                if (cell == nullptr || cell->sourceLevel < 0 || cell->sourceIndex < 0 ||
                    size_t(cell->sourceIndex) >= sources.size()) {
                    continue;
                }
                // The low three bits of the zone select the chunk within its source square. Zone
                // 13 gives 5, so the chunk covers 20480 to 24575.
                const int32_t firstX = (cell->sourceZoneX & 7) * kChunkUnits;
                const int32_t firstZ = (cell->sourceZoneZ & 7) * kChunkUnits;
                for (const auto& source : sources[size_t(cell->sourceIndex)]) {
                    if (!source || source->level != cell->sourceLevel) continue;
                    const int32_t x = int32_t(source->x), z = int32_t(source->z);
                    if (x < firstX || x > firstX + kLast || z < firstZ || z > firstZ + kLast) continue;
                    // The chunk starts at a multiple of 4096, so masking gives the offset within
                    // it, 0 to 4095.
                    const int32_t lx = x & kLast, lz = z & kLast;
                    int32_t rx = lx, rz = lz;
                    // Quarter turns about the chunk's centre; subtracting from 4095 keeps the
                    // result inside the chunk. Offset (100, 1000) becomes (1000, 3995) for 1,
                    // (3995, 3095) for 2 and (3095, 100) for 3.
                    switch (cell->rotation & 3) {
                    case 1: rx = lz; rz = kLast - lx; break;
                    case 2: rx = kLast - lx; rz = kLast - lz; break;
                    case 3: rx = kLast - lz; rz = lx; break;
                    default: break;
                    }
                    // A copy in the template form: no diameter, the factor as 1 or 0, and an
                    // animated light dark until its definition is found.
                    auto light = PointLightPool().Create();
                    // Each cell gets a light of its own, as one source light can serve several
                    // cells and BuildLightsFrom later changes the height in place. The new
                    // position is local to this square, at the level of the cell and not of the
                    // source.
                    light->FromDefinition(*source,
                                          Vector3(float(rx + cx * kChunkUnits), std::trunc(source->height),
                                                  float(rz + cz * kChunkUnits)),
                                          level);
                    collected.push_back(std::move(light));
                }
            }
        }
    }
    return collected;
}

// Turns loaded lights into entities, sorts them into active lights and spill lists, then builds
// the grid. The ground height is added to the passed lights themselves, so the same list must not
// be passed twice.
void MapSquare::BuildLightsFrom(const std::vector<std::shared_ptr<PointLight>>& collected, SceneRenderer* renderer,
                                int32_t tick) {
    // In a scene that is not a WorldScene the entities are made without a light table, and no
    // neighbours are found.
    auto* world = dynamic_cast<WorldScene*>(scene.get());
    const size_t count = std::min(collected.size(), kMaxSquareLights);
    const int32_t originX = squareX * kSquareUnits, originZ = squareZ * kSquareUnits;

    lightEntities.clear();
    lightEntities.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::shared_ptr<PointLight>& light = collected[i];
        // The index still advances past an empty entry, so the keys of the lights after it do not
        // depend on the gap.
        if (!light) continue;
        // The ground under the south-west corner of the light's tile.
        const int32_t groundX = (originX + int32_t(light->x)) & ~((1 << kTileShift) - 1);
        // Clearing the low nine bits rounds down to the tile's corner: world coordinate 33000
        // becomes 32768.
        const int32_t groundZ = (originZ + int32_t(light->z)) & ~((1 << kTileShift) - 1);
        // The loaded height is relative to the ground; from here on it is absolute, as the node's
        // position needs it.
        light->height += float(mrv::GetGroundHeightAt(scene.get(), light->level, groundX, groundZ, 0, 0).height);

        const int32_t key = WorldScene::LightKey(squareX, squareZ, int32_t(i));
        // An entity already in the scene's table is used again with its own light and running
        // state, and the newly loaded light is dropped. Its height was raised when it was first
        // made, so it is not raised twice.
        std::shared_ptr<PointLightEntity> entity = world != nullptr ? world->FindOrInsertLight(key, nullptr) : nullptr;
        if (entity) {
            // ReleaseLights leaves such an entity's node without a parent, so it is hung back
            // under this square. A node that has a parent stays where it is.
            if (entity->node != nullptr && entity->node->GetParent() == nullptr && node != nullptr) {
                node->AddChild(entity->node);
            }
            lightEntities.push_back(std::move(entity));
            continue;
        }
        auto* lightNode = new SceneNode(0);
        entity = std::make_shared<PointLightEntity>(lightNode, scene, kEntityPointLight, 0);
        entity->SetLight(light, key);
        if (node != nullptr) node->AddChild(lightNode);
        lightNode->SetOwner(entity.get());
        lightNode->SetPosition(lightNode->GetPosition() + Vector3{light->x, light->height, light->z});
        // The range is the half extent, so the box is a cube of twice the range around the node.
        const float half = float(light->range);
        lightNode->SetLocalBounds(AABB{{-half, -half, -half}, {half, half, half}});
        lightNode->MarkDirty(kNodeMoved);
        if (world != nullptr) world->FindOrInsertLight(key, entity);
        lightEntities.push_back(std::move(entity));
    }

    activeLights.clear();
    for (auto& spill : spillLists) spill.clear();
    spillCount = 0;
    std::vector<std::shared_ptr<PointLightEntity>> kept;
    kept.reserve(lightEntities.size());
    for (auto& entity : lightEntities) {
        const PointLight* light = entity->light.get();
        if (light == nullptr) continue;
        const int32_t x = int32_t(light->x), z = int32_t(light->z);
        const int32_t range = int32_t(light->range);
        // The range is shortened by 256 units, half a tile, before the test. With range 1000 a
        // light at x -800 ends at -56 and is outside, while one at -700 ends at 44 and stays.
        const bool outside = x + range - 256 < 0 || x - range + 256 > kSquareUnits - 1 || z + range - 256 < 0 ||
                             z - range + 256 > kSquareUnits - 1;
        if (outside) {
            DetachLightNode(node, entity->node);
            continue;
        }
        const int32_t tx = x >> kTileShift, tz = z >> kTileShift;
        const int32_t r = RadiusOf(*light);
        const int32_t n = int32_t(light->spans.Count());
        // Walks the footprint tile by tile, with row and column r on the light's own tile. At tile
        // 62 with radius 3 the columns run from 59 to 65, so a full row touches the square and
        // also, through 64 and 65, the eastern neighbour.
        bool inside = false;
        bool reached[kSpillLists] = {};
        for (int32_t row = 0; row < n; ++row) {
            const uint32_t span = light->spans[size_t(row)];
            const int32_t first = int32_t(span >> 8), length = int32_t(span & 0xFF);
            const int32_t tileZ = tz - r + row;
            for (int32_t column = first; column < std::min(first + length, n); ++column) {
                const int32_t direction = DirectionOf(tx - r + column, tileZ);
                if (direction < 0) {
                    inside = true;
                } else {
                    reached[direction] = true;
                }
            }
        }
        int32_t lo = 0, hi = 0;
        LevelRange(*light, lo, hi);
        // A light with no tile in its own square is not active, and then it is not offered to the
        // neighbours either.
        if (lo <= hi && inside) {
            activeLights.push_back(entity);
            bool any = false;
            for (int32_t d = 0; d < kSpillLists; ++d) {
                if (!reached[d]) continue;
                spillLists[size_t(d)].push_back(entity);
                any = true;
            }
            // Counts lights and not list entries: a corner light that reaches three neighbours
            // adds 1.
            if (any) ++spillCount;
        }
        // Lights that are not active are kept as well, so their entities and nodes stay with the
        // square.
        kept.push_back(entity);
    }
    lightEntities = std::move(kept);
    BuildPointLightGrid(renderer, true, tick);
    lightsBuilt = true;
}

// Rebuilds the grid from the active lights and what the eight neighbours spill into this square.
// It can be repeated whenever either side changes. With notify set, the neighbours this square
// spills into are told to rebuild too.
void MapSquare::BuildPointLightGrid(SceneRenderer* renderer, bool notify, int32_t tick) {
    gridTick = tick;
    const uint32_t key = LightSquareKey();
    // The key is first taken off the lights of the last build, because a light that no longer
    // spills here must not go on listing this square. Those that still do get it back below.
    for (auto& light : neighbourLights) {
        if (!light) continue;
        auto& squares = light->referencingSquares;
        auto found = std::find(squares.begin(), squares.end(), key);
        if (found != squares.end()) squares.erase(found);
    }

    auto* world = dynamic_cast<WorldScene*>(scene.get());
    MapSquare* neighbours[kSpillLists] = {};
    std::vector<std::shared_ptr<PointLightEntity>> newNeighbours;
    std::vector<std::array<int32_t, 2>> offsets;
    for (int32_t d = 0; d < kSpillLists; ++d) {
        const int32_t dx = kDirections[d][0], dz = kDirections[d][1];
        MapSquare* neighbour = world != nullptr ? world->SquareAt(squareX + dx, squareZ + dz) : nullptr;
        neighbours[d] = neighbour;
        if (neighbour == nullptr) continue;
        // The neighbour filed its spill under the direction towards this square, which is the
        // opposite one: for the eastern neighbour, d = 2, that is list 6, west.
        for (const auto& light : neighbour->spillLists[size_t((d + 4) % kSpillLists)]) {
            if (!light) continue;
            newNeighbours.push_back(light);
            offsets.push_back({dx * kTiles, dz * kTiles});
            auto& squares = light->referencingSquares;
            if (std::find(squares.begin(), squares.end(), key) == squares.end()) squares.push_back(key);
        }
    }

    if (!activeLights.empty() || !newNeighbours.empty()) {
        if (!lightGridImage) lightGridImage = std::make_shared<MapSquareLightGridData>();
        MapSquareLightGridData& image = *lightGridImage;
        image.Clear();
        // Grid lights are numbered from 1, active lights first and neighbours' lights after them.
        // UpdateLightIntensities sends its values in the same order, so both have to change
        // together.
        int32_t k = 0;
        for (const auto& light : activeLights) {
            // When the image runs out of numbers, the square's own lights have been placed first
            // and the neighbours' lights are the ones left out. After this break k is past the
            // limit, so the second loop does not start.
            if (++k > PointLightGrid::kLastLight) break;
            if (light) AddGridLight(image, k, *light, 0, 0);
        }
        for (size_t i = 0; i < newNeighbours.size() && k < PointLightGrid::kLastLight; ++i) {
            ++k;
            AddGridLight(image, k, *newNeighbours[i], offsets[i][0], offsets[i][1]);
        }
        if (!lightGrid) lightGrid = std::make_shared<MapSquareLightGrid>();
        // No device or a refused texture: the next build tries again.
        (void)MapSquareLightGrid::CreateTexture(*lightGrid, image);
        MapSquareLightGridBlock* block = MapSquareLightGrid::Register(lightGrid, renderer, squareX, squareZ);
        // The whole square until a draw narrows them.
        if (block != nullptr) block->SetClampLimits(block->squareBounds);
    }

    neighbourLights = std::move(newNeighbours);
    neighbourOffsets = std::move(offsets);
    // Only the size is set here, with 0 for added places. The intensities follow in
    // UpdateLightIntensities.
    lightValues.resize(activeLights.size() + neighbourLights.size(), 0.0f);
    gridSquareX = squareX;
    gridSquareZ = squareZ;

    // The neighbours are only marked, and each rebuilds in its own next intensity update. That
    // rebuild passes notify as false, otherwise two squares would keep marking each other for
    // ever.
    if (notify && spillCount > 0) {
        for (int32_t d = 0; d < kSpillLists; ++d) {
            if (!spillLists[size_t(d)].empty() && neighbours[d] != nullptr) neighbours[d]->gridDirty = true;
        }
    }
}

// Runs once per tick: rebuilds the grid if needed, then sends the current intensities. The light
// entities should have been updated for the tick before, since their currentIntensity is read as
// it stands.
void MapSquare::UpdateLightIntensities(SceneRenderer* renderer, int32_t tick) {
    if (tick == lastLightTick) return;
    lastLightTick = tick;
    for (const auto* list : {&activeLights, &neighbourLights}) {
        for (const auto& light : *list) {
            // One light that changes each tick is enough to rebuild the whole grid on each new
            // tick, since its data texels are written only there.
            if (!light || light->changesEachTick == 0) continue;
            light->changed = 1;
            gridDirty = true;
        }
    }
    if (gridDirty) {
        gridDirty = false;
        BuildPointLightGrid(renderer, false, tick);
    }
    // Without a registered block there is nowhere to send the values, and the next tick tries
    // again.
    if (!lightGrid || !lightGrid->block) return;
    lightValues.clear();
    for (const auto* list : {&activeLights, &neighbourLights}) {
        // A missing light sends 0 and keeps its place, as the position in the list is what ties a
        // value to its grid light.
        for (const auto& light : *list) lightValues.push_back(light ? light->currentIntensity : 0.0f);
    }
    lightGrid->block->SetLightData(lightValues.data(), lightValues.size());
}

// Undoes BuildLights. The nodes are detached first, while the entities that lead to them are still
// in the list. Clearing the lists drops only this square's references: a neighbour whose grid uses
// a spilled light keeps that entity alive until its own next build.
void MapSquare::ReleaseLights() {
    for (auto& light : lightEntities) {
        if (light) DetachLightNode(node, light->node);
    }
    lightEntities.clear();
    activeLights.clear();
    for (auto& spill : spillLists) spill.clear();
    neighbourLights.clear();
    neighbourOffsets.clear();
    if (lightGrid) {
        // The grid entry is registered under the square's coordinates, so it is given back under
        // the same ones before the grid is dropped.
        MapSquareLightGrid::Release(*lightGrid, squareX, squareZ);
        lightGrid.reset();
    }
    // Together with the empty entity list this lets BuildLights run again.
    lightsBuilt = false;
}

}  // namespace mrv
