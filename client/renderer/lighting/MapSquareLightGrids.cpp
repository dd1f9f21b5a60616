#include "client/renderer/lighting/MapSquareLightGrids.h"

#include <algorithm>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

void MapSquareLightGrid::Bind(RenderItem& item, DeferredRenderContext_OGL&, ShaderProgram_OGL& program) const {
    if (texture == nullptr || textureUnit < 0) return;
    static const UniformName map("uPointLightIndicesMap"), levelName("uPointLightIndicesLevel"),
        limits("uPointLightIndicesClampLimits");
    AddTexture(*item.GetStateSet(), textureUnit, texture, program.GetUniformLocation(map), nullptr, 0);
    const float value = static_cast<float>(level);
    const int32_t levelAt = program.GetUniformLocation(levelName);
    if (levelAt >= 0) SetUniform1fv(&program, levelAt, 1, &value);
    const int32_t limitsAt = program.GetUniformLocation(limits);
    if (limitsAt >= 0) SetUniform4fv(&program, limitsAt, 1, currentParams);
}

void MapSquareLightGrid::SetLightValues(const float* values, size_t count) {
    lightData.fill(0.0f);
    const size_t n = std::min(count, kLightDataEntries - 1);
    std::copy_n(values, n, lightData.begin() + 1);
}

MapSquareLightGrids::Map& MapSquareLightGrids::Entries() {
    static Map map;
    return map;
}

std::shared_ptr<MapSquareLightGrid>& MapSquareLightGrids::Find(int32_t key) {
    Map& map = Entries();
    auto hint = map.lower_bound(key);
    if (hint != map.end() && hint->first == key) return hint->second;
    return OrderedIntMap::InsertWithHint(map, hint, key)->second;
}

MapSquareLightGrid& MapSquareLightGrids::AtWorldPosition(float x, float z) {
    const float toSquare = 1.0f / 32768.0f;
    std::shared_ptr<MapSquareLightGrid>& entry = Find(Key(int32_t(x * toSquare), int32_t(z * toSquare)));
    if (!entry) entry = std::make_shared<MapSquareLightGrid>();
    return *entry;
}

void MapSquareLightGrids::Remove(int32_t squareX, int32_t squareZ) { Entries().erase(Key(squareX, squareZ)); }

}  // namespace mrv
