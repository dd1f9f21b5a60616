// The fonts by id that the interfaces draw with: the glyph table, the least-recently-used
// order of the fonts made, and what every font it makes is given (the renderer's target, the
// archive store, the definition manager, the glyph page sizes).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

namespace mrv {

class ArchiveStore;
class DefinitionManager;
class FontFace;

// The glyph table of the registry: buckets sized from the prime table.
class GlyphAtlas {
public:
    static constexpr uint32_t kInitialBuckets = 64;

    // Empties the table and sizes its buckets.
    void Init();
    uint32_t BucketCount() const { return m_buckets; }
    size_t GlyphCount() const { return m_glyphs.size(); }

private:
    uint32_t m_buckets = 0;
    std::unordered_map<uint64_t, uint32_t> m_glyphs;
};

class FontRegistry {
public:
    FontRegistry(void* rendererTarget, ArchiveStore* store, DefinitionManager* definitions, int32_t pageWidth,
                 int32_t pageHeight);
    ~FontRegistry() { Clear(); }
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // Empties the font table and the least-recently-used list.
    void Clear();

    void* RendererTarget() const { return m_rendererTarget; }
    ArchiveStore* Store() const { return m_store; }
    DefinitionManager* Definitions() const { return m_definitions; }
    int32_t PageWidth() const { return m_pageWidth; }
    int32_t PageHeight() const { return m_pageHeight; }
    GlyphAtlas& Glyphs() { return m_glyphs; }
    size_t FontCount() const { return m_fonts.size(); }
    size_t LruCount() const { return m_lru.size(); }

private:
    void* m_rendererTarget;
    ArchiveStore* m_store;
    DefinitionManager* m_definitions;
    int32_t m_pageWidth;
    int32_t m_pageHeight;
    GlyphAtlas m_glyphs;
    std::unordered_map<int32_t, std::shared_ptr<FontFace>> m_fonts;
    std::list<int32_t> m_lru;
};

}  // namespace mrv
