// The point-light grids of the map squares: each square's grid holder (its grid texture and its
// grid block), the block that binds the texture with the square's level, limits and light
// intensities, and one process-wide ordered map from square key to the square's entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "client/renderer/lighting/EffectBlock.h"
#include "core/container/InPlaceNodePool.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Vector.h"

namespace mrv {

class AsyncTexture2D;
class SceneRenderer;
class Texture_OGL;
struct MapSquareLightGridData;

struct PointLightSphere {
    float x, y, z, radius;
};
static_assert(sizeof(PointLightSphere) == 16);

// Not a member of the renderer's effect block set: one per map square.
class MapSquareLightGridBlock : public EffectBlock {
public:
    static constexpr int32_t kBlockId = 7;
    static constexpr uint32_t kLightDataEntries = 256;
    static constexpr size_t kReservedLights = 64;

    // textureUnit: the renderer's slot for block id 7, the grid texture's unit.
    explicit MapSquareLightGridBlock(int32_t textureUnit);

    // The grid texture at the block's unit, then, unless the program takes its grid position from
    // vertex data, the level and clamp limits, then "uPointLightData". Nothing without a texture.
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) override;
    // The same binding with a draw's own level (0 at least) and rectangle (cut to the square), the
    // block left as it is: the block is shared by the square's ground and model draws.
    void BindWith(RenderItem& item, ShaderProgram_OGL& program, int32_t drawLevel, const float rectangle[4]) const;
    bool CreateDeviceResources() override { return true; }
    void ReleaseDeviceResources() override { texture.reset(); }

    void SetLevel(int32_t value) { level = value > 0 ? value : 0; }
    // The rectangle (min x, min z, max x, max z) cut to the square's tile centres.
    void SetClampLimits(const float rectangle[4]);
    // The rectangle of the tile centres of square (x, z).
    void SetSquareBounds(int32_t squareX, int32_t squareZ);
    void SetTexture(std::shared_ptr<Texture_OGL> value) { texture = std::move(value); }
    // Element 0 stays 0 and value i becomes element i + 1; at most 256 elements.
    void SetLightData(const float* values, size_t count);
    // The first of the frame's light spheres that reaches the point, or none.
    const PointLightSphere* FindLightAt(const Vector3& point) const;

    std::shared_ptr<Texture_OGL> texture;
    int32_t textureUnit = -1;
    // "uPointLightData": lightDataCount elements.
    uint32_t lightDataCount = 0;
    std::vector<float> lightData;
    int32_t blockId = kBlockId;
    int32_t level = 0;
    float clampLimits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float squareBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The light spheres of the frame (x, y, z, range).
    std::vector<PointLightSphere> lights;
};

// A map square's grid: its texture, its block and the stamp of the image last uploaded.
struct MapSquareLightGrid {
    // Blocks come from this pool (any thread, under its mutex); a full pool lends heap blocks.
    static constexpr int32_t kPooledBlocks = 64;
    static SharedObjectPool<MapSquareLightGridBlock>& BlockPool();

    std::shared_ptr<AsyncTexture2D> texture;
    std::shared_ptr<MapSquareLightGridBlock> block;
    uint64_t uploadedStamp = 0;
    // Whole-image uploads after the texture was made.
    uint32_t uploads = 0;

    // Makes the texture from the image the first time, later uploads the image when its stamp
    // changed. False when the texture could not be made (the next build tries again).
    static bool CreateTexture(MapSquareLightGrid& grid, const MapSquareLightGridData& image);
    // Gives the square its block (registered under its key), hands it the texture and the
    // square's bounds.
    static MapSquareLightGridBlock* Register(const std::shared_ptr<MapSquareLightGrid>& grid, SceneRenderer* renderer,
                                             int32_t squareX, int32_t squareZ);
    // Drops the texture and the block with its registration.
    static void Release(MapSquareLightGrid& grid, int32_t squareX, int32_t squareZ);
};

struct MapSquareLightGridEntry {
    std::shared_ptr<MapSquareLightGrid> grid;
    MapSquareLightGridBlock* block = nullptr;
};

// Used by the squares' light builds and the world scene on the "Main" thread.
class MapSquareLightGrids {
public:
    // Room for this many squares' nodes; more come from the heap.
    static constexpr size_t kPooledNodes = 64;
    using Value = std::pair<const int32_t, MapSquareLightGridEntry>;
    using NodePool = InPlaceNodePool<kTreeNodeBytes<Value>, kPooledNodes>;
    using Map = std::map<int32_t, MapSquareLightGridEntry, std::less<int32_t>, PoolAllocator<Value, NodePool>>;

    // Square coordinates are world coordinates / 32768.
    static int32_t Key(int32_t squareX, int32_t squareZ) { return squareX | squareZ << 8; }
    static Map& Entries();
    static const NodePool& Nodes();
    // Sets the block's square bounds and enters (or replaces) the square's grid and block.
    static void Register(int32_t squareX, int32_t squareZ, const std::shared_ptr<MapSquareLightGrid>& grid);
    // Releases the block's device resources and forgets the square.
    static void Remove(int32_t squareX, int32_t squareZ);
    // The square's entry, or the shared empty entry.
    static const MapSquareLightGridEntry& Find(int32_t squareX, int32_t squareZ);
    // The entry of the square under a world position (squares of 32768 units).
    static const MapSquareLightGridEntry& FindAt(float x, float z);
};

}  // namespace mrv
