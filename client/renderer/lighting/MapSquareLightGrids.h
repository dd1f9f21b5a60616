// The point-light grids of the map squares: one process-wide ordered map from square key to the
// square's grid entry, which lists the square's light spheres and binds its grid texture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace mrv {

class DeferredRenderContext_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
struct RenderItem;

struct PointLightSphere {
    float x, y, z, radius;
};
static_assert(sizeof(PointLightSphere) == 16);

struct MapSquareLightGrid {
    std::vector<PointLightSphere> lights;
    const Texture_OGL* texture = nullptr;  // none until the square's light build made it
    int32_t textureUnit = -1;
    int32_t level = 0;
    int32_t selector = 0;
    int32_t rectangle[4] = {0, 0, 0, 0};
    float currentParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // "uPointLightIndicesClampLimits"
    float pendingParams[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // "uPointLightData": entry k belongs to grid light k; entry 0 stays 0.
    static constexpr size_t kLightDataEntries = 256;
    std::array<float, kLightDataEntries> lightData{};

    // Value i becomes entry i + 1 (at most 255 values); the entries after them are cleared.
    void SetLightValues(const float* values, size_t count);

    // Binds the grid texture with its level and limits for a draw; nothing without a texture.
    void Bind(RenderItem& item, DeferredRenderContext_OGL& context, ShaderProgram_OGL& program) const;
};

struct OrderedIntMap {
    // The key's element, value-initialised when missing; hint as for std::map.
    template <typename Map>
    static typename Map::iterator InsertWithHint(Map& map, typename Map::iterator hint, int32_t key) {
        return map.try_emplace(hint, key);
    }
};

// Used on the frame-recording thread only.
class MapSquareLightGrids {
public:
    using Map = std::map<int32_t, std::shared_ptr<MapSquareLightGrid>>;

    // Square coordinates are world coordinates / 32768.
    static int32_t Key(int32_t squareX, int32_t squareZ) { return squareX | squareZ << 8; }
    static Map& Entries();
    // The square's entry; an empty one is inserted when the key has none.
    static std::shared_ptr<MapSquareLightGrid>& Find(int32_t key);
    // The entry of the square under a world position (squares of 32768 units), an empty entry
    // made when there is none.
    static MapSquareLightGrid& AtWorldPosition(float x, float z);
    static void Remove(int32_t squareX, int32_t squareZ);
};

}  // namespace mrv
