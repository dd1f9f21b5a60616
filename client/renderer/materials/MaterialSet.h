// A shared list of material references bound to the one atlas that holds them all; while a
// set lives, its materials and textures stay in that atlas.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/renderer/materials/MaterialTable.h"

namespace mrv {

class TextureAtlas;
class TextureAtlasSet;
struct AtlasKind;

class alignas(64) MaterialSet {
public:
    // Null for an empty list.
    static std::shared_ptr<MaterialSet> Create(TextureAtlasSet& set, const AtlasKind* kind, const MaterialRefList& list);
    // The references of the records, sorted.
    static std::shared_ptr<MaterialSet> CreateFromRecords(TextureAtlasSet& set, const AtlasKind* kind,
                                                          const std::vector<const MaterialRecord*>& records,
                                                          uint8_t sync);
    static std::shared_ptr<MaterialSet> CreateDefault(TextureAtlasSet& set, const AtlasKind* kind);

    MaterialSet(std::shared_ptr<TextureAtlas> atlas, const MaterialRefList& list, bool unfit);
    // The last owner's drop releases the materials; off the "Main" thread the releases are
    // posted to the main-thread queue.
    ~MaterialSet();
    MaterialSet(const MaterialSet&) = delete;
    MaterialSet& operator=(const MaterialSet&) = delete;

    bool IsReady();
    // Takes the other set's atlas and a copy of its list, each material registered with the
    // atlas (the materials of an earlier atlas released).
    void AdoptAtlasOf(const MaterialSet& other);
    // Appends the other list's materials this list lacks, each registered with the atlas.
    void AppendMissing(const MaterialSet& other);
    int32_t AtlasIndex() const { return m_atlasIndex; }
    const std::shared_ptr<TextureAtlas>& Atlas() const { return m_atlas; }
    const MaterialRefList& Refs() const { return m_refs; }

private:
    int32_t m_atlasIndex = -1;
    bool m_ready = false;
    bool m_unfit = false;  // the list fits no atlas: never ready
    std::shared_ptr<TextureAtlas> m_atlas;
    MaterialRefList m_refs;
};

}  // namespace mrv
