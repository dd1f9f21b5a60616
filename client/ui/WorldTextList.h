// The texts floating above world tiles until an end tick: the first 50 live entries sit in an
// in-place node pool (freed nodes are taken again first), later ones on the heap. The client
// loop expires them once per tick and every main-state change empties the list; the interface
// renderer draws the rest.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "app/IClientModule.h"
#include "core/container/InPlaceNodePool.h"

namespace mrv {

class ClientApp;
class Font;
class TextRenderer;
class WorldScene;

// One text at a world point until its end tick.
struct WorldText {
    // UTF-8.
    std::string text;
    int32_t level = 0;
    // World units; height above the ground.
    float x = 0.0f;
    float height = 0.0f;
    float z = 0.0f;
    // As the server sent it: the low 16 bits of a logic tick.
    uint16_t endTick = 0;
    // RGBA, red in the top byte.
    uint32_t colour = 0;
};

class WorldTextList final : public IClientModule {
public:
    static constexpr size_t kInlineEntries = 50;
    using Entry = WorldText;
    using Pool = InPlaceNodePool<kListNodeBytes<Entry>, kInlineEntries>;
    using List = std::list<Entry, PoolAllocator<Entry, Pool>>;

    explicit WorldTextList(ClientApp* app) : m_app(app), m_entries(List::allocator_type(&m_pool)) {}
    void OnMainStateChange(int32_t, int32_t) override { Clear(); }

    // Appends the entry.
    void Add(Entry entry) { m_entries.push_back(std::move(entry)); }
    // Drops every entry whose end tick the logic tick counter has passed. The end tick keeps
    // only 16 bits, so the two are compared in 16-bit wrapping arithmetic: an entry stays while
    // (int16)(end - tick) >= 0.
    void ExpireTexts(uint32_t tick);
    void Clear() { m_entries.clear(); }
    // Draws every entry in order at its world point with the scene's projection and view, in
    // its colour over a black shadow of its alpha. Nothing without a font or a scene (the
    // entries stay).
    void Draw(TextRenderer& text, Font* font, const WorldScene* scene) const;
    const List& Entries() const { return m_entries; }
    // Whether the entry's node lies in the inline block.
    bool IsInline(const Entry& entry) const { return m_pool.Owns(&entry); }

    ClientApp* App() const { return m_app; }

private:
    ClientApp* m_app;
    Pool m_pool;
    List m_entries;
};

}  // namespace mrv
