// The sprite sets by id, loaded from the archive store on a miss; not a module.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mrv {

class ArchiveStore;
class DefinitionManager;
struct Draw2DRecord;
class SceneRenderer;

// One frame of a sprite set: its two values and its texture.
struct SpriteFrame {
    int32_t a = 0;
    int32_t b = 0;
    std::shared_ptr<void> texture;
};

struct SpriteSet {
    std::vector<SpriteFrame> frames;
    int32_t FrameCount() const { return int32_t(frames.size()); }
};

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

    // The set of an id, or null. The sets in memory are the ones loaded into the cache.
    void Get(std::shared_ptr<SpriteSet>& out, int32_t id, bool loadIfAbsent) const
    {
        (void)loadIfAbsent;
        const auto it = m_sets.find(id);
        out = it == m_sets.end() ? nullptr : it->second;
    }
    // A loaded set under its id (replacing an earlier one).
    void Insert(int32_t id, std::shared_ptr<SpriteSet> set) { m_sets[id] = std::move(set); }

private:
    ArchiveStore* m_store;
    DefinitionManager* m_definitions;
    Draw2DRecord* m_draw2D;
    SceneRenderer* m_renderer;
    std::unordered_map<int32_t, std::shared_ptr<SpriteSet>> m_sets;
};

}  // namespace mrv
