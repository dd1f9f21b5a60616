/*
 * Gives a new registry an empty glyph table with a prime bucket count, and keeps the renderer
 * target, store and definitions as bare pointers it does not free.
 */
#include "client/ui/text/FontRegistry.h"

#include "client/values/PrimeTable.h"

namespace mrv {

void GlyphAtlas::Init() {
    m_glyphs.clear();
    m_buckets = SmallestBucketPrime(kInitialBuckets);
    m_glyphs.rehash(m_buckets);
}

FontRegistry::FontRegistry(void* rendererTarget, ArchiveStore* store, DefinitionManager* definitions,
                           int32_t pageWidth, int32_t pageHeight)
    : m_rendererTarget(rendererTarget),
      m_store(store),
      m_definitions(definitions),
      m_pageWidth(pageWidth),
      m_pageHeight(pageHeight) {
    m_glyphs.Init();
}

// Drops the registry's own font references; the glyph table is left as it is.
void FontRegistry::Clear() {
    m_fonts.clear();
    m_lru.clear();
}

}  // namespace mrv
