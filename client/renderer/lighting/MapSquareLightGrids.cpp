/*
 * Gives map squares a texture of point-light indices and the block that binds it, with the light
 * data, to a program. CreateTexture fills a grid's texture from an image, and Register then gives
 * the grid a pooled block and lists both in one process-wide table, which Find and FindAt search
 * by square. CreateTexture belongs before Register, since a block without a texture binds nothing.
 * Release undoes both steps.
 */
#include "client/renderer/lighting/MapSquareLightGrids.h"

#include <algorithm>
#include <mutex>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/PointLightGrid.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

constexpr int32_t kSquareUnits = 32768;
// The centres of a square's first and last tiles.
constexpr float kFirstTileCentre = 256.0f;
// The first centre at 256 means tiles 512 units wide, 64 to a side, so the last centre is 32768 -
// 256 = 32512.
constexpr float kLastTileCentre = 32512.0f;
// Program flag of the variants that take their grid cell from vertex data.
constexpr uint8_t kProgramVertexGridCell = 1u << 3;
constexpr int32_t kRgba8 = 7;

}  // namespace

MapSquareLightGridBlock::MapSquareLightGridBlock(int32_t unit) : textureUnit(unit) { lights.reserve(kReservedLights); }

void MapSquareLightGridBlock::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) {
    // Uses the block's stored level and limits; a draw with its own values goes to BindWith
    // directly.
    BindWith(item, program, level, clampLimits);
}

void MapSquareLightGridBlock::BindWith(RenderItem& item, ShaderProgram_OGL& program, int32_t drawLevel,
                                       const float rectangle[4]) const {
    // Without a texture or a unit the light data is not set either.
    if (!texture || textureUnit < 0) return;
    static const UniformName map("uPointLightIndicesMap"), levelName("uPointLightIndicesLevel"),
        limits("uPointLightIndicesClampLimits"), data("uPointLightData");
    AddTexture(*item.GetStateSet(), textureUnit, texture.get(), program.GetUniformLocation(map), nullptr, 0);
    // Variants that take the cell from vertex data need neither level nor limits.
    if ((program.GetFlags() & kProgramVertexGridCell) == 0) {
        const float value = static_cast<float>(std::max(drawLevel, 0));
        const int32_t levelAt = program.GetUniformLocation(levelName);
        if (levelAt >= 0) SetUniform1fv(&program, levelAt, 1, &value);
        // A caller's rectangle may reach beyond the square, so it is cut here; limits already cut
        // to the same bounds pass unchanged.
        const float cut[4] = {std::max(rectangle[0], squareBounds[0]), std::max(rectangle[1], squareBounds[1]),
                              std::min(rectangle[2], squareBounds[2]), std::min(rectangle[3], squareBounds[3])};
        const int32_t limitsAt = program.GetUniformLocation(limits);
        if (limitsAt >= 0) SetUniform4fv(&program, limitsAt, 1, cut);
    }
    const int32_t dataAt = program.GetUniformLocation(data);
    if (dataAt >= 0 && lightDataCount >= 1) SetUniform1fv(&program, dataAt, int32_t(lightDataCount), lightData.data());
}

void MapSquareLightGridBlock::SetClampLimits(const float r[4]) {
    // Order is low x, low z, high x, high z. In square (0, 0), the rectangle 0, 1000, 40000, 2000
    // becomes 256, 1000, 32512, 2000. The cut uses the bounds of this moment, so SetSquareBounds
    // has to run before it.
    clampLimits[0] = std::max(r[0], squareBounds[0]);
    clampLimits[1] = std::max(r[1], squareBounds[1]);
    clampLimits[2] = std::min(r[2], squareBounds[2]);
    clampLimits[3] = std::min(r[3], squareBounds[3]);
}

void MapSquareLightGridBlock::SetSquareBounds(int32_t squareX, int32_t squareZ) {
    // Square (1, 2) starts at x 32768, z 65536, which gives the bounds 33024, 65792, 65280, 98048.
    const float x = float(squareX * kSquareUnits), z = float(squareZ * kSquareUnits);
    squareBounds[0] = x + kFirstTileCentre;
    squareBounds[1] = z + kFirstTileCentre;
    squareBounds[2] = x + kLastTileCentre;
    squareBounds[3] = z + kLastTileCentre;
}

void MapSquareLightGridBlock::SetLightData(const float* values, size_t count) {
    // Entry 0 is kept at zero and the values start at entry 1: three values make four entries.
    // Values beyond kLightDataEntries - 1 are dropped.
    lightDataCount = uint32_t(std::min<size_t>(count + 1, kLightDataEntries));
    // The vector only grows. After a shorter update old values remain at its end, but
    // lightDataCount keeps them from being uploaded.
    if (lightData.size() < lightDataCount) lightData.assign(lightDataCount, 0.0f);
    lightData[0] = 0.0f;
    std::copy_n(values, lightDataCount - 1, lightData.begin() + 1);
}

const PointLightSphere* MapSquareLightGridBlock::FindLightAt(const Vector3& p) const {
    for (const PointLightSphere& s : lights) {
        const float dx = s.x - p.x, dy = s.y - p.y, dz = s.z - p.z;
        // Squared distances avoid a root, and a point on the surface counts as inside. The first
        // match in list order is returned, not the nearest light, as a pointer into lights that
        // holds only while the list is unchanged.
        if (dx * dx + dy * dy + dz * dz <= s.radius * s.radius) return &s;
    }
    return nullptr;
}

bool MapSquareLightGrid::CreateTexture(MapSquareLightGrid& grid, const MapSquareLightGridData& image) {
    if (!grid.texture) {
        auto texture = std::make_shared<AsyncTexture2D>("MapSquarePointLightGridTexture");
        TextureDesc desc;
        desc.width = MapSquareLightGridData::kWidth;
        desc.height = MapSquareLightGridData::kHeight;
        desc.depth = 1;
        desc.levels = 1;
        desc.samples = 1;
        desc.format = kRgba8;
        const TextureLevelData level{image.texels.data(), 0, false};
        // grid.texture is assigned only after success, so a failed creation is tried again on the
        // next call.
        if (!texture->Create(desc, &level, MapSquareLightGridData::kBytes)) return false;
        const SamplerState clamp = GetDefaultRenderStates() != nullptr ? GetDefaultRenderStates()->m_defaultSampler
                                                                        : SamplerState{};
        if (DeferredRenderContext_OGL* recording = RecordingMainContext()) {
            const Texture_OGL* target = texture.get();
            recording->Run([target, clamp](DeferredRenderContext_OGL& context) {
                // The recorded task runs later and holds a raw pointer, so it first checks that
                // the texture still exists.
                if (context.IsResourceAlive(target)) target->ApplySamplerState(clamp, false);
            });
        } else {
            std::lock_guard<std::mutex> lock(texture->m_mutex);
            texture->SetSamplerState(clamp, true);
        }
        grid.texture = std::move(texture);
        grid.uploadedStamp = image.stamp;
        return true;
    }
    // An unchanged stamp means the texels are already uploaded.
    if (image.stamp == grid.uploadedStamp) return true;
    if (AsyncTexture2D::CanUploadAsync()) {
        grid.texture->UploadAsync(0, 0, 0, MapSquareLightGridData::kWidth, MapSquareLightGridData::kHeight,
                                  image.texels.data());
    } else {
        grid.texture->UpdateRegion(0, 0, 0, MapSquareLightGridData::kWidth, MapSquareLightGridData::kHeight,
                                   PixelFormat(kRgba8), image.texels.data());
    }
    grid.uploadedStamp = image.stamp;
    // Counts refreshes of an existing texture; the first fill returned earlier and is not
    // included.
    ++grid.uploads;
    return true;
}

MapSquareLightGridBlock* MapSquareLightGrid::Register(const std::shared_ptr<MapSquareLightGrid>& grid,
                                                      SceneRenderer* renderer, int32_t squareX, int32_t squareZ) {
    if (!grid) return nullptr;
    if (!grid->block) {
        // Without a renderer the unit is -1, and BindWith then returns at once.
        const int32_t unit = renderer != nullptr ? renderer->TextureUnits().Acquire(MapSquareLightGridBlock::kBlockId) : -1;
        grid->block = BlockPool().Create(unit);
        (void)grid->block->Update();
        // The table copies the block's pointer out of the grid, so the block must exist by now.
        MapSquareLightGrids::Register(squareX, squareZ, grid);
    }
    // Repeated for an existing block as well, so it follows a texture made anew since the last
    // call.
    grid->block->SetTexture(grid->texture);
    grid->block->SetSquareBounds(squareX, squareZ);
    return grid->block.get();
}

void MapSquareLightGrid::Release(MapSquareLightGrid& grid, int32_t squareX, int32_t squareZ) {
    grid.texture.reset();
    grid.uploadedStamp = 0;
    if (grid.block) {
        // The table holds the block as a raw pointer and calls it while removing the entry, so the
        // block is reset only afterwards.
        MapSquareLightGrids::Remove(squareX, squareZ);
        grid.block.reset();
    }
}

SharedObjectPool<MapSquareLightGridBlock>& MapSquareLightGrid::BlockPool() {
    static SharedObjectPool<MapSquareLightGridBlock> pool("map square light grid blocks", kPooledBlocks);
    return pool;
}

namespace {

// The map is destroyed before the pool its nodes live in.
struct GridTable {
    MapSquareLightGrids::NodePool nodes;
    // The allocator takes the address of nodes, so nodes must stay declared above the map.
    MapSquareLightGrids::Map map{MapSquareLightGrids::Map::allocator_type(&nodes)};
};

GridTable& Table() {
    static GridTable table;
    return table;
}

}  // namespace

MapSquareLightGrids::Map& MapSquareLightGrids::Entries() { return Table().map; }

const MapSquareLightGrids::NodePool& MapSquareLightGrids::Nodes() { return Table().nodes; }

void MapSquareLightGrids::Register(int32_t squareX, int32_t squareZ, const std::shared_ptr<MapSquareLightGrid>& grid) {
    MapSquareLightGridBlock* block = grid ? grid->block.get() : nullptr;
    if (block != nullptr) block->SetSquareBounds(squareX, squareZ);
    // Registering a square again overwrites its entry. A null grid, or one without a block, leaves
    // a null block pointer there.
    MapSquareLightGridEntry& entry = Entries()[Key(squareX, squareZ)];
    entry.grid = grid;
    entry.block = block;
}

void MapSquareLightGrids::Remove(int32_t squareX, int32_t squareZ) {
    Map& map = Entries();
    auto found = map.find(Key(squareX, squareZ));
    if (found == map.end()) return;
    if (found->second.block != nullptr) found->second.block->ReleaseDeviceResources();
    map.erase(found);
}

const MapSquareLightGridEntry& MapSquareLightGrids::Find(int32_t squareX, int32_t squareZ) {
    // Unknown squares share this empty entry, so callers test its members rather than expect null.
    static const MapSquareLightGridEntry empty;
    const Map& map = Entries();
    auto found = map.find(Key(squareX, squareZ));
    return found != map.end() ? found->second : empty;
}

const MapSquareLightGridEntry& MapSquareLightGrids::FindAt(float x, float z) {
    // Divides world units by the square size: x 40000, z 100 lies in square (1, 0).
    return Find(int32_t(x / float(kSquareUnits)), int32_t(z / float(kSquareUnits)));
}

}  // namespace mrv
