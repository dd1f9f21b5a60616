// The sprite sets by id, loaded from the archive store on a miss; not a module.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace mrv {

class ArchiveStore;
class DefinitionManager;
struct Draw2DRecord;
class SceneRenderer;
struct SpriteSet;

class SpriteSetCache {
public:
    SpriteSetCache(ArchiveStore* store, DefinitionManager* definitions, Draw2DRecord* draw2D, SceneRenderer* renderer)
        : m_store(store), m_definitions(definitions), m_draw2D(draw2D), m_renderer(renderer)
    {
    }

    ArchiveStore* Store() const { return m_store; }
    DefinitionManager* Definitions() const { return m_definitions; }
    Draw2DRecord* Draw2D() const { return m_draw2D; }
    SceneRenderer* Renderer() const { return m_renderer; }

private:
    ArchiveStore* m_store;
    DefinitionManager* m_definitions;
    Draw2DRecord* m_draw2D;
    SceneRenderer* m_renderer;
    std::unordered_map<int32_t, std::shared_ptr<SpriteSet>> m_sets;
};

}  // namespace mrv
